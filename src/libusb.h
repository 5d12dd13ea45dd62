// Run-time binding to the libusb 0.1 library.
//
// The library is not linked: LoadDLL opens it by its bare file name, so the
// loader's search order applies (LD_LIBRARY_PATH first), and resolves its
// entry points one by one. Every wrapper checks that the library and its own
// entry point are there and otherwise returns a fixed fall-back, so a program
// whose library is missing runs on with an empty board list.
//
// The records below mirror the library's own records on Linux/x86-64 and are
// owned by the library: the programs hold pointers to them, read `Next`,
// `Devices` and `Descriptor`, and never write or free them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace libusb {

// File name of Debian's libusb-0.1-4, loaded without a path.
inline constexpr const char* EXTERNAL_LIBRARY = "libusb-0.1.so.4";

// The library's path fields hold PATH_MAX characters plus the terminator.
inline constexpr int LIBUSB_PATH_MAX = 4096;

// Error numbers of the interface. Wrappers with an integer result return
// -USB_ENOFILE when they cannot call the library.
inline constexpr int USB_ENOSTAT = 4001;
inline constexpr int USB_ENOPOOL = 4002;
inline constexpr int USB_ENOFILE = 4003;
inline constexpr int USB_EINVAL = 22;
inline constexpr int USB_ERROR_BEGIN = 500000;

// Device and interface class codes.
inline constexpr int USB_CLASS_PER_INTERFACE = 0;
inline constexpr int USB_CLASS_AUDIO = 1;
inline constexpr int USB_CLASS_COMM = 2;
inline constexpr int USB_CLASS_HID = 3;
inline constexpr int USB_CLASS_PRINTER = 7;
inline constexpr int USB_CLASS_MASS_STORAGE = 8;
inline constexpr int USB_CLASS_HUB = 9;
inline constexpr int USB_CLASS_DATA = 10;
inline constexpr int USB_CLASS_VENDOR_SPEC = 0xFF;

// Descriptor types and sizes.
inline constexpr int USB_DT_DEVICE = 0x01;
inline constexpr int USB_DT_CONFIG = 0x02;
inline constexpr int USB_DT_STRING = 0x03;
inline constexpr int USB_DT_INTERFACE = 0x04;
inline constexpr int USB_DT_ENDPOINT = 0x05;
inline constexpr int USB_DT_HID = 0x21;
inline constexpr int USB_DT_REPORT = 0x22;
inline constexpr int USB_DT_PHYSICAL = 0x23;
inline constexpr int USB_DT_HUB = 0x29;
inline constexpr int USB_DT_DEVICE_SIZE = 18;
inline constexpr int USB_DT_CONFIG_SIZE = 9;
inline constexpr int USB_DT_INTERFACE_SIZE = 9;
inline constexpr int USB_DT_ENDPOINT_SIZE = 7;
inline constexpr int USB_DT_ENDPOINT_AUDIO_SIZE = 9;
inline constexpr int USB_DT_HUB_NONVAR_SIZE = 7;

// Standard requests.
inline constexpr int USB_REQ_GET_STATUS = 0x00;
inline constexpr int USB_REQ_CLEAR_FEATURE = 0x01;
inline constexpr int USB_REQ_SET_FEATURE = 0x03;
inline constexpr int USB_REQ_SET_ADDRESS = 0x05;
inline constexpr int USB_REQ_GET_DESCRIPTOR = 0x06;
inline constexpr int USB_REQ_SET_DESCRIPTOR = 0x07;
inline constexpr int USB_REQ_GET_CONFIGURATION = 0x08;
inline constexpr int USB_REQ_SET_CONFIGURATION = 0x09;
inline constexpr int USB_REQ_GET_INTERFACE = 0x0A;
inline constexpr int USB_REQ_SET_INTERFACE = 0x0B;
inline constexpr int USB_REQ_SYNCH_FRAME = 0x0C;

// Request-type bits.
inline constexpr int USB_TYPE_STANDARD = 0x00 << 5;
inline constexpr int USB_TYPE_CLASS = 0x01 << 5;
inline constexpr int USB_TYPE_VENDOR = 0x02 << 5;
inline constexpr int USB_TYPE_RESERVED = 0x03 << 5;
inline constexpr int USB_RECIP_DEVICE = 0x00;
inline constexpr int USB_RECIP_INTERFACE = 0x01;
inline constexpr int USB_RECIP_ENDPOINT = 0x02;
inline constexpr int USB_RECIP_OTHER = 0x03;

