// The fuse and lock-bit editor: the tree of a part's registers, its rows and
// in-place controls, the text it writes, the register read through an
// injected reader, and the main window's two "..." buttons.
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "changebits.h"
#include "guitest.h"
#include "partmodel/partfile.h"
#include "avrdude/registerread.h"
#include "programmertest.h"
#include "translation/formregistry.h"

namespace {

using korvalis::BitsModule;

std::filesystem::path shipped(const std::string& type) {
    return std::filesystem::path(KORVALIS_PROGDATA_DIR) / (type + ".xml");
}

std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A part file whose FUSE module holds the registers and enumerators given.
std::string fusePart(const std::string& registers, const std::string& enumerators = {}) {
    return "<part><Signature><b>1</b><b>2</b><b>3</b></Signature><templates>"
           "<module class=\"FUSE\"><registers>" +
           registers + "</registers>" + enumerators + "</module></templates></part>";
}

// What the fake chip was asked and what it answers.
struct FakeChip {
    std::map<std::string, std::uint8_t> registers;
    std::vector<std::pair<std::string, std::string>> calls;
    std::vector<bool> buttonEnabledDuringRead;
    std::string failOn;  // a memory whose read fails
    QPushButton* button = nullptr;

    korvalis::RegisterReader reader() {
        return [this](const std::string& type, const std::string& registerName) {
            const std::string memory(korvalis::registerMemory(registerName).value());
            calls.emplace_back(type, memory);
            if (button != nullptr) buttonEnabledDuringRead.push_back(button->isEnabled());
            if (memory == failOn) throw std::runtime_error("avrdude wrote no " + memory);
            return registers.at(memory);
        };
    }
};

class ChangeBits : public ::testing::Test {
protected:
    void SetUp() override {
        guitest::app();
        dialog = std::make_unique<TfChangeBits>();
    }

    TfChangeBits& d() { return *dialog; }

    void open(const std::filesystem::path& file, const std::string& type = "m8",
              BitsModule module = BitsModule::Fuses) {
        d().Open(file, type, module);
    }

    // The dialog shown modally; `inside` runs once it is up and must close it.
    std::optional<std::string> edit(const std::filesystem::path& file, const std::string& type,
                                    BitsModule module, std::function<void()> inside) {
        bool ran = false;
        QTimer::singleShot(0, dialog.get(), [&] {
            ran = true;
            EXPECT_TRUE(d().isVisible());
            inside();
        });
        auto result = d().Edit(file, type, module);
        EXPECT_TRUE(ran);
        return result;
    }

    QTreeWidgetItem* row(const QString& reg, const QString& field = {}) {
        for (int i = 0; i < d().tvFuses->topLevelItemCount(); ++i) {
            QTreeWidgetItem* top = d().tvFuses->topLevelItem(i);
            if (top->text(0) != reg) continue;
            if (field.isEmpty()) return top;
            for (int j = 0; j < top->childCount(); ++j)
                if (top->child(j)->text(0) == field) return top->child(j);
        }
        ADD_FAILURE() << "no row " << reg.toStdString() << " " << field.toStdString();
        return nullptr;
    }

    korvalis::TRegisterItem& reg(const QString& name) { return *d().registerOf(row(name)); }

    void select(QTreeWidgetItem* node) { d().tvFuses->setCurrentItem(node); }

    // The rows' texts, a register's children indented by two blanks.
    std::vector<QString> rowTexts() {
        std::vector<QString> out;
        for (int i = 0; i < d().tvFuses->topLevelItemCount(); ++i) {
            QTreeWidgetItem* top = d().tvFuses->topLevelItem(i);
            out.push_back(top->text(0));
            for (int j = 0; j < top->childCount(); ++j) out.push_back("  " + top->child(j)->text(0));
        }
        return out;
    }

    // The tree's rows as painted.
    QImage painted() { return d().tvFuses->viewport()->grab().toImage(); }

    QRect rowRect(QTreeWidgetItem* node) {
        const QRect r = d().tvFuses->visualItemRect(node);
        return QRect(0, r.top(), d().tvFuses->viewport()->width(), r.height());
    }

    int valueColumn() { return d().hcFuses->sectionSize(0); }

