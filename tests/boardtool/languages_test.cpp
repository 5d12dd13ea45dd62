// The shipped catalogues in the running board tool: switching to English
// and back to German reaches every window that exists.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>

#include "boardtoolfixture.h"
#include "gui/infodialog.h"
#include "messages.h"
#include "uintfstrconsts.h"

namespace {

class ShippedLanguages : public BoardToolFixture {
protected:
    void SetUp() override {
        BoardToolFixture::SetUp();
        std::filesystem::copy(KORVALIS_SHIPPED_LANGUAGES, folder.path() / "languages",
                              std::filesystem::copy_options::recursive);
        start();
    }
    void TearDown() override {
        BoardToolFixture::TearDown();
        korvalis::Messages::resetAll();
    }

    void pick(const QString& language) {
        for (QAction* item : main().miLanguage->actions()) {
            if (item->text() == language) {
                item->trigger();
                return;
            }
        }
        FAIL() << "no item " << language.toStdString();
    }

    // Some texts of every window, as they show now.
    std::vector<QString> texts() {
        BoardToolForms& f = *forms;
        f.toolHelp.OpenHelp(QStringLiteral("no-such-page"));
        return {
            main().miLanguage->title(),
            main().acRefresh->toolTip(),
            main().SpeedButton2->toolTip(),
            main().lInfoListClear->text(),
            f.bringDeviceToBootmode.bAbort->text(),
            f.bringDeviceToBootmode.bRefreshList->toolTip(),
            f.bootloader.PageControl1->tabText(f.bootloader.PageControl1->indexOf(f.bootloader.tsOptions)),
            f.bootloader.lPageSize->text(),
            f.bootloader.bProgram->text(),
            f.bootloader.bStart->toolTip(),
            main().fInfo->bClose->text(),
            f.toolHelp.HelpViewer->toPlainText(),
            QString::fromStdString(uintfstrconsts::strErrorConnectingToDevice.text()),
        };
    }
};

TEST_F(ShippedLanguages, EnglishReachesEveryWindowAndGermanBringsTheBuiltInTextsBack) {
    ASSERT_EQ(main().miLanguage->actions().size(), 2);
    const std::vector<QString> german = texts();
    EXPECT_EQ(german[0], QStringLiteral("Sprache"));
    EXPECT_EQ(german[4], QStringLiteral("Abbrechen"));
    EXPECT_EQ(german[11], QStringLiteral("No Help avalible"));

    pick(QStringLiteral("English"));
    const std::vector<QString> english = texts();
    const std::vector<QString> expected{
        QStringLiteral("Language"),
        QStringLiteral("Refresh list"),
        QStringLiteral("Put into boot mode"),
        QStringLiteral("If the list is empty, your Korvalis may be running a firmware that is based "
                       "on a virtual COM port. In that case simply press the star button and enter "
                       "the name of the COM port in the window that appears."),
        QStringLiteral("Cancel"),
        QStringLiteral("Refresh the list of COM ports"),
        QStringLiteral("Options"),
        QStringLiteral("Page size"),
        QStringLiteral("Program"),
        QStringLiteral("Start the firmware"),
        QStringLiteral("Close"),
        QStringLiteral("No help available"),
        QStringLiteral("Error connecting to the device"),
    };
    EXPECT_EQ(english, expected);

    pick(QStringLiteral("Deutsch"));
    EXPECT_EQ(texts(), german);
}

TEST_F(ShippedLanguages, TheInfoDialogKeepsTheLicenceItWasFilledWith) {
    const QString licence = main().fInfo->mInfo->toPlainText();
    pick(QStringLiteral("English"));
    EXPECT_TRUE(QString::fromStdString(uintfstrconsts::strInfo.text())
                    .startsWith(QStringLiteral("Korvalis\nKorvalis Tool\n\nLicence:")));
    EXPECT_EQ(main().fInfo->mInfo->toPlainText(), licence) << "filled once, at start-up";
    EXPECT_EQ(main().fInfo->lName->text(), QStringLiteral("Korvalis Tool"));
}

}  // namespace
