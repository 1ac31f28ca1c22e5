// An IO engine whose devices are the system's: each started device gets an
// IOProc (AudioDeviceCreateIOProcID, AudioDeviceStart), and each call of it
// is handed to the device's client as the same IOCycle the host's own engines
// give, so the loop, its checks and its report are shared.
//
// The system runs the devices and calls the IOProcs on its own threads; the
// engine sees neither the plug-in's calls nor its errors, only the time
// stamps and buffers each IOProc gets.
#pragma once

#include <memory>

#include "io/IOEngine.h"

namespace halhost {

// Devices' buffer sizes are the caller's to set (setBufferFrames) before
// they start.
std::unique_ptr<IOEngine> makeSystemEngine();

// The IOProc's arithmetic, on the device's own sample times (the input
// buffer's, or the output buffer's for a device without input): the
// IOProc's inNow is when its thread woke, scheduling delay included, so it
// measures the thread, not the device.
//
// The cycle's boundary, placed as the host's own engines place the two
// buffers around it: the input buffer ends a safety offset before it, the
// output buffer begins one buffer and a safety offset after it.
Float64 cycleBoundary(bool deviceTimeIsInput, Float64 deviceSampleTime, uint32_t frames, const DeviceIOFacts& facts);

// How late a cycle was, from how far the device's sample time moved since the
// previous cycle: by more than the buffer, the system skipped ahead over time
// its client missed. Late when by more than a quarter buffer.
struct CycleGap {
    bool late = false;
    int64_t latenessNanoseconds = 0;
};
CycleGap gapSincePreviousCycle(Float64 previousSampleTime, Float64 sampleTime, uint32_t frames, Float64 sampleRate);

}  // namespace halhost