    guitest::TempDir folder;
    guitest::DialogRecorder dialogs;
    std::unique_ptr<TfChangeBits> dialog;
};

TEST_F(ChangeBits, ComesUpAsDesigned) {
    d().show();
    EXPECT_EQ(d().objectName(), "fChangeBits");
    // The catalogues reach its texts by the class name.
    EXPECT_EQ(korvalis::Forms::find("TFCHANGEBITS"), dialog.get());
    EXPECT_EQ(d().geometry(), QRect(384, 182, 452, 450));
    struct Control {
        QWidget* widget;
        QRect bounds;
        QString caption;
    };
    const Control controls[] = {
        {d().hcFuses, {12, 10, 428, 23}, {}},
        {d().tvFuses, {12, 32, 431, 369}, {}},
        {d().bOK, {336, 411, 104, 28}, "OK"},
        {d().bAbort, {217, 411, 112, 28}, "Abbrechen"},
        {d().bRead, {12, 411, 80, 28}, "lesen"},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.widget->objectName().toStdString());
        EXPECT_EQ(c.widget->geometry(), c.bounds);
        if (auto* button = qobject_cast<QPushButton*>(c.widget)) {
            EXPECT_EQ(button->text(), c.caption);
        }
    }
    ASSERT_EQ(d().hcFuses->count(), 2);
    EXPECT_EQ(d().hcFuses->model()->headerData(0, Qt::Horizontal).toString(), "Fuse");
    EXPECT_EQ(d().hcFuses->model()->headerData(1, Qt::Horizontal).toString(), "Value");
    EXPECT_EQ(d().hcFuses->sectionSize(0), 100);
    EXPECT_EQ(d().hcFuses->sectionSize(1), 300);
    EXPECT_FALSE(d().hcFuses->sectionsMovable());

    // The read button is shown only when the dialog can reach the chip.
    EXPECT_FALSE(d().bRead->isVisible());
    FakeChip chip;
    d().setRegisterReader(chip.reader());
    EXPECT_TRUE(d().bRead->isVisible());

    // The anchors: the tree grows with the dialog, the buttons keep their corners.
    d().resize(552, 500);
    EXPECT_EQ(d().hcFuses->geometry(), QRect(12, 10, 528, 23));
    EXPECT_EQ(d().tvFuses->geometry(), QRect(12, 32, 531, 419));
    EXPECT_EQ(d().bOK->geometry(), QRect(436, 461, 104, 28));
    EXPECT_EQ(d().bAbort->geometry(), QRect(317, 461, 112, 28));
    EXPECT_EQ(d().bRead->geometry(), QRect(12, 461, 80, 28));
}

TEST_F(ChangeBits, TreeFollowsTheModuleOfTheShippedFile) {
    open(shipped("m8"));
    EXPECT_EQ(d().windowTitle(), "Fuses");
    const std::vector<QString> fuses = {"LOW",      "  BODLEVEL", "  BODEN", "  SUT_CKSEL",
                                        "HIGH",     "  RSTDISBL", "  WDTON", "  SPIEN",
                                        "  EESAVE", "  BOOTSZ",   "  BOOTRST", "  CKOPT"};
    EXPECT_EQ(rowTexts(), fuses);
    for (int i = 0; i < d().tvFuses->topLevelItemCount(); ++i)
        EXPECT_TRUE(d().tvFuses->topLevelItem(i)->isExpanded());

    // Multi-value rows are 24 pixels high, the others keep the default 19.
    d().show();
    struct Height {
        const char* reg;
        const char* field;
        int height;
    };
    for (const Height& h : {Height{"LOW", "", 19}, Height{"LOW", "BODEN", 19},
                            Height{"LOW", "BODLEVEL", 24}, Height{"HIGH", "BOOTSZ", 24}}) {
        SCOPED_TRACE(std::string(h.reg) + " " + h.field);
        EXPECT_EQ(d().tvFuses->visualItemRect(row(h.reg, h.field)).height(), h.height);
    }

    open(shipped("m8"), "m8", BitsModule::LockBits);
    EXPECT_EQ(d().windowTitle(), "Lock Bits");
    EXPECT_EQ(rowTexts(), (std::vector<QString>{"LOCKBIT", "  LB", "  BLB0", "  BLB1"}));
}

TEST_F(ChangeBits, OkWithoutChangeWritesEveryRegisterAtFF) {
    const auto lines = folder.write(
        "progdata/lines.xml", fusePart("<r name=\"HIGH\"/><r name=\"ZZ\"/><r name=\"LOW\"/>"));
    const auto empty = folder.write("progdata/empty.xml", fusePart(""));
    struct Case {
        std::filesystem::path file;
        BitsModule module;
        std::string text;
    };
    const Case cases[] = {
        {shipped("m8"), BitsModule::Fuses, "  LOW: 0xFF\r  HIGH: 0xFF\r"},
        {shipped("m8"), BitsModule::LockBits, "  LOCKBIT: 0xFF\r"},
        {shipped("m88"), BitsModule::Fuses, "  LOW: 0xFF\r  HIGH: 0xFF\r  EXTENDED: 0xFF\r"},
        // The lines follow the file's order of the registers.
        {lines, BitsModule::Fuses, "  HIGH: 0xFF\r  ZZ: 0xFF\r  LOW: 0xFF\r"},
        {empty, BitsModule::Fuses, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        const auto text = edit(c.file, "m8", c.module, [&] { d().bOK->click(); });
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, c.text);
    }
}

