// The data path: everything DoIOOperation runs on the devices' IO threads.
// The Feed device's IO thread is the ring's only writer, the microphone
// device's IO thread its only reader, and the two run at the same time.
//
// Threads: everything here but the reset runs on the IO threads, which are
// realtime: no lock, no allocation, no call into the host, so an IO thread
// never waits for another thread. The reset runs in StartIO, under
// stateMutex, while no IO runs.
//
// A write does at most one whole-ring clearing or two partial ones, plus two
// copies; a read at most two copies and the silence around them. Wrap-around
// is handled by splitting each clearing or copy at the end of the ring,
// never per frame.
//
// The frame of sample time t (t >= 0) lives at ring position t mod the
// ring's length.
// A read may reach back to the positions a write is replacing (the oldest
// frames of its window). Every ring access is therefore a 64-bit atomic (one
// word is one whole frame, see RelaxedWord.h), so such a read gets either the
// old or the new frame and is never a data race. The host's buffers are plain
// memory owned by the calling IO thread.

#include "LoopbackRing.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "Codes.h"
#include "DriverState.h"
#include "Operations.h"
#include "RelaxedWord.h"
#include "StreamFormat.h"

namespace qv {
namespace {

constexpr SInt64 kPositionMask = kRingFrameCount - 1;
static_assert((kRingFrameCount & kPositionMask) == 0, "a position is the low bits of a sample time");
static_assert(sizeof(UInt64) == kBytesPerFrame, "one ring word is one frame of the stream format");
static_assert(alignof(UInt64) == sizeof(UInt64),
              "every word of the ring lies at the alignment its atomic accesses need");

constexpr SInt64 kMaxSampleTime = std::numeric_limits<SInt64>::max();

// The host's Float64 sample time truncated toward zero. NaN, the infinities
// and values outside the signed 64-bit range have no truncation (converting
// them is undefined behaviour), so they are refused.
bool truncateSampleTime(Float64 sampleTime, SInt64& truncated) {
    // -2^63 is the smallest value in range; 2^63 is the first one above it.
    if (!(sampleTime >= -0x1p63 && sampleTime < 0x1p63)) return false;
    truncated = static_cast<SInt64>(sampleTime);
    return true;
}

// Calls run(position, offset, count) for the one or two runs of ring
// positions that `count` frames from sample time `first` on occupy: up to the
// end of the ring, then from position 0. `first` >= 0; `count` is at most
// the ring's length. `offset` is the index of the run's first frame.
template <typename Run>
inline void forEachRun(SInt64 first, SInt64 count, Run run) {
    const SInt64 position = first & kPositionMask;
    const SInt64 head = std::min(kRingFrameCount - position, count);
    run(position, SInt64{0}, head);
    if (count > head) run(SInt64{0}, head, count - head);
}

// Relaxed is enough for the frames themselves: ringWriteEnd's release and
// acquire order them against the end that publishes them.
//
// Unrolled four frames a step: a loop that moves one 8-byte frame a step is
// held back by its own counting and branching rather than by memory, and
// compilers do not unroll loops of atomic accesses on their own. Four a step
// runs about twice as fast (see bench/).
inline void storeFrames(UInt64* ring, const std::byte* source, SInt64 count) {
#pragma GCC unroll 4
    for (SInt64 i = 0; i < count; ++i) {
        UInt64 frame;
        std::memcpy(&frame, source + i * kBytesPerFrame, sizeof frame);
        storeRelaxed(ring[i], frame);
    }
}

// The ring's words are loaded one by one, but the host's buffer is plain
// memory of this thread: on x86-64 two frames go into it with one 16-byte
// store. A copy is bound by its stores, so this halves the read's share of
// them (see bench/).
inline void loadFrames(const UInt64* ring, std::byte* target, SInt64 count) {
    SInt64 i = 0;
#if defined(__SSE2__) && defined(__x86_64__)
    for (; i + 4 <= count; i += 4) {
        const __m128i a = _mm_unpacklo_epi64(_mm_cvtsi64_si128(static_cast<long long>(loadRelaxed(ring[i]))),
                                             _mm_cvtsi64_si128(static_cast<long long>(loadRelaxed(ring[i + 1]))));
        const __m128i b = _mm_unpacklo_epi64(_mm_cvtsi64_si128(static_cast<long long>(loadRelaxed(ring[i + 2]))),
                                             _mm_cvtsi64_si128(static_cast<long long>(loadRelaxed(ring[i + 3]))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i * kBytesPerFrame), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + (i + 2) * kBytesPerFrame), b);
    }
#endif
#pragma GCC unroll 4
    for (; i < count; ++i) {
        const UInt64 frame = loadRelaxed(ring[i]);
        std::memcpy(target + i * kBytesPerFrame, &frame, sizeof frame);
    }
}

inline void silenceFrames(UInt64* ring, SInt64 count) {
#pragma GCC unroll 4
    for (SInt64 i = 0; i < count; ++i) {
        storeRelaxed(ring[i], UInt64{0});
    }
}

// The Feed device's 'rite': stores the frames at the positions of their
// output sample times and silences any gap since the previous end.
void writeFeedFrames(Float64 outputSampleTime, UInt32 frameCount, const std::byte* source) {
    SInt64 start = 0;
    if (!truncateSampleTime(outputSampleTime, start)) return;
    const SInt64 count = frameCount;
    if (start < 0 || count == 0 || count > kRingFrameCount) return;
    // A block whose end has no 64-bit sample time is dropped like one that
    // starts before 0, so the end below never overflows.
    if (start > kMaxSampleTime - count) return;

    UInt64* const ring = driverState.LoopbackRing;
    // One load serves the whole write: this thread is the only writer, so
    // nothing but its own previous store or StartIO's reset can be seen.
    // Acquire pairs with the reset's store, so that StartIO's plain clearing
    // of the ring happens before this write's atomic stores to the same words.
    const SInt64 end = driverState.ringWriteEnd.load(std::memory_order_acquire);

    if (start > end) {
        const SInt64 gap = start - end;
        if (gap >= kRingFrameCount) {
            silenceFrames(ring, kRingFrameCount);
        } else {
            forEachRun(end, gap, [&](SInt64 position, SInt64, SInt64 run) {
                silenceFrames(ring + position, run);
            });
        }
    }
    forEachRun(start, count, [&](SInt64 position, SInt64 offset, SInt64 run) {
        storeFrames(ring + position, source + offset * kBytesPerFrame, run);
    });

    if (start + count > end) {
        // Publishes the frames: the silencing and the copy above happen
        // before this store, so a reader that loads the new end (acquire)
        // sees every frame below it complete. Release is all that needs;
        // the store is sequentially consistent all the same, the order the
        // ring promises its readers, at the cost of one locked instruction
        // per cycle. No compare-and-swap: there is a single writer.
        driverState.ringWriteEnd.store(start + count, std::memory_order_seq_cst);
    }
}

// The microphone device's 'read': copies the frames of the requested input
// sample times that the window still holds; everything else is silence.
void readMicrophoneFrames(Float64 inputSampleTime, UInt32 frameCount, std::byte* target) {
    if (frameCount == 0) return;
    const SInt64 count = frameCount;
    const std::size_t bufferBytes = std::size_t{frameCount} * kBytesPerFrame;
    SInt64 start = 0;
    if (!truncateSampleTime(inputSampleTime, start)) {
        std::memset(target, 0, bufferBytes);
        return;
    }

    // Acquire pairs with the writer's store of the end: every frame below
    // the loaded end is complete before it is copied. It also pairs with
    // StartIO's reset, which a reader sees as an empty ring.
    const SInt64 end = driverState.ringWriteEnd.load(std::memory_order_acquire);
    // Saturated: start + count can pass the largest sample time only when
    // it also passes end, which bounds the copy anyway.
    const SInt64 blockEnd = start > kMaxSampleTime - count ? kMaxSampleTime : start + count;
    const SInt64 low = std::max({end - kRingFrameCount, start, SInt64{0}});
    const SInt64 high = std::min(blockEnd, end);
    if (high <= low) {
        std::memset(target, 0, bufferBytes);
        return;
    }

    // Silence only the buffer frames the copy does not fill; the result is
    // the same as zero-filling all of them first.
    const std::size_t firstFilled = static_cast<std::size_t>(low - start);
    const std::size_t pastFilled = static_cast<std::size_t>(high - start);
    std::memset(target, 0, firstFilled * kBytesPerFrame);
    std::byte* const filled = target + firstFilled * kBytesPerFrame;
    forEachRun(low, high - low, [&](SInt64 position, SInt64 offset, SInt64 run) {
        loadFrames(driverState.LoopbackRing + position, filled + offset * kBytesPerFrame, run);
    });
    std::memset(target + pastFilled * kBytesPerFrame, 0,
                bufferBytes - pastFilled * kBytesPerFrame);
}

constexpr AudioObjectID streamOf(AudioObjectID device) {
    return device == MicrophoneDevice ? AudioObjectID{MicrophoneStream} : AudioObjectID{FeedStream};
}

}  // namespace

