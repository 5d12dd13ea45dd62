#include "sysinfo/ubenchmark.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <sys/prctl.h>
#include <x86intrin.h>
#endif

#include <QLocale>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "sysinfo/benchmarkkernels.h"

namespace korvalis {
namespace {

constexpr std::size_t kRecordSize = 1024;
// The benchmark rests this long before the first counter reading, so that
// it starts on a fresh time slice.
constexpr std::uint32_t kSettleTime = 10;

std::int64_t realTickCount() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A sleep that a stop request ends, so that a dialog closing during the
// clock measurement need not wait for the rest of it.
void realSleep(std::uint32_t Milliseconds, std::stop_token Stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, Stop, std::chrono::milliseconds(Milliseconds), [] { return false; });
}

// The counter is there when the processor says so and the system has not
// turned it off for this process (reading it would then kill the process).
std::optional<std::uint64_t> realTimeStampCounter() {
#if defined(__x86_64__) || defined(__i386__)
    constexpr unsigned kCpuidTsc = 1u << 4;  // leaf 1, EDX
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (edx & kCpuidTsc) == 0) return std::nullopt;
    int state = 0;
    if (::prctl(PR_GET_TSC, &state, 0, 0, 0) == 0 && state != PR_TSC_ENABLE) return std::nullopt;
    return __rdtsc();
#else
    return std::nullopt;
#endif
}

// The clock and the fill probe are set by one thread (a test) and read by
// the thread that measures.
std::mutex& settingsMutex() {
    static std::mutex mutex;
    return mutex;
}

TBenchmarkClock& clockSetting() {
    static TBenchmarkClock clock;
    return clock;
}

// The clock with the real parts where none is set.
TBenchmarkClock currentClock() {
    TBenchmarkClock clock;
    {
        const std::lock_guard lock(settingsMutex());
        clock = clockSetting();
    }
    if (!clock.TickCount) clock.TickCount = realTickCount;
    if (!clock.Sleep) clock.Sleep = realSleep;
    if (!clock.TimeStampCounter) clock.TimeStampCounter = realTimeStampCounter;
    return clock;
}

TMemoryFillProbe& fillProbe() {
    static TMemoryFillProbe probe;
    return probe;
}

// Real-time scheduling for the calling thread while it lives, when the
// system grants it; what was in force before comes back at the end.
class TRealTimePriority {
public:
    TRealTimePriority() {
        FSaved = ::pthread_getschedparam(::pthread_self(), &FPolicy, &FParam) == 0;
        if (!FSaved) return;
        sched_param realTime{};
        realTime.sched_priority = ::sched_get_priority_max(SCHED_FIFO);
        // Without the privilege the thread keeps its priority and the
        // measurement is merely less exact.
        ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &realTime);
    }
    ~TRealTimePriority() {
        if (FSaved) ::pthread_setschedparam(::pthread_self(), FPolicy, &FParam);
    }
    TRealTimePriority(const TRealTimePriority&) = delete;
    TRealTimePriority& operator=(const TRealTimePriority&) = delete;

private:
    bool FSaved = false;
    int FPolicy = SCHED_OTHER;
    sched_param FParam{};
};

[[noreturn]] void raiseInOut(int Error, const std::string& Path) {
    const std::string reason = Error != 0 ? std::strerror(Error) : "Read past end of file";
    throw EInOutError(Error, reason + ": " + Path);
}

// The scratch file of the disk test: created exclusively under a name of its
// own, so that nothing someone placed in the folder is ever opened, and
// removed when the test ends, however it ends.
class TScratchFile {
public:
    explicit TScratchFile(const std::string& Folder) {
        std::string folder = Folder;
        if (folder.empty() || folder.back() != '/') folder += '/';
        std::string name = folder + "ubench-XXXXXX.tmp";
        FHandle = ::mkostemps(name.data(), 4, O_CLOEXEC);
        if (FHandle < 0) raiseInOut(errno, folder);
        FPath = name;
        struct stat info {};
        if (::fstat(FHandle, &info) != 0) raiseInOut(errno, FPath);
        FDevice = info.st_dev;
        FInode = info.st_ino;
    }
    ~TScratchFile() {
        if (FHandle >= 0) ::close(FHandle);
        if (!FPath.empty()) ::unlink(FPath.c_str());
    }
    TScratchFile(const TScratchFile&) = delete;
    TScratchFile& operator=(const TScratchFile&) = delete;

