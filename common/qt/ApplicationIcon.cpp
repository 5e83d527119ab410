#include "common/qt/ApplicationIcon.h"

#include <QApplication>

QIcon ApplicationIcon(const char* desktopId) {
    if (QApplication::windowIcon().isNull()) {
        QIcon icon;
        for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
            icon.addFile(QStringLiteral(":/icons/%1x%1/apps/%2.png")
                             .arg(size)
                             .arg(QString::fromUtf8(desktopId)),
                         QSize(size, size));
        }
        QApplication::setWindowIcon(icon);
    }
    return QApplication::windowIcon();
}
