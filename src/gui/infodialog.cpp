#include "gui/infodialog.h"

#include <QFile>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

#include "gui/dialogs.h"
#include "gui/guardedslot.h"
#include "messages.h"
#include "platform/programdir.h"
#include "platform/utils.h"
#include "sysinfo/ubenchmark.h"
#include "translation/formregistry.h"

namespace {

using korvalis::ResourceString;

const ResourceString strLanguage{"ugeneralstrconsts", "strLanguage", "Language"};
const ResourceString strSystem{"ugeneralstrconsts", "strSystem", "System"};
const ResourceString strNoX86CPU{"ugeneralstrconsts", "strNoX86CPU", "No x86 compatible CPU"};
const ResourceString strNotTested{"ugeneralstrconsts", "strNotTested", "not tested"};
const ResourceString strValue{"ugeneralstrconsts", "strValue", "Value"};
const ResourceString strOperatingSystem{"ugeneralstrconsts", "strOperatingSystem",
                                        "Operating System"};
const ResourceString strCPU{"ugeneralstrconsts", "strCPU", "CPU"};
const ResourceString strHarddisk{"ugeneralstrconsts", "strHarddisk", "Harddisk"};
const ResourceString strRating{"ugeneralstrconsts", "strRating", "Rating"};
const ResourceString strMemory{"ugeneralstrconsts", "strMemory", "Memory"};
const ResourceString strBenchmark{"ugeneralstrconsts", "strBenchmark", "Benchmark"};
const ResourceString strLicense{"ugeneralstrconsts", "strLicense", "License"};
const ResourceString strChanges{"ugeneralstrconsts", "strChanges", "Changes"};

// Called anew each time a label is filled, so a label gets whatever message.text() returns at that
// moment.
QString text(const ResourceString& message) { return QString::fromStdString(message.text()); }

// Names the widget and hands back the same pointer, so creating, naming and assigning fit into one
// expression; the name is read as Latin-1 text.
template <typename T>
T* named(T* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QLabel* label(QWidget* parent, const char* name) { return named(new QLabel(parent), name); }

// The values and ratings may be longer than their column.
TElidedLabel* elidedLabel(QWidget* parent, const char* name) {
    return named(new TElidedLabel(parent), name);
}

// Long lines in the licence and change texts scroll sideways instead of being reflowed.
QPlainTextEdit* memo(QWidget* parent, const char* name) {
    auto* edit = named(new QPlainTextEdit(parent), name);
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    return edit;
}

}  // namespace

// The user's locale formats the two decimals, and any comma then becomes a point: 4.08 under a
// locale with a decimal comma gives "4,08", which ends as "4.08".
QString versionLine(double version, std::int32_t revision) {
    QString line = QStringLiteral("Version %1 Build %2")
                       .arg(QLocale().toString(version, 'f', 2))
                       .arg(revision);
    line.replace(QLatin1Char(','), QLatin1Char('.'));
    return line;
}

// Registers the dialog with korvalis::Forms under its class name; the destructor removes it again.
TfInfo::TfInfo(QWidget* owner)
    : QDialog(owner), sizes{korvalis::InfoMemoryMB, korvalis::InfoHarddiskMB, {}} {
    setObjectName(QStringLiteral("fInfo"));
    korvalis::Forms::add(this, "TfInfo");
    setWindowTitle(QStringLiteral("Info"));
    setWindowFlag(Qt::Tool);
    resize(490, 251);

    lName = label(this, "lName");
    // lName and lVersion both get 1.5 times the default point size. Only lName is bold, because
    // setFont stores a copy and bold is set after lVersion has taken its copy.
    QFont big = lName->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    lVersion = label(this, "lVersion");
    lVersion->setFont(big);
    big.setBold(true);
    lName->setFont(big);

    PageControl1 = named(new QTabWidget(this), "PageControl1");
    // The pages are created without a parent; addTab below reparents each one to the tab widget,
    // which then owns it.
    tsLicense = named(new QWidget, "tsLicense");
    mInfo = memo(tsLicense, "mInfo");
    (new QVBoxLayout(tsLicense))->addWidget(mInfo);
    tsChanges = named(new QWidget, "tsChanges");
    mChanges = memo(tsChanges, "mChanges");
    (new QVBoxLayout(tsChanges))->addWidget(mChanges);
    tsSystem = named(new QWidget, "tsSystem");
    // The tabs start with empty titles. SetLanguage fills them and finds each tab through indexOf,
    // so it does not depend on the order used here.
    PageControl1->addTab(tsLicense, QString());
    PageControl1->addTab(tsChanges, QString());
    PageControl1->addTab(tsSystem, QString());

    // The system tab: names at the left edge, values from x = 156, ratings
    // from x = 300.
    auto* grid = new QGridLayout(tsSystem);
    grid->setColumnMinimumWidth(0, 150);
    grid->setColumnMinimumWidth(1, 138);
    // Column 2 takes all extra width, so widening the dialog gives the extra room to the ratings
    // only.
    grid->setColumnStretch(2, 1);
    lValue = label(tsSystem, "lValue");
    lRating = label(tsSystem, "lRating");
    grid->addWidget(lValue, 0, 1);
    grid->addWidget(lRating, 0, 2);
    Bevel1 = named(new QFrame(tsSystem), "Bevel1");
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    grid->addWidget(Bevel1, 1, 0, 1, 3);
    // Holds the addresses of the member pointers, so the loop below both creates each widget and
    // stores it in its member; a null rating means the row has no rating label.
    struct Row {
        QLabel** name;
        const char* nameId;
        TElidedLabel** value;
        const char* valueId;
        TElidedLabel** rating;
        const char* ratingId;
    };
    const Row rows[] = {
        {&lOperatingSystem, "lOperatingSystem", &lOperatingSystemValue, "lOperatingSystemValue",
         nullptr, nullptr},
        {&lCPU, "lCPU", &lCPUValue, "lCPUValue", &lCPURating, "lCPURating"},
        {&lMemory, "lMemory", &lMemoryValue, "lMemoryValue", &lMemoryRating, "lMemoryRating"},
        {&lHarddisk, "lHarddisk", &lHarddiskValue, "lHarddiskValue", &lHarddiskrating,
         "lHarddiskrating"},
        {&lLanguage, "lLanguage", &lLanguageValue, "lLanguageValue", nullptr, nullptr},
    };
    // Rows 0 and 1 hold the headings and the bevel, so the data rows are 2 to 6 (operating system
    // at 2, language at 6), and line is 7 when the loop ends.
    int line = 2;
    for (const Row& row : rows) {
        *row.name = label(tsSystem, row.nameId);
        *row.value = elidedLabel(tsSystem, row.valueId);
        grid->addWidget(*row.name, line, 0);
        // A row without a rating lends its value the rating's room.
        grid->addWidget(*row.value, line, 1, 1, row.rating != nullptr ? 1 : 2);
        if (row.rating != nullptr) {
            *row.rating = elidedLabel(tsSystem, row.ratingId);
            grid->addWidget(*row.rating, line, 2);
        }
        ++line;
    }
    // The button sits in row 7 under the ratings column, and row 8 takes the spare height so the
    // grid stays at the top of the tab.
    bBenchmark = named(new QPushButton(tsSystem), "bBenchmark");
    grid->addWidget(bBenchmark, line, 2, Qt::AlignLeft);
    grid->setRowStretch(line + 1, 1);

    lCopyright = label(this, "lCopyright");
    // This text is fixed here; SetLanguage does not set it.
    bClose = named(new QPushButton(QStringLiteral("Schliessen"), this), "bClose");

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lName);
    layout->addWidget(lVersion);
    layout->addWidget(PageControl1, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lCopyright, 1);
    bottom->addWidget(bClose);
    layout->addLayout(bottom);
    PageControl1->setCurrentWidget(tsLicense);
    PageControl1->setFocus();

