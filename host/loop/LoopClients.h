// The two clients of a loop: the player, an application playing a sound into
// the Feed device, and the recorder, a call application listening to the
// microphone. Each runs on its own device's IO thread; what they tell each
// other crosses threads through atomics and the played-frames log.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "io/IOClient.h"
#include "loop/LoopVerifier.h"
#include "loop/PlayedFrames.h"
#include "sound/FrameSink.h"
#include "sound/FrameSource.h"

namespace halhost {

class FeedPlayer final : public IOClient {
public:
    // Each input frame is read from `source` once, played, and kept in
    // `played` until the check has seen it come back.
    FeedPlayer(FrameSource& source, PlayedFrames& played) : source_(source), played_(played) {}
    bool process(const IOCycle& cycle) override;
    bool fillsOutput() const override { return true; }
    // The input is played straight from the played-frames log.
    float* ownOutput(uint32_t frames, uint32_t channels) override;

    // Sample time one past the input's last frame, once all of it was
    // played (or the source failed); +infinity until then.
    Float64 inputEnd() const;

    // Read after the player's cycles have ended.
    std::optional<Float64> firstOutputTime() const { return firstOutputTime_; }
    uint64_t framesPlayed() const { return played_.inputFramesAdded(); }
    // True once an input sample that was played was not zero.
    bool inputSounded() const { return inputSounded_; }
    // The host's own failure: the input could not be read in full, or the
    // check could not keep up.
    const std::string& error() const { return error_; }

private:
    void end(Float64 sampleTime);

    FrameSource& source_;
    PlayedFrames& played_;
    std::optional<Float64> firstOutputTime_;
    bool ended_ = false;
    bool inputSounded_ = false;
    std::string error_;
    std::atomic<Float64> inputEnd_{std::numeric_limits<Float64>::infinity()};
};

class MicrophoneRecorder final : public IOClient {
public:
    // `player` tells when the input has passed; the recorder stops once the
    // microphone has read the last played sample time and every recorded
    // frame is checked. Without a player it stops after frameLimit frames.
    // `sink` may be null: the recording is then only checked.
    MicrophoneRecorder(LoopVerifier& verifier, FrameSink* sink, const FeedPlayer* player,
                       uint64_t frameLimit = std::numeric_limits<uint64_t>::max())
        : verifier_(verifier), sink_(sink), player_(player), frameLimit_(frameLimit) {}
    bool process(const IOCycle& cycle) override;

    // Any thread, for progress: frames recorded so far.
    uint64_t framesRecorded() const;

    // Read after the recorder's cycles have ended.
    const std::string& error() const { return error_; }
    // True once any recorded sample was not zero.
    bool heardSound() const { return heardSound_; }

private:
    LoopVerifier& verifier_;
    FrameSink* sink_;
    const FeedPlayer* player_;
    uint64_t frameLimit_;
    std::string error_;
    bool heardSound_ = false;
    std::atomic<uint64_t> recorded_{0};
};

}  // namespace halhost
