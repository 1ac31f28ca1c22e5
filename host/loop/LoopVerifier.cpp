#include "loop/LoopVerifier.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "PlugInFacts.h"
#include "loop/SpanRule.h"
#include "sound/FrameSource.h"

namespace halhost {
namespace {

// Frames are compared as their bytes: the check is bit for bit, and silence
// is what the plug-in gives where nothing was written, all bytes zero.
constexpr size_t kFrameBytes = qvfacts::kChannels * sizeof(float);

bool silent(const float* frame) {
    uint64_t bits = 0;
    std::memcpy(&bits, frame, sizeof bits);
    return bits == 0;
}
static_assert(kFrameBytes == sizeof(uint64_t));

bool same(const float* a, const float* b) { return std::memcmp(a, b, kFrameBytes) == 0; }

bool sameSample(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

int64_t truncated(Float64 sampleTime) { return static_cast<int64_t>(std::trunc(sampleTime)); }

}  // namespace

struct LoopVerifier::Read {
    int64_t start = 0;
    uint32_t frames = 0;
    Float64 cycleSampleTime = 0;
    uint64_t before = 0;
    uint64_t after = 0;
    // Waiting reads only: where their frames are kept.
    uint64_t kept = 0;
};

// Recorded frames that wait for the Feed's facts, in recording order.
struct LoopVerifier::Waiting {
    Waiting(size_t frameCapacity, size_t readCapacity, uint32_t bufferFrames)
        : frameCapacity(frameCapacity),
          // Left uninitialised: pages are touched only when a recording
          // has to wait.
          frames(new float[qvfacts::kChannels * frameCapacity]),
          reads(readCapacity),
          scratch(qvfacts::kChannels * bufferFrames) {}

    bool empty() const { return readCount == 0; }
    Read& front() { return reads[firstRead]; }

