#include "io/DeviceIO.h"

#include <mach/mach_time.h>

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>
#include <string>

#include "text/FourCharCode.h"
#include "inventory/PropertyReader.h"

namespace halhost {
namespace {

// The host's own client of every device; the plug-in is told no other.
constexpr UInt32 kHostClientID = 0;

// The per-buffer operations in the order the audio server runs them in a
// cycle: the input side, then the client's processing, then the output side.
struct Operation {
    UInt32 id;
    bool inputSide;
};
constexpr std::array<Operation, 8> kCycleOperations{{
    {kAudioServerPlugInIOOperationReadInput, true},
    {kAudioServerPlugInIOOperationConvertInput, true},
    {kAudioServerPlugInIOOperationProcessInput, true},
    {kAudioServerPlugInIOOperationProcessOutput, false},
    {kAudioServerPlugInIOOperationMixOutput, false},
    {kAudioServerPlugInIOOperationProcessMix, false},
    {kAudioServerPlugInIOOperationConvertMix, false},
    {kAudioServerPlugInIOOperationWriteMix, false},
}};

// A property the IO cannot do without.
template <typename T>
T required(const PropertyValue<T>& property, AudioObjectID object, AudioObjectPropertySelector selector) {
    if (!property.ok()) {
        throw std::runtime_error("object " + std::to_string(object) + " does not answer " + fourCharCode(selector) +
                                 " (" + statusText(property.status) + ")");
    }
    return property.value;
}

uint32_t floatChannels(AudioServerPlugInDriverRef driver, AudioObjectID stream) {
    return interleavedFloatChannels(required(PropertyReader(driver, stream).format(kAudioStreamPropertyVirtualFormat),
                                             stream, kAudioStreamPropertyVirtualFormat),
                                    stream);
}

Float64 hostTicksPerFrameAt(Float64 rate) {
    mach_timebase_info_data_t timebase{};
    mach_timebase_info(&timebase);
    return static_cast<Float64>(timebase.denom) * 1e9 / static_cast<Float64>(timebase.numer) / rate;
}

// The time spent in the plug-in is measured on one cycle in this many and
// scaled up: reading the wall clock around every call cost about a third of
// a short cycle, and on a virtual machine's clock (some 50 ns a reading)
// one cycle in 32 still a twentieth. At 64-frame buffers this still times
// a few cycles a second.
constexpr uint64_t kCyclesPerTimedCycle = 256;

}  // namespace

uint32_t interleavedFloatChannels(const AudioStreamBasicDescription& format, AudioObjectID stream) {
    const bool interleavedFloat = format.mFormatID == kAudioFormatLinearPCM &&
                                  (format.mFormatFlags & kAudioFormatFlagIsFloat) != 0 &&
                                  (format.mFormatFlags & kAudioFormatFlagIsNonInterleaved) == 0 &&
                                  format.mBitsPerChannel == 32 && format.mChannelsPerFrame > 0 &&
                                  format.mBytesPerFrame == 4 * format.mChannelsPerFrame;
    if (!interleavedFloat) {
        throw std::runtime_error("stream " + std::to_string(stream) +
                                 " is not interleaved 32-bit float; this host moves no other format");
    }
    return format.mChannelsPerFrame;
}

DeviceIO::DeviceIO(AudioServerPlugInDriverRef driver, AudioObjectID device, uint32_t bufferFrames,
                   IOClient& client, IOSequence& sequence)
    : driver_(driver),
      device_(device),
      bufferFrames_(bufferFrames),
      client_(client),
      sequence_(sequence),
      timeline_(1) {
    const PropertyReader properties(driver, device);
    const auto streams = [&](AudioObjectPropertyScope scope) {
        return required(properties.objectList(kAudioDevicePropertyStreams, scope), device,
                        kAudioDevicePropertyStreams);
    };
    const auto safetyOffset = [&](AudioObjectPropertyScope scope) {
        return required(properties.uint32(kAudioDevicePropertySafetyOffset, scope), device,
                        kAudioDevicePropertySafetyOffset);
    };
    const auto inputStreams = streams(kAudioObjectPropertyScopeInput);
    const auto outputStreams = streams(kAudioObjectPropertyScopeOutput);
    if (!inputStreams.empty()) facts_.inputStream = inputStreams.front();
    if (!outputStreams.empty()) facts_.outputStream = outputStreams.front();
    if (inputStreams.empty() && outputStreams.empty()) {
        throw std::runtime_error("device " + std::to_string(device) + " has no stream");
    }
    const uint32_t inputChannels = inputStreams.empty() ? 0 : floatChannels(driver, facts_.inputStream);
    const uint32_t outputChannels = outputStreams.empty() ? 0 : floatChannels(driver, facts_.outputStream);
    facts_.channels = std::max(inputChannels, outputChannels);
    facts_.inputSafetyOffset = safetyOffset(kAudioObjectPropertyScopeInput);
    facts_.outputSafetyOffset = safetyOffset(kAudioObjectPropertyScopeOutput);
    facts_.nominalSampleRate = required(properties.float64(kAudioDevicePropertyNominalSampleRate), device,
                                        kAudioDevicePropertyNominalSampleRate);
    if (!(facts_.nominalSampleRate > 0)) {
        throw std::runtime_error("device " + std::to_string(device) + " reports no sample rate");
    }
    timeline_ = DeviceTimeline(hostTicksPerFrameAt(facts_.nominalSampleRate));
    cycleInfo_.mNominalIOBufferFrameSize = bufferFrames_;
    cycleInfo_.mMainHostTicksPerFrame = timeline_.hostTicksPerFrame();
    cycleInfo_.mDeviceHostTicksPerFrame = timeline_.hostTicksPerFrame();
    for (AudioTimeStamp* timeStamp : {&cycleInfo_.mCurrentTime, &cycleInfo_.mInputTime, &cycleInfo_.mOutputTime}) {
        timeStamp->mRateScalar = 1.0;
        timeStamp->mFlags = kAudioTimeStampSampleHostTimeValid | kAudioTimeStampRateScalarValid;
    }
    clientCycle_.frames = bufferFrames_;
    clientCycle_.channels = facts_.channels;

    for (const Operation& operation : kCycleOperations) {
        Boolean willDo = false;
        Boolean inPlace = true;
        if ((*driver)->WillDoIOOperation(driver, device, kHostClientID, operation.id, &willDo, &inPlace) !=
                kAudioHardwareNoError ||
            !willDo) {
            continue;
        }
        // An operation on a side the device has no stream for cannot run.
        if ((operation.inputSide ? facts_.inputStream : facts_.outputStream) == kAudioObjectUnknown) continue;
        facts_.operations.push_back(operation.id);
        (operation.inputSide ? inputOperations_ : outputOperations_).push_back(operation.id);
    }
    const size_t samples = size_t{bufferFrames} * facts_.channels;
    if (facts_.inputStream != kAudioObjectUnknown) {
        inputBuffer_.assign(samples, 0.0f);
        clientCycle_.input = inputBuffer_.data();
    }
    if (facts_.outputStream != kAudioObjectUnknown) outputBuffer_.assign(samples, 0.0f);
}

bool DeviceIO::learnZeroTimeStamp() {
    // Left for the device to write (three stores a cycle fewer): read only
    // when it answered without error.
    Float64 sampleTime;
    UInt64 hostTime;
    UInt64 seed;
    const OSStatus status =
        (*driver_)->GetZeroTimeStamp(driver_, device_, kHostClientID, &sampleTime, &hostTime, &seed);
    note(status, 0);
    const bool moved = status == kAudioHardwareNoError && timeline_.learn(sampleTime, hostTime);
    if (moved) lastBoundary_ = std::numeric_limits<Float64>::quiet_NaN();
    return moved;
}

void DeviceIO::startIO() {
    clientCycle_.sequenceAfterPreviousOutput = 0;
    const OSStatus status = (*driver_)->StartIO(driver_, device_, kHostClientID);
    if (status != kAudioHardwareNoError) {
        throw std::runtime_error("device " + std::to_string(device_) + " refused StartIO (" + statusText(status) +
                                 ")");
    }
    learnZeroTimeStamp();
    nextCycle_ = timeline_.firstBoundaryAtOrAfter(mach_absolute_time(), bufferFrames_);
    nextCycleHostTime_ = timeline_.hostTimeOf(nextCycle_);
}

void DeviceIO::stopIO() { note((*driver_)->StopIO(driver_, device_, kHostClientID), 0); }

void DeviceIO::resumeAt(uint64_t hostTime) {
    learnZeroTimeStamp();
    nextCycle_ = timeline_.firstBoundaryAtOrAfter(hostTime, bufferFrames_);
    nextCycleHostTime_ = timeline_.hostTimeOf(nextCycle_);
}

DeviceIOStats DeviceIO::stats() const {
    DeviceIOStats stats;
    // The timed cycles stand for all of them.
    if (timedCycles_ > 0) {
        stats.timeInPlugIn = std::chrono::nanoseconds(static_cast<int64_t>(
            static_cast<double>(timeInPlugIn_.count()) * static_cast<double>(cycleCounter_) /
            static_cast<double>(timedCycles_)));
    }
    stats.cycles = cycleCounter_;
    stats.firstError = firstIOError_;
    stats.firstErrorOperation = firstIOErrorOperation_;
    return stats;
}

void DeviceIO::note(OSStatus status, UInt32 operation) {
    if (status != kAudioHardwareNoError && firstIOError_ == kAudioHardwareNoError) {
        firstIOError_ = status;
        firstIOErrorOperation_ = operation;
    }
}

// Inline, into runCycle(): on a short cycle the call's own stores (its
// return address and the registers it saves) cost as much as the work; at
// 64-frame buffers the loop's time follows its stores a cycle.
inline void DeviceIO::runOperations(const std::vector<UInt32>& operations, AudioObjectID stream, float* buffer,
                                    const AudioServerPlugInIOCycleInfo& info) {
    // The interface's table is the plug-in's and does not change: read once.
    const AudioServerPlugInDriverInterface& calls = **driver_;
    for (const UInt32 operation : operations) {
        const OSStatus began =
            calls.BeginIOOperation(driver_, device_, kHostClientID, operation, bufferFrames_, &info);
        const OSStatus did = calls.DoIOOperation(driver_, device_, stream, kHostClientID, operation, bufferFrames_,
                                                 &info, buffer, nullptr);
        const OSStatus ended = calls.EndIOOperation(driver_, device_, kHostClientID, operation, bufferFrames_, &info);
        if ((began | did | ended) != kAudioHardwareNoError) [[unlikely]] {
            note(began, operation);
            note(did, operation);
            note(ended, operation);
        }
    }
}

bool DeviceIO::runCycle() {
    // Two copies of the cycle: the one that reads the clock around the
    // plug-in's calls, and the usual one, with nothing of it to carry.
    return cycleCounter_ % kCyclesPerTimedCycle == 0 ? runCycle<true>() : runCycle<false>();
}

template <bool timedCycle>
bool DeviceIO::runCycle() {
    std::chrono::steady_clock::time_point began;
    if constexpr (timedCycle) began = std::chrono::steady_clock::now();
    const Float64 cycle = nextCycle_;
    const Float64 frames = bufferFrames_;
    const Float64 input = cycle - frames - facts_.inputSafetyOffset;
    const Float64 outputTime = cycle + frames + facts_.outputSafetyOffset;
    // The host times on the timeline as it stands, worked out before the
    // device is asked for its zero time stamp: the answer moves the timeline
    // only now and then, and arithmetic that waited for it would hold up all
    // that follows. The boundary's host time was worked out at the end of
    // the last cycle. Without a safety offset the input begins at the last
    // cycle's boundary, whose host time is known too (working one out costs
    // more than the comparison).
    uint64_t cycleHostTime = nextCycleHostTime_;
    uint64_t inputHostTime = input == lastBoundary_ ? lastBoundaryHostTime_ : timeline_.hostTimeOf(input);
    uint64_t outputHostTime = timeline_.hostTimeOf(outputTime);
    // Asked every cycle, as the audio server does, so the timeline follows
    // the device's clock rather than the host's idea of it.
    if (learnZeroTimeStamp()) {
        cycleHostTime = timeline_.hostTimeOf(cycle);
        inputHostTime = timeline_.hostTimeOf(input);
        outputHostTime = timeline_.hostTimeOf(outputTime);
    }

    // Here and for the client's cycle below, only the fields that change
    // from cycle to cycle are written: the rest were set when the device
    // was opened (clearing the whole of both, some 450 bytes, cost more than
    // filling them).
    AudioServerPlugInIOCycleInfo& info = cycleInfo_;
    info.mIOCycleCounter = cycleCounter_++;
    info.mCurrentTime.mSampleTime = cycle;
    info.mCurrentTime.mHostTime = cycleHostTime;
    info.mInputTime.mSampleTime = input;
    info.mInputTime.mHostTime = inputHostTime;
    info.mOutputTime.mSampleTime = outputTime;
    info.mOutputTime.mHostTime = outputHostTime;
    lastBoundary_ = cycle;
    lastBoundaryHostTime_ = cycleHostTime;

    // A side without operations takes no stamps of its own: its stamps are
    // the neighbouring ones, which bracket its calls all the same.
    IOCycle& clientCycle = clientCycle_;
    const bool readsInput = !inputOperations_.empty();
    if (readsInput) {
        clientCycle.sequenceBeforeInput = sequence_.take();
        runOperations(inputOperations_, facts_.inputStream, inputBuffer_.data(), info);
    }
    clientCycle.sequenceAfterInput = sequence_.take();
    if (!readsInput) clientCycle.sequenceBeforeInput = clientCycle.sequenceAfterInput;
    if constexpr (timedCycle) timeInPlugIn_ += std::chrono::steady_clock::now() - began;
    float* output = nullptr;
    if (facts_.outputStream != kAudioObjectUnknown) {
        output = client_.ownOutput(bufferFrames_, facts_.channels);
        if (output == nullptr) {
            output = outputBuffer_.data();
            if (!client_.fillsOutput()) std::fill(outputBuffer_.begin(), outputBuffer_.end(), 0.0f);
        }
    }
    clientCycle.cycleSampleTime = cycle;
    clientCycle.inputSampleTime = input;
    clientCycle.outputSampleTime = outputTime;
    clientCycle.cycleHostTime = cycleHostTime;
    clientCycle.inputHostTime = inputHostTime;
    clientCycle.outputHostTime = outputHostTime;
    clientCycle.output = output;
    const bool more = client_.process(clientCycle);
    if constexpr (timedCycle) began = std::chrono::steady_clock::now();
    // The next cycle's client learns when this cycle's output was written.
    if (outputOperations_.empty()) {
        clientCycle.sequenceAfterPreviousOutput = clientCycle.sequenceAfterInput;
    } else {
        runOperations(outputOperations_, facts_.outputStream, output, info);
        clientCycle.sequenceAfterPreviousOutput = sequence_.take();
    }
    if constexpr (timedCycle) {
        timeInPlugIn_ += std::chrono::steady_clock::now() - began;
        ++timedCycles_;
    }

    nextCycle_ = cycle + frames;
    nextCycleHostTime_ = nextCycle_ == outputTime ? outputHostTime : timeline_.hostTimeOf(nextCycle_);
    return more;
}

}  // namespace halhost
