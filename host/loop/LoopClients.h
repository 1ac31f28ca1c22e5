// The two clients of a loop: the player, an application playing a sound into
// the Feed device, and the recorder, a call application listening to the
// microphone. Each runs on its own device's IO thread; what they tell each
// other crosses threads through atomics.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "sound/FrameSink.h"
#include "sound/FrameSource.h"
#include "io/IOClient.h"
#include "loop/LoopVerifier.h"

namespace halhost {

class FeedPlayer final : public IOClient {
public:
    explicit FeedPlayer(FrameSource& source) : source_(source) {}
    bool process(const IOCycle& cycle) override;

    // Sample time one past the input's last frame, once all of it was
    // played (or the source failed); +infinity until then.
    Float64 inputEnd() const;

    // Read after the player's cycles have ended.
    std::optional<Float64> firstCycle() const { return firstCycle_; }
    std::optional<Float64> firstOutputTime() const { return firstOutputTime_; }
    uint64_t framesPlayed() const { return played_; }
    const std::string& error() const { return error_; }

private:
    FrameSource& source_;
    std::optional<Float64> firstCycle_;
    std::optional<Float64> firstOutputTime_;
    uint64_t played_ = 0;
    bool ended_ = false;
    std::string error_;
    std::atomic<Float64> inputEnd_{std::numeric_limits<Float64>::infinity()};
};

class MicrophoneRecorder final : public IOClient {
public:
    // `player` tells when the input has passed; without one the recorder
    // stops after frameLimit frames. `sink` may be null: the recording is
    // then only checked.
    MicrophoneRecorder(LoopVerifier& verifier, FrameSink* sink, const FeedPlayer* player,
                       uint64_t frameLimit = std::numeric_limits<uint64_t>::max())
        : verifier_(verifier), sink_(sink), player_(player), frameLimit_(frameLimit) {}
    bool process(const IOCycle& cycle) override;

    // Any thread, for progress: frames recorded so far.
    uint64_t framesRecorded() const;

    // Read after the recorder's cycles have ended.
    std::optional<Float64> firstInputTime() const { return firstInputTime_; }
    const std::string& error() const { return error_; }

private:
    LoopVerifier& verifier_;
    FrameSink* sink_;
    const FeedPlayer* player_;
    uint64_t frameLimit_;
    std::optional<Float64> firstInputTime_;
    std::string error_;
    std::atomic<uint64_t> recorded_{0};
};

}  // namespace halhost