// The devices' IO threads; realtime.
OSStatus doIOOperation(AudioObjectID device, AudioObjectID stream, UInt32 operation,
                       UInt32 frameCount, const AudioServerPlugInIOCycleInfo* cycle,
                       void* mainBuffer) {
    if (!isDevice(device)) return kAudioHardwareBadObjectError;
    if (stream != streamOf(device)) return kAudioHardwareBadStreamError;
    if (cycle == nullptr || mainBuffer == nullptr) return kAudioHardwareIllegalOperationError;

    auto* const buffer = static_cast<std::byte*>(mainBuffer);
    if (device == FeedDevice && operation == kAudioServerPlugInIOOperationWriteMix) {
        writeFeedFrames(cycle->mOutputTime.mSampleTime, frameCount, buffer);
    } else if (device == MicrophoneDevice && operation == kAudioServerPlugInIOOperationReadInput) {
        readMicrophoneFrames(cycle->mInputTime.mSampleTime, frameCount, buffer);
    }
    // Operations a device does not perform are accepted and do nothing.
    return kAudioHardwareNoError;
}

// StartIO, under stateMutex, with no IO run open on either device.
void resetLoopbackRing() {
    // A plain memset, not atomic stores: nothing reads or writes the ring
    // while no IO run is open, and a whole-ring memset is several times
    // faster than a ring's length of single-word stores. The IO threads' acquire loads of
    // the end stored below order their later accesses after it.
    std::memset(driverState.LoopbackRing, 0, sizeof driverState.LoopbackRing);
    // Sequentially consistent like the writer's stores of the end.
    driverState.ringWriteEnd.store(0, std::memory_order_seq_cst);
}

}  // namespace qv
