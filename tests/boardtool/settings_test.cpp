// The board tool's stored settings and its language menu: korvalis.xml in
// the user's settings folder, read at start and written when the window
// closes.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QLabel>
#include <QListWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "boardtoolfixture.h"
#include "gui/infodialog.h"
#include "platform/utils.h"
#include "toolsettings.h"

namespace {

namespace ts = korvalis::toolsettings;

// Helpers for the settings tests: write a settings file as an earlier run would, read back what
// the tool stored, give the tool a language list and catalogues, and find or inspect the items of
// its language menu.
class BoardToolSettings : public BoardToolFixture {
protected:
    // The same folder and file name that the tool itself uses, so tests can remove, damage or
    // check the real file.
    std::filesystem::path settingsFile() const {
        return std::filesystem::path(korvalis::GetConfigDir(ts::kFolderName)) / ts::kFileName;
    }

    // A new store each call, with the tool's shape and list of stored values, so each read sees
    // only what is on disk; its callback drops any message.
    korvalis::SettingsStore store() const {
        return korvalis::SettingsStore(korvalis::GetConfigDir(ts::kFolderName),
                                       std::string(ts::kFileName), ts::kShape, ts::storedValues(),
                                       [](const std::string&) {});
    }

    // A settings file as an earlier run would have left it.
    void storeSettings(const std::map<std::string, std::string>& values) {
        // The file is read first, so keys it already holds and that are not in values keep their
        // stored text.
        korvalis::SettingsStore earlier = store();
        earlier.restore();
        for (const auto& [key, value] : values) earlier.setValue(key, value);
        ASSERT_TRUE(earlier.save());
    }

    std::map<std::string, std::string> storedSettings() {
        korvalis::SettingsStore later = store();
        // Read is expected here, so a close that wrote no file, or wrote one that cannot be
        // parsed, fails the test.
        EXPECT_EQ(later.restore(), korvalis::SettingsStore::RestoreResult::Read);
        std::map<std::string, std::string> out;
        // Only keys of the tool's value list that the file holds are returned, so a missing key
        // shows as a missing map entry and not as an empty value.
        for (const auto& value : ts::storedValues()) {
            if (later.contains(value.key)) out[value.key] = later.value(value.key);
        }
        return out;
    }

    // One language name per line; the menu gets one item per name.
    void languages(const std::string& list) { folder.write("languages/languages.txt", list); }

    // An English catalogue for two texts of the main window.
    void englishCatalogue() {
        // The German source texts are keyed by form and control, as in TFMAIN.miLanguage.Caption.
        // The de catalogue maps each text to itself, so switching back to Deutsch puts the German
        // texts back.
        folder.write("languages/test.en.po",
                     "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                     "#: TFMAIN.miLanguage.Caption\nmsgid \"Sprache\"\nmsgstr \"Language\"\n\n"
                     "#: TFMAIN.acRefresh.Hint\nmsgid \"Liste aktualisieren\"\n"
                     "msgstr \"Refresh list\"\n");
        folder.write("languages/test.de.po",
                     "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                     "#: TFMAIN.miLanguage.Caption\nmsgid \"Sprache\"\nmsgstr \"Sprache\"\n\n"
                     "#: TFMAIN.acRefresh.Hint\nmsgid \"Liste aktualisieren\"\n"
                     "msgstr \"Liste aktualisieren\"\n");
    }

    // Gives nullptr when no item has that caption.
    QAction* languageItem(const QString& caption) {
        for (QAction* item : main().miLanguage->actions()) {
            if (item->text() == caption) return item;
        }
        return nullptr;
    }

    std::vector<QString> checkedLanguages() {
        std::vector<QString> out;
        for (QAction* item : main().miLanguage->actions()) {
            if (item->isChecked()) out.push_back(item->text());
        }
        return out;
    }