    size_t frameCapacity;
    std::unique_ptr<float[]> frames;
    uint64_t framesKept = 0;  // frames ever kept; frames in use end here
    uint64_t framesInUse = 0;
    std::vector<Read> reads;
    size_t firstRead = 0;
    size_t readCount = 0;
    std::vector<float> scratch;
};

LoopVerifier::LoopVerifier(PlayedFrames* played, size_t waitCapacity, uint32_t bufferFrames)
    : played_(played),
      waiting_(std::make_unique<Waiting>(waitCapacity, waitCapacity / std::max(bufferFrames, 1u) + 2, bufferFrames)) {}

LoopVerifier::~LoopVerifier() = default;

bool LoopVerifier::settled() const { return waiting_->empty(); }

// Inline: the common case of both checkInOnePiece() and checkSpan().
inline bool LoopVerifier::countIfExact(const float* recorded, const float* played, uint32_t count,
                                       Float64 latency) {
    if (std::memcmp(recorded, played, count * kFrameBytes) != 0) return false;
    if (!verdict_.latencyFrames) verdict_.latencyFrames = latency;
    verdict_.exact += count;
    return true;
}

inline void LoopVerifier::passCyclesBefore(int64_t sampleTime, uint64_t added) {
    while (cursor_ < added && played_->cycle(cursor_).start + played_->cycle(cursor_).frames <= sampleTime) ++cursor_;
}

// Inline, into check(), the one caller, on every microphone cycle.
inline bool LoopVerifier::checkInOnePiece(const IOCycle& read) {
    if (played_ == nullptr) return false;
    const int64_t start = truncated(read.inputSampleTime);
    const uint64_t added = played_->cyclesAdded();
    passCyclesBefore(start, added);
    if (cursor_ == added) return false;
    const PlayedCycle& cycle = played_->cycle(cursor_);
    const int64_t offset = start - cycle.start;
    if (offset < 0 || offset + read.frames > cycle.inputFrames) return false;
    // The cycles' sample times only grow: if the newest has not reached a
    // ring past the read, no write has reused its frames' place.
    const PlayedCycle& newest = played_->cycle(added - 1);
    if (newest.start + newest.frames > start + qvfacts::kRingFrames) return false;
    SpanStamps stamps;
    stamps.readBefore = read.sequenceBeforeInput;
    stamps.readAfter = read.sequenceAfterInput;
    stamps.writeBegan = cycle.writeBegan;
    stamps.writeEnded = cycle.writeEnded.load(std::memory_order_acquire);
    if (spanRule(stamps, false) != SpanRule::exact) return false;
    return countIfExact(read.input, played_->frames(cycle) + qvfacts::kChannels * offset, read.frames,
                        read.cycleSampleTime - cycle.cycleSampleTime);
}

void LoopVerifier::check(const IOCycle& cycle) {
    if (!verdict_.firstRecordedSampleTime) verdict_.firstRecordedSampleTime = truncated(cycle.inputSampleTime);
    verdict_.recordedFrames += cycle.frames;
    if (!waiting_->empty()) drain(false);
    // The common case first, straight from the cycle: on a short cycle the
    // stores of building a Read cost as much as the check.
    if (waiting_->empty() && checkInOnePiece(cycle)) {
        played_->release(cursor_);
        return;
    }

    Read read;
    read.start = truncated(cycle.inputSampleTime);
    read.frames = cycle.frames;
    read.cycleSampleTime = cycle.cycleSampleTime;
    read.before = cycle.sequenceBeforeInput;
    read.after = cycle.sequenceAfterInput;
    if (waiting_->empty()) {
        const uint32_t decided = classify(read, cycle.input, false);
        if (decided < read.frames) keep(read, cycle.input, decided);
    } else {
        keep(read, cycle.input, 0);
    }
    // Cycles passed are read no more: their room goes back to the player.
    if (played_ != nullptr) played_->release(cursor_);
}

void LoopVerifier::keep(const Read& read, const float* frames, uint32_t from) {
    Waiting& w = *waiting_;
    const uint32_t count = read.frames - from;
    const size_t capacity = w.frameCapacity;
    if (!error_.empty()) return;
    if (w.readCount == w.reads.size() || w.framesInUse + count > capacity) {
        error_ = "the Feed device's IO fell more than " + std::to_string(capacity) +
                 " frames behind the microphone's; the host keeps no more of the recording for the check";
        return;
    }
    Read kept = read;
    kept.start += from;
    kept.frames = count;
    kept.kept = w.framesKept;
    for (uint32_t done = 0; done < count;) {
        const size_t at = (w.framesKept + done) % capacity;
        const size_t span = std::min<size_t>(count - done, capacity - at);
        std::memcpy(&w.frames[qvfacts::kChannels * at], frames + qvfacts::kChannels * (from + done), span * kFrameBytes);
        done += static_cast<uint32_t>(span);
    }
    w.framesKept += count;
    w.framesInUse += count;
    w.reads[(w.firstRead + w.readCount) % w.reads.size()] = kept;
    ++w.readCount;
}

void LoopVerifier::drain(bool final) {
    Waiting& w = *waiting_;
    const size_t capacity = w.frameCapacity;
    while (!w.empty()) {
        Read& read = w.front();
        for (uint32_t done = 0; done < read.frames;) {
            const size_t at = (read.kept + done) % capacity;
            const size_t span = std::min<size_t>(read.frames - done, capacity - at);
            std::memcpy(&w.scratch[qvfacts::kChannels * done], &w.frames[qvfacts::kChannels * at], span * kFrameBytes);
            done += static_cast<uint32_t>(span);
        }
        const uint32_t decided = classify(read, w.scratch.data(), final);
        w.framesInUse -= decided;
        if (decided < read.frames) {
            read.start += decided;
            read.frames -= decided;
            read.kept += decided;
            return;
        }
        w.firstRead = (w.firstRead + 1) % w.reads.size();
        --w.readCount;
    }
}

// A run of recorded frames that are input frames of one Feed cycle, all
// under one rule.
struct LoopVerifier::Span {
    const float* recorded = nullptr;
    const float* played = nullptr;  // the same frames as the log kept them
    uint64_t inputFrame = 0;  // the first frame's place in the input
    int64_t sampleTime = 0;   // and its sample time
    uint32_t count = 0;
    // From the Feed cycle that played the frames to the microphone cycle
    // that read them.
    Float64 latency = 0;
    // Under beingReplaced: the Feed cycle whose write reuses the frames'
    // place a ring later.
    const PlayedCycle* replacing = nullptr;
};

uint32_t LoopVerifier::classify(const Read& read, const float* frames, bool final) {
    // Closed first: a closed log has all its cycles counted.
    const bool closed = played_ == nullptr || final || played_->closed();
    const uint64_t added = played_ != nullptr ? played_->cyclesAdded() : 0;

    uint32_t i = 0;
    while (i < read.frames) {
        const int64_t t = read.start + i;
        const float* recorded = frames + qvfacts::kChannels * i;
        const uint32_t left = read.frames - i;
        passCyclesBefore(t, added);
        if (cursor_ == added) {
            if (!closed) return i;
            outside(recorded, t, left);
            i += left;
            continue;
        }
        const PlayedCycle& cycle = played_->cycle(cursor_);
        if (t < cycle.start) {
            const auto count = static_cast<uint32_t>(std::min<int64_t>(left, cycle.start - t));
            outside(recorded, t, count);
            i += count;
            continue;
        }
        const auto offset = static_cast<uint32_t>(t - cycle.start);
        if (offset >= cycle.inputFrames) {
            const uint32_t count = std::min(left, cycle.frames - offset);
            outside(recorded, t, count);
            i += count;
            continue;
        }

        // The first write that reuses these frames' place in the ring, a
        // ring's length later, if it was played.
        const int64_t later = t + qvfacts::kRingFrames;
        wrapCursor_ = std::max(wrapCursor_, cursor_);
        while (wrapCursor_ < added &&
               played_->cycle(wrapCursor_).start + played_->cycle(wrapCursor_).frames <= later) {
            ++wrapCursor_;
        }
        SpanStamps stamps;
        stamps.readBefore = read.before;
        stamps.readAfter = read.after;
        stamps.writeBegan = cycle.writeBegan;
        stamps.writeEnded = cycle.writeEnded.load(std::memory_order_acquire);
        const PlayedCycle* rewrite = wrapCursor_ < added ? &played_->cycle(wrapCursor_) : nullptr;
        if (rewrite != nullptr) {
            stamps.rewritten = true;
            stamps.rewriteBegan = rewrite->writeBegan;
            stamps.rewriteEnded = rewrite->writeEnded.load(std::memory_order_acquire);
        }
        const SpanRule rule = spanRule(stamps, final);
        if (rule == SpanRule::undecided) return i;

        Span span;
        span.recorded = recorded;
        span.played = played_->frames(cycle) + qvfacts::kChannels * offset;
        span.inputFrame = cycle.firstInputFrame + offset;
        span.sampleTime = t;
        span.count = std::min(left, cycle.inputFrames - offset);
        span.latency = read.cycleSampleTime - cycle.cycleSampleTime;
        if (rule == SpanRule::gone || rule == SpanRule::beingReplaced) {
            span.replacing = rewrite;
            // A write that starts past the place silences the gap up to it.
            const int64_t reach = later < rewrite->start ? rewrite->start : rewrite->start + rewrite->frames;
            span.count = static_cast<uint32_t>(std::min<int64_t>(span.count, reach - later));
        }
        checkSpan(rule, span);
        i += span.count;
    }
    return read.frames;
}

void LoopVerifier::outside(const float* recorded, int64_t sampleTime, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) {
        if (silent(recorded + qvfacts::kChannels * k)) {
            ++verdict_.silentOutside;
        } else {
            ++verdict_.soundingOutside;
            if (!verdict_.firstSoundingOutside) verdict_.firstSoundingOutside = sampleTime + k;
        }
    }
}

void LoopVerifier::checkSpan(SpanRule rule, const Span& span) {
    if (rule == SpanRule::exact) {
        // The common case: whole spans that came back bit for bit.
        if (countIfExact(span.recorded, span.played, span.count, span.latency)) return;
    }
    for (uint32_t k = 0; k < span.count; ++k) {
        const float* got = span.recorded + qvfacts::kChannels * k;
        const float* expected = span.played + qvfacts::kChannels * k;
        const bool isExact = same(got, expected);
        const bool isSilent = silent(got);
        bool right = false;
        switch (rule) {
        case SpanRule::exact: right = isExact; break;
        case SpanRule::silent:
            right = isSilent;
            if (right) ++verdict_.lostToLateFeed;
            break;
        case SpanRule::either:
            right = isExact || isSilent;
            if (!isExact && isSilent) {
                ++verdict_.lostToLateFeed;
                ++verdict_.lostRacing;
            }
            break;
        case SpanRule::gone:
            right = isSilent;
            if (right) ++verdict_.lostToLateMicrophone;
            break;
        case SpanRule::beingReplaced: {
            // Sample by sample the old frame, the new one or silence.
            const int64_t at = span.sampleTime + qvfacts::kRingFrames + k - span.replacing->start;
            static constexpr float kSilence[2] = {0, 0};
            const float* replacement =
                at >= 0 && at < static_cast<int64_t>(span.replacing->inputFrames)
                    ? played_->frames(*span.replacing) + qvfacts::kChannels * static_cast<size_t>(at)
                    : kSilence;
            right = true;
            for (uint32_t channel = 0; channel < qvfacts::kChannels; ++channel) {
                right = right && (sameSample(got[channel], expected[channel]) ||
                                  sameSample(got[channel], replacement[channel]) || sameSample(got[channel], 0.0f));
            }
            if (right && !isExact) ++verdict_.lostToLateMicrophone;
            break;
        }
        case SpanRule::undecided: break;
        }
        if (!right) {
            ++verdict_.wrong;
            if (!verdict_.firstWrong) {
                verdict_.firstWrong = WrongFrame{span.inputFrame + k, span.sampleTime + k, {expected[0], expected[1]},
                                                 {got[0], got[1]}};
            }
        } else if (isExact && (rule == SpanRule::exact || rule == SpanRule::either ||
                               rule == SpanRule::beingReplaced)) {
            ++verdict_.exact;
            if (!verdict_.latencyFrames) verdict_.latencyFrames = span.latency;
        }
    }
}

LoopVerdict LoopVerifier::finish() {
    drain(true);
    return verdict_;
}

}  // namespace halhost
