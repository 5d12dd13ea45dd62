// The page loop against a simulated bootloader: what it sends, what it
// refuses and what its outcome tells the window.
#include "board/boardflash.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "board/boardprotocol.h"
#include "firmware/firmwareload.h"
#include "libusb.h"
#include "world.h"

namespace {

using namespace board;
using korvalis::Bytearray;

// Each test adds one simulated bootloader board with open() and drives writePages on its handle;
// TearDown closes that handle only when open() got one.
class PageLoop : public ::testing::Test {
protected:
    void SetUp() override {
        libusb::LoadDLL();
        // Every later libusb call in the fixture relies on the library being loaded, so a failed
        // load stops the test here.
        ASSERT_TRUE(libusb::State().LibUSBLoaded);
    }
    void TearDown() override {
        if (handle != nullptr) libusb::usb_close(handle);
    }

    // A bootloader board, opened.
    void open(std::uint8_t controller, std::uint16_t pageSize) {
        // The id returned here is the key for this board's transfer log, its faults and its state
        // in world.
        id = world.addBootloader(controller, pageSize);
        // Busses and devices are listed only after init, find_busses and find_devices have run in
        // this order.
        libusb::usb_init();
        libusb::usb_find_busses();
        libusb::usb_find_devices();
        ASSERT_NE(libusb::usb_get_busses(), nullptr);
        // Each test adds a single board, so the first device of the first bus is that bootloader.
        device = libusb::usb_get_busses()->Devices;
        ASSERT_NE(device, nullptr);
        handle = libusb::usb_open(device);
        ASSERT_NE(handle, nullptr);
    }

    // Collects the wValue of every FUNC_WRITE_PAGE transfer in the order sent. In the tests below
    // these are byte offsets: page 3 at 64 bytes a page shows as 192.
    std::vector<unsigned> pagesSent() const {
        std::vector<unsigned> out;
        for (const auto& t : world.transfers(id)) {
            if (t.request == FUNC_WRITE_PAGE) out.push_back(t.value);
        }
        return out;
    }

    simusb::World world;
    int id = -1;
    libusb::PUSBDevice device = nullptr;
    libusb::PUSBDevHandle handle = nullptr;
};

// The board is always a controller-3 bootloader with 128-byte pages; only the limit from
// FirmwareSizeLimit(controller) changes from case to case.
TEST_F(PageLoop, AnImageAboveTheLimitIsRefusedBeforeAnythingIsSent) {
    struct Case {
        std::uint8_t controller;
        std::size_t length;
        FlashOutcome outcome;
    };
    // Boundary pairs: controller 1 writes 6140 bytes and refuses 6141, controller 2 also refuses
    // 6141, and controller 3 writes 14335 and refuses 14336.
    const Case cases[] = {
        {1, 6140, FlashOutcome::Written},  {1, 6141, FlashOutcome::TooLarge},
        {2, 6141, FlashOutcome::TooLarge}, {3, 14335, FlashOutcome::Written},
        {3, 14336, FlashOutcome::TooLarge}, {3, 65536, FlashOutcome::TooLarge},
    };
    open(3, 128);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.controller) + ": " + std::to_string(c.length));
        // Clearing the log lets each case's checks see only the transfers from its own call.
        world.clearTransfers();
        int calls = 0;
        // The progress callback only counts its calls, so a refused image can be shown to report
        // no page at all.
        const PageWriteResult r = writePages(handle, Bytearray(c.length, 0x5A), 128,
                                             korvalis::FirmwareSizeLimit(c.controller),
                                             [&](unsigned) { ++calls; });
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.ok, c.outcome == FlashOutcome::Written);
        if (c.outcome == FlashOutcome::TooLarge) {
            EXPECT_TRUE(world.transfers(id).empty());
            EXPECT_EQ(calls, 0);
            EXPECT_EQ(r.pagesWritten, 0u);
        } else {
            // Pages round up: 6140 bytes at 128 a page is (6140+127)/128 = 48 pages, the last one
            // partly filled, and 14335 bytes gives 112.
            EXPECT_EQ(r.pagesWritten, (c.length + 127) / 128);
            EXPECT_EQ(pagesSent().size(), r.pagesWritten);
        }
    }
}

