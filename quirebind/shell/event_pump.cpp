#include "quirebind/shell/event_pump.h"

#include <QCoreApplication>

namespace quirebind::shell {

namespace {

CoarseClock::time_point lastRun;

}  // namespace

bool EventPump::due() {
    const auto now = CoarseClock::now();
    if (now - lastRun < kInterval) {
        return false;
    }
    lastRun = now;
    return true;
}

bool EventPump::run() {
    if (!due()) {
        return false;
    }
    QCoreApplication::processEvents();
    return true;
}

bool EventPump::tooSoonForUpdate(CoarseClock::time_point& last) {
    const auto now = CoarseClock::now();
    if (now - last < kInterval) {
        return true;
    }
    last = now;
    return false;
}

}  // namespace quirebind::shell
