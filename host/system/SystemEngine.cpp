#include "system/SystemEngine.h"

#include <CoreAudio/AudioHardware.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "system/SystemProperties.h"
#include "text/FourCharCode.h"

namespace halhost {
namespace {

using namespace systemapi;

// How often runUntilDone looks whether the client is done: the IOProc only
// sets a flag, it takes no lock and wakes no one.
constexpr std::chrono::milliseconds kDonePoll{5};

// One started device: what the IOProc needs, reached through its client data.
struct Running {
    AudioObjectID device = kAudioObjectUnknown;
    IOClient* client = nullptr;
    // The engine's, shared by all its devices.
    IOSequence* sequence = nullptr;
    DeviceIOFacts facts;
    AudioDeviceIOProcID procID = nullptr;
    // Written by the IOProc's thread; read by the engine's caller. Relaxed for
    // the counts (progress and totals read after the stop, which the system
    // orders after the last call); release/acquire for done, which says
    // that the client's last cycle is over.
    std::atomic<bool> done{false};
    std::atomic<uint64_t> cycles{0};
    std::atomic<uint64_t> late{0};
    std::atomic<int64_t> worstLateNanoseconds{0};
    // Only the IOProc's thread touches these (the first is set before the
    // device starts).
    // The previous cycle's input sample time (output, for a device without
    // input).
    std::optional<Float64> previousDeviceTime;
    // A sequence stamp taken as the IOProc's previous call ended, or before
    // the device started: the system reads a cycle's input after it.
    uint64_t sequenceAfterPreviousCall = 0;
};

// The stream's format as the client sees it.
uint32_t floatChannels(AudioObjectID stream) {
    return interleavedFloatChannels(readFormat(stream, kAudioStreamPropertyVirtualFormat), stream);
}

DeviceIOFacts readFacts(AudioObjectID device) {
    DeviceIOFacts facts;
    const auto inputStreams = readObjects(device, kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput);
    const auto outputStreams = readObjects(device, kAudioDevicePropertyStreams, kAudioObjectPropertyScopeOutput);
    if (inputStreams.empty() && outputStreams.empty()) {
        throw std::runtime_error("device " + std::to_string(device) + " has no stream");
    }
    if (!inputStreams.empty()) facts.inputStream = inputStreams.front();
    if (!outputStreams.empty()) facts.outputStream = outputStreams.front();
    facts.channels = std::max(inputStreams.empty() ? 0u : floatChannels(facts.inputStream),
                              outputStreams.empty() ? 0u : floatChannels(facts.outputStream));
    facts.inputSafetyOffset = readUInt32(device, kAudioDevicePropertySafetyOffset, kAudioObjectPropertyScopeInput);
    facts.outputSafetyOffset = readUInt32(device, kAudioDevicePropertySafetyOffset, kAudioObjectPropertyScopeOutput);
    facts.nominalSampleRate = readFloat64(device, kAudioDevicePropertyNominalSampleRate);
    if (!(facts.nominalSampleRate > 0)) {
        throw std::runtime_error("device " + std::to_string(device) + " reports no sample rate");
    }
    return facts;
}

// The first buffer of a list, when it holds interleaved frames of the
// stream's channels; null otherwise.
void* framesOf(const AudioBufferList* list, uint32_t channels, uint32_t& frames) {
    if (list == nullptr || list->mNumberBuffers == 0 || list->mBuffers[0].mData == nullptr) return nullptr;
    const AudioBuffer& buffer = list->mBuffers[0];
    if (channels == 0 || (buffer.mNumberChannels != 0 && buffer.mNumberChannels != channels)) return nullptr;
    frames = buffer.mDataByteSize / static_cast<UInt32>(sizeof(float) * channels);
    return buffer.mData;
}

}  // namespace

Float64 cycleBoundary(bool deviceTimeIsInput, Float64 deviceSampleTime, uint32_t frames, const DeviceIOFacts& facts) {
    return deviceTimeIsInput ? deviceSampleTime + frames + facts.inputSafetyOffset
                             : deviceSampleTime - frames - facts.outputSafetyOffset;
}

CycleGap gapSincePreviousCycle(Float64 previousSampleTime, Float64 sampleTime, uint32_t frames, Float64 sampleRate) {
    CycleGap gap;
    const Float64 skipped = sampleTime - previousSampleTime - frames;
    gap.late = skipped > frames / 4.0;
    if (skipped > 0 && sampleRate > 0) gap.latenessNanoseconds = static_cast<int64_t>(skipped / sampleRate * 1e9);
    return gap;
}

namespace {

// Runs on the device's IO thread, called by the system once per cycle.
OSStatus deviceIOProc(AudioObjectID, const AudioTimeStamp* inNow, const AudioBufferList* inInputData,
                      const AudioTimeStamp* inInputTime, AudioBufferList* outOutputData,
                      const AudioTimeStamp* inOutputTime, void* inClientData) {
    auto& running = *static_cast<Running*>(inClientData);
    uint32_t inputFrames = 0;
    uint32_t outputFrames = 0;
    const void* input = framesOf(inInputData, running.facts.channels, inputFrames);
    void* output = framesOf(outOutputData, running.facts.channels, outputFrames);
    // What is not written is silence, for the system and for the client.
    if (output != nullptr) std::memset(output, 0, outOutputData->mBuffers[0].mDataByteSize);
    if (running.done.load(std::memory_order_relaxed) || inNow == nullptr) return kAudioHardwareNoError;
    if (running.facts.inputStream != kAudioObjectUnknown && (input == nullptr || inInputTime == nullptr)) {
        return kAudioHardwareNoError;
    }
    if (running.facts.outputStream != kAudioObjectUnknown && (output == nullptr || inOutputTime == nullptr)) {
        return kAudioHardwareNoError;
    }
    if (inInputTime == nullptr) input = nullptr;
    if (inOutputTime == nullptr) output = nullptr;
    if (input == nullptr && output == nullptr) return kAudioHardwareNoError;

    IOCycle cycle;
    cycle.channels = running.facts.channels;
    cycle.frames = output != nullptr ? outputFrames : inputFrames;
    if (input != nullptr && output != nullptr) cycle.frames = std::min(inputFrames, outputFrames);
    // The cycle's boundary from the device's own sample times, as the host's
    // engines place the two buffers around it: inNow is when the thread
    // woke, scheduling delay included, so two devices' inNow would measure
    // their threads rather than the loop.
    const Float64 deviceTime = input != nullptr ? inInputTime->mSampleTime : inOutputTime->mSampleTime;
    cycle.cycleSampleTime = cycleBoundary(input != nullptr, deviceTime, cycle.frames, running.facts);
    // The system made the plug-in's calls for this cycle out of sight, so
    // the stamps are taken as far out as the IOProc can: the input was read
    // after the previous call ended and before this one began; the previous
    // cycle's output was written before this call began; this cycle's output
    // is written after it returns.
    cycle.sequenceBeforeInput = running.sequenceAfterPreviousCall;
    cycle.sequenceAfterPreviousOutput = running.previousDeviceTime ? running.sequence->take() : 0;
    cycle.sequenceAfterInput = running.sequence->take();
    cycle.cycleHostTime = inNow->mHostTime;
    if (input != nullptr) {
        cycle.input = static_cast<const float*>(input);
        cycle.inputSampleTime = inInputTime->mSampleTime;
        cycle.inputHostTime = inInputTime->mHostTime;
    }
    if (output != nullptr) {
        cycle.output = static_cast<float*>(output);
        cycle.outputSampleTime = inOutputTime->mSampleTime;
        cycle.outputHostTime = inOutputTime->mHostTime;
    }

    if (running.previousDeviceTime) {
        const CycleGap gap = gapSincePreviousCycle(*running.previousDeviceTime, deviceTime, cycle.frames,
                                                   running.facts.nominalSampleRate);
        if (gap.late) running.late.fetch_add(1, std::memory_order_relaxed);
        // Relaxed: this thread is the only writer; readers want a figure.
        if (gap.latenessNanoseconds > running.worstLateNanoseconds.load(std::memory_order_relaxed)) {
            running.worstLateNanoseconds.store(gap.latenessNanoseconds, std::memory_order_relaxed);
        }
    }
    running.previousDeviceTime = deviceTime;
    running.cycles.fetch_add(1, std::memory_order_relaxed);

    const bool more = running.client->process(cycle);
    running.sequenceAfterPreviousCall = running.sequence->take();
    if (!more) {
        // Release: the client's last cycle happens before the caller that
        // sees done reads what the client kept.
        running.done.store(true, std::memory_order_release);
    }
    return kAudioHardwareNoError;
}

class SystemEngineImpl final : public IOEngine {
public:
    ~SystemEngineImpl() override {
        while (!devices_.empty()) stop(devices_.begin()->first);
    }

