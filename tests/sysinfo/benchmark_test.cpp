#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "fakeclock.h"
#include "tempdir.h"
#include "sysinfo/ubenchmark.h"

namespace {

using sysinfotest::FakeClock;
namespace fs = std::filesystem;

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    return files;
}

// ---- Memory ----------------------------------------------------------------

struct MemoryCase {
    std::int32_t mb;
    std::int64_t passes;
    std::vector<std::int64_t> ticks;
    long double rate;
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.mb << " MB"; }

class MemoryTransfer : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(MemoryTransfer, FillsTheBufferTwicePerPass) {
    const MemoryCase& c = GetParam();
    FakeClock clock(c.ticks);
    std::int64_t fills = 0;
    bool filledAsExpected = true;
    korvalis::SetMemoryFillProbe([&](const std::uint8_t* buffer, std::size_t size) {
        const std::uint8_t value = fills % 2 == 0 ? 0x00 : 0xFF;
        filledAsExpected =
            filledAsExpected && size == 1024 &&
            std::all_of(buffer, buffer + size, [&](std::uint8_t b) { return b == value; });
        ++fills;
    });
    const long double rate = korvalis::GetMemoryTransferRate(c.mb);
    korvalis::SetMemoryFillProbe({});
    EXPECT_EQ(fills, 2 * c.passes);
    EXPECT_TRUE(filledAsExpected);
    EXPECT_DOUBLE_EQ(static_cast<double>(rate), static_cast<double>(c.rate));
    EXPECT_EQ(clock.reads, 2u);
}

// The elapsed time is counted one millisecond longer than the ticks say.
INSTANTIATE_TEST_SUITE_P(
    Sizes, MemoryTransfer,
    ::testing::Values(MemoryCase{0, 1, {100, 104}, 0}, MemoryCase{1, 1, {100, 104}, 200},
                      MemoryCase{3, 1024, {7, 7}, 3000}, MemoryCase{5, 2047, {0, 9}, 500},
                      MemoryCase{-1, 1, {0, 1}, -500}, MemoryCase{-4, 0, {0, 9}, -400}));

// ---- Disk ------------------------------------------------------------------

struct DiskCase {
    std::int32_t size;
    std::int64_t records;
    long double writeRate, readRate;
};

void PrintTo(const DiskCase& c, std::ostream* os) { *os << c.size << " MB"; }

class HarddiskTransfer : public ::testing::TestWithParam<DiskCase> {};

// Ticks: write start 10, write end 14, read start 20, read end 21.
TEST_P(HarddiskTransfer, WritesAndReadsTheRecordsThroughAPrivateFile) {
    const DiskCase& c = GetParam();
    testsupport::TempDir dir;
    FakeClock clock({10, 14, 20, 21});
    std::vector<std::uintmax_t> sizes;
    std::vector<std::string> names;
    std::vector<unsigned> modes;
    clock.onTick = [&](std::size_t) {
        for (const fs::path& file : filesIn(dir.path())) {
            sizes.push_back(fs::file_size(file));
            names.push_back(file.filename().string());
            struct stat info {};
            ::lstat(file.c_str(), &info);
            modes.push_back(info.st_mode);
        }
    };
    long double readRate = -1, writeRate = -1;
    korvalis::GetHarddiskTransferRates(c.size, readRate, writeRate, dir.str());

    const std::uintmax_t bytes = static_cast<std::uintmax_t>(c.records) * 1024;
    EXPECT_EQ(sizes, (std::vector<std::uintmax_t>{0, bytes, bytes, bytes}));
    ASSERT_EQ(names.size(), 4u);
    EXPECT_NE(names[0], "ubench.tmp");
    EXPECT_TRUE(std::all_of(names.begin(), names.end(), [&](auto& n) { return n == names[0]; }));
    EXPECT_EQ(modes[0], static_cast<unsigned>(S_IFREG | 0600));
    EXPECT_DOUBLE_EQ(static_cast<double>(writeRate), static_cast<double>(c.writeRate));
    EXPECT_DOUBLE_EQ(static_cast<double>(readRate), static_cast<double>(c.readRate));
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, HarddiskTransfer,
                         ::testing::Values(DiskCase{0, 1, 0, 0}, DiskCase{1, 1024, 200, 500},
                                           DiskCase{2, 2047, 400, 1000}));

