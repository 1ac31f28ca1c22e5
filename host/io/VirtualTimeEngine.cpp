// The virtual clock: the engine pins the stand-in host clock at each cycle's
// host time and runs that cycle, always the earliest one of all started
// devices (at equal times the device started first goes first). One thread
// runs every device, so a run is the same every time and no cycle waits for
// another thread to be scheduled.

#include <QuorviaPlatform/HostClock.h>
#include <mach/mach_time.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "io/IOEngine.h"

namespace halhost {
namespace {

// Wall time is checked only every so many cycles: reading it costs about as
// much as a short cycle.
constexpr unsigned kCyclesPerWallClockCheck = 256;

class VirtualTimeEngineImpl final : public VirtualTimeEngine {
public:
    VirtualTimeEngineImpl(AudioServerPlugInDriverRef driver, BufferSizes bufferFrames)
        : driver_(driver), bufferFrames_(std::move(bufferFrames)) {
        // Pinned at the current reading: virtual time starts where real
        // time was.
        QVHostClockAdvance(0);
        now_ = mach_absolute_time();
    }

    ~VirtualTimeEngineImpl() override {
        while (!devices_.empty()) stop(devices_.back().io->device());
        QVHostClockRelease();
    }

    const DeviceIOFacts& start(AudioObjectID device, IOClient& client) override {
        if (find(device) != devices_.end()) {
            throw std::runtime_error("device " + std::to_string(device) + " already runs");
        }
        Running running;
        running.io = std::make_unique<DeviceIO>(driver_, device, bufferFrames_.of(device), client, sequence_);
        if (const auto held = holds_.find(device); held != holds_.end()) {
            running.hold = held->second;
            holds_.erase(held);
        }
        running.io->startIO();
        devices_.push_back(std::move(running));
        return devices_.back().io->facts();
    }

    DeviceIOStats stop(AudioObjectID device) override {
        const auto found = find(device);
        if (found == devices_.end()) return {};
        found->io->stopIO();
        const DeviceIOStats stats = found->io->stats();
        devices_.erase(found);
        return stats;
    }

    bool runUntilDone(AudioObjectID device, std::chrono::milliseconds slice) override {
        const auto sliceEnd = std::chrono::steady_clock::now() + slice;
        // No device starts or stops while cycles run: the one waited for
        // stays where it is.
        const auto target = find(device);
        if (target == devices_.end()) return true;
        const Running& waitedFor = *target;
        for (unsigned cycles = 1;; ++cycles) {
            if (waitedFor.done) return true;
            Running* next = nullptr;
            uint64_t nextStart = 0;
            for (Running& running : devices_) {
                if (running.done) continue;
                const uint64_t start = startTime(running);
                if (next == nullptr || start < nextStart) {
                    next = &running;
                    nextStart = start;
                }
            }
            // The clock never goes back, even for a boundary that a rounding
            // put a tick before the current time.
            const uint64_t due = next->io->nextCycleHostTime();
            now_ = std::max(now_, nextStart);
            QVHostClockPin(now_);
            noteLateness(*next, due);
            ++next->cyclesRun;
            if (!next->io->runCycle()) next->done = true;
            if (cycles % kCyclesPerWallClockCheck == 0 && std::chrono::steady_clock::now() >= sliceEnd) {
                return waitedFor.done;
            }
        }
    }

    uint64_t lateCycles() const override { return late_; }
    std::chrono::nanoseconds worstLateness() const override { return worstLateness_; }

    void holdBack(AudioObjectID device, uint64_t cycle, Float64 frames) override {
        const Hold hold{cycle, frames};
        const auto found = find(device);
        if (found == devices_.end()) {
            holds_[device] = hold;
        } else {
            found->hold = hold;
        }
    }

