// The help page: which document it shows, its links and its images.
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFragment>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "guitest.h"
#include "helplinks.h"
#include "messages.h"
#include "platform/programdir.h"
#include "toolhelp.h"

namespace {

// A 1x1 PNG.
const std::string kPixel(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\r"
    "IDATx\x9c\x63\xf8\xcf\xc0\xf0\x1f\0\x05\0\x01\xff\x89\x99=\x1d\0\0\0\0IEND\xae\x42`\x82",
    70);

class HelpPage : public ::testing::Test {
protected:
    void SetUp() override {
        guitest::app();
        korvalis::SetProgramDir(folder.qpath());
        page = std::make_unique<TfToolHelp>();
        help().openBrowser = [this](const std::string& site) {
            browsed.push_back(site);
            return true;
        };
    }
    void TearDown() override {
        page.reset();
        korvalis::SetProgramDir(QString());
        korvalis::Messages::resetAll();
    }

    QString shown() { return help().HelpViewer->toPlainText(); }

    // Clicks the n-th link of the shown document as the view reports it.
    void click(int n) {
        int seen = 0;
        QTextDocument* doc = help().HelpViewer->document();
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                if (format.isAnchor() && seen++ == n) {
                    emit help().HelpViewer->anchorClicked(QUrl(format.anchorHref()));
                    return;
                }
            }
        }
        FAIL() << "no link " << n;
    }

    QString helpDir() const { return folder.qpath() + "/help/"; }

    guitest::TempDir folder;
    std::unique_ptr<TfToolHelp> page;
    TfToolHelp& help() { return *page; }
    std::vector<std::string> browsed;
};

TEST_F(HelpPage, MissingPageShowsTheNoHelpDocumentAndKeepsOldPath) {
    folder.write("help/start.html", "<p>Start</p>");
    help().OpenHelp("start");
    EXPECT_EQ(shown(), "Start");
    help().OpenHelp("");
    EXPECT_EQ(shown(), "No Help avalible");
    EXPECT_EQ(help().oldPath(), helpDir());
}

TEST_F(HelpPage, NoHelpTextFollowsTheTranslation) {
    ASSERT_TRUE(korvalis::Messages::translate("uintfstrconsts.strnohelp", "Keine Hilfe vorhanden"));
    help().OpenHelp("missing");
    EXPECT_EQ(shown(), "Keine Hilfe vorhanden");
}

TEST_F(HelpPage, LinksWithoutANewWindowOpenHelpPages) {
    folder.write("help/one.html",
                 "<p><a href=\"two\">next</a> <a href='two.html'>wrong</a> "
                 "<a href=two target=_self>self</a></p>");
    folder.write("help/two.html", "<p>Second page</p>");
    for (int link : {0, 2}) {
        help().OpenHelp("one");
        click(link);
        EXPECT_EQ(shown(), "Second page") << link;
    }
    help().OpenHelp("one");
    click(1);
    EXPECT_EQ(shown(), "No Help avalible") << "an address ending in .html names no page";
    EXPECT_TRUE(browsed.empty());
}

TEST_F(HelpPage, BlankTargetOpensTheBrowserBesideTheCurrentPage) {
    folder.write("help/one.html",
                 "<p><a href=\"manual/board.pdf\" TARGET=\"_Blank\">manual</a>"
                 "<a target=\"_blank\" href=\"manual\\\\x.pdf\">x</a></p>");
    help().OpenHelp("one");
    click(0);
    click(1);
    EXPECT_EQ(browsed, (std::vector<std::string>{(helpDir() + "manual/board.pdf").toStdString(),
                                                 (helpDir() + "manual/x.pdf").toStdString()}));
    EXPECT_EQ(shown(), "manualx") << "the page itself stays";
}

TEST_F(HelpPage, BlankTargetSendsAWebAddressAsWritten) {
    folder.write("help/one.html",
                 "<p><a target=_blank href=\"https://example.org/board?x=1&amp;y=2\">a</a>"
                 "<a target=_blank href=\"HTTP://example.org/a//b\">b</a>"
                 "<a target=_blank href=\"mailto:info@example.org\">c</a>"
                 "<a target=_blank href=\"c:board.pdf\">d</a></p>");
    help().OpenHelp("one");
    for (int link = 0; link < 4; ++link) click(link);
    EXPECT_EQ(browsed, (std::vector<std::string>{"https://example.org/board?x=1&y=2",
                                                 "HTTP://example.org/a//b",
                                                 "mailto:info@example.org",
                                                 (helpDir() + "c:board.pdf").toStdString()}))
        << "a single letter before the colon is a drive, so a file beside the page";
}