    // The benchmark handler goes through guardedSlot, so an exception thrown while a run is being
    // started reaches the default error report.
    connect(bBenchmark, &QPushButton::clicked, this,
            korvalis::guardedSlot(this, &TfInfo::bBenchmarkClick));
    connect(bClose, &QPushButton::clicked, this, [this] { bCloseClick(); });
    // FormCreate writes into the widgets created above and starts the clock thread, so it comes
    // last.
    FormCreate();
}

TfInfo::~TfInfo() {
    // What the threads still hand over is dropped with the dialog's
    // pending events; they must be gone before the labels are.
    requestStop();
    // Either join can wait until a running benchmark step returns, because a run looks at its stop
    // token only between steps.
    if (FClockMeasurement.joinable()) FClockMeasurement.join();
    if (FBenchmarkRun.joinable()) FBenchmarkRun.join();
    korvalis::Forms::remove(this);
}

// Only asks; neither thread is waited for here. On a jthread that was never started, request_stop
// does nothing.
void TfInfo::requestStop() {
    FClockMeasurement.request_stop();
    FBenchmarkRun.request_stop();
}

template <typename F>
void TfInfo::onDialogThread(F&& apply) {
    // Queues the callable as an event of this dialog, so it runs on the dialog's thread after the
    // current event. If the dialog is destroyed first, Qt discards the call.
    QMetaObject::invokeMethod(this, std::forward<F>(apply), Qt::QueuedConnection);
}

