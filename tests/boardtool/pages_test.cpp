// The pages of the USBasp mode, the I2C adapter and the bit-banging adapter
// against simulated boards, and how the main window's host shows a page.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/boardprotocol.h"
#include "board/pagecodecs.h"
#include "boardtoolfixture.h"
#include "guitest.h"
#include "logview.h"
#include "pollclocks.h"
#include "world.h"

namespace {

using namespace board;
using guitest::waitUntil;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

using pollclocks::steppingClock;
using pollclocks::stillClock;

// What a tick of a page reads before it stops, when the board never runs
// dry: all its reads while the clock stands still, two at 6 ms a read.
struct TickLimitCase {
    const char* what;
    PollClock clock;
    int reads;
};
const TickLimitCase kTickLimits[] = {
    {"the count of reads", stillClock, kMaxReadsPerTick},
    {"the time", steppingClock(milliseconds(6)), 2},
};

class Pages : public BoardToolFixture {
protected:
    // Boards of the given firmwares; the first is selected, so its page is docked.
    void startWith(std::initializer_list<std::uint8_t> firmwares) {
        for (std::uint8_t firmware : firmwares) boards.push_back(world.addBoard(firmware));
        start();
        main().lbProgrammer->setCurrentRow(0);
        world.clearTransfers();
    }

    std::vector<simusb::Transfer> sent(int request) {
        std::vector<simusb::Transfer> out;
        for (const auto& t : world.transfers(boards[0])) {
            if (t.request == request) out.push_back(t);
        }
        return out;
    }

    std::vector<int> boards;
};

// ---- USBasp mode

class USBAspPage : public Pages {
protected:
    void SetUp() override {
        Pages::SetUp();
        startWith({PROGRAMMER_TYPE_USBASP});
        page().pollClock = stillClock;
    }
    TfUSBAsp& page() { return forms->usbAsp; }
};

TEST_F(USBAspPage, EachIspClockItemSendsItsStep) {
    ASSERT_TRUE(page().isVisible());
    EXPECT_EQ(page().cbISPSpeed->currentIndex(), -1);
    ASSERT_EQ(page().cbISPSpeed->count(), 7);
    const char* items[] = {"1 khz",   "93,75 khz", "187,5 khz", "375 khz",
                           "750 khz", "1,5 Mhz",   "3 Mhz"};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(items[i]);
        world.clearTransfers();
        main().setStatusText(QString());
        EXPECT_EQ(page().cbISPSpeed->itemText(i), items[i]);
        page().cbISPSpeed->setCurrentIndex(i);
        emit page().cbISPSpeed->activated(i);
        const auto speed = sent(FUNC_SET_ISP_SPEED);
        ASSERT_EQ(speed.size(), 1u);
        EXPECT_EQ(speed[0].requestType, 0xC0);
        EXPECT_EQ(speed[0].value, i + 2);
        EXPECT_EQ(speed[0].index, 0);
        EXPECT_EQ(speed[0].length, 0);
        EXPECT_EQ(speed[0].timeout, 5000);
        EXPECT_EQ(world.board(boards[0])->ispSpeed, i + 2);
        EXPECT_EQ(main().statusText(), "ISP Speed updated ...");
    }
    auto state = world.board(boards[0]);
    EXPECT_EQ(state->opens, state->closes);
}

TEST_F(USBAspPage, NothingChosenOrARefusedClockShowsNothing) {
    main().setStatusText(QStringLiteral("before"));
    page().cbISPSpeedSelect();
    EXPECT_TRUE(sent(FUNC_SET_ISP_SPEED).empty());
    world.addFault(boards[0], {.request = FUNC_SET_ISP_SPEED});
    page().cbISPSpeed->setCurrentIndex(6);
    emit page().cbISPSpeed->activated(6);
    EXPECT_EQ(sent(FUNC_SET_ISP_SPEED).size(), 1u);
    EXPECT_EQ(main().statusText(), "before");
    EXPECT_TRUE(dialogs.requests.empty());
}