// A text to confirm opens with its values: each register at the value of
// the first line naming it when that fits a byte. A register the text gives
// no value (it lacks the line, or its first line holds more than a byte)
// has a value nobody chose: it stays out of the text OK writes. Lines of
// registers the module lacks have no row. An empty text confirms nothing:
// the editor opens as it does for a new text.
TEST_F(ChangeBits, ATextToConfirmOpensWithItsValuesAndWritesOnlyThose) {
    struct Case {
        const char* shown;
        std::string text;
    };
    const Case cases[] = {
        {"  LOW: 0xE1\r  HIGH: 0xD9\r", "  LOW: 0xE1\r  HIGH: 0xD9\r"},
        {"  HIGH: 0xC9\r", "  HIGH: 0xC9\r"},
        {"  LOW: 0x100\r  LOW: 0xE4\r  HIGH: 0xD9\r", "  HIGH: 0xD9\r"},
        {"  LOW: 0xE4\r  EXTENDED: 0xFD\r  junk\r", "  LOW: 0xE4\r"},
        {"  EXTENDED: 0xFD\r", ""},
        {"", "  LOW: 0xFF\r  HIGH: 0xFF\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        d().Open(shipped("m8"), "m8", BitsModule::Fuses, std::string(c.shown));
        EXPECT_EQ(d().Text(), c.text);
    }
    // The next opening without a text to confirm writes every register again.
    open(shipped("m8"));
    EXPECT_EQ(d().Text(), "  LOW: 0xFF\r  HIGH: 0xFF\r");
}

// A register the text left out is written once the user sets it: by its
// edit box, by one of its fields, or by reading it from the chip.
TEST_F(ChangeBits, ARegisterLeftOutIsWrittenOnceTheUserSetsIt) {
    struct Case {
        const char* what;
        std::function<void()> change;
        std::string text;
    };
    const Case cases[] = {
        {"nothing", [] {}, "  HIGH: 0xD9\r"},
        {"selecting its row", [&] { select(row("LOW")); }, "  HIGH: 0xD9\r"},
        {"typing its value",
         [&] {
             select(row("LOW"));
             auto* edit = qobject_cast<QLineEdit*>(d().inPlaceControl());
             ASSERT_NE(edit, nullptr);
             edit->setText("0xE4");
         },
         "  LOW: 0xE4\r  HIGH: 0xD9\r"},
        {"one of its fields",
         [&] {
             select(row("LOW", "BODEN"));
             auto* box = qobject_cast<QCheckBox*>(d().inPlaceControl());
             ASSERT_NE(box, nullptr);
             box->setChecked(true);
         },
         "  LOW: 0xBF\r  HIGH: 0xD9\r"},
        {"reading the chip", [&] { d().bRead->click(); }, "  LOW: 0xE2\r  HIGH: 0xDF\r"},
    };
    FakeChip chip{{{"lfuse", 0xE2}, {"hfuse", 0xDF}}};
    d().setRegisterReader(chip.reader());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d().Open(shipped("m8"), "m8", BitsModule::Fuses, std::string("  HIGH: 0xD9\r"));
        d().show();
        c.change();
        EXPECT_EQ(d().Text(), c.text);
        d().hide();
    }
}

// The row of a register left out says so instead of showing a value, until
// it is set.
TEST_F(ChangeBits, ARegisterLeftOutShowsItIsNotWritten) {
    d().Open(shipped("m8"), "m8", BitsModule::Fuses, std::string("  HIGH: 0xD9\r"));
    d().show();
    const QImage before = painted();
    const QRect low = rowRect(row("LOW"));
    const QRect high = rowRect(row("HIGH"));
    open(shipped("m8"));
    reg("HIGH").SetRealValue(0xD9);
    const QImage plain = painted();
    // HIGH looks as in any opening; LOW shows something else than 0xFF.
    EXPECT_EQ(before.copy(high), plain.copy(high));
    EXPECT_NE(before.copy(low), plain.copy(low));

    d().Open(shipped("m8"), "m8", BitsModule::Fuses, std::string("  HIGH: 0xD9\r"));
    reg("LOW").ChangeValue("0xFF");
    EXPECT_EQ(painted().copy(low), plain.copy(low)) << "set by the user, it shows its value";
}

TEST_F(ChangeBits, CancelOrClosingWritesNothingAndTheNextOpeningStartsAtFF) {
    const std::vector<std::function<void()>> closers = {[&] { d().bAbort->click(); },
                                                        [&] { d().close(); }};
    for (std::size_t i = 0; i < closers.size(); ++i) {
        SCOPED_TRACE(i);
        const auto text = edit(shipped("m8"), "m8", BitsModule::Fuses, [&] {
            reg("LOW").SetRealValue(0xE1);
            closers[i]();
        });
        EXPECT_FALSE(text.has_value());
        const auto again = edit(shipped("m8"), "m8", BitsModule::Fuses, [&] { d().bOK->click(); });
        EXPECT_EQ(again.value_or("none"), "  LOW: 0xFF\r  HIGH: 0xFF\r");
    }
}

