/*
 * Sorts a loop's result into one kind with its verdict and failure lines, through a chain of tests
 * in which the first that holds decides. Evidence against the plug-in is tested before the host's
 * own error, so a wrong frame still reads as a mismatch when the host failed too. The two
 * shorthands of LoopResult run the whole chain again on each call, so they follow fields the
 * caller sets after the loop.
 */
#include "loop/LoopOutcome.h"

namespace halhost {
namespace {

// Both ways the check can stop short must read alike to a user.
constexpr const char* kHostFailedVerdict =
    "NONE: the host failed before the check was complete; nothing checked was wrong";

}  // namespace

LoopOutcome loopOutcome(const LoopResult& result) {
    const LoopVerdict& verdict = result.verdict;
    using Kind = LoopOutcome::Kind;
    LoopOutcome outcome;
    // Lost frames are left out: lateness of the machine is not held against the plug-in.
    const bool pluginAtFault = verdict.wrong > 0 || verdict.soundingOutside > 0 || !result.ioError.empty();
    // Has to come before the mismatch test, which the same wrong frames would satisfy. If no frame
    // is wrong, silence alone does not end here.
    if (!result.silenceCause.empty() && !result.recordedSound && result.framesPlayed > 0 && verdict.wrong > 0 &&
        result.ioError.empty()) {
        outcome.kind = Kind::silentThroughout;
        outcome.failure = "the recording is silent from start to end; " + result.silenceCause;
        outcome.verdict = "NONE: " + outcome.failure;
    } else if (pluginAtFault) {
        outcome.kind = Kind::mismatch;
        outcome.verdict = "MISMATCH: the microphone did not give back the input unchanged";
        outcome.failure = "the recording does not match the input";
    } else if (!result.error.empty()) {
        // No failure line is set in this branch; the last step fills it from result.error, which
        // is not empty here.
        outcome.kind = Kind::hostFailed;
        outcome.verdict = kHostFailedVerdict;
    } else if (result.framesPlayed == 0) {
        outcome.kind = Kind::nothingPlayed;
        outcome.verdict = "NONE: nothing was played into the Feed device, so nothing was checked";
        outcome.failure = "nothing was played, so nothing was checked";
    } else if (verdict.checked() < result.framesPlayed) {
        // LoopRun names the frames never read back as an error; a result
        // put together otherwise is still not a match.
        outcome.kind = Kind::hostFailed;
        // For example, 48000 frames played and 47990 checked, with no error recorded, end here.
        outcome.verdict = kHostFailedVerdict;
        outcome.failure = "not every played frame was checked";
    } else if (!result.commitError.empty()) {
        // Tested last, so a commit error does not hide a mismatch or a host failure.
        outcome.kind = Kind::notPutAtOut;
        outcome.verdict = "NONE: every input frame was checked and none was wrong, but the recording could not be "
                          "put at OUT";
        outcome.failure = result.commitError;
    } else {
        outcome.kind = Kind::match;
        if (verdict.lost() == 0) {
            outcome.verdict = "MATCH: the microphone gave back the input unchanged";
        } else {
            outcome.verdict = "MATCH: every input frame the machine delivered in time came back unchanged";
        }
        // Only the verdict is qualified; kind and failure stay as they are, so the run still
        // succeeds.
        if (!result.inputSounded) {
            outcome.verdict += "; but the input is silent from start to end, which a microphone that gives back "
                               "only silence matches too";
        }
    }
    // The host's own failure is the line to end with, whatever the verdict.
    if (!result.error.empty()) outcome.failure = result.error;
    // Only a match arrives here with an empty failure, which is what succeeded() tests.
    return outcome;
}

bool LoopResult::matches() const { return loopOutcome(*this).kind == LoopOutcome::Kind::match; }

bool LoopResult::silentThroughout() const {
    return loopOutcome(*this).kind == LoopOutcome::Kind::silentThroughout;
}

}  // namespace halhost
