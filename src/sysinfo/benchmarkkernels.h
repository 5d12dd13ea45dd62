// The Whetstone and Dhrystone 1.1 kernels behind GetWhetstone and
// GetDrystone, with the module-level state they work on. The state is open
// so that a run can be checked against the published results.
#pragma once

#include <array>
#include <cstdint>

// Kernel routines are real calls, as the benchmarks mean them to be: never
// inlined, cloned or folded into their callers.
#if defined(__clang__)
#define KORVALIS_KERNEL [[clang::noinline]]
#else
#define KORVALIS_KERNEL [[gnu::noipa]]
#endif

namespace korvalis {

// Tells the compiler that memory is read and written here, so that work
// whose result nobody reads is still done.
inline void KeepWork() { asm volatile("" : : : "memory"); }
template <class T>
inline void KeepWork(T* Data) {
    asm volatile("" : : "r"(Data) : "memory");
}

// A reading of the benchmark clock's tick counter, in milliseconds.
std::int64_t BenchmarkTickCount();

namespace whetstone {

// E1 is indexed 1 to 4; element 0 is unused.
extern std::array<double, 5> E1;
extern double T, T1, T2;
extern std::int32_t J, K, L;
extern std::int32_t NLoopValue;

// What the published program prints after a module: its pass count, J and
// K, and four values. Kept for modules 1 to 11 (index 0 unused) by every
// repetition.
struct TModuleOutput {
    std::int64_t N = 0;
    std::int32_t J = 0;
    std::int32_t K = 0;
    double X1 = 0, X2 = 0, X3 = 0, X4 = 0;
};
extern std::array<TModuleOutput, 12> ModuleOutput;

KORVALIS_KERNEL void PA(std::array<double, 5>& E);
KORVALIS_KERNEL void P0();
KORVALIS_KERNEL void P3(double X, double Y, double& Z);

}  // namespace whetstone

namespace dhrystone {

enum Enumeration : std::int32_t { Ident1 = 1, Ident2, Ident3, Ident4, Ident5 };

// Strings of at most 30 characters, kept with their terminating zero.
using String30 = std::array<char, 31>;
// Indexed 1 to 50; element 0 is unused.
using Array1Dim = std::array<std::int32_t, 51>;
using Array2Dim = std::array<Array1Dim, 51>;

struct RecordType {
    std::int32_t PtrComp = 0;  // index into MyRec; 0 is no record
    Enumeration Discr = Ident1;
    Enumeration EnumComp = Ident1;
    std::int32_t IntComp = 0;
    String30 StringComp{};
};

inline constexpr std::int32_t PtrGlb = 1;
inline constexpr std::int32_t PtrGlbNext = 2;

extern std::array<RecordType, 3> MyRec;
extern std::int32_t IntGlob;
extern bool BoolGlob;
extern char Char1Glob;
extern char Char2Glob;
extern Array1Dim Array1Glob;
extern Array2Dim Array2Glob;
extern std::int32_t Loops;  // passes of the current run, in thousands

KORVALIS_KERNEL void Proc0();
KORVALIS_KERNEL void Proc1(std::int32_t PtrParIn);
KORVALIS_KERNEL void Proc2(std::int32_t& IntParIO);
KORVALIS_KERNEL void Proc3(std::int32_t& PtrParOut);
KORVALIS_KERNEL void Proc4();
KORVALIS_KERNEL void Proc5();
KORVALIS_KERNEL void Proc6(Enumeration EnumParIn, Enumeration& EnumParOut);
KORVALIS_KERNEL void Proc7(std::int32_t IntParI1, std::int32_t IntParI2, std::int32_t& IntParOut);
KORVALIS_KERNEL void Proc8(Array1Dim& Array1Par, Array2Dim& Array2Par, std::int32_t IntParI1,
                           std::int32_t IntParI2);
KORVALIS_KERNEL Enumeration Func1(char CharPar1, char CharPar2);
KORVALIS_KERNEL bool Func2(const String30& StrParI1, const String30& StrParI2);
KORVALIS_KERNEL bool Func3(Enumeration EnumParIn);

}  // namespace dhrystone
}  // namespace korvalis