TEST_F(ChangeBits, ReadAsksTheChipForEachKnownRegister) {
    const auto mixed = folder.write(
        "progdata/mixed.xml",
        fusePart("<r name=\"LOW\"/><r name=\"CAL\"/><r name=\"low\"/><r name=\"HIGH\"/>"));
    struct Case {
        std::filesystem::path file;
        std::string type;
        BitsModule module;
        std::vector<std::string> memories;
        std::string text;
    };
    const Case cases[] = {
        {shipped("m88"), "m88", BitsModule::Fuses, {"lfuse", "hfuse", "efuse"},
         "  LOW: 0xE2\r  HIGH: 0xDF\r  EXTENDED: 0xF9\r"},
        {shipped("m8"), "m8", BitsModule::LockBits, {"lock"}, "  LOCKBIT: 0x3C\r"},
        // Names are compared exactly; what has no memory keeps its value and
        // is written all the same.
        {mixed, "mixed", BitsModule::Fuses, {"lfuse", "hfuse"},
         "  LOW: 0xE2\r  CAL: 0xFF\r  low: 0xFF\r  HIGH: 0xDF\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        FakeChip chip{{{"lfuse", 0xE2}, {"hfuse", 0xDF}, {"efuse", 0xF9}, {"lock", 0x3C}}};
        chip.button = d().bRead;
        d().setRegisterReader(chip.reader());
        const auto text = edit(c.file, c.type, c.module, [&] {
            d().bRead->click();
            d().bOK->click();
        });
        std::vector<std::pair<std::string, std::string>> expected;
        for (const std::string& memory : c.memories) expected.emplace_back(c.type, memory);
        EXPECT_EQ(chip.calls, expected);
        EXPECT_EQ(chip.buttonEnabledDuringRead, std::vector<bool>(c.memories.size(), false));
        EXPECT_TRUE(d().bRead->isEnabled());
        EXPECT_EQ(text.value_or("none"), c.text);
    }
}

TEST_F(ChangeBits, AFailedReadStopsThereReportsAndKeepsTheDialogOpen) {
    FakeChip chip{{{"lfuse", 0xE2}, {"hfuse", 0xDF}, {"efuse", 0xF9}}};
    chip.failOn = "hfuse";
    d().setRegisterReader(chip.reader());
    bool openAfterRead = false;
    const auto text = edit(shipped("m88"), "m88", BitsModule::Fuses, [&] {
        d().bRead->click();
        openAfterRead = d().isVisible();
        d().bOK->click();
    });
    EXPECT_TRUE(openAfterRead);
    EXPECT_EQ(chip.calls.size(), 2u);
    EXPECT_TRUE(d().bRead->isEnabled());
    ASSERT_EQ(dialogs.texts().size(), 1u);
    EXPECT_EQ(dialogs.texts()[0], "avrdude wrote no hfuse");
    EXPECT_EQ(text.value_or("none"), "  LOW: 0xE2\r  HIGH: 0xFF\r  EXTENDED: 0xFF\r");
}

TEST_F(ChangeBits, EachRowKindGetsItsInPlaceControl) {
    open(shipped("m8"));
    d().show();
    reg("LOW").SetRealValue(0xE1);
    const int w = valueColumn();

    select(row("LOW"));
    auto* edit = qobject_cast<QLineEdit*>(d().inPlaceControl());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "0xE1");

    select(row("LOW", "BODEN"));
    auto* box = qobject_cast<QCheckBox*>(d().inPlaceControl());
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isChecked());  // bit 6 of 0xE1 is 1: not programmed
    EXPECT_EQ(box->text(), "Brown-out detection enabled");
    // On the highlight colour, whether the tree has the focus or not.
    const QImage boxImage = box->grab().toImage();
    EXPECT_EQ(boxImage.pixel(boxImage.width() - 2, 1),
              d().palette().color(QPalette::Active, QPalette::Highlight).rgb());

    select(row("LOW", "SUT_CKSEL"));
    auto* combo = qobject_cast<QComboBox*>(d().inPlaceControl());
    ASSERT_NE(combo, nullptr);
    EXPECT_TRUE(combo->isEditable());
    EXPECT_EQ(combo->count(), 58);
    EXPECT_EQ(combo->maxVisibleItems(), 20);
    EXPECT_EQ(combo->currentText(), "Int. RC Osc. 1 MHz; Start-up time: 6 CK + 64 ms; default value");
    // Creating the controls changed nothing.
    EXPECT_EQ(reg("LOW").GetRealValue(), 0xE1);

    // In the value column of the selected row, to the row's right end.
    const QRect r = rowRect(row("LOW", "SUT_CKSEL"));
    EXPECT_EQ(combo->geometry(), QRect(w + 4, r.top(), r.width() - w - 4, 24));
    EXPECT_TRUE(combo->isVisible());
    // The controls of the rows selected before are gone.
    EXPECT_EQ(d().tvFuses->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(),
              1);
}

