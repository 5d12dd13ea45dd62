// The pages of the firmwares that have one, docked by the main window.
#pragma once

#include <cstdint>

#include "pageform.h"

// The bootloader page: flashes board firmware.
class TfBootloader : public TPageForm {
    Q_OBJECT
public:
    TfBootloader();
    ~TfBootloader() override;

    // The page size of the board in its bootloader, as the main window's
    // identification read it.
    std::uint16_t PageSize = 0;
};

// The page of the programmer firmware (USBasp mode).
class TfUSBAsp : public TPageForm {
    Q_OBJECT
public:
    TfUSBAsp();
    ~TfUSBAsp() override;
};

// The page of the I2C adapter.
class TfI2CLogger : public TPageForm {
    Q_OBJECT
public:
    TfI2CLogger();
    ~TfI2CLogger() override;
};

// The page of the bit-banging adapter.
class TfBitbanging : public TPageForm {
    Q_OBJECT
public:
    TfBitbanging();
    ~TfBitbanging() override;
};

extern TfBootloader* fBootloader;
extern TfUSBAsp* fUSBAsp;
extern TfI2CLogger* fI2CLogger;
extern TfBitbanging* fBitbanging;
