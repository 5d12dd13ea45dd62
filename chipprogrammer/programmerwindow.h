#pragma once

#include <QMainWindow>

// The chip programmer's main window.
class TfProgrammer : public QMainWindow {
    Q_OBJECT
public:
    explicit TfProgrammer(QWidget* parent = nullptr);
    ~TfProgrammer() override;
};

extern TfProgrammer* fProgrammer;