TEST_F(HelpPage, ImagesAreFoundBesideTheCurrentPage) {
    folder.write("help/pic.png", kPixel);
    folder.write("help/one.html", "<p>x<img src=\"pic.png\"></p>");
    help().OpenHelp("one");
    EXPECT_FALSE(help().HtmlGetImageX("pic.png").isNull());
    EXPECT_TRUE(help().HtmlGetImageX("nothing.png").isNull());
    help().OpenHelp("gone");
    EXPECT_FALSE(help().HtmlGetImageX("pic.png").isNull()) << "OldPath still names the last page found";
}

TEST_F(HelpPage, AHelpFileThatCannotBeReadIsAnErrorForTheCaller) {
    std::filesystem::create_directories(folder.path() / "help" / "locked.html");
    EXPECT_THROW(help().OpenHelp("locked"), std::runtime_error);
}

TEST(HelpLinks, EveryAnchorIsNumberedAndKeepsHrefAndTarget) {
    const auto page = help::preparePage(
        "<a href=\"a\">1</a><A HREF=b Target=_blank>2</A><a name=x>3</a><a href='c&amp;d'>4</a>");
    ASSERT_EQ(page.links.size(), 3u);
    EXPECT_EQ(page.links[0].href, "a");
    EXPECT_EQ(page.links[1].href, "b");
    EXPECT_EQ(page.links[1].target, "_blank");
    EXPECT_EQ(page.links[2].href, "c&d");
    EXPECT_EQ(page.html, "<a href=\"korvalis-link:0\">1</a><A HREF=\"korvalis-link:1\" "
                         "Target=_blank>2</A><a name=x>3</a><a href=\"korvalis-link:2\">4</a>");
    EXPECT_EQ(help::linkNumber("korvalis-link:2"), 2u);
    EXPECT_FALSE(help::linkNumber("korvalis-link:x").has_value());
    EXPECT_FALSE(help::linkNumber("http://x").has_value());
}

TEST(HelpLinks, DepthCostsNoCallDepth) {
    // Far deeper than a call stack could follow, both for the walk and for
    // freeing the parsed tree.
    constexpr int depth = 300000;
    std::string html;
    for (int i = 0; i < depth; ++i) html += "<span>";
    html += "<a href=deep target=_blank>x</a>";
    const auto page = help::preparePage(html);
    ASSERT_EQ(page.links.size(), 1u);
    EXPECT_EQ(page.links[0].href, "deep");
    EXPECT_EQ(page.links[0].target, "_blank");
    EXPECT_TRUE(page.html.ends_with("<span><a href=\"korvalis-link:0\" target=_blank>x</a>"));
    EXPECT_EQ(page.html.size(), html.size() + 13);
}

TEST(HelpLinks, AnAnchorWithoutAnAddressValueIsNoLink) {
    const auto page = help::preparePage("<a href>x</a><a href/>y</a><A HREF target=t>z</a><a href=''>w</a>");
    ASSERT_EQ(page.links.size(), 1u);
    EXPECT_EQ(page.links[0].href, "");
    EXPECT_EQ(page.html, "<a href>x</a><a href/>y</a><A HREF target=t>z</a><a href=\"korvalis-link:0\">w</a>");
}

TEST(HelpLinks, AnUnquotedAddressIsReplacedWhole) {
    const auto page = help::preparePage("<a href=&amp;b>x</a><a href = &#x41;&mp;c >y</a>");
    ASSERT_EQ(page.links.size(), 2u);
    EXPECT_EQ(page.links[0].href, "&b");
    EXPECT_EQ(page.links[1].href, "A\u2213c");
    EXPECT_EQ(page.html, "<a href=\"korvalis-link:0\">x</a><a href = \"korvalis-link:1\" >y</a>");
}

TEST(HelpLinks, AnAnchorThatTheParserCopiesIsOneLink) {
    const auto page = help::preparePage("<p><a href=x>1<p>2<a href=y>3");
    ASSERT_EQ(page.links.size(), 2u);
    EXPECT_EQ(page.links[1].href, "y");
    EXPECT_EQ(page.html, "<p><a href=\"korvalis-link:0\">1<p>2<a href=\"korvalis-link:1\">3");
}

TEST(HelpLinks, WebAddressesBeginWithAScheme) {
    const std::pair<const char*, bool> cases[] = {
        {"http://example.org", true},   {"https://example.org/a", true},
        {"mailto:info@example.org", true}, {"ftp:x", true},
        {"svn+ssh://host/x", true},      {"x-y.z:rest", true},
        {"c:\\board.pdf", false},       {"C:board.pdf", false},
        {"manual/board.pdf", false},     {"board.pdf", false},
        {"1http://x", false},            {":x", false},
        {"dir/http://x", false},         {"", false},
        {"page#part:1", false},          {"ht tp://x", false},
    };
    for (const auto& [address, web] : cases) EXPECT_EQ(help::isWebAddress(address), web) << address;
}

}  // namespace
