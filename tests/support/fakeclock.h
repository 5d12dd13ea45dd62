// A benchmark clock under the test's control, put in for one scope.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <thread>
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
        clock.Sleep = [this](std::uint32_t ms, std::stop_token stop) {
            sleeps.push_back(ms);
            if (onSleep) onSleep(ms);
            std::unique_lock lock(holdMutex_);
            if (!holding_) return;
            held_ = true;
            changed_.notify_all();
            // The limit only keeps a test of a broken program from hanging.
            if (!changed_.wait_for(lock, stop, std::chrono::seconds(10),
                                   [this] { return !holding_; })) {
                if (stop.stop_requested()) {
                    ++stoppedSleeps;
                    // A sleeper that someone waits for is still there after
                    // this; one left to itself would not be.
                    lock.unlock();
                    std::this_thread::sleep_for(lingerAfterStop);
                    lock.lock();
                } else {
                    ++expiredSleeps;
                }
            }
            held_ = false;
            ++heldSleepsEnded;
            changed_.notify_all();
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

    // From now on every sleep lasts until release() or until the sleeper is
    // told to stop, so that a test can catch a measurement in flight.
    void hold() {
        const std::lock_guard lock(holdMutex_);
        holding_ = true;
    }
    void release() {
        const std::lock_guard lock(holdMutex_);
        holding_ = false;
        changed_.notify_all();
    }
    // Waits until a sleeper is held; false when none came within the limit
    // (which only keeps a broken test from hanging).
    bool waitUntilHeld(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(holdMutex_);
        return changed_.wait_for(lock, limit, [this] { return held_; });
    }
    bool sleeperHeld() {
        const std::lock_guard lock(holdMutex_);
        return held_;
    }

    // Held sleeps that ended by a stop request, and by the limit, instead of
    // release().
    std::atomic<int> stoppedSleeps{0};
    std::atomic<int> expiredSleeps{0};
    // Held sleeps that have returned, and how long one that was stopped
    // takes to return.
    std::atomic<int> heldSleepsEnded{0};
    std::chrono::milliseconds lingerAfterStop{0};

    // A counter reading that raises, as a trapped instruction would.
    static constexpr std::uint64_t kThrows = ~std::uint64_t{0};

    std::vector<std::optional<std::uint64_t>> counter;  // the counter's readings; empty: none
    std::vector<std::uint32_t> sleeps;
    std::size_t reads = 0;
    std::function<void(std::size_t read)> onTick;  // before each tick reading
    std::function<void(std::uint32_t ms)> onSleep;

private:
    std::mutex holdMutex_;
    std::condition_variable_any changed_;
    bool holding_ = false;
    bool held_ = false;
    std::vector<std::int64_t> ticks_;
    korvalis::TBenchmarkClock previous_;
};

}  // namespace sysinfotest
