/*
 * Tests small GUI helpers, with a dialog recorder standing in for real message boxes. runGuarded
 * turns an exception leaving a handler into one error dialog and lets later handlers run;
 * showDialog returns whichever button the recorder picks. TFileNameEdit converts a '|'-separated
 * filter into Qt's form and passes the chosen name through acceptFileName handlers, which may
 * change it. guardedSlot wraps member functions and callables as Qt slots, so a throwing slot is
 * reported as a dialog and later signals still run. Tests that create widgets first call
 * guitest::app().
 */
#include "gui/dialogs.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "guitest.h"

namespace {

TEST(DefaultErrorReport, AnErrorLeavingAHandlerIsShownAndTheProgramGoesOn) {
    guitest::DialogRecorder dialogs;
    bool after = false;
    // The exception becomes one Error dialog carrying its text; the second runGuarded call still
    // runs its handler.
    korvalis::runGuarded([] { throw std::runtime_error("Datei nicht gefunden"); });
    korvalis::runGuarded([&] { after = true; });
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].kind, korvalis::DialogKind::Error);
    EXPECT_EQ(dialogs.requests[0].text, "Datei nicht gefunden");
    EXPECT_TRUE(after);
}

TEST(DefaultErrorReport, TheAnswererChoosesTheButton) {
    // The recorder answers No, and showDialog must return that answer even though Yes comes first
    // in the button list.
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
    // Description and patterns alternate between '|' signs; pairs become "description (patterns)"
    // joined by ";;", with ';' between patterns turned into spaces: "Hex|*.hex;*.ihx|All|*" gives
    // "Hex (*.hex *.ihx);;All (*)". A description that already shows its pattern in parentheses
    // stays as written, and an empty filter stays empty.
    EXPECT_EQ(qtFileFilter("Intel Hex File (*.hex)|*.hex"), "Intel Hex File (*.hex)");
    EXPECT_EQ(qtFileFilter("Hex|*.hex;*.ihx|All|*"), "Hex (*.hex *.ihx);;All (*)");
    EXPECT_EQ(qtFileFilter(""), "");
}

TEST(FileNameEdit, TheDialogsChoiceGoesThroughTheAcceptHandlers) {
    guitest::app();
    TFileNameEdit edit;
    edit.Filter = "Intel Hex File (*.hex)|*.hex";
    QString askedFilter;
    // chooseFile stands in for the file dialog: it receives the converted filter and returns the
    // chosen path, an empty string meaning cancel.
    edit.chooseFile = [&](const QString& filter) {
        askedFilter = filter;
        return QString("/tmp/x.hex");
    };
    // The handler gets the name by reference; the edit keeps the changed value.
    QObject::connect(&edit, &TFileNameEdit::acceptFileName, [](QString& value) { value += ".checked"; });
    edit.button()->click();
    EXPECT_EQ(askedFilter, "Intel Hex File (*.hex)");
    EXPECT_EQ(edit.FileName(), "/tmp/x.hex.checked");
    edit.chooseFile = [](const QString&) { return QString(); };
    edit.button()->click();
    EXPECT_EQ(edit.FileName(), "/tmp/x.hex.checked") << "a cancelled dialog changes nothing";
}

}  // namespace

#include <QAction>

#include "gui/guardedslot.h"

namespace {

// runs counts every call, including the one that throws; renames overwrites the name it is given.
struct Handlers {
    int runs = 0;
    void plain() { ++runs; }
    void failing() {
        ++runs;
        throw std::runtime_error("Gerät antwortet nicht");
    }
    void renames(QString& value) { value = "/data/own.hex"; }
};

TEST(GuardedSlot, AHandlerWithoutParametersIgnoresWhatTheSignalPasses) {
    guitest::app();
    guitest::DialogRecorder dialogs;
    Handlers handlers;
    QAction action;
    // QAction::triggered passes a bool, which guardedSlot drops for a member function that takes
    // no parameters.
    QObject::connect(&action, &QAction::triggered, &action,
                     korvalis::guardedSlot(&handlers, &Handlers::plain));
    action.trigger();
    action.trigger();
    EXPECT_EQ(handlers.runs, 2);
    EXPECT_TRUE(dialogs.requests.empty());
}

TEST(GuardedSlot, AnErrorIsReportedAndTheNextSignalStillRuns) {
    guitest::app();
    guitest::DialogRecorder dialogs;
    Handlers handlers;
    QAction action;
    QObject::connect(&action, &QAction::triggered, &action,
                     korvalis::guardedSlot(&handlers, &Handlers::failing));
    action.trigger();
    // The second trigger still reaches the handler after the first one threw, and each throw gives
    // its own dialog.
    action.trigger();
    EXPECT_EQ(handlers.runs, 2);
    ASSERT_EQ(dialogs.requests.size(), 2u);
    EXPECT_EQ(dialogs.requests[0].kind, korvalis::DialogKind::Error);
    EXPECT_EQ(dialogs.requests[0].text, "Gerät antwortet nicht");
}

TEST(GuardedSlot, AReferenceParameterReachesTheHandler) {
    guitest::app();
    guitest::DialogRecorder dialogs;
    Handlers handlers;
    TFileNameEdit edit;
    edit.chooseFile = [](const QString&) { return QString("/tmp/x.hex"); };
    // guardedSlot forwards acceptFileName's QString& itself, so renames changes the name the edit
    // stores.
    QObject::connect(&edit, &TFileNameEdit::acceptFileName, &edit,
                     korvalis::guardedSlot(&handlers, &Handlers::renames));
    edit.button()->click();
    EXPECT_EQ(edit.FileName(), "/data/own.hex");
}

TEST(GuardedSlot, ACallableIsGuardedToo) {
    guitest::app();
    guitest::DialogRecorder dialogs;
    bool checkedSeen = false;
    QAction action;
    // Checkable, so trigger turns the action on and passes checked as true.
    action.setCheckable(true);
    QObject::connect(&action, &QAction::triggered, &action, korvalis::guardedSlot([&](bool checked) {
                         checkedSeen = checked;
                         throw std::runtime_error("nein");
                     }));
    action.trigger();
    EXPECT_TRUE(checkedSeen);
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].text, "nein");
}

}  // namespace
