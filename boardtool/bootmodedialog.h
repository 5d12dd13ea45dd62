// The dialog that sends a board with a virtual COM port into its bootloader.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

class QComboBox;
class QPushButton;
class QToolButton;

class TfBringDeviceToBootmode : public QDialog {
    Q_OBJECT
public:
    explicit TfBringDeviceToBootmode(QWidget* parent = nullptr);
    ~TfBringDeviceToBootmode() override;

    void bRefreshListClick();
    void bOKClick();
    void bAbortClick();

    QComboBox* cbPort;
    QToolButton* bRefreshList;
    QPushButton* bAbort;
    QPushButton* bOK;

    // Where the serial devices are looked for.
    std::string deviceDir;
    // How the dialog waits for the board to restart; it blocks the window.
    std::function<void(int ms)> sleepFor;

signals:
    // The board was told to restart into its bootloader: the board list is
    // to be built anew.
    void scanRequested();
};
