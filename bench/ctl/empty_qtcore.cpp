// The floor of any program on Qt Core, as lumarixctl is: it loads Qt Core and what Qt Core
// needs, makes the application object and exits. status_bench starts it in turns with
// lumarixctl and with minimal_status.
#include <QCoreApplication>

int main(int argc, char** argv) {
    const QCoreApplication app(argc, argv);
    return 0;
}
