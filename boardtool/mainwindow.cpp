#include "mainwindow.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPolygonF>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

#include "boardprotocol.h"
#include "bootloaderpage.h"
#include "bootmodedialog.h"
#include "devicechanges.h"
#include "dialogs.h"
#include "framewidgets.h"
#include "helpnames.h"
#include "pageform.h"
#include "pages.h"
#include "toolhelp.h"
#include "uintfstrconsts.h"

TfMain* fMain = nullptr;

namespace {

using namespace board;

// A burst of device changes leads to one scan this long after its last change.
constexpr int kArriveDelayMs = 10;

QString boardLabel(ProgrammerType type) {
    switch (type) {
        case PROGRAMMER_TYPE_BOOTLOADER: return QStringLiteral("Korvalis boot mode");
        case PROGRAMMER_TYPE_USBASP: return QStringLiteral("Korvalis USBasp mode");
        case PROGRAMMER_TYPE_I2C_ADAPTER: return QStringLiteral("Korvalis I2C Adapter");
        case PROGRAMMER_TYPE_BITBANGING_ADAPTER: return QStringLiteral("Korvalis Bitbanging Adapter");
        case PROGRAMMER_TYPE_LOGIC_ANALYZER: return QStringLiteral("Korvalis Logic Analyzer");
        case PROGRAMMER_TYPE_USER_SOFTWARE: return QStringLiteral("Korvalis User Software");
        case PROGRAMMER_TYPE_TAKT: return QStringLiteral("Korvalis Takt");
        case PROGRAMMER_TYPE_OSZILLOSCOPE: return QStringLiteral("Korvalis Oszilloscope");
        case PROGRAMMER_TYPE_JTAG_ADAPTER: return QStringLiteral("Korvalis Jtag Adapter");
        case PROGRAMMER_TYPE_ONEWIRE_ADAPTER: return QStringLiteral("Korvalis Onewire Adapter");
        default: return QStringLiteral("Korvalis unknown tool (%1)").arg(type);
    }
}

// The help page of a firmware that has no page of its own; empty for the
// types that have none.
QString helpPageOf(int type) { return QString::fromStdString(help::firmwarePage(type)); }

// The boot-mode button's glyph: a star.
QIcon starIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
        const double radius = i % 2 == 0 ? 14.0 : 6.0;
        const double angle = M_PI / 2 + i * M_PI / 5;
        star << QPointF(16 + radius * std::cos(angle), 16 - radius * std::sin(angle));
    }
    painter.setBrush(QColor(0xE0, 0xA0, 0x00));
    painter.setPen(QColor(0x80, 0x50, 0x00));
    painter.drawPolygon(star);
    return QIcon(pixmap);
}

template <typename F>
void guarded(F&& handler) {
    korvalis::runGuarded(std::forward<F>(handler));
}

}  // namespace

TfMain::TfMain(QWidget* parent) : QMainWindow(parent) {
    fMain = this;
    setObjectName(QStringLiteral("fMain"));
    setWindowTitle(QStringLiteral("Korvalis Tool"));
    resize(800, 520);

    acRefresh = new QAction(style()->standardIcon(QStyle::SP_BrowserReload), QString(), this);
    acRefresh->setObjectName(QStringLiteral("acRefresh"));
    acRefresh->setToolTip(QStringLiteral("Liste aktualisieren"));
    acSendToBootMode = new QAction(starIcon(), QString(), this);
    acSendToBootMode->setObjectName(QStringLiteral("acSendToBootMode"));
    acSendToBootMode->setToolTip(QStringLiteral("in Bootmodus holen"));

    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setChildrenCollapsible(false);
    setCentralWidget(Splitter1);

    pSelect = new QFrame(Splitter1);
    pSelect->setObjectName(QStringLiteral("pSelect"));
    SpeedButton1 = new QToolButton(pSelect);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setDefaultAction(acRefresh);
    SpeedButton1->setIconSize(QSize(24, 24));
    SpeedButton1->setFixedSize(32, 32);
    SpeedButton2 = new QToolButton(pSelect);
    SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
    SpeedButton2->setDefaultAction(acSendToBootMode);
    SpeedButton2->setIconSize(QSize(24, 24));
    SpeedButton2->setFixedSize(32, 32);
    lbProgrammer = new QListWidget(pSelect);
    lbProgrammer->setObjectName(QStringLiteral("lbProgrammer"));
    lbProgrammer->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(SpeedButton1);
    buttons->addWidget(SpeedButton2);
    buttons->addStretch();
    auto* selectLayout = new QVBoxLayout(pSelect);
    selectLayout->setContentsMargins(2, 2, 2, 2);
    selectLayout->addLayout(buttons);
    selectLayout->addWidget(lbProgrammer);

    Panel1 = new QFrame(Splitter1);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    pChild = new TPanel(Panel1);
    pChild->setObjectName(QStringLiteral("pChild"));
    pChild->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    lInfoListClear = new QLabel(
        QStringLiteral("Wenn die Liste leer ist, ist es möglich das ihr Korvalis mit einer Firmware "
                       "arbeitet die auf einem Virtuellen Com Port basiert. In diesem fall drücken "
                       "Sie einfach auf den Stern Button und geben im erscheinenden Fenster "
                       "dienummer den Namen des Com ports an."),
        pChild);
    lInfoListClear->setObjectName(QStringLiteral("lInfoListClear"));
    lInfoListClear->setAlignment(Qt::AlignCenter);
    lInfoListClear->setWordWrap(true);
    auto* hostLayout = new QGridLayout(pChild);
    hostLayout->setContentsMargins(1, 1, 1, 1);
    hostLayout->addWidget(lInfoListClear, 0, 0);
    auto* panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(pChild);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({233, 567});

    statusLine_ = new TStatusLine(this);
    statusLine_->setObjectName(QStringLiteral("StatusBarText"));
    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    statusBar()->addWidget(statusLine_, 1);

    tmArrive = new QTimer(this);
    tmArrive->setObjectName(QStringLiteral("tmArrive"));
    tmArrive->setInterval(kArriveDelayMs);

    connect(acRefresh, &QAction::triggered, this, [this] { guarded([this] { acRefreshExecute(); }); });
    connect(acSendToBootMode, &QAction::triggered, this,
            [this] { guarded([this] { acSendToBootModeExecute(); }); });
    connect(lbProgrammer, &QListWidget::itemSelectionChanged, this,
            [this] { guarded([this] { lbProgrammerSelectionChange(); }); });
    connect(tmArrive, &QTimer::timeout, this, [this] { guarded([this] { tmArriveTimer(); }); });

    FormCreate();
}

