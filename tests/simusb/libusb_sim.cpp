// The libusb 0.1 interface over the simulated world.
//
// Built as a shared library named like Debian's libusb-0.1.so.4 with the
// same exported symbols, so a program finds it first when its folder leads
// LD_LIBRARY_PATH. The bus and device records are this library's own, as in
// the real one: usb_find_devices frees the record of a board that left, so a
// program that holds on to it reads freed memory (and the sanitizer build
// says so).
#include <sys/prctl.h>
#include <usb.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "firmware.h"
#include "worldfile.h"

// The library's opaque handle record.
struct usb_dev_handle {
    // The board, instance and world id name the exact plugged-in session the handle was opened on;
    // boardOf compares them on every call, so a handle kept across an unplug and replug, or across
    // a new world file, gets kErrNoDevice. `device` is the record it was opened from, returned by
    // usb_device and read for the device descriptor.
    int board;
    std::uint32_t instance;
    std::uint64_t worldId;
    struct usb_device* device;
};

// Declared by the header with C++ linkage; a global variable's name is not
// mangled, so the symbol is the library's own.
__attribute__((visibility("default"))) struct usb_bus* usb_busses = nullptr;

namespace simusb {
namespace {

// A device record with what ties it to its board. The libusb record comes
// first, so the pointer handed out is the pointer to this.
struct SimDevice {
    // Must stay the first member: simDevice and usb_open cast a usb_device pointer straight back
    // to the SimDevice that holds it.
    struct usb_device dev;
    // Copied from the board when the record is made; syncDevices compares them with the live board
    // to decide whether the record is kept or freed.
    int board;
    std::uint32_t instance;
    std::uint64_t worldId;
    // Storage that dev.config and its interface pointers point into, so each record carries its
    // own descriptors and one delete frees them all.
    usb_config_descriptor config;
    usb_interface interface;
    usb_interface_descriptor altsetting;
};

// The text usb_strerror returns; each failing call overwrites it, and snprintf truncates anything
// past 1023 characters.
char g_error[1024] = "";

void setError(const std::string& text) {
    std::snprintf(g_error, sizeof g_error, "%s", text.c_str());
}

// The world file named by SIMUSB_WORLD, mapped anew when the name changes.
class Connection {
public:
    // The variable is read again on every call: when it is unset or empty the mapping is dropped
    // and every API acts on an empty world. A failed open prints the reason and leaves file_
    // empty, so the next call tries again.
    WorldFile* get() {
        const char* path = std::getenv(kWorldEnv);
        if (path == nullptr || *path == '\0') {
            file_.reset();
            path_.clear();
            return nullptr;
        }
        if (!file_ || path_ != path) {
            file_.reset();
            path_ = path;
            try {
                file_.emplace(WorldFile::open(path_));
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s\n", e.what());
                return nullptr;
            }
        }
        return &*file_;
    }

private:
    std::string path_;
    std::optional<WorldFile> file_;
};

// One connection per process, shared by every exported function.
Connection g_connection;

// Runs `f` on the locked world and counts the call. Without a world the
// result is `fallback`: an empty bus with nothing on it.
template <typename R, typename F>
R withWorld(Api api, R fallback, F&& f) {
    // Every API call with a world is counted, and the count is taken inside the lock, so counts
    // from several processes add up.
    WorldFile* file = g_connection.get();
    if (file == nullptr) return fallback;
    file->lock();
    WorldState& s = file->state();
    ++s.apiCalls[static_cast<int>(api)];
    R result;
    try {
        result = f(s);
    } catch (...) {
        // The lock lives in the shared file; an exception must not leave it held for other
        // processes.
        file->unlock();
        throw;
    }
    file->unlock();
    return result;
}

void count(Api api) {
    withWorld(api, 0, [](WorldState&) { return 0; });
}

// Null for a handle or record from another world, a board index out of range, a board that is
// unplugged or restarting at this moment, or an instance that no longer matches because the board
// was plugged in again since.
Board* boardOf(WorldState& s, int board, std::uint32_t instance, std::uint64_t worldId) {
    if (worldId != s.worldId || board < 0 || board >= kMaxBoards) return nullptr;
    Board& b = s.boards[board];
    if (!onBus(b, monotonicMs()) || b.instance != instance) return nullptr;
    return &b;
}

// ---- records -----------------------------------------------------------

SimDevice* simDevice(struct usb_device* dev) { return reinterpret_cast<SimDevice*>(dev); }

// devnum is instance % 127 + 1, always in 1 to 127: instance 5 gives devnum 6 and filename "006",
// and instance 127 wraps to devnum 1. String indices 1, 2 and 3 are set only for non-empty texts
// and match the indices boardString serves.
SimDevice* newDevice(usb_bus* bus, const Board& b, int board, const WorldState& s) {
    auto* d = new SimDevice{};
    d->board = board;
    d->instance = b.instance;
    d->worldId = s.worldId;
    d->dev.bus = bus;
    d->dev.devnum = static_cast<std::uint8_t>(b.instance % 127 + 1);
    std::snprintf(d->dev.filename, sizeof d->dev.filename, "%03u", d->dev.devnum);

    usb_device_descriptor& dd = d->dev.descriptor;
    dd.bLength = USB_DT_DEVICE_SIZE;
    dd.bDescriptorType = USB_DT_DEVICE;
    dd.bcdUSB = 0x0110;
    dd.bDeviceClass = USB_CLASS_VENDOR_SPEC;
    dd.bMaxPacketSize0 = 8;
    dd.idVendor = b.vendorId;
    dd.idProduct = b.productId;
    dd.bcdDevice = 0x0102;
    dd.iManufacturer = b.manufacturer[0] ? 1 : 0;
    dd.iProduct = b.product[0] ? 2 : 0;
    dd.iSerialNumber = b.serial[0] ? 3 : 0;
    dd.bNumConfigurations = 1;

    // One configuration with one interface and no endpoints beyond the
    // control endpoint, as the board firmwares have.
    d->altsetting.bLength = USB_DT_INTERFACE_SIZE;
    d->altsetting.bDescriptorType = USB_DT_INTERFACE;
    d->altsetting.bInterfaceClass = USB_CLASS_VENDOR_SPEC;
    d->interface.altsetting = &d->altsetting;
    d->interface.num_altsetting = 1;
    d->config.bLength = USB_DT_CONFIG_SIZE;
    d->config.bDescriptorType = USB_DT_CONFIG;
    d->config.wTotalLength = USB_DT_CONFIG_SIZE + USB_DT_INTERFACE_SIZE;
    d->config.bNumInterfaces = 1;
    d->config.bConfigurationValue = 1;
    d->config.bmAttributes = 0x80;
    d->config.MaxPower = 50;
    d->config.interface = &d->interface;
    d->dev.config = &d->config;
    return d;
}

// Walks to the tail so that records stay in the order they were found.
void appendDevice(usb_bus* bus, struct usb_device* dev) {
    struct usb_device** link = &bus->devices;
    struct usb_device* prev = nullptr;
    while (*link != nullptr) {
        prev = *link;
        link = &(*link)->next;
    }
    dev->prev = prev;
    dev->next = nullptr;
    *link = dev;
}

// The removed record's own links are left as they are; the caller deletes it right after.
void unlinkDevice(usb_bus* bus, struct usb_device* dev) {
    if (dev->prev != nullptr) dev->prev->next = dev->next;
    else bus->devices = dev->next;
    if (dev->next != nullptr) dev->next->prev = dev->prev;
}

// Deleting through simDevice is valid because every record on a bus list is made by newDevice.
void freeDevices(usb_bus* bus) {
    struct usb_device* dev = bus->devices;
    while (dev != nullptr) {
        struct usb_device* next = dev->next;
        delete simDevice(dev);
        dev = next;
    }
    bus->devices = nullptr;
}

int busCount(usb_bus* first) {
    int n = 0;
    for (usb_bus* b = first; b != nullptr; b = b->next) ++n;
    return n;
}

// An index past the end gives null; index -1 gives the list head, which is null only when there
// are no busses, as syncBusses needs when it starts from an empty list.
usb_bus* busAt(int index) {
    usb_bus* b = usb_busses;
    for (int i = 0; b != nullptr && i < index; ++i) b = b->next;
    return b;
}

// Brings the bus list to `wanted` busses; returns how many were added or removed.
int syncBusses(int wanted) {
    // Busses are added at the tail, numbered on from the current count ("001", "002", with
    // location 1, 2), and removed from the tail. A removed bus frees its device records with it,
    // so a program still holding one reads freed memory.
    int changes = 0;
    int have = busCount(usb_busses);
    usb_bus* last = busAt(have - 1);
    for (; have < wanted; ++have, ++changes) {
        auto* bus = new usb_bus{};
        std::snprintf(bus->dirname, sizeof bus->dirname, "%03d", have + 1);
        bus->location = static_cast<std::uint32_t>(have + 1);
        bus->prev = last;
        if (last != nullptr) last->next = bus;
        else usb_busses = bus;
        last = bus;
    }
    while (have > wanted) {
        usb_bus* bus = busAt(have - 1);
        if (bus->prev != nullptr) bus->prev->next = nullptr;
        else usb_busses = nullptr;
        freeDevices(bus);
        delete bus;
        --have;
        ++changes;
    }
    return changes;
}

// Without a world there is still one empty bus; with one the count is kept between 1 and
// kMaxBusses.
int wantedBusses(const WorldState* s) {
    if (s == nullptr) return 1;
    return std::clamp<int>(s->busCount, 1, kMaxBusses);
}

// Frees the records whose board has gone and adds records for boards that
// came; returns the number of changes.
int syncDevices(const WorldState* s) {
    // Works against the bus list as it is now, so usb_find_busses must run first for a change in
    // the bus count to show. A board whose bus lies past the last bus is placed on the last one:
    // with two busses, bus 5 lands on index 1.
    int changes = 0;
    std::int64_t now = monotonicMs();
    int busses = busCount(usb_busses);
    int index = 0;
    for (usb_bus* bus = usb_busses; bus != nullptr; bus = bus->next, ++index) {
        for (struct usb_device* dev = bus->devices; dev != nullptr;) {
            struct usb_device* next = dev->next;
            SimDevice* d = simDevice(dev);
            bool keep = false;
            // Without a world, or with a record from an older world, nothing is kept: every record
            // is freed and none are added.
            if (s != nullptr && d->worldId == s->worldId) {
                const Board& b = s->boards[d->board];
                keep = onBus(b, now) && b.instance == d->instance &&
                       std::min<int>(b.bus, busses - 1) == index;
            }
            if (!keep) {
                unlinkDevice(bus, dev);
                delete d;
                ++changes;
            }
            dev = next;
        }
        if (s == nullptr) continue;
        // A board already present with the same instance is not added twice; a board that moved
        // bus is freed on its old bus and added on its new one, counting as two changes.
        for (int i = 0; i < kMaxBoards; ++i) {
            const Board& b = s->boards[i];
            if (!onBus(b, now) || std::min<int>(b.bus, busses - 1) != index) continue;
            bool known = false;
            for (struct usb_device* dev = bus->devices; dev != nullptr; dev = dev->next) {
                if (simDevice(dev)->board == i && simDevice(dev)->instance == b.instance) known = true;
            }
            if (!known) {
                appendDevice(bus, &newDevice(bus, b, i, *s)->dev);
                ++changes;
            }
        }
    }
    return changes;
}

// ---- transfers ---------------------------------------------------------

Transfer* record(WorldState& s, usb_dev_handle* h, const Setup& setup, int size, int timeout,
                 const char* bytes) {
    // The log keeps the newest transfers: the oldest record gives way.
    Transfer& t = s.transfers[s.transferCount++ % kMaxTransfers];
    // The slot may still hold an older transfer, so it is cleared before it is filled.
    std::memset(&t, 0, sizeof t);
    t.startUs = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::steady_clock::now().time_since_epoch())
                    .count();
    t.board = h->board;
    t.instance = h->instance;
    t.requestType = setup.requestType;
    t.request = setup.request;
    t.value = setup.value;
    t.index = setup.index;
    t.length = size;
    t.timeout = timeout;
    // Only OUT data is logged, cut at kMaxTransferData bytes; IN data is never copied into the
    // log.
    if ((setup.requestType & USB_ENDPOINT_IN) == 0 && bytes != nullptr && size > 0) {
        t.dataLength = static_cast<std::uint16_t>(std::min(size, kMaxTransferData));
        std::memcpy(t.data, bytes, t.dataLength);
    }
    return &t;
}

// The fault that hits this transfer, if any; counts it down.
const Fault* takeFault(Board& b, int request) {
    // Faults are checked in slot order, and only one matching the request (or any request, for -1)
    // counts. While a fault skips, it lets the transfer go on to the next fault. A count of 0
    // means used up and a negative count never runs out. With skip 2 and count 1 the first two
    // matching transfers pass, the third is hit, and later ones pass.
    for (Fault& f : b.faults) {
        if (!f.active || (f.request >= 0 && f.request != request)) continue;
        if (f.skip > 0) {
            --f.skip;
            continue;
        }
        if (f.count == 0) continue;
        if (f.count > 0) --f.count;
        return &f;
    }
    return nullptr;
}

// Timer slack is set to 1 ns on the first call only, to make the sleep end close to its deadline.
// The sleep stops 200 µs early and the rest is spent spinning on the clock; waits of 200 µs or
// less are spun in full.
void waitModelledTime(std::chrono::microseconds duration) {
    using Clock = std::chrono::steady_clock;
    constexpr std::chrono::microseconds kSpin{200};
    static const bool precise = prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0) == 0;
    (void)precise;
    const Clock::time_point deadline = Clock::now() + duration;
    if (duration > kSpin) std::this_thread::sleep_until(deadline - kSpin);
    while (Clock::now() < deadline) {
    }
}

