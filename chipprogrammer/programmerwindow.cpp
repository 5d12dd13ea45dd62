#include "programmerwindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QStyle>
#include <QPushButton>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QShowEvent>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>
#include <exception>
#include <stdexcept>
#include <utility>
#include <variant>

#include "discovery.h"
#include "avrdude/registerread.h"
#include "changebits.h"
#include "gui/devicechanges.h"
#include "gui/dialogs.h"
#include "gui/filenameedit.h"
#include "gui/framewidgets.h"
#include "gui/guardedslot.h"
#include "gui/infodialog.h"
#include "gui/screenfit.h"
#include "partmodel/partfile.h"
#include "platform/programdir.h"
#include "platform/utils.h"
#include "programmersettings.h"
#include "progressdisplay.h"
#include "runcheck.h"
#include "translation/formregistry.h"
#include "translation/pocatalogue.h"
#include "translation/translations.h"
#include "uprogrammer.h"
#include "usbaspprotocol.h"

namespace {

using namespace uprogrammer;
namespace keys = korvalis::programmersettings;

constexpr int kStepProgressMaximum = avrdude::kBarMaximum;
const QString kHexFileFilter = QStringLiteral("Intel Hex File (*.hex,*.a90)|*.hex;*.a90");

QString text(const std::string& value) { return QString::fromStdString(value); }

QString yesNo(bool on) { return text(std::string(korvalis::settingsBool(on))); }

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

// The fuse and lock-bit texts end each register with a carriage return. The
// label keeps its text as it is, since the programming run reads it, and
// shows each register on a line of its own.
class TBitsLabel : public QLabel {
public:
    using QLabel::QLabel;

    QSize sizeHint() const override {
        const QString lines = shown();
        if (lines.isEmpty()) return QLabel::sizeHint();
        const QMargins m = contentsMargins();
        return fontMetrics().boundingRect(QRect(), Qt::AlignLeft | Qt::AlignTop, lines).size() +
               QSize(m.left() + m.right(), m.top() + m.bottom());
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        style()->drawItemText(&painter, contentsRect(), Qt::AlignLeft | Qt::AlignVCenter,
                              palette(), isEnabled(), shown(), foregroundRole());
    }

private:
    QString shown() const {
        QString lines = text();
        while (lines.endsWith(QLatin1Char('\r'))) lines.chop(1);
        lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        return lines;
    }
};

// The status list. Made smaller (the fuse texts take more room, the window
// shrinks), it keeps its newest line in view while that line is selected,
// as every added line is.
class TStatusList : public QListWidget {
public:
    using QListWidget::QListWidget;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QListWidget::resizeEvent(event);
        const int last = count() - 1;
        if (last >= 0 && currentRow() == last) scrollToItem(item(last));
    }
};