    void Write(const std::uint8_t* Record) {
        std::size_t done = 0;
        while (done < kRecordSize) {
            const ssize_t moved = ::write(FHandle, Record + done, kRecordSize - done);
            if (moved < 0 && errno == EINTR) continue;
            if (moved < 0) raiseInOut(errno, FPath);
            if (moved == 0) raiseInOut(ENOSPC, FPath);
            done += static_cast<std::size_t>(moved);
        }
    }

    void Read(std::uint8_t* Record) {
        std::size_t done = 0;
        while (done < kRecordSize) {
            const ssize_t moved = ::read(FHandle, Record + done, kRecordSize - done);
            if (moved < 0 && errno == EINTR) continue;
            if (moved < 0) raiseInOut(errno, FPath);
            if (moved == 0) raiseInOut(0, FPath);
            done += static_cast<std::size_t>(moved);
        }
    }

    void Close() {
        const int handle = FHandle;
        FHandle = -1;
        if (::close(handle) != 0) raiseInOut(errno, FPath);
    }

    // Opens the same file again for reading; a file put in its place
    // meanwhile is refused.
    void Reopen() {
        FHandle = ::open(FPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (FHandle < 0) raiseInOut(errno, FPath);
        struct stat info {};
        if (::fstat(FHandle, &info) != 0) raiseInOut(errno, FPath);
        if (info.st_dev != FDevice || info.st_ino != FInode) raiseInOut(EEXIST, FPath);
    }

private:
    int FHandle = -1;
    std::string FPath;
    dev_t FDevice = 0;
    ino_t FInode = 0;
};

std::string temporaryFolder() { return std::filesystem::temp_directory_path().string(); }

}  // namespace

std::int64_t BenchmarkTickCount() {
    std::function<std::int64_t()> tickCount;
    {
        const std::lock_guard lock(settingsMutex());
        tickCount = clockSetting().TickCount;
    }
    return tickCount ? tickCount() : realTickCount();
}

TBenchmarkClock SetBenchmarkClock(TBenchmarkClock Clock) {
    const std::lock_guard lock(settingsMutex());
    TBenchmarkClock previous = std::move(clockSetting());
    clockSetting() = std::move(Clock);
    return previous;
}

TMemoryFillProbe SetMemoryFillProbe(TMemoryFillProbe Probe) {
    const std::lock_guard lock(settingsMutex());
    TMemoryFillProbe previous = std::move(fillProbe());
    fillProbe() = std::move(Probe);
    return previous;
}

std::int64_t GetMemorySize() {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) return 0;
    return static_cast<std::int64_t>(info.totalram) * static_cast<std::int64_t>(info.mem_unit);
}

long double CalcCPUSpeed(std::stop_token Stop) {
    try {
        const TBenchmarkClock clock = currentClock();
        TRealTimePriority priority;
        clock.Sleep(kSettleTime, Stop);
        if (Stop.stop_requested()) return 0;
        const std::optional<std::uint64_t> first = clock.TimeStampCounter();
        if (!first) return 0;
        clock.Sleep(DelayTime, Stop);
        if (Stop.stop_requested()) return 0;
        const std::optional<std::uint64_t> second = clock.TimeStampCounter();
        if (!second) return 0;
        const std::uint64_t ticks = *second - *first;
        return static_cast<long double>(ticks) / (DelayTime * 1000.0L);
    } catch (...) {
        return 0;
    }
}