TEST_F(ChangeBits, TypingInTheEditBoxChangesTheRegisterAtEveryKey) {
    open(shipped("m8"));
    d().show();
    select(row("LOW"));
    auto* edit = qobject_cast<QLineEdit*>(d().inPlaceControl());
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    auto* boden = static_cast<korvalis::TBitFieldItem*>(d().fieldOf(row("LOW", "BODEN")));
    auto* bodlevel = static_cast<korvalis::TEnumeratorItem*>(d().fieldOf(row("LOW", "BODLEVEL")));
    const QRect bodenRow = rowRect(row("LOW", "BODEN"));
    const QImage before = painted().copy(bodenRow);

    struct Key {
        char key;
        std::uint16_t value;
    };
    for (const Key& k : {Key{'0', 0x00}, Key{'x', 0x00}, Key{'a', 0x0A}, Key{'1', 0xA1}}) {
        QTest::keyClick(edit, k.key);
        EXPECT_EQ(reg("LOW").GetRealValue(), k.value) << k.key;
    }
    EXPECT_EQ(edit->text(), "0xa1");
    EXPECT_TRUE(boden->GetValue());
    EXPECT_EQ(bodlevel->GetValueName(), "Brown-out detection at VCC=2.7 V");
    // The field row shows the new state of its flag.
    EXPECT_NE(painted().copy(bodenRow), before);
}

TEST_F(ChangeBits, CheckAndComboChangeTheirField) {
    open(shipped("m8"));
    d().show();
    select(row("LOW", "BODEN"));
    auto* box = qobject_cast<QCheckBox*>(d().inPlaceControl());
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(reg("LOW").GetRealValue(), 0xBF);

    select(row("HIGH", "BOOTSZ"));
    auto* combo = qobject_cast<QComboBox*>(d().inPlaceControl());
    ASSERT_NE(combo, nullptr);
    combo->setCurrentIndex(3);  // val 0: both bits programmed
    EXPECT_EQ(reg("HIGH").GetRealValue(), 0xF9);
    // A name in other case selects it; a text that is no name changes nothing.
    combo->setEditText("boot flash size=256 words boot address=$0f00");
    EXPECT_EQ(reg("HIGH").GetRealValue(), 0xFD);
    combo->setEditText("Boot Flash");
    EXPECT_EQ(reg("HIGH").GetRealValue(), 0xFD);
}

TEST_F(ChangeBits, AFieldValueWithoutANameShowsNothing) {
    // A two-bit field whose enumerator lists neither 2 nor 3.
    open(folder.write("progdata/gap.xml",
                      fusePart("<r name=\"LOW\"><bitfield name=\"CK\" text=\"Clock\" mask=\"0x03\" "
                               "enum=\"E\"/></r>",
                               "<enumerator name=\"E\"><v text=\"zero\" val=\"0\"/>"
                               "<v text=\"one\" val=\"1\"/></enumerator>")));
    d().show();
    const QRect r = rowRect(row("LOW", "CK"));
    const int w = valueColumn();
    const QImage image = painted();
    const QRgb base = d().tvFuses->palette().color(QPalette::Base).rgb();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = w; x < r.right(); ++x)
            ASSERT_EQ(image.pixel(x, y), base) << x << "," << y;

    select(row("LOW", "CK"));
    auto* combo = qobject_cast<QComboBox*>(d().inPlaceControl());
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentText(), "");
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_EQ(reg("LOW").GetRealValue(), 0xFF);

    // With a value that has a name, the same column does show it.
    d().tvFuses->clearSelection();
    reg("LOW").SetRealValue(0xFD);
    const QImage named = painted();
    bool drawn = false;
    for (int y = r.top(); y <= r.bottom() && !drawn; ++y)
        for (int x = w; x < r.right() && !drawn; ++x) drawn = named.pixel(x, y) != base;
    EXPECT_TRUE(drawn);
}

TEST_F(ChangeBits, RowsArePaintedByKind) {
    open(shipped("m8"));
    d().show();
    reg("HIGH").SetRealValue(0xD9);  // RSTDISBL unprogrammed, WDTON unprogrammed, SPIEN programmed
    const QImage image = painted();
    const QPalette colours = d().tvFuses->palette();
    auto background = [&](QTreeWidgetItem* node) {
        const QRect r = rowRect(node);
        return image.pixel(r.right() - 2, r.top() + 1);
    };
    EXPECT_EQ(background(row("HIGH")), colours.color(QPalette::Midlight).rgb());
    EXPECT_EQ(background(row("HIGH", "WDTON")), colours.color(QPalette::Base).rgb());
    EXPECT_EQ(background(row("HIGH", "BOOTSZ")), colours.color(QPalette::Base).rgb());
    EXPECT_NE(colours.color(QPalette::Midlight), colours.color(QPalette::Base));

    // The check box follows the flag: alike for alike states, else not.
    const int w = valueColumn();
    auto checkBox = [&](const char* field) {
        const QRect r = rowRect(row("HIGH", field));
        return image.copy(QRect(QPoint(w + 4, r.top() + 2), QPoint(w + 17, r.bottom() - 2)));
    };
    EXPECT_EQ(checkBox("RSTDISBL"), checkBox("WDTON"));
    EXPECT_NE(checkBox("RSTDISBL"), checkBox("SPIEN"));
    // Nothing of the row lies left of its text: no branch, no indentation.
    const QRect spien = rowRect(row("HIGH", "SPIEN"));
    for (int y = spien.top(); y <= spien.bottom(); ++y)
        for (int x = 0; x < 4; ++x)
            ASSERT_EQ(image.pixel(x, y), colours.color(QPalette::Base).rgb()) << x << "," << y;
}

