#include <QApplication>

#include "control/main/CAppMain.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return CAppMain().Run();
}
