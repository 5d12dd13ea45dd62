// A benchmark clock under the test's control, put in for one scope.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "sysinfo/ubenchmark.h"

namespace sysinfotest {

class FakeClock {
public:
    // Tick readings are handed out in this order; the last one repeats.
    explicit FakeClock(std::vector<std::int64_t> ticks = {0}) : ticks_(std::move(ticks)) {
        korvalis::TBenchmarkClock clock;
        clock.TickCount = [this] {
            if (onTick) onTick(reads);
            const std::int64_t value = ticks_[std::min(reads, ticks_.size() - 1)];
            ++reads;
            return value;
        };
        clock.Sleep = [this](std::uint32_t ms) {
            sleeps.push_back(ms);
            if (onSleep) onSleep(ms);
        };
        clock.TimeStampCounter = [this]() -> std::optional<std::uint64_t> {
            if (counter.empty()) return std::nullopt;
            const std::optional<std::uint64_t> value = counter.front();
            counter.erase(counter.begin());
            if (value == kThrows) throw std::runtime_error("counter trap");
            return value;
        };
        previous_ = korvalis::SetBenchmarkClock(std::move(clock));
    }
    ~FakeClock() { korvalis::SetBenchmarkClock(std::move(previous_)); }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    // A counter reading that raises, as a trapped instruction would.
    static constexpr std::uint64_t kThrows = ~std::uint64_t{0};

    std::vector<std::optional<std::uint64_t>> counter;  // the counter's readings; empty: none
    std::vector<std::uint32_t> sleeps;
    std::size_t reads = 0;
    std::function<void(std::size_t read)> onTick;  // before each tick reading
    std::function<void(std::uint32_t ms)> onSleep;

private:
    std::vector<std::int64_t> ticks_;
    korvalis::TBenchmarkClock previous_;
};

}  // namespace sysinfotest