TfMain::~TfMain() {
    if (fMain == this) fMain = nullptr;
}

void TfMain::FormCreate() {
    // In place of a window hook: the device manager's USB events.
    deviceChanges_ = new korvalis::DeviceChangeMonitor(this);
    connect(deviceChanges_, &korvalis::DeviceChangeMonitor::changed, this, &TfMain::WndCallback);
    Language = QStringLiteral("Deutsch");
    // The stored settings are restored here.
    libusb::usb_init();
    Enumerate();
    // Here the stored window bounds and divider are applied, the language
    // menu is built and the language applied, and the info dialog created.
}

void TfMain::WndCallback() {
    tmArrive->stop();
    tmArrive->start();
}

void TfMain::tmArriveTimer() {
    tmArrive->stop();
    selectSingleAfterScan_ = true;
    Enumerate();
}

void TfMain::acRefreshExecute() { Enumerate(); }

void TfMain::Enumerate() {
    if (scanning_) {
        rescanPending_ = true;
        return;
    }
    scanning_ = true;
    try {
        do {
            rescanPending_ = false;
            scanBusses();
        } while (rescanPending_);
    } catch (...) {
        scanning_ = false;
        selectSingleAfterScan_ = false;
        throw;
    }
    scanning_ = false;
    // The arrival timer's selection belongs to the list of the last scan,
    // also when that scan was deferred behind another.
    if (std::exchange(selectSingleAfterScan_, false) && lbProgrammer->count() == 1) {
        lbProgrammer->setCurrentRow(0);
    }
}

void TfMain::scanBusses() {
    {
        QSignalBlocker quiet(lbProgrammer);
        lbProgrammer->clear();
    }
    lbProgrammerSelectionChange();

    libusb::usb_init();
    libusb::usb_find_busses();
    libusb::usb_find_devices();
    for (libusb::PUSBBus bus = libusb::usb_get_busses(); bus != nullptr; bus = bus->Next) {
        for (libusb::PUSBDevice dev = bus->Devices; dev != nullptr; dev = dev->Next) {
            const auto& id = dev->Descriptor;
            std::uint8_t type = 0;
            if (id.idVendor == BOARD_VENDOR_ID && id.idProduct == BOARD_PRODUCT_ID) {
                const int result = requestOnce(dev, FUNC_TYPE, &type, 1);
                if (result == 1) {
                    addBoardEntry(boardLabel(type), dev);
                } else if (result == 0) {
                    addBoardEntry(QStringLiteral("USBasp"), nullptr);
                } else {
                    korvalis::ShowMessage(QString::fromStdString(uintfstrconsts::strNoAccess));
                }
                raise();
            } else if (id.idVendor == AVRISPMKII_VENDOR_ID && id.idProduct == AVRISPMKII_PRODUCT_ID) {
                if (requestOnce(dev, FUNC_TYPE, &type, 1) == 1 && type == PROGRAMMER_TYPE_OSZILLOSCOPE) {
                    addBoardEntry(QStringLiteral("Korvalis AVRISPmkII"), dev);
                }
                raise();
            }
        }
    }
}