TEST_F(USBAspPage, EveryChangeOfTheRateTextSendsTheModeBlock) {
    using Block = std::vector<std::uint8_t>;
    auto blocks = [&] {
        std::vector<Block> out;
        for (const auto& t : sent(FUNC_SET_DEBUGPORT_MODE)) {
            EXPECT_EQ(t.requestType, 0x40);
            EXPECT_EQ(t.length, 7);
            out.emplace_back(t.data, t.data + t.dataLength);
        }
        return out;
    };
    EXPECT_EQ(page().cbBaudrate->currentText(), "9600");
    EXPECT_TRUE(blocks().empty()) << "the initial text sends nothing";
    struct Case {
        const char* text;
        Block block;
    };
    const Block rate9600{0x25, 0x80, 0, 0, 0, 0, 8};
    // Each text differs from the one before, so each is a change.
    const Case cases[] = {{"115200", {0xC2, 0x00, 0, 0, 0, 0, 8}},
                          {"", rate9600},
                          {"abc", rate9600},
                          {"9600", rate9600},
                          {"300", {0x01, 0x2C, 0, 0, 0, 0, 8}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        world.clearTransfers();
        main().setStatusText(QString());
        page().cbBaudrate->setEditText(QString::fromLatin1(c.text));
        EXPECT_EQ(blocks(), std::vector<Block>{c.block});
        EXPECT_EQ(main().statusText(), "Debug Port Mode updated ...");
    }

    // Typing 19200 into an empty box: one block per key.
    page().cbBaudrate->setEditText(QString());
    world.clearTransfers();
    for (char key : std::string("19200")) page().cbBaudrate->lineEdit()->insert(QString(QLatin1Char(key)));
    EXPECT_EQ(blocks(), (std::vector<Block>{{0x00, 0x01, 0, 0, 0, 0, 8},
                                            {0x00, 0x13, 0, 0, 0, 0, 8},
                                            {0x00, 0xC0, 0, 0, 0, 0, 8},
                                            {0x07, 0x80, 0, 0, 0, 0, 8},
                                            {0x4B, 0x00, 0, 0, 0, 0, 8}}));
    auto state = world.board(boards[0]);
    EXPECT_EQ(Block(state->debugPortMode, state->debugPortMode + 7), (Block{0x4B, 0x00, 0, 0, 0, 0, 8}));

    // The other port controls are read by nothing.
    world.clearTransfers();
    page().cbParity->setCurrentIndex(2);
    page().seDatabits->setValue(7);
    page().seStopbits->setValue(2);
    EXPECT_TRUE(world.transfers(boards[0]).empty());
}

TEST_F(USBAspPage, AShortModeTransferShowsNothing) {
    world.addFault(boards[0], {.request = FUNC_SET_DEBUGPORT_MODE, .kind = simusb::FaultKind::Short, .shortBy = 1});
    main().setStatusText(QStringLiteral("before"));
    page().cbBaudrate->setEditText(QStringLiteral("4800"));
    EXPECT_EQ(sent(FUNC_SET_DEBUGPORT_MODE).size(), 1u);
    EXPECT_EQ(main().statusText(), "before");
}

TEST_F(USBAspPage, ReceivedBytesBecomeOneLineEach) {
    page().tmrUSBASP->stop();
    struct Case {
        const char* what;
        std::string received;
        QStringList lines;
    };
    const Case cases[] = {
        {"two letters", "Hi", {"H", "i"}},
        {"a line feed is one line break", "ab\ncd", {"a", "b", "", "c", "d"}},
        {"a NUL is a mark", std::string("a\0b", 3), {"a", "<NUL>", "b"}},
        {"CR LF is a mark and one line break", "a\r\nb", {"a", "<CR>", "", "b"}},
        {"Latin-1", "\xE4", {QStringLiteral("\u00E4")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        page().mSerial->clear();
        world.clearTransfers();
        world.receiveOnDebugPort(boards[0], c.received);
        page().tmrUSBASPTimer();
        EXPECT_EQ(page().mSerial->toPlainText(), c.lines.join(QLatin1Char('\n')));
        EXPECT_EQ(page().mSerial->lineCount(), c.lines.size());
        const auto reads = sent(FUNC_READ_DEBUGPORT);
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0].requestType, 0xC0);
        EXPECT_EQ(reads[0].length, 100);
        EXPECT_EQ(reads[0].timeout, 5000);
    }
}

// The monitor paints a received NUL as a mark of its own; the line of a
// line feed stays empty.
TEST_F(USBAspPage, ANulByteShowsOnTheMonitor) {
    page().tmrUSBASP->stop();
    struct Case {
        const char* what;
        std::string received;
        bool shows;
    };
    const Case cases[] = {
        {"a letter", "x", true},
        {"a NUL", std::string(1, '\0'), true},
        {"a carriage return", "\r", true},
        {"a line feed", "\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        page().mSerial->clear();
        guitest::settle(20);
        const QImage empty = page().mSerial->viewport()->grab().toImage();
        world.receiveOnDebugPort(boards[0], c.received);
        page().tmrUSBASPTimer();
        guitest::settle(20);
        ASSERT_EQ(page().mSerial->lineCount(), 1);
        EXPECT_EQ(page().mSerial->viewport()->grab().toImage() != empty, c.shows);
    }
}

TEST_F(USBAspPage, AFullReadIsFollowedByAnotherInTheSameTick) {
    page().tmrUSBASP->stop();
    struct Case {
        int bytes;
        std::size_t reads;
    };
    for (const Case& c : {Case{250, 3}, Case{200, 3}, Case{99, 1}, Case{0, 1}}) {
        SCOPED_TRACE(c.bytes);
        page().mSerial->clear();
        world.clearTransfers();
        std::string text;
        for (int i = 0; i < c.bytes; ++i) text += static_cast<char>('A' + i % 26);
        world.receiveOnDebugPort(boards[0], text);
        page().tmrUSBASPTimer();
        EXPECT_EQ(sent(FUNC_READ_DEBUGPORT).size(), c.reads);
        EXPECT_EQ(page().mSerial->toPlainText().remove(QLatin1Char('\n')), QString::fromStdString(text));
    }
    auto state = world.board(boards[0]);
    EXPECT_EQ(state->opens, state->closes);
}

TEST_F(USBAspPage, APortThatHasMoreThanATicksShareIsReadOnInTheNextTicks) {
    page().tmrUSBASP->stop();
    page().pollClock = steppingClock(milliseconds(6));
    std::string text;
    for (int i = 0; i < 450; ++i) text += static_cast<char>('a' + i % 26);
    world.receiveOnDebugPort(boards[0], text);
    std::vector<std::size_t> reads;
    for (int tick = 0; tick < 3; ++tick) {
        world.clearTransfers();
        page().tmrUSBASPTimer();
        reads.push_back(sent(FUNC_READ_DEBUGPORT).size());
    }
    EXPECT_EQ(reads, (std::vector<std::size_t>{2, 2, 1}));
    EXPECT_EQ(page().mSerial->toPlainText().remove(QLatin1Char('\n')), QString::fromStdString(text));
}

TEST_F(USBAspPage, TheMonitorKeepsTheNewest100000Lines) {
    page().tmrUSBASP->stop();
    // 26 x 4000 bytes, one line each; every byte tells its place.
    std::string all;
    for (int round = 0; round < 26; ++round) {
        std::string bytes;
        for (int i = 0; i < 4000; ++i) bytes += static_cast<char>('0' + (round * 4000 + i) % 73);
        world.receiveOnDebugPort(boards[0], bytes);
        page().tmrUSBASPTimer();
        all += bytes;
    }
    ASSERT_EQ(world.board(boards[0])->debugRxCount, 0u) << "every byte was read";
    EXPECT_EQ(page().mSerial->lineCount(), 100000);
    QStringList newest;
    for (std::size_t i = all.size() - 100000; i < all.size(); ++i) newest.push_back(QString(QLatin1Char(all[i])));
    EXPECT_TRUE(page().mSerial->toPlainText() == newest.join(QLatin1Char('\n')))
        << "the oldest 4000 lines went, the rest stay in order";
}

TEST_F(USBAspPage, AFailedReadChangesNothing) {
    page().tmrUSBASP->stop();
    world.receiveOnDebugPort(boards[0], "xy");
    world.addFault(boards[0], {.request = FUNC_READ_DEBUGPORT, .count = 1});
    page().tmrUSBASPTimer();
    EXPECT_TRUE(page().mSerial->toPlainText().isEmpty());
    page().tmrUSBASPTimer();
    EXPECT_EQ(page().mSerial->toPlainText(), "x\ny");
}

// ---- the timers run while their page is shown

TEST_F(Pages, HidingAPageStopsItsPollingAndShowingItResumesWithoutClearingTheLog) {
    startWith({PROGRAMMER_TYPE_USBASP, PROGRAMMER_TYPE_I2C_ADAPTER});
    TfUSBAsp& usbAsp = forms->usbAsp;
    TfI2CLogger& i2c = forms->i2cLogger;
    ASSERT_TRUE(usbAsp.isVisible());
    EXPECT_TRUE(usbAsp.tmrUSBASP->isActive());
    EXPECT_EQ(usbAsp.tmrUSBASP->interval(), 100);
    EXPECT_FALSE(i2c.tmrI2C->isActive());
    world.receiveOnDebugPort(boards[0], "ab");
    ASSERT_TRUE(waitUntil([&] { return usbAsp.mSerial->toPlainText() == "a\nb"; }));

    main().lbProgrammer->setCurrentRow(1);
    ASSERT_TRUE(i2c.isVisible());
    EXPECT_FALSE(usbAsp.tmrUSBASP->isActive());
    EXPECT_TRUE(i2c.tmrI2C->isActive());
    EXPECT_EQ(i2c.tmrI2C->interval(), 50);
    world.addI2cSamples(boards[1], {1, 3});
    ASSERT_TRUE(waitUntil([&] { return i2c.mI2CLog->toPlainText() == "sp\n"; }));
    world.receiveOnDebugPort(boards[0], "c");
    world.clearTransfers();
    guitest::settle(300);
    EXPECT_TRUE(sent(FUNC_READ_DEBUGPORT).empty()) << "no poll of a hidden page";
    EXPECT_EQ(usbAsp.mSerial->toPlainText(), "a\nb");

    main().lbProgrammer->setCurrentRow(0);
    EXPECT_TRUE(usbAsp.tmrUSBASP->isActive());
    EXPECT_FALSE(i2c.tmrI2C->isActive());
    ASSERT_TRUE(waitUntil([&] { return usbAsp.mSerial->toPlainText() == "a\nb\nc"; }));
    EXPECT_EQ(i2c.mI2CLog->toPlainText(), "sp\n") << "the hidden log keeps its lines";
}

// A tick that stops at its limit leaves the board with more: the next one
// comes as soon as the window has had its turn, not a poll interval later,
// so the page keeps up with a busy board; once the board runs dry the page
// polls at its interval again.
TEST_F(Pages, ABoardWithMoreWaitingIsReadAgainAtOnceAndThenAtThePagesInterval) {
    startWith({PROGRAMMER_TYPE_USBASP, PROGRAMMER_TYPE_I2C_ADAPTER});
    TfUSBAsp& usbAsp = forms->usbAsp;
    TfI2CLogger& i2c = forms->i2cLogger;
    struct Case {
        const char* what;
        int row;
        QTimer* timer;
        int interval;
        std::function<void(bool)> endless;  // a board that never runs dry, or one with nothing
        std::function<void()> tick;
    };
    const Case cases[] = {
        {"debug port", 0, usbAsp.tmrUSBASP, 100,
         [&](bool on) {
             if (on) world.receiveOnDebugPort(boards[0], "x");
             world.edit([&](simusb::WorldState& s) {
                 s.boards[boards[0]].debugRxEndless = on;
                 if (!on) s.boards[boards[0]].debugRxCount = 0;
             });
         },
         [&] { usbAsp.tmrUSBASPTimer(); }},
        {"I2C bus", 1, i2c.tmrI2C, 50,
         [&](bool on) {
             if (on) world.addI2cSamples(boards[1], {SCL});
             world.edit([&](simusb::WorldState& s) {
                 s.boards[boards[1]].i2cEndless = on;
                 if (!on) s.boards[boards[1]].i2cCount = 0;
             });
         },
         [&] { i2c.tmrI2CTimer(); }},
    };
    usbAsp.pollClock = stillClock;
    i2c.pollClock = stillClock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        main().lbProgrammer->setCurrentRow(c.row);
        ASSERT_TRUE(c.timer->isActive());
        c.endless(true);
        c.tick();
        EXPECT_TRUE(c.timer->isActive());
        EXPECT_EQ(c.timer->interval(), 0) << "64 reads, and the board has more";
        c.endless(false);
        c.tick();
        EXPECT_TRUE(c.timer->isActive());
        EXPECT_EQ(c.timer->interval(), c.interval) << "the board ran dry";
    }
}

// ---- I2C adapter

class I2CPage : public Pages {
protected:
    void SetUp() override {
        Pages::SetUp();
        startWith({PROGRAMMER_TYPE_I2C_ADAPTER, PROGRAMMER_TYPE_I2C_ADAPTER});
        page().tmrI2C->stop();
        page().pollClock = stillClock;
    }
    TfI2CLogger& page() { return forms->i2cLogger; }

    // The decoder follows a board's bus from tick to tick; docking the page
    // for the other board and back makes it start from the idle bus.
    void restartDecoding() {
        main().lbProgrammer->setCurrentRow(1);
        main().lbProgrammer->setCurrentRow(0);
        ASSERT_TRUE(page().isVisible());
        page().tmrI2C->stop();
    }

    // The log after one tick over `samples`, starting from a log that holds
    // one line "x" (so that an added empty line shows).
    QString tick(const std::vector<std::uint8_t>& samples) {
        page().mI2CLog->setPlainText(QStringLiteral("x"));
        if (!samples.empty()) world.addI2cSamples(boards[0], samples);
        page().tmrI2CTimer();
        return page().mI2CLog->toPlainText();
    }

    // Clock pulses that carry `bits`, first bit first.
    static std::vector<std::uint8_t> clocked(std::initializer_list<int> bits) {
        std::vector<std::uint8_t> out;
        for (int bit : bits) {
            const std::uint8_t sda = bit ? SDA : 0;
            out.push_back(sda);
            out.push_back(static_cast<std::uint8_t>(sda | SCL));
        }
        return out;
    }
    static std::vector<std::uint8_t> join(std::initializer_list<std::vector<std::uint8_t>> parts) {
        std::vector<std::uint8_t> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    }
};

TEST_F(I2CPage, SampleSequencesBecomeTokens) {
    const std::vector<std::uint8_t> start{SCL};
    struct Case {
        const char* what;
        std::vector<std::uint8_t> samples;
        const char* log;
    };
    const Case cases[] = {
        {"start, two bits, stop", {1, 0, 2, 3, 2, 0, 1, 3}, "x\nsp\n"},
        {"a byte and its acknowledge", join({start, clocked({1, 0, 1, 0, 0, 0, 0, 0}), clocked({0})}),
         "x\nsA0a"},
        {"a byte without acknowledge", join({start, clocked({0, 0, 1, 1, 1, 1, 1, 1}), clocked({1})}),
         "x\ns3Fn"},
        {"two bytes, then stop", join({start, clocked({1, 1, 1, 1, 1, 1, 1, 1}), clocked({0}),
                                       clocked({0, 0, 0, 0, 0, 0, 0, 1}), clocked({1}), {0, SCL, SCL | SDA}}),
         "x\nsFFa01np\n"},
        {"samples without a token add an empty line", {0, 2, 0}, "x\n"},
        {"a read that gives nothing adds no line", {}, "x"},
        {"clock high twice, data low", {SCL, SCL}, "x\nss"},
        {"clock high twice, data high", {SCL | SDA, SCL | SDA}, "x\np\np\n"},
        {"other bits of a sample are ignored", {0xFC | SCL, 0xFC | SCL | SDA}, "x\nsp\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restartDecoding();
        EXPECT_EQ(tick(c.samples), QString::fromLatin1(c.log));
    }
    EXPECT_TRUE(dialogs.requests.empty());
    auto state = world.board(boards[0]);
    EXPECT_EQ(state->opens, state->closes);
}

TEST_F(I2CPage, AFullReadIsFollowedByAnotherAndABytesBitsCarryOverWithinTheTick) {
    // 254 samples: a start and four bits of a byte, then the clock stays low.
    std::vector<std::uint8_t> samples = join({{SCL}, clocked({1, 0, 1, 0})});
    samples.resize(254, 0);
    // Then 10: the byte's last four bits and its acknowledge.
    const auto rest = clocked({0, 0, 0, 0, 0});
    samples.insert(samples.end(), rest.begin(), rest.end());
    ASSERT_EQ(samples.size(), 264u);
    EXPECT_EQ(tick(samples), "x\ns\nA0a");
    const auto reads = sent(FUNC_I2C_READ_SAMPLES);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].requestType, 0xC0);
    EXPECT_EQ(reads[0].length, 254);
    EXPECT_EQ(reads[0].result, 254);
    EXPECT_EQ(reads[1].result, 10);
}

