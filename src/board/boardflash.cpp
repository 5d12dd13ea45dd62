/*
 * Cuts a firmware image into bootloader pages and sends them in order, one FUNC_WRITE_PAGE request
 * each, reporting in a PageWriteResult how far the write got. lastPage decides how many pages go
 * out. The four-argument writePages forwards to the sized one with the largest limit.
 * ProgressPacer decides which of the per-page callbacks a window actually shows.
 */
#include "board/boardflash.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "board/boardprotocol.h"
#include "firmware/firmwareload.h"

namespace board {

std::optional<unsigned> lastPage(std::size_t imageLength, std::uint16_t pageSize) {
    if (imageLength == 0 || pageSize == 0) return std::nullopt;
    // For a 300-byte image with 128-byte pages, (299) / 128 = 2, so pages 0 to 2 are sent; a
    // 256-byte image gives 1.
    return static_cast<unsigned>((imageLength - 1) / pageSize);
}

PageWriteResult writePages(const libusb::PUSBDevHandle& handle, korvalis::Bytearray image,
                           std::uint16_t pageSize, std::size_t sizeLimit,
                           const std::function<void(unsigned page)>& afterPage) {
    if (image.size() > sizeLimit) return {false, 0, 0, FlashOutcome::TooLarge, 0, {}, 0};
    const std::optional<unsigned> last = lastPage(image.size(), pageSize);
    if (!last) return {true, 0, 0, FlashOutcome::NothingWritten, 0, {}, 0};
    // No handle, no request: the first page counts as failed, as the
    // library itself answers a request without a device.
    if (handle == nullptr) {
        return {false, 0, -libusb::USB_EINVAL, FlashOutcome::PageFailed, 0, libusb::usb_strerror(),
                *last};
    }
    // One buffer serves every page and is refilled on each pass.
    std::vector<std::uint8_t> page(pageSize);
    for (unsigned p = 0; p <= *last; ++p) {
        const std::size_t start = std::size_t{p} * pageSize;
        // Only the last page can be partial: for 300 bytes and 128-byte pages, page 2 starts at
        // 256 and takes 44 bytes, and the other 84 are set to kFillByte.
        const std::size_t taken = std::min<std::size_t>(pageSize, image.size() - start);
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(start), taken, page.begin());
        std::fill(page.begin() + static_cast<std::ptrdiff_t>(taken), page.end(), kFillByte);
        const int result =
            libusb::usb_control_msg(handle, REQUEST_TYPE_OUT, FUNC_WRITE_PAGE,
                                    pageAddress(p, pageSize), 0, page.data(), pageSize,
                                    kTransferTimeoutMs);
        // A library error (negative) and a short count both stop the loop here. pagesWritten is p,
        // because pages 0 to p-1 were taken.
        if (result != pageSize) {
            // Read at once: closing the board or the caller's events would
            // put another call's text there.
            return {false, p, result, FlashOutcome::PageFailed, p, libusb::usb_strerror(), *last};
        }
        // The callback runs only for pages the board took in full.
        if (afterPage) afterPage(p);
    }
    return {true, 0, 0, FlashOutcome::Written, *last + 1, {}, *last};
}

PageWriteResult writePages(const libusb::PUSBDevHandle& handle, korvalis::Bytearray image,
                           std::uint16_t pageSize,
                           const std::function<void(unsigned page)>& afterPage) {
    return writePages(handle, std::move(image), pageSize, korvalis::kLargestFirmwareSizeLimit,
                      afterPage);
}

ProgressPacer::ProgressPacer(unsigned lastPage, std::chrono::milliseconds interval, Clock now)
    : lastPage_(lastPage), interval_(interval), now_(std::move(now)) {}

bool ProgressPacer::due(unsigned page) {
    const auto now = now_();
    // The first page and the last page are always due. With a 30 ms interval and pages at 0, 10,
    // 25 and 35 ms, only 0 and 35 are shown, since each page shown restarts the interval.
    if (page < lastPage_ && shown_ && now - *shown_ < interval_) return false;
    shown_ = now;
    return true;
}

}  // namespace board
