#include "gui/dialogs.h"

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

#include <QToolButton>

#include "gui/filenameedit.h"

namespace {

TEST(FileNameEdit, FilterTakesTheFileDialogsForm) {
    EXPECT_EQ(qtFileFilter("Intel Hex File (*.hex)|*.hex"), "Intel Hex File (*.hex)");
    EXPECT_EQ(qtFileFilter("Hex|*.hex;*.ihx|All|*"), "Hex (*.hex *.ihx);;All (*)");
    EXPECT_EQ(qtFileFilter(""), "");
}

TEST(FileNameEdit, TheDialogsChoiceGoesThroughTheAcceptHandlers) {
    guitest::app();
    TFileNameEdit edit;
    edit.Filter = "Intel Hex File (*.hex)|*.hex";
    QString askedFilter;
    edit.chooseFile = [&](const QString& filter) {
        askedFilter = filter;
        return QString("/tmp/x.hex");
    };
    QObject::connect(&edit, &TFileNameEdit::acceptFileName, [](QString& value) { value += ".checked"; });
    edit.button()->click();
    EXPECT_EQ(askedFilter, "Intel Hex File (*.hex)");
    EXPECT_EQ(edit.FileName(), "/tmp/x.hex.checked");
    edit.chooseFile = [](const QString&) { return QString(); };
    edit.button()->click();
    EXPECT_EQ(edit.FileName(), "/tmp/x.hex.checked") << "a cancelled dialog changes nothing";
}

}  // namespace
