#include "mainwindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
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

#include "board/boardprotocol.h"
#include "board/identify.h"
#include "gui/devicechanges.h"
#include "gui/dialogs.h"
#include "gui/framewidgets.h"
#include "gui/guardedslot.h"
#include "gui/infodialog.h"
#include "gui/screenfit.h"
#include "helpnames.h"
#include "pageform.h"
#include "platform/utils.h"
#include "toolhelp.h"
#include "toolsettings.h"
#include "translation/formregistry.h"
#include "translation/pocatalogue.h"
#include "translation/translations.h"
#include "uintfstrconsts.h"

Q_DECLARE_METATYPE(board::BoardRef)

namespace {

using namespace board;

// A burst of device changes leads to one scan this long after its last change.
constexpr int kArriveDelayMs = 10;

// The info dialog's version: the major version and this build's step.
constexpr double kVersion = 4.0;
constexpr double kVersionStep = 0.08;
const char* const kProgramName = "Korvalis Tool";
const char* const kCopyright = "© Korvalis";

enum class Page { Bootloader, USBAsp, I2CLogger, Bitbanging, Help };

// What the board list makes of a programmer type: the entry's label and
// the page docked for it. A firmware without a page of its own shows its
// help page (help::firmwarePage).
struct BoardType {
    ProgrammerType type;
    const char* label;
    Page page;
};

constexpr BoardType kBoardTypes[] = {
    {PROGRAMMER_TYPE_BOOTLOADER, "Korvalis boot mode", Page::Bootloader},
    {PROGRAMMER_TYPE_USBASP, "Korvalis USBasp mode", Page::USBAsp},
    {PROGRAMMER_TYPE_I2C_ADAPTER, "Korvalis I2C Adapter", Page::I2CLogger},
    {PROGRAMMER_TYPE_BITBANGING_ADAPTER, "Korvalis Bitbanging Adapter", Page::Bitbanging},
    {PROGRAMMER_TYPE_LOGIC_ANALYZER, "Korvalis Logic Analyzer", Page::Help},
    {PROGRAMMER_TYPE_USER_SOFTWARE, "Korvalis User Software", Page::Help},
    {PROGRAMMER_TYPE_TAKT, "Korvalis Takt", Page::Help},
    {PROGRAMMER_TYPE_OSZILLOSCOPE, "Korvalis Oszilloscope", Page::Help},
    {PROGRAMMER_TYPE_JTAG_ADAPTER, "Korvalis Jtag Adapter", Page::Help},
    {PROGRAMMER_TYPE_ONEWIRE_ADAPTER, "Korvalis Onewire Adapter", Page::Help},
};

// An unknown firmware is shown with the help page of the empty name.
constexpr BoardType kUnknownBoardType{0, nullptr, Page::Help};

const BoardType& boardTypeOf(int type) {
    for (const BoardType& known : kBoardTypes) {
        if (known.type == type) return known;
    }
    return kUnknownBoardType;
}

QString boardLabel(ProgrammerType type) {
    const BoardType& kind = boardTypeOf(type);
    if (kind.label == nullptr) return QStringLiteral("Korvalis unknown tool (%1)").arg(type);
    return QString::fromUtf8(kind.label);
}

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

}  // namespace

