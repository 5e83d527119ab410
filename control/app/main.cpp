#include <QApplication>

#include "control/main/CAppMain.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(LUMARIX_VERSION));
    return CAppMain().Run();
}