// `result` is a negative errno, so its negation names the error.
std::string errnoText(int result) {
    return std::string("error sending control message: ") + std::strerror(-result);
}

// `delayUs` comes in as the modelled time of every transfer and leaves with
// what this one takes.
int transfer(WorldState& s, usb_dev_handle* h, const Setup& setup, char* bytes, int size,
             int timeout, std::uint32_t& delayUs) {
    // The transfer is logged before any check, so stale handles, unplugs and faults all show in
    // the log with their result.
    Transfer* log = record(s, h, setup, size, timeout, bytes);
    auto finish = [&](int result, const char* message = nullptr) {
        log->result = result;
        log->modelledUs = delayUs;
        // A fault's own message wins when it is non-empty; otherwise the text comes from the
        // errno.
        if (result < 0) setError(message != nullptr && *message ? message : errnoText(result));
        return result;
    };

    Board* b = boardOf(s, h->board, h->instance, h->worldId);
    if (b == nullptr) {
        ++s.staleHandleTransfers;
        return finish(kErrNoDevice);
    }
    // The counter rises before the unplug countdown, so the transfer that unplugs the board is
    // counted too.
    ++b->transfers;
    // -1 switches the countdown off. With 2, the first two transfers go through (2 to 1, then 1 to
    // 0) and the third finds 0: the board unplugs, the transfer fails, and the countdown switches
    // itself off.
    if (b->unplugAfterTransfers == 0) {
        b->plugged = 0;
        b->unplugAfterTransfers = -1;
        return finish(kErrNoDevice);
    }
    if (b->unplugAfterTransfers > 0) --b->unplugAfterTransfers;
    // Reached only after the unplug countdown has moved, so a null buffer still uses up a
    // transfer.
    if (size > 0 && bytes == nullptr) return finish(-EFAULT);

    const Fault* fault = takeFault(*b, setup.request);
    // The firmware never sees a failed transfer, so the board's state is unchanged. A fault error
    // that is not negative falls back to kErrPipe.
    if (fault != nullptr && fault->kind == FaultKind::Fail) {
        return finish(fault->error < 0 ? fault->error : kErrPipe, fault->message);
    }
    if (fault != nullptr && fault->kind == FaultKind::Hang) {
        // The delay is replaced, not added to: a 500 ms timeout models 500000 µs, and a negative
        // timeout models none.
        delayUs = static_cast<std::uint32_t>(std::max(timeout, 0)) * 1000u;
        return finish(kErrTimedOut, fault->message);
    }

    // The firmware works on a private copy of the data stage. An IN request gets only the bytes it
    // reports as transferred, and a lost one gets none.
    std::vector<std::uint8_t> stage(static_cast<std::size_t>(std::max(size, 0)));
    if (size > 0) std::memcpy(stage.data(), bytes, stage.size());
    // busyUs is cleared so that only what the firmware reports for this request is added to the
    // modelled time.
    b->busyUs = 0;
    int result = handleRequest(s, *b, setup, stage.data(), size);
    delayUs += b->busyUs;
    // The firmware has already acted in full; only the count the host sees shrinks, and never
    // below 0.
    if (result > 0 && fault != nullptr && fault->kind == FaultKind::Short) {
        result = std::max(result - fault->shortBy, 0);
    }
    // Unlike Fail, the firmware has run and its effects stay, but the host gets an error and no
    // data.
    if (fault != nullptr && fault->kind == FaultKind::Lost) {
        return finish(fault->error < 0 ? fault->error : kErrPipe, fault->message);
    }
    if (result > 0 && (setup.requestType & USB_ENDPOINT_IN) != 0) {
        std::memcpy(bytes, stage.data(), static_cast<std::size_t>(result));
    }
    return finish(result);
}

