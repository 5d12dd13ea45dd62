// The pages of the firmwares that have one, docked by the main window.
#pragma once

#include "pageform.h"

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