// The overload without a limit argument gets 14336 bytes, one more than controller 3 took above,
// and must still refuse before sending anything.
TEST_F(PageLoop, TheFormWithoutALimitStillRefusesWhatNoBootloaderTakes) {
    open(3, 128);
    const PageWriteResult r = writePages(handle, Bytearray(14336, 1), 128, nullptr);
    EXPECT_EQ(r.outcome, FlashOutcome::TooLarge);
    EXPECT_TRUE(world.transfers(id).empty());
}

// An empty image or a page size of zero yields NothingWritten. The second call passes a null
// handle, so that outcome has to come before any use of the board.
TEST_F(PageLoop, AnEmptyImageOrAPageSizeOfZeroWritesNothingAndSaysSo) {
    open(3, 64);
    struct Case {
        std::size_t length;
        std::uint16_t pageSize;
    };
    for (const Case& c : {Case{0, 64}, Case{100, 0}, Case{0, 0}}) {
        SCOPED_TRACE(std::to_string(c.length) + " bytes, pages of " + std::to_string(c.pageSize));
        const PageWriteResult r = writePages(handle, Bytearray(c.length, 1), c.pageSize, 6140, nullptr);
        EXPECT_EQ(r.outcome, FlashOutcome::NothingWritten);
        EXPECT_EQ(r.pagesWritten, 0u);
        // Nothing to write is no reason to touch the board, even without one.
        EXPECT_EQ(writePages(nullptr, Bytearray(c.length, 1), c.pageSize, 6140, nullptr).outcome,
                  FlashOutcome::NothingWritten);
    }
    // The log is never cleared inside the loop, so one check here covers all six calls.
    EXPECT_TRUE(world.transfers(id).empty());
}

TEST_F(PageLoop, AFailedPageCarriesTheErrorTextOfItsOwnCall) {
    open(3, 64);
    // skip 3 and count 1 let the first three page writes through and time out the fourth, which is
    // page 3.
    world.addFault(id, {.request = FUNC_WRITE_PAGE, .error = simusb::kErrTimedOut, .skip = 3,
                        .count = 1, .message = "page write timed out"});
    // Whatever runs after the loop has its own text; the outcome keeps the page's.
    world.addFault(id, {.request = FUNC_TYPE, .error = simusb::kErrPipe, .message = "type stalled"});
    std::vector<unsigned> taken;
    const PageWriteResult r = writePages(handle, Bytearray(640, 2), 64, 6140,
                                         [&](unsigned p) { taken.push_back(p); });
    std::uint8_t type = 0;
    // This call runs after writePages has returned and replaces the library's last error text, as
    // the assertion below confirms. errorText therefore has to be taken when the page fails, not
    // read afterwards.
    libusb::usb_control_msg(handle, REQUEST_TYPE_IN, FUNC_TYPE, 0, 0, &type, 1, kTransferTimeoutMs);
    ASSERT_EQ(libusb::usb_strerror(), "type stalled");

    EXPECT_EQ(r.outcome, FlashOutcome::PageFailed);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failedPage, 3u);
    // 640 bytes at 64 a page make pages 0 to 9, so lastPage is 9 even though the loop stops at
    // page 3.
    EXPECT_EQ(r.lastPage, 9u) << "of pages 0 to 9";
    EXPECT_EQ(r.pagesWritten, 3u);
    EXPECT_EQ(r.result, simusb::kErrTimedOut);
    EXPECT_EQ(r.errorText, "page write timed out");
    // fellShort is false because the call returned an error code rather than a short byte count.
    EXPECT_FALSE(r.fellShort());
    // The callback runs only for pages the board took, so the failed page 3 is missing from the
    // list.
    EXPECT_EQ(taken, (std::vector<unsigned>{0, 1, 2}));
    // The failed page was sent, at offset 192, and nothing follows it.
    EXPECT_EQ(pagesSent(), (std::vector<unsigned>{0, 64, 128, 192})) << "nothing after the failed page";
}

