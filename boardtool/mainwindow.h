#pragma once

#include <QMainWindow>

// The board tool's main window.
class TfMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfMain(QWidget* parent = nullptr);
};

extern TfMain* fMain;
