#include "loop/LoopVerifier.h"

#include <algorithm>
#include <cstring>

namespace halhost {
namespace {

constexpr size_t kReferenceBlockFrames = 4096;

// A stereo float frame as its 8 bytes: the check is bit for bit, and silence
// is what the plug-in gives where nothing was played, all bytes zero.
uint64_t frameBits(const float* frame) {
    uint64_t bits = 0;
    std::memcpy(&bits, frame, sizeof bits);
    return bits;
}
static_assert(sizeof(float) * kLoopChannels == sizeof(uint64_t));

}  // namespace

LoopVerifier::LoopVerifier(FrameSource& reference)
    : reference_(reference), block_(kReferenceBlockFrames * kLoopChannels) {}

bool LoopVerifier::nextReferenceFrame(uint64_t& frame) {
    if (blockNext_ == blockFrames_) {
        if (referenceDone_) return false;
        blockFrames_ = reference_.read(block_.data(), kReferenceBlockFrames);
        blockNext_ = 0;
        if (blockFrames_ < kReferenceBlockFrames) referenceDone_ = true;
        if (blockFrames_ == 0) return false;
    }
    frame = frameBits(&block_[kLoopChannels * blockNext_++]);
    ++referenceRead_;
    return true;
}

bool LoopVerifier::checkSpanEqual(const float* interleaved, size_t frames) {
    const size_t span = std::min(frames, blockFrames_ - blockNext_);
    if (span == 0 || std::memcmp(interleaved, &block_[kLoopChannels * blockNext_], span * kLoopChannels * sizeof(float)) != 0) {
        return false;
    }
    blockNext_ += span;
    referenceRead_ += span;
    verdict_.recordedFrames += span;
    verdict_.framesCompared += span;
    lastSpan_ = span;
    return true;
}

void LoopVerifier::check(const float* interleaved, size_t frames, Float64 cycleSampleTime) {
    // Once the input is found, whole spans that equal it are passed at once;
    // only a span that differs is looked at frame by frame.
    while (verdict_.offset && frames > 0 && checkSpanEqual(interleaved, frames)) {
        interleaved += kLoopChannels * lastSpan_;
        frames -= lastSpan_;
    }
    for (size_t i = 0; i < frames; ++i) {
        const uint64_t recorded = frameBits(interleaved + kLoopChannels * i);
        const uint64_t recordedIndex = verdict_.recordedFrames++;
        uint64_t expected = 0;
        if (!verdict_.offset) {
            if (recorded == 0) {
                ++verdict_.silenceBefore;
                continue;
            }
            // The first sound: it must be the input's first sounding frame.
            bool found = false;
            while (!verdict_.inputSilent && (found = nextReferenceFrame(expected)) && expected == 0) {
            }
            if (!found) {
                verdict_.inputSilent = true;
                ++verdict_.noiseAfter;
                continue;
            }
            verdict_.firstSoundingInputFrame = referenceRead_ - 1;
            verdict_.offset = static_cast<int64_t>(recordedIndex) - static_cast<int64_t>(referenceRead_ - 1);
            verdict_.arrivalCycle = cycleSampleTime;
            // The input's leading silence matched the recording's.
            verdict_.framesCompared = referenceRead_ - 1;
        } else if (!nextReferenceFrame(expected)) {
            if (recorded != 0) ++verdict_.noiseAfter;
            continue;
        }
        ++verdict_.framesCompared;
        if (recorded != expected) {
            if (!verdict_.firstDifferingInputFrame) verdict_.firstDifferingInputFrame = referenceRead_ - 1;
            ++verdict_.framesDiffering;
        }
    }
}

LoopVerdict LoopVerifier::finish() {
    if (verdict_.offset) {
        const uint64_t length = reference_.length();
        if (length > verdict_.framesCompared) {
            if (!verdict_.firstDifferingInputFrame) verdict_.firstDifferingInputFrame = verdict_.framesCompared;
            verdict_.framesDiffering += length - verdict_.framesCompared;
        }
    } else if (!verdict_.inputSilent) {
        // Nothing sounded in the recording: right only for a silent input.
        uint64_t frame = 0;
        bool sounding = false;
        while (!sounding && nextReferenceFrame(frame)) sounding = frame != 0;
        verdict_.inputSilent = !sounding;
    }
    return verdict_;
}

}  // namespace halhost