// A name someone put in the folder beforehand, here a link to a file of
// theirs, is neither followed nor removed.
TEST(HarddiskScratchFile, LeavesAFilePlacedUnderTheOldNameAlone) {
    testsupport::TempDir dir;
    const fs::path victim = dir.write("victim.txt", "precious");
    fs::create_directory(dir.path() / "tmp");
    fs::create_symlink(victim, dir.path() / "tmp" / "ubench.tmp");
    FakeClock clock;
    long double readRate = 0, writeRate = 0;
    korvalis::GetHarddiskTransferRates(1, readRate, writeRate, (dir.path() / "tmp").string());
    std::ifstream in(victim);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "precious");
    EXPECT_EQ(filesIn(dir.path() / "tmp"),
              std::vector<fs::path>{dir.path() / "tmp" / "ubench.tmp"});
}

struct DiskFailure {
    const char* name;
    std::string (*folder)(const testsupport::TempDir&);
    int error;
};

void PrintTo(const DiskFailure& c, std::ostream* os) { *os << c.name; }

class HarddiskFailure : public ::testing::TestWithParam<DiskFailure> {};

TEST_P(HarddiskFailure, RaisesTheSystemsReasonAndSetsNoRate) {
    testsupport::TempDir dir;
    const std::string folder = GetParam().folder(dir);
    FakeClock clock;
    long double readRate = -1, writeRate = -1;
    try {
        korvalis::GetHarddiskTransferRates(0, readRate, writeRate, folder);
        FAIL() << "no error";
    } catch (const korvalis::EInOutError& error) {
        EXPECT_EQ(error.ErrorCode, GetParam().error);
        EXPECT_NE(std::string(error.what()).find(std::strerror(GetParam().error)),
                  std::string::npos)
            << error.what();
    }
    EXPECT_EQ(readRate, -1);
    EXPECT_EQ(writeRate, -1);
}

