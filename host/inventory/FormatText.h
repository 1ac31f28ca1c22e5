// Stream formats and sample rates as people read them.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>

#include <string>

namespace halhost {

// "48000 Hz", "44100.5 Hz".
std::string sampleRateText(Float64 rate);
// "48000 Hz" for a single rate, "44100 Hz to 48000 Hz" for a range.
std::string rateRangeText(const AudioValueRange& range);
// "48000 Hz, 2 ch, 32-bit float, interleaved"; formats other than linear
// PCM show their format ID: "44100 Hz, 2 ch, 'aac '".
std::string formatText(const AudioStreamBasicDescription& format);

}  // namespace halhost
