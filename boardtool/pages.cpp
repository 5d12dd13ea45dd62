/*
 * Builds three pages: USBasp mode (ISP speed, debug-port settings and its log), the I2C adapter
 * log, and seven port-bit boxes for the bit-banging adapter. Each constructor registers its page
 * with korvalis::Forms, names its widgets and routes widget and timer signals through
 * korvalis::guardedSlot to handlers. Every handler looks up the page's board with deviceOf and
 * calls the matching board function. Polling runs only while a page is shown: its timer starts on
 * a non-spontaneous show and stops on hide, and each tick hands its lines to the log and lets
 * pollAgain pick when the next tick comes.
 */
#include "pages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QStringList>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <string>
#include <vector>

#include "board/pagecodecs.h"
#include "gui/guardedslot.h"
#include "logview.h"
#include "translation/formregistry.h"
#include "uintfstrconsts.h"

namespace {

// Gaps, in milliseconds, between reads while the board has nothing more waiting.
constexpr int kDebugPortPollMs = 100;
constexpr int kI2cPollMs = 50;
// Each log keeps its newest lines, so that a day of logging cannot exhaust
// the memory; the oldest go.
constexpr int kLogLines = 100000;

// A tick that stopped at its limit leaves the board with more to hand out:
// the next comes as soon as the window has had its turn, so that the page
// keeps up with the board without holding the window. The timer is armed
// anew from the tick's end: left as it was, it would be due since the
// tick's start and go before the timers that fell due during the tick,
// which would then wait for two ticks.
void pollAgain(QTimer* timer, bool more, int intervalMs) {
    // Restarting from now with interval 0 queues the next tick behind the pending events. A
    // stopped timer is not started; only its interval is changed.
    if (more && timer->isActive()) {
        timer->start(0);
        return;
    }
    // Example: a 50 ms I2C tick that stops at its limit sets 0; the first tick that drains the
    // board sets 50 again. The interval is written only when it differs.
    const int interval = more ? 0 : intervalMs;
    if (timer->interval() != interval) timer->setInterval(interval);
}

// The position in this list is the index given to board::ispSpeedStep, so the order must match the
// speed steps.
const QStringList kIspSpeedItems{QStringLiteral("1 khz"),     QStringLiteral("93,75 khz"),
                                 QStringLiteral("187,5 khz"), QStringLiteral("375 khz"),
                                 QStringLiteral("750 khz"),   QStringLiteral("1,5 Mhz"),
                                 QStringLiteral("3 Mhz")};

// Returns the widget so that creation, naming and the member assignment fit in one expression.
template <typename Widget>
Widget* named(Widget* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The device record of the page's board, when it is still on the bus.
libusb::PUSBDevice deviceOf(const TPageForm& page) {
    // Null when no board is handed in or its record is no longer on the bus.
    return page.board() ? page.board()->board.find() : nullptr;
}

// Adds the lines of each read to a log as soon as they are there, so that
// the time the log takes counts against the tick.
board::LineSink appendTo(TLogView* log) {
    // The sink keeps only the log pointer and turns each std::string into a QString before
    // appending the batch in one call.
    return [log](const std::vector<std::string>& lines) {
        QStringList texts;
        texts.reserve(static_cast<qsizetype>(lines.size()));
        for (const std::string& line : lines) texts.push_back(QString::fromStdString(line));
        log->appendLines(texts);
    };
}

}  // namespace

// ---- USBasp mode

TfUSBAsp::TfUSBAsp() : TPageForm(QStringLiteral("fUSBAsp")) {
    // Paired with Forms::remove in the destructor, so the registry never holds a deleted page.
    korvalis::Forms::add(this, "TfUSBAsp");
    setWindowTitle(QStringLiteral("fUSBAsp"));

    lISPSpeed1 = named(new QLabel(QStringLiteral("ISP Geschwindigkeit")), "lISPSpeed1");
    cbISPSpeed = named(new QComboBox, "cbISPSpeed");
    cbISPSpeed->addItems(kIspSpeedItems);
    // No speed shows as chosen until the user picks one; the handler ignores index -1.
    cbISPSpeed->setCurrentIndex(-1);
    lDebugPort = named(new QLabel(QStringLiteral("Debug Port")), "lDebugPort");
    Bevel2 = named(new QFrame, "Bevel2");
    Bevel2->setFrameShape(QFrame::HLine);
    Bevel2->setFrameShadow(QFrame::Sunken);
    lBaudRate = named(new QLabel(QStringLiteral("Baudrate")), "lBaudRate");
    cbBaudrate = named(new QComboBox, "cbBaudrate");
    cbBaudrate->setEditable(true);
    // Typed rates are sent but never added to the list. The default text is set before the signal
    // is connected, so building the page sends no mode.
    cbBaudrate->setInsertPolicy(QComboBox::NoInsert);
    cbBaudrate->setEditText(QStringLiteral("9600"));
    lDatabits = named(new QLabel(QStringLiteral("Daten Bits")), "lDatabits");
    seDatabits = named(new QSpinBox, "seDatabits");
    seDatabits->setRange(5, 8);
    seDatabits->setValue(8);
    lParity = named(new QLabel(QStringLiteral("Parity")), "lParity");
    cbParity = named(new QComboBox, "cbParity");
    cbParity->addItems({QStringLiteral("N"), QStringLiteral("O"), QStringLiteral("E")});
    cbParity->setCurrentIndex(0);
    lStopbits = named(new QLabel(QStringLiteral("Stop Bits")), "lStopbits");
    seStopbits = named(new QSpinBox, "seStopbits");
    seStopbits->setRange(1, 2);
    seStopbits->setValue(1);
    mSerial = named(new TLogView, "mSerial");
    mSerial->setMaximumLineCount(kLogLines);
    // Parented to the page, so it dies with it; it runs only between FormShow and FormHide.
    tmrUSBASP = named(new QTimer(this), "tmrUSBASP");
    tmrUSBASP->setInterval(kDebugPortPollMs);

    auto* port = new QGridLayout;
    port->addWidget(lBaudRate, 0, 0);
    port->addWidget(cbBaudrate, 0, 1);
    port->addWidget(lDatabits, 0, 2);
    port->addWidget(seDatabits, 0, 3);
    port->addWidget(lParity, 1, 0);
    port->addWidget(cbParity, 1, 1);
    port->addWidget(lStopbits, 1, 2);
    port->addWidget(seStopbits, 1, 3);
    port->setColumnStretch(1, 1);
    port->setColumnStretch(3, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lISPSpeed1);
    layout->addWidget(cbISPSpeed);
    layout->addSpacing(6);
    layout->addWidget(lDebugPort);
    layout->addWidget(Bevel2);
    layout->addLayout(port);
    layout->addWidget(mSerial, 1);

    // activated fires only on a user's choice, not on setCurrentIndex.
    connect(cbISPSpeed, &QComboBox::activated, this,
            korvalis::guardedSlot(this, &TfUSBAsp::cbISPSpeedSelect));
    // editTextChanged fires on every keystroke, so typing "19200" sends a mode block for each
    // partial text.
    connect(cbBaudrate, &QComboBox::editTextChanged, this,
            korvalis::guardedSlot(this, &TfUSBAsp::cbBaudrateChange));
    connect(tmrUSBASP, &QTimer::timeout, this,
            korvalis::guardedSlot(this, &TfUSBAsp::tmrUSBASPTimer));
}

TfUSBAsp::~TfUSBAsp() { korvalis::Forms::remove(this); }

void TfUSBAsp::showEvent(QShowEvent* event) {
    TPageForm::showEvent(event);
    // Spontaneous shows and hides come from the window system; only docking and undocking start or
    // stop polling.
    if (!event->spontaneous()) FormShow();
}

void TfUSBAsp::hideEvent(QHideEvent* event) {
    TPageForm::hideEvent(event);
    if (!event->spontaneous()) FormHide();
}

void TfUSBAsp::FormShow() { tmrUSBASP->start(kDebugPortPollMs); }

void TfUSBAsp::FormHide() { tmrUSBASP->stop(); }

void TfUSBAsp::cbISPSpeedSelect() {
    const int index = cbISPSpeed->currentIndex();
    if (index < 0) return;
    // The status line is written only when the board took the new speed.
    if (board::setIspSpeed(deviceOf(*this), board::ispSpeedStep(index))) {
        emit statusText(QString::fromStdString(uintfstrconsts::strISPSpeedUpdated.text()));
    }
}

void TfUSBAsp::cbBaudrateChange() {
    const board::DebugPortBlock block =
        board::debugPortModeBlockFor(cbBaudrate->currentText().toStdString());
    if (board::setDebugPortMode(deviceOf(*this), block)) {
        emit statusText(QString::fromStdString(uintfstrconsts::strDebugPortModeUpdated.text()));
    }
}

void TfUSBAsp::tmrUSBASPTimer() {
    bool more = false;
    if (libusb::PUSBDevice device = deviceOf(*this)) {
        // True when the read stopped at its limit with more lines waiting.
        more = board::readDebugPort(device, appendTo(mSerial), pollClock);
    }
    // Runs even without a device, so a tick with no board resets the timer to the normal interval.
    pollAgain(tmrUSBASP, more, kDebugPortPollMs);
}

// ---- I2C adapter

TfI2CLogger::TfI2CLogger() : TPageForm(QStringLiteral("fI2CLogger")) {
    korvalis::Forms::add(this, "TfI2CLogger");
    setWindowTitle(QStringLiteral("fI2CLogger"));

    mI2CLog = named(new TLogView, "mI2CLog");
    mI2CLog->setMaximumLineCount(kLogLines);
    // The log has no send path shown: the send box and button below are hidden.
    mI2CLog->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Fixed pitch keeps the two-digit byte tokens in even columns.
    QFont courier(QStringLiteral("Courier"));
    courier.setStyleHint(QFont::TypeWriter);
    courier.setFixedPitch(true);
    mI2CLog->setFont(courier);
    QPalette black = mI2CLog->palette();
    black.setColor(QPalette::Text, Qt::black);
    mI2CLog->setPalette(black);
    eI2CSend = named(new QLineEdit, "eI2CSend");
    bI2CSend = named(new QPushButton(style()->standardIcon(QStyle::SP_ArrowRight),
                                     QStringLiteral("Senden")),
                     "bI2CSend");
    tmrI2C = named(new QTimer(this), "tmrI2C");
    tmrI2C->setInterval(kI2cPollMs);

    auto* send = new QHBoxLayout;
    send->addWidget(eI2CSend, 1);
    send->addWidget(bI2CSend);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mI2CLog, 1);
    layout->addLayout(send);
    // Both stay out of view but keep their place in the layout.
    eI2CSend->hide();
    bI2CSend->hide();