// The box shows whether its text is programmed; the settings key keeps the
// user's wish, which a text that is missing or unconfirmed holds back, so
// the program's change of the box does not store it.
void showBitsBox(QCheckBox* box, const varnholt::BitsBox& state) {
    const QSignalBlocker keepWish(box);
    box->setEnabled(state.enabled);
    box->setChecked(state.checked);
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
                 // The loader speaks only to refuse a file.
                 {.showMessage =
                      [](const std::string& message) {
                          korvalis::ShowError(QString::fromStdString(message));
                      },
                  .sleepFor = [this](int ms) { sleepFor(ms); }}) {
    setObjectName(QStringLiteral("fProgrammer"));
    korvalis::Forms::add(this, "TfProgrammer");
    setWindowTitle(QStringLiteral("Korvalis Tool Programmer"));
    setGeometry(keys::kDesignedLeft, keys::kDesignedTop, keys::kDesignedWidth,
                keys::kDesignedHeight);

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
    // A state set by the program runs the handler too, as a click does.
    connect(cbProgramFlash, &QCheckBox::toggled, this, &TfProgrammer::cbProgramFlashChange);
    connect(cbProgramEEPROM, &QCheckBox::toggled, this, &TfProgrammer::cbProgramEEPROMChange);
    connect(cbProgramFuses, &QCheckBox::toggled, this, &TfProgrammer::cbProgramFusesChange);
    connect(cbProgramLockBits, &QCheckBox::toggled, this,
            &TfProgrammer::cbProgramLockBitsChange);
    connect(feFlashFile, &TFileNameEdit::acceptFileName, this,
            &TfProgrammer::feFlashFileAcceptFileName);
    connect(feEEPROMFile, &TFileNameEdit::acceptFileName, this,
            &TfProgrammer::feEEPROMFileAcceptFileName);
    connect(miInfo, &QAction::triggered, this,
            korvalis::guardedSlot(this, &TfProgrammer::miInfoClick));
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
    lbStatus = named(new TStatusList(client), "lbStatus");
    // The list gives way first when the fuse texts make the panel taller,
    // so the window keeps its bounds.
    lbStatus->setMinimumHeight(3 * lbStatus->fontMetrics().height());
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
    lFuseBits = named(new TBitsLabel(pProgramm), "lFuseBits");
    cbProgramLockBits = named(new QCheckBox(QStringLiteral("Lock Bits programmieren"), pProgramm),
                              "cbProgramLockBits");
    cbProgramLockBits->setEnabled(false);
    sbLockBits = named(new QToolButton(pProgramm), "sbLockBits");
    sbLockBits->setText(QStringLiteral("..."));
    sbLockBits->setEnabled(false);
    lLockBits = named(new TBitsLabel(pProgramm), "lLockBits");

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
    // Qt's buttons and dialogs speak German with the built-in texts until a
    // catalogue says otherwise, also while no language has been chosen.
    korvalis::UseBuiltInQtLanguage();
    Programmer = board::BoardRef();
    restoreSettings();
    restoreBounds();
    restoreProgrammingChoices();

    listParts();
    // The stored part type selects its entry; one that is not listed selects none.
    cbType->setCurrentIndex(cbType->findText(text(xpsProperties->value(keys::kType))));
    korvalis::runGuarded([this] { cbTypeSelect(); });

    buildLanguageMenu();
    // The first show loads the language again and tells of refused
    // catalogue files, so they are not told twice.
    korvalis::runGuarded([this] {
        try {
            SetLanguage(Language);
        } catch (const korvalis::CatalogueError&) {
        }
    });
    createInfoDialog();

    deviceChanges_ = new korvalis::DeviceChangeMonitor(this);
    connect(deviceChanges_, &korvalis::DeviceChangeMonitor::changed, this,
            &TfProgrammer::WndCallback);
    korvalis::runGuarded([this] { Enumerate(); });
}

// ---- settings ------------------------------------------------------------

void TfProgrammer::restoreSettings() {
    // Without a home folder the store keeps this run's values in memory and says so.
    const std::string folder = korvalis::GetConfigDir(keys::kFolderName);
    xpsProperties.emplace(std::filesystem::path(folder), std::string(keys::kFileName),
                          keys::kShape, keys::storedValues());
    xpsProperties->restore();
}

void TfProgrammer::restoreBounds() {
    const QRect designed = geometry();
    auto bound = [this](std::string_view key, int current) {
        return korvalis::settingsInt(xpsProperties->value(key)).value_or(current);
    };
    // The close stores the area inside the frame; so it is restored.
    korvalis::placeOnScreen(*this,
                            {bound(keys::kLeft, designed.x()), bound(keys::kTop, designed.y()),
                             bound(keys::kWidth, designed.width()),
                             bound(keys::kHeight, designed.height())},
                            korvalis::BoundsOrigin::Inner);
}

