/*
 * Applies one identity record to the application object: names, version, desktop entry, icon and
 * font.
 */
#include "common/qt/ApplicationSetUp.h"

#include <QApplication>

#include "ProjectVersion.h"
#include "common/qt/ApplicationIcon.h"
#include "common/qt/DialogFont.h"

void SetUpApplication(const ApplicationIdentity& identity) {
    const QString name = QString::fromUtf8(identity.name);
    QApplication::setApplicationName(name);
    QApplication::setApplicationDisplayName(name);
    QApplication::setApplicationVersion(QString::fromUtf8(kProjectVersion));
    QApplication::setDesktopFileName(QString::fromUtf8(identity.desktopId));
    // Called for its side effect of setting the window icon; the returned copy is not needed.
    ApplicationIcon(identity.desktopId);
    QFont font = DialogFont(QApplication::font());
    // Comes after DialogFont so that the identity's size is the one that counts.
    font.setPointSize(identity.pointSize);
    QApplication::setFont(font);
}