// ---- strings -----------------------------------------------------------

const char* boardString(const Board& b, int index) {
    switch (index) {
        case 1: return b.manufacturer;
        case 2: return b.product;
        case 3: return b.serial;
        default: return "";
    }
}

// The board's string `index` as a USB string descriptor (UTF-16LE); index 0
// is the list of languages.
int stringDescriptor(const Board& b, int index, unsigned char* buf, int buflen) {
    // Index 0 lists the single language ID 0x0409 in little-endian order. Other texts are widened
    // byte by byte to UTF-16LE with zero high bytes, so "USBasp" becomes 14 bytes with d[0] = 14.
    // An empty text stalls. The result is cut to buflen, and a negative buflen copies nothing and
    // returns 0.
    unsigned char d[2 + 2 * kTextMax] = {};
    int len;
    if (index == 0) {
        d[2] = 0x09;
        d[3] = 0x04;
        len = 4;
    } else {
        const char* text = boardString(b, index);
        int n = static_cast<int>(std::strlen(text));
        if (n == 0) return kErrPipe;
        for (int i = 0; i < n; ++i) d[2 + 2 * i] = static_cast<unsigned char>(text[i]);
        len = 2 + 2 * n;
    }
    d[0] = static_cast<unsigned char>(len);
    d[1] = USB_DT_STRING;
    int copied = std::min(len, buflen);
    if (copied > 0) std::memcpy(buf, d, static_cast<std::size_t>(copied));
    return std::max(copied, 0);
}

