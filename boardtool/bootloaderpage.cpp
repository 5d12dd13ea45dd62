#include "bootloaderpage.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QShowEvent>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include <concepts>
#include <optional>
#include <utility>

#include "board/boardflash.h"
#include "board/boardprotocol.h"
#include "board/device.h"
#include "board/pagecodecs.h"
#include "firmware/firmwareload.h"
#include "gui/dialogs.h"
#include "gui/filenameedit.h"
#include "gui/framewidgets.h"
#include "gui/guardedslot.h"
#include "helpnames.h"
#include "platform/folderlist.h"
#include "platform/programdir.h"
#include "platform/utils.h"
#include "toolhelp.h"
#include "translation/formregistry.h"
#include "uintfstrconsts.h"

namespace {

using namespace uintfstrconsts;

QString text(const korvalis::ResourceString& message) {
    return QString::fromStdString(message.text());
}

const QStringList kIspSpeedItems{QStringLiteral("1 khz"),     QStringLiteral("93,75 khz"),
                                 QStringLiteral("187,5 khz"), QStringLiteral("375 khz"),
                                 QStringLiteral("750 khz"),   QStringLiteral("1,5 Mhz"),
                                 QStringLiteral("3 Mhz")};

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

    buildOptionsTab();
    // Hints are off on the whole page.
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);

    // A handler that may show a box is busy until the last box is gone,
    // the report of an error that leaves it included: the boxes of a load
    // or a flash let events run, and no scan may take the page, its board
    // or its list away meanwhile. The handlers and what they call hold no
    // busy scope of their own.
    auto busyWhile = [this](auto slot) {
        return [this, slot]<typename... Args>(Args&&... args)
            requires std::invocable<const decltype(slot)&, Args...>
        {
            const BusyScope busy(*this);
            slot(std::forward<Args>(args)...);
        };
    };
    connect(lbPrograms, &QListWidget::itemSelectionChanged, this,
            busyWhile(korvalis::guardedSlot(this, &TfBootloader::lbProgramsSelectionChange)));
    connect(feOwnFirmware, &TFileNameEdit::acceptFileName, this,
            busyWhile(korvalis::guardedSlot(this, &TfBootloader::feOwnFirmwareAcceptFileName)));
    connect(bProgram, &QPushButton::clicked, this,
            busyWhile(korvalis::guardedSlot(this, &TfBootloader::bProgramClick)));
    connect(bStart, &QPushButton::clicked, this, korvalis::guardedSlot(this, &TfBootloader::bStartClick));
    connect(bWriteSTK500Params, &QPushButton::clicked, this,
            busyWhile(korvalis::guardedSlot(this, &TfBootloader::bWriteSTK500ParamsClick)));
    updateControls();
}

TfBootloader::~TfBootloader() { korvalis::Forms::remove(this); }

void TfBootloader::buildOptionsTab() {
    lISPSpeed = new QLabel(QStringLiteral("ISP Geschwindigkeit"));
    lISPSpeed->setObjectName(QStringLiteral("lISPSpeed"));
    cbISPSpeed = new QComboBox;
    cbISPSpeed->setObjectName(QStringLiteral("cbISPSpeed"));
    cbISPSpeed->setEditable(true);
    cbISPSpeed->setInsertPolicy(QComboBox::NoInsert);
    cbISPSpeed->setCompleter(nullptr);
    cbISPSpeed->addItems(kIspSpeedItems);
    cbISPSpeed->setCurrentIndex(-1);
    cbISPSpeed->setEditText(QString());
    lSTK500SoftwareVersion = new QLabel(QStringLiteral("STK 500 Firmware Version"));
    lSTK500SoftwareVersion->setObjectName(QStringLiteral("lSTK500SoftwareVersion"));
    eSoftwareVersion = new QLineEdit(QStringLiteral("2.0a"));
    eSoftwareVersion->setObjectName(QStringLiteral("eSoftwareVersion"));
    rgProtocol = new QGroupBox(QStringLiteral("Protokoll"));
    rgProtocol->setObjectName(QStringLiteral("rgProtocol"));
    protocols_ = new QButtonGroup(rgProtocol);
    auto* protocolColumn = new QVBoxLayout(rgProtocol);
    int id = 0;
    for (const QString& item : {QStringLiteral("STK500"), QStringLiteral("AVR910")}) {
        auto* button = new QRadioButton(item);
        protocols_->addButton(button, id++);
        protocolColumn->addWidget(button);
    }
    bWriteSTK500Params = new QPushButton(QStringLiteral("Speichern"));
    bWriteSTK500Params->setObjectName(QStringLiteral("bWriteSTK500Params"));

    auto* options = new QGridLayout(tsOptions);
    options->addWidget(lISPSpeed, 0, 0);
    options->addWidget(cbISPSpeed, 0, 1);
    options->addWidget(lSTK500SoftwareVersion, 1, 0);
    options->addWidget(eSoftwareVersion, 1, 1);
    options->addWidget(rgProtocol, 2, 0, 1, 2);
    options->addWidget(bWriteSTK500Params, 3, 0, Qt::AlignLeft);
    options->setColumnStretch(1, 1);
    options->setRowStretch(4, 1);
}

