// The help pages shipped beside tessaro: one for every page the program asks
// for, and every link in them leads somewhere.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <set>
#include <string>

#include "board/boardprotocol.h"
#include "guitest.h"
#include "helpdepth.h"
#include "helplinks.h"
#include "helpnames.h"
#include "helpnesting.h"
#include "platform/programdir.h"
#include "toolhelp.h"
#include "uintfstrconsts.h"

namespace {

// Checks the help pages in the directory named by KORVALIS_HELP_DIR against a TfToolHelp page.
// Each name the program builds for a firmware must open a page that is not the no-help text. Each
// shipped .html file must stay within a nesting depth of 16 and open by its base name. Each link
// must name another shipped page, or be a web address opened in a new window. The fixture sets the
// program directory to the help directory's parent before it builds the page, and clears that
// setting after it drops the page.
const QString kHelpDir = QStringLiteral(KORVALIS_HELP_DIR);

// Every name the program passes to OpenHelp for a firmware: the main window's
// page of each programmer type, the bootloader page's page of each kind's
// firmware file and of an entry without a kind, and of a file of one's own.
std::set<std::string> namesTheProgramOpens() {
    std::set<std::string> names;
    // Walks every value a byte can hold. A type without a firmware page gives an empty string and
    // is skipped. Each type with a kind adds the entry page of a file named after the kind plus
    // "_1.0". Because the result is a set, types that share a page count once.
    for (int type = 0; type <= 255; ++type) {
        if (const std::string page = help::firmwarePage(type); !page.empty()) names.insert(page);
        if (const std::string_view kind = help::firmwareKind(type); !kind.empty()) {
            names.insert(help::entryPage(std::string(kind) + "_1.0"));
        }
    }
    names.insert(help::entryPage("Firmware"));
    names.insert(help::ownFirmwarePage());
    return names;
}

class ShippedHelp : public ::testing::Test {
protected:
    void SetUp() override {
        // The application object must exist before any widget, and the program directory must be
        // set before the page is built.
        guitest::app();
        korvalis::SetProgramDir(QFileInfo(kHelpDir).absolutePath());
        page = std::make_unique<TfToolHelp>();
    }
    void TearDown() override {
        // The page is destroyed before the program directory is cleared, the reverse of SetUp.
        page.reset();
        korvalis::SetProgramDir(QString());
    }
    std::unique_ptr<TfToolHelp> page;
};

TEST_F(ShippedHelp, EveryPageTheProgramOpensIsThere) {
    const std::set<std::string> names = namesTheProgramOpens();
    // Fewer than ten distinct names would mean the name builders stopped naming pages, and the
    // loop below would then prove little.
    ASSERT_GE(names.size(), 10u) << "nine kinds of firmware and the page of no kind";
    const QString noHelp = QString::fromStdString(uintfstrconsts::strNoHelp.text());
    for (const std::string& name : names) {
        page->OpenHelp(QString::fromStdString(name));
        const QString shown = page->HelpViewer->toPlainText();
        EXPECT_NE(shown, noHelp) << name;
        // Requiring the word Korvalis rules out a page that opens but is blank or belongs to
        // something else.
        EXPECT_TRUE(shown.contains(QStringLiteral("Korvalis"))) << name;
    }
}

TEST_F(ShippedHelp, EveryShippedPageIsWithinTheNestingLimitAndOpens) {
    const QStringList files = QDir(kHelpDir).entryList({QStringLiteral("*.html")}, QDir::Files);
    ASSERT_GE(files.size(), 10);
    const QString noHelp = QString::fromStdString(uintfstrconsts::strNoHelp.text());
    for (const QString& file : files) {
        QFile html(kHelpDir + QStringLiteral("/") + file);
        ASSERT_TRUE(html.open(QIODevice::ReadOnly)) << file.toStdString();
        const std::string text = html.readAll().toStdString();
        // Far from the limit, not just under it.
        EXPECT_FALSE(helpcases::nestsDeeperThan(text, 16)) << file.toStdString();
        // completeBaseName drops only the last suffix, so "a.b.html" is opened as "a.b".
        page->OpenHelp(QFileInfo(file).completeBaseName());
        EXPECT_NE(page->HelpViewer->toPlainText(), noHelp) << file.toStdString();
    }
}

TEST_F(ShippedHelp, EveryLinkLeadsToAPageOrIsAWebAddress) {
    const QStringList files = QDir(kHelpDir).entryList({QStringLiteral("*.html")}, QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    for (const QString& file : files) {
        QFile html(kHelpDir + QStringLiteral("/") + file);
        ASSERT_TRUE(html.open(QIODevice::ReadOnly)) << file.toStdString();
        const help::PreparedPage prepared = help::preparePage(html.readAll().toStdString());
        for (const help::Link& link : prepared.links) {
            const QString href = QString::fromStdString(link.href);
            // The target is compared without regard to case, so "_blank" and "_BLANK" both mean a
            // new window.
            const bool newWindow =
                QString::fromStdString(link.target).toUpper() == QStringLiteral("_BLANK");
            // A web address is skipped only when it opens in a new window. Without "_blank" it is
            // checked as a file below, and it fails.
            if (newWindow && help::isWebAddress(link.href)) continue;
            // Same-window links name a page without its extension, so "Intro" must exist as
            // Intro.html. New-window links must name the file exactly as written.
            const QString target = kHelpDir + QStringLiteral("/") + href +
                                   (newWindow ? QString() : QStringLiteral(".html"));
            EXPECT_TRUE(QFileInfo(target).isFile())
                << file.toStdString() << " links to " << link.href << ", which is no page";
        }
    }
}

}  // namespace
