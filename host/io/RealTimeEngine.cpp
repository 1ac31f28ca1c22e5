// The real-time clock: one IO thread per started device, each sleeping until
// the absolute host time of its next buffer boundary. Deadlines are absolute
// so that a late wake-up delays one cycle and never the ones after it.

#include <mach/mach_time.h>
#include <pthread.h>
#include <sched.h>

#ifdef __APPLE__
#include <mach/mach.h>
#include <mach/mach_error.h>
#include <mach/thread_policy.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "io/HostClockWait.h"
#include "io/IOEngine.h"

namespace halhost {
namespace {

// The audio server's IO threads run at real-time priority so that other work
// on the machine does not make them miss their deadlines. Where the system
// does not allow it (an unprivileged user), the thread runs at normal
// priority and late cycles show what that costs.
#ifdef __APPLE__
// The kernel's limits on a time-constraint thread's computation (xnu refuses
// values outside them): at least 50 us, at most 50 ms a period.
constexpr uint64_t kMinComputationNanoseconds = 50'000;
constexpr uint64_t kMaxComputationNanoseconds = 50'000'000;

uint64_t hostTicksOf(uint64_t nanoseconds) {
    mach_timebase_info_data_t timebase{};
    mach_timebase_info(&timebase);
    return static_cast<uint64_t>(static_cast<unsigned __int128>(nanoseconds) * timebase.denom / timebase.numer);
}

// On macOS a fixed-priority policy would lower an ordinary thread (its
// default priority is 31); the audio server's own IO threads use the
// time-constraint policy, with the IO period: one buffer of the device.
void raiseToRealTimePriority(uint64_t periodTicks) {
    const uint64_t computation = std::clamp(periodTicks / 2, hostTicksOf(kMinComputationNanoseconds),
                                            hostTicksOf(kMaxComputationNanoseconds));
    thread_time_constraint_policy_data_t policy{};
    policy.period = static_cast<uint32_t>(std::min<uint64_t>(periodTicks, UINT32_MAX));
    policy.computation = static_cast<uint32_t>(computation);
    policy.constraint = static_cast<uint32_t>(std::min<uint64_t>(std::max(periodTicks, computation), UINT32_MAX));
    policy.preemptible = 1;
    const kern_return_t result =
        thread_policy_set(pthread_mach_thread_np(pthread_self()), THREAD_TIME_CONSTRAINT_POLICY,
                          reinterpret_cast<thread_policy_t>(&policy), THREAD_TIME_CONSTRAINT_POLICY_COUNT);
    // Late cycles that follow would otherwise look like the plug-in's fault.
    // Once per process: every IO thread would say the same. Said as the
    // thread starts, before its first cycle.
    static std::atomic<bool> said{false};
    if (result != KERN_SUCCESS && !said.exchange(true)) {
        std::fprintf(stderr,
                     "halhost: the system refused the IO threads real-time priority (%s); they run at normal "
                     "priority, and other work on this Mac may make cycles late\n",
                     mach_error_string(result));
    }
}
#else
constexpr int kIOThreadPriority = 20;

void raiseToRealTimePriority(uint64_t /*periodTicks*/) {
    sched_param parameter{};
    parameter.sched_priority = std::min(kIOThreadPriority, sched_get_priority_max(SCHED_FIFO));
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter);
}
#endif

class RealTimeEngineImpl final : public IOEngine {
public:
    RealTimeEngineImpl(AudioServerPlugInDriverRef driver, BufferSizes bufferFrames)
        : driver_(driver), bufferFrames_(std::move(bufferFrames)) {
        // Real time means the system's clock, whatever pinned it before.
        useRealHostClock();
    }

    ~RealTimeEngineImpl() override {
        while (!devices_.empty()) stop(devices_.rbegin()->first);
    }

    const DeviceIOFacts& start(AudioObjectID device, IOClient& client) override {
        if (devices_.count(device) != 0) throw std::runtime_error("device " + std::to_string(device) + " already runs");
        auto running = std::make_unique<Running>();
        running->io = std::make_unique<DeviceIO>(driver_, device, bufferFrames_.of(device), client, sequence_);
        running->io->startIO();
        Running& ref = *running;
        ref.thread = std::thread([this, &ref] { ioThread(ref); });
        devices_.emplace(device, std::move(running));
        return ref.io->facts();
    }

