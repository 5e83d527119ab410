#include <QApplication>

#include "loader/ui/CLoaderApp.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(LUMARIX_VERSION));
    return CLoaderApp().Run();
}
