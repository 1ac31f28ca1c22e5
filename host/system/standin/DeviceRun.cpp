/*
 * Runs a device's IO for its registered IOProcs: the engine starts with the first started entry,
 * calls process for its cycles on the IO thread, and is stopped when no started entry remains.
 * control_ serialises the calls that change the run, and procs_ guards the entries against the
 * cycle; where both are needed, control_ is taken first. procs_ must be free while the engine
 * stops, because the IO thread needs it to finish its cycle.
 */
#include "system/standin/DeviceRun.h"

#include <algorithm>
#include <iostream>

#include "text/FourCharCode.h"

namespace halhost::standin {
namespace {

// Set while this thread is inside an IOProc: a client that starts or stops a
// device from its IOProc would wait for its own thread.
thread_local bool insideIOProc = false;

// The flags name exactly the fields filled in, so an IOProc knows to ignore the others, which stay
// zero; a scalar of 1.0 means the nominal rate.
AudioTimeStamp timeStamp(Float64 sampleTime, uint64_t hostTime) {
    AudioTimeStamp stamp{};
    stamp.mSampleTime = sampleTime;
    stamp.mHostTime = hostTime;
    stamp.mRateScalar = 1.0;
    stamp.mFlags = kAudioTimeStampSampleHostTimeValid | kAudioTimeStampRateScalarValid;
    return stamp;
}

}  // namespace

DeviceRun::~DeviceRun() {
    std::lock_guard<std::mutex> control(control_);
    // A running engine still calls process on this object, so it has to be stopped before the
    // members go.
    if (engine_) engine_->stop(plugInDevice_);
}

// Callers hold procs_, and the iterator is good only while they do.
std::vector<DeviceRun::IOProcEntry>::iterator DeviceRun::find(AudioDeviceIOProcID id) {
    return std::find_if(entries_.begin(), entries_.end(), [&](const IOProcEntry& e) { return e.id == id; });
}

OSStatus DeviceRun::createIOProc(AudioDeviceIOProc proc, void* clientData, AudioDeviceIOProcID* outID) {
    if (proc == nullptr || outID == nullptr) return kAudioHardwareIllegalOperationError;
    // process holds procs_ while it calls an IOProc, so registering from inside one would lock the
    // mutex a second time on the same thread. The flag is per thread, not per device, so calls for
    // other devices are refused too.
    if (insideIOProc) return kAudioHardwareIllegalOperationError;
    std::lock_guard<std::mutex> control(control_);
    // An ID names one registration, so the same function can be registered
    // twice; it is never called through, only compared.
    const auto id = reinterpret_cast<AudioDeviceIOProcID>(nextID_++);
    // push_back can move the entries, so the cycle that walks them must be kept out.
    std::lock_guard<std::mutex> procs(procs_);
    entries_.push_back({id, proc, clientData, false});
    *outID = id;
    return kAudioHardwareNoError;
}

OSStatus DeviceRun::destroyIOProc(AudioDeviceIOProcID id) {
    if (insideIOProc) return kAudioHardwareIllegalOperationError;
    std::lock_guard<std::mutex> control(control_);
    {
        std::lock_guard<std::mutex> procs(procs_);
        const auto entry = find(id);
        if (entry == entries_.end()) return kAudioHardwareIllegalOperationError;
        entries_.erase(entry);
    }
    // Erasing a started entry can leave none running, so destroying without a stop first still
    // ends the engine.
    stopEngineIfIdle();
    return kAudioHardwareNoError;
}

OSStatus DeviceRun::start(AudioDeviceIOProcID id) {
    if (insideIOProc) return kAudioHardwareIllegalOperationError;
    std::lock_guard<std::mutex> control(control_);
    {
        std::lock_guard<std::mutex> procs(procs_);
        const auto entry = find(id);
        if (entry == entries_.end()) return kAudioHardwareIllegalOperationError;
        // Marked before the engine starts so that its first cycle already calls the IOProc. It is
        // a flag and not a count: two starts are undone by one stop.
        entry->started = true;
    }
    if (engine_) return kAudioHardwareNoError;
    auto engine = makeRealTimeEngine(driver_, bufferFrames_);
    try {
        engine->start(plugInDevice_, *this);
    } catch (const std::exception& error) {
        // What the audio server would log; the client gets a status.
        std::cerr << "audio system: device " << systemID_ << " did not start: " << error.what() << std::endl;
        // Undoes the mark, or the entry would begin to run when another one starts the engine
        // later.
        std::lock_guard<std::mutex> procs(procs_);
        const auto entry = find(id);
        if (entry != entries_.end()) entry->started = false;
        return kAudioHardwareUnspecifiedError;
    }
    engine_ = std::move(engine);
    return kAudioHardwareNoError;
}

OSStatus DeviceRun::stop(AudioDeviceIOProcID id) {
    if (insideIOProc) return kAudioHardwareIllegalOperationError;
    std::lock_guard<std::mutex> control(control_);
    {
        std::lock_guard<std::mutex> procs(procs_);
        const auto entry = find(id);
        if (entry == entries_.end()) return kAudioHardwareIllegalOperationError;
        entry->started = false;
    }
    stopEngineIfIdle();
    return kAudioHardwareNoError;
}

void DeviceRun::stopEngineIfIdle() {
    if (!engine_) return;
    {
        std::lock_guard<std::mutex> procs(procs_);
        if (std::any_of(entries_.begin(), entries_.end(), [](const IOProcEntry& e) { return e.started; })) return;
    }
    // Joins the IO thread: after this no IOProc of the device is called.
    const DeviceIOStats stats = engine_->stop(plugInDevice_);
    engine_.reset();
    if (stats.firstError != kAudioHardwareNoError) {
        std::cerr << "audio system: device " << systemID_ << " answered " << statusText(stats.firstError)
                  << (stats.firstErrorOperation != 0 ? " to " + fourCharCode(stats.firstErrorOperation) : "")
                  << " in its IO" << std::endl;
    }
}

uint32_t DeviceRun::bufferFrames() {
    std::lock_guard<std::mutex> control(control_);
    return bufferFrames_;
}

// Both limits are allowed. While the engine runs, setting the size it already has succeeds and any
// other is refused.
OSStatus DeviceRun::setBufferFrames(uint32_t frames) {
    if (frames < kMinBufferFrames || frames > kMaxBufferFrames) return kAudioHardwareIllegalOperationError;
    std::lock_guard<std::mutex> control(control_);
    // The engine keeps the size it started with.
    if (engine_ && frames != bufferFrames_) return kAudioHardwareIllegalOperationError;
    bufferFrames_ = frames;
    return kAudioHardwareNoError;
}

AudioValueRange DeviceRun::bufferFrameRange() { return {Float64{kMinBufferFrames}, Float64{kMaxBufferFrames}}; }

bool DeviceRun::process(const IOCycle& cycle) {
    // Samples are interleaved in one buffer: 512 frames of 2 channels make 1024 samples and 4096
    // bytes.
    const UInt32 bytes = static_cast<UInt32>(sizeof(float) * cycle.frames * cycle.channels);
    AudioBufferList input{};
    if (cycle.input != nullptr) {
        input.mNumberBuffers = 1;
        // The client API hands input as const; the cast only fills the
        // buffer list's field.
        input.mBuffers[0] = {cycle.channels, bytes, const_cast<float*>(cycle.input)};
    }
    const AudioTimeStamp now = timeStamp(cycle.cycleSampleTime, cycle.cycleHostTime);
    const AudioTimeStamp inputTime = timeStamp(cycle.inputSampleTime, cycle.inputHostTime);
    const AudioTimeStamp outputTime = timeStamp(cycle.outputSampleTime, cycle.outputHostTime);

    // Held for the whole cycle, so stop and destroyIOProc cannot change the entries until the
    // IOProcs of this cycle have returned.
    std::lock_guard<std::mutex> procs(procs_);
    const auto started = std::count_if(entries_.begin(), entries_.end(), [](const IOProcEntry& e) { return e.started; });
    const size_t samples = size_t{cycle.frames} * cycle.channels;
    // One IOProc writes straight into the device's buffer; several write into
    // scratch each, summed, as the system mixes its clients.
    if (started > 1 && cycle.output != nullptr && mix_.size() < samples) mix_.resize(samples);
    insideIOProc = true;
    for (const IOProcEntry& entry : entries_) {
        if (!entry.started) continue;
        AudioBufferList output{};
        float* target = cycle.output;
        if (cycle.output != nullptr) {
            if (started > 1) {
                // Cleared for each IOProc, so one that writes nothing adds silence and not the
                // samples of the one before.
                std::fill_n(mix_.begin(), samples, 0.0f);
                target = mix_.data();
            }
            output.mNumberBuffers = 1;
            output.mBuffers[0] = {cycle.channels, bytes, target};
        }
        entry.proc(systemID_, &now, &input, &inputTime, &output, &outputTime, entry.clientData);
        if (cycle.output != nullptr && started > 1) {
            // Adds to what the buffer already holds, so it must come in zeroed for the result to
            // be the clients' sum; 0.25 and 0.5 then give 0.75, and nothing is clipped here.
            for (size_t i = 0; i < samples; ++i) cycle.output[i] += mix_[i];
        }
    }
    insideIOProc = false;
    return true;
}

}  // namespace halhost::standin
