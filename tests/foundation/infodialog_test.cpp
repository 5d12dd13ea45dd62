/*
 * Tests the TfInfo about dialog against a fake clock whose counter readings, sleeps and tick
 * readings each test scripts and counts. The dialog measures the processor clock on a thread of
 * its own once created, and its benchmark runs memory, disk and processor steps on another thread,
 * filling each rating as its step ends. Gate holds the benchmark thread at a chosen tick reading
 * so a test can inspect the GUI mid-run, and ThreadEnd reports whether a worker thread has exited.
 * The fixture gives each test a temporary program folder and restores the program folder and the
 * default locale afterwards.
 */
#include "gui/infodialog.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "fakeclock.h"
#include "guitest.h"
#include "platform/programdir.h"

namespace {

using namespace std::chrono_literals;

// The clock advances 10 ms a reading, so every measurement takes time.
std::vector<std::int64_t> steadyTicks() {
    // Readings 0, 10, 20 and so on up to 99990: 10000 values, more than a run of small sizes
    // takes.
    std::vector<std::int64_t> ticks;
    for (std::int64_t t = 0; t < 100000; t += 10) ticks.push_back(t);
    return ticks;
}

// Tick readings of a benchmark run, in order: memory start and end, disk
// start, write end, read start, read end, Whetstone start and end,
// Dhrystone start and end.
constexpr std::size_t kDiskStartReading = 2;
// Memory takes readings 0 and 1 and the disk step 2 to 5, so a run stopped after the disk step has
// taken 6 readings.
constexpr std::size_t kWhetstoneStartReading = 6;
constexpr std::size_t kReadingsOfARun = 10;

// Holds the benchmark's thread at one tick reading until the test opens it.
class Gate {
public:
    // reading is the zero-based tick reading at which onTick blocks.
    explicit Gate(std::size_t reading) : reading_(reading) {}
    // Runs on the benchmark's thread, before each tick reading.
    void onTick(std::size_t read) {
        // Every other reading passes without blocking.
        if (read != reading_) return;
        std::unique_lock lock(mutex_);
        // Set before waiting, so reached() turns true while the thread is held.
        reached_ = true;
        // The limit only keeps a test of a broken program from hanging.
        if (!changed_.wait_for(lock, 10s, [this] { return open_; })) expired_ = true;
    }
    bool reached() {
        const std::lock_guard lock(mutex_);
        return reached_;
    }
    bool expired() {
        const std::lock_guard lock(mutex_);
        return expired_;
    }
    // Sets the flag under the lock and wakes the waiter; a thread arriving after open passes at
    // once, since wait_for checks the predicate first.
    void open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::size_t reading_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool open_ = false;
    bool expired_ = false;
};

// Tells when the thread it is armed on has ended: its thread-local
// destructor runs as the thread goes.
class ThreadEnd {
public:
    // Runs on the thread to watch.
    void arm() {
        // thread_local gives each calling thread its own Marker, destroyed when that thread exits,
        // which sets the shared flag.
        thread_local Marker marker;
        marker.ended = ended_;
    }
    bool ended() const { return *ended_; }

private:
    struct Marker {
        // Shared ownership keeps the flag alive even if the ThreadEnd is gone before the thread
        // ends.
        std::shared_ptr<std::atomic<bool>> ended;
        ~Marker() {
            if (ended) *ended = true;
        }
    };
    std::shared_ptr<std::atomic<bool>> ended_ = std::make_shared<std::atomic<bool>>(false);
};

class InfoDialog : public testing::Test {
protected:
    void SetUp() override {
        guitest::app();
        // Changes.txt is looked up in this folder.
        korvalis::SetProgramDir(folder_.qpath());
        // A processor without a time-stamp counter: the measurement ends at
        // once.
        clock_ = std::make_unique<sysinfotest::FakeClock>();
    }
    void TearDown() override {
        // The clock goes first, putting back what it replaced, before the folder and locale are
        // restored.
        clock_.reset();
        korvalis::SetProgramDir(QString());
        QLocale::setDefault(QLocale::c());
    }

    // One clock at a time: the old one puts back what it replaced.
    void useSteadyTicks() {
        // If the new clock were made first, destroying the old one afterwards would put back the
        // clock the new one had replaced.
        clock_.reset();
        clock_ = std::make_unique<sysinfotest::FakeClock>(steadyTicks());
    }

    static bool clockShown(const TfInfo& info) {
        // kMeasuring is the label's text until the measurement's result arrives.
        return info.lCPUValue->text() != TfInfo::kMeasuring;
    }

