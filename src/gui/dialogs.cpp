/*
 * Shows modal message boxes through one entry point, showDialog, which hands the request to the
 * installed answerer when there is one and otherwise builds a QMessageBox. The answerer is a
 * function-local static that setDialogAnswerer swaps. The mapping helpers translate kinds and
 * buttons between requests and Qt's standard buttons, and ShowMessage, ShowError and reportError
 * are one-button requests with an empty caption.
 */
#include "gui/dialogs.h"

#include <QApplication>
#include <QMessageBox>

namespace korvalis {
namespace {

DialogAnswerer& answerer() {
    // Built on first use, so it exists before any caller installs or asks for an answerer.
    static DialogAnswerer current;
    return current;
}

QMessageBox::Icon iconOf(DialogKind kind) {
    switch (kind) {
        case DialogKind::Information: return QMessageBox::Information;
        case DialogKind::Warning: return QMessageBox::Warning;
        case DialogKind::Error: return QMessageBox::Critical;
        case DialogKind::Confirmation: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButton standardButton(DialogButton button) {
    switch (button) {
        case DialogButton::Ok: return QMessageBox::Ok;
        case DialogButton::Yes: return QMessageBox::Yes;
        case DialogButton::No: return QMessageBox::No;
        case DialogButton::Cancel: return QMessageBox::Cancel;
        case DialogButton::None: break;
    }
    return QMessageBox::NoButton;
}

DialogButton fromStandard(int button) {
    switch (button) {
        case QMessageBox::Ok: return DialogButton::Ok;
        case QMessageBox::Yes: return DialogButton::Yes;
        case QMessageBox::No: return DialogButton::No;
        case QMessageBox::Cancel: return DialogButton::Cancel;
        default: return DialogButton::None;
    }
}

}  // namespace

DialogAnswerer setDialogAnswerer(DialogAnswerer next) {
    DialogAnswerer previous = std::move(answerer());
    answerer() = std::move(next);
    return previous;
}

DialogButton showDialog(const DialogRequest& request) {
    if (answerer()) return answerer()(request);

    QMessageBox box(iconOf(request.kind),
                    request.caption.isEmpty() ? QApplication::applicationName() : request.caption,
                    request.text, QMessageBox::NoButton, QApplication::activeWindow());
    QMessageBox::StandardButtons buttons;
    for (DialogButton b : request.buttons) buttons |= standardButton(b);
    // A request with no buttons, or only None, still gets an OK button, so the box can always be
    // answered.
    box.setStandardButtons(buttons == QMessageBox::NoButton ? QMessageBox::Ok : buttons);
    // exec() returns the chosen standard button's value; any value other than the four mapped ones
    // becomes None.
    return fromStandard(box.exec());
}

void ShowMessage(const QString& text) {
    showDialog({DialogKind::Information, QString(), text, {DialogButton::Ok}});
}

void ShowError(const QString& text) {
    showDialog({DialogKind::Error, QString(), text, {DialogButton::Ok}});
}

void reportError(const std::exception& error) {
    showDialog({DialogKind::Error, QString(), QString::fromUtf8(error.what()), {DialogButton::Ok}});
}

}  // namespace korvalis
