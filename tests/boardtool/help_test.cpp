// The help page: which document it shows, its links and its images.
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFragment>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "guitest.h"
#include "helpdepth.h"
#include "helplinks.h"
#include "messages.h"
#include "platform/programdir.h"
#include "toolhelp.h"

namespace {

// A 1x1 PNG.
// `unit` written `count` times between `before` and `after`.
std::string repeated(std::string_view before, std::string_view unit, int count,
                     std::string_view after) {
    std::string out(before);
    for (int i = 0; i < count; ++i) out += unit;
    return out += after;
}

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

TEST_F(HelpPage, APageNestedTooDeepShowsTheNoHelpDocumentAndKeepsOldPath) {
    folder.write("help/start.html", "<p>Start</p>");
    folder.write("help/sub/deep.html", repeated("<html><body>", "<div>", 20000, "tief"));
    help().OpenHelp("start");
    help().OpenHelp("sub/deep");
    EXPECT_EQ(shown(), "No Help avalible");
    EXPECT_EQ(help().oldPath(), helpDir()) << "nothing of the deep page was shown";
}

TEST_F(HelpPage, LongButShallowPagesOpen) {
    const std::string pages[] = {
        repeated("", "<p>Absatz", 20000, "Ende"),
        repeated("", "Zeile<br>", 20000, "Ende"),
        repeated("<table>", "<tr><td>a<td>b", 2000, "</table>Ende"),
        repeated("<p title=\"", "<div>", 20000, "\">Ende"),
        repeated("<!--", "<div>", 20000, "-->Ende"),
    };
    for (const std::string& html : pages) {
        SCOPED_TRACE(html.substr(0, 24));
        folder.write("help/long.html", html);
        help().OpenHelp("long");
        EXPECT_TRUE(shown().endsWith("Ende"));
    }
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

TEST(HelpDepth, TheLimitIsTheDepthOfNestedElements) {
    EXPECT_FALSE(help::nestsDeeperThan(repeated("", "<span>", help::kMaxNesting, "x")));
    EXPECT_TRUE(help::nestsDeeperThan(repeated("", "<span>", help::kMaxNesting + 1, "x")));
    EXPECT_FALSE(help::nestsDeeperThan(repeated("", "<span>", 10, ""), 10));
    EXPECT_TRUE(help::nestsDeeperThan(repeated("", "<span>", 11, ""), 10));
    EXPECT_FALSE(help::nestsDeeperThan(""));
}

// Pages that real help pages resemble, long but shallow: none may be taken
// for a deep one.
TEST(HelpDepth, WhatClosesOrOpensNothingIsNoNesting) {
    constexpr int n = 20000;
    const std::pair<const char*, std::string> cases[] = {
        {"unclosed paragraphs", repeated("", "<p>text", n, "")},
        {"paragraphs around bold text", repeated("", "<p><b>text", n, "")},
        {"unclosed list items", repeated("<ul>", "<li>item", n, "")},
        {"list items holding links", repeated("<ol>", "<li><a href=x>link</a> text", n, "")},
        {"unclosed rows and cells", repeated("<table>", "<tr><td>a<td>b", n, "")},
        {"definition lists", repeated("<dl>", "<dt>term<dd>text", n, "")},
        {"void elements", repeated("", "<br><img src=a.png><hr><meta name=x><br/>", n, "")},
        {"elements in a comment", repeated("<!--", "<div>", n, "-->")},
        {"a comment with dashes inside", repeated("<!-- a -- b", "<div>", n, "-->")},
        {"elements in quoted attributes",
         repeated("<p title=\"", "<div>", n, "\" alt='") + repeated("", "<div>", n, "'>")},
        {"a bracket in an unquoted attribute", repeated("", "<p class=a<b>text", n, "")},
        {"a doctype and declarations", repeated("<!DOCTYPE html>", "<?x?><!x>", n, "")},
        {"closed elements", repeated("", "<div><span><b>x</b></span></div>", n, "")},
        {"self-closed SVG parts", repeated("<svg>", "<g/>", n, "</svg>")},
    };
    for (const auto& [what, html] : cases) EXPECT_FALSE(help::nestsDeeperThan(html)) << what;
}

// Deep pages in the forms that either reader would nest: none may pass.
TEST(HelpDepth, EitherReadersNestingCounts) {
    constexpr int n = help::kMaxNesting + 1;
    const std::pair<const char*, std::string> cases[] = {
        {"nested elements", repeated("", "<div>", n, "")},
        {"unclosed bold text", repeated("", "<b>", n, "")},
        // Outside SVG the section ends at the first '>', so the first span is text.
        {"CDATA outside SVG", repeated("<![CDATA[", "<span>", n + 1, "]]>")},
        {"a comment ended by --!>", repeated("<!-- x --!>", "<span>", n, "-->")},
        {"a comment closed at once", repeated("<!-->", "<span>", n, "-->")},
        {"a slash does not close a span", repeated("", "<span/>", n, "")},
        {"script text holding end tags", repeated("", "<span><script></span></script>", n, "")},
        {"noscript text holding end tags",
         repeated("", "<span><noscript></span></noscript>", n, "")},
        {"an end tag stops at a block", repeated("", "<span><div></span>", n, "")},
        {"a block inside bold text stays open", repeated("", "<b><div></b>", n, "")},
        {"closed bold text opened again", repeated("", "<div><b class=c></div><b class=d>", n, "")},
        {"tags inside a script, as the view reads them",
         repeated("<script>", "<span>", n, "</script>")},
        {"tags inside a title", repeated("<title>", "<span>", n, "</title>")},
        {"unclosed links, as the view reads them", repeated("", "<a href=x>link", n, "")},
        {"list items holding paragraphs", repeated("<ul>", "<li><p>item", n, "")},
        {"a space before the name", repeated("", "< span>", n, "")},
        {"nested tables", repeated("", "<table><tr><td>", n, "")},
        {"nested SVG groups", repeated("<svg>", "<g>", n, "")},
        // Shallow, but the parser opens all 200 bold elements again in each
        // new block: 200 elements built for every tag of the page.
        {"formatting opened again after every block",
         [] {
             std::string bold;
             for (int i = 0; i < 200; ++i) bold += "<b class=c" + std::to_string(i) + ">";
             return "<div>" + bold + repeated("", "</div><div>x", 200, "");
         }()},
    };
    for (const auto& [what, html] : cases) EXPECT_TRUE(help::nestsDeeperThan(html)) << what;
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
