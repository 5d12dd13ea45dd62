// The libusb binding against the library situations a user can have: a
// library that cannot be loaded, one that lacks single functions, the
// simulated library, and Debian's own. Each suite runs in its own process
// (see CMakeLists.txt), since the loader's search path is fixed at start.
#include <dlfcn.h>

#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "libusb.h"
#include "world.h"

namespace {

using namespace libusb;
using simusb::Api;

// The result each int-returning wrapper gives when no library function can be called; a real
// library result is compared against it to tell the two apart.
constexpr int kFallback = -USB_ENOFILE;

// Reports whether every function pointer that LoadDLL resolved into State().Entries is non-null;
// usb_get_version is checked only when withVersion is true, and the tests pass false since neither
// the simulated nor the Debian library has it.
bool allEntriesSet(bool withVersion) {
    const EntryPoints& e = State().Entries;
    const void* const entries[] = {
        reinterpret_cast<const void*>(e.usb_open), reinterpret_cast<const void*>(e.usb_close),
        reinterpret_cast<const void*>(e.usb_get_string),
        reinterpret_cast<const void*>(e.usb_get_string_simple),
        reinterpret_cast<const void*>(e.usb_get_descriptor_by_endpoint),
        reinterpret_cast<const void*>(e.usb_get_descriptor),
        reinterpret_cast<const void*>(e.usb_bulk_write),
        reinterpret_cast<const void*>(e.usb_bulk_read),
        reinterpret_cast<const void*>(e.usb_interrupt_write),
        reinterpret_cast<const void*>(e.usb_interrupt_read),
        reinterpret_cast<const void*>(e.usb_control_msg),
        reinterpret_cast<const void*>(e.usb_set_configuration),
        reinterpret_cast<const void*>(e.usb_claim_interface),
        reinterpret_cast<const void*>(e.usb_release_interface),
        reinterpret_cast<const void*>(e.usb_set_altinterface),
        reinterpret_cast<const void*>(e.usb_resetep), reinterpret_cast<const void*>(e.usb_clear_halt),
        reinterpret_cast<const void*>(e.usb_reset), reinterpret_cast<const void*>(e.usb_strerror),
        reinterpret_cast<const void*>(e.usb_init), reinterpret_cast<const void*>(e.usb_set_debug),
        reinterpret_cast<const void*>(e.usb_find_busses),
        reinterpret_cast<const void*>(e.usb_find_devices),
        reinterpret_cast<const void*>(e.usb_device),
        reinterpret_cast<const void*>(e.usb_get_busses),
    };
    // A single unresolved export makes the whole check false.
    for (const void* entry : entries) {
        if (entry == nullptr) return false;
    }
    return !withVersion || e.usb_get_version != nullptr;
}

// Checks that each wrapper acts as if no library were present: int results equal kFallback,
// pointer results are null, usb_strerror gives its fixed text, and the result-less usb_init and
// usb_set_debug simply return. Null device and handle arguments are enough, since a falling-back
// wrapper returns before using them.
void expectEveryFallback() {
    EXPECT_EQ(usb_find_busses(), kFallback);
    EXPECT_EQ(usb_find_devices(), kFallback);
    EXPECT_EQ(usb_get_busses(), nullptr);
    PUSBDevice anyDevice = nullptr;
    EXPECT_EQ(usb_open(anyDevice), nullptr);
    PUSBDevHandle anyHandle = nullptr;
    EXPECT_EQ(usb_close(anyHandle), kFallback);
    unsigned char buffer[4] = {};
    EXPECT_EQ(usb_control_msg(anyHandle, 0xC0, 254, 0, 0, buffer, 1, 5000), kFallback);
    // The buffer is filled beforehand, so the next check can show that a falling-back
    // usb_get_string_simple leaves the caller's buffer untouched.
    char text[8] = "kept";
    EXPECT_EQ(usb_get_string_simple(anyHandle, 1, text, sizeof text), kFallback);
    EXPECT_STREQ(text, "kept");
    EXPECT_EQ(usb_strerror(), "Error LibUSB not loaded!");
    // These have no result; the check is that they return without reaching a library.
    usb_init();
    usb_set_debug(3);
}

// ---- a library file that the loader refuses ----------------------------

TEST(BindingUnloadable, LoadFailsSilentlyAndEveryWrapperFallsBack) {
    // The loader refuses the library in this suite, so LoadDLL must return quietly with
    // LibUSBLoaded still false.
    LoadDLL();
    EXPECT_FALSE(State().LibUSBLoaded);
    expectEveryFallback();
}

TEST(BindingUnloadable, UnloadWithNothingLoadedDoesNothing) {
    // UnloadDLL after a failed load must change nothing: the wrappers still fall back.
    LoadDLL();
    UnloadDLL();
    EXPECT_FALSE(State().LibUSBLoaded);
    expectEveryFallback();
}

// ---- the simulated library ---------------------------------------------

class BindingSimulated : public ::testing::Test {
protected:
    // Each test gets its own World, which supplies the simulated library's boards, faults,
    // transfers and per-function call counters.
    simusb::World world;
};

TEST_F(BindingSimulated, LoadsOnceInitialisesAndResolvesEveryExport) {
    LoadDLL();
    ASSERT_TRUE(State().LibUSBLoaded);
    void* handle = State().DLLHandle;
    // Counters taken after the first load, so the second LoadDLL can be shown to call neither
    // usb_init nor usb_set_debug again.
    const std::uint32_t inits = world.apiCalls(Api::Init);
    const std::uint32_t debugs = world.apiCalls(Api::SetDebug);
    LoadDLL();
    EXPECT_EQ(State().DLLHandle, handle);
    EXPECT_EQ(world.apiCalls(Api::Init), inits);
    EXPECT_EQ(world.apiCalls(Api::SetDebug), debugs);
    // Debian's library has no usb_get_version, and neither has its stand-in.
    EXPECT_TRUE(allEntriesSet(false));
    EXPECT_EQ(State().Entries.usb_get_version, nullptr);
}

TEST_F(BindingSimulated, PassesCallsAndResultsThrough) {
    LoadDLL();
    // The board's argument comes back as the one byte the control message reads below, so data is
    // seen to pass through the binding unchanged.
    int board = world.addBoard(3);
    EXPECT_GE(usb_find_busses(), 0);
    EXPECT_GE(usb_find_devices(), 1);
    PUSBBus bus = usb_get_busses();
    ASSERT_NE(bus, nullptr);
    PUSBDevice device = bus->Devices;
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->Descriptor.idVendor, 0x16C0);
    EXPECT_EQ(device->Descriptor.idProduct, 0x05DC);
    EXPECT_EQ(device->Next, nullptr);