// A null handle is counted without looking at any board and gives kErrInvalid. Otherwise `f` runs
// on the board under the lock, and a stale handle gives kErrNoDevice.
template <typename F>
int onBoard(usb_dev_handle* h, Api api, F&& f) {
    if (h == nullptr) {
        count(api);
        return kErrInvalid;
    }
    return withWorld(api, kErrNoDevice, [&](WorldState& s) {
        Board* b = boardOf(s, h->board, h->instance, h->worldId);
        return b == nullptr ? kErrNoDevice : f(*b);
    });
}

}  // namespace
}  // namespace simusb

using namespace simusb;

// extern "C" keeps the names unmangled, as the C library's are, and default visibility exports
// them from the shared library.
#define SIMUSB_EXPORT extern "C" __attribute__((visibility("default")))

SIMUSB_EXPORT void usb_init(void) { count(Api::Init); }

SIMUSB_EXPORT void usb_set_debug(int level) {
    withWorld(Api::SetDebug, 0, [&](WorldState& s) {
        s.lastDebugLevel = level;
        return 0;
    });
}

// The world is read under the lock, but the bus list belongs to this process and changes outside
// it. The result is the number of busses added or removed.
SIMUSB_EXPORT int usb_find_busses(void) {
    int wanted = withWorld(Api::FindBusses, 1, [](WorldState& s) { return wantedBusses(&s); });
    return syncBusses(wanted);
}