    // The old forms are dropped and built again, so the settings file is read afresh as at a new
    // start.
    void restart() {
        forms.reset();
        start();
    }
};

TEST_F(BoardToolSettings, FirstStartOpensAsDesignedAndClosingWritesEveryKey) {
    ASSERT_FALSE(std::filesystem::exists(settingsFile()));
    start();
    // With no file, the designed bounds 358, 109, 653 x 487 and a divider of 233 are used.
    EXPECT_EQ(main().x(), 358);
    EXPECT_EQ(main().y(), 109);
    EXPECT_EQ(main().width(), 653);
    EXPECT_EQ(main().height(), 487);
    EXPECT_EQ(main().dividerWidth(), 233);
    EXPECT_EQ(main().Language, QStringLiteral("Deutsch"));
    EXPECT_EQ(main().miLanguage->title(), QStringLiteral("Sprache"));
    EXPECT_EQ(main().acRefresh->toolTip(), QStringLiteral("Liste aktualisieren"));
    EXPECT_TRUE(main().miLanguage->actions().isEmpty()) << "no languages.txt, no items";

    main().close();
    // All six keys are written at close, including those that were never changed from the design.
    const std::map<std::string, std::string> expected{
        {"TOP", "109"},      {"LEFT", "358"},      {"WIDTH", "653"},
        {"HEIGHT", "487"},   {"HDIVIDER", "233"},  {"LANGUAGE", "Deutsch"}};
    EXPECT_EQ(storedSettings(), expected);
}

TEST_F(BoardToolSettings, StoredBoundsAndDividerAreRestoredAndNoNumberKeepsTheDesign) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> stored;
        int left, top, width, height, divider;
    };
    // Each key is read on its own, and any text that is not a whole number keeps that key's design
    // value. In "no numbers", the letter O in 7OO, the empty string and 1.5 are all rejected. In
    // "some numbers", " 5" with its leading space and "abc" fall back to 109 and 487.
    const Case cases[] = {
        {"all numbers", {{"LEFT", "40"}, {"TOP", "30"}, {"WIDTH", "700"}, {"HEIGHT", "500"},
                         {"HDIVIDER", "300"}}, 40, 30, 700, 500, 300},
        {"no numbers", {{"LEFT", "x"}, {"TOP", ""}, {"WIDTH", "7OO"}, {"HEIGHT", "1.5"},
                        {"HDIVIDER", "wide"}}, 358, 109, 653, 487, 233},
        {"some numbers", {{"LEFT", "12"}, {"TOP", " 5"}, {"WIDTH", "680"}, {"HEIGHT", "abc"},
                          {"HDIVIDER", "180"}}, 12, 109, 680, 487, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is removed so each case starts only from the keys it lists.
        std::filesystem::remove(settingsFile());
        storeSettings(c.stored);
        restart();
        EXPECT_EQ(main().x(), c.left);
        EXPECT_EQ(main().y(), c.top);
        EXPECT_EQ(main().width(), c.width);
        EXPECT_EQ(main().height(), c.height);
        EXPECT_EQ(main().dividerWidth(), c.divider);
    }
}

// The offscreen screen is 1024 x 768 and draws a frame of two pixels on
// each side; LEFT and TOP are the frame's corner.
TEST_F(BoardToolSettings, BoundsOffTheScreenAreBroughtOntoItAndStoredSoOnClose) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> stored;
        int left, top, width, height;
    };
    // The frame adds 4 to each size, so left can be at most 1024 - 653 - 4 = 367. A height of
    // 99999 is cut to 768 - 4 = 764, which pushes top to 0. Any size is cut to 1020 x 764, and
    // negative positions go to 0. In the last case, the design left of 358 with a width of 1020
    // would leave the screen, so left becomes 0. Top stays 109, because 109 + 487 + 4 = 600 fits.
    const Case cases[] = {
        {"left 99999", {{"LEFT", "99999"}}, 367, 109, 653, 487},
        {"height 99999", {{"HEIGHT", "99999"}}, 358, 0, 653, 764},
        {"far up left", {{"LEFT", "-99999"}, {"TOP", "-2147483648"}}, 0, 0, 653, 487},
        {"int max", {{"LEFT", "2147483647"}, {"TOP", "2147483647"}, {"WIDTH", "2147483647"},
                     {"HEIGHT", "2147483647"}}, 0, 0, 1020, 764},
        {"too large, no number left", {{"LEFT", "x"}, {"WIDTH", "3000"}}, 0, 109, 1020, 487},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(settingsFile());
        storeSettings(c.stored);
        restart();
        const QRect screen = main().screen()->availableGeometry();
        // The whole frame, not just the client area, must lie within the screen's usable area.
        EXPECT_TRUE(screen.contains(main().frameGeometry()));
        EXPECT_EQ(main().pos(), QPoint(c.left, c.top));
        EXPECT_EQ(main().size(), QSize(c.width, c.height));

        // Close stores the corrected bounds, not the numbers the file held.
        main().close();
        std::map<std::string, std::string> onScreen = storedSettings();
        EXPECT_EQ(onScreen["LEFT"], std::to_string(c.left));
        EXPECT_EQ(onScreen["TOP"], std::to_string(c.top));
        EXPECT_EQ(onScreen["WIDTH"], std::to_string(c.width));
        EXPECT_EQ(onScreen["HEIGHT"], std::to_string(c.height));
    }
}