    PUSBDevHandle handle = usb_open(device);
    ASSERT_NE(handle, nullptr);
    unsigned char type = 0;
    // The wrapper passes on the library's byte count, here 1, and the board's value 3 arrives in
    // type.
    EXPECT_EQ(usb_control_msg(handle, 0xC0, 254, 0, 0, &type, 1, 5000), 1);
    EXPECT_EQ(type, 3);
    char product[256];
    EXPECT_EQ(usb_get_string_simple(handle, device->Descriptor.iProduct, product, sizeof product),
              6);
    EXPECT_STREQ(product, "USBasp");
    // Copy of the handle, so the check after usb_close can show that the wrapper does not reset
    // the caller's variable.
    PUSBDevHandle kept = handle;
    EXPECT_EQ(usb_close(handle), 0);
    EXPECT_EQ(handle, kept) << "usb_close must leave the caller's variable alone";

    // The board recorded exactly one transfer, whose fields must match the arguments given to the
    // wrapper, and exactly one close.
    auto transfers = world.transfers(board);
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_EQ(transfers[0].requestType, 0xC0);
    EXPECT_EQ(transfers[0].request, 254);
    EXPECT_EQ(transfers[0].length, 1);
    EXPECT_EQ(transfers[0].timeout, 5000);
    EXPECT_EQ(world.board(board)->closes, 1u);
}