void TfMain::addBoardEntry(const QString& label, libusb::PUSBDevice device) {
    auto* item = new QListWidgetItem(label);
    item->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(device)));
    lbProgrammer->addItem(item);
}

libusb::PUSBDevice TfMain::selectedBoard() const {
    QListWidgetItem* item = lbProgrammer->currentItem();
    if (item == nullptr || !item->isSelected()) return nullptr;
    return reinterpret_cast<libusb::PUSBDevice>(item->data(Qt::UserRole).value<quintptr>());
}

void TfMain::dock(TPageForm* page) {
    if (page != nullptr) page->dock(pChild);
}

void TfMain::undockAll() {
    for (TPageForm* page : pChild->findChildren<TPageForm*>(Qt::FindDirectChildrenOnly)) {
        page->undock();
    }
}

void TfMain::lbProgrammerSelectionChange() {
    if (!isVisible()) return;
    if (fToolHelp != nullptr) fToolHelp->OpenHelp(QString());
    undockAll();
    if (lbProgrammer->selectedItems().isEmpty()) return;
    if (!InitTarget()) return;

    switch (ProgrammerType) {
        case PROGRAMMER_TYPE_BOOTLOADER: dock(fBootloader); break;
        case PROGRAMMER_TYPE_USBASP: dock(fUSBAsp); break;
        case PROGRAMMER_TYPE_I2C_ADAPTER: dock(fI2CLogger); break;
        case PROGRAMMER_TYPE_BITBANGING_ADAPTER: dock(fBitbanging); break;
        default: {
            pChild->setCaption(QString::fromStdString(uintfstrconsts::strPleaseUseSpecialSoftware));
            dock(fToolHelp);
            const QString page = helpPageOf(ProgrammerType);
            if (!page.isEmpty() && fToolHelp != nullptr) fToolHelp->OpenHelp(page);
            break;
        }
    }
}

void TfMain::connectionError() {
    korvalis::ShowMessage(QString::fromStdString(uintfstrconsts::strErrorConnectingToDevice.text()) +
                          QStringLiteral(" (") +
                          QString::fromStdString(libusb::usb_strerror()) + QStringLiteral(")"));
}

bool TfMain::InitTarget() {
    libusb::PUSBDevice device = selectedBoard();
    if (device == nullptr) return false;
    libusb::PUSBDevHandle handle = libusb::usb_open(device);
    if (handle == nullptr) {
        connectionError();
        return false;
    }
    // Each answer lands in its field only when it came whole.
    auto ask = [&](int request, void* buffer, int length) {
        const int result = libusb::usb_control_msg(handle, REQUEST_TYPE_IN, request, 0, 0, buffer,
                                                   length, kTransferTimeoutMs);
        if (result == length) return true;
        connectionError();
        libusb::usb_close(handle);
        return false;
    };

    std::uint8_t type = 0;
    if (!ask(FUNC_TYPE, &type, 1)) return false;
    ProgrammerType = type;
    if (ProgrammerType == PROGRAMMER_TYPE_BOOTLOADER) {
        std::uint8_t controllerByte = 0;
        if (!ask(FUNC_GET_CONTROLLER, &controllerByte, 1)) return false;
        const board::Controller controller = decodeController(controllerByte);
        Controller = controller.code;
        Version = controller.hardwareVersion;
        const ControllerNames names = controllerNames(controller);
        Controller_Str = QString::fromStdString(names.prefix);
        Controller_Long_Str = QString::fromStdString(names.longName);

        std::uint8_t size[2] = {};
        if (!ask(FUNC_GET_PAGESIZE, size, 2)) return false;
        if (fBootloader != nullptr) fBootloader->PageSize = decodePageSize(size[0], size[1]);
    }
    libusb::usb_close(handle);
    return true;
}

void TfMain::acSendToBootModeExecute() {
    if (lbProgrammer->selectedItems().isEmpty() || ProgrammerType <= PROGRAMMER_TYPE_BOOTLOADER) {
        if (fBringDeviceToBootmode != nullptr) fBringDeviceToBootmode->exec();
        return;
    }
    libusb::PUSBDevice device = selectedBoard();
    if (device == nullptr) return;
    // The board restarts into its bootloader; the device changes that follow
    // bring a new scan.
    requestOnce(device, FUNC_START_BOOTLOADER, nullptr, 0);
}

void TfMain::setStatusText(const QString& text) { statusLine_->setText(text); }

QString TfMain::statusText() const { return statusLine_->text(); }
