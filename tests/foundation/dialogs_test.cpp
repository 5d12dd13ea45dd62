#include "dialogs.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "guitest.h"

namespace {

TEST(DefaultErrorReport, AnErrorLeavingAHandlerIsShownAndTheProgramGoesOn) {
    guitest::DialogRecorder dialogs;
    bool after = false;
    korvalis::runGuarded([] { throw std::runtime_error("Datei nicht gefunden"); });
    korvalis::runGuarded([&] { after = true; });
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].kind, korvalis::DialogKind::Error);
    EXPECT_EQ(dialogs.requests[0].text, "Datei nicht gefunden");
    EXPECT_TRUE(after);
}

TEST(DefaultErrorReport, TheAnswererChoosesTheButton) {
    guitest::DialogRecorder dialogs(korvalis::DialogButton::No);
    const auto answer = korvalis::showDialog({korvalis::DialogKind::Confirmation, "Korvalis Programmer",
                                              "Jetzt?", {korvalis::DialogButton::Yes,
                                                         korvalis::DialogButton::No}});
    EXPECT_EQ(answer, korvalis::DialogButton::No);
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].caption, "Korvalis Programmer");
}

}  // namespace