TEST_F(BindingSimulated, LongErrorTextIsCutAt255Characters) {
    LoadDLL();
    int board = world.addBoard(2);
    const std::string longText(300, 'x');
    // The fault makes the next control message fail with kErrTimedOut and a 300-character message;
    // usb_strerror through the binding then gives only its first 255 characters.
    world.addFault(board, {.error = simusb::kErrTimedOut, .message = longText});
    usb_find_busses();
    usb_find_devices();
    PUSBDevHandle handle = usb_open(usb_get_busses()->Devices);
    ASSERT_NE(handle, nullptr);
    unsigned char byte = 0;
    EXPECT_EQ(usb_control_msg(handle, 0xC0, 254, 0, 0, &byte, 1, 5000), simusb::kErrTimedOut);
    usb_close(handle);
    EXPECT_EQ(usb_strerror(), std::string(255, 'x'));
}

// ---- unloading ---------------------------------------------------------

TEST(BindingUnload, WrappersFallBackAfterUnloadAlthoughPointersStaySet) {
    simusb::World world;
    LoadDLL();
    ASSERT_TRUE(State().LibUSBLoaded);
    EXPECT_EQ(world.apiCalls(Api::Init), 1u);
    EXPECT_EQ(world.apiCalls(Api::SetDebug), 1u);
    // LoadDLL called usb_set_debug with level 0.
    EXPECT_EQ(world.read([](const simusb::WorldState& s) { return s.lastDebugLevel; }), 0);

    // UnloadDLL clears LibUSBLoaded but keeps the entry pointers and DLLHandle set, so the
    // wrappers must decide by the flag alone.
    UnloadDLL();
    EXPECT_FALSE(State().LibUSBLoaded);
    EXPECT_TRUE(allEntriesSet(false));
    EXPECT_NE(State().DLLHandle, nullptr);
    // The world outlives the library here, so nothing may reach it.
    expectEveryFallback();
    // A second UnloadDLL is harmless and leaves the flag false.
    UnloadDLL();
    EXPECT_FALSE(State().LibUSBLoaded);
}

// ---- a library that lacks one export -----------------------------------

struct WrapperCase {
    // Export name, compared with BINDING_MISSING_EXPORT; counter is the simulated library's call
    // count for that export.
    const char* name;
    Api counter;
    // Calls the wrapper; true when its result is the fall-back (a wrapper
    // without a result has nothing to compare: the counter tells).
    std::function<bool()> call;
};