    const DeviceIOFacts& start(AudioObjectID device, IOClient& client) override {
        if (devices_.count(device) != 0) throw std::runtime_error("device " + std::to_string(device) + " already runs");
        auto running = std::make_unique<Running>();
        running->device = device;
        running->client = &client;
        running->sequence = &sequence_;
        running->facts = readFacts(device);
        AudioDeviceIOProcID procID = nullptr;
        OSStatus status = AudioDeviceCreateIOProcID(device, deviceIOProc, running.get(), &procID);
        if (status != kAudioHardwareNoError || procID == nullptr) {
            throw std::runtime_error("device " + std::to_string(device) + " refused an IOProc (" +
                                     statusText(status) + ")");
        }
        running->procID = procID;
        running->sequenceAfterPreviousCall = sequence_.take();
        status = AudioDeviceStart(device, procID);
        if (status != kAudioHardwareNoError) {
            AudioDeviceDestroyIOProcID(device, procID);
            throw std::runtime_error("device " + std::to_string(device) + " did not start (" + statusText(status) +
                                     ")");
        }
        const Running& ref = *running;
        devices_.emplace(device, std::move(running));
        return ref.facts;
    }

    DeviceIOStats stop(AudioObjectID device) override {
        const auto found = devices_.find(device);
        if (found == devices_.end()) return {};
        Running& running = *found->second;
        DeviceIOStats stats;
        stats.plugInCallsTimed = false;
        // The system calls the IOProc no more once the stop has returned.
        stats.firstError = AudioDeviceStop(device, running.procID);
        const OSStatus destroyed = AudioDeviceDestroyIOProcID(device, running.procID);
        if (stats.firstError == kAudioHardwareNoError) stats.firstError = destroyed;
        stats.cycles = running.cycles.load(std::memory_order_relaxed);
        stoppedLate_ += running.late.load(std::memory_order_relaxed);
        stoppedWorst_ = std::max(stoppedWorst_, running.worstLateNanoseconds.load(std::memory_order_relaxed));
        devices_.erase(found);
        return stats;
    }