SIMUSB_EXPORT int usb_find_devices(void) {
    WorldFile* file = g_connection.get();
    // Without a world every device record is freed and the call is not counted.
    if (file == nullptr) return syncDevices(nullptr);
    return withWorld(Api::FindDevices, 0, [](WorldState& s) { return syncDevices(&s); });
}

// Returns the list head without syncing; the lists change only in usb_find_busses and
// usb_find_devices.
SIMUSB_EXPORT struct usb_bus* usb_get_busses(void) {
    count(Api::GetBusses);
    return usb_busses;
}

SIMUSB_EXPORT struct usb_device* usb_device(usb_dev_handle* dev) {
    return dev == nullptr ? nullptr : dev->device;
}

SIMUSB_EXPORT usb_dev_handle* usb_open(struct usb_device* dev) {
    if (dev == nullptr) {
        count(Api::Open);
        setError("could not open device: Invalid argument");
        return nullptr;
    }
    // The identity is copied out before the lock is taken, and the handle is built from the
    // copies.
    SimDevice* d = reinterpret_cast<SimDevice*>(dev);
    int board = d->board;
    std::uint32_t instance = d->instance;
    std::uint64_t worldId = d->worldId;
    bool opened = withWorld(Api::Open, false, [&](WorldState& s) {
        Board* b = boardOf(s, board, instance, worldId);
        if (b == nullptr) {
            setError("could not open device: No such device");
            return false;
        }
        // A negative openFailures fails every open, a positive one fails that many opens and
        // counts down, and 0 lets the open through.
        if (b->openFailures != 0) {
            if (b->openFailures > 0) --b->openFailures;
            setError("could not open device: Permission denied");
            return false;
        }
        ++b->opens;
        return true;
    });
    if (!opened) return nullptr;
    return new usb_dev_handle{board, instance, worldId, dev};
}

