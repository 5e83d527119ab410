/*
 * Reports that tty devices came, went or changed, using a libudev monitor. The caller waits on
 * Fd() and then calls TakeEvents(), which empties the queue and tells only whether anything was in
 * it, not which device it was.
 */
#include <libudev.h>

#include "common/serial/PortEvents.h"

namespace {

class UdevPortEvents : public IPortEventSource {
public:
    // Takes over both references; the destructor gives them back, hence no copying.
    UdevPortEvents(udev* context, udev_monitor* monitor) : context_(context), monitor_(monitor) {}
    ~UdevPortEvents() override {
        udev_monitor_unref(monitor_);
        udev_unref(context_);
    }
    UdevPortEvents(const UdevPortEvents&) = delete;
    UdevPortEvents& operator=(const UdevPortEvents&) = delete;

    int Fd() const override { return udev_monitor_get_fd(monitor_); }

    bool TakeEvents() override {
        bool any = false;
        // The monitor's socket does not block: this ends when nothing more waits.
        while (udev_device* device = udev_monitor_receive_device(monitor_)) {
            any = true;
            udev_device_unref(device);
        }
        return any;
    }

private:
    udev* context_;
    udev_monitor* monitor_;
};

}  // namespace

std::unique_ptr<IPortEventSource> OpenUdevPortEvents() {
    udev* context = udev_new();
    if (context == nullptr) {
        return nullptr;
    }
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
    if (monitor == nullptr ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor, "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        // monitor may be null here, which udev_monitor_unref accepts.
        udev_monitor_unref(monitor);
        udev_unref(context);
        return nullptr;
    }
    return std::make_unique<UdevPortEvents>(context, monitor);
}