int TfBootloader::protocolIndex() const { return protocols_->checkedId(); }

void TfBootloader::setProtocolIndex(int index) {
    if (QAbstractButton* button = protocols_->button(index)) {
        button->setChecked(true);
        return;
    }
    // No item chosen: an exclusive group keeps one checked unless told not to.
    protocols_->setExclusive(false);
    for (QAbstractButton* button : protocols_->buttons()) button->setChecked(false);
    protocols_->setExclusive(true);
}

bool TfBootloader::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip) return true;
    return TPageForm::eventFilter(watched, event);
}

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
    listSelectionCleared();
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
    if (selected.isEmpty()) {
        listSelectionCleared();
        return;
    }
    const QString entry = selected.first()->text();
    imageFromList_ = LoadCodedHexFile(dataFolder() + korvalis::PathDelim + prefix() + entry +
                                      QStringLiteral(".hex"));
    if (help_ != nullptr) help_->OpenHelp(helpPageOf(entry));
}

void TfBootloader::listSelectionCleared() {
    if (!imageFromList_) return;
    dropImage();
}

void TfBootloader::dropImage() {
    firmwareReady_ = false;
    imageFromList_ = false;
    ProgramBuffer.clear();
    // The status line's "Firmware loaded" spoke of the image just dropped;
    // anything the page said after it stays.
    if (!loadedText_.isEmpty() && said_ == loadedText_) say(QString());
    updateControls();
}

void TfBootloader::say(const QString& status) {
    said_ = status;
    emit statusText(status);
}

void TfBootloader::updateControls() {
    const bool idle = !programming_;
    bProgram->setEnabled(idle && firmwareReady_);
    bStart->setEnabled(idle);
    lbPrograms->setEnabled(idle);
    feOwnFirmware->setEnabled(idle);
    bWriteSTK500Params->setEnabled(idle);
}

void TfBootloader::feOwnFirmwareAcceptFileName(QString& Value) {
    lbPrograms->clearSelection();
    if (help_ != nullptr) help_->OpenHelp(QString::fromStdString(help::ownFirmwarePage()));
    LoadHexFile(Value);
}

bool TfBootloader::LoadHexFile(const QString& FileName) { return load(FileName, false); }

bool TfBootloader::LoadCodedHexFile(const QString& FileName) { return load(FileName, true); }

bool TfBootloader::load(const QString& fileName, bool coded) {
    // Whatever this load comes to, the image before it is gone.
    dropImage();
    // Without a selected board the load ends here, silently.
    if (!board()) return false;

    const korvalis::LoadResult result = korvalis::LoadFirmware(
        fileName.toStdString(), coded, korvalis::FirmwareSizeLimit(board()->controller),
        korvalis::loaderTexts(strInvalidHexFile, strHexFileToBig),
        [](const std::string& message) { korvalis::ShowError(QString::fromStdString(message)); },
        ProgramBuffer);
    if (!result.loaded()) return false;

    firmwareReady_ = true;
    loadedText_ = QString::fromStdString(
        korvalis::FormatMessage(strFirmwareLoadedOK.text(), {ProgramBuffer.size()}));
    say(loadedText_);
    updateControls();
    return true;
}

void TfBootloader::bProgramClick() {
    if (programming_) return;
    // Disabling the focused button would hand the focus on to the next
    // control, where the next key press would act on it.
    const bool hadFocus = bProgram->hasFocus();
    if (hadFocus) bProgram->clearFocus();
    // Whatever way the sequence ends, the controls come back, the button
    // only for an image that loaded, also when a load that failed ran
    // meanwhile. Made before the rollback below, the guard acts after it,
    // once the run is over.
    const auto controlsBack = qScopeGuard([this, hadFocus] {
        updateControls();
        if (hadFocus && bProgram->isEnabled() && focusWidget() == nullptr) bProgram->setFocus();
    });
    const QScopedValueRollback<bool> running(programming_, true);
    updateControls();

    // What goes out is the image the status line names: the chosen entry's
    // as it loaded, or the file of one's own read once more, which names
    // the image anew.
    if (!imageFromList_) {
        // An entry is chosen whose file did not load: there is nothing to write.
        if (!lbPrograms->selectedItems().isEmpty()) return;
        if (!LoadHexFile(feOwnFirmware->FileName())) return;
    }
    libusb::PUSBDevice device = board() ? board()->board.find() : nullptr;
    if (device == nullptr) return;

    // The image of this moment is what goes out, whatever loads meanwhile.
    const korvalis::Bytearray image = ProgramBuffer;
    const std::size_t sizeLimit = korvalis::FirmwareSizeLimit(board()->controller);
    const auto last = board::lastPage(image.size(), PageSize);
    ProgressBar1->setMaximum(static_cast<int>(last.value_or(0)));
    ProgressBar1->setValue(0);

    auto showProgress = [this](unsigned page) {
        say(
            QString::fromStdString(korvalis::FormatMessage(strProgrammingPage.text(), {page})));
        ProgressBar1->setValue(static_cast<int>(page));
    };
    std::optional<unsigned> taken;
    board::PageWriteResult written{};
    {
        const board::DeviceHandle handle(device);
        // Nothing has gone to the board: it holds what it held.
        if (!handle && last && image.size() <= sizeLimit) {
            const QString why = text(strErrorConnectingToDevice) + QStringLiteral(" (") +
                                QString::fromStdString(board::lastError()) + QStringLiteral(")");
            fail(why, why);
            return;
        }
        board::ProgressPacer pacer(last.value_or(0));
        written = board::writePages(handle.get(), image, PageSize, sizeLimit, [&](unsigned page) {
            taken = page;
            if (!pacer.due(page)) return;
            showProgress(page);
            QCoreApplication::processEvents();
        });
    }
    switch (written.outcome) {
        case board::FlashOutcome::Written:
            ProgressBar1->setValue(0);
            say(text(strProgrammedOK));
            break;
        case board::FlashOutcome::NothingWritten:
            say(text(image.empty() ? strNothingProgrammed : strNoPageSize));
            break;
        case board::FlashOutcome::TooLarge:
            fail(text(strHexFileToBig), text(strHexFileToBig));
            break;
        case board::FlashOutcome::PageFailed:
            // The bar stays at the last page the board took.
            if (taken) ProgressBar1->setValue(static_cast<int>(*taken));
            flashStopped(written);
            break;
    }
}