// A close is counted for a handle of the current world with a valid board index, whatever its
// instance, and the handle is freed in every case.
SIMUSB_EXPORT int usb_close(usb_dev_handle* dev) {
    if (dev == nullptr) {
        withWorld(Api::Close, 0, [](WorldState& s) { return ++s.nullHandleCalls, 0; });
        return kErrInvalid;
    }
    withWorld(Api::Close, 0, [&](WorldState& s) {
        if (dev->worldId == s.worldId && dev->board >= 0 && dev->board < kMaxBoards) {
            ++s.boards[dev->board].closes;
        }
        return 0;
    });
    delete dev;
    return 0;
}

SIMUSB_EXPORT int usb_control_msg(usb_dev_handle* dev, int requesttype, int request, int value,
                                  int index, char* bytes, int size, int timeout) {
    if (dev == nullptr) {
        withWorld(Api::ControlMsg, 0, [](WorldState& s) { return ++s.nullHandleCalls, 0; });
        setError("error sending control message: Invalid argument");
        return kErrInvalid;
    }
    // The arguments are cut to the widths of a USB setup packet: a value of 0x12345 goes out as
    // 0x2345.
    Setup setup{static_cast<std::uint8_t>(requesttype), static_cast<std::uint8_t>(request),
                static_cast<std::uint16_t>(value), static_cast<std::uint16_t>(index)};
    std::uint32_t delayUs = 0;
    // Without a world the result is kErrNoDevice, and the usb_strerror text is left as it was.
    int result = withWorld(Api::ControlMsg, static_cast<int>(kErrNoDevice), [&](WorldState& s) {
        delayUs = s.transferDelayUs;
        return transfer(s, dev, setup, bytes, size, timeout, delayUs);
    });
    // The modelled USB time passes outside the lock, as other processes'
    // transfers would go on meanwhile. A sleep overshoots by tens of
    // microseconds; a model of USB time should not, so the last stretch is
    // waited out on the clock.
    if (delayUs > 0) waitModelledTime(std::chrono::microseconds(delayUs));
    return result;
}

// The buffer is the library's own, and the next failure overwrites it.
SIMUSB_EXPORT char* usb_strerror(void) {
    count(Api::Strerror);
    return g_error;
}