// Endpoint direction bits.
inline constexpr int USB_ENDPOINT_IN = 0x80;
inline constexpr int USB_ENDPOINT_OUT = 0x00;
inline constexpr int USB_ENDPOINT_ADDRESS_MASK = 0x0F;
inline constexpr int USB_ENDPOINT_DIR_MASK = 0x80;
inline constexpr int USB_ENDPOINT_TYPE_MASK = 0x03;
inline constexpr int USB_ENDPOINT_TYPE_CONTROL = 0;
inline constexpr int USB_ENDPOINT_TYPE_ISOCHRONOUS = 1;
inline constexpr int USB_ENDPOINT_TYPE_BULK = 2;
inline constexpr int USB_ENDPOINT_TYPE_INTERRUPT = 3;

struct TUSBBus;
struct TUSBDevice;
struct TUSBDevHandle;
using PUSBBus = TUSBBus*;
using PUSBDevice = TUSBDevice*;
using PUSBDevHandle = TUSBDevHandle*;

// The records are packed where the library packs them (the descriptors) and
// naturally aligned elsewhere; a test checks every offset against the
// library's own header.
#pragma pack(push, 1)
struct TUSBDeviceDescriptor {
    std::uint8_t bLength;
    std::uint8_t bDescriptorType;
    std::uint16_t bcdUSB;
    std::uint8_t bDeviceClass;
    std::uint8_t bDeviceSubClass;
    std::uint8_t bDeviceProtocol;
    std::uint8_t bMaxPacketSize0;
    std::uint16_t idVendor;
    std::uint16_t idProduct;
    std::uint16_t bcdDevice;
    std::uint8_t iManufacturer;
    std::uint8_t iProduct;
    std::uint8_t iSerialNumber;
    std::uint8_t bNumConfigurations;
};

struct TUSBStringDescriptor {
    std::uint8_t bLength;
    std::uint8_t bDescriptorType;
    std::uint16_t wData[1];
};

struct TUSBHIDDescriptor {
    std::uint8_t bLength;
    std::uint8_t bDescriptorType;
    std::uint16_t bcdHID;
    std::uint8_t bCountryCode;
    std::uint8_t bNumDescriptors;
};

struct TUSBCtrlSetup {
    std::uint8_t bRequestType;
    std::uint8_t bRequest;
    std::uint16_t wValue;
    std::uint16_t wIndex;
    std::uint16_t wLength;
};
#pragma pack(pop)

struct TUSBEndpointDescriptor {
    std::uint8_t bLength;
    std::uint8_t bDescriptorType;
    std::uint8_t bEndpointAddress;
    std::uint8_t bmAttributes;
    std::uint16_t wMaxPacketSize;
    std::uint8_t bInterval;
    std::uint8_t bRefresh;
    std::uint8_t bSynchAddress;
    unsigned char* extra;
    int extralen;
};

struct TUSBInterfaceDescriptor {
    std::uint8_t bLength;
    std::uint8_t bDescriptorType;
    std::uint8_t bInterfaceNumber;
    std::uint8_t bAlternateSetting;
    std::uint8_t bNumEndpoints;
    std::uint8_t bInterfaceClass;
    std::uint8_t bInterfaceSubClass;
    std::uint8_t bInterfaceProtocol;
    std::uint8_t iInterface;
    TUSBEndpointDescriptor* endpoint;
    unsigned char* extra;
    int extralen;
};

struct TUSBInterface {
    TUSBInterfaceDescriptor* altsetting;
    int num_altsetting;
};

struct TUSBConfigDescriptor {
    std::uint8_t bLength;
    std::uint8_t bDescriptorType;
    std::uint16_t wTotalLength;
    std::uint8_t bNumInterfaces;
    std::uint8_t bConfigurationValue;
    std::uint8_t iConfiguration;
    std::uint8_t bmAttributes;
    std::uint8_t MaxPower;
    TUSBInterface* interface;
    unsigned char* extra;
    int extralen;
};

struct TUSBBus {
    PUSBBus Next;
    PUSBBus Prev;
    char DirName[LIBUSB_PATH_MAX + 1];
    PUSBDevice Devices;
    std::uint32_t Location;
    PUSBDevice Root_Dev;
};

