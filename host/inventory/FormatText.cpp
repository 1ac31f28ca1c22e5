/*
 * Builds display text for Core Audio rates and formats, with sampleRateText underneath the other
 * two so that a rate reads alike alone, in a range and in a format line.
 */
#include "inventory/FormatText.h"

#include <cmath>
#include <cstdio>

#include "text/FourCharCode.h"

namespace halhost {

std::string sampleRateText(Float64 rate) {
    char text[64];
    // %g keeps six significant digits and would show 1411200 as 1.4112e+06, so whole rates go
    // through %.0f. NaN and infinity fail the first test and take the %g branch.
    if (std::isfinite(rate) && rate == std::floor(rate) && std::fabs(rate) < 1e15) {
        std::snprintf(text, sizeof text, "%.0f Hz", rate);
    } else {
        std::snprintf(text, sizeof text, "%g Hz", rate);
    }
    return text;
}

std::string rateRangeText(const AudioValueRange& range) {
    if (range.mMinimum == range.mMaximum) return sampleRateText(range.mMinimum);
    return sampleRateText(range.mMinimum) + " to " + sampleRateText(range.mMaximum);
}

std::string formatText(const AudioStreamBasicDescription& format) {
    std::string text = sampleRateText(format.mSampleRate) + ", " + std::to_string(format.mChannelsPerFrame) + " ch, ";
    // The bit depth, sample type and layout below are described for linear PCM alone.
    if (format.mFormatID != kAudioFormatLinearPCM) return text + fourCharCode(format.mFormatID);
    text += std::to_string(format.mBitsPerChannel) + "-bit ";
    // Float is tested first, so it wins when the signed integer flag is set as well.
    if ((format.mFormatFlags & kAudioFormatFlagIsFloat) != 0) {
        text += "float";
    } else if ((format.mFormatFlags & kAudioFormatFlagIsSignedInteger) != 0) {
        text += "signed integer";
    } else {
        text += "unsigned integer";
    }
    if ((format.mFormatFlags & kAudioFormatFlagIsBigEndian) != 0) text += " big-endian";
    text += (format.mFormatFlags & kAudioFormatFlagIsNonInterleaved) != 0 ? ", non-interleaved" : ", interleaved";
    return text;
}

}  // namespace halhost