TfMain::TfMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("fMain"));
    korvalis::Forms::add(this, "TfMain");
    setWindowTitle(QStringLiteral("Korvalis Tool"));
    move(korvalis::toolsettings::kDesignedLeft, korvalis::toolsettings::kDesignedTop);
    resize(korvalis::toolsettings::kDesignedWidth, korvalis::toolsettings::kDesignedHeight);

    acRefresh = new QAction(style()->standardIcon(QStyle::SP_BrowserReload), QString(), this);
    acRefresh->setObjectName(QStringLiteral("acRefresh"));
    acRefresh->setToolTip(QStringLiteral("Liste aktualisieren"));
    acSendToBootMode = new QAction(starIcon(), QString(), this);
    acSendToBootMode->setObjectName(QStringLiteral("acSendToBootMode"));
    acSendToBootMode->setToolTip(QStringLiteral("in Bootmodus holen"));
    acInfo = new QAction(QStringLiteral("Info"), this);
    acInfo->setObjectName(QStringLiteral("acInfo"));

    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    miLanguage = MainMenu1->addMenu(QStringLiteral("Sprache"));
    miLanguage->setObjectName(QStringLiteral("miLanguage"));
    // The info item stands at the right end of the menu bar, an entry
    // without sub-items, as in the chip programmer. It runs the action and
    // shows the action's caption, also a translated one.
    auto* rightCorner = new QMenuBar(MainMenu1);
    miInfo = rightCorner->addAction(acInfo->text());
    miInfo->setObjectName(QStringLiteral("miInfo"));
    MainMenu1->setCornerWidget(rightCorner, Qt::TopRightCorner);
    connect(acInfo, &QAction::changed, miInfo, [this] {
        miInfo->setText(acInfo->text());
        miInfo->setEnabled(acInfo->isEnabled());
    });
    connect(miInfo, &QAction::triggered, acInfo, [this] { acInfo->trigger(); });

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
    // The hint stands at the top, so that the host's caption in the middle
    // stays clear of it.
    lInfoListClear->setContentsMargins(8, 16, 8, 0);
    hostLayout->addWidget(lInfoListClear, 0, 0, Qt::AlignTop);
    auto* panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(pChild);
    Splitter1->setStretchFactor(1, 1);
    setDividerWidth(korvalis::toolsettings::kDesignedDivider);

    statusLine_ = new TStatusLine(this);
    statusLine_->setObjectName(QStringLiteral("StatusBarText"));
    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    statusBar()->addWidget(statusLine_, 1);

    tmArrive = new QTimer(this);
    tmArrive->setObjectName(QStringLiteral("tmArrive"));
    tmArrive->setInterval(kArriveDelayMs);

    connect(acRefresh, &QAction::triggered, this, korvalis::guardedSlot(this, &TfMain::acRefreshExecute));
    connect(acSendToBootMode, &QAction::triggered, this,
            korvalis::guardedSlot(this, &TfMain::acSendToBootModeExecute));
    connect(lbProgrammer, &QListWidget::itemSelectionChanged, this,
            korvalis::guardedSlot(this, &TfMain::lbProgrammerSelectionChange));
    connect(tmArrive, &QTimer::timeout, this, korvalis::guardedSlot(this, &TfMain::tmArriveTimer));
    connect(acInfo, &QAction::triggered, this, korvalis::guardedSlot(this, &TfMain::acInfoExecute));

    FormCreate();
}

TfMain::~TfMain() { korvalis::Forms::remove(this); }

void TfMain::setPages(const MainWindowPages& pages) { pages_ = pages; }

void TfMain::FormCreate() {
    // Qt's buttons and dialogs speak German with the built-in texts until a
    // catalogue says otherwise.
    korvalis::UseBuiltInQtLanguage();
    // In place of a window hook: the device manager's USB events.
    deviceChanges_ = new korvalis::DeviceChangeMonitor(this);
    connect(deviceChanges_, &korvalis::DeviceChangeMonitor::changed, this, &TfMain::WndCallback);
    Language = QString::fromUtf8(korvalis::toolsettings::kDefaultLanguage);

    namespace ts = korvalis::toolsettings;
    Properties = std::make_unique<korvalis::SettingsStore>(
        korvalis::GetConfigDir(ts::kFolderName), std::string(ts::kFileName), ts::kShape,
        ts::storedValues());
    Properties->restore();

    // The scan initialises the library itself before it looks at the busses.
    Enumerate();
    restoreBounds();
    buildLanguageMenu();
    // Only this window exists yet; the pages follow when it is first shown.
    // That second load tells of refused catalogue files, so they are not
    // told twice.
    korvalis::runGuarded([&] {
        try {
            SetLanguage(Language);
        } catch (const korvalis::CatalogueError&) {
        }
    });
    createInfoDialog();
}

