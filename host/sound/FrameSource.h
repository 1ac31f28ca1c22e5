// Where the loop's frames come from. Frames are stereo, interleaved 32-bit
// float: the microphone's own format, so nothing is converted between a
// source, the plug-in and a sink.
#pragma once

#include <cstddef>
#include <cstdint>

#include "PlugInFacts.h"

namespace halhost {

// The length of a source that cannot tell it in advance (a pipe).
constexpr uint64_t kUnknownLength = UINT64_MAX;

class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Fills up to `frames` frames; returns how many it gave, fewer only at
    // the end. Throws std::runtime_error when reading fails.
    virtual size_t read(float* interleaved, size_t frames) = 0;
    // Frames in the whole source, as announced (kUnknownLength if it
    // cannot say); a source that gives fewer ended early.
    virtual uint64_t length() const = 0;
};

}  // namespace halhost