// Centring happens only when the dialog goes from hidden to shown, so calling show() on a dialog
// already visible does not move it back.
void TfInfo::setVisible(bool visible) {
    if (visible && !isVisible()) {
        // The owner's top-level window decides the screen, since the direct parent may be a child
        // widget.
        const QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
        QScreen* target = owner != nullptr ? owner->screen() : screen();
        if (target == nullptr) target = QGuiApplication::primaryScreen();
        if (target != nullptr) {
            // The layout settles the size and the platform window its frame
            // first, so that the centre is that of the window as it appears.
            if (layout() != nullptr) layout()->activate();
            if (!testAttribute(Qt::WA_WState_Created)) create();
            QRect frame = frameGeometry();
            // availableGeometry is the screen without the areas reserved by the desktop, such as
            // task bars.
            frame.moveCenter(target->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    QDialog::setVisible(visible);
}

void TfInfo::FormCreate() {
    // If Changes.txt is missing or cannot be read, the change page stays empty and no message is
    // shown.
    QFile changes(korvalis::ProgramSubDir(QStringLiteral("Changes.txt")));
    if (changes.open(QIODevice::ReadOnly | QIODevice::Text)) {
        mChanges->setPlainText(QString::fromUtf8(changes.readAll()));
    }
    lMemoryValue->setText(QString::fromStdString(korvalis::SizeToText(korvalis::GetMemorySize())));
    lOperatingSystemValue->setText(QString::fromStdString(korvalis::GetOSVersion()));
    // The measurement sleeps half a second; the windows do not wait for it.
    lCPUValue->setText(kMeasuring);
    // The thread captures this, which holds only because the destructor joins it before the dialog
    // and its widgets are gone.
    FClockMeasurement = std::jthread([this](std::stop_token stop) {
        const long double speed = korvalis::CalcCPUSpeed(stop);
        if (!stop.stop_requested()) onDialogThread([this, speed] { showCPUSpeed(speed); });
    });
    lLanguageValue->setText(QString::fromStdString(korvalis::GetSystemLang()));
    // Each rating reads as not tested until a benchmark step replaces it.
    for (QLabel* rating : {lMemoryRating, lHarddiskrating, lCPURating}) {
        rating->setText(text(strNotTested));
    }
}

// Can be called again, for example after a language change: it only sets texts, and the values
// filled by FormCreate and the ratings keep theirs.
void TfInfo::SetLanguage() {
    lVersion->setText(versionLine(Version, Revision));
    lName->setText(ProgramName);
    PageControl1->setTabText(PageControl1->indexOf(tsLicense), text(strLicense));
    PageControl1->setTabText(PageControl1->indexOf(tsChanges), text(strChanges));
    lCopyright->setText(Copyright);
    mInfo->setPlainText(InfoText);
    lValue->setText(text(strValue));
    lOperatingSystem->setText(text(strOperatingSystem));
    lCPU->setText(text(strCPU));
    lHarddisk->setText(text(strHarddisk));
    lMemory->setText(text(strMemory));
    lRating->setText(text(strRating));
    bBenchmark->setText(text(strBenchmark));
    PageControl1->setTabText(PageControl1->indexOf(tsSystem), text(strSystem));
    lLanguage->setText(text(strLanguage));
}

// Runs on the dialog's thread, queued by the clock thread. A speed of zero or below gives the
// no-x86 text.
void TfInfo::showCPUSpeed(long double speed) {
    if (speed > 0) {
        lCPUValue->setText(QString::fromStdString(korvalis::FormatOneDecimal(speed)) +
                           QStringLiteral(" Mhz"));
    } else {
        lCPUValue->setText(text(strNoX86CPU));
    }
}

void TfInfo::bBenchmarkClick() {
    // FBenchmarkRunning is read and written only on the dialog's thread, here and in
    // benchmarkEnded, so it needs no lock.
    if (FBenchmarkRunning) return;
    FBenchmarkRunning = true;
    bBenchmark->setEnabled(false);
    // The last run has handed over its end; its thread is at its return.
    if (FBenchmarkRun.joinable()) FBenchmarkRun.join();
    // The thread gets its own copy of sizes, so a change to sizes during a run takes effect only
    // in the next run.
    FBenchmarkRun = std::jthread(
        [this, runSizes = sizes](std::stop_token stop) { runBenchmark(runSizes, stop); });
}

// The steps run in order: memory, disk, whetstone, drystone. Each result is posted as soon as it
// is known, and only the last post also ends the run. A stop is looked at after a step, never
// during one.
void TfInfo::runBenchmark(BenchmarkSizes runSizes, std::stop_token stop) {
    // A run told to stop ends after its current step; the button comes back.
    const auto stopped = [&] {
        if (!stop.stop_requested()) return false;
        onDialogThread([this] { benchmarkEnded(nullptr); });
        return true;
    };
    // An exception ends the run at its step; ratings already posted keep their texts.
    try {
        const long double rate = korvalis::GetMemoryTransferRate(runSizes.memoryMB);
        onDialogThread([this, rate] {
            lMemoryRating->setText(QString::fromStdString(korvalis::MemoryRatingText(rate)));
        });
        if (stopped()) return;

        long double read = 0;
        long double write = 0;
        // Without a folder, the choice of folder is left to GetHarddiskTransferRates.
        if (runSizes.harddiskFolder.empty()) {
            korvalis::GetHarddiskTransferRates(runSizes.harddiskMB, read, write);
        } else {
            korvalis::GetHarddiskTransferRates(runSizes.harddiskMB, read, write,
                                               runSizes.harddiskFolder);
        }
        onDialogThread([this, read, write] {
            lHarddiskrating->setText(
                QString::fromStdString(korvalis::HarddiskRatingText(read, write)));
        });
        if (stopped()) return;

        const long double whetstone = korvalis::GetWhetstone(korvalis::InfoWhetstoneLoops);
        // A stop found between whetstone and drystone posts nothing about the processor, so the
        // CPU rating keeps its text.
        if (stopped()) return;
        const std::int64_t drystone = korvalis::GetDrystone(korvalis::InfoDrystoneCount);
        onDialogThread([this, whetstone, drystone] {
            lCPURating->setText(
                QString::fromStdString(korvalis::ProcessorRatingText(whetstone, drystone)));
            // Ending the run in the same queued call as the last rating brings the button back
            // only once that rating is shown.
            benchmarkEnded(nullptr);
        });
    } catch (...) {
        // The step's error is reported where the user is looking, by the
        // dialog's thread.
        onDialogThread([this, error = std::current_exception()] { benchmarkEnded(error); });
    }
}

// Reached through a queued call from runBenchmark when a run finishes, stops or fails.
void TfInfo::benchmarkEnded(const std::exception_ptr& error) {
    FBenchmarkRunning = false;
    // The button is enabled again before the error report, so it becomes usable whatever the
    // report does.
    bBenchmark->setEnabled(true);
    // The step's error goes to the default report, as from any handler.
    if (error) korvalis::runGuarded([&] { std::rethrow_exception(error); });
}

void TfInfo::bCloseClick() { accept(); }