// A live bus hands the logger what it holds, so a read comes back short
// in the middle of a transaction as often as not; the next tick goes on
// with it. Wherever the split falls, also between the low and the high
// sample of a clock pulse, the log holds the tokens of the whole stream.
TEST_F(I2CPage, EverySplitAcrossAShortReadGivesTheTokensOfTheWholeStream) {
    auto byte = [](int value, bool ack) {
        return clocked({value >> 7 & 1, value >> 6 & 1, value >> 5 & 1, value >> 4 & 1,
                        value >> 3 & 1, value >> 2 & 1, value >> 1 & 1, value & 1, ack ? 0 : 1});
    };
    const std::vector<std::uint8_t> start{SCL};
    const std::vector<std::uint8_t> stop{0, SCL, SCL | SDA};
    const auto bus = join({start, byte(0xA8, true), byte(0x3D, true), byte(0xF8, true),
                           byte(0x89, true), stop, start, byte(0xA9, true), byte(0x51, false), stop,
                           start, byte(0x0F, true), stop});
    ASSERT_LT(bus.size(), std::size_t{kI2cReadSize}) << "every read is short";
    const QString whole = QStringLiteral("sA8a3DaF8a89ap\nsA9a51np\ns0Fap\n");
    ASSERT_EQ(tick(bus), QStringLiteral("x\n") + whole);
    const QString tokens = QString(whole).remove(QLatin1Char('\n'));
    for (std::size_t split = 0; split <= bus.size(); ++split) {
        SCOPED_TRACE(split);
        page().mI2CLog->clear();
        world.addI2cSamples(boards[0], {bus.begin(), bus.begin() + static_cast<std::ptrdiff_t>(split)});
        page().tmrI2CTimer();
        world.addI2cSamples(boards[0], {bus.begin() + static_cast<std::ptrdiff_t>(split), bus.end()});
        page().tmrI2CTimer();
        EXPECT_EQ(page().mI2CLog->toPlainText().remove(QLatin1Char('\n')), tokens);
    }
}