// As libusb 0.1.12 does it: the first language that string 0 lists, then
// the string in that language, each UTF-16 unit with a high byte as '?'.
// Index 0 is the language list itself, read as a string.
SIMUSB_EXPORT int usb_get_string_simple(usb_dev_handle* dev, int index, char* buf, size_t buflen) {
    return onBoard(dev, Api::GetString, [&](const Board& b) {
        // A zero-length buffer is left untouched.
        if (buflen == 0) return 0;
        std::memset(buf, 0, buflen);
        unsigned char d[255];
        // The language list is read and checked, but its language is not passed on, since each
        // board has only one set of strings.
        int ret = stringDescriptor(b, 0, d, sizeof d);
        if (ret < 0) return ret;
        if (ret < 4) return -EIO;
        ret = stringDescriptor(b, index & 0xFF, d, sizeof d);
        if (ret < 0) return ret;
        if (d[1] != USB_DT_STRING) return -EIO;
        // A descriptor longer than what was read means it was cut short.
        if (d[0] > ret) return -EFBIG;
        std::size_t out = 0;
        // Text is cut to buflen - 1 characters plus the terminator: "USBasp" into a 4-byte buffer
        // gives "USB" and returns 3.
        for (int in = 2; in < d[0] && out < buflen - 1; in += 2) {
            buf[out++] = d[in + 1] != 0 ? '?' : static_cast<char>(d[in]);
        }
        buf[out] = '\0';
        return static_cast<int>(out);
    });
}

// The language ID is ignored, and at most 255 bytes are returned, the largest a descriptor can
// hold.
SIMUSB_EXPORT int usb_get_string(usb_dev_handle* dev, int index, int, char* buf, size_t buflen) {
    return onBoard(dev, Api::GetString, [&](const Board& b) {
        return stringDescriptor(b, index, reinterpret_cast<unsigned char*>(buf),
                                static_cast<int>(std::min<size_t>(buflen, 255)));
    });
}

SIMUSB_EXPORT int usb_get_descriptor(usb_dev_handle* dev, unsigned char type, unsigned char index,
                                     void* buf, int size) {
    // Only string and device descriptors are served; the device descriptor comes from the record
    // the handle was opened from and is cut to `size`. Every other type stalls.
    return onBoard(dev, Api::Other, [&](const Board& b) {
        if (type == USB_DT_STRING) {
            return stringDescriptor(b, index, static_cast<unsigned char*>(buf), size);
        }
        if (type == USB_DT_DEVICE) {
            int n = std::min<int>(size, sizeof(usb_device_descriptor));
            std::memcpy(buf, &dev->device->descriptor, static_cast<std::size_t>(std::max(n, 0)));
            return std::max(n, 0);
        }
        return kErrPipe;
    });
}

// The endpoint is ignored; the call is counted as usb_get_descriptor would count it.
SIMUSB_EXPORT int usb_get_descriptor_by_endpoint(usb_dev_handle* dev, int, unsigned char type,
                                                 unsigned char index, void* buf, int size) {
    return usb_get_descriptor(dev, type, index, buf, size);
}

// The boards have no endpoints beyond the control endpoint: bulk and
// interrupt transfers stall.
SIMUSB_EXPORT int usb_bulk_write(usb_dev_handle*, int, const char*, int, int) { return kErrPipe; }
SIMUSB_EXPORT int usb_bulk_read(usb_dev_handle*, int, char*, int, int) { return kErrPipe; }
SIMUSB_EXPORT int usb_interrupt_write(usb_dev_handle*, int, const char*, int, int) {
    return kErrPipe;
}
SIMUSB_EXPORT int usb_interrupt_read(usb_dev_handle*, int, char*, int, int) { return kErrPipe; }

// These calls accept any handle, even null, succeed without touching the world, and are not
// counted.
SIMUSB_EXPORT int usb_set_configuration(usb_dev_handle*, int) { return 0; }
SIMUSB_EXPORT int usb_claim_interface(usb_dev_handle*, int) { return 0; }
SIMUSB_EXPORT int usb_release_interface(usb_dev_handle*, int) { return 0; }
SIMUSB_EXPORT int usb_set_altinterface(usb_dev_handle*, int) { return 0; }
SIMUSB_EXPORT int usb_resetep(usb_dev_handle*, unsigned int) { return 0; }
SIMUSB_EXPORT int usb_clear_halt(usb_dev_handle*, unsigned int) { return 0; }
SIMUSB_EXPORT int usb_reset(usb_dev_handle*) { return 0; }
// -ENODATA reports that no kernel driver is bound to the interface.
SIMUSB_EXPORT int usb_get_driver_np(usb_dev_handle*, int, char*, unsigned int) {
    return -ENODATA;
}
SIMUSB_EXPORT int usb_detach_kernel_driver_np(usb_dev_handle*, int) { return -ENODATA; }