// A page the board answers but does not take whole is no error of the
// library's: the text it holds is an earlier call's.
TEST_F(PageLoop, APageTheBoardTakesShortIsToldApartFromAnError) {
    open(3, 128);
    // This stall leaves its text in the library's last error before any page is written.
    world.addFault(id, {.request = FUNC_TYPE, .message = "an earlier stall"});
    std::uint8_t type = 0;
    libusb::usb_control_msg(handle, REQUEST_TYPE_IN, FUNC_TYPE, 0, 0, &type, 1, kTransferTimeoutMs);
    // The second page write is answered one byte short: 127 of 128 bytes.
    world.addFault(id, {.request = FUNC_WRITE_PAGE, .kind = simusb::FaultKind::Short, .shortBy = 1,
                        .skip = 1, .count = 1});
    // 300 bytes at 128 a page make pages 0, 1 and 2, so lastPage is 2, and the loop ends at page
    // 1.
    const PageWriteResult r = writePages(handle, Bytearray(300, 2), 128, 14335, nullptr);
    EXPECT_EQ(r.outcome, FlashOutcome::PageFailed);
    EXPECT_EQ(r.failedPage, 1u);
    EXPECT_EQ(r.lastPage, 2u);
    // result holds the short count, 128 - 1 = 127, rather than an error code. fellShort lets the
    // caller tell that errorText still holds the earlier stall's text.
    EXPECT_EQ(r.result, 127);
    EXPECT_TRUE(r.fellShort());
    EXPECT_EQ(pagesSent(), (std::vector<unsigned>{0, 128}));
}

TEST_F(PageLoop, WithoutAHandleTheFirstPageFailsWithTheOpensText) {
    open(3, 64);
    // openFailures = 1 makes the next usb_open fail, so writePages gets a null handle.
    world.edit([&](simusb::WorldState& s) { s.boards[id].openFailures = 1; });
    libusb::PUSBDevHandle none = libusb::usb_open(device);
    ASSERT_EQ(none, nullptr);
    const PageWriteResult r = writePages(none, Bytearray(100, 2), 64, 6140, nullptr);
    EXPECT_EQ(r.outcome, FlashOutcome::PageFailed);
    EXPECT_EQ(r.failedPage, 0u);
    // rfind with position 0 checks that errorText starts with the open failure's text.
    EXPECT_EQ(r.errorText.rfind("could not open device", 0), 0u) << r.errorText;
    // nullHandleCalls stays 0: writePages made no library call with the null handle.
    EXPECT_EQ(world.read([](const simusb::WorldState& s) { return s.nullHandleCalls; }), 0u);
}

// Which pages a flash shows, by the clock at each page taken.
TEST(ProgressPacer, TheFirstPageThenOneAnIntervalAndAlwaysTheLast) {
    // last is the index of the final page, atMs gives one clock reading per page, and shown lists
    // the pages that due() must accept.
    struct Case {
        const char* what;
        unsigned last;
        std::vector<int> atMs;  // the clock when page 0, 1, ... was taken
        std::vector<unsigned> shown;
    };
    // With a 30 ms interval, page 0 is always shown. In "pages 10 ms apart" pages 3, 6 and 9 come
    // exactly 30 ms after the last page shown. In "just under and at" page 1, at 29 ms, is not due
    // and page 2, at 30 ms, is. The last page is always shown, even at an unchanged clock.
    const Case cases[] = {
        {"a clock that stands still", 5, {0, 0, 0, 0, 0, 0}, {0, 5}},
        {"pages 10 ms apart", 9, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90}, {0, 3, 6, 9}},
        {"pages slower than the interval", 3, {0, 40, 80, 120}, {0, 1, 2, 3}},
        {"just under and at the interval", 3, {0, 29, 30, 59}, {0, 2, 3}},
        {"the interval counts from the page last shown", 4, {0, 25, 50, 70, 71}, {0, 2, 4}},
        {"a single page", 0, {7}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fixed base time, so each reading is exactly start plus its atMs value.
        const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
        std::size_t reads = 0;
        // Each clock read takes the next atMs entry. at() throws if the pacer reads the clock more
        // often than once per page, and that fails the case.
        ProgressPacer pacer(c.last, std::chrono::milliseconds(30), [&] {
            return start + std::chrono::milliseconds(c.atMs.at(reads++));
        });
        std::vector<unsigned> shown;
        for (unsigned page = 0; page <= c.last; ++page) {
            if (pacer.due(page)) shown.push_back(page);
        }
        EXPECT_EQ(shown, c.shown);
    }
}

}  // namespace