    bool runUntilDone(AudioObjectID device, std::chrono::milliseconds slice) override {
        const auto found = devices_.find(device);
        if (found == devices_.end()) return true;
        const Running& running = *found->second;
        const auto end = std::chrono::steady_clock::now() + slice;
        // Acquire: pairs with the IOProc's release store.
        while (!running.done.load(std::memory_order_acquire)) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(kDonePoll);
        }
        return true;
    }

    uint64_t lateCycles() const override {
        uint64_t late = stoppedLate_;
        for (const auto& [device, running] : devices_) late += running->late.load(std::memory_order_relaxed);
        return late;
    }

    std::chrono::nanoseconds worstLateness() const override {
        int64_t worst = stoppedWorst_;
        for (const auto& [device, running] : devices_) {
            worst = std::max(worst, running->worstLateNanoseconds.load(std::memory_order_relaxed));
        }
        return std::chrono::nanoseconds(worst);
    }

private:
    // The IOProcs run on the system's threads, one a device.
    IOSequence sequence_{IOSequence::Threads::any};
    std::map<AudioObjectID, std::unique_ptr<Running>> devices_;
    uint64_t stoppedLate_ = 0;
    int64_t stoppedWorst_ = 0;
};

}  // namespace

std::unique_ptr<IOEngine> makeSystemEngine() { return std::make_unique<SystemEngineImpl>(); }

}  // namespace halhost
