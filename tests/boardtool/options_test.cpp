// The tab "Optionen" of the bootloader page: the programmer firmware's
// option bytes written into the simulated board's EEPROM.
#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "board/boardprotocol.h"
#include "boardtoolfixture.h"
#include "world.h"

namespace {

using namespace board;

// Docks the bootloader page for one simulated board; the tests read that board's transfers and
// EEPROM through world.
class OptionsTab : public BoardToolFixture {
protected:
    void SetUp() override {
        BoardToolFixture::SetUp();
        board = world.addBootloader(3, 128);
        start();
        // Selecting the first row docks the bootloader page, and the assertion stops the test if
        // it did not show.
        main().lbProgrammer->setCurrentRow(0);
        ASSERT_TRUE(page().isVisible());
        world.clearTransfers();
    }

    TfBootloader& page() { return forms->bootloader; }

    void choose(int protocol, int speed) {
        page().setProtocolIndex(protocol);
        page().cbISPSpeed->setCurrentIndex(speed);
        // The clock box is editable, and a typed text that matches an item counts as chosen, so
        // for no choice its edit text is emptied too.
        if (speed < 0) page().cbISPSpeed->setEditText(QString());
    }

    // The values of the EEPROM writes sent by one click; the status line is
    // emptied first unless it is to show what a click replaces.
    std::vector<std::uint16_t> save(bool keepStatus = false) {
        world.clearTransfers();
        // The status line is emptied so that a message left from an earlier click cannot pass the
        // checks that follow.
        if (!keepStatus) main().setStatusText(QString());
        page().bWriteSTK500Params->click();
        // Each write's value holds the EEPROM address in the low byte and the byte written in the
        // high one, so 0x0A02 writes 0x0A to address 2.
        std::vector<std::uint16_t> values;
        for (const auto& t : world.transfers(board)) {
            EXPECT_EQ(t.request, FUNC_WRITE_EEP);
            EXPECT_EQ(t.requestType, 0xC0);
            EXPECT_EQ(t.index, 0);
            EXPECT_EQ(t.length, 0);
            EXPECT_EQ(t.timeout, 5000);
            values.push_back(t.value);
        }
        return values;
    }

    // The first four EEPROM bytes, by address 0 to 3: clock, major version, minor version,
    // protocol.
    std::vector<std::uint8_t> eeprom() {
        auto state = world.board(board);
        return {state->eeprom, state->eeprom + 4};
    }

