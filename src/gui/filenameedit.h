// A text field for a file name with a button that opens a file dialog.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLineEdit;
class QToolButton;

class TFileNameEdit : public QWidget {
    Q_OBJECT
    // Catalogues set these two by name.
    Q_PROPERTY(QString Filter MEMBER Filter)
    Q_PROPERTY(QString DialogTitle MEMBER DialogTitle)
public:
    explicit TFileNameEdit(QWidget* parent = nullptr);

    // The name accepted in the dialog or typed into the field.
    QString FileName() const;
    void setFileName(const QString& name);

    // The dialog's filter in the "Caption|pattern;pattern|..." form.
    QString Filter;
    // The title of the file dialog; empty: the dialog's own.
    QString DialogTitle;

    // Takes `name` as if the user had accepted it in the dialog: the
    // acceptFileName handlers may change it before it is shown.
    void acceptName(QString name);

    // How the dialog asks for a file; returns an empty name when the user
    // cancels. Tests replace it.
    std::function<QString(const QString& qtFilter)> chooseFile;

    QLineEdit* edit() const { return edit_; }
    QToolButton* button() const { return button_; }

signals:
    void acceptFileName(QString& value);

private:
    void browse();

    QLineEdit* edit_;
    QToolButton* button_;
};

// "Intel Hex File (*.hex)|*.hex" in the file dialog's own form.
QString qtFileFilter(const QString& filter);