void TfProgrammer::restoreProgrammingChoices() {
    const auto stored = [this](std::string_view key) { return xpsProperties->value(key); };
    feFlashFile->setFileName(text(stored(keys::kHexFile)));
    feEEPROMFile->setFileName(text(stored(keys::kEepFile)));
    lFuseBits->setText(text(stored(keys::kFuses)));
    lLockBits->setText(text(stored(keys::kLockBits)));
    // A text without its part (a file of an earlier version, or one written
    // by hand) is kept, but not programmed until the editor confirms it.
    fusesPart_ = text(stored(keys::kFusesType));
    lockBitsPart_ = text(stored(keys::kLockBitsType));
    cbProgramFlash->setChecked(korvalis::settingsOnUnlessFalse(stored(keys::kDoWriteFlash)));
    cbProgramEEPROM->setChecked(korvalis::settingsOnOnlyIfTrue(stored(keys::kDoWriteEeprom)));
    const auto restore = [&](korvalis::BitsModule module, QCheckBox* box, const QLabel* label,
                             const QString& madeFor, std::string_view wishKey,
                             const korvalis::ResourceString& unconfirmed) {
        const varnholt::BitsBox state = varnholt::restoredBitsBox(
            module, stored(wishKey), label->text().toStdString(), madeFor.toStdString());
        showBitsBox(box, state);
        if (state.unconfirmed) Status(text(unconfirmed.text()), true);
    };
    restore(korvalis::BitsModule::Fuses, cbProgramFuses, lFuseBits, fusesPart_,
            keys::kDoWriteFuses, strFusesUnconfirmed);
    restore(korvalis::BitsModule::LockBits, cbProgramLockBits, lLockBits, lockBitsPart_,
            keys::kDoWriteLockBits, strLockBitsUnconfirmed);
}

void TfProgrammer::storeSetting(std::string_view key, const QString& value) {
    if (xpsProperties) xpsProperties->setValue(key, value.toStdString());
}

void TfProgrammer::cbProgramFlashChange() {
    feFlashFile->setEnabled(cbProgramFlash->isChecked());
    storeSetting(keys::kDoWriteFlash, yesNo(cbProgramFlash->isChecked()));
}

void TfProgrammer::cbProgramEEPROMChange() {
    feEEPROMFile->setEnabled(cbProgramEEPROM->isChecked());
    storeSetting(keys::kDoWriteEeprom, yesNo(cbProgramEEPROM->isChecked()));
}

void TfProgrammer::cbProgramFusesChange() {
    storeSetting(keys::kDoWriteFuses, yesNo(cbProgramFuses->isChecked()));
}

void TfProgrammer::cbProgramLockBitsChange() {
    storeSetting(keys::kDoWriteLockBits, yesNo(cbProgramLockBits->isChecked()));
}

// Only a name chosen in the browse dialog is kept; a typed one is used by a
// run but not stored.
void TfProgrammer::feFlashFileAcceptFileName(QString& Value) {
    storeSetting(keys::kHexFile, Value);
}

void TfProgrammer::feEEPROMFileAcceptFileName(QString& Value) {
    storeSetting(keys::kEepFile, Value);
}

void TfProgrammer::FormCloseQuery(bool& CanClose) {
    IdleTimer->stop();
    CanClose = true;
    const QRect bounds = geometry();
    storeSetting(keys::kLeft, QString::number(bounds.x()));
    storeSetting(keys::kTop, QString::number(bounds.y()));
    storeSetting(keys::kWidth, QString::number(bounds.width()));
    storeSetting(keys::kHeight, QString::number(bounds.height()));
    // A failed save has been said on standard error; closing goes on.
    if (xpsProperties) xpsProperties->save();
}

// The fuse editor and the info dialog exist only after the start-up applied
// the language; the first show applies it again, so that they come up in it.
void TfProgrammer::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (event->spontaneous() || formsTranslated_) return;
    formsTranslated_ = true;
    korvalis::runGuarded([this] { SetLanguage(Language); });
}

void TfProgrammer::closeEvent(QCloseEvent* event) {
    // Ending avrdude mid-write would leave the chip half-written: the first
    // close waits for the run; a second one is the user's word to end it.
    if (run_) {
        if (closeAfterRun_) {
            endRunAndClose_ = true;
            run_->cancel();
        } else {
            closeAfterRun_ = true;
            Status(text(strClosesAfterRun.text()), true);
        }
        event->ignore();
        return;
    }
    bool CanClose = true;
    FormCloseQuery(CanClose);
    event->setAccepted(CanClose);
}

// ---- language ------------------------------------------------------------