void TfMain::restoreBounds() {
    namespace ts = korvalis::toolsettings;
    const auto stored = [this](std::string_view key, int current) {
        return korvalis::settingsInt(Properties->value(key)).value_or(current);
    };
    // LEFT and TOP are the frame's corner, as the close stores them.
    korvalis::placeOnScreen(*this,
                            {stored(ts::kLeft, x()), stored(ts::kTop, y()),
                             stored(ts::kWidth, width()), stored(ts::kHeight, height())},
                            korvalis::BoundsOrigin::Frame);
    setDividerWidth(stored(ts::kHDivider, dividerWidth()));
}

void TfMain::buildLanguageMenu() {
    std::vector<std::string> names;
    korvalis::runGuarded([&] { names = korvalis::ReadLanguageList(); });
    const QString stored =
        QString::fromStdString(Properties->value(korvalis::toolsettings::kLanguage));
    for (const std::string& name : names) {
        // The items belong to the menu, not to the form: no catalogue reaches
        // them, so they carry no component name.
        QAction* item = miLanguage->addAction(QString::fromStdString(name));
        item->setCheckable(true);
        connect(item, &QAction::triggered, this,
                korvalis::guardedSlot([this, item] { NewMItemClick(item); }));
        if (stored.toUpper() == item->text().toUpper()) {
            item->setChecked(true);
            Language = stored;
        }
    }
}

void TfMain::createInfoDialog() {
    fInfo = new TfInfo(this);
    fInfo->Version = kVersion;
    fInfo->Version = fInfo->Version + kVersionStep;
    fInfo->ProgramName = QString::fromUtf8(kProgramName);
    fInfo->Copyright = QString::fromUtf8(kCopyright);
    fInfo->InfoText = QString::fromStdString(uintfstrconsts::strInfo.text());
    fInfo->SetLanguage();
}

void TfMain::SetLanguage(const QString& Lang) { korvalis::LoadLanguage(Lang.toStdString()); }

void TfMain::NewMItemClick(QAction* item) {
    // One language is in force: every other item loses its mark, also one
    // whose caption matches the stored language only in letter case.
    for (QAction* other : miLanguage->actions()) {
        if (other != item) other->setChecked(false);
    }
    item->setChecked(true);
    Language = item->text();
    // The choice stands whatever the load reports: a refused catalogue file
    // is told, yet the next start comes up in the chosen language too.
    Properties->setValue(korvalis::toolsettings::kLanguage, Language.toStdString());
    SetLanguage(Language);
}

void TfMain::acInfoExecute() {
    if (fInfo != nullptr) fInfo->exec();
}

void TfMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!dividerShown_) {
        dividerShown_ = true;
        setDividerWidth(divider_);
    }
    if (!event->spontaneous()) korvalis::runGuarded([this] { FormShow(); });
}

void TfMain::FormShow() { SetLanguage(Language); }

void TfMain::closeEvent(QCloseEvent* event) {
    // Going while a page writes would leave the board half-written, or
    // written with nobody to see how it ended.
    if (pageBusy_) {
        closeAfterBusy_ = true;
        setStatusText(pageStatus_);
        event->ignore();
        return;
    }
    bool CanClose = true;
    FormCloseQuery(CanClose);
    if (CanClose) {
        QMainWindow::closeEvent(event);
    } else {
        event->ignore();
    }
}

void TfMain::FormCloseQuery(bool& CanClose) {
    namespace ts = korvalis::toolsettings;
    if (propertiesActive_) {
        Properties->setValue(ts::kTop, std::to_string(y()));
        Properties->setValue(ts::kLeft, std::to_string(x()));
        Properties->setValue(ts::kWidth, std::to_string(width()));
        Properties->setValue(ts::kHeight, std::to_string(height()));
        Properties->setValue(ts::kHDivider, std::to_string(dividerWidth()));
        // A failed save has been said on standard error; the window closes all the same.
        Properties->save();
        propertiesActive_ = false;
    }
    CanClose = true;
}

