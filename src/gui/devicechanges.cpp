/*
 * Watches the kernel's udev netlink socket for USB device events and turns each one into a
 * changed() signal; the Qt event loop calls drain() through a socket notifier on the monitor's
 * descriptor.
 */
#include "gui/devicechanges.h"

#include <libudev.h>

#include <QSocketNotifier>

namespace korvalis {

DeviceChangeMonitor::DeviceChangeMonitor(QObject* parent) : QObject(parent) {
    udev_ = udev_new();
    // Any failed step leaves notifier_ null, so isActive() is false and nothing is ever emitted;
    // whatever was created is released in the destructor.
    if (udev_ == nullptr) return;
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (monitor_ == nullptr ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, "usb", "usb_device") < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0) {
        return;
    }
    const int fd = udev_monitor_get_fd(monitor_);
    if (fd < 0) return;
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &DeviceChangeMonitor::drain);
}

DeviceChangeMonitor::~DeviceChangeMonitor() {
    delete notifier_;
    if (monitor_ != nullptr) udev_monitor_unref(monitor_);
    if (udev_ != nullptr) udev_unref(udev_);
}

void DeviceChangeMonitor::drain() {
    // One notification can stand for several queued events; each counts.
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
        udev_device_unref(device);
        emit changed();
    }
}

}  // namespace korvalis