void TfProgrammer::buildLanguageMenu() {
    std::vector<std::string> names;
    korvalis::runGuarded([&names] { names = korvalis::ReadLanguageList(); });
    const QString stored = text(xpsProperties->value(keys::kLanguage));
    for (const std::string& name : names) {
        QAction* entry = miLanguage->addAction(text(name));
        entry->setCheckable(true);
        connect(entry, &QAction::triggered, this,
                korvalis::guardedSlot([this, entry] { NewMItemClick(entry); }));
        // An empty stored name is no choice, even beside an empty line.
        if (!stored.isEmpty() && entry->text().toUpper() == stored.toUpper()) {
            entry->setChecked(true);
            Language = stored;
        }
    }
}

void TfProgrammer::NewMItemClick(QAction* Sender) {
    // Start-up checks the stored name in any case, so the old check mark is
    // found the same way.
    for (QAction* entry : miLanguage->actions()) {
        if (entry->text().toUpper() == Language.toUpper()) entry->setChecked(false);
    }
    Sender->setChecked(true);
    Language = Sender->text();
    // The choice stands whatever the load reports: a refused catalogue file
    // is told, yet the next start comes up in the chosen language too.
    storeSetting(keys::kLanguage, Language);
    SetLanguage(Language);
}

// Without a chosen language the German catalogues apply: the programs'
// own texts are German, and they give the texts that came in English (the
// info dialog's, the loader's messages) their German wording.
void TfProgrammer::SetLanguage(const QString& Lang) {
    korvalis::LoadLanguage(Lang.isEmpty() ? std::string(korvalis::kBuiltInLanguageCode)
                                          : Lang.toStdString());
}

// ---- info dialog ---------------------------------------------------------

void TfProgrammer::createInfoDialog() {
    fInfo = new TfInfo(this);
    fInfo->Version = 4.0;
    fInfo->Version = fInfo->Version + 0.08;
    fInfo->ProgramName = QStringLiteral("Korvalis Programmer");
    fInfo->Copyright = QStringLiteral("© Korvalis");
    fInfo->InfoText = text(strInfo.text());
    fInfo->SetLanguage();
}

void TfProgrammer::miInfoClick() { fInfo->exec(); }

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
    // Discovery opens every device with the board's ids and may change the
    // programmer: never under a tick, a run or the editor that use it.
    if (boardActionUnderWay()) {
        discoveryWaiting_ = true;
        return;
    }
    korvalis::runGuarded([this] { Enumerate(); });
}

void TfProgrammer::Enumerate() {
    const varnholt::DiscoveryOutcome outcome =
        varnholt::discoverBoards(Programmer, severalProgrammers_);
    // The programmer left: whatever target it carried is unknown.
    if (!(outcome.programmer == Programmer) && !outcome.appeared) probe_.restart();
    Programmer = outcome.programmer;
    severalProgrammers_ = outcome.severalProgrammers;
    // While the question or the installation is open, a device change asks
    // nothing more.
    const bool offer = !outcome.offerInstallation.empty() && !installing_;
    std::optional<std::string> missing;
    if (offer) {
        const varnholt::OfferCheck check =
            installer_.checkOffer(outcome.offerInstallation, outcome.offeredType);
        if (!check.installable) {
            missing = korvalis::FormatMessage(strProgrammerFirmwareMissing.text(), {check.pattern});
        }
    }
    // The board that cannot be given the firmware is still the one that
    // answers: the list has said so and does not grow.
    const bool toldAlready = missing && lastLine() == *missing;
    if (outcome.status && !toldAlready) Status(text(*outcome.status), true);
    if (missing && !toldAlready) Status(text(*missing), true);
    if (outcome.severalLine) Status(text(*outcome.severalLine), true);
    if (outcome.appeared) programmerAppeared();
    if (offer && !missing) InstallProgrammerFirmware(outcome.offerInstallation);
}

void TfProgrammer::programmerAppeared() {
    // Whatever was identified before belongs to another attachment.
    probe_.restart();
    cbType->setEnabled(true);
    // The probe runs at once and then every second; a probe that is
    // stopped (a programming run, the window closing) stays so.
    if (!IdleTimer->isActive()) return;
    IdleTimer->start();
    QTimer::singleShot(0, this, [this] { probeNow(); });
}

void TfProgrammer::probeNow() {
    if (!IdleTimer->isActive()) return;
    // The probe of the new board follows the action under way, never runs
    // inside it.
    if (boardActionUnderWay()) {
        probeWaiting_ = true;
        return;
    }
    korvalis::runGuarded([this] { IdleTimerTimer(); });
}

