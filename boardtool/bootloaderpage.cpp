#include "bootloaderpage.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include "board/boardflash.h"
#include "board/boardprotocol.h"
#include "board/device.h"
#include "gui/dialogs.h"
#include "gui/filenameedit.h"
#include "gui/framewidgets.h"
#include "gui/guardedslot.h"
#include "translation/formregistry.h"
#include "firmware/firmwareload.h"
#include "platform/folderlist.h"
#include "platform/programdir.h"
#include "helpnames.h"
#include "toolhelp.h"
#include "uintfstrconsts.h"
#include "platform/utils.h"

namespace {

using namespace uintfstrconsts;

QString text(const korvalis::ResourceString& message) {
    return QString::fromStdString(message.text());
}

QString dataFolder() { return korvalis::ProgramSubDir(QStringLiteral("data")); }

QString helpPageOf(const QString& entry) {
    return QString::fromStdString(help::entryPage(entry.toStdString()));
}

}  // namespace

TfBootloader::TfBootloader() : TPageForm(QStringLiteral("fBootloader")) {
    korvalis::Forms::add(this, "TfBootloader");
    setWindowTitle(QStringLiteral("fBootloader"));

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    tsLoad = new QWidget;
    tsLoad->setObjectName(QStringLiteral("tsLoad"));
    tsOptions = new QWidget;
    tsOptions->setObjectName(QStringLiteral("tsOptions"));
    PageControl1->addTab(tsLoad, QStringLiteral("Flash"));
    PageControl1->addTab(tsOptions, QStringLiteral("Optionen"));

    auto named = [](QWidget* widget, const char* name) {
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    };
    lController = static_cast<QLabel*>(named(new QLabel(QStringLiteral("Controller")), "lController"));
    lPageSize = static_cast<QLabel*>(named(new QLabel(QStringLiteral("Seitengrösse")), "lPageSize"));
    lUserFirmware =
        static_cast<QLabel*>(named(new QLabel(QStringLiteral("Benutzerfirmware")), "lUserFirmware"));
    feOwnFirmware = static_cast<TFileNameEdit*>(named(new TFileNameEdit, "feOwnFirmware"));
    feOwnFirmware->Filter = QStringLiteral("Intel Hex File (*.hex)|*.hex");
    lFirmware = static_cast<QLabel*>(named(new QLabel(QStringLiteral("Firmwares")), "lFirmware"));
    lbPrograms = static_cast<QListWidget*>(named(new QListWidget, "lbPrograms"));
    lbPrograms->setSelectionMode(QAbstractItemView::SingleSelection);
    Bevel1 = static_cast<QFrame*>(named(new QFrame, "Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    bProgram = static_cast<QPushButton*>(named(
        new QPushButton(style()->standardIcon(QStyle::SP_ArrowDown), QStringLiteral("Programmieren")),
        "bProgram"));
    bProgram->setToolTip(QStringLiteral("Programmierung starten"));
    bProgram->setEnabled(false);
    ProgressBar1 = static_cast<TProgressBar*>(named(new TProgressBar, "ProgressBar1"));
    ProgressBar1->setToolTip(QStringLiteral("Fortschritt"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    bStart = static_cast<QPushButton*>(named(
        new QPushButton(style()->standardIcon(QStyle::SP_MediaPlay),
                        QStringLiteral("Applikation starten")),
        "bStart"));
    bStart->setToolTip(QStringLiteral("Firmware starten"));

    auto* load = new QGridLayout(tsLoad);
    load->addWidget(lController, 0, 0, 1, 2);
    load->addWidget(lPageSize, 1, 0, 1, 2);
    load->addWidget(lUserFirmware, 2, 0);
    load->addWidget(feOwnFirmware, 2, 1);
    load->addWidget(lFirmware, 3, 0, Qt::AlignTop);
    load->addWidget(lbPrograms, 3, 1);
    load->addWidget(Bevel1, 4, 0, 1, 2);
    load->addWidget(bProgram, 5, 0);
    load->addWidget(ProgressBar1, 5, 1);
    load->addWidget(bStart, 6, 0);

    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    pClient = new QFrame;
    pClient->setObjectName(QStringLiteral("pClient"));
    auto* clientLayout = new QGridLayout(pClient);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    Splitter1->addWidget(PageControl1);
    Splitter1->addWidget(pClient);
    Splitter1->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Splitter1);

    connect(lbPrograms, &QListWidget::itemSelectionChanged, this,
            korvalis::guardedSlot(this, &TfBootloader::lbProgramsSelectionChange));
    connect(feOwnFirmware, &TFileNameEdit::acceptFileName, this,
            korvalis::guardedSlot(this, &TfBootloader::feOwnFirmwareAcceptFileName));
    connect(bProgram, &QPushButton::clicked, this,
            korvalis::guardedSlot(this, &TfBootloader::bProgramClick));
    connect(bStart, &QPushButton::clicked, this, korvalis::guardedSlot(this, &TfBootloader::bStartClick));
}

TfBootloader::~TfBootloader() { korvalis::Forms::remove(this); }

void TfBootloader::setHelpPage(TfToolHelp& help) { help_ = &help; }

void TfBootloader::setBoard(const std::optional<BoardIdentity>& board) {
    TPageForm::setBoard(board);
    if (board) PageSize = board->pageSize;
}

QString TfBootloader::prefix() const { return board() ? board()->prefix : QString(); }

void TfBootloader::showEvent(QShowEvent* event) {
    TPageForm::showEvent(event);
    // A window coming back from being minimised shows its children again
    // without the page having been docked anew.
    if (!event->spontaneous()) korvalis::runGuarded([this] { FormShow(); });
}

void TfBootloader::FormShow() {
    const QString longName = board() ? board()->longName : QString();
    lController->setText(text(strController) + QStringLiteral(" : ") + longName);
    lPageSize->setText(text(strPageSize) + QStringLiteral(" : ") + QString::number(PageSize));

    const QString prefix = this->prefix();
    {
        QSignalBlocker quiet(lbPrograms);
        lbPrograms->clear();
    }
    // A board whose controller is unknown has no prefix and so no firmware.
    if (!prefix.isEmpty()) {
        for (const std::string& name : korvalis::listFiles(
                 dataFolder().toStdString(), (prefix + QStringLiteral("*.hex")).toStdString())) {
            const QString file = QString::fromStdString(name);
            // Characters, not bytes: a name may hold more than ASCII.
            const int lastPoint = file.lastIndexOf(QLatin1Char('.'));
            lbPrograms->addItem(file.mid(prefix.size(), lastPoint - prefix.size()));
        }
    }
    if (help_ != nullptr) help_->dock(pClient);
}

void TfBootloader::lbProgramsSelectionChange() {
    const QList<QListWidgetItem*> selected = lbPrograms->selectedItems();
    if (selected.isEmpty()) return;
    const QString entry = selected.first()->text();
    LoadCodedHexFile(dataFolder() + korvalis::PathDelim + prefix() + entry + QStringLiteral(".hex"));
    if (help_ != nullptr) help_->OpenHelp(helpPageOf(entry));
}

void TfBootloader::feOwnFirmwareAcceptFileName(QString& Value) {
    lbPrograms->clearSelection();
    if (help_ != nullptr) help_->OpenHelp(QString::fromStdString(help::ownFirmwarePage()));
    LoadHexFile(Value);
}

bool TfBootloader::LoadHexFile(const QString& FileName) { return load(FileName, false); }

bool TfBootloader::LoadCodedHexFile(const QString& FileName) { return load(FileName, true); }

bool TfBootloader::load(const QString& fileName, bool coded) {
    bProgram->setEnabled(false);
    ProgramBuffer.clear();
    // Without a selected board the load ends here, silently.
    if (!board()) return false;

    const korvalis::LoaderTexts texts{strInvalidHexFile.text(), strHexFileToBig.text()};
    const bool loaded = korvalis::LoadFirmwareFile(
        fileName.toStdString(), coded, korvalis::FirmwareSizeLimit(board()->controller), texts,
        [](const std::string& message) { korvalis::ShowMessage(QString::fromStdString(message)); },
        ProgramBuffer);
    if (loaded) {
        emit statusText(QString::fromStdString(
            korvalis::FormatMessage(strFirmwareLoadedOK.text(), {ProgramBuffer.size()})));
        // A load while pages go out leaves the button to the end of the flash.
        if (!programming_) bProgram->setEnabled(true);
    }
    return loaded;
}

void TfBootloader::bProgramClick() {
    bProgram->setEnabled(false);
    programming_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{programming_};
    if (lbPrograms->selectedItems().isEmpty()) {
        const bool loaded = LoadHexFile(feOwnFirmware->FileName());
        bProgram->setEnabled(false);
        if (!loaded) return;
    }
    libusb::PUSBDevice device = board() ? board()->board.find() : nullptr;
    if (device == nullptr) return;

    // The image of this moment is what goes out, whatever loads meanwhile.
    const korvalis::Bytearray image = ProgramBuffer;
    const auto last = board::lastPage(image.size(), PageSize);
    ProgressBar1->setMaximum(static_cast<int>(last.value_or(0)));

    board::PageWriteResult written{};
    std::string failure;
    {
        const board::DeviceHandle handle(device);
        written = board::writePages(handle.get(), image, PageSize, [this](unsigned page) {
            emit statusText(
                QString::fromStdString(korvalis::FormatMessage(strProgrammingPage.text(), {page})));
            ProgressBar1->setValue(static_cast<int>(page));
            QCoreApplication::processEvents();
        });
        if (!written.ok) failure = board::lastError();
    }
    if (!written.ok) {
        korvalis::ShowMessage(QString::fromStdString(failure) + QStringLiteral(" ") +
                              QString::number(written.result));
        bProgram->setEnabled(true);
        return;
    }
    ProgressBar1->setValue(0);
    emit statusText(text(strProgrammedOK));
    bProgram->setEnabled(true);
}

void TfBootloader::bStartClick() {
    if (!board() || board()->board.empty()) return;
    // Not examined: the board leaves the bus as it restarts, and the scan
    // asked for here lists it again once it is back.
    board::requestOnce(board()->board.find(), board::FUNC_LEAVE_BOOT, nullptr, 0);
    emit scanRequested();
}
