// The board tool on the smallest screen it is made for, 800 x 600
// (support/smallscreen.json): the window opens on it whole, with the menu's
// "Info" in sight, whichever page is docked, and a stored divider leaves the
// board list and the page in sight.
#include <QAction>
#include <QGuiApplication>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "board/boardprotocol.h"
#include "boardtoolfixture.h"
#include "pageform.h"
#include "platform/utils.h"
#include "toolsettings.h"

namespace {

namespace ts = korvalis::toolsettings;

class SmallScreen : public BoardToolFixture {
protected:
    void SetUp() override {
        BoardToolFixture::SetUp();
        // The 800 x 600 check on the whole screen guards every later containment check, which
        // compares against this screen and would prove nothing on a larger one.
        ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 800, 600))
            << "run with the small test screen";
    }

    // availableGeometry leaves out the areas the desktop reserves, such as a panel, so a window
    // reaching under one fails.
    QRect screen() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

    // Where a menu item is drawn on the screen; empty when no shown bar holds it.
    QRect onScreen(QAction* item) {
        // The item is searched for in the main bar first, then in any nested menu bar that is
        // shown; hidden inner bars are skipped because nothing of theirs is drawn.
        QMenuBar* bar = main().MainMenu1;
        if (bar->actions().contains(item)) {
            // actionGeometry is relative to the bar, so it is moved by the bar's global origin: an
            // item at (500,0) in a bar at (100,20) ends up at (600,20).
            return bar->actionGeometry(item).translated(bar->mapToGlobal(QPoint(0, 0)));
        }
        for (QMenuBar* inner : bar->findChildren<QMenuBar*>()) {
            if (inner->isVisible() && inner->actions().contains(item)) {
                return inner->actionGeometry(item).translated(inner->mapToGlobal(QPoint(0, 0)));
            }
        }
        return {};
    }

    // frameGeometry includes the window's frame, so a title bar pushed off the screen also fails.
    void expectWholeOnTheScreen() {
        EXPECT_TRUE(screen().contains(main().frameGeometry()))
            << main().frameGeometry().x() << "," << main().frameGeometry().y() << " "
            << main().frameGeometry().width() << "x" << main().frameGeometry().height();
        const QRect info = onScreen(main().miInfo);
        // An empty rect stops the test here, since the containment check below would only report a
        // less clear failure.
        ASSERT_FALSE(info.isEmpty()) << "Info is drawn";
        EXPECT_TRUE(screen().contains(info));
        // An empty rect is never contained, so a Language menu missing from every shown bar also
        // fails.
        EXPECT_TRUE(screen().contains(onScreen(main().miLanguage->menuAction())));
    }

    // The divider is written before start(), so the window reads it as it opens; restore() first
    // keeps the other stored values in the file.
    void storeDivider(const std::string& value) {
        korvalis::SettingsStore earlier(korvalis::GetConfigDir(ts::kFolderName),
                                        std::string(ts::kFileName), ts::kShape, ts::storedValues(),
                                        [](const std::string&) {});
        earlier.restore();
        earlier.setValue(ts::kHDivider, value);
        ASSERT_TRUE(earlier.save());
    }
};

TEST_F(SmallScreen, FreshSettingsOpenTheWindowWholeOnTheScreenWithInfoInSight) {
    // One bootloader and four boards give the five list rows asserted below.
    world.addBootloader(board::CONTROLLER_ATMEGA88, 64);
    world.addBoard(board::PROGRAMMER_TYPE_USBASP);
    world.addBoard(board::PROGRAMMER_TYPE_I2C_ADAPTER);
    world.addBoard(board::PROGRAMMER_TYPE_BITBANGING_ADAPTER);
    world.addBoard(board::PROGRAMMER_TYPE_TAKT);
    start();
    guitest::settle(20);
    EXPECT_EQ(main().size(), QSize(ts::kDesignedWidth, ts::kDesignedHeight));
    expectWholeOnTheScreen();
    ASSERT_EQ(main().lbProgrammer->count(), 5);
    // Each row is selected in turn, so the check runs with each docked page.
    for (int row = 0; row < main().lbProgrammer->count(); ++row) {
        SCOPED_TRACE(main().lbProgrammer->item(row)->text().toStdString());
        main().lbProgrammer->setCurrentRow(row);
        guitest::settle(20);
        ASSERT_EQ(main().pChild->findChildren<TPageForm*>(Qt::FindDirectChildrenOnly).size(), 1)
            << "a page is docked";
        expectWholeOnTheScreen();
    }
}

TEST_F(SmallScreen, AStoredDividerNearTheLargestNumberLeavesTheListAndThePageInSight) {
    // 2147483647 is the largest 32-bit int.
    storeDivider("2147483647");
    start();
    guitest::settle(20);
    expectWholeOnTheScreen();
    const QList<int> sizes = main().Splitter1->sizes();
    // value() returns 0 for a missing pane, which fails the check.
    EXPECT_GE(sizes.value(0), main().pSelect->minimumSizeHint().width());
    EXPECT_GE(sizes.value(1), main().Panel1->minimumSizeHint().width());
    EXPECT_TRUE(screen().contains(main().pChild->rect().translated(main().pChild->mapToGlobal(QPoint(0, 0)))));
    EXPECT_TRUE(main().lbProgrammer->isVisible());
}

}  // namespace
