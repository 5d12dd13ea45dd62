#include "messages.h"

#include <gtest/gtest.h>

namespace {

const korvalis::ResourceString strSample{"utestgroup", "strSample", "Eingebaut"};
const korvalis::ResourceString strOther{"utestgroup", "strOther", "Zweiter"};

class MessagesTest : public ::testing::Test {
protected:
    void TearDown() override { korvalis::Messages::resetAll(); }
};

TEST_F(MessagesTest, IdIsGroupAndNameInLowerCase) {
    EXPECT_EQ(strSample.message().id(), "utestgroup.strsample");
    EXPECT_EQ(strSample.text(), "Eingebaut");
}

TEST_F(MessagesTest, TranslateByIdInAnyCaseChangesEveryLaterUse) {
    ASSERT_TRUE(korvalis::Messages::translate("UTestGroup.StrSample", "Built in"));
    EXPECT_EQ(strSample.text(), "Built in");
    EXPECT_EQ(strOther.text(), "Zweiter");
}

TEST_F(MessagesTest, EmptyTranslationChangesNothing) {
    ASSERT_TRUE(korvalis::Messages::translate("utestgroup.strsample", ""));
    EXPECT_EQ(strSample.text(), "Eingebaut");
}

TEST_F(MessagesTest, UnknownIdIsReported) {
    EXPECT_FALSE(korvalis::Messages::translate("utestgroup.strmissing", "x"));
    EXPECT_EQ(korvalis::Messages::find("utestgroup.strmissing"), nullptr);
}

TEST_F(MessagesTest, ResetRestoresBuiltInText) {
    korvalis::Messages::translate("utestgroup.strother", "Second");
    korvalis::Messages::resetAll();
    EXPECT_EQ(strOther.text(), "Zweiter");
}

TEST_F(MessagesTest, SecondRegistrationReturnsTheFirstMessage) {
    korvalis::Message& again = korvalis::Messages::add("UTESTGROUP", "STRSAMPLE", "Anders");
    EXPECT_EQ(&again, &strSample.message());
    EXPECT_EQ(again.builtin, "Eingebaut");
}

TEST_F(MessagesTest, GroupListsOnlyItsOwnMessages) {
    korvalis::Messages::add("utestgroupx", "strFar", "x");
    auto group = korvalis::Messages::group("UTestGroup");
    ASSERT_EQ(group.size(), 2u);
    EXPECT_EQ(group[0]->name, "strOther");
    EXPECT_EQ(group[1]->name, "strSample");
}

TEST(FormatMessage, FillsPlaceholdersInOrderAndLeavesTheRest) {
    struct Case {
        const char* pattern;
        std::initializer_list<std::string_view> args;
        const char* expected;
    };
    const Case cases[] = {
        {"Programming Page %d", {"95"}, "Programming Page 95"},
        {"%s is %d", {"x", "3"}, "x is 3"},
        {"%s and %s", {"one"}, "one and %s"},
        {"100%", {"x"}, "100%"},
        {"%x %n %d", {"7"}, "%x %n 7"},
        {"", {"x"}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(korvalis::FormatMessage(c.pattern, c.args), c.expected) << c.pattern;
    }
}

}  // namespace
