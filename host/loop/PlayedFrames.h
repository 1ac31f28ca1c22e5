// The frames as the Feed device's player played them, and when: kept from
// the moment they are played until the microphone's check has read them
// back, so that the input is read once and never produced twice. One
// producer (the Feed's IO thread) and one consumer (the microphone's), with
// no lock and no allocation after construction.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "sound/FrameSource.h"

namespace halhost {

// One Feed cycle: where its frames lie in sample time, which of them were
// input frames, where the log keeps them, and when its write into the
// plug-in happened.
struct PlayedCycle {
    // Output sample time of the cycle's first frame, truncated toward zero
    // as the plug-in truncates it.
    int64_t start = 0;
    uint32_t frames = 0;
    // The first `inputFrames` frames are input frames, from firstInputFrame
    // on; the rest of the cycle was silence (the input had ended).
    uint32_t inputFrames = 0;
    uint64_t firstInputFrame = 0;
    // Where the log keeps the input frames, in one piece (a frame's place
    // in its room).
    size_t place = 0;
    Float64 cycleSampleTime = 0;
    // The write began after this stamp (IOCycle::sequenceAfterInput) ...
    uint64_t writeBegan = 0;
    // ... and had ended before this one (the next cycle's
    // sequenceAfterPreviousOutput); 0 until that is known.
    std::atomic<uint64_t> writeEnded{0};
};

// The log's room is two rings, each filled in order and reused from its
// front once the check has released what lies there, each cycle's frames in
// one piece: a small one that every cycle goes to while it has room, and a
// large one for a check that falls behind. While the check keeps up, a few
// cycles are in use at a time and all of them fit in the small ring, which
// stays in the processor's cache (a loop's frames pass through the log, the
// plug-in's ring and the recording: a log written once round a megabyte per
// lap pushed the rest out of it). The check reads the cycles in the order
// they were added, so each ring on its own is read in its order of writes.
class PlayedFrames {
public:
    // Room for `cycleCapacity` cycles (rounded up to a power of two) played
    // but not yet checked, and for `frameCapacity` frames of them in the
    // large ring, besides the small ring's `compactFrames`.
    PlayedFrames(size_t frameCapacity, size_t cycleCapacity, size_t compactFrames);

    // --- The Feed's IO thread.
    // Whether one more cycle of `frames` input frames fits.
    bool hasRoom(uint32_t frames);
    // Where the next cycle's frames will be kept, for a player that plays
    // them straight from there: room for `frames` frames in one piece, or
    // null when they do not fit.
    float* nextFrames(uint32_t frames);
    // Whether `interleaved` is the room nextFrames() handed out, with room
    // for `frames` frames: it is kept, and fits.
    bool reservedFor(const float* interleaved, uint32_t frames) const;
    // Keeps a cycle: its input frames (interleaved stereo) and its facts
    // (as PlayedCycle has them; written straight into their place, where a
    // copy would cost as much again). Must fit (hasRoom). Frames already at
    // nextFrames() are not copied.
    void add(const float* interleaved, int64_t start, uint32_t frames, uint32_t inputFrames, Float64 cycleSampleTime,
             uint64_t writeBegan);
    // The last cycle added was written before `stamp`.
    void writeEndedBefore(uint64_t stamp);
    // No cycle follows.
    void close();
    uint64_t inputFramesAdded() const { return inputFramesAdded_; }

    // --- The microphone's IO thread.
    // Cycles added so far; all cycles below are complete. Read closed()
    // first: a closed log has every cycle it will ever have.
    uint64_t cyclesAdded() const { return cyclesAdded_.load(std::memory_order_acquire); }
    bool closed() const { return closed_.load(std::memory_order_acquire); }
    const PlayedCycle& cycle(uint64_t index) const { return cycles_[index & cycleMask_]; }
    // The cycle's input frames, two floats each; valid while it is not
    // released.
    const float* frames(const PlayedCycle& cycle) const { return at(cycle.place); }
    // Everything before this cycle is checked; the room of the cycles
    // before it may be reused.
    void release(uint64_t cycles);

    // How far the check may fall behind: the large ring's frames.
    size_t frameCapacity() const { return large_.limit - large_.base; }

private:
    static constexpr size_t kNoRoom = ~size_t{0};
    // One ring: its frames' places, where its next frames go, and its
    // cycles in the order they were added (the Feed's thread's own).
    struct Ring {
        size_t base = 0;
        size_t limit = 0;
        size_t end = 0;
        std::unique_ptr<uint64_t[]> cycles;
        uint64_t first = 0;  // of its cycles not yet known to be released
        uint64_t next = 0;
    };
    // Where `frames` more frames would go in the ring, or kNoRoom.
    size_t placeIn(Ring& ring, uint32_t frames, uint64_t released);
    // Where `frames` more frames would go, or kNoRoom.
    size_t placeFor(uint32_t frames);
    float* at(size_t place) const { return &frames_[qvfacts::kChannels * place]; }

