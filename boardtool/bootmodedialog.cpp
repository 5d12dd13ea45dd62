/*
 * Lists the serial ports found under deviceDir, sends the chosen or typed port the boot command,
 * waits for the board to restart and then asks for a new board scan. The constructor registers the
 * dialog with korvalis::Forms and the destructor removes it again. Each button click reaches its
 * handler through guardedSlot. The wait goes through the replaceable sleepFor rather than a direct
 * sleep.
 */
#include "bootmodedialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <QToolButton>

#include "gui/guardedslot.h"
#include "serial/serialport.h"
#include "translation/formregistry.h"

TfBringDeviceToBootmode::TfBringDeviceToBootmode(QWidget* parent)
    : QDialog(parent), deviceDir(serial::kDeviceDir), sleepFor([](int ms) { QThread::msleep(ms); }) {
    setObjectName(QStringLiteral("fBringDeviceToBootmode"));
    korvalis::Forms::add(this, "TfBringDeviceToBootmode");
    setWindowTitle(QStringLiteral("Boot Modus Com Port Auswahl"));
    setModal(true);

    cbPort = new QComboBox(this);
    cbPort->setObjectName(QStringLiteral("cbPort"));
    cbPort->setEditable(true);
    bRefreshList = new QToolButton(this);
    bRefreshList->setObjectName(QStringLiteral("bRefreshList"));
    bRefreshList->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    bRefreshList->setToolTip(QStringLiteral("Liste mit Com Ports aktualisieren"));
    bAbort = new QPushButton(QStringLiteral("Abbrechen"), this);
    bAbort->setObjectName(QStringLiteral("bAbort"));
    bOK = new QPushButton(QStringLiteral("OK"), this);
    bOK->setObjectName(QStringLiteral("bOK"));
    // With autoDefault off, neither button becomes the default that Return in the editable port
    // box would press.
    bOK->setAutoDefault(false);
    bAbort->setAutoDefault(false);

    auto* layout = new QGridLayout(this);
    layout->addWidget(cbPort, 0, 0, 1, 2);
    layout->addWidget(bRefreshList, 0, 2);
    layout->addWidget(bAbort, 1, 0);
    layout->addWidget(bOK, 1, 1, 1, 2);
    setFixedSize(280, 85);
    cbPort->setFocus();

    connect(bRefreshList, &QToolButton::clicked, this,
            korvalis::guardedSlot(this, &TfBringDeviceToBootmode::bRefreshListClick));
    connect(bOK, &QPushButton::clicked, this,
            korvalis::guardedSlot(this, &TfBringDeviceToBootmode::bOKClick));
    connect(bAbort, &QPushButton::clicked, this,
            korvalis::guardedSlot(this, &TfBringDeviceToBootmode::bAbortClick));
}

TfBringDeviceToBootmode::~TfBringDeviceToBootmode() { korvalis::Forms::remove(this); }

void TfBringDeviceToBootmode::bRefreshListClick() {
    // Cleared first, so ports that have gone since the last probe leave the list.
    cbPort->clear();
    for (const std::string& port : serial::ProbePorts(deviceDir)) {
        cbPort->addItem(QString::fromStdString(port));
    }
    // The first item added would become the text; the user picks instead.
    cbPort->setCurrentIndex(-1);
    cbPort->setEditText(QString());
}

void TfBringDeviceToBootmode::bOKClick() {
    // A port that does not open gets nothing; the board list is scanned
    // all the same.
    serial::SendBootCommand(cbPort->currentText().toStdString(), deviceDir);
    // The scan is asked for only after this wait, once the board has had the restart time to come
    // back.
    sleepFor(serial::kBootModeRestartWaitMs);
    emit scanRequested();
    accept();
}

// Closes without sending anything or asking for a scan.
void TfBringDeviceToBootmode::bAbortClick() { reject(); }
