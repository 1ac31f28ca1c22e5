/*
 * Prints a finished result as labelled lines in a fixed order, from what was played down to the
 * verdict. Frame counts are turned into time with a single rate, and lines whose figure was not
 * measured or whose message is empty are left out. The verdict is not worked out here but taken
 * from loopOutcome, so the fields it reads, including those the caller sets, must be final before
 * printing.
 */
#include "loop/LoopReport.h"

#include <cstdio>
#include <ostream>
#include <string>

#include "loop/LoopOutcome.h"
#include "text/Printable.h"

namespace halhost {
namespace {

// Text that does not fit the buffer is cut short, not overrun, because snprintf is given its size.
std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// "1 frame", "2 frames".
std::string counted(uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The rate is a double, so the division keeps fractions: 72000 frames at 48000 give "72000 frames
// (1.50 s)".
std::string framesText(uint64_t frames, double rate) {
    return counted(frames, "frame", "frames") + " (" + fixed(frames / rate, 2) + " s)";
}

// Nine significant digits tell any two different finite floats apart, so samples that differ in
// the last bit also print differently.
std::string frameText(const std::array<float, 2>& frame) {
    char text[64];
    std::snprintf(text, sizeof text, "(%.9g, %.9g)", static_cast<double>(frame[0]), static_cast<double>(frame[1]));
    return text;
}

}  // namespace

void printLoopReport(std::ostream& out, const LoopResult& result) {
    const LoopVerdict& verdict = result.verdict;
    // The fallback keeps the divisions below from dividing by zero when no rate is known.
    const double rate = result.sampleRate > 0 ? result.sampleRate : 48000;
    out << "played:      " << framesText(result.framesPlayed, rate) << " into the Feed device";
    if (result.firstPlayedSampleTime && result.framesPlayed > 0) {
        out << ", from sample time " << fixed(*result.firstPlayedSampleTime, 0);
    }
    out << "\n";
    out << "recorded:    " << framesText(result.framesRecorded, rate) << " from the microphone";
    if (verdict.firstRecordedSampleTime) out << ", from sample time " << *verdict.firstRecordedSampleTime;
    out << "\n";
    out << "exact:       " << counted(verdict.exact, "input frame", "input frames")
        << " came back bit for bit at the sample time "
        << (verdict.exact == 1 ? "it was" : "they were") << " played at\n";
    out << "lost:        ";
    if (verdict.lost() == 0) {
        out << "none to the machine's lateness\n";
    } else {
        out << framesText(verdict.lost(), rate) << " came back silent because the machine was late, not the plug-in:";
        if (verdict.lostToLateFeed > 0) {
            out << " " << verdict.lostToLateFeed << " written by the Feed's IO after the microphone had read "
                << (verdict.lostToLateFeed == 1 ? "it" : "them");
            // Given in parentheses as a share of the late Feed frames, not as a further loss to
            // add up.
            if (verdict.lostRacing > 0) {
                out << " (" << verdict.lostRacing << " while it read " << (verdict.lostRacing == 1 ? "it" : "them")
                    << ")";
            }
        }
        if (verdict.lostToLateMicrophone > 0) {
            // The semicolon is needed only when the Feed's clause was printed before this one.
            out << (verdict.lostToLateFeed > 0 ? ";" : "") << " " << verdict.lostToLateMicrophone
                << " read by the microphone's IO after the Feed had moved a ring's length past "
                << (verdict.lostToLateMicrophone == 1 ? "it" : "them");
        }
        out << "\n";
    }
    out << "wrong:       ";
    // The presence of a first wrong frame, not the count, decides between the details and "none".
    if (verdict.firstWrong) {
        const WrongFrame& first = *verdict.firstWrong;
        out << counted(verdict.wrong, "input frame", "input frames") << ", the first input frame " << first.inputFrame << " at sample time "
            << first.sampleTime << ": played " << frameText(first.played) << ", came back "
            << frameText(first.recorded) << "\n";
    } else {
        out << "none\n";
    }
    // The total covers both kinds: 1000 silent and 3 sounding frames print as 1003, followed by
    // "but 3 of them sounded".
    out << "silence:     "
        << counted(verdict.silentOutside + verdict.soundingOutside, "recorded frame", "recorded frames")
        << " where nothing was played";
    if (verdict.soundingOutside == 0) {
        out << ", all silent\n";
    } else {
        out << ", but " << verdict.soundingOutside << " of them sounded, the first at sample time "
            << verdict.firstSoundingOutside.value_or(0) << "\n";
    }
    if (verdict.latencyFrames) {
        // 1024 frames at 48000 come to 1024 * 1000 / 48000 = 21.33 ms.
        out << "latency:     " << fixed(*verdict.latencyFrames, 0)
            << (*verdict.latencyFrames == 1 ? " frame (" : " frames (")
            << fixed(*verdict.latencyFrames * 1000 / rate, 2) << " ms) from Feed cycle to microphone cycle; expected ";
        // The expected figure already includes the safety offsets: two 512-frame buffers and
        // offsets of 30 in total print as "1054 = 2 x 512-frame buffers + safety offsets".
        if (result.feedBufferFrames == result.microphoneBufferFrames) {
            out << fixed(result.expectedLatencyFrames, 0) << " = 2 x " << result.microphoneBufferFrames
                << "-frame buffers";
        } else {
            // Cycles of two sizes line up only now and then; in between, a
            // frame is read sooner.
            out << "at most " << fixed(result.expectedLatencyFrames, 0) << " = " << result.feedBufferFrames
                << "-frame Feed buffer + " << result.microphoneBufferFrames << "-frame microphone buffer";
        }
        out << " + safety offsets\n";
    }
    // The lateness is held in nanoseconds, so dividing by 1e6 gives milliseconds.
    out << "late cycles: " << result.lateCycles << " began more than a quarter buffer late; the latest by "
        << fixed(static_cast<double>(result.worstLateness.count()) / 1e6, 2) << " ms\n";
    // Speed is measured on recorded frames, not played ones: 480000 frames at 48000 are 10 s of
    // audio, and 4 s of wall time make that 2.5x.
    const double audioSeconds = result.framesRecorded / rate;
    if (result.wallSeconds > 0) {
        out << "speed:       " << fixed(audioSeconds / result.wallSeconds, 1) << "x real time";
        // runLoop adds up the time of both devices, so calls that overlap on two IO threads count
        // twice and the share can pass 100%.
        if (result.secondsInPlugIn) {
            out << ", " << fixed(100 * *result.secondsInPlugIn / result.wallSeconds, 1)
                << "% of it inside the plug-in's calls\n";
        } else {
            out << " (the plug-in's calls are the system's, not timed here)\n";
        }
    }
    // These three messages do not exclude one another; each is printed whenever it is set, even if
    // the verdict below rests on just one of them.
    if (!result.ioError.empty()) out << "plug-in:     " << printable(result.ioError) << "\n";
    if (!result.error.empty()) out << "error:       " << printable(result.error) << " (the host's own failure)\n";
    if (!result.commitError.empty()) out << "OUT:         " << printable(result.commitError) << "\n";
    out << "verdict:     " << printable(loopOutcome(result).verdict);
    out << std::endl;
}

}  // namespace halhost