TEST_F(ChangeBits, ResizingDropsTheInPlaceControl) {
    const std::vector<std::pair<const char*, std::function<void()>>> resizes = {
        {"header section", [&] { d().hcFuses->resizeSection(0, 150); }},
        {"dialog", [&] { d().resize(d().width() + 40, d().height() + 30); }},
    };
    for (const auto& [name, resize] : resizes) {
        SCOPED_TRACE(name);
        open(shipped("m8"));
        d().show();
        select(row("HIGH", "BOOTSZ"));
        QPointer<QWidget> control = d().inPlaceControl();
        ASSERT_FALSE(control.isNull());
        resize();
        QCoreApplication::processEvents();
        EXPECT_TRUE(control.isNull());
        EXPECT_EQ(d().inPlaceControl(), nullptr);
        EXPECT_TRUE(d().tvFuses->selectedItems().isEmpty());
    }
    // A new selection places its control by the new section width.
    select(row("LOW"));
    ASSERT_NE(d().inPlaceControl(), nullptr);
    EXPECT_EQ(d().inPlaceControl()->x(), 154);
}

TEST_F(ChangeBits, TheInPlaceControlFollowsItsRowWhenRegistersOpenOrClose) {
    open(shipped("m8"));
    d().show();
    select(row("HIGH", "WDTON"));
    ASSERT_NE(d().inPlaceControl(), nullptr);
    const int before = d().inPlaceControl()->y();
    row("LOW")->setExpanded(false);
    EXPECT_EQ(d().inPlaceControl()->y(), rowRect(row("HIGH", "WDTON")).top());
    EXPECT_LT(d().inPlaceControl()->y(), before);
    row("LOW")->setExpanded(true);
    EXPECT_EQ(d().inPlaceControl()->y(), before);
    // Its own register closed: the row is hidden, the control goes with it.
    row("HIGH")->setExpanded(false);
    EXPECT_EQ(d().inPlaceControl(), nullptr);
    EXPECT_TRUE(d().tvFuses->selectedItems().isEmpty());
}

TEST_F(ChangeBits, ReopeningReleasesTheControlBeforeTheItems) {
    const char* rows[][2] = {{"LOW", ""}, {"LOW", "BODEN"}, {"LOW", "SUT_CKSEL"}};
    for (const auto& pick : rows) {
        SCOPED_TRACE(std::string(pick[0]) + " " + pick[1]);
        open(shipped("m8"));
        d().show();
        select(row(pick[0], pick[1]));
        QPointer<QWidget> control = d().inPlaceControl();
        ASSERT_FALSE(control.isNull());
        control->setFocus();
        open(shipped("m8"), "m8", BitsModule::LockBits);
        EXPECT_TRUE(control.isNull());
        EXPECT_EQ(d().inPlaceControl(), nullptr);
        QCoreApplication::processEvents();
        painted();
        EXPECT_EQ(d().Text(), "  LOCKBIT: 0xFF\r");
    }
}

TEST_F(ChangeBits, AReadLeavesTheOpenControlAsItWas) {
    FakeChip chip{{{"lfuse", 0xE1}, {"hfuse", 0xD9}}};
    d().setRegisterReader(chip.reader());
    open(shipped("m8"));
    d().show();
    select(row("LOW"));
    auto* edit = qobject_cast<QLineEdit*>(d().inPlaceControl());
    ASSERT_NE(edit, nullptr);
    d().bRead->click();
    EXPECT_EQ(edit->text(), "0xFF");
    EXPECT_EQ(d().Text(), "  LOW: 0xE1\r  HIGH: 0xD9\r");
}

TEST_F(ChangeBits, AFaultyFileLeavesTheTreeAsItWas) {
    const auto bad = folder.write(
        "progdata/bad.xml",
        fusePart("<r name=\"LOW\"><bitfield name=\"A\" text=\"a\" mask=\"0x1\"/></r>"
                 "<r name=\"HIGH\"><bitfield name=\"B\" text=\"b\" mask=\"0xZ\"/></r>"));
    const auto notXml = folder.write("progdata/broken.xml", "<part><Signature>");
    for (const auto& file : {bad, notXml}) {
        SCOPED_TRACE(file.string());
        open(shipped("m8"), "m8", BitsModule::LockBits);
        EXPECT_THROW(open(file), korvalis::PartFileError);
        EXPECT_EQ(rowTexts(), (std::vector<QString>{"LOCKBIT", "  LB", "  BLB0", "  BLB1"}));
        EXPECT_EQ(d().windowTitle(), "Lock Bits");
    }
}

