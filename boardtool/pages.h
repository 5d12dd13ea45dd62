// The pages of the firmwares that have one, docked by the main window.
#pragma once

#include "board/pagecodecs.h"
#include "pageform.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class TLogView;

// The page of the programmer firmware (USBasp mode): its ISP clock and the
// monitor of its debug serial port.
class TfUSBAsp : public TPageForm {
    Q_OBJECT
public:
    TfUSBAsp();
    ~TfUSBAsp() override;

    void FormShow();
    void FormHide();
    void cbISPSpeedSelect();
    void cbBaudrateChange();
    void tmrUSBASPTimer();

    QLabel* lISPSpeed1;
    QComboBox* cbISPSpeed;
    QLabel* lDebugPort;
    QFrame* Bevel2;
    QLabel* lBaudRate;
    QComboBox* cbBaudrate;
    QLabel* lDatabits;
    QSpinBox* seDatabits;
    QLabel* lParity;
    QComboBox* cbParity;
    QLabel* lStopbits;
    QSpinBox* seStopbits;
    TLogView* mSerial;
    QTimer* tmrUSBASP;

    // The clock that bounds each tick's reading.
    board::PollClock pollClock = board::steadyNow;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
};

// The page of the I2C adapter: a log of the bus traffic.
class TfI2CLogger : public TPageForm {
    Q_OBJECT
public:
    TfI2CLogger();
    ~TfI2CLogger() override;

    void FormShow();
    void FormHide();
    void tmrI2CTimer();

    TLogView* mI2CLog;
    // Sending on the bus is not offered by the adapter's firmware; the two
    // controls exist for the catalogues and stay hidden.
    QLineEdit* eI2CSend;
    QPushButton* bI2CSend;
    QTimer* tmrI2C;

    // The clock that bounds each tick's reading.
    board::PollClock pollClock = board::steadyNow;

    // Another board starts the decoding afresh; the same one, docked again
    // after a scan, goes on where its bus was.
    void setBoard(const std::optional<BoardIdentity>& board) override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    board::I2cPoll poll_;
    board::BoardRef decoding_;  // the board whose bus the decoder follows
};

// The page of the bit-banging adapter: one box per output.
class TfBitbanging : public TPageForm {
    Q_OBJECT
public:
    TfBitbanging();
    ~TfBitbanging() override;

    void cbBit0Change();

    QCheckBox* cbBit0;
    QCheckBox* cbBit1;
    QCheckBox* cbBit2;
    QCheckBox* cbBit3;
    QCheckBox* cbBit4;
    QCheckBox* cbBit5;
    QCheckBox* cbBit6;
};