    int board = -1;
};

TEST_F(OptionsTab, StartsWithTheVersionTextAndNothingChosen) {
    EXPECT_EQ(page().PageControl1->tabText(page().PageControl1->indexOf(page().tsOptions)), "Optionen");
    EXPECT_EQ(page().eSoftwareVersion->text(), "2.0a");
    EXPECT_EQ(page().cbISPSpeed->currentIndex(), -1);
    EXPECT_TRUE(page().cbISPSpeed->currentText().isEmpty());
    EXPECT_EQ(page().cbISPSpeed->count(), 7);
    EXPECT_EQ(page().protocolIndex(), -1);
    EXPECT_EQ(page().rgProtocol->title(), "Protokoll");
    EXPECT_EQ(page().bWriteSTK500Params->text(), "Speichern");
}

TEST_F(OptionsTab, VersionTexts) {
    // Protocol 0 and the seventh clock item, so the last two writes stay 0x0003 and 0x0800 in
    // every accepted case.
    choose(0, 6);
    struct Case {
        const char* text;
        std::vector<std::uint16_t> values;  // empty: the text is refused
    };
    // Both parts are read as hex: 2.0a writes 2 to address 1 and 0x0A to address 2. A part above
    // FF, up to FFFFFFFF, is written as FF, while 100000000 is refused, as are a missing dot or
    // part, a second dot and a non-hex digit.
    const Case cases[] = {
        {"2.0a", {0x0201, 0x0A02, 0x0003, 0x0800}},
        {"2.10", {0x0201, 0x1002, 0x0003, 0x0800}},
        {"2.1FF", {0x0201, 0xFF02, 0x0003, 0x0800}},
        {"1FF.0", {0xFF01, 0x0002, 0x0003, 0x0800}},
        {"FFFFFFFF.1", {0xFF01, 0x0102, 0x0003, 0x0800}},
        {"20", {}},
        {"2.", {}},
        {".5", {}},
        {"1.2.3", {}},
        {"x.1", {}},
        {"2.g", {}},
        {"", {}},
        {"100000000.1", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        dialogs.requests.clear();
        // The open count from before the click shows that a refused text is turned down before the
        // board is opened.
        const auto opensBefore = world.board(board)->opens;
        page().eSoftwareVersion->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(save(), c.values);
        if (c.values.empty()) {
            EXPECT_EQ(dialogs.texts(), (std::vector<QString>{"Invalid Software Version"}));
            EXPECT_EQ(dialogs.requests[0].kind, korvalis::DialogKind::Error);
            EXPECT_EQ(world.board(board)->opens, opensBefore) << "the board is not opened";
            EXPECT_EQ(main().statusText(), "Invalid Software Version");
        } else {
            EXPECT_TRUE(dialogs.requests.empty());
            EXPECT_EQ(main().statusText(), "Options updated...");
            // The EEPROM then holds clock 8 at address 0, the two version parts, and protocol 0 at
            // address 3.
            EXPECT_EQ(eeprom(), (std::vector<std::uint8_t>{8, static_cast<std::uint8_t>(c.values[0] >> 8),
                                                           static_cast<std::uint8_t>(c.values[1] >> 8), 0}));
        }
    }
}

TEST_F(OptionsTab, ProtocolAndClockChoices) {
    struct Case {
        int protocol;
        int speed;
        std::uint16_t third;
        std::uint16_t fourth;
    };
    // The third value carries the protocol index to address 3, and the fourth the clock index plus
    // 2 to address 0. With nothing chosen these are 0xFF and 1, so {1, 3} gives 0x0103 and 0x0500.
    const Case cases[] = {{0, 6, 0x0003, 0x0800}, {1, 0, 0x0103, 0x0200},
                          {-1, -1, 0xFF03, 0x0100}, {1, 3, 0x0103, 0x0500},
                          {-1, 2, 0xFF03, 0x0400}, {0, -1, 0x0003, 0x0100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.protocol) + "/" + std::to_string(c.speed));
        choose(c.protocol, c.speed);
        EXPECT_EQ(save(), (std::vector<std::uint16_t>{0x0201, 0x0A02, c.third, c.fourth}))
            << "addresses 1, 2, 3, 0 in this order";
        EXPECT_EQ(main().statusText(), "Options updated...");
    }
    auto state = world.board(board);
    EXPECT_EQ(state->opens, state->closes);
}

TEST_F(OptionsTab, AClockTypedAsAnItemCountsAsChosen) {
    // With no item chosen, the typed text 3 Mhz is written as 0x0800 like the seventh item, while
    // 2 Mhz matches no item and is written as 0x0100 like no choice.
    choose(0, -1);
    page().cbISPSpeed->setEditText(QStringLiteral("3 Mhz"));
    EXPECT_EQ(save().back(), 0x0800);
    page().cbISPSpeed->setEditText(QStringLiteral("2 Mhz"));
    EXPECT_EQ(save().back(), 0x0100);
}

// A refused version text after a saved one: the status line does not go on
// saying that the options were updated.
TEST_F(OptionsTab, ARefusedVersionReplacesAnEarlierUpdate) {
    choose(0, 6);
    ASSERT_EQ(save().size(), 4u);
    ASSERT_EQ(main().statusText(), "Options updated...");
    page().eSoftwareVersion->setText("2.");
    // The status still reads Options updated... from the save before, so this shows that the
    // refusal replaces it.
    EXPECT_TRUE(save(true).empty());
    EXPECT_EQ(main().statusText(), "Invalid Software Version");
}

TEST_F(OptionsTab, ABoardThatCannotBeOpenedIsNotReportedAsUpdated) {
    choose(0, 6);
    ASSERT_EQ(save().size(), 4u);
    // One open fails: no write goes out, all three options are named as not saved, and the box
    // adds the connection error after a blank line while the status line shows the summary only.
    world.edit([&](simusb::WorldState& s) { s.boards[board].openFailures = 1; });
    EXPECT_TRUE(save(true).empty());
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].kind, korvalis::DialogKind::Error);
    const QString notSaved =
        "Die Optionen wurden nicht alle gespeichert. Gespeichert: keine. Nicht gespeichert: "
        "Firmware-Version, Protokoll, ISP Geschwindigkeit.";
    EXPECT_TRUE(dialogs.requests[0].text.startsWith(notSaved + "\n\nError connecting to Device ("))
        << dialogs.requests[0].text.toStdString();
    EXPECT_EQ(main().statusText().toStdString(), notSaved.toStdString());
}