// These stop root too: permission bits would not.
INSTANTIATE_TEST_SUITE_P(
    Folders, HarddiskFailure,
    ::testing::Values(
        DiskFailure{
            "below a file",
            [](const testsupport::TempDir& d) { return d.write("plain", "x").string() + "/sub"; },
            ENOTDIR},
        DiskFailure{"missing",
                    [](const testsupport::TempDir& d) { return (d.path() / "missing").string(); },
                    ENOENT},
        DiskFailure{"proc", [](const testsupport::TempDir&) { return std::string("/proc"); },
                    ENOENT}),
    [](const auto& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// A file-size limit stops the write phase as a full disk would, root
// included; the scratch file goes all the same.
TEST(HarddiskFull, WriteFailureRemovesTheScratchFile) {
    testsupport::TempDir dir;
    FakeClock clock;
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldSignal = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    long double readRate = -1, writeRate = -1;
    int error = 0;
    try {
        korvalis::GetHarddiskTransferRates(1, readRate, writeRate, dir.str());
    } catch (const korvalis::EInOutError& e) {
        error = e.ErrorCode;
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldSignal);
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(writeRate, -1);
    EXPECT_EQ(readRate, -1);
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

// A file cut short before the read phase: the write rate stands, the read
// fails and the file goes.
TEST(HarddiskShortFile, ReadFailureKeepsTheWriteRate) {
    testsupport::TempDir dir;
    FakeClock clock({10, 14, 20, 21});
    clock.onTick = [&](std::size_t read) {
        if (read == 2)
            for (const fs::path& file : filesIn(dir.path())) fs::resize_file(file, 1000);
    };
    long double readRate = -1, writeRate = -1;
    EXPECT_THROW(korvalis::GetHarddiskTransferRates(1, readRate, writeRate, dir.str()),
                 korvalis::EInOutError);
    EXPECT_DOUBLE_EQ(static_cast<double>(writeRate), 200);
    EXPECT_EQ(readRate, -1);
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

// ---- Processor clock -------------------------------------------------------

struct Scheduling {
    int policy = 0;
    int priority = 0;
    bool operator==(const Scheduling&) const = default;
};

Scheduling currentScheduling() {
    Scheduling s;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &s.policy, &param);
    s.priority = param.sched_priority;
    return s;
}

struct SpeedCase {
    const char* name;
    std::vector<std::optional<std::uint64_t>> counter;
    long double mhz;
    std::vector<std::uint32_t> sleeps;
};

void PrintTo(const SpeedCase& c, std::ostream* os) { *os << c.name; }

class CPUSpeed : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(CPUSpeed, CountsTicksOverTheDelayAndRestoresTheScheduling) {
    const SpeedCase& c = GetParam();
    const Scheduling before = currentScheduling();
    FakeClock clock;
    clock.counter = c.counter;
    std::vector<Scheduling> during;
    clock.onSleep = [&](std::uint32_t) { during.push_back(currentScheduling()); };
    EXPECT_DOUBLE_EQ(static_cast<double>(korvalis::CalcCPUSpeed()), static_cast<double>(c.mhz));
    EXPECT_EQ(clock.sleeps, c.sleeps);
    EXPECT_EQ(currentScheduling(), before);
    // Root may raise the thread to real-time scheduling for the measurement.
    if (geteuid() == 0) {
        for (const Scheduling& s : during) EXPECT_EQ(s.policy, SCHED_FIFO) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Counters, CPUSpeed,
    ::testing::Values(
        SpeedCase{"three_GHz", {1000, 1000 + 1'500'000'000ull}, 3000, {10, 500}},
        SpeedCase{"wraps_around", {~std::uint64_t{0} - 99, 400'000'000ull - 100}, 800, {10, 500}},
        SpeedCase{"no_counter", {}, 0, {10}},
        SpeedCase{"lost_on_second_reading", {1000, std::nullopt}, 0, {10, 500}},
        SpeedCase{"trapped", {FakeClock::kThrows}, 0, {10}}),
    [](const auto& info) { return std::string(info.param.name); });

// Without the privilege for real-time scheduling the measurement runs all
// the same (in a child that has given up root).
[[noreturn]] void measureUnprivileged() {
    if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) _exit(2);
    const Scheduling before = currentScheduling();
    FakeClock clock;
    clock.counter = {0, 1'000'000'000ull};
    const long double mhz = korvalis::CalcCPUSpeed();
    _exit(mhz == 2000 && currentScheduling() == before ? 0 : 1);
}

TEST(CPUSpeedDeathTest, RunsWithoutThePrivilegeToRaiseThePriority) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(measureUnprivileged(), ::testing::ExitedWithCode(0), "");
}

#if defined(__x86_64__) || defined(__i386__)
// The real counter over the real delay: about half a second.
TEST(CPUSpeedReal, MeasuresThisProcessor) {
    const Scheduling before = currentScheduling();
    EXPECT_GT(korvalis::CalcCPUSpeed(), 0);
    EXPECT_EQ(currentScheduling(), before);
}
#endif

// A stop request ends the measurement in its sleep; the half-measured
// counter is no clock.
TEST(CPUSpeedStop, AStopDuringTheDelayEndsTheSleepAndGivesNoClock) {
    const Scheduling before = currentScheduling();
    FakeClock clock;
    clock.counter = {1000, 1000 + 1'500'000'000ull};
    // The settle sleep passes; the delay after the first counter reading is
    // held until the stop.
    clock.onSleep = [&](std::uint32_t ms) {
        if (ms == korvalis::DelayTime) clock.hold();
    };
    std::stop_source stop;
    long double mhz = -1;
    std::thread measuring([&] { mhz = korvalis::CalcCPUSpeed(stop.get_token()); });
    ASSERT_TRUE(clock.waitUntilHeld());
    EXPECT_EQ(clock.sleeps, (std::vector<std::uint32_t>{10, 500})) << "held in the delay";
    stop.request_stop();
    measuring.join();
    EXPECT_EQ(mhz, 0);
    EXPECT_EQ(clock.stoppedSleeps, 1);
    EXPECT_EQ(clock.heldSleepsEnded, 1) << "only the delay was held";
    EXPECT_EQ(clock.sleeps, (std::vector<std::uint32_t>{10, 500})) << "nothing after the delay";
    EXPECT_EQ(clock.counter.size(), 1u) << "the second counter reading was not taken";
    EXPECT_EQ(currentScheduling(), before);
}

#if defined(__x86_64__) || defined(__i386__)
// The real clock's sleeps end at a stop request too: a measurement told to
// stop before it starts gives no clock although this processor has one.
TEST(CPUSpeedReal, AStoppedMeasurementGivesNoClock) {
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(korvalis::CalcCPUSpeed(stop.get_token()), 0);
    EXPECT_GT(korvalis::CalcCPUSpeed(), 0);
}
#endif

// ---- Memory size -----------------------------------------------------------

TEST(MemorySize, IsTheTotalThatMeminfoReports) {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::int64_t kilobytes = 0;
    while (meminfo >> key && key != "MemTotal:") meminfo.ignore(1 << 20, '\n');
    ASSERT_TRUE(meminfo >> kilobytes);
    EXPECT_EQ(korvalis::GetMemorySize(), kilobytes * 1024);
}

}  // namespace