int TfMain::dividerWidth() const {
    if (!Splitter1->isVisible()) return divider_;
    return Splitter1->sizes().value(0, pSelect->width());
}

void TfMain::setDividerWidth(int wanted) {
    // Any stored number keeps the board list and the page in sight, each at
    // least as wide as it needs, and the divider where it can be dragged.
    // Before the window is laid out the splitter has no room of its own, so
    // the window's width stands for it, and the width is applied when the
    // window is first shown.
    const bool laidOut = Splitter1->isVisible();
    const int room = (laidOut ? Splitter1->width() : width()) - Splitter1->handleWidth();
    divider_ = korvalis::fitDivider(wanted, room, pSelect->minimumSizeHint().width(),
                                    Panel1->minimumSizeHint().width());
    if (laidOut) Splitter1->setSizes({divider_, std::max(room - divider_, 0)});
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
    // A scan would take the page away from a board that is being written.
    if (pageBusy_) {
        scanAfterBusy_ = true;
        return;
    }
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

    refreshDeviceList();
    walkDevices([this](libusb::PUSBDevice dev) {
        if (hasBoardIds(*dev)) {
            const TypeQuery answer = queryType(dev);
            switch (answer.answer) {
                case TypeAnswer::Type: addBoardEntry(boardLabel(answer.type), dev); break;
                case TypeAnswer::PlainUsbasp: addBoardEntry(QStringLiteral("USBasp"), nullptr); break;
                case TypeAnswer::NoAccess:
                    korvalis::ShowMessage(QString::fromStdString(uintfstrconsts::strNoAccess));
                    break;
            }
            raise();
        } else if (hasAvrIspMkIIIds(*dev)) {
            const TypeQuery answer = queryType(dev);
            if (answer.answer == TypeAnswer::Type && answer.type == PROGRAMMER_TYPE_OSZILLOSCOPE) {
                addBoardEntry(QStringLiteral("Korvalis AVRISPmkII"), dev);
            }
            raise();
        }
        return true;
    });
}

void TfMain::addBoardEntry(const QString& label, libusb::PUSBDevice device) {
    auto* item = new QListWidgetItem(label);
    // A plain USBasp keeps an empty ref: it is no board to act on.
    item->setData(Qt::UserRole, QVariant::fromValue(BoardRef(device)));
    lbProgrammer->addItem(item);
}

BoardRef TfMain::selectedBoard() const {
    QListWidgetItem* item = lbProgrammer->currentItem();
    if (item == nullptr || !item->isSelected()) return {};
    return item->data(Qt::UserRole).value<BoardRef>();
}

TPageForm* TfMain::pageFor(int type) const {
    switch (boardTypeOf(type).page) {
        case Page::Bootloader: return pages_.bootloader;
        case Page::USBAsp: return pages_.usbAsp;
        case Page::I2CLogger: return pages_.i2cLogger;
        case Page::Bitbanging: return pages_.bitbanging;
        case Page::Help: return pages_.toolHelp;
    }
    return nullptr;
}

void TfMain::dock(TPageForm* page) {
    if (page == nullptr) return;
    page->setBoard(BoardIdentity{selectedBoard(), Controller, Controller_Str, Controller_Long_Str,
                                 pageSize_});
    // The hint of the empty host is not to show behind or beside a page.
    lInfoListClear->hide();
    page->dock(pChild);
    pChild->update();
}

void TfMain::undockAll() {
    for (TPageForm* page : pChild->findChildren<TPageForm*>(Qt::FindDirectChildrenOnly)) {
        page->undock();
        page->setBoard(std::nullopt);
    }
    // The caption belongs to the entry that set it; no other entry shows it.
    pChild->setCaption(QString());
    lInfoListClear->setVisible(!pChild->holdsPage());
    pChild->update();
}