// The decoder follows one board's bus from tick to tick: a scan that docks
// the same board again, or a tick whose read finds no samples, leaves it
// where it was (an idle bus is no gap); a read that failed, or a
// board that could not be opened, may have lost samples, so the next read
// starts afresh.
TEST_F(I2CPage, AByteAcrossTwoTicksIsJoinedUnlessAReadFailedBetween) {
    const auto first = join({{SCL}, clocked({1, 0, 1, 0})});
    const auto rest = clocked({0, 1, 0, 1, 0});
    struct Case {
        const char* what;
        std::function<void()> between;
        const char* log;
    };
    // Each case begins with a start, whatever the case before left.
    const Case cases[] = {
        {"nothing", [] {}, "s\nA5a"},
        {"a scan that docks the same board again",
         [&] {
             main().acRefreshExecute();
             main().lbProgrammer->setCurrentRow(0);
             ASSERT_TRUE(page().isVisible());
             page().tmrI2C->stop();
         },
         "s\nA5a"},
        {"a tick that finds nothing",
         [&] {
             world.clearTransfers();
             page().tmrI2CTimer();
             const auto reads = sent(FUNC_I2C_READ_SAMPLES);
             ASSERT_EQ(reads.size(), 1u);
             EXPECT_EQ(reads[0].result, 0);
         },
         "s\nA5a"},
        {"a failed read",
         [&] {
             world.addFault(boards[0], {.request = FUNC_I2C_READ_SAMPLES, .count = 1});
             page().tmrI2CTimer();
         },
         "s\n"},
        {"a tick that could not open the board",
         [&] {
             world.edit([&](simusb::WorldState& s) { s.boards[boards[0]].openFailures = 1; });
             page().tmrI2CTimer();
         },
         "s\n"},
        {"nothing again", [] {}, "s\nA5a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        page().mI2CLog->clear();
        world.addI2cSamples(boards[0], first);
        page().tmrI2CTimer();
        c.between();
        world.addI2cSamples(boards[0], rest);
        page().tmrI2CTimer();
        EXPECT_EQ(page().mI2CLog->toPlainText(), c.log);
    }
}

// One transfer of 31 samples, over and over: a start, the byte A5 with its
// acknowledge, a stop, and the bus idle with the clock low until it rises
// for the next start. 64 reads and 2 reads of 254 samples both end 12
// samples into a transfer, between the low and the high sample of the
// byte's sixth clock pulse.
std::vector<std::uint8_t> endlessTransfers(int count) {
    std::vector<std::uint8_t> one{SCL};
    for (int bit : {1, 0, 1, 0, 0, 1, 0, 1, 0}) {
        const std::uint8_t sda = bit ? SDA : 0;
        one.push_back(sda);
        one.push_back(static_cast<std::uint8_t>(sda | SCL));
    }
    // Stop (0, SCL, SCL | SDA), then the clock low with the data toggling.
    for (int sample : {0, 1, 3, 2, 0, 2, 0, 2, 0, 2, 0, 3}) {
        one.push_back(static_cast<std::uint8_t>(sample));
    }
    std::vector<std::uint8_t> bus;
    for (int i = 0; i < count; ++i) bus.insert(bus.end(), one.begin(), one.end());
    return bus;
}

TEST_F(I2CPage, AByteAcrossATicksLimitIsJoinedInTheNextTick) {
    world.addI2cSamples(boards[0], endlessTransfers(264));
    world.edit([&](simusb::WorldState& s) { s.boards[boards[0]].i2cEndless = 1; });
    for (const TickLimitCase& limit : kTickLimits) {
        SCOPED_TRACE(limit.what);
        ASSERT_EQ(limit.reads * kI2cReadSize % 31, 12);
        page().pollClock = limit.clock;
        page().mI2CLog->clear();
        std::vector<std::size_t> reads;
        for (int tick = 0; tick < 2; ++tick) {
            world.clearTransfers();
            page().tmrI2CTimer();
            reads.push_back(sent(FUNC_I2C_READ_SAMPLES).size());
        }
        EXPECT_EQ(reads, (std::vector<std::size_t>(2, static_cast<std::size_t>(limit.reads))));
        // Both ticks read as one stream: every transfer whole, also the one
        // that the first tick's limit split.
        const int transfers = 2 * limit.reads * kI2cReadSize / 31;
        QString expected;
        for (int i = 0; i < transfers; ++i) expected += QStringLiteral("sA5ap");
        const QString tokens = page().mI2CLog->toPlainText().remove(QLatin1Char('\n'));
        EXPECT_TRUE(tokens.startsWith(expected)) << tokens.left(400).toStdString();
    }
}

TEST_F(I2CPage, AnotherBoardStartsTheDecodingAfresh) {
    // The first board's tick stops at its limit six bits into a byte.
    std::vector<std::uint8_t> first(248, 0);
    const auto start = join({{SCL | SDA, SCL}, clocked({1, 0, 1, 0, 0, 1})});
    first.insert(first.end(), start.begin(), start.end());
    first.resize(254 * 2, 0);
    world.addI2cSamples(boards[0], first);
    // Its last two bits and an acknowledge would finish it as A5.
    world.addI2cSamples(boards[1], clocked({0, 1, 0}));
    page().pollClock = steppingClock(milliseconds(6));
    page().tmrI2CTimer();
    main().lbProgrammer->setCurrentRow(1);
    page().tmrI2C->stop();
    page().tmrI2CTimer();
    EXPECT_FALSE(page().mI2CLog->toPlainText().contains(QStringLiteral("A5")))
        << "the second board's bits do not finish the first one's byte";
}

TEST_F(I2CPage, TheLogKeepsTheNewest100000Lines) {
    page().mI2CLog->setPlainText(QStringLiteral("oldest"));
    // Every read of 254 samples gives 127 stops, each ending a line.
    world.addI2cSamples(boards[0], {SCL, SCL | SDA});
    world.edit([&](simusb::WorldState& s) { s.boards[boards[0]].i2cEndless = 1; });
    for (int tick = 0; tick < 14; ++tick) page().tmrI2CTimer();
    EXPECT_EQ(page().mI2CLog->lineCount(), 100000);
    EXPECT_NE(page().mI2CLog->line(0), "oldest") << "the oldest line went";
    EXPECT_EQ(page().mI2CLog->line(page().mI2CLog->lineCount() - 2), "sp");
}

TEST_F(I2CPage, TheLogIsFixedPitchAndTheSendControlsAreNotOffered) {
    EXPECT_TRUE(QFontInfo(page().mI2CLog->font()).fixedPitch());
    EXPECT_FALSE(page().eI2CSend->isVisible());
    EXPECT_FALSE(page().bI2CSend->isVisible());
    EXPECT_EQ(page().bI2CSend->text(), "Senden");
}

// ---- the logs: following, scrolling back, selecting and copying

void sendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = {}) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, buttons,
                      modifiers);
    QApplication::sendEvent(widget, &event);
}

void sendKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = {}) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(widget, &release);
}

// Where the text of a row's column stands in the log's viewport.
QPoint placeOf(const TLogView& log, int row, int column) {
    const QFontMetrics metrics = log.fontMetrics();
    const int x = 4 + metrics.horizontalAdvance(log.line(row).left(column));
    const int y = (row - log.firstVisibleLine()) * metrics.lineSpacing() + metrics.lineSpacing() / 2;
    return {x, y};
}

QStringList numberedLines(int count) {
    QStringList lines;
    for (int i = 0; i < count; ++i) lines.push_back(QStringLiteral("line %1").arg(i));
    return lines;
}

// Each read of 254 samples {SCL, SCL | SDA}, over and over, gives 127
// stops: 128 lines.
constexpr int kLinesPerStopRead = 128;

TEST_F(I2CPage, TheLogFollowsItsNewestLineUnlessScrolledBackWhereItKeepsTheLinesInView) {
    TLogView& log = *page().mI2CLog;
    ASSERT_GT(log.viewport()->height(), 5 * log.fontMetrics().lineSpacing());
    world.addI2cSamples(boards[0], {SCL, SCL | SDA});
    world.edit([&](simusb::WorldState& s) { s.boards[boards[0]].i2cEndless = 1; });
    page().pollClock = steppingClock(milliseconds(100));  // one read a tick

    page().tmrI2CTimer();
    ASSERT_EQ(log.lineCount(), kLinesPerStopRead);
    EXPECT_TRUE(log.followsNewest());
    EXPECT_EQ(log.firstVisibleLine(), log.lineCount() - log.visibleLineCount());
    page().tmrI2CTimer();
    EXPECT_EQ(log.firstVisibleLine(), log.lineCount() - log.visibleLineCount())
        << "the newest line stays in view";

    // Scrolled back, the rows in view stay while lines come.
    log.verticalScrollBar()->setValue(10);
    page().tmrI2CTimer();
    EXPECT_EQ(log.lineCount(), 3 * kLinesPerStopRead);
    EXPECT_EQ(log.firstVisibleLine(), 10);
    EXPECT_FALSE(log.followsNewest());

    // A full log: the oldest lines go under a reader who scrolled back,
    // and he keeps reading the same lines, his selection with them.
    log.setPlainText(numberedLines(100000).join(QLatin1Char('\n')));
    log.verticalScrollBar()->setValue(500);
    sendMouse(log.viewport(), QEvent::MouseButtonDblClick, placeOf(log, 501, 2), Qt::LeftButton);
    ASSERT_EQ(log.selectedText(), "line 501");
    page().tmrI2CTimer();
    EXPECT_EQ(log.lineCount(), 100000);
    EXPECT_EQ(log.line(0), QStringLiteral("line %1").arg(kLinesPerStopRead));
    EXPECT_EQ(log.line(log.firstVisibleLine()), "line 500");
    EXPECT_EQ(log.selectedText(), "line 501");

    // A selection from the oldest line loses the lines that go and keeps
    // the rest, up to the line it ended on.
    sendKey(&log, Qt::Key_A, Qt::ControlModifier);
    ASSERT_TRUE(log.selectedText().startsWith(QStringLiteral("line %1\n").arg(kLinesPerStopRead)));
    page().tmrI2CTimer();
    EXPECT_EQ(log.line(0), QStringLiteral("line %1").arg(2 * kLinesPerStopRead));
    const QString selected = log.selectedText();
    EXPECT_TRUE(selected.startsWith(log.line(0) + QLatin1Char('\n'))) << selected.left(40).toStdString();
    EXPECT_EQ(selected.count(QLatin1Char('\n')) + 1, log.lineCount() - kLinesPerStopRead);

    // End takes him back to the newest line, which new lines keep in view.
    sendKey(&log, Qt::Key_End);
    EXPECT_TRUE(log.followsNewest());
    page().tmrI2CTimer();
    EXPECT_TRUE(log.followsNewest());
    EXPECT_EQ(log.line(log.lineCount() - 2), "sp");
    sendKey(&log, Qt::Key_Home);
    EXPECT_EQ(log.firstVisibleLine(), 0);
}