bool TfProgrammer::boardActionUnderWay() const { return boardAction_ || probe_.busy(); }

void TfProgrammer::actionEnded() {
    if (boardActionUnderWay()) return;
    // The press came for the board the tick has just probed, so it goes
    // before a discovery that may change the programmer. A run it starts
    // holds the rest back until its own end.
    switch (std::exchange(afterProbe_, AfterProbe::Nothing)) {
        case AfterProbe::Nothing:
            break;
        case AfterProbe::Run:
            korvalis::runGuarded([this] { acProgrammExecute(); });
            break;
        case AfterProbe::EditFuses:
            korvalis::runGuarded([this] { sbFusesClick(); });
            break;
        case AfterProbe::EditLockBits:
            korvalis::runGuarded([this] { sbLockBitsClick(); });
            break;
    }
    if (boardActionUnderWay()) return;
    if (std::exchange(discoveryWaiting_, false)) korvalis::runGuarded([this] { Enumerate(); });
    if (std::exchange(probeWaiting_, false)) QTimer::singleShot(0, this, [this] { probeNow(); });
}

void TfProgrammer::InstallProgrammerFirmware(const board::BoardRef& offered) {
    const QScopedValueRollback<bool> open(installing_, true);
    const korvalis::DialogButton answer =
        korvalis::showDialog({korvalis::DialogKind::Confirmation,
                              QStringLiteral("Korvalis Programmer"),
                              text(uprogrammer::strProgrammerMustBeUpdated),
                              {korvalis::DialogButton::Yes, korvalis::DialogButton::No}});
    if (answer != korvalis::DialogButton::Yes) return;
    showInstallEnd(installer_.install(offered));
}

void TfProgrammer::showInstallEnd(varnholt::InstallEnd end) {
    using varnholt::InstallEnd;
    const auto say = [](const std::string& message) { korvalis::ShowError(text(message)); };
    // Where a board that got no page is now: its former firmware, or the
    // bootloader it was found in.
    const auto unwritten = [this](const korvalis::ResourceString& restarted,
                                  const korvalis::ResourceString& inBootloader) {
        return (installer_.AlreadyInBootloader ? inBootloader : restarted).text();
    };
    switch (end) {
        case InstallEnd::Installed:
            // The board's return as the programmer is the next run's line.
            Status(text(strProgrammerFirmwareInstalled.text()), true);
            return;
        case InstallEnd::BoardGone:
        case InstallEnd::LeftDuringLoad:
            say(strInstallBoardGone.text());
            return;
        case InstallEnd::NoBootloader:
            say(strInstallNoBootloader.text());
            return;
        case InstallEnd::BoardUnclear:
            say(strInstallBoardUnclear.text());
            return;
        case InstallEnd::NoPageSize:
            say(unwritten(strInstallNoPageSize, strInstallNoPageSizeInBootloader));
            return;
        case InstallEnd::EmptyImage:
            say(korvalis::FormatMessage(
                unwritten(strInstallEmptyImage, strInstallEmptyImageInBootloader),
                {installer_.FirmwareFile}));
            return;
        case InstallEnd::NoFirmwareFile:
            say(korvalis::FormatMessage(
                strInstallNoFirmwareFile.text(),
                {varnholt::programmerFirmwarePattern(installer_.Controller_Str)}));
            return;
        case InstallEnd::LoadFailed:
            say(korvalis::FormatMessage(
                unwritten(strInstallLoadFailed, strInstallLoadFailedInBootloader),
                {installer_.FirmwareFile}));
            return;
        case InstallEnd::PageFailed: {
            const board::PageWriteResult& write = installer_.LastWrite;
            say(korvalis::FormatMessage(
                strInstallPageFailed.text(),
                {write.failedPage, write.errorText + " " + std::to_string(write.result)}));
            return;
        }
    }
}

// ---- target probe and part choice ----------------------------------------

void TfProgrammer::IdleTimerTimer() {
    // The timer goes on while a tick lets events run, the editor is open or
    // a run's box is; those ticks are skipped.
    if (boardActionUnderWay()) return;
    if (probe_.tick(Programmer).releasePartChoice) cbType->setEnabled(true);
    actionEnded();
}

