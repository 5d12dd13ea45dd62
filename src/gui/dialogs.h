// Modal message boxes and the default report of errors that leave a handler.
//
// Every modal box of the programs goes through showDialog, so tests can
// answer and record them without a person at the screen.
#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <vector>

namespace korvalis {

enum class DialogKind { Information, Warning, Error, Confirmation };
enum class DialogButton { None, Ok, Yes, No, Cancel };

struct DialogRequest {
    DialogKind kind = DialogKind::Information;
    QString caption;  // empty: the application's name
    QString text;
    std::vector<DialogButton> buttons;
};

// Shows a modal box and returns the button the user chose (None when the
// box was closed otherwise). The event loop runs while it waits.
DialogButton showDialog(const DialogRequest& request);

// A box with the text and an OK button.
void ShowMessage(const QString& text);
// The same for a failure: the box carries the error icon.
void ShowError(const QString& text);

// Who answers the boxes. Tests install one that records the request and
// picks a button; an empty answerer restores the real boxes. Returns the
// previous one.
using DialogAnswerer = std::function<DialogButton(const DialogRequest&)>;
DialogAnswerer setDialogAnswerer(DialogAnswerer answerer);

// Shows an error that left a handler, as the GUI's default error report
// does: a modal box with the error's text; the program goes on.
void reportError(const std::exception& error);

// Runs a handler; an error that leaves it is reported and goes no further.
template <typename F>
void runGuarded(F&& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        reportError(error);
    }
}

}  // namespace korvalis