// BINDING_MISSING_EXPORT names the one export this run's library lacks; the load must succeed and
// only that wrapper may fall back.
TEST(BindingWithout, OnlyTheMissingWrapperFallsBack) {
    const char* missing = std::getenv("BINDING_MISSING_EXPORT");
    ASSERT_NE(missing, nullptr) << "run through CTest, which names the missing export";
    simusb::World world;
    LoadDLL();
    ASSERT_TRUE(State().LibUSBLoaded) << "a missing export must not make the load fail";

    // LoadDLL has already called usb_init and usb_set_debug once, through
    // their wrappers.
    const bool initMissing = std::string(missing) == "usb_init";
    const bool debugMissing = std::string(missing) == "usb_set_debug";
    EXPECT_EQ(world.apiCalls(Api::Init), initMissing ? 0u : 1u);
    EXPECT_EQ(world.apiCalls(Api::SetDebug), debugMissing ? 0u : 1u);

    PUSBDevice noDevice = nullptr;
    PUSBDevHandle noHandle = nullptr;
    // Each case calls one wrapper with null arguments and returns whether the result is the
    // fall-back; the two void wrappers return true, leaving the counter as the only evidence.
    const WrapperCase cases[] = {
        {"usb_init", Api::Init,
         [] {
             usb_init();
             return true;
         }},
        {"usb_set_debug", Api::SetDebug,
         [] {
             usb_set_debug(0);
             return true;
         }},
        {"usb_find_busses", Api::FindBusses, [] { return usb_find_busses() == kFallback; }},
        {"usb_find_devices", Api::FindDevices, [] { return usb_find_devices() == kFallback; }},
        {"usb_get_busses", Api::GetBusses, [] { return usb_get_busses() == nullptr; }},
        {"usb_open", Api::Open, [&] { return usb_open(noDevice) == nullptr; }},
        {"usb_close", Api::Close, [&] { return usb_close(noHandle) == kFallback; }},
        {"usb_control_msg", Api::ControlMsg,
         [&] { return usb_control_msg(noHandle, 0xC0, 254, 0, 0, nullptr, 0, 5000) == kFallback; }},
        {"usb_strerror", Api::Strerror,
         [] { return usb_strerror() == "Error LibUSB not loaded!"; }},
        {"usb_get_string_simple", Api::GetString,
         [&] {
             char text[8];
             return usb_get_string_simple(noHandle, 1, text, sizeof text) == kFallback;
         }},
    };
    for (const WrapperCase& c : cases) {
        SCOPED_TRACE(c.name);
        const bool isMissing = std::string(c.name) == missing;
        const std::uint32_t before = world.apiCalls(c.counter);
        const bool fellBack = c.call();
        // The counter difference is 1 when the call reached the library and 0 when the wrapper
        // fell back: with usb_open missing, the usb_open case sees 0 calls and a null result,
        // every other case 1 call.
        const std::uint32_t calls = world.apiCalls(c.counter) - before;
        EXPECT_EQ(calls, isMissing ? 0u : 1u) << "the library was called: " << !isMissing;
        // A present export may answer null arguments with anything, so the result is checked only
        // for the missing one.
        if (isMissing) {
            EXPECT_TRUE(fellBack);
        }
    }
    // The unresolved export leaves its entry pointer null.
    if (std::string(missing) == "usb_control_msg") {
        EXPECT_EQ(State().Entries.usb_control_msg, nullptr);
    }
}

// ---- Debian's own library ----------------------------------------------

TEST(BindingSystem, LoadsDebiansLibraryAndScansWithoutError) {
    LoadDLL();
    ASSERT_TRUE(State().LibUSBLoaded);
    Dl_info info{};
    // dladdr maps the resolved usb_init address back to the file it was loaded from, which must be
    // the system libusb-0.1 and not the simulated one.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(State().Entries.usb_init), &info), 0);
    EXPECT_NE(std::string(info.dli_fname).find("/libusb-0.1.so.4"), std::string::npos);
    EXPECT_EQ(std::string(info.dli_fname).find("simusb"), std::string::npos) << info.dli_fname;
    EXPECT_TRUE(allEntriesSet(false));

    // Without USB busses (a container) the library reports the missing bus
    // folder as its own negative result; it is never the binding's fall-back.
    const int busses = usb_find_busses();
    const int devices = usb_find_devices();
    EXPECT_NE(busses, kFallback);
    EXPECT_NE(devices, kFallback);
    // Counts the devices on all busses the library lists.
    int walked = 0;
    for (PUSBBus bus = usb_get_busses(); bus != nullptr; bus = bus->Next) {
        for (PUSBDevice dev = bus->Devices; dev != nullptr; dev = dev->Next) ++walked;
    }
    // A negative bus count means no busses were found, so the list must be empty.
    if (busses < 0) {
        EXPECT_EQ(walked, 0);
    }
    // The error text must come from the library, not from the binding's fall-back.
    EXPECT_NE(usb_strerror(), "Error LibUSB not loaded!");
    UnloadDLL();
}

}  // namespace
