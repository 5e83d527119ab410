#include "common/qt/QtSettingsStore.h"

#include <QEvent>
#include <QWidget>
#include <filesystem>

#include "common/app/ConfigDirectory.h"

namespace {

constexpr const char* kGeometryKey = "window/geometry";

// Stores the geometry of the window it watches whenever that window hides.
class GeometryKeeper : public QObject {
public:
    GeometryKeeper(QWidget& window, QSettings& settings) : QObject(&window), settings_(settings) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide) {
            settings_.setValue(QString::fromLatin1(kGeometryKey),
                               static_cast<QWidget*>(watched)->saveGeometry());
            settings_.sync();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QSettings& settings_;
};

}  // namespace

std::string QtSettingsStore::FilePath(const std::string& program) {
    return (std::filesystem::path(ConfigDirectory()) / (program + ".ini")).string();
}

QtSettingsStore::QtSettingsStore(const std::string& program)
    : settings_(QString::fromStdString(FilePath(program)), QSettings::IniFormat) {}

// A window that owns its store hides once more while it comes apart, after the store is gone.
QtSettingsStore::~QtSettingsStore() {
    delete geometryKeeper_.data();
}

std::optional<std::string> QtSettingsStore::Value(const std::string& key) const {
    const QVariant value = settings_.value(QString::fromStdString(key));
    if (!value.isValid()) {
        return std::nullopt;
    }
    return value.toString().toStdString();
}

void QtSettingsStore::SetValue(const std::string& key, const std::string& value) {
    settings_.setValue(QString::fromStdString(key), QString::fromStdString(value));
    settings_.sync();
}

void QtSettingsStore::RememberGeometry(QWidget& window) {
    const QVariant stored = settings_.value(QString::fromLatin1(kGeometryKey));
    if (stored.isValid()) {
        window.restoreGeometry(stored.toByteArray());  // false for a value that makes no sense
    }
    geometryKeeper_ = new GeometryKeeper(window, settings_);  // the window owns it
}