TEST_F(I2CPage, TextOfTheLogIsSelectedWithTheMouseAndCopied) {
    TLogView& log = *page().mI2CLog;
    log.setPlainText(QStringLiteral("sA8a\n3DaF8a\np"));
    QApplication::clipboard()->clear();

    // From the second column of the first line to the third of the last.
    sendMouse(log.viewport(), QEvent::MouseButtonPress, placeOf(log, 0, 1), Qt::LeftButton);
    sendMouse(log.viewport(), QEvent::MouseMove, placeOf(log, 1, 3), Qt::LeftButton);
    sendMouse(log.viewport(), QEvent::MouseButtonRelease, placeOf(log, 1, 3), Qt::NoButton);
    EXPECT_EQ(log.selectedText(), "A8a\n3Da");
    sendKey(&log, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "A8a\n3Da");

    // Shift and a click move the selection's end; below the last line is its end.
    sendMouse(log.viewport(), QEvent::MouseButtonPress, placeOf(log, 2, 1) + QPoint(0, 40),
              Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(log.selectedText(), "A8a\n3DaF8a\np");

    // The menu: copy only with a selection; all of it.
    sendMouse(log.viewport(), QEvent::MouseButtonPress, placeOf(log, 1, 2), Qt::LeftButton);
    EXPECT_FALSE(log.hasSelection());
    const std::unique_ptr<QMenu> menu(log.createContextMenu());
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "Kopieren");
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Alles auswählen"));
    actions[1]->trigger();
    EXPECT_EQ(log.selectedText(), log.toPlainText());
    const std::unique_ptr<QMenu> again(log.createContextMenu());
    ASSERT_TRUE(again->actions()[0]->isEnabled());
    again->actions()[0]->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "sA8a\n3DaF8a\np");
}