void TfProgrammer::SelectDevice() {
    const varnholt::Identification found = parts().identify(probe_.DeviceID);
    for (const std::string& problem : found.skipped) reportPartFile(problem);
    if (!found.part) return;
    // A part file added after start-up is listed once it identifies a chip.
    if (cbType->findText(text(*found.part)) < 0) listParts();
    cbType->setCurrentIndex(cbType->findText(text(*found.part)));
    try {
        cbTypeSelect();
    } catch (const korvalis::PartFileError& error) {
        // The part is identified all the same; its editors cannot open.
        reportPartFile(error.what());
        sbFuses->setEnabled(false);
        sbLockBits->setEnabled(false);
    }
    cbType->setEnabled(false);
    acProgramm->setEnabled(true);
}

void TfProgrammer::listParts() {
    cbType->clear();
    for (const std::string& type : parts().types()) cbType->addItem(text(type));
}

// The probe meets a bad file at every search; the list names it once.
void TfProgrammer::reportPartFile(const std::string& problem) {
    if (!reportedPartFiles_.insert(problem).second) return;
    Status(text(korvalis::FormatMessage(strPartFileSkipped.text(), {problem})), true);
}

void TfProgrammer::cbTypeSelect() {
    if (cbType->currentIndex() < 0) return;
    storeSetting(keys::kType, cbType->currentText());
    // Before the part's file is read, which may fail: one part's fuse and
    // lock bits are never left chosen for another part.
    uncheckBitsOfOtherPart(cbProgramFuses, lFuseBits, fusesPart_, strFusesOfOtherPart);
    uncheckBitsOfOtherPart(cbProgramLockBits, lLockBits, lockBitsPart_, strLockBitsOfOtherPart);
    const varnholt::PartChoice choice = parts().choose(cbType->currentText().toStdString());
    sbFuses->setEnabled(choice.fuses);
    sbLockBits->setEnabled(choice.lockBits);
}

void TfProgrammer::uncheckBitsOfOtherPart(QCheckBox* box, const QLabel* label,
                                          const QString& madeFor,
                                          const korvalis::ResourceString& why) {
    const QString part = cbType->currentText();
    if (!box->isChecked() || label->text().isEmpty() || madeFor.isEmpty() || madeFor == part) {
        return;
    }
    box->setChecked(false);
    Status(text(korvalis::FormatMessage(why.text(), {madeFor.toStdString(), part.toStdString()})),
           true);
}

// ---- fuse and lock-bit editor -------------------------------------------

void TfProgrammer::sbFusesClick() { openBitsEditor(korvalis::BitsModule::Fuses); }

void TfProgrammer::sbLockBitsClick() { openBitsEditor(korvalis::BitsModule::LockBits); }

