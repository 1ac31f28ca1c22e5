// Drives the IO of a plug-in's devices the way the audio server does: each
// started device gets IO cycles at its buffer boundaries, paced by a clock.
//
// Two clocks. Real: one IO thread per started device sleeps until each
// cycle's host time. Virtual: the engine moves the stand-in host clock
// itself and runs the devices' cycles one after another in time order on the
// calling thread, so hours of audio run in seconds and every run is the same.
#pragma once

#include <CoreAudio/AudioServerPlugIn.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>

#include "io/DeviceIO.h"
#include "io/IOClient.h"

namespace halhost {

enum class ClockKind { real, virtualTime };

// What a caller asking to skip time on a real clock is told, whether the
// caller checks first or the engine refuses.
inline constexpr const char* kSkipNeedsVirtualClock = "a start at a later sample time needs the virtual clock";

// The IO buffer size of each device an engine runs: one size for every
// device, or a size of its own for some, as applications run their devices
// (a Feed at another size than the microphone).
class BufferSizes {
public:
    // One size for every device.
    BufferSizes(uint32_t frames) : frames_(frames) {}  // NOLINT(google-explicit-constructor)
    BufferSizes& set(AudioObjectID device, uint32_t frames) {
        own_[device] = frames;
        return *this;
    }
    uint32_t of(AudioObjectID device) const {
        const auto found = own_.find(device);
        return found == own_.end() ? frames_ : found->second;
    }

private:
    uint32_t frames_;
    std::map<AudioObjectID, uint32_t> own_;
};

// The IO buffer size a loop runs with unless told otherwise, and the sizes
// the engine takes.
constexpr uint32_t kDefaultBufferFrames = 512;
constexpr uint32_t kMinBufferFrames = 1;
constexpr uint32_t kMaxBufferFrames = 16384;

class IOEngine {
public:
    virtual ~IOEngine() = default;

    // Opens an IO run on the device and begins its cycles with this client.
    // The client must outlive the run. Throws std::runtime_error when the
    // device cannot run. The facts stay valid until the device is stopped.
    virtual const DeviceIOFacts& start(AudioObjectID device, IOClient& client) = 0;
    // Ends the device's cycles and closes its IO run (StopIO); returns what
    // the device's IO measured. The facts that start() gave are gone after.
    virtual DeviceIOStats stop(AudioObjectID device) = 0;
    // Lets the devices run until this device's client wants no more cycles
    // (true), or until about `slice` of wall-clock time has passed (false),
    // so that the caller can show progress between slices.
    virtual bool runUntilDone(AudioObjectID device, std::chrono::milliseconds slice) = 0;
    // Cycles that began more than a quarter buffer after their host time.
    virtual uint64_t lateCycles() const = 0;
    // How far after its host time the latest-starting cycle of any device
    // began, on the wall clock; 0 when none was late.
    virtual std::chrono::nanoseconds worstLateness() const = 0;
    // Whether the engine's clock can let time pass with no cycle run
    // (skipFrames): a virtual clock can, the real one cannot.
    virtual bool canSkipFrames() const { return false; }
    // Lets `frames` of time pass at once, as when a machine sleeps: the way
    // to reach a far sample time quickly. Only where canSkipFrames().
    virtual void skipFrames(Float64 /*frames*/) {
        throw std::invalid_argument(kSkipNeedsVirtualClock);
    }
};

std::unique_ptr<IOEngine> makeRealTimeEngine(AudioServerPlugInDriverRef driver, BufferSizes bufferFrames);

// The virtual engine also lets time pass with no cycle run, as when a machine
// sleeps: the way to reach a far sample time quickly.
class VirtualTimeEngine : public IOEngine {
public:
    bool canSkipFrames() const override { return true; }
    // Gives cycles again to a device whose client asked for none, from the
    // first boundary at or after the current time; its IO run stayed open.
    virtual void resume(AudioObjectID device) = 0;
    // Holds the device's cycle number `cycle` (0 for its first after start)
    // back by `frames` of host time, as a machine keeps an IO thread waiting:
    // the cycle keeps its boundary but runs when the clock has moved on, and
    // the device's cycles that have fallen due meanwhile run right after it.
    // May be given before the device starts. The held cycle counts as late.
    virtual void holdBack(AudioObjectID device, uint64_t cycle, Float64 frames) = 0;
};
std::unique_ptr<VirtualTimeEngine> makeVirtualTimeEngine(AudioServerPlugInDriverRef driver, BufferSizes bufferFrames);

// The largest sample time that a virtual run of runFrames frames at
// sampleRate can start at with every host time and sample time of it still
// exact: the virtual clock moves the host clock (a 64-bit tick count, from
// where it is now) by sample time x host ticks per frame, and a Float64
// sample time counts frames exactly only below 2^53. At 48000 Hz and a 1/1
// timebase the clock is the bound, at about 8.85e14 frames (585 years).
// 0 where there is no virtual clock.
double largestVirtualStartAtSample(double sampleRate, uint64_t runFrames);

// The engine for a clock: what halhost uses.
std::unique_ptr<IOEngine> makeIOEngine(ClockKind clock, AudioServerPlugInDriverRef driver, BufferSizes bufferFrames);

}  // namespace halhost