TEST_F(BoardToolSettings, AWindowThatFitsComesBackExactlyWhereItWasAlsoAtTheScreensEdge) {
    // 1024 - 653 - 4 and 768 - 487 - 4: the frame touches the lower right corner.
    const std::map<std::string, std::string> cases[] = {
        {{"LEFT", "20"}, {"TOP", "30"}, {"WIDTH", "700"}, {"HEIGHT", "500"}},
        {{"LEFT", "367"}, {"TOP", "277"}, {"WIDTH", "653"}, {"HEIGHT", "487"}},
        {{"LEFT", "0"}, {"TOP", "0"}, {"WIDTH", "1020"}, {"HEIGHT", "764"}},
    };
    // Each case already fits on the screen, the last one filling it exactly, so nothing is moved
    // and the bounds go back into the file unchanged.
    for (const auto& bounds : cases) {
        // The LEFT values differ in each case, so they are enough to tell the cases apart.
        SCOPED_TRACE(bounds.at("LEFT"));
        std::filesystem::remove(settingsFile());
        storeSettings(bounds);
        restart();
        EXPECT_EQ(main().pos(), QPoint(std::stoi(bounds.at("LEFT")), std::stoi(bounds.at("TOP"))));
        EXPECT_EQ(main().size(),
                  QSize(std::stoi(bounds.at("WIDTH")), std::stoi(bounds.at("HEIGHT"))));
        main().close();
        std::map<std::string, std::string> written = storedSettings();
        for (const auto& [key, value] : bounds) EXPECT_EQ(written[key], value) << key;
    }
}

TEST_F(BoardToolSettings, TheDividerAsLeftIsStoredAndComesBack) {
    start();
    // The second pane gets the rest of the splitter's width, so the first pane and dividerWidth
    // become exactly 310.
    main().Splitter1->setSizes({310, main().Splitter1->width() - 310});
    ASSERT_EQ(main().dividerWidth(), 310);
    main().close();
    EXPECT_EQ(storedSettings()["HDIVIDER"], "310");
    restart();
    EXPECT_EQ(main().dividerWidth(), 310);
}

// Whatever number is stored, the board list and the page stay in sight,
// each at least as wide as it needs, with the divider between them; the
// divider so found is what the next close stores.
TEST_F(BoardToolSettings, AStoredDividerBeyondTheWindowLeavesTheListAndThePageInSight) {
    struct Case {
        const char* stored;
        bool atThePagesLeast;
    };
    // Large numbers push the divider right until the page has only its least width. Zero and
    // negative numbers push it left until the list has only its least width.
    const Case cases[] = {{"2147483647", true}, {"2147483000", true}, {"100000", true},
                          {"0", false},         {"-5", false},         {"-2147483648", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        std::filesystem::remove(settingsFile());
        storeSettings({{"HDIVIDER", c.stored}});
        restart();
        // Lets the window finish its layout before the sizes are read.
        guitest::settle(20);
        QSplitter* splitter = main().Splitter1;
        const QList<int> sizes = splitter->sizes();
        ASSERT_EQ(sizes.size(), 2);
        const int listLeast = main().pSelect->minimumSizeHint().width();
        const int pageLeast = main().Panel1->minimumSizeHint().width();
        EXPECT_GE(sizes[0], listLeast);
        EXPECT_GE(sizes[1], pageLeast);
        // The two panes and the handle between them fill the splitter exactly.
        EXPECT_EQ(sizes[0] + sizes[1] + splitter->handleWidth(), splitter->width());
        EXPECT_EQ(main().pSelect->width(), sizes[0]);
        // The pane that stops at its least width is the one on the side the stored number pushed
        // toward.
        EXPECT_EQ(sizes[c.atThePagesLeast ? 1 : 0], c.atThePagesLeast ? pageLeast : listLeast);
        EXPECT_TRUE(main().lbProgrammer->isVisible());
        EXPECT_GT(main().lbProgrammer->width(), 0);
        EXPECT_TRUE(main().pChild->isVisible());

        main().close();
        // The corrected divider is the one stored, and the next start gets back the same sizes.
        EXPECT_EQ(storedSettings()["HDIVIDER"], std::to_string(sizes[0]));
        restart();
        guitest::settle(20);
        EXPECT_EQ(main().Splitter1->sizes(), sizes) << "the next start finds it where it was";
    }
}

TEST_F(BoardToolSettings, AWindowClosedBeforeItWasShownStoresADividerWithinIt) {
    storeSettings({{"HDIVIDER", "2147483647"}, {"WIDTH", "700"}});
    // The forms are built without start, so the window is never shown or laid out.
    forms = createBoardToolForms();
    ASSERT_FALSE(main().isVisible());
    main().close();
    const int stored = std::stoi(storedSettings()["HDIVIDER"]);
    EXPECT_GE(stored, main().pSelect->minimumSizeHint().width());
    // Even unshown, the divider is kept within the stored width of 700, leaving room for the page.
    EXPECT_LE(stored, 700 - main().Panel1->minimumSizeHint().width());
}

TEST_F(BoardToolSettings, StoredLanguageDifferingInCaseChecksItsItemAndIsKeptAsStored) {
    struct Case {
        const char* stored;
        const char* item;
    };
    // The stored name matches its item whatever the case, also for the non-ASCII Ç and ç. Language
    // still keeps the spelling as stored.
    const Case cases[] = {{"eNGLISH", "English"}, {"FRANÇAIS", "Français"}, {"français", "Français"}};
    languages("Deutsch\nEnglish\nFrançais\n");
    englishCatalogue();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        storeSettings({{"LANGUAGE", c.stored}});
        restart();
        // Exactly one item is checked.
        EXPECT_EQ(checkedLanguages(), std::vector<QString>{QString::fromUtf8(c.item)});
        EXPECT_EQ(main().Language, QString::fromUtf8(c.stored));
    }
}

