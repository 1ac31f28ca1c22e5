#include "io/DeviceTimeline.h"

#include <cmath>

namespace halhost {

Float64 DeviceTimeline::firstBoundaryAtOrAfter(uint64_t hostTime, uint32_t bufferFrames) const {
    // Signed difference: the zero time stamp may lie after the given time.
    const Float64 elapsedTicks = hostTime >= zeroHostTime_ ? static_cast<Float64>(hostTime - zeroHostTime_)
                                                           : -static_cast<Float64>(zeroHostTime_ - hostTime);
    const Float64 sampleTime = zeroSampleTime_ + elapsedTicks / hostTicksPerFrame_;
    Float64 boundary = std::ceil(sampleTime / bufferFrames) * bufferFrames;
    // The ceiling in hostTimeOf can put a boundary a tick after hostTime; it
    // still counts as at or after it, so no step back is needed, but a
    // boundary that maps before hostTime must move one buffer on.
    if (hostTimeOf(boundary) < hostTime) boundary += bufferFrames;
    return boundary;
}

}  // namespace halhost