TEST_F(ChangeBits, AFileWithoutTheModuleOpensAnEmptyTree) {
    open(shipped("m8"));
    const auto noLock = folder.write("progdata/nolock.xml", fusePart("<r name=\"LOW\"/>"));
    open(noLock, "nolock", BitsModule::LockBits);
    EXPECT_EQ(d().tvFuses->topLevelItemCount(), 0);
    EXPECT_EQ(d().Text(), "");
}

// ---- the main window's buttons --------------------------------------------

class ProgrammerBits : public programmertest::ProgrammerTest {
protected:
    void SetUp() override {
        ProgrammerTest::SetUp();
        folder.write("progdata/m8.xml", fileText(shipped("m8")));
    }

    // Presses a button; `inside` runs when the dialog is up and closes it.
    void press(QToolButton* button, const std::function<void()>& inside) {
        QTimer watcher;
        watcher.setSingleShot(true);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            ++shown;
            title = forms->changeBits.windowTitle();
            inside();
        });
        watcher.start(0);
        button->click();
    }

    int shown = 0;
    QString title;
};

// Without a text the box can be neither checked nor used; the editor's OK
// gives it a text, and the box then stands as programming the registers is
// wished: fuses by default, lock bits only when asked for.
TEST_F(ProgrammerBits, OkWritesTheLabelAndEnablesTheCheckBox) {
    start();
    main().cbType->setCurrentIndex(main().cbType->findText("m8"));
    main().cbTypeSelect();
    struct Case {
        QToolButton* button;
        QLabel* label;
        QCheckBox* box;
        QString caption;
        QString text;
        bool wished;
    };
    const Case cases[] = {
        {main().sbFuses, main().lFuseBits, main().cbProgramFuses, "Fuses",
         "  LOW: 0xFF\r  HIGH: 0xFF\r", true},
        {main().sbLockBits, main().lLockBits, main().cbProgramLockBits, "Lock Bits",
         "  LOCKBIT: 0xFF\r", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        shown = 0;
        ASSERT_TRUE(c.button->isEnabled());
        press(c.button, [&] { forms->changeBits.bAbort->click(); });
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(c.label->text(), "");
        EXPECT_FALSE(c.box->isEnabled());
        EXPECT_FALSE(c.box->isChecked());

        press(c.button, [&] { forms->changeBits.bOK->click(); });
        EXPECT_EQ(shown, 2);
        EXPECT_EQ(title, c.caption);
        EXPECT_EQ(c.label->text(), c.text);
        EXPECT_TRUE(c.box->isEnabled());
        EXPECT_EQ(c.box->isChecked(), c.wished);

        // Unchecked by the user, it stays so through the next OK.
        c.box->setChecked(false);
        press(c.button, [&] { forms->changeBits.bOK->click(); });
        EXPECT_FALSE(c.box->isChecked());
    }
}

// "lesen" behind the main window's button: the system's avrdude from the
// tools folder reads the simulated chip.
class ProgrammerBitsRead : public ProgrammerBits {
protected:
    void SetUp() override {
        ProgrammerBits::SetUp();
        std::filesystem::create_directories(folder.path() / "tools");
        std::filesystem::create_symlink(TOOLS_AVRDUDE, folder.path() / "tools/avrdude");
        board = world.addProgrammer("m8");
        world.edit([&](simusb::WorldState& s) {
            simusb::Target& t = s.boards[board].target;
            t.lfuse = 0xE4;
            t.hfuse = 0xC9;
            t.lock = 0xFC;
        });
        start();
        main().cbType->setCurrentIndex(main().cbType->findText("m8"));
        main().cbTypeSelect();
    }

    // Opens the editor from `button`, presses "lesen", and closes it with OK;
    // `visibleAfterRead` tells whether the editor was still open then.
    void readAndTakeIt(QToolButton* button, bool& visibleAfterRead) {
        press(button, [&] {
            forms->changeBits.bRead->click();
            visibleAfterRead = forms->changeBits.isVisible();
            forms->changeBits.bOK->click();
        });
    }

    int board = 0;
};

TEST_F(ProgrammerBitsRead, ShowsTheChipsRegisters) {
    bool open = false;
    readAndTakeIt(main().sbFuses, open);
    EXPECT_TRUE(open);
    EXPECT_EQ(main().lFuseBits->text(), "  LOW: 0xE4\r  HIGH: 0xC9\r");
    readAndTakeIt(main().sbLockBits, open);
    EXPECT_EQ(main().lLockBits->text(), "  LOCKBIT: 0xFC\r");
    EXPECT_TRUE(dialogs.requests.empty());
}

TEST_F(ProgrammerBitsRead, AChipThatDoesNotAnswerEndsWithTheErrorAndTheEditorStaysOpen) {
    world.edit([&](simusb::WorldState& s) { s.boards[board].target.answersLeft = 0; });
    bool open = false;
    readAndTakeIt(main().sbFuses, open);
    EXPECT_TRUE(open);
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_NE(dialogs.texts()[0].indexOf("LOW"), -1) << dialogs.texts()[0].toStdString();
    // Nothing was read: the registers keep their unprogrammed value.
    EXPECT_EQ(main().lFuseBits->text(), "  LOW: 0xFF\r  HIGH: 0xFF\r");
}

// With a second device beside the board that avrdude could open, a plain
// USBasp or another programmer board, no register is read: avrdude might
// read another chip than the one identified.
TEST_F(ProgrammerBitsRead, NoReadWhileAvrdudeCouldOpenAnotherDevice) {
    for (bool plain : {true, false}) {
        SCOPED_TRACE(plain ? "plain USBasp" : "programmer board");
        dialogs.requests.clear();
        const int other = plain ? world.addPlainUsbasp("m8") : world.addProgrammer("m8");
        world.edit([&](simusb::WorldState& s) { s.boards[other].target.lfuse = 0xA5; });
        main().WndCallback();
        world.clearTransfers();
        bool open = false;
        readAndTakeIt(main().sbFuses, open);
        EXPECT_TRUE(open);
        ASSERT_EQ(dialogs.requests.size(), 1u);
        EXPECT_EQ(dialogs.requests[0].kind, korvalis::DialogKind::Error);
        EXPECT_EQ(dialogs.texts()[0], programmertest::kLeaveOne);
        EXPECT_TRUE(world.transfers().empty()) << "avrdude did not start";
        EXPECT_EQ(main().lFuseBits->text(), "  LOW: 0xFF\r  HIGH: 0xFF\r");
        world.unplug(other);
        main().WndCallback();
    }
    // One board again: the read is as before.
    dialogs.requests.clear();
    bool open = false;
    readAndTakeIt(main().sbFuses, open);
    EXPECT_TRUE(dialogs.requests.empty());
    EXPECT_EQ(main().lFuseBits->text(), "  LOW: 0xE4\r  HIGH: 0xC9\r");
}

// The fuse texts make the programming panel taller and the status list
// smaller; its newest line stays in view.
TEST_F(ProgrammerBits, AfterOkTheNewestStatusLineStaysInView) {
    start();
    main().cbType->setCurrentIndex(main().cbType->findText("m8"));
    main().cbTypeSelect();
    for (int i = 0; i < 40; ++i) main().Status(QStringLiteral("Zeile %1").arg(i), true);
    QListWidget* list = main().lbStatus;
    const auto newestInView = [list] {
        QCoreApplication::processEvents();
        const QRect line = list->visualItemRect(list->item(list->count() - 1));
        return !line.isEmpty() && list->viewport()->rect().contains(line);
    };
    ASSERT_TRUE(newestInView());
    const int before = list->viewport()->height();
    press(main().sbFuses, [&] { forms->changeBits.bOK->click(); });
    ASSERT_EQ(main().lFuseBits->text(), "  LOW: 0xFF\r  HIGH: 0xFF\r");
    ASSERT_TRUE(guitest::waitUntil([&] { return list->viewport()->height() < before; }))
        << "the list was not made smaller";
    EXPECT_TRUE(newestInView());
    EXPECT_EQ(list->currentRow(), list->count() - 1);
}

TEST_F(ProgrammerBits, NothingHappensWithoutASelectedPart) {
    start();
    main().cbType->setCurrentIndex(-1);
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (!forms->changeBits.isVisible()) return;
        ++shown;
        forms->changeBits.reject();
    });
    watcher.start(0);
    main().sbFusesClick();
    main().sbLockBitsClick();
    guitest::settle(20);
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(forms->changeBits.tvFuses->topLevelItemCount(), 0);
    EXPECT_EQ(main().lFuseBits->text(), "");
    EXPECT_EQ(main().lLockBits->text(), "");
}

TEST_F(ProgrammerBits, AFaultyPartFileIsReportedAndTheDialogStaysShut) {
    folder.write("progdata/bad.xml",
                 "<part><Signature><b>1</b><b>2</b><b>3</b></Signature><templates>"
                 "<module class=\"FUSE\"><registers><r name=\"LOW\">"
                 "<bitfield name=\"A\" text=\"a\" mask=\"nine\"/></r></registers></module>"
                 "</templates></part>");
    start();
    main().cbType->setCurrentIndex(main().cbType->findText("bad"));
    dialogs.requests.clear();
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (!forms->changeBits.isVisible()) return;
        ++shown;
        forms->changeBits.reject();
    });
    watcher.start(0);
    main().sbFuses->setEnabled(true);
    main().sbFuses->click();
    guitest::settle(20);
    EXPECT_EQ(shown, 0);
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].kind, korvalis::DialogKind::Error);
    EXPECT_EQ(main().lFuseBits->text(), "");
}

}  // namespace