long double GetMemoryTransferRate(std::int32_t MBToTest) {
    TMemoryFillProbe probe;
    {
        const std::lock_guard lock(settingsMutex());
        probe = fillProbe();
    }
    const std::int64_t start = BenchmarkTickCount();
    const std::int64_t n = static_cast<std::int64_t>(MBToTest / 2) * 1023;
    alignas(64) std::array<std::uint8_t, kRecordSize> buffer;
    for (std::int64_t i = 0; i <= n; ++i) {
        std::memset(buffer.data(), 0x00, buffer.size());
        KeepWork(buffer.data());
        if (probe) probe(buffer.data(), buffer.size());
        std::memset(buffer.data(), 0xFF, buffer.size());
        KeepWork(buffer.data());
        if (probe) probe(buffer.data(), buffer.size());
    }
    const std::int64_t elapsed = BenchmarkTickCount() - start + 1;
    return MBToTest * 1000.0L / static_cast<long double>(elapsed);
}

void GetHarddiskTransferRates(std::int32_t Size, long double& ReadRate, long double& WriteRate) {
    GetHarddiskTransferRates(Size, ReadRate, WriteRate, temporaryFolder());
}

void GetHarddiskTransferRates(std::int32_t Size, long double& ReadRate, long double& WriteRate,
                              const std::string& Folder) {
    std::array<std::uint8_t, kRecordSize> buffer;
    buffer.fill(0xFF);
    const std::int64_t records = static_cast<std::int64_t>(Size) * 1023 + 1;
    TScratchFile file(Folder);

    std::int64_t start = BenchmarkTickCount();
    for (std::int64_t i = 0; i < records; ++i) file.Write(buffer.data());
    file.Close();
    WriteRate = Size * 1000.0L / static_cast<long double>(BenchmarkTickCount() - start + 1);

    file.Reopen();
    start = BenchmarkTickCount();
    for (std::int64_t i = 0; i < records; ++i) file.Read(buffer.data());
    ReadRate = Size * 1000.0L / static_cast<long double>(BenchmarkTickCount() - start + 1);
}

long double GetWhetstone(std::int32_t NLoops) {
    // The kernel works on module-level state: runs from any two dialogs or
    // threads of the process take turns.
    static std::mutex running;
    const std::lock_guard lock(running);
    whetstone::NLoopValue = NLoops;
    const std::int64_t start = BenchmarkTickCount();
    const std::int32_t n = DoWhetstone();
    const std::int64_t elapsed = BenchmarkTickCount() - start;
    // A run shorter than the counter's step measured nothing.
    if (elapsed <= 0) return 0;
    return static_cast<long double>(whetstone::NLoopValue) * 100 * n * 1000 /
           static_cast<long double>(elapsed);
}

long double GetMemoryRating(long double TransferRate) { return TransferRate / 5000; }

long double GetHarddiskRating(long double FReadTime, long double FWriteTime) {
    return (FReadTime / 400 + FWriteTime / 15) / 2;
}

long double GetProcessorRating(long double WKIPS, long double DryTime) {
    return WKIPS / 1000000 * 0.2L + DryTime * 1.4L * 0.8L * 1.7L;
}

std::string FormatOneDecimal(long double Value) {
    std::array<char, 128> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), Value,
                                      std::chars_format::fixed, 1);
    std::string text(buffer.data(), result.ec == std::errc{} ? result.ptr : buffer.data());
    if (const std::size_t point = text.find('.'); point != std::string::npos)
        text.replace(point, 1, QLocale::system().decimalPoint().toStdString());
    return text;
}

std::string MemoryRatingText(long double TransferRate) {
    return FormatOneDecimal(GetMemoryRating(TransferRate)) + " (" + FormatOneDecimal(TransferRate) +
           "Mb/s)";
}

std::string HarddiskRatingText(long double ReadRate, long double WriteRate) {
    return FormatOneDecimal(GetHarddiskRating(ReadRate, WriteRate)) + " (" +
           FormatOneDecimal(ReadRate) + " Mb/s," + FormatOneDecimal(WriteRate) + " Mb/s)";
}

std::string ProcessorRatingText(long double WKIPS, std::int64_t DryTime) {
    const long double rating =
        GetProcessorRating(WKIPS, static_cast<long double>(DryTime) / InfoDrystoneCount);
    const bool millions = WKIPS > 10000;
    return FormatOneDecimal(rating) + " (" + FormatOneDecimal(millions ? WKIPS / 1000 : WKIPS) +
           (millions ? " WMIPS," : " WKIPS,") + std::to_string(DryTime) + "ms)";
}

}  // namespace korvalis
