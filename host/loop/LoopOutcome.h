// What a loop's result comes to: the verdict a user reads in the report, and
// the exit status with the one line of a failed run. Said once, here, so
// that the report and the status never disagree.
#pragma once

#include <string>

#include "loop/LoopRun.h"

namespace halhost {

struct LoopOutcome {
    enum class Kind {
        // Every played frame came back unchanged, or silent where the
        // machine was late.
        match,
        // A frame came back wrong, something sounded where nothing was
        // played, or the plug-in answered an IO call with an error.
        mismatch,
        // Sound was played, none came back, and something other than the
        // plug-in explains it (silenceCause).
        silentThroughout,
        // The host failed before the check was complete.
        hostFailed,
        // Nothing was played, so nothing was checked.
        nothingPlayed,
        // Checked in full and right, but the recording could not be put at OUT.
        notPutAtOut,
    };
    Kind kind = Kind::hostFailed;
    // The report's verdict line, after "verdict:".
    std::string verdict;
    // Empty when the run succeeded (exit status 0); else the one line the
    // run fails with (exit status 1).
    std::string failure;

    bool succeeded() const { return failure.empty(); }
    // Whether the recording is worth putting at OUT: it is for a run that
    // was checked (one that does not match is kept to be looked at), and
    // never for a run that failed or played nothing, which leaves OUT as
    // it was.
    bool keepsRecording() const { return kind == Kind::match || kind == Kind::mismatch; }
};

LoopOutcome loopOutcome(const LoopResult& result);

}  // namespace halhost
