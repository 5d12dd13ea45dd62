// Dhrystone 1.1 with its published procedure bodies. The two linked records
// are elements of MyRec, named by index. Proc3 tests the field it is given
// rather than the global record, Proc8 leaves Array2Par[IntLoc][IntLoc - 1]
// alone and Array2Glob[8][7] is not preset: our ratings were made that way.
#include <cstring>
#include <mutex>

#include "sysinfo/benchmarkkernels.h"
#include "sysinfo/ubenchmark.h"

namespace korvalis {
namespace dhrystone {

// The kernel's shared state starts zeroed; Proc0 presets only MyRec[PtrGlb], and MyRec[0] stays
// unused so that a PtrComp of 0 can mean no record.
std::array<RecordType, 3> MyRec{};
std::int32_t IntGlob = 0;
bool BoolGlob = false;
char Char1Glob = '\0';
char Char2Glob = '\0';
Array1Dim Array1Glob{};
Array2Dim Array2Glob{};
std::int32_t Loops = 0;

namespace {

constexpr char kSomeString[] = "DHRYSTONE PROGRAM, SOME STRING";
constexpr char kFirstString[] = "DHRYSTONE PROGRAM, 1'ST STRING";
constexpr char kSecondString[] = "DHRYSTONE PROGRAM, 2'ND STRING";
// Each text is 30 characters, so with its terminating zero it fills a String30 exactly; the other
// two are as long as this one.
static_assert(sizeof kSomeString <= sizeof(String30));

void assign(String30& Target, const char* Text) { std::strcpy(Target.data(), Text); }

// Strings count from 1.
char at(const String30& S, std::int32_t Index) { return S[static_cast<std::size_t>(Index - 1)]; }

}  // namespace

void Proc0() {
    std::int32_t IntLoc1 = 0;
    std::int32_t IntLoc2 = 0;
    std::int32_t IntLoc3 = 0;
    Enumeration EnumLoc = Ident1;
    String30 String1Loc{};
    String30 String2Loc{};

    // Record 1 links to record 2; Proc1 copies record 1 into record 2 on every pass.
    MyRec[PtrGlb].PtrComp = PtrGlbNext;
    MyRec[PtrGlb].Discr = Ident1;
    MyRec[PtrGlb].EnumComp = Ident3;
    MyRec[PtrGlb].IntComp = 40;
    assign(MyRec[PtrGlb].StringComp, kSomeString);
    assign(String1Loc, kFirstString);

    for (std::int32_t outer = 0; outer < Loops; ++outer) {
        for (std::int32_t inner = 0; inner < 1000; ++inner) {
            Proc5();
            Proc4();
            IntLoc1 = 2;
            IntLoc2 = 3;
            assign(String2Loc, kSecondString);
            KeepWork(String2Loc.data());
            EnumLoc = Ident2;
            // The strings first differ at '1' against '2', so strcmp is negative, Func2 returns
            // false and BoolGlob becomes true on every pass.
            BoolGlob = !Func2(String1Loc, String2Loc);
            // With IntLoc1 = 2 and IntLoc2 = 3 the loop runs once: IntLoc3 = 5*2 - 3 = 7, Proc7
            // sets it to 3 + (2 + 2) = 7, and IntLoc1 ends at 3.
            while (IntLoc1 < IntLoc2) {
                IntLoc3 = 5 * IntLoc1 - IntLoc2;
                Proc7(IntLoc1, IntLoc2, IntLoc3);
                ++IntLoc1;
            }
            // Proc8(…, 3, 7) writes Array1Glob[8], [9], [38] and Array2Glob[8][8], [8][9],
            // [28][8], and sets IntGlob to 5.
            Proc8(Array1Glob, Array2Glob, IntLoc1, IntLoc3);
            Proc1(PtrGlb);
            // Char2Glob is 'B' from Proc4, so this runs for 'A' and 'B'; Func1 gives Ident1 for
            // both, which never equals EnumLoc (Ident2), so Proc6 is not called here.
            for (char CharIndex = 'A'; CharIndex <= Char2Glob; ++CharIndex) {
                if (EnumLoc == Func1(CharIndex, 'C')) Proc6(Ident1, EnumLoc);
            }
            // With IntLoc1 = IntLoc2 = 3: IntLoc3 = 9, IntLoc2 = 3, then 7*(9 - 3) - 3 = 39; Proc2
            // turns IntLoc1 into 3 + 10 - 1 - 5 = 7.
            IntLoc3 = IntLoc2 * IntLoc1;
            IntLoc2 = IntLoc3 / IntLoc1;
            IntLoc2 = 7 * (IntLoc3 - IntLoc2) - IntLoc1;
            Proc2(IntLoc1);
            KeepWork(&IntLoc2);
        }
    }
}

void Proc1(std::int32_t PtrParIn) {
    // The record PtrParIn links to, looked up afresh at every use.
    const auto next = [PtrParIn]() -> RecordType& {
        return MyRec[static_cast<std::size_t>(MyRec[static_cast<std::size_t>(PtrParIn)].PtrComp)];
    };
    RecordType& parIn = MyRec[static_cast<std::size_t>(PtrParIn)];
    // Copies record PtrGlb whole, link included, into the linked record; from Proc0 that is record
    // 2, which then links to itself.
    next() = MyRec[PtrGlb];
    parIn.IntComp = 5;
    next().IntComp = parIn.IntComp;
    next().PtrComp = parIn.PtrComp;
    // The link is non-zero, so Proc3 sets it to record PtrGlb's link (2) and stores 10 + 2 +
    // IntGlob, 17 with IntGlob = 5, in MyRec[PtrGlb].IntComp.
    Proc3(next().PtrComp);
    // The copy keeps Discr Ident1, so from Proc0 this branch is taken: EnumComp becomes Ident2
    // through Proc6 and IntComp 10 + 6 + 2 = 18.
    if (next().Discr == Ident1) {
        next().IntComp = 6;
        Proc6(parIn.EnumComp, next().EnumComp);
        next().PtrComp = MyRec[PtrGlb].PtrComp;
        Proc7(next().IntComp, 10, next().IntComp);
    } else {
        parIn = next();
    }
}

void Proc2(std::int32_t& IntParIO) {
    std::int32_t IntLoc = IntParIO + 10;
    Enumeration EnumLoc = Ident2;
    for (;;) {
        // Proc5 has set Char1Glob to 'A', so the first pass sets IntParIO to IntParIO + 9 -
        // IntGlob and leaves.
        if (Char1Glob == 'A') {
            --IntLoc;
            IntParIO = IntLoc - IntGlob;
            EnumLoc = Ident1;
        }
        if (EnumLoc == Ident1) break;
    }
}

void Proc3(std::int32_t& PtrParOut) {
    if (PtrParOut != 0)
        PtrParOut = MyRec[PtrGlb].PtrComp;
    else
        IntGlob = 100;
    Proc7(10, IntGlob, MyRec[PtrGlb].IntComp);
}

void Proc4() {
    bool BoolLoc = Char1Glob == 'A';
    BoolLoc = BoolLoc || BoolGlob;
    KeepWork(&BoolLoc);
    Char2Glob = 'B';
}

void Proc5() {
    Char1Glob = 'A';
    BoolGlob = false;
}

void Proc6(Enumeration EnumParIn, Enumeration& EnumParOut) {
    EnumParOut = EnumParIn;
    if (!Func3(EnumParIn)) EnumParOut = Ident4;
    switch (EnumParIn) {
        case Ident1:
            EnumParOut = Ident1;
            break;
        case Ident2:
            EnumParOut = IntGlob > 100 ? Ident1 : Ident4;
            break;
        case Ident3:
            EnumParOut = Ident2;
            break;
        case Ident4:
            break;
        case Ident5:
            EnumParOut = Ident3;
            break;
    }
}

void Proc7(std::int32_t IntParI1, std::int32_t IntParI2, std::int32_t& IntParOut) {
    const std::int32_t IntLoc = IntParI1 + 2;
    IntParOut = IntParI2 + IntLoc;
}

void Proc8(Array1Dim& Array1Par, Array2Dim& Array2Par, std::int32_t IntParI1,
           std::int32_t IntParI2) {
    // Both helpers index the arrays directly; IntLoc + 30 must stay within 50, so IntParI1 may be
    // at most 15.
    const auto at1 = [&](std::int32_t i) -> std::int32_t& {
        return Array1Par[static_cast<std::size_t>(i)];
    };
    const auto at2 = [&](std::int32_t i, std::int32_t j) -> std::int32_t& {
        return Array2Par[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
    };
    const std::int32_t IntLoc = IntParI1 + 5;
    at1(IntLoc) = IntParI2;
    at1(IntLoc + 1) = at1(IntLoc);
    at1(IntLoc + 30) = IntLoc;
    for (std::int32_t IntIndex = IntLoc; IntIndex <= IntLoc + 1; ++IntIndex)
        at2(IntLoc, IntIndex) = IntLoc;
    at2(IntLoc + 20, IntLoc) = at1(IntLoc);
    IntGlob = 5;
}

Enumeration Func1(char CharPar1, char CharPar2) {
    const char CharLoc1 = CharPar1;
    const char CharLoc2 = CharLoc1;
    return CharLoc2 != CharPar2 ? Ident1 : Ident2;
}

bool Func2(const String30& StrParI1, const String30& StrParI2) {
    std::int32_t IntLoc = 1;
    char CharLoc = '\0';
    while (IntLoc <= 1) {
        // For Proc0's strings this compares 'D' with 'H', so Func1 gives Ident1 and the loop ends
        // after one pass.
        if (Func1(at(StrParI1, IntLoc), at(StrParI2, IntLoc + 1)) == Ident1) {
            CharLoc = 'A';
            ++IntLoc;
        }
    }
    // CharLoc is only ever '\0' or 'A', so neither this test nor the next one holds.
    if (CharLoc >= 'W' && CharLoc <= 'Z') IntLoc = 7;
    if (CharLoc == 'X') return true;
    if (std::strcmp(StrParI1.data(), StrParI2.data()) > 0) {
        IntLoc += 7;
        KeepWork(&IntLoc);
        return true;
    }
    return false;
}

bool Func3(Enumeration EnumParIn) {
    const Enumeration EnumLoc = EnumParIn;
    return EnumLoc == Ident3;
}

}  // namespace dhrystone

// Returns the milliseconds that Count thousand passes took on the benchmark clock.
std::int64_t GetDrystone(std::int32_t Count) {
    // The kernel works on module-level state: runs from any two dialogs or
    // threads of the process take turns.
    static std::mutex running;
    const std::lock_guard lock(running);
    dhrystone::Loops = Count;
    const std::int64_t start = BenchmarkTickCount();
    dhrystone::Proc0();
    return BenchmarkTickCount() - start;
}

}  // namespace korvalis
