// What a device's IO thread hands to the client of the device once per cycle,
// between the input and the output operations: the frames the device read
// and the buffer of frames it is about to write. A client is the part of an
// application that the audio server would call back; here the loop's player
// and recorder.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>

#include <cstdint>

namespace halhost {

struct IOCycle {
    // The cycle's buffer boundary T and the sample times of its two buffers.
    Float64 cycleSampleTime = 0;
    Float64 inputSampleTime = 0;
    Float64 outputSampleTime = 0;
    // The host times of those three sample times, for a client that hands the
    // cycle on with full time stamps (the system's IOProcs).
    uint64_t cycleHostTime = 0;
    uint64_t inputHostTime = 0;
    uint64_t outputHostTime = 0;
    // Frames in each buffer (the IO buffer size) and interleaved channels.
    uint32_t frames = 0;
    uint32_t channels = 0;
    // What the device read this cycle; null for a device without input.
    const float* input = nullptr;
    // What the device will write this cycle, silent on entry; null for a
    // device without output.
    float* output = nullptr;
};

class IOClient {
public:
    virtual ~IOClient() = default;
    // Runs on the device's IO thread. Returns false when the client wants no
    // further cycles; the device keeps its IO run open until it is stopped.
    virtual bool process(const IOCycle& cycle) = 0;
};

}  // namespace halhost
