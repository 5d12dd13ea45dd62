#include "board/boardflash.h"

#include <algorithm>
#include <vector>

#include "board/boardprotocol.h"

namespace board {

std::optional<unsigned> lastPage(std::size_t imageLength, std::uint16_t pageSize) {
    if (imageLength == 0 || pageSize == 0) return std::nullopt;
    return static_cast<unsigned>((imageLength - 1) / pageSize);
}

PageWriteResult writePages(const libusb::PUSBDevHandle& handle, korvalis::Bytearray image,
                           std::uint16_t pageSize,
                           const std::function<void(unsigned page)>& afterPage) {
    const std::optional<unsigned> last = lastPage(image.size(), pageSize);
    if (!last) return {true, 0, 0};
    // No handle, no request: the first page counts as failed, as the
    // library itself answers a request without a device.
    if (handle == nullptr) return {false, 0, -libusb::USB_EINVAL};
    std::vector<std::uint8_t> page(pageSize);
    for (unsigned p = 0; p <= *last; ++p) {
        const std::size_t start = std::size_t{p} * pageSize;
        const std::size_t taken = std::min<std::size_t>(pageSize, image.size() - start);
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(start), taken, page.begin());
        std::fill(page.begin() + static_cast<std::ptrdiff_t>(taken), page.end(), kFillByte);
        const int result =
            libusb::usb_control_msg(handle, REQUEST_TYPE_OUT, FUNC_WRITE_PAGE,
                                    pageAddress(p, pageSize), 0, page.data(), pageSize,
                                    kTransferTimeoutMs);
        if (result != pageSize) return {false, p, result};
        if (afterPage) afterPage(p);
    }
    return {true, 0, 0};
}

}  // namespace board