struct TUSBDevice {
    PUSBDevice Next;
    PUSBDevice Prev;
    char FileName[LIBUSB_PATH_MAX + 1];
    PUSBBus Bus;
    TUSBDeviceDescriptor Descriptor;
    TUSBConfigDescriptor* Config;
    void* Dev;
    std::uint8_t DevNum;
    std::uint8_t Num_Children;
    PUSBDevice* Children;
};

// The library's handle record. Its fields are the library's; the programs
// only pass the pointer on.
struct TUSBDevHandle {
    std::int32_t FD;
    PUSBBus Bus;
    PUSBDevice Device;
    std::int32_t Config;
    std::int32_t Intf;
    std::int32_t AltSetting;
    void* Impl_Info;
};

struct TUSBVersionNumbers {
    std::int32_t Major;
    std::int32_t Minor;
    std::int32_t Micro;
    std::int32_t Nano;
};

struct TUSBVersion {
    TUSBVersionNumbers DLL;
    TUSBVersionNumbers Driver;
};

// Entry points of the library, in the order in which LoadDLL resolves them.
// Each is null until resolved and stays null for a name the library lacks.
struct EntryPoints {
    PUSBDevHandle (*usb_open)(PUSBDevice);
    int (*usb_close)(PUSBDevHandle);
    int (*usb_get_string)(PUSBDevHandle, int, int, char*, std::size_t);
    int (*usb_get_string_simple)(PUSBDevHandle, int, char*, std::size_t);
    int (*usb_get_descriptor_by_endpoint)(PUSBDevHandle, int, unsigned char, unsigned char, void*,
                                          int);
    int (*usb_get_descriptor)(PUSBDevHandle, unsigned char, unsigned char, void*, int);
    int (*usb_bulk_write)(PUSBDevHandle, int, const char*, int, int);
    int (*usb_bulk_read)(PUSBDevHandle, int, char*, int, int);
    int (*usb_interrupt_write)(PUSBDevHandle, int, const char*, int, int);
    int (*usb_interrupt_read)(PUSBDevHandle, int, char*, int, int);
    int (*usb_control_msg)(PUSBDevHandle, int, int, int, int, char*, int, int);
    int (*usb_set_configuration)(PUSBDevHandle, int);
    int (*usb_claim_interface)(PUSBDevHandle, int);
    int (*usb_release_interface)(PUSBDevHandle, int);
    int (*usb_set_altinterface)(PUSBDevHandle, int);
    int (*usb_resetep)(PUSBDevHandle, unsigned int);
    int (*usb_clear_halt)(PUSBDevHandle, unsigned int);
    int (*usb_reset)(PUSBDevHandle);
    char* (*usb_strerror)();
    void (*usb_init)();
    void (*usb_set_debug)(int);
    int (*usb_find_busses)();
    int (*usb_find_devices)();
    PUSBDevice (*usb_device)(PUSBDevHandle);
    PUSBBus (*usb_get_busses)();
    const TUSBVersion* (*usb_get_version)();
};

// State of the binding, one copy per process.
struct BindingState {
    bool LibUSBLoaded = false;
    void* DLLHandle = nullptr;
    EntryPoints Entries{};
};

// Read-only view of the binding's state.
const BindingState& State();

// Loads the library once; a failed load leaves the binding unloaded for good.
void LoadDLL();
// Frees the library. Entry pointers keep their values; the wrappers fall
// back from now on because the binding counts as unloaded.
void UnloadDLL();

// Text of every error result while the library cannot be called.
inline constexpr const char* NOT_LOADED_TEXT = "Error LibUSB not loaded!";
// usb_strerror never returns more than this many characters.
inline constexpr std::size_t STRERROR_MAX = 255;

void usb_init();
void usb_set_debug(int level);
int usb_find_busses();
int usb_find_devices();
PUSBBus usb_get_busses();
PUSBDevHandle usb_open(const PUSBDevice& dev);
int usb_close(const PUSBDevHandle& dev);
int usb_control_msg(const PUSBDevHandle& dev, int requesttype, int request, int value, int index,
                    void* bytes, int size, int timeout);
std::string usb_strerror();
// The string descriptor `index` in the device's first language, as ASCII
// ('?' for any other character) into `buf`, terminated; the characters
// written, or a negative error.
int usb_get_string_simple(const PUSBDevHandle& dev, int index, char* buf, std::size_t buflen);

}  // namespace libusb
