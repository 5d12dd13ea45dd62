// Writing a firmware image into a board's flash through its bootloader,
// one FUNC_WRITE_PAGE request per flash page.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "firmware/intelhex.h"
#include "libusb.h"

namespace board {

// What completes the last page past the end of the image: erased flash.
inline constexpr std::uint8_t kFillByte = 0xFF;

enum class FlashOutcome {
    Written,         // every page was taken
    NothingWritten,  // an empty image or a page size of 0: no request was sent
    TooLarge,        // the image exceeds the bootloader's limit: no request was sent
    PageFailed,      // a page fell short; the pages before it were taken
};

struct PageWriteResult {
    bool ok;              // no page failed and nothing was refused
    unsigned failedPage;  // the page whose write fell short, when PageFailed
    int result;           // what usb_control_msg returned for it
    FlashOutcome outcome;
    unsigned pagesWritten;
    std::string errorText;  // usb_strerror right after the failed call, when PageFailed
    unsigned lastPage = 0;  // the last page the image fills, when pages were to go out

    // The board answered the failed page but took fewer bytes than it holds:
    // no error of the library's, so its text says nothing of this call.
    bool fellShort() const { return outcome == FlashOutcome::PageFailed && result >= 0; }
};

// The number of the last page that holds image bytes; pages 0 to it are
// sent. None for an empty image or a page size of 0.
std::optional<unsigned> lastPage(std::size_t imageLength, std::uint16_t pageSize);

// Sends every page that holds bytes of `image`, in ascending order, and
// calls `afterPage` after each page the board took. Stops at the first page
// whose result is not the page size. An image longer than `sizeLimit`
// (korvalis::FirmwareSizeLimit of the board's controller) is refused
// before anything is sent. The image is the caller's copy, so a new load
// while `afterPage` lets events run cannot change what is sent. Without a
// handle the first page counts as failed, with the library's text of the
// failed open.
PageWriteResult writePages(const libusb::PUSBDevHandle& handle, korvalis::Bytearray image,
                           std::uint16_t pageSize, std::size_t sizeLimit,
                           const std::function<void(unsigned page)>& afterPage);

// The same with the largest limit of any bootloader, for callers that do
// not pass their controller's yet. An empty image counts as ok here.
PageWriteResult writePages(const libusb::PUSBDevHandle& handle, korvalis::Bytearray image,
                           std::uint16_t pageSize,
                           const std::function<void(unsigned page)>& afterPage);

// How often a window shows a flash's progress. Telling every page costs
// about a tenth of a millisecond of painting and event handling per page,
// which the page loop adds to the USB time; the eye sees no difference
// beyond a few updates a second, and the window still answers within it.
inline constexpr std::chrono::milliseconds kFlashProgressInterval{30};

// Decides after which pages a flash shows its progress: the first page,
// then one page whenever the interval has passed since the last one shown,
// and always the last page, so the display ends on the page the loop ended on.
class ProgressPacer {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit ProgressPacer(unsigned lastPage,
                           std::chrono::milliseconds interval = kFlashProgressInterval,
                           Clock now = &std::chrono::steady_clock::now);

    // True when the page just taken is to be shown.
    bool due(unsigned page);

private:
    unsigned lastPage_;
    std::chrono::milliseconds interval_;
    Clock now_;
    std::optional<std::chrono::steady_clock::time_point> shown_;
};

}  // namespace board
