/*
 * Turns the UTF-8 string into a QUrl; openUrl's result is ignored.
 */
#include "control/network/DesktopUrlOpener.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

void DesktopUrlOpener::OpenUrl(const std::string& url) {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}