// A write the board does not take ends the writes. The box (error icon)
// and the status line, which no longer says "Options updated...", tell
// which options the board holds as sent: an option half written is not
// saved.
TEST_F(OptionsTab, AWriteTheBoardDoesNotTakeIsReportedAndEndsTheWrites) {
    // Protocol 1 and clock item 6 give the bytes 8, 2, 0x0A and 1, none of them the 0xEE fill.
    choose(1, 6);
    struct Case {
        const char* what;
        simusb::FaultSpec fault;
        std::size_t sent;  // the writes that went out, the failed one the last
        const char* saved;
        const char* notSaved;
        QString detail;
    };
    // The writes go to addresses 1 and 2 for the firmware version, 3 for the protocol and 0 for
    // the clock. A failure on the second write leaves the version half written, so it counts as
    // not saved although address 1 holds its byte.
    const Case cases[] = {
        {"a stall on every write", {.request = FUNC_WRITE_EEP}, 1, "keine",
         "Firmware-Version, Protokoll, ISP Geschwindigkeit",
         "error sending control message: Broken pipe -32"},
        {"a stall on the last", {.request = FUNC_WRITE_EEP, .skip = 3}, 4,
         "Firmware-Version, Protokoll", "ISP Geschwindigkeit",
         "error sending control message: Broken pipe -32"},
        {"no answer to the second", {.request = FUNC_WRITE_EEP, .error = simusb::kErrTimedOut, .skip = 1, .count = 1},
         2, "keine", "Firmware-Version, Protokoll, ISP Geschwindigkeit",
         "error sending control message: Connection timed out -110"},
        {"the board gone at the third", {.request = FUNC_WRITE_EEP, .error = simusb::kErrNoDevice, .skip = 2},
         3, "Firmware-Version", "Protokoll, ISP Geschwindigkeit",
         "error sending control message: No such device -19"},
        {"the library's own text", {.request = FUNC_WRITE_EEP, .message = "usb_control_msg: stall"}, 1,
         "keine", "Firmware-Version, Protokoll, ISP Geschwindigkeit", "usb_control_msg: stall -32"},
    };
    const std::vector<std::uint16_t> all{0x0201, 0x0A02, 0x0103, 0x0800};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world.edit([&](simusb::WorldState& st) {
            for (simusb::Fault& f : st.boards[board].faults) f.active = 0;
        });
        ASSERT_EQ(save(), all);
        ASSERT_EQ(main().statusText(), "Options updated...");
        // The EEPROM is filled with 0xEE so that the bytes of the failing save can be told from
        // those of the full one.
        world.edit([&](simusb::WorldState& st) { std::fill_n(st.boards[board].eeprom, 4, 0xEE); });
        world.addFault(board, c.fault);
        dialogs.requests.clear();
        EXPECT_EQ(save(true), std::vector<std::uint16_t>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(c.sent)));
        const QString told = QString("Die Optionen wurden nicht alle gespeichert. Gespeichert: %1. "
                                     "Nicht gespeichert: %2.")
                                 .arg(c.saved, c.notSaved);
        ASSERT_EQ(dialogs.requests.size(), 1u);
        EXPECT_EQ(dialogs.requests[0].kind, korvalis::DialogKind::Error);
        // The box holds the summary, a blank line and the transfer's error text with its code.
        EXPECT_EQ(dialogs.requests[0].text.toStdString(), (told + "\n\n" + c.detail).toStdString());
        EXPECT_EQ(main().statusText().toStdString(), told.toStdString());
        // The bytes before the failed write are in, none after it.
        const std::vector<std::uint8_t> wanted{8, 2, 0x0A, 1};  // by address 0 to 3
        const std::uint8_t addresses[] = {1, 2, 3, 0};
        std::vector<std::uint8_t> expected(4, 0xEE);
        // For the board gone at the third write, sent is 3: addresses 1 and 2 get 2 and 0x0A,
        // while 3 and 0 keep 0xEE, since the failed write stores nothing.
        for (std::size_t i = 0; i + 1 < c.sent; ++i) expected[addresses[i]] = wanted[addresses[i]];
        EXPECT_EQ(eeprom(), expected);
    }
    auto state = world.board(board);
    EXPECT_EQ(state->opens, state->closes);

    // Taken whole, it is told as updated again.
    world.edit([&](simusb::WorldState& st) {
        for (simusb::Fault& f : st.boards[board].faults) f.active = 0;
    });
    dialogs.requests.clear();
    EXPECT_EQ(save(true), all);
    EXPECT_TRUE(dialogs.requests.empty());
    EXPECT_EQ(main().statusText(), "Options updated...");
}

TEST_F(OptionsTab, WithoutASelectedBoardNothingHappens) {
    main().lbProgrammer->clearSelection();
    EXPECT_TRUE(save().empty());
    EXPECT_TRUE(dialogs.requests.empty());
    EXPECT_TRUE(main().statusText().isEmpty());
}

}  // namespace
