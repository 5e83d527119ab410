#pragma once

#include <QPointer>
#include <QSettings>
#include <string>

#include "common/settings/SettingsStore.h"

class QWidget;

// A program's settings file, through Qt's settings class in INI form:
// $XDG_CONFIG_HOME/lumarix/<program>.ini (~/.config/lumarix/ without XDG_CONFIG_HOME), beside
// the port directory. Every change is written at once.
class QtSettingsStore : public ISettingsStore {
public:
    explicit QtSettingsStore(const std::string& program);  // "lumarix", "bootfeed"
    ~QtSettingsStore() override;
    QtSettingsStore(const QtSettingsStore&) = delete;
    QtSettingsStore& operator=(const QtSettingsStore&) = delete;

    static std::string FilePath(const std::string& program);

    std::optional<std::string> Value(const std::string& key) const override;
    void SetValue(const std::string& key, const std::string& value) override;

    // The window's position and size: put back where they were when it was last hidden, and
    // stored each time it is hidden (closing hides it). A stored place the screens no longer
    // have is corrected or ignored by Qt.
    void RememberGeometry(QWidget& window);

private:
    QSettings settings_;
    QPointer<QObject> geometryKeeper_;  // owned by the window; gone before settings_ is
};
