// USB arrival and removal, as the kernel's device manager announces them.
#pragma once

#include <QObject>

class QSocketNotifier;
struct udev;
struct udev_monitor;

namespace korvalis {

// Emits changed() for every USB device event. Where udev cannot be reached
// (no netlink socket in a container, say) it stays silent; the programs
// still scan at start and on request.
class DeviceChangeMonitor : public QObject {
    Q_OBJECT
public:
    explicit DeviceChangeMonitor(QObject* parent = nullptr);
    ~DeviceChangeMonitor() override;

    bool isActive() const { return notifier_ != nullptr; }

signals:
    void changed();

private:
    void drain();

    struct udev* udev_ = nullptr;
    struct udev_monitor* monitor_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace korvalis
