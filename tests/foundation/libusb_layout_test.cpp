// The binding's records must match the library's byte for byte: the
// programs read fields of records the library allocated.
#include <cstddef>

#include "libusb.h"

// The library's header defines its constants as macros of the same names,
// so ours are taken before it is included.
namespace ours {
// The binding's values are copied here while the unqualified names are still free, and they are
// compared with the library's macros once usb.h is in.
constexpr int pathMax = libusb::LIBUSB_PATH_MAX;
constexpr int typeVendor = libusb::USB_TYPE_VENDOR;
constexpr int endpointIn = libusb::USB_ENDPOINT_IN;
constexpr int recipDevice = libusb::USB_RECIP_DEVICE;
constexpr int dtDeviceSize = libusb::USB_DT_DEVICE_SIZE;
}  // namespace ours

#include <usb.h>

namespace {

// A mismatch stops the build with a message naming our record and field, for example
// "libusb::TUSBBus.Next is misplaced".
#define SAME_FIELD(ours, theirs, a, b) \
    static_assert(offsetof(ours, a) == offsetof(theirs, b), #ours "." #a " is misplaced")

// Each record is checked by its size and by the offsets of the fields the programs read. Equal
// sizes alone would not catch two fields of equal width that trade places.
static_assert(sizeof(libusb::TUSBDeviceDescriptor) == sizeof(usb_device_descriptor));
SAME_FIELD(libusb::TUSBDeviceDescriptor, usb_device_descriptor, idVendor, idVendor);
SAME_FIELD(libusb::TUSBDeviceDescriptor, usb_device_descriptor, idProduct, idProduct);
SAME_FIELD(libusb::TUSBDeviceDescriptor, usb_device_descriptor, bNumConfigurations,
           bNumConfigurations);

static_assert(sizeof(libusb::TUSBBus) == sizeof(usb_bus));
SAME_FIELD(libusb::TUSBBus, usb_bus, Next, next);
SAME_FIELD(libusb::TUSBBus, usb_bus, Prev, prev);
SAME_FIELD(libusb::TUSBBus, usb_bus, DirName, dirname);
SAME_FIELD(libusb::TUSBBus, usb_bus, Devices, devices);
SAME_FIELD(libusb::TUSBBus, usb_bus, Location, location);
SAME_FIELD(libusb::TUSBBus, usb_bus, Root_Dev, root_dev);

// The struct keyword is needed because usb.h also declares a function named usb_device, which
// hides the plain type name.
static_assert(sizeof(libusb::TUSBDevice) == sizeof(struct usb_device));
SAME_FIELD(libusb::TUSBDevice, struct usb_device, Next, next);
SAME_FIELD(libusb::TUSBDevice, struct usb_device, Prev, prev);
SAME_FIELD(libusb::TUSBDevice, struct usb_device, FileName, filename);
SAME_FIELD(libusb::TUSBDevice, struct usb_device, Bus, bus);
SAME_FIELD(libusb::TUSBDevice, struct usb_device, Descriptor, descriptor);
SAME_FIELD(libusb::TUSBDevice, struct usb_device, Config, config);
SAME_FIELD(libusb::TUSBDevice, struct usb_device, Dev, dev);
SAME_FIELD(libusb::TUSBDevice, struct usb_device, DevNum, devnum);
SAME_FIELD(libusb::TUSBDevice, struct usb_device, Num_Children, num_children);
SAME_FIELD(libusb::TUSBDevice, struct usb_device, Children, children);

// Besides its size, each descriptor record has a single field checked by offset.
static_assert(sizeof(libusb::TUSBConfigDescriptor) == sizeof(usb_config_descriptor));
SAME_FIELD(libusb::TUSBConfigDescriptor, usb_config_descriptor, interface, interface);
static_assert(sizeof(libusb::TUSBInterfaceDescriptor) == sizeof(usb_interface_descriptor));
SAME_FIELD(libusb::TUSBInterfaceDescriptor, usb_interface_descriptor, endpoint, endpoint);
static_assert(sizeof(libusb::TUSBEndpointDescriptor) == sizeof(usb_endpoint_descriptor));
SAME_FIELD(libusb::TUSBEndpointDescriptor, usb_endpoint_descriptor, extra, extra);
// The control setup record is compared only by size.
static_assert(sizeof(libusb::TUSBCtrlSetup) == sizeof(usb_ctrl_setup));

// From here the names are the library's macros, so each line compares our copy with the library's
// value.
static_assert(ours::pathMax == LIBUSB_PATH_MAX);
static_assert(ours::typeVendor == USB_TYPE_VENDOR);
static_assert(ours::endpointIn == USB_ENDPOINT_IN);
static_assert(ours::recipDevice == USB_RECIP_DEVICE);
static_assert(ours::dtDeviceSize == USB_DT_DEVICE_SIZE);

}  // namespace