// ---- bit-banging adapter

TEST_F(Pages, EachBoxChangeSendsTheValueOfAllBoxes) {
    startWith({PROGRAMMER_TYPE_BITBANGING_ADAPTER});
    TfBitbanging& page = forms->bitbanging;
    ASSERT_TRUE(page.isVisible());
    EXPECT_TRUE(world.portBits(boards[0]).empty()) << "showing the page sends nothing";
    QCheckBox* boxes[] = {page.cbBit0, page.cbBit1, page.cbBit2, page.cbBit3,
                          page.cbBit4, page.cbBit5, page.cbBit6};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(boxes[i]->text(), QStringLiteral("Bit %1").arg(i));
        EXPECT_FALSE(boxes[i]->isChecked());
    }
    struct Step {
        int box;
        bool checked;
        std::uint16_t value;
    };
    for (const Step& s : {Step{0, true, 0x01}, Step{5, true, 0x21}, Step{6, true, 0x61},
                          Step{0, false, 0x60}, Step{5, false, 0x40}, Step{6, false, 0x00},
                          Step{3, true, 0x08}, Step{3, false, 0x00}}) {
        SCOPED_TRACE(s.box);
        world.clearTransfers();
        boxes[s.box]->setChecked(s.checked);
        const auto bits = sent(FUNC_SET_PORT_BITS);
        ASSERT_EQ(bits.size(), 1u);
        EXPECT_EQ(bits[0].requestType, 0xC0);
        EXPECT_EQ(bits[0].value, s.value);
        EXPECT_EQ(bits[0].length, 0);
        EXPECT_EQ(world.board(boards[0])->portValue, s.value);
    }
    auto state = world.board(boards[0]);
    EXPECT_EQ(state->opens, state->closes);
}