void TfProgrammer::openBitsEditor(korvalis::BitsModule module) {
    const bool fuses = module == korvalis::BitsModule::Fuses;
    // The editor's reads run avrdude on the board, and its modal loop would
    // run inside the tick: it opens once the tick has ended.
    if (probe_.busy()) {
        afterProbe_ = fuses ? AfterProbe::EditFuses : AfterProbe::EditLockBits;
        return;
    }
    if (boardAction_) return;
    boardAction_ = true;
    std::exception_ptr failure;
    try {
        if (fuses) {
            editBits(module, lFuseBits, cbProgramFuses, keys::kFuses, fusesPart_, keys::kFusesType);
        } else {
            editBits(module, lLockBits, cbProgramLockBits, keys::kLockBits, lockBitsPart_,
                     keys::kLockBitsType);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    boardAction_ = false;
    actionEnded();
    if (failure) std::rethrow_exception(failure);
}

void TfProgrammer::editBits(korvalis::BitsModule module, QLabel* label, QCheckBox* box,
                            std::string_view key, QString& madeFor, std::string_view partKey) {
    if (cbType->currentIndex() < 0) return;
    storeSetting(keys::kType, cbType->currentText());
    if (bitsEditor_ == nullptr) return;
    const std::string type = cbType->currentText().toStdString();
    // A text of no known part is confirmed in the editor: it shows its values.
    const std::optional<std::string> shown =
        madeFor.isEmpty() ? std::optional(label->text().toStdString()) : std::nullopt;
    const std::optional<std::string> bits = bitsEditor_->Edit(
        korvalis::partFile(parts().folder(), type), type, module, shown);
    if (!bits) return;
    label->setText(text(*bits));
    const std::string wish = xpsProperties->value(
        module == korvalis::BitsModule::Fuses ? keys::kDoWriteFuses : keys::kDoWriteLockBits);
    showBitsBox(box, varnholt::editedBitsBox(module, wish, *bits));
    storeSetting(key, label->text());
    madeFor = text(type);
    storeSetting(partKey, madeFor);
}

void TfProgrammer::setBitsEditor(TfChangeBits* editor) {
    bitsEditor_ = editor;
    if (editor == nullptr) return;
    // avrdude from the tools folder reads each register; no probe tick or
    // discovery runs while the editor is open.
    editor->setRegisterReader([this](const std::string& part, const std::string& name) {
        varnholt::requireOneUsbasp(Programmer);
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
// A refused catalogue file is told, but keeps no chip from being
// programmed: the language's other files are applied all the same.
void TfProgrammer::reapplyLanguage() {
    try {
        SetLanguage(Language);
    } catch (const korvalis::CatalogueError& error) {
        korvalis::reportError(error);
    }
}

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
    if (probe_.busy()) {
        afterProbe_ = AfterProbe::Run;
        return;
    }
    varnholt::requireOneUsbasp(Programmer);

    // Everything avrdude will read is checked before anything of the window
    // changes: a choice avrdude cannot take, or would take only after
    // erasing the chip, starts nothing.
    const std::filesystem::path tool = korvalis::avrdudePath(korvalis::ProgramDir().toStdString());
    const avrdude::ProgramChoice choice = programChoice();
    const varnholt::CheckedRun checked = varnholt::checkRun(
        {choice, korvalis::partFile(parts().folder(), choice.partId), fusesPart_.toStdString(),
         lockBitsPart_.toStdString(), tool});
    if (const std::string* refusal = std::get_if<std::string>(&checked)) {
        korvalis::ShowError(text(*refusal));
        return;
    }
    auto run = std::make_unique<avrdude::ProgrammingRun>(
        QString::fromStdString(tool.string()), std::get<avrdude::RunOperations>(checked));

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
    boardAction_ = true;
    connect(run_.get(), &avrdude::ProgrammingRun::interpreted, this,
            [this](const avrdude::Event& event) { progress_->show(event, text(strOK.text())); });
    connect(run_.get(), &avrdude::ProgrammingRun::finished, this, &TfProgrammer::endRun);
    run_->start();
}

// The boxes that tell the run's end belong to the run: what waited for the
// board follows them.
void TfProgrammer::endRun(avrdude::ProgrammingRun::Outcome outcome) {
    korvalis::runGuarded([&] { programmingFinished(outcome); });
    boardAction_ = false;
    actionEnded();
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
    if (std::exchange(closeAfterRun_, false)) {
        if (outcome == avrdude::ProgrammingRun::Outcome::Succeeded ||
            std::exchange(endRunAndClose_, false)) {
            QTimer::singleShot(0, this, &QWidget::close);
        } else {
            Status(text(strStaysAfterFailedRun.text()), true);
        }
    }

    using Outcome = avrdude::ProgrammingRun::Outcome;
    if (outcome == Outcome::NotStarted) {
        // Nothing ran: the choices come back as they were.
        pProgress->hide();
        pProgramm->show();
        throw std::runtime_error(run->errorText().toStdString());
    }
    bProgramm->setText(text(strOK.text()));
    // A failure that no memory row shows (avrdude could not read a file, the
    // target does not answer or is another part, no memory chosen) is
    // reported with avrdude's first telling error.
    if (outcome == Outcome::Failed &&
        (!progress_->showsFailure() || !run->interpreter().memoryStepReached())) {
        korvalis::showDialog(
            {korvalis::DialogKind::Error, QString(),
             text(korvalis::FormatMessage(strProgrammingFailed.text(),
                                          {varnholt::failureText(run->failure()).toStdString()})),
             {korvalis::DialogButton::Ok}});
    }
}
