// What the info dialog shows about the computer: the operating system, the
// processor clock, the memory size, and the benchmarks with their ratings.
//
// Everything runs on the caller's thread and blocks it, so the info dialog
// calls the slow ones from a worker thread: CalcCPUSpeed (about 510 ms),
// GetMemoryTransferRate, GetHarddiskTransferRates, GetWhetstone and
// GetDrystone (seconds at the dialog's sizes). The two kernels keep their
// state at module level, so GetWhetstone and GetDrystone each let one run
// at a time into it, process-wide (DoWhetstone alone takes no turn). The
// clock and the fill probe may be set from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>

namespace korvalis {

// ---- Clock -----------------------------------------------------------------

// The clock every measurement reads. Tests put in one of their own; an empty
// member means the real one.
struct TBenchmarkClock {
    // Milliseconds of a steady counter.
    std::function<std::int64_t()> TickCount;
    // Returns early once Stop is requested.
    std::function<void(std::uint32_t Milliseconds, std::stop_token Stop)> Sleep;
    // The processor's time-stamp counter; none when the processor has none.
    std::function<std::optional<std::uint64_t>()> TimeStampCounter;
};

// Replaces the clock; returns the previous one.
TBenchmarkClock SetBenchmarkClock(TBenchmarkClock Clock);

// ---- System values ---------------------------------------------------------

// The system's own version record. The Windows texts come from the platform
// id and version numbers; a system the table does not know may carry its own
// name. CSDVersion is the service-pack text (on Linux the kernel release).
struct TOSVersionInfo {
    std::uint32_t PlatformId = 0;
    std::uint32_t MajorVersion = 0;
    std::uint32_t MinorVersion = 0;
    std::string CSDVersion;
    std::string Name;
};

inline constexpr std::uint32_t VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr std::uint32_t VER_PLATFORM_WIN32_NT = 2;

// The operating system's name for a version record, followed by " " and the
// service-pack text when there is one; "Unknown OS" (translatable) for a
// record that names no system.
std::string GetOSVersion(const TOSVersionInfo& Info);

// The running system's record: PRETTY_NAME of os-release as the name, the
// kernel release (uname) as the service-pack text. Read once.
const TOSVersionInfo& CurrentOSVersionInfo();

// GetOSVersion of the running system.
std::string GetOSVersion();

// PRETTY_NAME of an os-release file's text, unquoted; empty when it has none.
std::string OSReleasePrettyName(const std::string& Text);

// Total physical memory in bytes, for SizeToText.
std::int64_t GetMemorySize();

// Processor clock in MHz: time-stamp counter ticks over DelayTime, taken with
// the calling thread at real-time priority when the system allows it; that
// thread's scheduling is restored afterwards, and no other thread's changes.
// 0 when the counter cannot be read, and when Stop is requested before the
// measurement is complete (its sleeps end at once then).
inline constexpr std::uint32_t DelayTime = 500;
long double CalcCPUSpeed(std::stop_token Stop = {});

// ---- Benchmarks ------------------------------------------------------------

// Megabytes per second filling a 1024-byte buffer: (MBToTest / 2) * 1023 + 1
// passes, each filling it with 0x00 and then 0xFF.
long double GetMemoryTransferRate(std::int32_t MBToTest);

// Sees the buffer after each fill of the memory test (two per pass), so that
// tests can count the passes and check the fills. Empty: none. Returns the
// previous one.
using TMemoryFillProbe = std::function<void(const std::uint8_t* Buffer, std::size_t Size)>;
TMemoryFillProbe SetMemoryFillProbe(TMemoryFillProbe Probe);

// The platform's I/O error: the system's error number and its text.
class EInOutError : public std::runtime_error {
public:
    EInOutError(int ErrorCode, const std::string& Message)
        : std::runtime_error(Message), ErrorCode(ErrorCode) {}
    int ErrorCode;
};

// Writes and then reads Size * 1023 + 1 records of 1024 bytes through a
// private scratch file in Folder (default: the user's temporary folder) and
// sets the rates in megabytes per second. The scratch file is created anew
// under a unique name and removed also when a step fails. A failing step
// raises EInOutError; WriteRate is set only after the write phase, ReadRate
// only after the read phase.
void GetHarddiskTransferRates(std::int32_t Size, long double& ReadRate, long double& WriteRate);
void GetHarddiskTransferRates(std::int32_t Size, long double& ReadRate, long double& WriteRate,
                              const std::string& Folder);

// Runs the Whetstone modules 400 times with the loop factor in NLoopValue;
// returns the repetition count, 400.
std::int32_t DoWhetstone();

// Thousands of Whetstone instructions per second for loop factor NLoops;
// 0 when the run took no measurable time.
long double GetWhetstone(std::int32_t NLoops);

// Milliseconds for Count * 1000 Dhrystone 1.1 passes.
std::int64_t GetDrystone(std::int32_t Count);

// The sizes the info dialog measures with.
inline constexpr std::int32_t InfoMemoryMB = 100000;
inline constexpr std::int32_t InfoHarddiskMB = 50;
inline constexpr std::int32_t InfoWhetstoneLoops = 10;
inline constexpr std::int32_t InfoDrystoneCount = 200;

// ---- Ratings ---------------------------------------------------------------

long double GetMemoryRating(long double TransferRate);
// The read and the write rate in megabytes per second, despite the names.
long double GetHarddiskRating(long double FReadTime, long double FWriteTime);
long double GetProcessorRating(long double WKIPS, long double DryTime);

// A number with one decimal and the user's decimal separator ("0.0").
std::string FormatOneDecimal(long double Value);

// The rating labels' texts after a benchmark run:
//   "1,0 (5000,0Mb/s)"
//   "1,0 (400,0 Mb/s,15,0 Mb/s)"
//   "1,9 (250,0 WMIPS,200ms)" (above 10000 KWIPS), else "... WKIPS,..."
// DryTime is GetDrystone(InfoDrystoneCount); the rating takes it per
// thousand passes.
std::string MemoryRatingText(long double TransferRate);
std::string HarddiskRatingText(long double ReadRate, long double WriteRate);
std::string ProcessorRatingText(long double WKIPS, std::int64_t DryTime);

}  // namespace korvalis
