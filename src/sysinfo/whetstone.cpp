// The double-precision Whetstone benchmark in its published eleven-module
// form, with the loop counts and the 400 repetitions our ratings were made
// with.
#include <cmath>

#include "sysinfo/benchmarkkernels.h"
#include "sysinfo/ubenchmark.h"

namespace korvalis {
namespace whetstone {

// Used from index 1: modules 2, 3 and 9 use indexes 1 to 4. Module 6 writes indexes L-1 and K-1,
// which stay 2 and 1 there. Index 0 is never read.
std::array<double, 5> E1{};
// These live at namespace level so that PA, P0 and P3 share them with DoWhetstone. DoWhetstone
// sets T, T1 and T2 again on every call, so an earlier run leaves no trace in them.
double T = 0, T1 = 0, T2 = 0;
std::int32_t J = 0, K = 0, L = 0;
// DoWhetstone takes no argument and reads its loop factor from here, so the caller must store it
// first.
std::int32_t NLoopValue = 0;
// One slot per module number, 1 to 11. Module 5 has no slot written and index 0 is unused. Each of
// the 400 repetitions overwrites the slots, so only the last repetition's results remain.
std::array<TModuleOutput, 12> ModuleOutput{};

namespace {

constexpr std::int32_t kRepetitions = 400;

// Stores one module's loop count, J, K and four values in that module's slot, then calls KeepWork
// after each store.
void output(int Module, std::int64_t N, std::int32_t OutJ, std::int32_t OutK, double X1, double X2,
            double X3, double X4) {
    ModuleOutput[static_cast<std::size_t>(Module)] = {N, OutJ, OutK, X1, X2, X3, X4};
    KeepWork();
}

// Same as output, with the four values taken from E1[1] to E1[4].
void outputE1(int Module, std::int64_t N, std::int32_t OutJ, std::int32_t OutK) {
    output(Module, N, OutJ, OutK, E1[1], E1[2], E1[3], E1[4]);
}

}  // namespace

// Makes six passes per call, each line using the elements the lines before it just changed. E[4]
// is divided by T2 rather than multiplied by T.
void PA(std::array<double, 5>& E) {
    for (int pass = 0; pass < 6; ++pass) {
        E[1] = (E[1] + E[2] + E[3] - E[4]) * T;
        E[2] = (E[1] + E[2] - E[3] + E[4]) * T;
        E[3] = (E[1] - E[2] + E[3] + E[4]) * T;
        E[4] = (-E[1] + E[2] + E[3] + E[4]) / T2;
    }
}

// Moves values between the slots J, K and L. With J=1, K=2, L=3 and E1 set to 1, 2, 3 as module 9
// does, one call leaves 2, 3, 2 and the next 3, 2, 3.
void P0() {
    E1[J] = E1[K];
    E1[K] = E1[L];
    E1[L] = E1[J];
}

// X and Y are copied into locals, so only Z changes. Module 8 passes X = Y = 1.0 every time and
// gets the same Z on each iteration.
void P3(double X, double Y, double& Z) {
    double X1 = X;
    double Y1 = Y;
    X1 = T * (X1 + Y1);
    Y1 = T * (X1 + Y1);
    Z = (X1 + Y1) / T2;
}

}  // namespace whetstone

std::int32_t DoWhetstone() {
    using namespace whetstone;
    T = 0.499975;
    T1 = 0.50025;
    T2 = 2.0;

    // Counts are 64-bit so that products such as 899 * NLoop cannot overflow for any 32-bit loop
    // factor. With the dialog's factor of 10, N8 is 8990.
    const std::int64_t NLoop = NLoopValue;
    const std::int64_t N1 = 0;
    const std::int64_t N2 = 12 * NLoop;
    const std::int64_t N3 = 14 * NLoop;
    const std::int64_t N4 = 345 * NLoop;
    const std::int64_t N6 = 210 * NLoop;
    const std::int64_t N7 = 32 * NLoop;
    const std::int64_t N8 = 899 * NLoop;
    const std::int64_t N9 = 616 * NLoop;
    const std::int64_t N10 = 0;
    const std::int64_t N11 = 93 * NLoop;

    for (std::int32_t repetition = 0; repetition < kRepetitions; ++repetition) {
        // Module 1: simple identifiers.
        double X1 = 1.0, X2 = -1.0, X3 = -1.0, X4 = -1.0;
        for (std::int64_t i = 1; i <= N1; ++i) {
            X1 = (X1 + X2 + X3 - X4) * T;
            X2 = (X1 + X2 - X3 + X4) * T;
            X3 = (X1 - X2 + X3 + X4) * T;
            X4 = (-X1 + X2 + X3 + X4) * T;
        }
        output(1, N1, 0, 0, X1, X2, X3, X4);

        // Module 2: array elements.
        E1[1] = 1.0;
        E1[2] = -1.0;
        E1[3] = -1.0;
        E1[4] = -1.0;
        for (std::int64_t i = 1; i <= N2; ++i) {
            E1[1] = (E1[1] + E1[2] + E1[3] - E1[4]) * T;
            E1[2] = (E1[1] + E1[2] - E1[3] + E1[4]) * T;
            E1[3] = (E1[1] - E1[2] + E1[3] + E1[4]) * T;
            E1[4] = (-E1[1] + E1[2] + E1[3] + E1[4]) * T;
        }
        // Module 3 below starts from the E1 values left here and does not reset them.
        outputE1(2, N2, 0, 0);

        // Module 3: array as parameter.
        for (std::int64_t i = 1; i <= N3; ++i) PA(E1);
        outputE1(3, N3, 0, 0);

        // Module 4: conditional jumps.
        J = 1;
        // J alternates: from 1, one iteration goes 2, 1, 0; from 0 it goes 3, 0, 1. So J ends at 1
        // after an even N4 and at 0 after an odd one. With NLoop 10, N4 is 3450 and J ends at 1.
        for (std::int64_t i = 1; i <= N4; ++i) {
            J = J == 1 ? 2 : 3;
            J = J > 2 ? 0 : 1;
            J = J < 1 ? 1 : 0;
        }
        output(4, N4, J, J, X1, X2, X3, X4);

        // Module 5 is empty. Module 6: integer arithmetic.
        J = 1;
        K = 2;
        L = 3;
        // From J=1, K=2, L=3: J = 1*1*1 = 1, K = 6 - 2*2 = 2, L = 1*3 = 3. The three values never
        // change, and each iteration writes 6 into E1[2] and E1[1].
        for (std::int64_t i = 1; i <= N6; ++i) {
            J = J * (K - J) * (L - K);
            K = L * K - (L - J) * K;
            L = (L - K) * (K + J);
            E1[static_cast<std::size_t>(L - 1)] = J + K + L;
            E1[static_cast<std::size_t>(K - 1)] = J * K * L;
        }
        outputE1(6, N6, J, K);

        // Module 7: trigonometric functions.
        double X = 0.5, Y = 0.5;
        // Y's update reads the X computed just before it in the same iteration.
        for (std::int64_t i = 1; i <= N7; ++i) {
            X = T * std::atan(T2 * std::sin(X) * std::cos(X) /
                              (std::cos(X + Y) + std::cos(X - Y) - 1.0));
            Y = T * std::atan(T2 * std::sin(Y) * std::cos(Y) /
                              (std::cos(X + Y) + std::cos(X - Y) - 1.0));
        }
        output(7, N7, J, K, X, X, Y, Y);

        // Module 8: procedure calls.
        X = 1.0;
        Y = 1.0;
        double Z = 1.0;
        for (std::int64_t i = 1; i <= N8; ++i) P3(X, Y, Z);
        output(8, N8, J, K, X, Y, Z, Z);

        // Module 9: array references.
        J = 1;
        K = 2;
        L = 3;
        E1[1] = 1.0;
        E1[2] = 2.0;
        E1[3] = 3.0;
        for (std::int64_t i = 1; i <= N9; ++i) P0();
        outputE1(9, N9, J, K);

        // Module 10: integer arithmetic.
        J = 2;
        K = 3;
        for (std::int64_t i = 1; i <= N10; ++i) {
            J = J + K;
            K = J + K;
            J = K - J;
            K = K - J - J;
        }
        output(10, N10, J, K, X1, X2, X3, X4);

        // Module 11: standard functions.
        X = 0.75;
        // Each step raises X to the power 1/(2*T1), about 0.9995, so X starts at 0.75 and creeps
        // towards 1.
        for (std::int64_t i = 1; i <= N11; ++i) X = std::sqrt(std::exp(std::log(X) / T1));
        output(11, N11, J, K, X, X, X, X);
    }
    // A fixed count, not a measure of the work done.
    return kRepetitions;
}

}  // namespace korvalis
