#include "common/qt/QtUiThread.h"

void QtUiThread::Post(std::function<void()> work) {
    QMetaObject::invokeMethod(&receiver_, std::move(work), Qt::QueuedConnection);
}