TEST_F(BoardToolSettings, AStoredLanguageInOtherCaseIsAppliedAndLosesItsMarkWhenAnotherIsPicked) {
    languages("Deutsch\nEnglish\n");
    englishCatalogue();
    storeSettings({{"LANGUAGE", "eNGLISH"}});
    start();
    EXPECT_EQ(main().miLanguage->title(), QStringLiteral("Language")) << "its catalogue applied";
    // Picking Deutsch takes the mark off English and applies the de catalogue, which brings back
    // the German titles.
    languageItem(QStringLiteral("Deutsch"))->trigger();
    EXPECT_EQ(checkedLanguages(), std::vector<QString>{QStringLiteral("Deutsch")});
    EXPECT_EQ(main().miLanguage->title(), QStringLiteral("Sprache"));
}

TEST_F(BoardToolSettings, AStoredLanguageTheListLacksChecksNothingAndIsWrittenBackUnchanged) {
    languages("Deutsch\nEnglish\n");
    englishCatalogue();
    storeSettings({{"LANGUAGE", "Klingonisch"}});
    start();
    // A name the list lacks checks no item; Language falls back to Deutsch and the texts stay
    // German, yet the stored name is written back unchanged at close.
    EXPECT_TRUE(checkedLanguages().empty());
    EXPECT_EQ(main().Language, QStringLiteral("Deutsch"));
    EXPECT_EQ(main().miLanguage->title(), QStringLiteral("Sprache"));
    main().close();
    EXPECT_EQ(storedSettings()["LANGUAGE"], "Klingonisch");
}

TEST_F(BoardToolSettings, APickedLanguageIsAppliedStoredAtCloseAndTakenAtTheNextStart) {
    languages("Deutsch\nEnglish\n");
    englishCatalogue();
    start();
    ASSERT_EQ(checkedLanguages(), std::vector<QString>{QStringLiteral("Deutsch")});
    QAction* english = languageItem(QStringLiteral("English"));
    ASSERT_NE(english, nullptr);
    english->trigger();
    EXPECT_EQ(checkedLanguages(), std::vector<QString>{QStringLiteral("English")});
    EXPECT_EQ(main().Language, QStringLiteral("English"));
    EXPECT_EQ(main().acRefresh->toolTip(), QStringLiteral("Refresh list"));
    // Picking a language only changes the window; the file is written only when the window closes.
    EXPECT_FALSE(std::filesystem::exists(settingsFile())) << "written only at close";

    // Picking the language in force keeps it checked.
    english->trigger();
    EXPECT_EQ(checkedLanguages(), std::vector<QString>{QStringLiteral("English")});

    main().close();
    EXPECT_EQ(storedSettings()["LANGUAGE"], "English");
    restart();
    EXPECT_EQ(checkedLanguages(), std::vector<QString>{QStringLiteral("English")});
    EXPECT_EQ(main().miLanguage->title(), QStringLiteral("Language"));

    languageItem(QStringLiteral("Deutsch"))->trigger();
    EXPECT_EQ(checkedLanguages(), std::vector<QString>{QStringLiteral("Deutsch")});
    EXPECT_EQ(main().acRefresh->toolTip(), QStringLiteral("Liste aktualisieren"));
}