    connect(tmrI2C, &QTimer::timeout, this, korvalis::guardedSlot(this, &TfI2CLogger::tmrI2CTimer));
}

TfI2CLogger::~TfI2CLogger() { korvalis::Forms::remove(this); }

void TfI2CLogger::showEvent(QShowEvent* event) {
    TPageForm::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TfI2CLogger::hideEvent(QHideEvent* event) {
    TPageForm::hideEvent(event);
    if (!event->spontaneous()) FormHide();
}

void TfI2CLogger::setBoard(const std::optional<BoardIdentity>& board) {
    TPageForm::setBoard(board);
    // The decoder restarts only for a different board; the same board handed in again keeps its
    // decoding state, and no board leaves it untouched.
    if (board && board->board != decoding_) {
        poll_.restart();
        decoding_ = board->board;
    }
}

void TfI2CLogger::FormShow() { tmrI2C->start(kI2cPollMs); }

void TfI2CLogger::FormHide() { tmrI2C->stop(); }

void TfI2CLogger::tmrI2CTimer() {
    bool more = false;
    if (libusb::PUSBDevice device = deviceOf(*this)) {
        // The tick decodes through poll_, which keeps state across ticks until restarted.
        more = poll_.tick(device, appendTo(mI2CLog), pollClock);
    }
    pollAgain(tmrI2C, more, kI2cPollMs);
}

// ---- Bit-banging adapter

TfBitbanging::TfBitbanging() : TPageForm(QStringLiteral("fBitbanging")) {
    korvalis::Forms::add(this, "TfBitbanging");
    setWindowTitle(QStringLiteral("fBitbanging"));

    auto* layout = new QVBoxLayout(this);
    // Pointers to the seven members let the loop create each box and store it in its field.
    QCheckBox** boxes[] = {&cbBit0, &cbBit1, &cbBit2, &cbBit3, &cbBit4, &cbBit5, &cbBit6};
    for (int i = 0; i < 7; ++i) {
        auto* box = new QCheckBox(QStringLiteral("Bit %1").arg(i));
        box->setObjectName(QStringLiteral("cbBit%1").arg(i));
        *boxes[i] = box;
        layout->addWidget(box);
        // All seven boxes share one handler, which reads every box, so any toggle sends the whole
        // port value.
        connect(box, &QCheckBox::toggled, this,
                korvalis::guardedSlot(this, &TfBitbanging::cbBit0Change));
    }
    layout->addStretch(1);
}

TfBitbanging::~TfBitbanging() { korvalis::Forms::remove(this); }

void TfBitbanging::cbBit0Change() {
    const board::PortBitBoxes boxes{cbBit0->isChecked(), cbBit1->isChecked(), cbBit2->isChecked(),
                                    cbBit3->isChecked(), cbBit4->isChecked(), cbBit5->isChecked(),
                                    cbBit6->isChecked()};
    // The full set of seven states is packed into one value each time.
    board::setPortBits(deviceOf(*this), board::portBitsValue(boxes));
}
