#pragma once

#include <QApplication>
#include <QElapsedTimer>

// Spins the event loop until `done` holds; generous, since CI machines are loaded.
template <class Pred>
bool ProcessUntil(Pred done, int timeoutMs = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}
