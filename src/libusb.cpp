/*
 * Binds the libusb entry points at run time through dlopen and dlsym, and wraps the ones the
 * programs call. LoadDLL fills g_state's handle and Entries table once, then initialises the
 * library. Each wrapper calls in only when callable finds the library loaded and its symbol
 * present, and otherwise returns a fixed failure value. UnloadDLL closes the handle and clears the
 * loaded flag, which sends each wrapper back to its failure value.
 */
#include "libusb.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstring>

namespace libusb {
namespace {

// LoadDLL and UnloadDLL change this without a lock, so they run before and after any other use of
// the wrappers, as runProgram does.
BindingState g_state;

// Every entry point in the order of look-up.
#define LIBUSB_ENTRY_POINTS(X)         \
    X(usb_open)                        \
    X(usb_close)                       \
    X(usb_get_string)                  \
    X(usb_get_string_simple)           \
    X(usb_get_descriptor_by_endpoint)  \
    X(usb_get_descriptor)              \
    X(usb_bulk_write)                  \
    X(usb_bulk_read)                   \
    X(usb_interrupt_write)             \
    X(usb_interrupt_read)              \
    X(usb_control_msg)                 \
    X(usb_set_configuration)           \
    X(usb_claim_interface)             \
    X(usb_release_interface)           \
    X(usb_set_altinterface)            \
    X(usb_resetep)                     \
    X(usb_clear_halt)                  \
    X(usb_reset)                       \
    X(usb_strerror)                    \
    X(usb_init)                        \
    X(usb_set_debug)                   \
    X(usb_find_busses)                 \
    X(usb_find_devices)                \
    X(usb_device)                      \
    X(usb_get_busses)                  \
    X(usb_get_version)

// A missing symbol leaves its slot null, which callable then refuses; a failed look-up is not
// reported in any other way.
template <typename Fn>
void resolve(void* library, const char* name, Fn& slot) {
    // dlsym hands out data pointers; POSIX guarantees they convert to
    // function pointers.
    slot = reinterpret_cast<Fn>(dlsym(library, name));
}

// A handle below 32 counts as a failed load, as on the loader this
// interface was first written for; dlopen gives null on failure.
bool isValidHandle(void* handle) {
    return reinterpret_cast<std::uintptr_t>(handle) >= 32;
}

template <typename Fn>
bool callable(Fn entry) {
    // Both checks are needed: UnloadDLL clears the flag but leaves the pointers set.
    return g_state.LibUSBLoaded && entry != nullptr;
}

}  // namespace

const BindingState& State() { return g_state; }

void LoadDLL() {
    // A second call while loaded does nothing. After UnloadDLL, a call opens the library again and
    // looks up each symbol anew.
    if (g_state.LibUSBLoaded) return;

    // RTLD_NOW resolves the library's own symbols when it is opened, so a library with missing
    // dependencies fails here rather than during a call; RTLD_LOCAL keeps its symbols out of the
    // global scope.
    g_state.DLLHandle = dlopen(EXTERNAL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!isValidHandle(g_state.DLLHandle)) {
        g_state.LibUSBLoaded = false;
        return;
    }
    g_state.LibUSBLoaded = true;

// Expands to one resolve call per entry point, using its name both as the string looked up and as
// the Entries member.
#define LIBUSB_RESOLVE(name) resolve(g_state.DLLHandle, #name, g_state.Entries.name);
    LIBUSB_ENTRY_POINTS(LIBUSB_RESOLVE)
#undef LIBUSB_RESOLVE

    usb_init();
    // These are the checked wrappers below, so a missing symbol skips the call.
    usb_set_debug(0);
}

void UnloadDLL() {
    if (!g_state.LibUSBLoaded) return;
    // The flag is cleared even when dlclose is skipped.
    if (isValidHandle(g_state.DLLHandle)) dlclose(g_state.DLLHandle);
    g_state.LibUSBLoaded = false;
}

void usb_init() {
    if (callable(g_state.Entries.usb_init)) g_state.Entries.usb_init();
}

void usb_set_debug(int level) {
    if (callable(g_state.Entries.usb_set_debug)) g_state.Entries.usb_set_debug(level);
}

int usb_find_busses() {
    // Each int wrapper returns -USB_ENOFILE when the library or its symbol is missing.
    if (!callable(g_state.Entries.usb_find_busses)) return -USB_ENOFILE;
    return g_state.Entries.usb_find_busses();
}

int usb_find_devices() {
    if (!callable(g_state.Entries.usb_find_devices)) return -USB_ENOFILE;
    return g_state.Entries.usb_find_devices();
}

PUSBBus usb_get_busses() {
    if (!callable(g_state.Entries.usb_get_busses)) return nullptr;
    return g_state.Entries.usb_get_busses();
}

PUSBDevHandle usb_open(const PUSBDevice& dev) {
    if (!callable(g_state.Entries.usb_open)) return nullptr;
    return g_state.Entries.usb_open(dev);
}

int usb_close(const PUSBDevHandle& dev) {
    if (!callable(g_state.Entries.usb_close)) return -USB_ENOFILE;
    return g_state.Entries.usb_close(dev);
}

int usb_control_msg(const PUSBDevHandle& dev, int requesttype, int request, int value, int index,
                    void* bytes, int size, int timeout) {
    if (!callable(g_state.Entries.usb_control_msg)) return -USB_ENOFILE;
    // The untyped buffer is passed as char*, the type the bound entry point takes.
    return g_state.Entries.usb_control_msg(dev, requesttype, request, value, index,
                                           static_cast<char*>(bytes), size, timeout);
}

int usb_get_string_simple(const PUSBDevHandle& dev, int index, char* buf, std::size_t buflen) {
    if (!callable(g_state.Entries.usb_get_string_simple)) return -USB_ENOFILE;
    return g_state.Entries.usb_get_string_simple(dev, index, buf, buflen);
}

std::string usb_strerror() {
    if (!callable(g_state.Entries.usb_strerror)) return NOT_LOADED_TEXT;
    const char* text = g_state.Entries.usb_strerror();
    if (text == nullptr) return {};
    // The message is cut at STRERROR_MAX characters even if it has no terminating zero. A null
    // message gives an empty string, unlike an unloaded library, which gives NOT_LOADED_TEXT.
    return std::string(text, strnlen(text, STRERROR_MAX));
}

}  // namespace libusb
