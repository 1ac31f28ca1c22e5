// Where the recording goes, in the loop's frame format (sound/FrameSource.h).
#pragma once

#include <cstddef>

namespace halhost {

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // Throws std::runtime_error when writing fails.
    virtual void write(const float* interleaved, size_t frames) = 0;
};

}  // namespace halhost