void TfMain::lbProgrammerSelectionChange() {
    if (!isVisible()) return;
    if (pages_.toolHelp != nullptr) pages_.toolHelp->OpenHelp(QString());
    undockAll();
    if (lbProgrammer->selectedItems().isEmpty()) return;
    if (!InitTarget()) return;

    const BoardType& kind = boardTypeOf(ProgrammerType);
    if (kind.page == Page::Help) {
        pChild->setCaption(QString::fromStdString(uintfstrconsts::strPleaseUseSpecialSoftware));
    }
    dock(pageFor(ProgrammerType));
    const QString help =
        kind.page == Page::Help ? QString::fromStdString(help::firmwarePage(ProgrammerType)) : QString();
    if (!help.isEmpty() && pages_.toolHelp != nullptr) pages_.toolHelp->OpenHelp(help);
}

void TfMain::connectionError(const std::string& libraryText) {
    korvalis::ShowMessage(QString::fromStdString(uintfstrconsts::strErrorConnectingToDevice.text()) +
                          QStringLiteral(" (") + QString::fromStdString(libraryText) +
                          QStringLiteral(")"));
}

bool TfMain::InitTarget() {
    const BoardRef selected = selectedBoard();
    if (selected.empty()) return false;
    libusb::PUSBDevice device = selected.find();
    if (device == nullptr) {
        // The record left the library's list: the board is gone.
        connectionError(lastError());
        return false;
    }
    const IdentifyResult result = identify(device);
    // Each answer lands in its field once it came whole, also when a later
    // one falls short.
    if (result.typeRead) ProgrammerType = *result.typeRead;
    if (result.controllerRead) {
        Controller = result.controllerRead->code;
        Version = result.controllerRead->hardwareVersion;
        const ControllerNames names = controllerNames(*result.controllerRead);
        Controller_Str = QString::fromStdString(names.prefix);
        Controller_Long_Str = QString::fromStdString(names.longName);
    }
    if (!result) {
        connectionError(result.error);
        return false;
    }
    if (result.identity->bootloader) pageSize_ = result.identity->bootloader->pageSize;
    return true;
}

void TfMain::acSendToBootModeExecute() {
    if (lbProgrammer->selectedItems().isEmpty() || ProgrammerType <= PROGRAMMER_TYPE_BOOTLOADER) {
        if (pages_.bootModeDialog != nullptr) pages_.bootModeDialog->exec();
        return;
    }
    const BoardRef selected = selectedBoard();
    if (selected.empty()) return;
    // The board restarts into its bootloader; the device changes that follow
    // bring a new scan.
    requestOnce(selected.find(), FUNC_START_BOOTLOADER, nullptr, 0);
}

void TfMain::setStatusText(const QString& text) {
    pageStatus_ = text;
    // A close that waits for the page stays told beside what the page says.
    if (closeAfterBusy_) {
        statusLine_->setText(
            (text.isEmpty() ? QString() : text + QStringLiteral("  ")) +
            QString::fromStdString(uintfstrconsts::strClosesAfterWriting.text()));
        return;
    }
    statusLine_->setText(text);
}

void TfMain::setPageBusy(bool writing) {
    pageBusy_ = writing;
    lbProgrammer->setEnabled(!writing);
    acRefresh->setEnabled(!writing);
    acSendToBootMode->setEnabled(!writing);
    // The info dialog's modal loop would hold the page between two pages.
    acInfo->setEnabled(!writing);
    if (writing) return;
    // What waited runs once the page's handler has returned.
    if (std::exchange(scanAfterBusy_, false)) {
        QTimer::singleShot(0, this, korvalis::guardedSlot(this, &TfMain::Enumerate));
    }
    if (std::exchange(closeAfterBusy_, false)) QTimer::singleShot(0, this, &QWidget::close);
}

void TfMain::pageActionFailed() {
    if (!std::exchange(closeAfterBusy_, false)) return;
    // The line no longer says that the window is about to close.
    setStatusText(pageStatus_);
}

QString TfMain::statusText() const { return statusLine_->text(); }
