#include "programmerwindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>
#include <stdexcept>

#include "discovery.h"
#include "avrdude/registerread.h"
#include "changebits.h"
#include "gui/devicechanges.h"
#include "gui/dialogs.h"
#include "gui/filenameedit.h"
#include "gui/framewidgets.h"
#include "gui/guardedslot.h"
#include "partmodel/partfile.h"
#include "platform/programdir.h"
#include "progressdisplay.h"
#include "translation/translations.h"
#include "translation/formregistry.h"
#include "uprogrammer.h"
#include "usbaspprotocol.h"

namespace {

using namespace uprogrammer;

// Left, top, width and height as laid out; the stored bounds fall back to them.
constexpr int kDesignedLeft = 292;
constexpr int kDesignedTop = 156;
constexpr int kDesignedWidth = 347;
constexpr int kDesignedHeight = 408;

constexpr int kStepProgressMaximum = avrdude::kBarMaximum;
const QString kHexFileFilter = QStringLiteral("Intel Hex File (*.hex,*.a90)|*.hex;*.a90");

QString text(const std::string& value) { return QString::fromStdString(value); }

template <typename T>
T* named(T* object, const char* name) {
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

QAction* action(QObject* owner, const char* name, const QString& caption) {
    return named(new QAction(caption, owner), name);
}

// A menu entry or button that stands for an action: it shows the action's
// caption and state and runs it when `chosen` fires.
template <typename Item, typename Signal>
void bindToAction(Item* item, Signal chosen, QAction* source) {
    auto follow = [item, source] {
        item->setText(source->text());
        item->setEnabled(source->isEnabled());
    };
    follow();
    QObject::connect(source, &QAction::changed, item, follow);
    QObject::connect(item, chosen, source, &QAction::trigger);
}

QLabel* picture(QWidget* parent, const char* name) {
    auto* image = named(new QLabel(parent), name);
    image->setFixedSize(16, 16);
    return image;
}

QLabel* stepLabel(QWidget* parent, const char* name, const QString& caption) {
    auto* label = named(new QLabel(caption, parent), name);
    label->setWordWrap(true);
    return label;
}

TProgressBar* stepProgress(QWidget* parent, const char* name) {
    auto* bar = named(new TProgressBar(parent), name);
    bar->setRange(0, kStepProgressMaximum);
    bar->setValue(0);
    return bar;
}

TFileNameEdit* fileEdit(QWidget* parent, const char* name) {
    auto* edit = named(new TFileNameEdit(parent), name);
    edit->Filter = kHexFileFilter;
    return edit;
}

}  // namespace

TfProgrammer::TfProgrammer(QWidget* parent)
    : QMainWindow(parent),
      sleepFor([](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }),
      probe_({.status = [this](const std::string& line,
                               bool add) { Status(text(line), add); },
              .lastLine = [this] { return lastLine(); },
              .letEventsRun = [] { QCoreApplication::processEvents(); },
              .selectDevice = [this] { SelectDevice(); }}),
      installer_(korvalis::ProgramSubDir(QStringLiteral("data")).toStdString(),
                 {.showMessage =
                      [](const std::string& message) {
                          korvalis::ShowMessage(QString::fromStdString(message));
                      },
                  .sleepFor = [this](int ms) { sleepFor(ms); }}) {
    setObjectName(QStringLiteral("fProgrammer"));
    korvalis::Forms::add(this, "TfProgrammer");
    setWindowTitle(QStringLiteral("Korvalis Tool Programmer"));
    setGeometry(kDesignedLeft, kDesignedTop, kDesignedWidth, kDesignedHeight);

    ActionList1 = named(new QObject(this), "ActionList1");
    acProgramm = action(ActionList1, "acProgramm", QStringLiteral("Programmieren"));
    // The package actions have nothing to run, so they stay disabled.
    acLoadPackage = action(ActionList1, "acLoadPackage", QStringLiteral("Package laden"));
    acLoadPackage->setEnabled(false);
    acSavePackage = action(ActionList1, "acSavePackage", QStringLiteral("Package speichern"));
    acSavePackage->setEnabled(false);

    createControls();
    createMenu();

    // The probe ticks from the moment the window exists.
    IdleTimer = named(new QTimer(this), "IdleTimer");
    IdleTimer->setInterval(usbasp::kProbeIntervalMs);
    connect(IdleTimer, &QTimer::timeout, this,
            korvalis::guardedSlot(this, &TfProgrammer::IdleTimerTimer));
    connect(cbType, &QComboBox::activated, this,
            korvalis::guardedSlot(this, &TfProgrammer::cbTypeSelect));
    connect(sbFuses, &QToolButton::clicked, this,
            korvalis::guardedSlot(this, &TfProgrammer::sbFusesClick));
    connect(sbLockBits, &QToolButton::clicked, this,
            korvalis::guardedSlot(this, &TfProgrammer::sbLockBitsClick));
    IdleTimer->start();

    FormCreate();
}

TfProgrammer::~TfProgrammer() { korvalis::Forms::remove(this); }

void TfProgrammer::createControls() {
    auto* client = new QWidget(this);
    client->setAutoFillBackground(true);
    QPalette colours = client->palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::Base));
    client->setPalette(colours);
    setCentralWidget(client);

    lStatus = named(new QLabel(QStringLiteral("Status"), client), "lStatus");
    lbStatus = named(new QListWidget(client), "lbStatus");
    lType = named(new QLabel(QStringLiteral("Controllertyp"), client), "lType");
    cbType = named(new QComboBox(client), "cbType");
    cbType->setEditable(false);

    auto* panels = new QWidget(client);
    auto* stack = new QGridLayout(panels);
    stack->setContentsMargins(0, 0, 0, 0);
    pProgramm = named(new QFrame(panels), "pProgramm");
    pProgress = named(new QFrame(panels), "pProgress");
    stack->addWidget(pProgramm, 0, 0);
    stack->addWidget(pProgress, 0, 0);
    createProgrammPanel();
    createProgressPanel();
    pProgress->hide();

    bProgramm = named(new QPushButton(client), "bProgramm");
    bindToAction(bProgramm, &QPushButton::clicked, acProgramm);
    connect(acProgramm, &QAction::triggered, this,
            korvalis::guardedSlot(this, &TfProgrammer::acProgrammExecute));
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(bProgramm);

    auto* layout = new QVBoxLayout(client);
    layout->addWidget(lStatus);
    layout->addWidget(lbStatus, 1);
    layout->addWidget(lType);
    layout->addWidget(cbType);
    layout->addWidget(panels);
    layout->addLayout(buttonRow);
    lbStatus->setFocus();
}

