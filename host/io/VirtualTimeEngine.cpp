// The virtual clock: the engine pins the stand-in host clock at each cycle's
// host time and runs that cycle, always the earliest one of all started
// devices (at equal times the device started first goes first). One thread
// runs every device, so a run is the same every time and no cycle waits for
// another thread to be scheduled.

#include <QuorviaPlatform/HostClock.h>
#include <mach/mach_time.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/IOEngine.h"

namespace halhost {
namespace {

// Wall time is checked only every so many cycles: reading it costs about as
// much as a short cycle.
constexpr unsigned kCyclesPerWallClockCheck = 256;

class VirtualTimeEngineImpl final : public VirtualTimeEngine {
public:
    VirtualTimeEngineImpl(AudioServerPlugInDriverRef driver, uint32_t bufferFrames)
        : driver_(driver), bufferFrames_(bufferFrames) {
        // Pinned at the current reading: virtual time starts where real
        // time was.
        QVHostClockAdvance(0);
        now_ = mach_absolute_time();
    }

    ~VirtualTimeEngineImpl() override {
        while (!devices_.empty()) stop(devices_.back().io->device());
        QVHostClockRelease();
    }

    const DeviceIO& start(AudioObjectID device, IOClient& client) override {
        if (find(device) != devices_.end()) {
            throw std::runtime_error("device " + std::to_string(device) + " already runs");
        }
        Running running;
        running.io = std::make_unique<DeviceIO>(driver_, device, bufferFrames_, client);
        running.io->startIO();
        devices_.push_back(std::move(running));
        return *devices_.back().io;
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
        for (unsigned cycles = 1;; ++cycles) {
            const auto target = find(device);
            if (target == devices_.end() || target->done) return true;
            Running* next = nullptr;
            for (Running& running : devices_) {
                if (running.done) continue;
                if (next == nullptr || running.io->nextCycleHostTime() < next->io->nextCycleHostTime()) next = &running;
            }
            // The clock never goes back, even for a boundary that a rounding
            // put a tick before the current time.
            now_ = std::max(now_, next->io->nextCycleHostTime());
            QVHostClockPin(now_);
            if (!next->io->runCycle()) next->done = true;
            if (cycles % kCyclesPerWallClockCheck == 0 && std::chrono::steady_clock::now() >= sliceEnd) {
                const auto again = find(device);
                return again == devices_.end() || again->done;
            }
        }
    }

    uint64_t lateCycles() const override { return 0; }

    void skipFrames(Float64 frames) override {
        if (devices_.empty() || frames <= 0) return;
        const Float64 ticks = frames * devices_.front().io->hostTicksPerFrame();
        // Converting ticks the clock cannot hold is undefined behaviour; the
        // CLI refuses such a skip first, this keeps every caller honest.
        if (!(ticks < static_cast<Float64>(UINT64_MAX - now_))) {
            throw std::out_of_range("cannot skip " + std::to_string(frames) + " frames: the host clock would run out");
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
    struct Running {
        std::unique_ptr<DeviceIO> io;
        bool done = false;
    };

    std::vector<Running>::iterator find(AudioObjectID device) {
        return std::find_if(devices_.begin(), devices_.end(),
                            [&](const Running& running) { return running.io->device() == device; });
    }

    AudioServerPlugInDriverRef driver_;
    uint32_t bufferFrames_;
    uint64_t now_ = 0;
    // In start order, which breaks ties between equal cycle times.
    std::vector<Running> devices_;
};

}  // namespace

std::unique_ptr<VirtualTimeEngine> makeVirtualTimeEngine(AudioServerPlugInDriverRef driver, uint32_t bufferFrames) {
    return std::make_unique<VirtualTimeEngineImpl>(driver, bufferFrames);
}

}  // namespace halhost