    void skipFrames(Float64 frames) override {
        if (devices_.empty() || frames <= 0) return;
        const Float64 ticks = frames * devices_.front().io->hostTicksPerFrame();
        // The clock is 64-bit: a skip it cannot hold is refused, not wrapped.
        if (!(ticks < static_cast<Float64>(std::numeric_limits<uint64_t>::max() - now_))) {
            throw std::out_of_range("cannot skip " + std::to_string(frames) +
                                    " frames: the host clock cannot hold that time");
        }
        now_ += static_cast<uint64_t>(ticks);
        QVHostClockPin(now_);
        for (Running& running : devices_) running.io->resumeAt(now_);
    }

    void resume(AudioObjectID device) override {
        const auto found = find(device);
        if (found == devices_.end()) return;
        found->done = false;
        found->io->resumeAt(now_);
    }

private:
    struct Hold {
        uint64_t cycle = 0;
        Float64 frames = 0;
    };

    struct Running {
        std::unique_ptr<DeviceIO> io;
        bool done = false;
        uint64_t cyclesRun = 0;
        std::optional<Hold> hold;
    };

    // When the device's next cycle runs: at its host time, unless held back.
    uint64_t startTime(const Running& running) const {
        const uint64_t due = running.io->nextCycleHostTime();
        if (!running.hold || running.hold->cycle != running.cyclesRun) return due;
        return due + static_cast<uint64_t>(running.hold->frames * running.io->hostTicksPerFrame());
    }

    // A cycle that runs after its host time was late, as on the real clock.
    void noteLateness(const Running& running, uint64_t due) {
        // A boundary that a rounding put a tick before the clock is on time.
        if (now_ <= due + 1) return;
        const uint64_t ticks = now_ - due;
        if (static_cast<Float64>(ticks) > running.io->hostTicksPerFrame() * running.io->bufferFrames() / 4) ++late_;
        mach_timebase_info_data_t timebase{};
        mach_timebase_info(&timebase);
        const auto lateness = std::chrono::nanoseconds(
            static_cast<int64_t>(static_cast<unsigned __int128>(ticks) * timebase.numer / timebase.denom));
        worstLateness_ = std::max(worstLateness_, lateness);
    }

    std::vector<Running>::iterator find(AudioObjectID device) {
        return std::find_if(devices_.begin(), devices_.end(),
                            [&](const Running& running) { return running.io->device() == device; });
    }

    AudioServerPlugInDriverRef driver_;
    BufferSizes bufferFrames_;
    // Every device's cycles run on the calling thread.
    IOSequence sequence_{IOSequence::Threads::one};
    uint64_t now_ = 0;
    uint64_t late_ = 0;
    std::chrono::nanoseconds worstLateness_{0};
    // Holds given before their device started.
    std::map<AudioObjectID, Hold> holds_;
    // In start order, which breaks ties between equal cycle times.
    std::vector<Running> devices_;
};

}  // namespace

// Room past a run's own frames for what the engine adds around it: the
// frames recorded after the input, a buffer's rounding, the wait for the
// Feed's first cycle. Far more than those need.
constexpr long double kStartAtSampleMargin = 1 << 22;

double largestVirtualStartAtSample(double sampleRate, uint64_t runFrames) {
    mach_timebase_info_data_t timebase{};
    mach_timebase_info(&timebase);
    const long double ticksPerFrame =
        static_cast<long double>(timebase.denom) * 1e9L / static_cast<long double>(timebase.numer) / sampleRate;
    const long double ticksLeft = static_cast<long double>(UINT64_MAX - mach_absolute_time());
    const long double frames = static_cast<long double>(runFrames) + kStartAtSampleMargin;
    const long double byClock = std::floor(ticksLeft / ticksPerFrame) - frames;
    const long double bySampleTime = 9007199254740992.0L - frames;  // 2^53
    return static_cast<double>(std::max(0.0L, std::min(byClock, bySampleTime)));
}

std::unique_ptr<VirtualTimeEngine> makeVirtualTimeEngine(AudioServerPlugInDriverRef driver, BufferSizes bufferFrames) {
    return std::make_unique<VirtualTimeEngineImpl>(driver, std::move(bufferFrames));
}

}  // namespace halhost
