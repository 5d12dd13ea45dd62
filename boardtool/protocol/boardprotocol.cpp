/*
 * Tells whether a programmer type falls in one of the two value ranges this code accepts.
 */
#include "boardprotocol.h"

namespace board {

bool isKnownProgrammerType(ProgrammerType type) {
    return (type >= PROGRAMMER_TYPE_BOOTLOADER && type <= PROGRAMMER_TYPE_USER_SOFTWARE) ||
           (type >= PROGRAMMER_TYPE_TAKT && type <= PROGRAMMER_TYPE_ONEWIRE_ADAPTER);
}

}  // namespace board
