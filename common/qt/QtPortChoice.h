#pragma once

#include <string>
#include <vector>

#include "common/serial/PortConnection.h"

class QComboBox;
class QPushButton;

// The port controls of either program's window: the list with the device behind each entry as
// its tool tip, the Connect button, and Search. The window keeps the widgets; this shows the
// logic's state in them.
class QtPortChoice : public IPortChoiceView {
public:
    QtPortChoice(QComboBox& ports, QPushButton& connect, QPushButton& search);

    void SetPortList(const std::vector<PortListEntry>& entries) override;
    void SelectPort(int index) override;
    int SelectedPort() const override;
    std::string PortText() const override;
    void SetPortText(const std::string& text) override;
    void SetConnectCaption(const std::string& caption) override;
    void SetPortControlsEnabled(bool enabled) override;

private:
    QComboBox& ports_;
    QPushButton& connect_;
    QPushButton& search_;
};