void TfBootloader::flashStopped(const board::PageWriteResult& written) {
    const QString detail =
        written.fellShort()
            ? QString::fromStdString(korvalis::FormatMessage(
                  strPageTakenShort.text(), {written.result, static_cast<int>(PageSize)}))
            : QString::fromStdString(written.errorText) + QStringLiteral(" ") +
                  QString::number(written.result);
    // Counted as a reader counts pages, from the first of all of them; the
    // progress line's numbers are the pages' own, from 0.
    const auto counted = [&](const korvalis::ResourceString& message) {
        return QString::fromStdString(
            korvalis::FormatMessage(message.text(), {written.failedPage + 1, written.lastPage + 1}));
    };
    fail(counted(strFlashStoppedStatus), counted(strFlashStopped) + QStringLiteral("\n\n") + detail);
}

void TfBootloader::fail(const QString& status, const QString& message) {
    // The failure stays where the user looks: no close that waited for
    // the action takes the window away with it.
    emit failed();
    say(status);
    korvalis::ShowError(message);
}

void TfBootloader::bStartClick() {
    if (!board() || board()->board.empty()) return;
    // Not examined: the board leaves the bus as it restarts, and the scan
    // asked for here lists it again once it is back.
    board::requestOnce(board()->board.find(), board::FUNC_LEAVE_BOOT, nullptr, 0);
    emit scanRequested();
}

void TfBootloader::bWriteSTK500ParamsClick() {
    // The shown text names the item: one typed to match an item counts as chosen.
    const int speedIndex = cbISPSpeed->findText(cbISPSpeed->currentText(), Qt::MatchExactly);
    const std::optional<board::ProgrammerOptionWrites> writes = board::programmerOptionWrites(
        eSoftwareVersion->text().toStdString(), protocolIndex(), speedIndex);
    if (!writes) {
        fail(text(strInvalidSoftwareVersion), text(strInvalidSoftwareVersion));
        return;
    }
    if (!board() || board()->board.empty()) return;
    const board::OptionWriteResult written =
        board::writeProgrammerOptions(board()->board.find(), *writes);
    if (!written) {
        optionsNotAllSaved(*writes, written);
        return;
    }
    say(text(strOptionsUpdated));
}

void TfBootloader::optionsNotAllSaved(const board::ProgrammerOptionWrites& writes,
                                      const board::OptionWriteResult& written) {
    const auto names = [](const std::vector<board::ProgrammerOption>& options) {
        if (options.empty()) return strNoOption.text();
        std::string out;
        for (const board::ProgrammerOption option : options) {
            if (!out.empty()) out += ", ";
            switch (option) {
                case board::ProgrammerOption::FirmwareVersion: out += strOptionFirmwareVersion.text(); break;
                case board::ProgrammerOption::Protocol: out += strOptionProtocol.text(); break;
                case board::ProgrammerOption::IspSpeed: out += strOptionIspSpeed.text(); break;
            }
        }
        return out;
    };
    const board::SavedOptions options = board::savedOptions(writes, written.taken);
    const QString status = QString::fromStdString(korvalis::FormatMessage(
        strOptionsNotAllSaved.text(), {names(options.saved), names(options.notSaved)}));
    // Told as a failed page write is: the library's text and the board's answer.
    const QString detail =
        written.opened ? QString::fromStdString(written.errorText) + QStringLiteral(" ") +
                             QString::number(written.result)
                       : text(strErrorConnectingToDevice) + QStringLiteral(" (") +
                             QString::fromStdString(written.errorText) + QStringLiteral(")");
    fail(status, status + QStringLiteral("\n\n") + detail);
}