    // Small sizes and a folder of the test's own.
    void smallSizes(TfInfo& info) {
        // 2 MB of memory and 1 MB on disk keep a run short.
        info.sizes.memoryMB = 2;
        info.sizes.harddiskMB = 1;
        info.sizes.harddiskFolder = folder_.str();
    }

    static bool runToEnd(TfInfo& info) {
        info.bBenchmark->click();
        // True when the run ends within the limit.
        return guitest::waitUntil([&] { return !info.benchmarkRunning(); }, 30000);
    }

    guitest::TempDir folder_;
    std::unique_ptr<sysinfotest::FakeClock> clock_;
};

TEST_F(InfoDialog, TheVersionLineHasADecimalPointInEveryLocale) {
    // de_DE and fr_FR use a decimal comma, which the version line must not take over.
    for (const char* locale : {"C", "de_DE", "fr_FR"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        double version = 4.0;
        version = version + 0.08;
        EXPECT_EQ(versionLine(version, 0), "Version 4.08 Build 0") << locale;
    }
}

TEST_F(InfoDialog, CreationFillsTheSystemValuesAndLeavesTheRatingsUntested) {
    // The file's content appears in the Changes tab unchanged.
    folder_.write("Changes.txt", "0.1.0\n- erste Ausgabe\n");
    TfInfo info;
    EXPECT_EQ(info.mChanges->toPlainText(), "0.1.0\n- erste Ausgabe\n");
    EXPECT_FALSE(info.lOperatingSystemValue->text().isEmpty());
    EXPECT_FALSE(info.lMemoryValue->text().isEmpty());
    EXPECT_TRUE(info.lHarddiskValue->text().isEmpty());
    for (QLabel* rating : {info.lCPURating, info.lMemoryRating, info.lHarddiskrating}) {
        EXPECT_EQ(rating->text(), "not tested");
    }
    // The License tab is the one shown first.
    EXPECT_EQ(info.PageControl1->currentWidget(), info.tsLicense);
    ASSERT_TRUE(guitest::waitUntil([&] { return clockShown(info); }));
    // The default fake clock has no counter, so the measurement ends with this text.
    EXPECT_EQ(info.lCPUValue->text(), "No x86 compatible CPU");
}

TEST_F(InfoDialog, WithoutAChangesFileTheChangesTabIsEmpty) {
    TfInfo info;
    EXPECT_TRUE(info.mChanges->toPlainText().isEmpty());
}

TEST_F(InfoDialog, SetLanguageShowsTheProgramsFieldsAndTheFixedTexts) {
    TfInfo info;
    info.Version = 4.08;
    info.ProgramName = "Korvalis Tool";
    info.Copyright = "Korvalis";
    info.InfoText = "Zeile 1\nZeile 2";
    info.SetLanguage();
    EXPECT_EQ(info.lName->text(), "Korvalis Tool");
    EXPECT_EQ(info.lVersion->text(), "Version 4.08 Build 0");
    EXPECT_EQ(info.lCopyright->text(), "Korvalis");
    EXPECT_EQ(info.mInfo->toPlainText(), "Zeile 1\nZeile 2");
    EXPECT_EQ(info.PageControl1->tabText(0), "License");
    EXPECT_EQ(info.PageControl1->tabText(1), "Changes");
    EXPECT_EQ(info.PageControl1->tabText(2), "System");
    EXPECT_EQ(info.bBenchmark->text(), "Benchmark");
    EXPECT_EQ(info.lHarddisk->text(), "Harddisk");
}

// ---- the processor clock --------------------------------------------------

TEST_F(InfoDialog, IsCreatedWhileTheClockIsStillBeingMeasuredAndShowsItWhenKnown) {
    // A difference of 1,500,000,000 between the two counter readings must come out as 3000 Mhz.
    clock_->counter = {1000, 1000 + 1'500'000'000ull};
    // The measuring sleep blocks until release or a stop request.
    clock_->hold();
    QWidget owner;
    owner.show();
    TfInfo info(&owner);
    // The constructor has returned while the measurement is held, so creation does not wait for
    // it.
    ASSERT_TRUE(clock_->waitUntilHeld()) << "the measurement runs while the dialog exists";
    EXPECT_TRUE(owner.isVisible());
    // Even with the queued events handled, no value appears before the measurement ends.
    QCoreApplication::processEvents();
    EXPECT_EQ(info.lCPUValue->text(), TfInfo::kMeasuring) << "no value before it is measured";

    clock_->release();
    ASSERT_TRUE(guitest::waitUntil([&] { return clockShown(info); }));
    EXPECT_EQ(info.lCPUValue->text(),
              QString::fromStdString(korvalis::FormatOneDecimal(3000)) + " Mhz");
    EXPECT_EQ(clock_->expiredSleeps, 0);
}

TEST_F(InfoDialog, TheMeasuredClockOrItsFailureReachesTheLabel) {
    struct Case {
        const char* name;
        std::vector<std::optional<std::uint64_t>> counter;
        QString shown;
    };
    // Two readings give a clock; no counter, a failed second reading or a reading that throws all
    // show the same failure text.
    const Case cases[] = {
        {"three GHz",
         {1000, 1000 + 1'500'000'000ull},
         QString::fromStdString(korvalis::FormatOneDecimal(3000)) + " Mhz"},
        {"no counter", {}, "No x86 compatible CPU"},
        {"lost on the second reading", {1000, std::nullopt}, "No x86 compatible CPU"},
        {"trapped", {sysinfotest::FakeClock::kThrows}, "No x86 compatible CPU"},
    };
    // Each case builds a fresh dialog, which measures with that case's counter.
    for (const Case& c : cases) {
        clock_->counter = c.counter;
        TfInfo info;
        ASSERT_TRUE(guitest::waitUntil([&] { return clockShown(info); })) << c.name;
        EXPECT_EQ(info.lCPUValue->text(), c.shown) << c.name;
    }
}

struct Scheduling {
    int policy = -1;
    int priority = -1;
    bool operator==(const Scheduling&) const = default;
};

// Policy and priority of a thread; both stay -1 when the query fails.
Scheduling schedulingOf(pthread_t thread) {
    Scheduling s;
    sched_param param{};
    if (pthread_getschedparam(thread, &s.policy, &param) == 0) s.priority = param.sched_priority;
    return s;
}

TEST_F(InfoDialog, TheClockIsMeasuredOnAThreadOfItsOwnAndOnlyThatOneIsRaised) {
    const pthread_t gui = pthread_self();
    const Scheduling guiBefore = schedulingOf(gui);
    clock_->counter = {0, 1'000'000'000ull};
    std::vector<bool> onGuiThread;
    std::vector<Scheduling> measuring;
    std::vector<Scheduling> guiDuring;
    // onSleep runs on the thread that sleeps, so it records where the measurement runs and both
    // threads' scheduling at that moment.
    clock_->onSleep = [&](std::uint32_t) {
        onGuiThread.push_back(pthread_equal(pthread_self(), gui) != 0);
        measuring.push_back(schedulingOf(pthread_self()));
        guiDuring.push_back(schedulingOf(gui));
    };
    TfInfo info;
    ASSERT_TRUE(guitest::waitUntil([&] { return clockShown(info); }));
    // The measurement slept twice, neither time on the GUI thread.
    ASSERT_EQ(onGuiThread, (std::vector<bool>{false, false}));
    for (const Scheduling& s : guiDuring) EXPECT_EQ(s, guiBefore);
    // Root may raise the measuring thread to real-time scheduling.
    if (geteuid() == 0) {
        // Only root may be given real-time scheduling, so the policy is checked only then.
        for (const Scheduling& s : measuring) EXPECT_EQ(s.policy, SCHED_FIFO);
    }
    // The GUI thread's scheduling is the same after the measurement as before it.
    EXPECT_EQ(schedulingOf(gui), guiBefore);
}

TEST_F(InfoDialog, ADialogDestroyedDuringTheMeasurementStopsItAndWaitsForIt) {
    clock_->counter = {1000, 1000 + 1'500'000'000ull};
    clock_->hold();
    // The measuring thread stays busy 50 ms after the stop, so measurement.ended() can tell
    // whether the destructor waited for it.
    clock_->lingerAfterStop = 50ms;
    ThreadEnd measurement;
    // Arms the watch on the measuring thread, the one that sleeps.
    clock_->onSleep = [&](std::uint32_t) { measurement.arm(); };
    QWidget owner;
    auto* info = new TfInfo(&owner);
    ASSERT_TRUE(clock_->waitUntilHeld());
    delete info;
    // The held sleep ended by the stop, and the measuring thread had ended
    // before the destructor returned: nothing is left to reach the dialog
    // that is gone.
    EXPECT_EQ(clock_->stoppedSleeps, 1);
    EXPECT_EQ(clock_->heldSleepsEnded, 1);
    EXPECT_TRUE(measurement.ended());
    // Only the first sleep, of 10, ran.
    EXPECT_EQ(clock_->sleeps, std::vector<std::uint32_t>{10}) << "the measurement went no further";
}

// ---- the benchmark ----------------------------------------------------------

TEST_F(InfoDialog, TheBenchmarkFillsTheThreeRatings) {
    useSteadyTicks();
    TfInfo info;
    smallSizes(info);
    guitest::DialogRecorder dialogs;
    ASSERT_TRUE(runToEnd(info));
    EXPECT_TRUE(dialogs.requests.empty());
    // The rating follows from the 2 MB memory size and the steady ticks through MemoryRatingText.
    EXPECT_EQ(info.lMemoryRating->text(),
              QString::fromStdString(korvalis::MemoryRatingText(2000.0L / 11)));
    EXPECT_TRUE(info.lHarddiskrating->text().endsWith(" Mb/s)"));
    EXPECT_TRUE(info.lCPURating->text().endsWith("ms)"));
    EXPECT_TRUE(info.bBenchmark->isEnabled());
}

TEST_F(InfoDialog,
       TheBenchmarkRunsBesideTheEventLoopWithTheButtonOffAndFillsEachRatingAsItsStepEnds) {
    useSteadyTicks();
    // Held at the disk step's first reading, after the memory step has ended.
    Gate gate(kDiskStartReading);
    clock_->onTick = [&](std::size_t read) { gate.onTick(read); };
    TfInfo info;
    smallSizes(info);
    guitest::DialogRecorder dialogs;
    bool timerFired = false;
    // A zero-delay timer fires only if the event loop runs while the benchmark does.
    QTimer::singleShot(0, &info, [&] { timerFired = true; });

    info.bBenchmark->click();
    ASSERT_TRUE(guitest::waitUntil([&] { return gate.reached(); }));
    // The memory step has ended, the disk step is held: the GUI thread runs.
    ASSERT_TRUE(guitest::waitUntil([&] { return info.lMemoryRating->text() != "not tested"; }));
    EXPECT_TRUE(timerFired);
    EXPECT_EQ(info.lHarddiskrating->text(), "not tested");
    EXPECT_EQ(info.lCPURating->text(), "not tested");
    EXPECT_FALSE(info.bBenchmark->isEnabled());
    EXPECT_TRUE(info.benchmarkRunning());
    // A second start while the kernels are busy is refused.
    info.bBenchmarkClick();

    gate.open();
    ASSERT_TRUE(guitest::waitUntil([&] { return !info.benchmarkRunning(); }, 30000));
    EXPECT_FALSE(gate.expired());
    EXPECT_TRUE(info.lHarddiskrating->text().endsWith(" Mb/s)"));
    EXPECT_TRUE(info.lCPURating->text().endsWith("ms)"));
    EXPECT_TRUE(info.bBenchmark->isEnabled());
    EXPECT_EQ(clock_->reads, kReadingsOfARun) << "one run, not two";
    EXPECT_TRUE(dialogs.requests.empty());
}

TEST_F(InfoDialog,
       AFailingDiskTestKeepsTheMemoryRatingAndThePreviousTextsAndEnablesTheButtonAgain) {
    TfInfo info;
    info.sizes.memoryMB = 2;
    info.sizes.harddiskMB = 1;
    // A folder below a regular file cannot be written, not even by root.
    info.sizes.harddiskFolder = folder_.write("file", "x").string() + "/below";
    // Text from an earlier run, which the failed disk step must leave in place.
    info.lHarddiskrating->setText("1,0 (1,0 Mb/s,1,0 Mb/s)");
    guitest::DialogRecorder dialogs;
    ASSERT_TRUE(runToEnd(info));
    ASSERT_EQ(dialogs.requests.size(), 1u);
    // The one error dialog names the folder that could not be written.
    EXPECT_TRUE(dialogs.requests[0].text.contains("below"))
        << dialogs.requests[0].text.toStdString();
    EXPECT_NE(info.lMemoryRating->text(), "not tested");
    EXPECT_EQ(info.lHarddiskrating->text(), "1,0 (1,0 Mb/s,1,0 Mb/s)");
    EXPECT_EQ(info.lCPURating->text(), "not tested");
    EXPECT_TRUE(info.bBenchmark->isEnabled());
    // Only the memory step's two readings were taken.
    EXPECT_EQ(clock_->reads, kDiskStartReading) << "the run ended at the disk step";
}

TEST_F(InfoDialog, ADialogDestroyedDuringARunStopsItAfterTheCurrentStep) {
    useSteadyTicks();
    // The clock measurement is held too: its sleep ends by a stop request
    // only, which tells that the destructor has asked the threads to stop.
    clock_->counter = {1000, 1000 + 1'500'000'000ull};
    clock_->hold();
    Gate gate(kDiskStartReading);
    ThreadEnd run;
    clock_->onTick = [&](std::size_t read) {
        run.arm();
        gate.onTick(read);
    };
    QWidget owner;
    auto* info = new TfInfo(&owner);
    smallSizes(*info);
    ASSERT_TRUE(clock_->waitUntilHeld());
    info->bBenchmark->click();
    ASSERT_TRUE(guitest::waitUntil([&] { return gate.reached(); }));
    // The disk step goes on once the destructor has asked for the stop.
    std::thread opener([&] {
        // Waits up to about 10 seconds for the destructor's stop request to end the held clock
        // sleep.
        for (int i = 0; i < 10000 && clock_->stoppedSleeps == 0; ++i)
            std::this_thread::sleep_for(1ms);
        gate.open();
    });
    // The destructor asks both threads to stop; the held sleep ends, opener opens the gate, and
    // the run finishes its disk step before stopping.
    delete info;
    opener.join();
    EXPECT_EQ(clock_->stoppedSleeps, 1);
    EXPECT_FALSE(gate.expired());
    // The memory and disk readings, 6 in all, were taken; the processor steps never started.
    EXPECT_EQ(clock_->reads, kWhetstoneStartReading) << "the processor steps did not run";
    EXPECT_TRUE(run.ended()) << "the run's thread had ended before the destructor returned";
}

// ---- on the screen ------------------------------------------------------------

TEST_F(InfoDialog, OpensCentredOnTheScreenEachTimeItIsShown) {
    QWidget owner;
    owner.setGeometry(10, 20, 200, 150);
    owner.show();
    TfInfo info(&owner);
    const QRect screen = owner.screen()->availableGeometry();
    // The second pass moves the dialog away while it is shown, so it must be centred again when
    // shown the next time.
    for (const QPoint away : {QPoint(0, 0), QPoint(3, 400)}) {
        info.show();
        ASSERT_TRUE(guitest::waitUntil([&] { return info.isVisible(); }));
        const QPoint offset = info.frameGeometry().center() - screen.center();
        // One pixel of tolerance for rounding in the centring.
        EXPECT_LE(offset.manhattanLength(), 1)
            << "shown after a move to " << away.x() << "," << away.y();
        info.move(away);
        info.hide();
    }
}

TEST_F(InfoDialog, LongValuesAndRatingsAreElidedAndTheDialogKeepsItsWidth) {
    useSteadyTicks();
    QWidget owner;
    TfInfo info(&owner);
    smallSizes(info);
    info.SetLanguage();
    info.PageControl1->setCurrentWidget(info.tsSystem);
    info.show();
    ASSERT_TRUE(guitest::waitUntil([&] { return clockShown(info); }));
    const int width = info.width();
    EXPECT_EQ(width, 490) << "the designed width";

    ASSERT_TRUE(runToEnd(info));
    // Far wider than the designed 490-pixel dialog allows.
    const QString longValue = QString(200, QLatin1Char('x')) + " Linux 6.1.0-99-amd64";
    const QString longRating = "1,9 (" + QString(200, QLatin1Char('9')) + " WMIPS,200ms)";
    info.lOperatingSystemValue->setText(longValue);
    info.lCPURating->setText(longRating);
    QCoreApplication::processEvents();
    // Renders the dialog off screen before widths and shown texts are checked.
    info.grab();
    EXPECT_EQ(info.width(), width);
    const std::pair<TElidedLabel*, QString> cut[] = {{info.lOperatingSystemValue, longValue},
                                                     {info.lCPURating, longRating}};
    for (const auto& [label, whole] : cut) {
        EXPECT_EQ(label->text(), whole) << "the label keeps the whole text";
        EXPECT_EQ(label->toolTip(), label->text());
        // U+2026 is the ellipsis that marks the cut.
        EXPECT_TRUE(label->shownText().endsWith(QChar(0x2026)));
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->shownText()),
                  label->contentsRect().width());
        EXPECT_GT(label->shownText().size(), 5) << "the column has room for some of it";
    }
    // The ratings of the run fit and have no tip.
    EXPECT_EQ(info.lMemoryRating->shownText(), info.lMemoryRating->text());
    EXPECT_TRUE(info.lMemoryRating->toolTip().isEmpty());
    const QRect dialog = info.rect();
    // The Close button stays inside the dialog's own rectangle.
    EXPECT_TRUE(dialog.contains(info.bClose->geometry())) << "Schliessen stays on the dialog";
}

}  // namespace
