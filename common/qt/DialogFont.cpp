/*
 * Copies the desktop font and replaces only its family list, so size and weight stay; Qt tries the
 * families from first to last.
 */
#include "common/qt/DialogFont.h"

#include <QStringList>

QFont DialogFont(const QFont& desktop, CjkFace order) {
    const QString cjk = QStringLiteral("WenQuanYi Zen Hei");
    QStringList families{QStringLiteral("宋体"), QStringLiteral("SimSun")};
    if (order == CjkFace::AfterDesktopFace) {
        families << desktop.family() << cjk;
    } else {
        families << cjk << desktop.family();
    }
    QFont font = desktop;
    font.setFamilies(families);
    return font;
}
