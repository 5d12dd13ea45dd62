#include "bootloaderpage.h"

#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include "boardflash.h"
#include "boardprotocol.h"
#include "dialogs.h"
#include "filenameedit.h"
#include "framewidgets.h"
#include "firmwareload.h"
#include "helpnames.h"
#include "libusb.h"
#include "mainwindow.h"
#include "programdir.h"
#include "toolhelp.h"
#include "uintfstrconsts.h"
#include "utils.h"

TfBootloader* fBootloader = nullptr;

namespace {

using namespace uintfstrconsts;

QString text(const korvalis::ResourceString& message) {
    return QString::fromStdString(message.text());
}

QString format(const korvalis::ResourceString& message, long long number) {
    return QString::fromStdString(korvalis::FormatMessage(message.text(), {std::to_string(number)}));
}

QString dataFolder() { return korvalis::ProgramSubDir(QStringLiteral("data")); }

QString helpPageOf(const QString& entry) {
    return QString::fromStdString(help::entryPage(entry.toStdString()));
}

template <typename F>
void guarded(F&& handler) {
    korvalis::runGuarded(std::forward<F>(handler));
}

}  // namespace

TfBootloader::TfBootloader() : TPageForm(QStringLiteral("fBootloader")) {
    fBootloader = this;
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
            [this] { guarded([this] { lbProgramsSelectionChange(); }); });
    connect(feOwnFirmware, &TFileNameEdit::acceptFileName, this,
            [this](QString& value) { guarded([&] { feOwnFirmwareAcceptFileName(value); }); });
    connect(bProgram, &QPushButton::clicked, this, [this] { guarded([this] { bProgramClick(); }); });
    connect(bStart, &QPushButton::clicked, this, [this] { guarded([this] { bStartClick(); }); });
}

TfBootloader::~TfBootloader() {
    if (fBootloader == this) fBootloader = nullptr;
}

void TfBootloader::showEvent(QShowEvent* event) {
    TPageForm::showEvent(event);
    // A window coming back from being minimised shows its children again
    // without the page having been docked anew.
    if (!event->spontaneous()) guarded([this] { FormShow(); });
}

void TfBootloader::FormShow() {
    lController->setText(text(strController) + QStringLiteral(" : ") + fMain->Controller_Long_Str);
    lPageSize->setText(text(strPageSize) + QStringLiteral(" : ") + QString::number(PageSize));

    const QString prefix = fMain->Controller_Str;
    {
        QSignalBlocker quiet(lbPrograms);
        lbPrograms->clear();
    }
    // A board whose controller is unknown has no prefix and so no firmware.
    if (!prefix.isEmpty()) {
        QDir data(dataFolder());
        const QStringList files =
            data.entryList({prefix + QStringLiteral("*.hex")},
                           QDir::Files | QDir::Hidden | QDir::System | QDir::CaseSensitive,
                           QDir::Unsorted);
        for (const QString& file : files) {
            // Characters, not bytes: a name may hold more than ASCII.
            const int lastPoint = file.lastIndexOf(QLatin1Char('.'));
            lbPrograms->addItem(file.mid(prefix.size(), lastPoint - prefix.size()));
        }
    }
    if (fToolHelp != nullptr) fToolHelp->dock(pClient);
}

void TfBootloader::lbProgramsSelectionChange() {
    const QList<QListWidgetItem*> selected = lbPrograms->selectedItems();
    if (selected.isEmpty()) return;
    const QString entry = selected.first()->text();
    LoadCodedHexFile(dataFolder() + korvalis::PathDelim + fMain->Controller_Str + entry +
                     QStringLiteral(".hex"));
    if (fToolHelp != nullptr) fToolHelp->OpenHelp(helpPageOf(entry));
}

void TfBootloader::feOwnFirmwareAcceptFileName(QString& Value) {
    lbPrograms->clearSelection();
    if (fToolHelp != nullptr) fToolHelp->OpenHelp(QString::fromStdString(help::ownFirmwarePage()));
    LoadHexFile(Value);
}

bool TfBootloader::LoadHexFile(const QString& FileName) { return load(FileName, false); }

bool TfBootloader::LoadCodedHexFile(const QString& FileName) { return load(FileName, true); }

bool TfBootloader::load(const QString& fileName, bool coded) {
    bProgram->setEnabled(false);
    ProgramBuffer.clear();
    if (fMain->lbProgrammer->selectedItems().isEmpty()) return false;

    const korvalis::LoaderTexts texts{strInvalidHexFile.text(), strHexFileToBig.text()};
    const bool loaded = korvalis::LoadFirmwareFile(
        fileName.toStdString(), coded, korvalis::FirmwareSizeLimit(fMain->Controller), texts,
        [](const std::string& message) { korvalis::ShowMessage(QString::fromStdString(message)); },
        ProgramBuffer);
    if (loaded) {
        fMain->setStatusText(format(strFirmwareLoadedOK, static_cast<long long>(ProgramBuffer.size())));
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
    libusb::PUSBDevice device = fMain->selectedBoard();
    if (device == nullptr) return;

    // The image of this moment is what goes out, whatever loads meanwhile.
    const korvalis::Bytearray image = ProgramBuffer;
    const auto last = board::lastPage(image.size(), PageSize);
    ProgressBar1->setMaximum(static_cast<int>(last.value_or(0)));

    libusb::PUSBDevHandle handle = libusb::usb_open(device);
    const board::PageWriteResult written =
        board::writePages(handle, image, PageSize, [this](unsigned page) {
            fMain->setStatusText(format(strProgrammingPage, page));
            ProgressBar1->setValue(static_cast<int>(page));
            QCoreApplication::processEvents();
        });
    if (handle != nullptr) libusb::usb_close(handle);
    if (!written.ok) {
        korvalis::ShowMessage(QString::fromStdString(libusb::usb_strerror()) + QStringLiteral(" ") +
                              QString::number(written.result));
        bProgram->setEnabled(true);
        return;
    }
    ProgressBar1->setValue(0);
    fMain->setStatusText(text(strProgrammedOK));
    bProgram->setEnabled(true);
}

void TfBootloader::bStartClick() {
    libusb::PUSBDevice device = fMain->selectedBoard();
    if (device == nullptr) return;
    if (libusb::PUSBDevHandle handle = libusb::usb_open(device)) {
        libusb::usb_control_msg(handle, board::REQUEST_TYPE_IN, board::FUNC_LEAVE_BOOT, 0, 0,
                                nullptr, 0, board::kTransferTimeoutMs);
        libusb::usb_close(handle);
    }
    fMain->Enumerate();
}