void TfProgrammer::createProgrammPanel() {
    cbProgramFlash =
        named(new QCheckBox(QStringLiteral("Flash programmieren"), pProgramm), "cbProgramFlash");
    cbProgramFlash->setChecked(true);
    lProgramFile = named(new QLabel(QStringLiteral("Programmdatei"), pProgramm), "lProgramFile");
    feFlashFile = fileEdit(pProgramm, "feFlashFile");
    cbProgramEEPROM =
        named(new QCheckBox(QStringLiteral("EEPROM Programmieren"), pProgramm), "cbProgramEEPROM");
    Label1 = named(new QLabel(QStringLiteral("EEPRom Datei"), pProgramm), "Label1");
    feEEPROMFile = fileEdit(pProgramm, "feEEPROMFile");
    feEEPROMFile->setEnabled(false);
    cbProgramFuses =
        named(new QCheckBox(QStringLiteral("Fuses programmieren"), pProgramm), "cbProgramFuses");
    cbProgramFuses->setChecked(true);
    cbProgramFuses->setEnabled(false);
    sbFuses = named(new QToolButton(pProgramm), "sbFuses");
    sbFuses->setText(QStringLiteral("..."));
    sbFuses->setEnabled(false);
    lFuseBits = named(new QLabel(pProgramm), "lFuseBits");
    cbProgramLockBits = named(new QCheckBox(QStringLiteral("Lock Bits programmieren"), pProgramm),
                              "cbProgramLockBits");
    cbProgramLockBits->setEnabled(false);
    sbLockBits = named(new QToolButton(pProgramm), "sbLockBits");
    sbLockBits->setText(QStringLiteral("..."));
    sbLockBits->setEnabled(false);
    lLockBits = named(new QLabel(pProgramm), "lLockBits");

    auto* grid = new QGridLayout(pProgramm);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(cbProgramFlash, 0, 0, 1, 3);
    grid->addWidget(lProgramFile, 1, 0, 1, 3);
    grid->addWidget(feFlashFile, 2, 0, 1, 3);
    grid->addWidget(cbProgramEEPROM, 3, 0, 1, 3);
    grid->addWidget(Label1, 4, 0, 1, 3);
    grid->addWidget(feEEPROMFile, 5, 0, 1, 3);
    grid->addWidget(cbProgramFuses, 6, 0);
    grid->addWidget(sbFuses, 6, 1);
    grid->addWidget(lFuseBits, 6, 2);
    grid->addWidget(cbProgramLockBits, 7, 0);
    grid->addWidget(sbLockBits, 7, 1);
    grid->addWidget(lLockBits, 7, 2);
    grid->setColumnStretch(2, 1);
}

