/*
 * Tests the Whetstone and Dhrystone kernels by running them through GetWhetstone and GetDrystone
 * against a FakeClock, then reading the global state they leave in the wh and dh namespaces. That
 * state is process-wide, so each test resets what it checks first, either with ModuleOutput = {}
 * or with clearDhrystone. The last part installs its own clock through SetBenchmarkClock. That
 * clock snapshots the globals at each run's end-of-run reading, and the test checks that runs
 * started together on several threads end in the same state as lone runs of the same size.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <latch>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "fakeclock.h"
#include "sysinfo/benchmarkkernels.h"
#include "sysinfo/ubenchmark.h"

namespace {

using sysinfotest::FakeClock;
namespace wh = korvalis::whetstone;
namespace dh = korvalis::dhrystone;

// ---- Whetstone -------------------------------------------------------------

struct ModuleCase {
    // Index into ModuleOutput; the table has no row for module 5.
    int module;
    std::int64_t n;
    std::int32_t j, k;
    double x1, x2, x3, x4;
};

// What the published double-precision program prints at loop count 10, to
// its five digits.
const ModuleCase kPublished[] = {
    {1, 0, 0, 0, 1.0, -1.0, -1.0, -1.0},
    {2, 120, 0, 0, -6.8342e-02, -4.6264e-01, -7.2972e-01, -1.1240e+00},
    {3, 140, 0, 0, -5.5336e-02, -4.4744e-01, -7.1097e-01, -1.1031e+00},
    {4, 3450, 1, 1, 1.0, -1.0, -1.0, -1.0},
    {6, 2100, 1, 2, 6.0, 6.0, -7.1097e-01, -1.1031e+00},
    {7, 320, 1, 2, 4.9041e-01, 4.9041e-01, 4.9039e-01, 4.9039e-01},
    {8, 8990, 1, 2, 1.0, 1.0, 9.9994e-01, 9.9994e-01},
    {9, 6160, 1, 2, 3.0, 2.0, 3.0, -1.1031e+00},
    {10, 0, 2, 3, 1.0, -1.0, -1.0, -1.0},
    {11, 930, 2, 3, 8.3467e-01, 8.3467e-01, 8.3467e-01, 8.3467e-01},
};

// The tolerance is relative, 1e-4 of the published value, plus 1e-9 so that a published zero still
// passes; for -1.1031 the allowed error is about 0.00011.
void expectFiveDigits(double actual, double published, int module) {
    EXPECT_NEAR(actual, published, std::fabs(published) * 1e-4 + 1e-9) << "module " << module;
}

// Loop factor 10 is what the info dialog runs; one call does 400 repetitions
// of it and counts 400 million Whetstone instructions.
TEST(Whetstone, ReachesThePublishedValuesAndRatesTheRunInKWIPS) {
    // Cleared so that values left by an earlier test cannot satisfy the checks below.
    wh::ModuleOutput = {};
    // The two readings give 2000 elapsed ticks, so the rate is 400,000,000 / 2000 = 200,000.
    FakeClock clock({1000, 3000});
    EXPECT_DOUBLE_EQ(static_cast<double>(korvalis::GetWhetstone(10)), 400'000'000.0 / 2000);
    // The loop count passed in is kept in the global NLoopValue, which DoWhetstone reads.
    EXPECT_EQ(wh::NLoopValue, 10);
    for (const ModuleCase& c : kPublished) {
        // Module numbers index ModuleOutput directly, with no offset.
        const wh::TModuleOutput& out = wh::ModuleOutput[static_cast<std::size_t>(c.module)];
        EXPECT_EQ(out.N, c.n) << "module " << c.module;
        EXPECT_EQ(out.J, c.j) << "module " << c.module;
        EXPECT_EQ(out.K, c.k) << "module " << c.module;
        expectFiveDigits(out.X1, c.x1, c.module);
        expectFiveDigits(out.X2, c.x2, c.module);
        expectFiveDigits(out.X3, c.x3, c.module);
        expectFiveDigits(out.X4, c.x4, c.module);
    }
}

// Equal readings of 5 and 5 mean zero elapsed time, and the result must be 0 rather than a
// division by zero.
TEST(Whetstone, RunWithoutMeasurableTimeRatesZero) {
    FakeClock clock({5, 5});
    EXPECT_EQ(korvalis::GetWhetstone(1), 0);
    // One run reads the clock exactly twice, at its start and at its end.
    EXPECT_EQ(clock.reads, 2u);
}

// Calls DoWhetstone directly, so NLoopValue must be set by hand first.
TEST(Whetstone, RunsFourHundredRepetitions) {
    wh::NLoopValue = 1;
    wh::ModuleOutput = {};
    EXPECT_EQ(korvalis::DoWhetstone(), 400);
    // Module 11's N is 93 at loop 1 against 930 at loop 10 in the table, so it scales with
    // NLoopValue.
    EXPECT_EQ(wh::ModuleOutput[11].N, 93);
    // A nonzero X1 after the reset shows that module 11 wrote its output.
    EXPECT_NE(wh::ModuleOutput[11].X1, 0);
}

TEST(Whetstone, ProceduresDoTheirPublishedWork) {
    // P3 reads the globals T and T2, so they are set before the call.
    wh::T = 0.499975;
    wh::T2 = 2.0;
    double z = 0;
    wh::P3(1.0, 1.0, z);
    EXPECT_NEAR(z, 0.99993750, 1e-8);

    // Element 0 is unused. With J=1, K=2, L=3 the expected array matches three copies in turn:
    // E1[J]=E1[K] gives 2, E1[K]=E1[L] gives 3, then E1[L]=E1[J] gives 2.
    wh::E1 = {0, 1.0, 2.0, 3.0, 4.0};
    wh::J = 1;
    wh::K = 2;
    wh::L = 3;
    wh::P0();
    EXPECT_EQ(wh::E1, (std::array<double, 5>{0, 2.0, 3.0, 2.0, 4.0}));

    std::array<double, 5> e{0, 1.0, -1.0, -1.0, -1.0};
    wh::PA(e);
    // Six passes of four assignments, the last of each dividing by T2.
    std::array<double, 5> expected{0, 1.0, -1.0, -1.0, -1.0};
    // Each line uses elements already updated earlier in the same pass; the exact comparison at
    // the end only holds if this order and these operations match PA's.
    for (int pass = 0; pass < 6; ++pass) {
        expected[1] = (expected[1] + expected[2] + expected[3] - expected[4]) * wh::T;
        expected[2] = (expected[1] + expected[2] - expected[3] + expected[4]) * wh::T;
        expected[3] = (expected[1] - expected[2] + expected[3] + expected[4]) * wh::T;
        expected[4] = (-expected[1] + expected[2] + expected[3] + expected[4]) / wh::T2;
    }
    EXPECT_EQ(e, expected);
}

// ---- Dhrystone -------------------------------------------------------------

void clearDhrystone() {
    // Zeroes every dh global these tests read, so results do not depend on which test ran before.
    dh::MyRec = {};
    dh::IntGlob = 0;
    dh::BoolGlob = false;
    dh::Char1Glob = dh::Char2Glob = '\0';
    dh::Array1Glob = {};
    dh::Array2Glob = {};
}

// Reads up to the first NUL, so the array must hold a terminator.
std::string text(const dh::String30& s) { return s.data(); }

TEST(Dhrystone, PassesLeaveThePublishedFinalValues) {
    clearDhrystone();
    // Readings 5 and 12 give 7 ticks, which GetDrystone returns as elapsed time, not as a rate.
    FakeClock clock({5, 12});
    EXPECT_EQ(korvalis::GetDrystone(1), 7);
    // Loops records the pass count that was asked for.
    EXPECT_EQ(dh::Loops, 1);

    EXPECT_EQ(dh::IntGlob, 5);
    EXPECT_TRUE(dh::BoolGlob);
    EXPECT_EQ(dh::Char1Glob, 'A');
    EXPECT_EQ(dh::Char2Glob, 'B');
    EXPECT_EQ(dh::Array1Glob[8], 7);
    EXPECT_EQ(dh::Array1Glob[9], 7);
    EXPECT_EQ(dh::Array1Glob[38], 8);
    EXPECT_EQ(dh::Array2Glob[8][8], 8);
    EXPECT_EQ(dh::Array2Glob[8][9], 8);
    EXPECT_EQ(dh::Array2Glob[28][8], 7);
    // Neither preset nor counted up in this version.
    EXPECT_EQ(dh::Array2Glob[8][7], 0);

    // Records are linked by index into MyRec, with PtrGlb and PtrGlbNext naming the two that are
    // used.
    const dh::RecordType& glb = dh::MyRec[dh::PtrGlb];
    EXPECT_EQ(glb.PtrComp, dh::PtrGlbNext);
    EXPECT_EQ(glb.Discr, dh::Ident1);
    EXPECT_EQ(glb.EnumComp, dh::Ident3);
    EXPECT_EQ(glb.IntComp, 17);
    EXPECT_EQ(text(glb.StringComp), "DHRYSTONE PROGRAM, SOME STRING");
    const dh::RecordType& next = dh::MyRec[dh::PtrGlbNext];
    EXPECT_EQ(next.PtrComp, dh::PtrGlbNext);
    EXPECT_EQ(next.Discr, dh::Ident1);
    EXPECT_EQ(next.EnumComp, dh::Ident2);
    EXPECT_EQ(next.IntComp, 18);
    EXPECT_EQ(text(next.StringComp), "DHRYSTONE PROGRAM, SOME STRING");
}

// With zero passes, only the setup runs: the elapsed time is 0, and only the global record's
// IntComp (40) is set.
TEST(Dhrystone, NoPassesOnlySetsUpTheGlobalRecord) {
    clearDhrystone();
    FakeClock clock({3, 3});
    EXPECT_EQ(korvalis::GetDrystone(0), 0);
    EXPECT_EQ(dh::MyRec[dh::PtrGlb].IntComp, 40);
    EXPECT_EQ(dh::MyRec[dh::PtrGlbNext].IntComp, 0);
    EXPECT_EQ(dh::IntGlob, 0);
}

// Proc3 follows the field it is given; a field naming no record sets
// IntGlob instead.
TEST(Dhrystone, Proc3TestsTheFieldItIsGiven) {
    clearDhrystone();
    // Gives the global record a successor, so a field that names a record is followed to
    // PtrGlbNext.
    dh::MyRec[dh::PtrGlb].PtrComp = dh::PtrGlbNext;
    struct Case {
        std::int32_t field, fieldAfter, intGlob, intComp;
    };
    // In both cases IntComp ends at IntGlob plus 12: 0 gives 12, and 100 gives 112.
    for (const Case c : {Case{2, dh::PtrGlbNext, 0, 12}, Case{0, 0, 100, 112}}) {
        dh::IntGlob = 0;
        std::int32_t field = c.field;
        dh::Proc3(field);
        EXPECT_EQ(field, c.fieldAfter);
        EXPECT_EQ(dh::IntGlob, c.intGlob);
        EXPECT_EQ(dh::MyRec[dh::PtrGlb].IntComp, c.intComp);
    }
}

// The strings first differ at '1' against '2'. Func2 is false for (first, second) and true for
// (second, first).
TEST(Dhrystone, Func2ComparesTheStrings) {
    dh::String30 first{}, second{};
    std::strcpy(first.data(), "DHRYSTONE PROGRAM, 1'ST STRING");
    std::strcpy(second.data(), "DHRYSTONE PROGRAM, 2'ND STRING");
    EXPECT_FALSE(dh::Func2(first, second));
    EXPECT_TRUE(dh::Func2(second, first));
}

// ---- Runs from several threads -----------------------------------------------

// What a kernel's state holds when a run reads its end tick, still inside
// the run, taken by the thread that made the run and its size.
thread_local std::int32_t tRunSize = 0;
// Per thread, so each thread's own reads alternate between start and end even when threads run at
// once.
thread_local std::size_t tReads = 0;

// Replaces the benchmark clock for its lifetime and restores the previous one in the destructor;
// copying is deleted because the installed TickCount captures this.
template <class Snapshot>
class EndOfRunRecorder {
public:
    explicit EndOfRunRecorder(std::function<Snapshot()> take) : take_(std::move(take)) {
        korvalis::TBenchmarkClock clock;
        clock.TickCount = [this] {
            // Each run reads the clock twice; the second reading ends it.
            if (++tReads % 2 == 0) {
                // Several threads can end runs at the same moment; the lock keeps taken
                // consistent.
                const std::lock_guard lock(mutex_);
                taken.emplace_back(tRunSize, take_());
            }
            return static_cast<std::int64_t>(tReads);
        };
        // SetBenchmarkClock hands back the clock it replaces, which is kept for the destructor.
        previous_ = korvalis::SetBenchmarkClock(std::move(clock));
    }
    ~EndOfRunRecorder() { korvalis::SetBenchmarkClock(std::move(previous_)); }
    EndOfRunRecorder(const EndOfRunRecorder&) = delete;
    EndOfRunRecorder& operator=(const EndOfRunRecorder&) = delete;

    // One (run size, snapshot) pair per finished run, in the order the runs ended.
    std::vector<std::pair<std::int32_t, Snapshot>> taken;

private:
    std::mutex mutex_;
    std::function<Snapshot()> take_;
    korvalis::TBenchmarkClock previous_;
};

// Each size once, one after the other, and then `repeats` runs of every
// size on a thread of its own, all started at once: every run of the
// second kind must end in the state a lone run of its size ends in.
template <class Snapshot>
void expectRunsTogetherAsAlone(const std::function<void(std::int32_t)>& run,
                               const std::function<Snapshot()>& take,
                               const std::vector<std::int32_t>& sizes, int repeats) {
    std::map<std::int32_t, Snapshot> alone;
    {
        EndOfRunRecorder<Snapshot> recorder(take);
        // Runs on a fresh thread so that tReads starts at 0 and tRunSize belongs to this sequence
        // alone.
        std::thread([&] {
            for (std::int32_t size : sizes) {
                tRunSize = size;
                run(size);
            }
        }).join();
        // Exactly one snapshot per lone run, or the pairing by size below would be meaningless.
        ASSERT_EQ(recorder.taken.size(), sizes.size());
        for (const auto& [size, snapshot] : recorder.taken) alone.emplace(size, snapshot);
    }
    // If two sizes ended in equal states, a run that picked up another thread's work would go
    // unnoticed; the first and last map entries are compared.
    ASSERT_NE(alone.begin()->second, alone.rbegin()->second) << "the sizes must differ in state";

    EndOfRunRecorder<Snapshot> recorder(take);
    // Every thread waits here until all have arrived, so their runs start as close together as
    // possible.
    std::latch start(static_cast<std::ptrdiff_t>(sizes.size()));
    std::vector<std::thread> threads;
    for (std::int32_t size : sizes) {
        // size is captured by value because the loop variable changes before the thread reads it.
        threads.emplace_back([&, size] {
            tRunSize = size;
            start.arrive_and_wait();
            for (int i = 0; i < repeats; ++i) run(size);
        });
    }
    for (std::thread& thread : threads) thread.join();
    ASSERT_EQ(recorder.taken.size(), sizes.size() * static_cast<std::size_t>(repeats));
    for (const auto& [size, snapshot] : recorder.taken) {
        // EXPECT_TRUE with == is used because the snapshot types have no printer.
        EXPECT_TRUE(snapshot == alone.at(size)) << "a run of size " << size;
    }
}

using ModuleValues =
    std::tuple<std::int64_t, std::int32_t, std::int32_t, double, double, double, double>;
struct WhetstoneState {
    std::int32_t nLoops;
    std::vector<ModuleValues> modules;
    bool operator==(const WhetstoneState&) const = default;
};

// Sizes 1 and 2 are loop counts, each run 3 times on its own thread.
TEST(Whetstone, RunsFromTwoThreadsAtOnceTakeTurns) {
    expectRunsTogetherAsAlone<WhetstoneState>(
        [](std::int32_t loops) { korvalis::GetWhetstone(loops); },
        [] {
            // Takes NLoopValue and every module's output, so a run that used another thread's loop
            // count would differ.
            WhetstoneState state{wh::NLoopValue, {}};
            for (const wh::TModuleOutput& m : wh::ModuleOutput)
                state.modules.emplace_back(m.N, m.J, m.K, m.X1, m.X2, m.X3, m.X4);
            return state;
        },
        {1, 2}, 3);
}

using RecordValues =
    std::tuple<std::int32_t, dh::Enumeration, dh::Enumeration, std::int32_t, std::string>;
struct DhrystoneState {
    std::int32_t loops;
    std::int32_t intGlob;
    bool boolGlob;
    char char1, char2;
    dh::Array1Dim array1;
    dh::Array2Dim array2;
    std::vector<RecordValues> records;
    bool operator==(const DhrystoneState&) const = default;
};

TEST(Dhrystone, RunsFromTwoThreadsAtOnceTakeTurns) {
    // Starts from the same cleared globals that the other Dhrystone tests use.
    clearDhrystone();
    expectRunsTogetherAsAlone<DhrystoneState>(
        [](std::int32_t count) { korvalis::GetDrystone(count); },
        [] {
            // Covers all globals and every record, including each record's string, so any mixing
            // of two runs would show.
            DhrystoneState state{dh::Loops,     dh::IntGlob,    dh::BoolGlob,   dh::Char1Glob,
                                 dh::Char2Glob, dh::Array1Glob, dh::Array2Glob, {}};
            for (const dh::RecordType& r : dh::MyRec)
                state.records.emplace_back(r.PtrComp, r.Discr, r.EnumComp, r.IntComp,
                                           text(r.StringComp));
            return state;
        },
        {20, 50}, 20);
}

}  // namespace