    DeviceIOStats stop(AudioObjectID device) override {
        const auto found = devices_.find(device);
        if (found == devices_.end()) return {};
        Running& running = *found->second;
        // Release: pairs with the IO thread's acquire load; it carries no data.
        running.stopRequested.store(true, std::memory_order_release);
        running.thread.join();
        running.io->stopIO();
        const DeviceIOStats stats = running.io->stats();
        devices_.erase(found);
        return stats;
    }

    bool runUntilDone(AudioObjectID device, std::chrono::milliseconds slice) override {
        const auto found = devices_.find(device);
        if (found == devices_.end()) return true;
        Running& running = *found->second;
        std::unique_lock<std::mutex> lock(doneMutex_);
        return doneChanged_.wait_for(lock, slice, [&] { return running.done; });
    }

    std::chrono::nanoseconds worstLateness() const override {
        // Relaxed: as lateCycles().
        mach_timebase_info_data_t timebase{};
        mach_timebase_info(&timebase);
        const auto ticks = static_cast<unsigned __int128>(worstLateTicks_.load(std::memory_order_relaxed));
        return std::chrono::nanoseconds(static_cast<int64_t>(ticks * timebase.numer / timebase.denom));
    }

    uint64_t lateCycles() const override {
        // Relaxed: a count read after the IO threads were joined, or shown
        // as progress where a stale value is harmless.
        return late_.load(std::memory_order_relaxed);
    }

private:
    struct Running {
        std::unique_ptr<DeviceIO> io;
        std::thread thread;
        std::atomic<bool> stopRequested{false};
        bool done = false;  // guarded by doneMutex_
    };

    void ioThread(Running& running) {
        DeviceIO& io = *running.io;
        raiseToRealTimePriority(static_cast<uint64_t>(io.hostTicksPerFrame() * io.bufferFrames()));
        const auto lateTicks = static_cast<uint64_t>(io.hostTicksPerFrame() * io.bufferFrames() / 4);
        // Acquire: pairs with stop()'s release store.
        while (!running.stopRequested.load(std::memory_order_acquire)) {
            const uint64_t deadline = io.nextCycleHostTime();
            // One buffer at most, so a stop request waits no longer than that.
            sleepUntilHostTime(deadline);
            if (running.stopRequested.load(std::memory_order_acquire)) break;
            const uint64_t now = mach_absolute_time();
            if (now > deadline) {
                const uint64_t lateness = now - deadline;
                if (lateness > lateTicks) late_.fetch_add(1, std::memory_order_relaxed);
                // Relaxed: a figure for the report, read after the join.
                uint64_t worst = worstLateTicks_.load(std::memory_order_relaxed);
                while (lateness > worst &&
                       !worstLateTicks_.compare_exchange_weak(worst, lateness, std::memory_order_relaxed)) {
                }
            }
            if (!io.runCycle()) break;
        }
        {
            std::lock_guard<std::mutex> lock(doneMutex_);
            running.done = true;
        }
        doneChanged_.notify_all();
    }

    AudioServerPlugInDriverRef driver_;
    BufferSizes bufferFrames_;
    // Each device's cycles run on a thread of its own.
    IOSequence sequence_{IOSequence::Threads::any};
    std::map<AudioObjectID, std::unique_ptr<Running>> devices_;
    std::atomic<uint64_t> late_{0};
    std::atomic<uint64_t> worstLateTicks_{0};
    std::mutex doneMutex_;
    std::condition_variable doneChanged_;
};

}  // namespace

std::unique_ptr<IOEngine> makeRealTimeEngine(AudioServerPlugInDriverRef driver, BufferSizes bufferFrames) {
    return std::make_unique<RealTimeEngineImpl>(driver, std::move(bufferFrames));
}

std::unique_ptr<IOEngine> makeIOEngine(ClockKind clock, AudioServerPlugInDriverRef driver, BufferSizes bufferFrames) {
    if (clock == ClockKind::virtualTime) return makeVirtualTimeEngine(driver, std::move(bufferFrames));
    return makeRealTimeEngine(driver, std::move(bufferFrames));
}

}  // namespace halhost
