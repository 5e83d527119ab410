/*
 * Shows the port logic's state in three widgets and reads the operator's choice back from the
 * list. The widgets are held by reference, so they must outlive this object. Entries keep the
 * order they are given in, so the indexes of SelectPort and SelectedPort are positions in the last
 * list set.
 */
#include "common/qt/QtPortChoice.h"
#include "common/qt/QtText.h"

#include <QComboBox>
#include <QPushButton>
#include <QStringList>

QtPortChoice::QtPortChoice(QComboBox& ports, QPushButton& connect, QPushButton& search)
    : ports_(ports), connect_(connect), search_(search) {}

void QtPortChoice::SetPortList(const std::vector<PortListEntry>& entries) {
    ports_.clear();
    for (const auto& entry : entries) {
        ports_.addItem(Q(entry.caption));
        QStringList lines;
        if (!entry.devicePath.empty()) {
            lines << Q(entry.devicePath);
        }
        if (!entry.note.empty()) {
            lines << Q(entry.note);
        }
        // An entry with both a path and a note gets a tip of two lines, one with neither gets the
        // fixed text.
        const QString tip = lines.isEmpty() ? QStringLiteral("No device behind this port")
                                            : lines.join(QLatin1Char('\n'));
        ports_.setItemData(ports_.count() - 1, tip, Qt::ToolTipRole);
    }
}

void QtPortChoice::SelectPort(int index) {
    ports_.setCurrentIndex(index);
}

int QtPortChoice::SelectedPort() const {
    // Is -1 while nothing is selected, as with an empty list.
    return ports_.currentIndex();
}

std::string QtPortChoice::PortText() const {
    return ports_.currentText().toStdString();
}

void QtPortChoice::SetPortText(const std::string& text) {
    if (ports_.isEditable()) {
        ports_.setEditText(Q(text));
    }
}

void QtPortChoice::SetConnectCaption(const std::string& caption) {
    connect_.setText(Q(caption));
    // "Connect" alone does not say what it connects; the network page has two more of them.
    connect_.setAccessibleName(caption == "Connect" ? QStringLiteral("Connect serial port")
                                                    : QStringLiteral("Disconnect serial port"));
}

// The Connect button is left alone, so it can still be used while the list and Search are locked.
void QtPortChoice::SetPortControlsEnabled(bool enabled) {
    ports_.setEnabled(enabled);
    search_.setEnabled(enabled);
}
