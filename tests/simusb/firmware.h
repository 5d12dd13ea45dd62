// The board side of the simulation: what each firmware does with a vendor
// request. Called with the world locked.
#pragma once

#include <cstdint>

#include "world.h"

namespace simusb {

struct Setup {
    std::uint8_t requestType;
    std::uint8_t request;
    std::uint16_t value;
    std::uint16_t index;
};

// Runs one control transfer against the board's running firmware. `data` is
// the data stage (read for OUT, filled for IN) of `length` bytes. Returns
// the bytes transferred or a negative error, as usb_control_msg does.
int handleRequest(WorldState& world, Board& board, const Setup& setup, std::uint8_t* data,
                  int length);

// True while the board is plugged in and not restarting.
bool onBus(const Board& board, std::int64_t nowMs);

// The board restarts into `firmware`: it leaves the bus and comes back as a
// new device after its restart delay.
void restart(WorldState& world, Board& board, std::uint8_t firmware);

// The programmer type that the application in the board's flash reports.
std::uint8_t applicationType(const Board& board);

}  // namespace simusb