    size_t cycleMask_;
    Ring compact_;
    Ring large_;
    std::unique_ptr<float[]> frames_;
    std::unique_ptr<PlayedCycle[]> cycles_;
    // Producer's own: counts, and the room that nextFrames() handed out
    // (kNoRoom when none).
    uint64_t inputFramesAdded_ = 0;
    uint64_t cyclesAddedLocal_ = 0;
    size_t reserved_ = kNoRoom;
    uint32_t reservedFrames_ = 0;
    // Release/acquire pairs: what is published below them is complete.
    std::atomic<uint64_t> cyclesAdded_{0};
    std::atomic<bool> closed_{false};
    std::atomic<uint64_t> cyclesReleased_{0};
};

// Inline: each runs once or twice a cycle on an IO thread, where a call
// costs about as much as the work.
inline size_t PlayedFrames::placeIn(Ring& ring, uint32_t frames, uint64_t released) {
    while (ring.first != ring.next && ring.cycles[ring.first & cycleMask_] < released) ++ring.first;
    if (ring.first == ring.next) return ring.base + frames <= ring.limit ? ring.base : kNoRoom;
    // The ring's frames in use begin with its oldest unreleased cycle and
    // end at ring.end, going round the ring's end where a cycle went back
    // to the front (a ring in use holds no cycle without frames, so the two
    // meet only when it is full).
    const size_t begin = cycles_[ring.cycles[ring.first & cycleMask_] & cycleMask_].place;
    if (ring.end > begin) {
        if (ring.end + frames <= ring.limit) return ring.end;
        return ring.base + frames <= begin ? ring.base : kNoRoom;
    }
    return ring.end + frames <= begin ? ring.end : kNoRoom;
}

inline size_t PlayedFrames::placeFor(uint32_t frames) {
    // Acquire: pairs with release(); the consumer is done with the room of
    // the cycles before.
    const uint64_t released = cyclesReleased_.load(std::memory_order_acquire);
    if (cyclesAddedLocal_ - released > cycleMask_) return kNoRoom;
    const size_t place = placeIn(compact_, frames, released);
    return place != kNoRoom ? place : placeIn(large_, frames, released);
}

inline bool PlayedFrames::hasRoom(uint32_t frames) { return placeFor(frames) != kNoRoom; }

inline float* PlayedFrames::nextFrames(uint32_t frames) {
    reserved_ = placeFor(frames);
    reservedFrames_ = frames;
    return reserved_ != kNoRoom ? at(reserved_) : nullptr;
}

inline bool PlayedFrames::reservedFor(const float* interleaved, uint32_t frames) const {
    return reserved_ != kNoRoom && interleaved == at(reserved_) && frames <= reservedFrames_;
}

inline void PlayedFrames::add(const float* interleaved, int64_t start, uint32_t frames, uint32_t inputFrames,
                              Float64 cycleSampleTime, uint64_t writeBegan) {
    size_t place = 0;
    if (inputFrames > 0) {
        if (reservedFor(interleaved, inputFrames)) {
            place = reserved_;
        } else {
            place = placeFor(inputFrames);
            std::memcpy(at(place), interleaved, size_t{inputFrames} * qvfacts::kChannels * sizeof(float));
        }
        Ring& ring = place < compact_.limit ? compact_ : large_;
        ring.cycles[ring.next++ & cycleMask_] = cyclesAddedLocal_;
        ring.end = place + inputFrames;
    }
    reserved_ = kNoRoom;
    PlayedCycle& slot = cycles_[cyclesAddedLocal_ & cycleMask_];
    slot.start = start;
    slot.frames = frames;
    slot.inputFrames = inputFrames;
    slot.firstInputFrame = inputFramesAdded_;
    slot.place = place;
    slot.cycleSampleTime = cycleSampleTime;
    slot.writeBegan = writeBegan;
    slot.writeEnded.store(0, std::memory_order_relaxed);
    inputFramesAdded_ += inputFrames;
    ++cyclesAddedLocal_;
    // Release: the frames and the cycle's facts are complete before the
    // consumer sees the count.
    cyclesAdded_.store(cyclesAddedLocal_, std::memory_order_release);
}

inline void PlayedFrames::writeEndedBefore(uint64_t stamp) {
    if (cyclesAddedLocal_ == 0) return;
    // Release: pairs with the consumer's acquire load of the stamp.
    cycles_[(cyclesAddedLocal_ - 1) & cycleMask_].writeEnded.store(stamp, std::memory_order_release);
}

inline void PlayedFrames::release(uint64_t cycles) {
    // Release: the consumer's reads of the room are done before the
    // producer may write it again.
    cyclesReleased_.store(cycles, std::memory_order_release);
}

}  // namespace halhost