TEST_F(BoardToolSettings, ADamagedSettingsFileIsKeptAsideAndTheDesignUsed) {
    std::filesystem::create_directories(settingsFile().parent_path());
    // The element is never closed, so the file cannot be parsed.
    std::ofstream(settingsFile()) << "<CONFIG><fMain TOP=\"5\"";
    start();
    // The damaged file is kept under a .bad name, and the design bounds are used.
    EXPECT_TRUE(std::filesystem::exists(settingsFile().string() + ".bad"));
    EXPECT_EQ(main().y(), 109);
    main().close();
    // Close then writes a new file from the design values.
    EXPECT_EQ(storedSettings()["TOP"], "109");
}

TEST_F(BoardToolSettings, AnUnwritableSettingsFolderLetsTheWindowCloseAndSaysWhy) {
    start();
    // A plain file where the settings folder should be.
    std::filesystem::remove_all(settingsFile().parent_path());
    std::ofstream(settingsFile().parent_path().string()) << "in the way";
    testing::internal::CaptureStderr();
    // A failed save still lets the window close, and the message on stderr names korvalis.xml.
    EXPECT_TRUE(main().close());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("korvalis.xml"), std::string::npos) << said;
    EXPECT_FALSE(main().isVisible());
}

// Where an item of the window's menu bar is drawn, in the bar's
// coordinates; empty when no shown bar holds it.
QRect drawnAt(QMenuBar* bar, QAction* item) {
    // The bar's own items are looked up first. Otherwise only visible menu bars inside it are
    // searched, and their item rectangle is shifted by the inner bar's origin into the outer bar's
    // coordinates. An empty QRect means no such bar holds the item.
    if (bar->actions().contains(item)) return bar->actionGeometry(item);
    for (QMenuBar* inner : bar->findChildren<QMenuBar*>()) {
        if (inner->isVisible() && inner->actions().contains(item)) {
            return inner->actionGeometry(item).translated(inner->mapTo(bar, QPoint(0, 0)));
        }
    }
    return {};
}

TEST_F(BoardToolSettings, TheInfoItemStandsAtTheRightEndOfTheMenuBarAndShowsTheFilledDialog) {
    start();
    EXPECT_EQ(main().MainMenu1->actions().value(0), main().miLanguage->menuAction());
    EXPECT_EQ(main().miInfo->text(), QStringLiteral("Info"));
    EXPECT_EQ(main().miInfo->menu(), nullptr) << "an entry without sub-items";
    // The layout is checked both at the design width and at a width wider than the 1024-pixel
    // screen.
    for (int width : {653, 1100}) {
        SCOPED_TRACE(width);
        main().resize(width, main().height());
        guitest::settle(20);
        QMenuBar* bar = main().MainMenu1;
        const QRect info = drawnAt(bar, main().miInfo);
        const QRect language = drawnAt(bar, main().miLanguage->menuAction());
        ASSERT_FALSE(info.isEmpty());
        // At the right end means within 12 pixels of the bar's right edge, and never beyond it.
        EXPECT_GE(info.right(), bar->width() - 12) << "at the right end";
        EXPECT_LE(info.right(), bar->width());
        EXPECT_LT(language.right(), bar->width() / 4) << "Sprache stays at the left";
        EXPECT_EQ(info.center().y(), language.center().y()) << "one row";
    }

    TfInfo* info = main().fInfo;
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->parent(), &main());
    EXPECT_EQ(info->lName->text(), QStringLiteral("Korvalis Tool"));
    EXPECT_EQ(info->lVersion->text(), QStringLiteral("Version 4.08 Build 0"));
    EXPECT_FALSE(info->lCopyright->text().isEmpty());
    const QString licence = info->mInfo->toPlainText();
    // The licence text starts with the name lines and a German Lizenz heading.
    EXPECT_TRUE(licence.startsWith(QStringLiteral("Korvalis\nKorvalis Tool\n\nLizenz:\n"))) << licence.toStdString();
    EXPECT_TRUE(licence.contains(QStringLiteral("Haftung")));

    bool shown = false;
    // The timer fires only once an event loop runs. The test relies on trigger showing the dialog
    // inside one, where this records that the dialog is visible and closes it so trigger can
    // return.
    QTimer::singleShot(0, info, [&] {
        shown = info->isVisible();
        info->bCloseClick();
    });
    main().miInfo->trigger();
    EXPECT_TRUE(shown);
    EXPECT_FALSE(info->isVisible());
}

}  // namespace
