#include "loop/LoopReport.h"

#include <cstdio>
#include <ostream>
#include <string>

#include "text/Printable.h"

namespace halhost {
namespace {

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string framesText(uint64_t frames, double rate) {
    return std::to_string(frames) + " frames (" + fixed(frames / rate, 2) + " s)";
}

}  // namespace

void printLoopReport(std::ostream& out, const LoopResult& result, uint32_t bufferFrames) {
    const LoopVerdict& verdict = result.verdict;
    const double rate = result.sampleRate > 0 ? result.sampleRate : 48000;
    out << "played:      " << framesText(result.framesPlayed, rate) << " into the Feed device\n";
    out << "recorded:    " << framesText(result.framesRecorded, rate) << " from the microphone\n";
    if (verdict.offset) {
        out << "offset:      input frame 0 at recording frame " << *verdict.offset;
        if (result.expectedOffset == verdict.offset) {
            out << ", the sample time it was played at\n";
        } else if (result.expectedOffset) {
            out << ", but it was played at the sample time of recording frame " << *result.expectedOffset << "\n";
        } else {
            out << "\n";
        }
        out << "silence:     " << verdict.silenceBefore << " frames before the input"
            << (verdict.noiseAfter == 0 ? ", and silence after it" : ", but " + std::to_string(verdict.noiseAfter) +
                                                                         " sounding frames after it")
            << "\n";
        out << "bit-exact:   ";
        if (verdict.framesDiffering == 0) {
            out << "yes, all " << verdict.framesCompared << " input frames\n";
        } else {
            out << "no, " << verdict.framesDiffering << " of " << result.inputFrames
                << " input frames differ or are missing, the first at input frame "
                << verdict.firstDifferingInputFrame.value_or(0) << "\n";
        }
    } else if (verdict.inputSilent) {
        out << "recording:   silent, as the input is\n";
    } else {
        out << "recording:   silent: nothing played into the Feed device came out of the microphone\n";
    }
    if (result.latencyFrames) {
        out << "latency:     " << fixed(*result.latencyFrames, 0) << " frames ("
            << fixed(*result.latencyFrames * 1000 / rate, 2) << " ms) from Feed to microphone; expected "
            << fixed(result.expectedLatencyFrames, 0) << " = 2 x " << bufferFrames
            << "-frame buffers + safety offsets\n";
    }
    out << "late cycles: " << result.lateCycles << "\n";
    const double audioSeconds = result.framesRecorded / rate;
    if (result.wallSeconds > 0) {
        out << "speed:       " << fixed(audioSeconds / result.wallSeconds, 1) << "x real time, "
            << fixed(100 * result.secondsInPlugIn / result.wallSeconds, 1) << "% of it inside the plug-in's calls\n";
    }
    if (!result.error.empty()) out << "error:       " << printable(result.error) << "\n";
    out << "verdict:     "
        << (result.matches() ? "MATCH: the microphone gave back the input unchanged"
                             : "MISMATCH: the microphone did not give back the input unchanged")
        << std::endl;
}

}  // namespace halhost
