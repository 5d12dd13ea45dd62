/*
 * Puts a line edit and a browse button side by side; a click calls chooseFile with the filter
 * converted by qtFileFilter. A non-empty result goes through acceptName, whose acceptFileName
 * handlers may rewrite it before it is set in the field.
 */
#include "gui/filenameedit.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QStringList>
#include <QToolButton>

#include "gui/dialogs.h"
#include "gui/guardedslot.h"

TFileNameEdit::TFileNameEdit(QWidget* parent) : QWidget(parent) {
    edit_ = new QLineEdit(this);
    button_ = new QToolButton(this);
    button_->setText(QStringLiteral("…"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(edit_);
    layout->addWidget(button_);
    // DialogTitle is read when the dialog opens, so a title set after construction still applies;
    // the dialog starts at the field's current text.
    chooseFile = [this](const QString& qtFilter) {
        return QFileDialog::getOpenFileName(this, DialogTitle, edit_->text(), qtFilter);
    };
    connect(button_, &QToolButton::clicked, this, korvalis::guardedSlot(this, &TFileNameEdit::browse));
}

QString TFileNameEdit::FileName() const { return edit_->text(); }

void TFileNameEdit::setFileName(const QString& name) { edit_->setText(name); }

void TFileNameEdit::acceptName(QString name) {
    emit acceptFileName(name);
    edit_->setText(name);
}

void TFileNameEdit::browse() {
    const QString name = chooseFile(qtFileFilter(Filter));
    if (!name.isEmpty()) acceptName(name);
}

QString qtFileFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    // Parts pair up as caption and patterns, and a last unpaired part is dropped:
    // "Hex|*.hex;*.ihx" becomes "Hex (*.hex *.ihx)", while a caption that already holds "(" stays
    // as it is.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << (parts[i].contains(QLatin1Char('(')) ? parts[i] : parts[i] + " (" + patterns + ")");
    }
    return filters.join(QStringLiteral(";;"));
}