void TfProgrammer::createProgressPanel() {
    Image1 = picture(pProgress, "Image1");
    Image2 = picture(pProgress, "Image2");
    Image3 = picture(pProgress, "Image3");
    Image4 = picture(pProgress, "Image4");
    Image5 = picture(pProgress, "Image5");
    lStep1 = stepLabel(pProgress, "lStep1", QStringLiteral("Controller löschen..."));
    lStep2 = stepLabel(pProgress, "lStep2", QStringLiteral("Flash programmieren ..."));
    lStep3 = stepLabel(pProgress, "lStep3", QStringLiteral("EEPROM programmieren ..."));
    lStep4 = stepLabel(pProgress, "lStep4", QStringLiteral("Fuse Bits programmieren ..."));
    lStep5 = stepLabel(pProgress, "lStep5", QStringLiteral("LockBits programmieren ..."));
    ProgressBar1 = stepProgress(pProgress, "ProgressBar1");
    ProgressBar2 = stepProgress(pProgress, "ProgressBar2");

    // The templates whose pictures the step images copy.
    iHourglass = picture(pProgress, "iHourglass");
    iHourglass->setPixmap(varnholt::hourglassPicture());
    iFailed = picture(pProgress, "iFailed");
    iFailed->setPixmap(varnholt::failedPicture());
    iOK = picture(pProgress, "iOK");
    iOK->setPixmap(varnholt::okPicture());
    for (QLabel* image : {iHourglass, iFailed, iOK}) image->hide();

    auto* grid = new QGridLayout(pProgress);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(Image1, 0, 0);
    grid->addWidget(lStep1, 0, 1);
    grid->addWidget(Image2, 1, 0);
    grid->addWidget(lStep2, 1, 1);
    grid->addWidget(ProgressBar1, 2, 1);
    grid->addWidget(Image3, 3, 0);
    grid->addWidget(lStep3, 3, 1);
    grid->addWidget(ProgressBar2, 4, 1);
    grid->addWidget(Image4, 5, 0);
    grid->addWidget(lStep4, 5, 1);
    grid->addWidget(Image5, 6, 0);
    grid->addWidget(lStep5, 6, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(7, 1);

    progress_ = std::make_unique<varnholt::ProgressDisplay>(
        std::array<varnholt::StepRow, varnholt::kStepCount>{
            {{Image1, lStep1}, {Image2, lStep2}, {Image3, lStep3}, {Image4, lStep4}, {Image5, lStep5}}},
        std::array<TProgressBar*, 2>{ProgressBar1, ProgressBar2},
        varnholt::StepPictures{iHourglass, iOK, iFailed}, pProgress);
}

void TfProgrammer::createMenu() {
    QMenuBar* MainMenu1 = named(menuBar(), "MainMenu1");
    miFile = named(MainMenu1->addMenu(QStringLiteral("Package")), "miFile");
    miLoadPackage = named(miFile->addAction(QString()), "miLoadPackage");
    bindToAction(miLoadPackage, &QAction::triggered, acLoadPackage);
    miSavePackage = named(miFile->addAction(QString()), "miSavePackage");
    bindToAction(miSavePackage, &QAction::triggered, acSavePackage);

    miOptions = named(MainMenu1->addMenu(QStringLiteral("Optionen")), "miOptions");
    miLanguage = named(miOptions->addMenu(QStringLiteral("Sprache")), "miLanguage");

    // "Info" sits at the right end of the bar, an entry without sub-items.
    auto* rightCorner = new QMenuBar(MainMenu1);
    miInfo = action(rightCorner, "miInfo", QStringLiteral("Info"));
    rightCorner->addAction(miInfo);
    MainMenu1->setCornerWidget(rightCorner, Qt::TopRightCorner);
}

void TfProgrammer::FormCreate() {
    Programmer = board::BoardRef();
    // Settings: bounds, file names, fuse and lock-bit texts, check boxes (designed values meanwhile).

    for (const std::string& type : parts().types()) cbType->addItem(text(type));
    // The stored part type selects its entry; none is stored yet.
    const QString storedType;
    cbType->setCurrentIndex(cbType->findText(storedType));
    korvalis::runGuarded([this] { cbTypeSelect(); });

    // Language menu, SetLanguage(Language) and the info dialog come here.

    deviceChanges_ = new korvalis::DeviceChangeMonitor(this);
    connect(deviceChanges_, &korvalis::DeviceChangeMonitor::changed, this,
            &TfProgrammer::WndCallback);
    korvalis::runGuarded([this] { Enumerate(); });
}

varnholt::PartCatalogue TfProgrammer::parts() const {
    return varnholt::PartCatalogue(
        korvalis::partFolder(std::filesystem::path(korvalis::ProgramDir().toStdString())));
}

// ---- status list ---------------------------------------------------------

void TfProgrammer::Status(const QString& NewStatus, bool AddToList) {
    const int count = lbStatus->count();
    if (!AddToList && count > 0) {
        lbStatus->item(count - 1)->setText(NewStatus);
        return;
    }
    // Nothing to replace in an empty list: the line is added instead.
    if (count == 0 || lbStatus->item(count - 1)->text() != NewStatus) lbStatus->addItem(NewStatus);
    if (AddToList) lbStatus->setCurrentRow(lbStatus->count() - 1);
}

std::optional<std::string> TfProgrammer::lastLine() const {
    const int count = lbStatus->count();
    if (count == 0) return std::nullopt;
    return lbStatus->item(count - 1)->text().toStdString();
}

// ---- discovery -----------------------------------------------------------

void TfProgrammer::WndCallback() {
    korvalis::runGuarded([this] { Enumerate(); });
}

void TfProgrammer::Enumerate() {
    const varnholt::DiscoveryOutcome outcome = varnholt::discoverBoards(Programmer);
    if (outcome.status) Status(text(*outcome.status), true);
    Programmer = outcome.programmer;
    if (!outcome.offerInstallation.empty()) InstallProgrammerFirmware(outcome.offerInstallation);
}

void TfProgrammer::InstallProgrammerFirmware(const board::BoardRef& offered) {
    const korvalis::DialogButton answer =
        korvalis::showDialog({korvalis::DialogKind::Confirmation,
                              QStringLiteral("Korvalis Programmer"),
                              text(uprogrammer::strProgrammerMustBeUpdated),
                              {korvalis::DialogButton::Yes, korvalis::DialogButton::No}});
    if (answer != korvalis::DialogButton::Yes) return;
    installer_.install(offered);
}

// ---- target probe and part choice ----------------------------------------

void TfProgrammer::IdleTimerTimer() {
    {
        // A tick may run inside another one's event processing.
        const QScopedValueRollback<bool> ticking(probeTicking_, true);
        if (probe_.tick(Programmer).releasePartChoice) cbType->setEnabled(true);
    }
    // "Programmieren" pressed while the tick let events run.
    if (runAfterProbe_) {
        runAfterProbe_ = false;
        acProgrammExecute();
    }
}

void TfProgrammer::SelectDevice() {
    const std::optional<std::string> part = parts().identify(probe_.DeviceID);
    if (!part) return;
    cbType->setCurrentIndex(cbType->findText(text(*part)));
    cbTypeSelect();
    cbType->setEnabled(false);
    acProgramm->setEnabled(true);
}

void TfProgrammer::cbTypeSelect() {
    if (cbType->currentIndex() < 0) return;
    // The chosen type is stored under the settings key TYPE here.
    const varnholt::PartChoice choice = parts().choose(cbType->currentText().toStdString());
    sbFuses->setEnabled(choice.fuses);
    sbLockBits->setEnabled(choice.lockBits);
}

// ---- fuse and lock-bit editor -------------------------------------------

void TfProgrammer::sbFusesClick() {
    editBits(korvalis::BitsModule::Fuses, lFuseBits, cbProgramFuses);
}

void TfProgrammer::sbLockBitsClick() {
    editBits(korvalis::BitsModule::LockBits, lLockBits, cbProgramLockBits);
}

void TfProgrammer::editBits(korvalis::BitsModule module, QLabel* label, QCheckBox* box) {
    if (cbType->currentIndex() < 0 || bitsEditor_ == nullptr) return;
    const std::string type = cbType->currentText().toStdString();
    // The chosen type is stored under the settings key TYPE here.
    const std::optional<std::string> bits = bitsEditor_->Edit(
        korvalis::partFile(parts().folder(), type), type, module);
    if (!bits) return;
    label->setText(text(*bits));
    box->setEnabled(true);
    // The text is stored under the settings key FUSES or LOCKBITS here.
}

void TfProgrammer::setBitsEditor(TfChangeBits* editor) {
    bitsEditor_ = editor;
    if (editor == nullptr) return;
    // avrdude from the tools folder reads each register; the read blocks the
    // window, so no probe tick can talk to the board meanwhile.
    editor->setRegisterReader([](const std::string& part, const std::string& name) {
        const auto avrdude = korvalis::avrdudePath(korvalis::ProgramDir().toStdString());
        return korvalis::readRegister(avrdude, part, name).value();
    });
}

// ---- programming run -------------------------------------------------------

avrdude::ProgramChoice TfProgrammer::programChoice() const {
    return {.partId = cbType->currentText().toStdString(),
            .flash = cbProgramFlash->isChecked(),
            .eeprom = cbProgramEEPROM->isChecked(),
            .fuses = cbProgramFuses->isChecked(),
            .lockBits = cbProgramLockBits->isChecked(),
            .flashFile = feFlashFile->FileName().toStdString(),
            .eepromFile = feEEPROMFile->FileName().toStdString(),
            .fuseText = lFuseBits->text().toStdString(),
            .lockBitText = lLockBits->text().toStdString()};
}

// The window's language applied again; it gives the step captions the texts
// the language's catalogues hold for them.
void TfProgrammer::reapplyLanguage() { korvalis::LoadLanguage(Language.toStdString()); }

void TfProgrammer::acProgrammExecute() {
    const QString ok = text(strOK.text());
    if (bProgramm->text() == ok) {
        // Icons, captions and bars stay as the run left them.
        bProgramm->setText(acProgramm->text());
        pProgress->hide();
        pProgramm->show();
        return;
    }
    if (run_) return;
    // The probe's speed search lets events run; avrdude must not meet it on
    // the board, so the run waits for the end of the tick.
    if (probeTicking_) {
        runAfterProbe_ = true;
        return;
    }

    // The argument list is checked before anything of the window changes: a
    // choice avrdude cannot take starts nothing.
    std::unique_ptr<avrdude::ProgrammingRun> run;
    try {
        run = std::make_unique<avrdude::ProgrammingRun>(
            QString::fromStdString(
                korvalis::avrdudePath(korvalis::ProgramDir().toStdString()).string()),
            programChoice());
    } catch (const avrdude::FileNameError& error) {
        korvalis::ShowMessage(
            text(korvalis::FormatMessage(strFileNameWithColon.text(), {error.fileName()})));
        return;
    }

    progress_->resetCaptions();
    reapplyLanguage();
    acProgramm->setEnabled(false);
    // The probe would talk to the board that avrdude is using.
    probePaused_ = IdleTimer->isActive();
    IdleTimer->stop();
    progress_->clear();
    pProgress->show();
    pProgramm->hide();

    run_ = std::move(run);
    connect(run_.get(), &avrdude::ProgrammingRun::interpreted, this,
            [this](const avrdude::Event& event) { progress_->show(event, text(strOK.text())); });
    connect(run_.get(), &avrdude::ProgrammingRun::finished, this,
            korvalis::guardedSlot(this, &TfProgrammer::programmingFinished));
    run_->start();
}

void TfProgrammer::programmingFinished(avrdude::ProgrammingRun::Outcome outcome) {
    // The run has emitted its last signal; it goes once that has returned.
    avrdude::ProgrammingRun* run = run_.release();
    run->deleteLater();
    if (probePaused_) IdleTimer->start();
    probePaused_ = false;
    // The button follows the action's state and caption, so the action
    // comes first and the "OK" after it.
    acProgramm->setEnabled(true);

    using Outcome = avrdude::ProgrammingRun::Outcome;
    if (outcome == Outcome::NotStarted) {
        // Nothing ran: the choices come back as they were.
        pProgress->hide();
        pProgramm->show();
        throw std::runtime_error(run->errorText().toStdString());
    }
    bProgramm->setText(text(strOK.text()));
    // A failure that no step row can show (no memory chosen) is reported.
    if (outcome == Outcome::Failed && !progress_->showsFailure()) {
        throw std::runtime_error(run->errorText().toStdString());
    }
}