// ---- the host

// What the window shows of the page host.
QImage hostShot(TfMain& main) {
    guitest::settle(50);
    const QImage shot = main.grab().toImage();
    return shot.copy(QRect(main.pChild->mapTo(&main, QPoint(0, 0)), main.pChild->size()));
}

TEST_F(Pages, ADockedPageCoversTheHostsHintAndCaption) {
    startWith({7, PROGRAMMER_TYPE_BITBANGING_ADAPTER});
    main().resize(800, 520);
    // The unknown firmware's entry puts its caption on the host.
    ASSERT_TRUE(forms->toolHelp.isVisible());
    const QString caption = main().pChild->caption();
    ASSERT_FALSE(caption.isEmpty());
    EXPECT_FALSE(main().lInfoListClear->isVisible());

    main().lbProgrammer->setCurrentRow(1);
    ASSERT_TRUE(forms->bitbanging.isVisible());
    EXPECT_FALSE(main().lInfoListClear->isVisible());
    EXPECT_TRUE(main().pChild->holdsPage());
    // The host looks the same whatever its own texts say: none shows through.
    const QImage docked = hostShot(main());
    const QString hint = main().lInfoListClear->text();
    main().lInfoListClear->setText(QString());
    main().pChild->setCaption(QString());
    EXPECT_TRUE(hostShot(main()) == docked);
    main().lInfoListClear->setText(hint);
    main().pChild->setCaption(caption);

    // Nothing docked: the hint is back, and the caption went with the
    // entries. A caption on the empty host would show, apart from the hint.
    main().lbProgrammer->clearSelection();
    EXPECT_FALSE(main().pChild->holdsPage());
    EXPECT_TRUE(main().lInfoListClear->isVisible());
    EXPECT_TRUE(main().pChild->caption().isEmpty());
    const QImage withoutCaption = hostShot(main());
    main().pChild->setCaption(caption);
    EXPECT_FALSE(hostShot(main()) == withoutCaption) << "the caption shows on the empty host";
    main().pChild->setCaption(QString());
    main().lInfoListClear->setText(QString());
    EXPECT_FALSE(hostShot(main()) == withoutCaption) << "the hint shows on the empty host";
    const QRect hintText = main().lInfoListClear->geometry();
    EXPECT_LT(hintText.bottom(), main().pChild->height() / 2 - 10) << "the hint is clear of the caption";
}

}  // namespace
