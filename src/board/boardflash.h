// Writing a firmware image into a board's flash through its bootloader,
// one FUNC_WRITE_PAGE request per flash page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "firmware/intelhex.h"
#include "libusb.h"

namespace board {

// What completes the last page past the end of the image: erased flash.
inline constexpr std::uint8_t kFillByte = 0xFF;

struct PageWriteResult {
    bool ok;
    unsigned failedPage;  // the page whose write fell short, when !ok
    int result;           // what usb_control_msg returned for it
};

// The number of the last page that holds image bytes; pages 0 to it are
// sent. None for an empty image or a page size of 0.
std::optional<unsigned> lastPage(std::size_t imageLength, std::uint16_t pageSize);

// Sends every page that holds bytes of `image`, in ascending order, and
// calls `afterPage` after each page the board took. Stops at the first page
// whose result is not the page size. The image is the caller's copy, so a
// new load while `afterPage` lets events run cannot change what is sent.
PageWriteResult writePages(const libusb::PUSBDevHandle& handle, korvalis::Bytearray image,
                           std::uint16_t pageSize,
                           const std::function<void(unsigned page)>& afterPage);

}  // namespace board
