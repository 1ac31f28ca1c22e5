// Drives the clock and the data path of both devices through the driver's
// table as a host could, and stranger: StartIO, StopIO, GetZeroTimeStamp,
// WillDoIOOperation, Begin/Do/EndIOOperation in any order, on any object,
// with any sample time (negative, fractional, NaN, the infinities, near
// 2^63), any frame count (0 to past the ring's length), buffers at any
// alignment, the host clock pinned anywhere and any timebase. After every
// call it checks what the driver promises:
//
// - every read returns what a small reference model of the ring holds:
//   for each sample time inside the window the frame last stored at its
//   position (by a write or by the silencing of a gap), silence elsewhere;
//   the whole ring and its end agree with the model after every input;
// - no byte around a buffer changes, a call that fails or an operation the
//   device does not perform leaves its buffer alone, and a dropped write
//   reads nothing of its buffer (AddressSanitizer watches past it);
// - the IO counts and the anchor follow StartIO and StopIO, and a start
//   from idle re-anchors the clock and clears the ring;
// - zero time stamps are whole periods at or after the anchor, the same on
//   both devices, never go back while the host clock goes forward, and are
//   exact where the arithmetic is (timebase 125/3); UBSan watches the rest.
//
// Single-threaded on purpose: the ring's reads of positions that a write
// replaces at the same moment are racy by design (each frame is one atomic
// word); the concurrency tests under ThreadSanitizer cover that.

#include <QuorviaPlatform/HostClock.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "DriverFacts.h"
#include "DriverState.h"
#include "FuzzedDriver.h"
#include "Platform.h"


namespace {

using qvtest::code;
using qvtest::kFeed;
using qvtest::kFeedStream;
using qvtest::kMicrophone;
using qvtest::kMicrophoneStream;
constexpr int64_t R = qvtest::kRingFrames;

constexpr const char* kFuzzerName = "IO fuzzer";

constexpr UInt32 kRead = code("read");
constexpr UInt32 kWrite = code("rite");
constexpr UInt32 kPeriodFrames = 16384;
// The last whole period whose first frame has a 64-bit sample time.
constexpr UInt64 kLastPeriod = UINT64_MAX / kPeriodFrames;
// Every input starts here, with timebase 125/3: 500 ticks a frame.
constexpr UInt64 kStartHostTime = 1'000'000'000'000;
constexpr UInt64 kPeriod125Over3 = 8'192'000;
// Reads and writes are given real buffers up to this many frames; a write
// may state more, and must then be dropped without a look at its buffer.
constexpr UInt32 kLargestRealFrames = R + 1024;

AudioServerPlugInDriverRef driver = nullptr;
AudioServerPlugInDriverInterface& table() { return **driver; }

OSStatus hostMustNotBeCalled(AudioServerPlugInHostRef, AudioObjectID, UInt32,
                             const AudioObjectPropertyAddress*) {
    std::fprintf(stderr, "IO fuzzer: the driver told the host of a change\n");
    std::abort();
}
const AudioServerPlugInHostInterface host{hostMustNotBeCalled, nullptr, nullptr, nullptr, nullptr};

bool isDevice(AudioObjectID object) { return object == kMicrophone || object == kFeed; }

// ---- The reference model ----

struct Model {
    // Ring position p holds the word last stored there since the ring was
    // last cleared, kept frame by frame with none of the driver's splitting.
    std::vector<UInt64> positions = std::vector<UInt64>(R);
    int64_t end = 0;
    UInt32 microphoneRuns = 0;
    UInt32 feedRuns = 0;
    UInt64 anchor = 0;
};
Model model;

// The last zero time stamp, to check that stamps never go back.
struct LastStamp {
    bool valid = false;
    UInt64 anchor = 0;
    Float64 ticksPerFrame = 0;
    UInt64 now = 0;
    Float64 sampleTime = 0;
    UInt64 hostTime = 0;
};
LastStamp lastStamp;

// A host sample time as a frame's sample time: truncated toward zero, and
// none at all for NaN, the infinities and what no signed 64-bit integer holds.
std::optional<int64_t> truncated(Float64 sampleTime) {
    if (!std::isfinite(sampleTime)) return std::nullopt;
    const Float64 whole = std::trunc(sampleTime);
    if (whole < -0x1p63 || whole >= 0x1p63) return std::nullopt;
    return static_cast<int64_t>(whole);
}

// The model's loops go frame by frame; left out of the coverage that
// guides the fuzzer, they neither slow it down nor pass for progress.
#define QV_MODEL __attribute__((no_sanitize("coverage")))

QV_MODEL void modelWrite(Float64 sampleTime, UInt32 frameCount, const UInt64* frames) {
    const std::optional<int64_t> start = truncated(sampleTime);
    if (!start || *start < 0 || frameCount == 0 || frameCount > R) return;
    const __int128 blockEnd = __int128{*start} + frameCount;
    if (blockEnd > std::numeric_limits<int64_t>::max()) return;
    // The gap since the end falls silent; only its last lap can still show.
    for (int64_t t = std::max(model.end, *start - R); t < *start; ++t) model.positions[t % R] = 0;
    for (UInt32 i = 0; i < frameCount; ++i) model.positions[(*start + i) % R] = frames[i];
    model.end = std::max<int64_t>(model.end, static_cast<int64_t>(blockEnd));
}

// The frames a read at sample time `start` of `count` frames returns.
QV_MODEL void modelRead(const std::optional<int64_t>& start, UInt32 count, std::vector<UInt64>& frames) {
    frames.assign(count, 0);
    if (!start) return;
    for (UInt32 i = 0; i < count; ++i) {
        const __int128 t = __int128{*start} + i;
        const bool inWindow = t >= 0 && t >= model.end - R && t < model.end;
        if (inWindow) frames[i] = model.positions[static_cast<size_t>(t % R)];
    }
}

// Every frame of every call is a word of its own, never silence: a frame
// in the wrong place shows, and so do the frames a read left alone.
QV_MODEL void makeFrames(UInt64 serial, UInt32 count, std::vector<UInt64>& frames) {
    frames.resize(count);
    for (UInt32 i = 0; i < count; ++i) frames[i] = (serial << 32) | (i + 1);
}

// ---- Buffers with guard bytes, at any alignment ----

constexpr UInt8 kGuardByte = 0xC5;
constexpr size_t kGuardLength = 64;
constexpr size_t kLargestMisalignment = 7;

// One arena serves every call's buffer, so that a call maps no fresh pages.
// Everything past a buffer's back guard is poisoned, so AddressSanitizer
// catches an access beyond it as it would beyond an allocation of that
// size; in front lies the arena allocation's own red zone.
class GuardedFrames {
public:
    GuardedFrames(size_t frames, size_t misalignment)
        : offset_(kGuardLength + misalignment), length_(frames * sizeof(UInt64)) {
        QV_CHECK(misalignment <= kLargestMisalignment && frames <= kLargestRealFrames);
        const size_t used = offset_ + length_ + kGuardLength;
        ASAN_UNPOISON_MEMORY_REGION(arena.data(), arena.size());
        std::memset(arena.data(), kGuardByte, used);
        ASAN_POISON_MEMORY_REGION(arena.data() + used, arena.size() - used);
    }
    ~GuardedFrames() { ASAN_UNPOISON_MEMORY_REGION(arena.data(), arena.size()); }
    GuardedFrames(const GuardedFrames&) = delete;
    GuardedFrames& operator=(const GuardedFrames&) = delete;

    UInt8* data() { return arena.data() + offset_; }
    // Exactly as many frames as the buffer holds.
    void fill(const std::vector<UInt64>& frames) {
        QV_CHECK(frames.size() * sizeof(UInt64) == length_);
        if (length_ != 0) std::memcpy(data(), frames.data(), length_);
    }
    bool holds(const std::vector<UInt64>& frames) const {
        return frames.size() * sizeof(UInt64) == length_ &&
               (length_ == 0 || std::memcmp(arena.data() + offset_, frames.data(), length_) == 0);
    }
    UInt64 frame(size_t index) const {
        UInt64 word;
        std::memcpy(&word, arena.data() + offset_ + index * sizeof word, sizeof word);
        return word;
    }
    bool guardsIntact() const {
        const auto guard = [](UInt8 b) { return b == kGuardByte; };
        const auto back = arena.begin() + static_cast<std::ptrdiff_t>(offset_ + length_);
        return std::all_of(arena.begin(), arena.begin() + static_cast<std::ptrdiff_t>(offset_), guard) &&
               std::all_of(back, back + kGuardLength, guard);
    }

private:
    static inline std::vector<UInt8> arena =
        std::vector<UInt8>(2 * kGuardLength + kLargestMisalignment + kLargestRealFrames * sizeof(UInt64));
    size_t offset_;
    size_t length_;
};

// ---- What the fuzzer passes ----

Float64 consumeSampleTime(FuzzedDataProvider& input) {
    static const Float64 special[] = {
        0.0, -0.0, 0.5, -0.5, 0.999, -1.0, 1.0, 255.5,
        std::numeric_limits<Float64>::quiet_NaN(), -std::numeric_limits<Float64>::quiet_NaN(),
        std::numeric_limits<Float64>::infinity(), -std::numeric_limits<Float64>::infinity(),
        0x1p63, std::nextafter(0x1p63, 0.0), std::nextafter(0x1p63, 0.0) - 4096.0,
        -0x1p63, std::nextafter(-0x1p63, -0x1p64), 0x1p64, 0x1p53, 0x1p53 + 2.0,
        1e300, -1e300, std::numeric_limits<Float64>::denorm_min(),
    };
    switch (input.ConsumeIntegralInRange(0, 4)) {
        case 0: return input.PickValueInArray(special);
        case 1: {  // around the model's end, where the window's edges are
            // Mostly near it, as a host's cycles follow each other: a write
            // far ahead silences a whole ring's gap, the costliest call.
            const int64_t reach = input.ConsumeIntegralInRange(0, 3) != 0 ? 4096 : 2 * R + 64;
            const int64_t delta = input.ConsumeIntegralInRange<int64_t>(-reach, reach);
            const Float64 fraction = input.ConsumeBool() ? 0.0 : input.ConsumeProbability<Float64>();
            return static_cast<Float64>(model.end) + static_cast<Float64>(delta) + fraction;
        }
        case 2: {  // near a lap of the ring, where copies split
            const int64_t lap = input.ConsumeIntegralInRange<int64_t>(0, 8);
            return static_cast<Float64>(lap * R + input.ConsumeIntegralInRange<int64_t>(-64, 64));
        }
        case 3: return static_cast<Float64>(input.ConsumeIntegral<int64_t>());
        default: {
            const UInt64 bits = input.ConsumeIntegral<UInt64>();
            Float64 value;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
    }
}

UInt32 consumeFrameCount(FuzzedDataProvider& input) {
    static const UInt32 interesting[] = {0, 1, 2, 7, 256, 512, 4096, R - 1, R, R + 1, R + 100,
                                         0x80000000u, 0xFFFFFFFFu};
    // Mostly small blocks, as a host's cycles are; the ring's length and
    // beyond now and then, which are costly to check.
    switch (input.ConsumeIntegralInRange(0, 15)) {
        case 0: return input.PickValueInArray(interesting);
        case 1: return input.ConsumeIntegralInRange<UInt32>(0, kLargestRealFrames);
        case 2: return input.ConsumeIntegral<UInt32>();
        default: return input.ConsumeIntegralInRange<UInt32>(0, 1024);
    }
}

AudioObjectID consumeObject(FuzzedDataProvider& input) {
    static const AudioObjectID objects[] = {kMicrophone, kFeed, kMicrophone, kFeed, 0, 1, 3, 5, 6,
                                            0xFFFFFFFFu};
    return input.PickValueInArray(objects);
}

UInt32 consumeOperation(FuzzedDataProvider& input) {
    static const UInt32 operations[] = {kRead, kWrite, code("thrd"), code("cycl"), code("cinp"),
                                        code("pinp"), code("pout"), code("mixo"), code("pmix"),
                                        code("cmix"), 0};
    return input.ConsumeIntegralInRange(0, 7) != 0 ? input.PickValueInArray(operations)
                                                   : input.ConsumeIntegral<UInt32>();
}

// A foreign driver now and then: it must be refused before anything else.
AudioServerPlugInDriverRef consumeCaller(FuzzedDataProvider& input, AudioServerPlugInDriverInterface*& other) {
    other = *driver;
    return input.ConsumeIntegralInRange(0, 15) == 0 ? &other : driver;
}

// ---- The driver's state against the model ----

void checkState() {
    QV_CHECK(qv::driverState.ringWriteEnd.load(std::memory_order_relaxed) == model.end);
    pthread_mutex_lock(&qv::stateMutex);
    const UInt32 microphoneRuns = qv::driverState.microphoneIOCount;
    const UInt32 feedRuns = qv::driverState.feedIOCount;
    // Relaxed: this thread made every call that stored it.
    const UInt64 anchor = qv::driverState.anchorHostTime.load(std::memory_order_relaxed);
    pthread_mutex_unlock(&qv::stateMutex);
    QV_CHECK(microphoneRuns == model.microphoneRuns);
    QV_CHECK(feedRuns == model.feedRuns);
    QV_CHECK(anchor == model.anchor);
}

void checkWholeRing() {
    QV_CHECK(std::memcmp(qv::driverState.LoopbackRing, model.positions.data(),
                         sizeof qv::driverState.LoopbackRing) == 0);
}

// ---- The calls ----

void startOrStop(FuzzedDataProvider& input, bool start) {
    AudioServerPlugInDriverInterface* other = nullptr;
    const AudioServerPlugInDriverRef caller = consumeCaller(input, other);
    const AudioObjectID device = consumeObject(input);
    const OSStatus status =
        start ? table().StartIO(caller, device, 0) : table().StopIO(caller, device, 0);
    if (caller != driver || !isDevice(device)) {
        QV_CHECK(status == kAudioHardwareBadObjectError);
        return;
    }
    QV_CHECK(status == kAudioHardwareNoError);
    UInt32& runs = device == kMicrophone ? model.microphoneRuns : model.feedRuns;
    if (!start) {
        if (runs != 0) --runs;
        return;
    }
    if (model.microphoneRuns == 0 && model.feedRuns == 0) {
        model.anchor = mach_absolute_time();
        std::memset(model.positions.data(), 0, R * sizeof(UInt64));
        model.end = 0;
    }
    ++runs;
}

void moveHostClock(FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange(0, 3)) {
        case 0: {
            const UInt64 special[] = {0,           1,          model.anchor,       model.anchor - 1,
                                      model.anchor + 1, 1ull << 63, (1ull << 63) - 1, (1ull << 63) + 1,
                                      ~0ull - 1,   ~0ull - (1ull << 20), ~0ull >> 11};
            QVHostClockPin(input.PickValueInArray(special));
            break;
        }
        case 1: QVHostClockAdvance(input.ConsumeIntegralInRange<UInt64>(0, 40 * kPeriod125Over3)); break;
        case 2: {  // to a period's edge under timebase 125/3
            const UInt64 periods = input.ConsumeIntegralInRange<UInt64>(0, 1'000'000);
            const UInt64 tick = input.ConsumeIntegralInRange<UInt64>(0, 2);
            QVHostClockPin(model.anchor + periods * kPeriod125Over3 + tick - 1);
            break;
        }
        default: QVHostClockPin(input.ConsumeIntegral<UInt64>()); break;
    }
}

// Initialize again under another timebase, or go back to the state before
// any Initialize, when there are no ticks per frame yet.
void changeTimebase(FuzzedDataProvider& input) {
    struct Timebase {
        uint32_t numer, denom;
    };
    static const Timebase timebases[] = {{1, 1}, {125, 3}, {15625, 3}, {1, 0xFFFFFFFFu},
                                         {0xFFFFFFFFu, 1}, {3, 125}};
    switch (input.ConsumeIntegralInRange(0, 2)) {
        case 0: {
            const Timebase timebase = input.PickValueInArray(timebases);
            QVHostClockSetTimebase(timebase.numer, timebase.denom);
            break;
        }
        case 1:
            QVHostClockSetTimebase(input.ConsumeIntegralInRange<uint32_t>(1, 0xFFFFFFFFu),
                                   input.ConsumeIntegralInRange<uint32_t>(1, 0xFFFFFFFFu));
            break;
        default:
            qv::driverState.hostTicksPerFrame = 0;
            lastStamp.valid = false;
            return;
    }
    QV_CHECK(table().Initialize(driver, &host) == kAudioHardwareNoError);
    lastStamp.valid = false;
}

void zeroTimeStamp(FuzzedDataProvider& input) {
    AudioServerPlugInDriverInterface* other = nullptr;
    const AudioServerPlugInDriverRef caller = consumeCaller(input, other);
    const AudioObjectID device = consumeObject(input);
    Float64 sampleTime = -7.0;
    UInt64 hostTime = 7;
    UInt64 seed = 7;
    const OSStatus status = table().GetZeroTimeStamp(caller, device, 0, &sampleTime, &hostTime, &seed);
    if (caller != driver || !isDevice(device)) {
        QV_CHECK(status == kAudioHardwareBadObjectError);
        QV_CHECK(sampleTime == -7.0 && hostTime == 7 && seed == 7);
        return;
    }
    QV_CHECK(status == kAudioHardwareNoError);
    QV_CHECK(seed == 1);

    // The other device, at the same host time, answers alike.
    Float64 otherSampleTime = -7.0;
    UInt64 otherHostTime = 7;
    UInt64 otherSeed = 7;
    QV_CHECK(table().GetZeroTimeStamp(driver, device == kMicrophone ? kFeed : kMicrophone, 0,
                                      &otherSampleTime, &otherHostTime, &otherSeed) == kAudioHardwareNoError);
    QV_CHECK(std::memcmp(&otherSampleTime, &sampleTime, sizeof sampleTime) == 0);
    QV_CHECK(otherHostTime == hostTime && otherSeed == 1);

    const UInt64 now = mach_absolute_time();
    const UInt64 anchor = model.anchor;
    const Float64 ticksPerFrame = qv::driverState.hostTicksPerFrame;
    QV_CHECK(sampleTime >= 0 && std::fmod(sampleTime, kPeriodFrames) == 0);
    QV_CHECK(hostTime >= anchor);
    if (now <= anchor || !(ticksPerFrame > 0)) QV_CHECK(sampleTime == 0 && hostTime == anchor);
    // Against the same arithmetic in 64-bit long double: the stamp's period
    // is the one elapsed give or take the rounding of the driver's 64-bit
    // floats, until the count of frames would leave 64 bits, where the
    // clock stays at its last period; the host time is that period's, up
    // to the top of the host clock.
    const long double period = static_cast<long double>(ticksPerFrame) * kPeriodFrames;
    if (now > anchor && ticksPerFrame > 0 && std::isfinite(period)) {
        const long double elapsed = std::floor(static_cast<long double>(now - anchor) / period);
        const UInt64 periods = static_cast<UInt64>(sampleTime / kPeriodFrames);
        if (elapsed < kLastPeriod - 1) {
            QV_CHECK(static_cast<long double>(periods) + 1 >= elapsed && periods <= elapsed + 1);
        } else {
            QV_CHECK(periods + 2 >= kLastPeriod && periods <= kLastPeriod);
        }
        const long double offset = static_cast<long double>(periods) * period;
        const long double wanted = std::min(static_cast<long double>(anchor) + offset, 0x1p64L - 1);
        QV_CHECK(std::fabs(static_cast<long double>(hostTime) - wanted) <= offset * 0x1p-50L + 2);
    }
    // Exact where every step is: 500 ticks a frame and differences far
    // below 2^53.
    if (ticksPerFrame == 500.0 && now > anchor && now - anchor < (1ull << 52)) {
        const UInt64 periods = (now - anchor) / kPeriod125Over3;
        QV_CHECK(sampleTime == static_cast<Float64>(periods * kPeriodFrames));
        QV_CHECK(hostTime == anchor + periods * kPeriod125Over3);
    }
    if (lastStamp.valid && lastStamp.anchor == anchor && lastStamp.ticksPerFrame == ticksPerFrame &&
        lastStamp.now <= now) {
        QV_CHECK(sampleTime >= lastStamp.sampleTime);
        QV_CHECK(hostTime >= lastStamp.hostTime);
    }
    lastStamp = {true, anchor, ticksPerFrame, now, sampleTime, hostTime};
}

void willDo(FuzzedDataProvider& input) {
    AudioServerPlugInDriverInterface* other = nullptr;
    const AudioServerPlugInDriverRef caller = consumeCaller(input, other);
    const AudioObjectID device = consumeObject(input);
    const UInt32 operation = consumeOperation(input);
    Boolean will = 0x5A;
    Boolean inPlace = 0x5A;
    const bool askWill = input.ConsumeIntegralInRange(0, 7) != 0;
    const bool askInPlace = input.ConsumeIntegralInRange(0, 7) != 0;
    const OSStatus status = table().WillDoIOOperation(caller, device, 0, operation,
                                                      askWill ? &will : nullptr,
                                                      askInPlace ? &inPlace : nullptr);
    if (caller != driver || !isDevice(device)) {
        QV_CHECK(status == kAudioHardwareBadObjectError && will == 0x5A && inPlace == 0x5A);
        return;
    }
    QV_CHECK(status == kAudioHardwareNoError);
    const bool performs = operation == (device == kMicrophone ? kRead : kWrite);
    QV_CHECK(will == (askWill ? performs : 0x5A));
    QV_CHECK(inPlace == (askInPlace ? 1 : 0x5A));
}

void beginOrEnd(FuzzedDataProvider& input, bool begin) {
    AudioServerPlugInDriverInterface* other = nullptr;
    const AudioServerPlugInDriverRef caller = consumeCaller(input, other);
    const AudioObjectID device = consumeObject(input);
    const UInt32 operation = consumeOperation(input);
    const UInt32 frames = consumeFrameCount(input);
    // Neither call looks at the cycle; a null one must do as well.
    AudioServerPlugInIOCycleInfo cycle{};
    const AudioServerPlugInIOCycleInfo* cycleArgument = input.ConsumeBool() ? &cycle : nullptr;
    const OSStatus status =
        begin ? table().BeginIOOperation(caller, device, 0, operation, frames, cycleArgument)
              : table().EndIOOperation(caller, device, 0, operation, frames, cycleArgument);
    QV_CHECK(status == (caller == driver && isDevice(device) ? kAudioHardwareNoError
                                                             : kAudioHardwareBadObjectError));
}

// DoIOOperation, mostly the two operations the devices perform, now and
// then with a wrong stream, operation, missing cycle or buffer.
void doIO(FuzzedDataProvider& input, UInt64& serial) {
    AudioServerPlugInDriverInterface* other = nullptr;
    const AudioServerPlugInDriverRef caller = consumeCaller(input, other);
    const bool write = input.ConsumeBool();
    AudioObjectID device = write ? kFeed : kMicrophone;
    AudioObjectID stream = write ? kFeedStream : kMicrophoneStream;
    UInt32 operation = write ? kWrite : kRead;
    if (input.ConsumeIntegralInRange(0, 7) == 0) {
        device = consumeObject(input);
        stream = consumeObject(input);
        operation = consumeOperation(input);
    }
    const bool nullCycle = input.ConsumeIntegralInRange(0, 31) == 0;
    const bool nullBuffer = input.ConsumeIntegralInRange(0, 31) == 0;

    const UInt32 frameCount = consumeFrameCount(input);
    // A read fills all the frames it is asked for, so it gets no more than
    // a real buffer holds; anything else stating more must leave it unread.
    const bool mayRead = device == kMicrophone && operation == kRead;
    const UInt32 stated = mayRead ? std::min(frameCount, kLargestRealFrames) : frameCount;
    const UInt32 real = std::min(stated, kLargestRealFrames);
    GuardedFrames buffer(real, input.ConsumeIntegralInRange<size_t>(0, kLargestMisalignment));
    static std::vector<UInt64> given;
    makeFrames(++serial, real, given);
    buffer.fill(given);

    // The other time of the cycle differs, so that reading the wrong one shows.
    AudioServerPlugInIOCycleInfo cycle{};
    const Float64 sampleTime = consumeSampleTime(input);
    const Float64 otherTime = consumeSampleTime(input);
    cycle.mOutputTime.mSampleTime = write ? sampleTime : otherTime;
    cycle.mInputTime.mSampleTime = write ? otherTime : sampleTime;

    const OSStatus status =
        table().DoIOOperation(caller, device, stream, 0, operation, stated, nullCycle ? nullptr : &cycle,
                              nullBuffer ? nullptr : buffer.data(), nullptr);
    QV_CHECK(buffer.guardsIntact());

    const AudioObjectID ownStream = device == kMicrophone ? kMicrophoneStream : kFeedStream;
    OSStatus expected = kAudioHardwareNoError;
    if (caller != driver || !isDevice(device)) expected = kAudioHardwareBadObjectError;
    else if (stream != ownStream) expected = kAudioHardwareBadStreamError;
    else if (nullCycle || nullBuffer) expected = kAudioHardwareIllegalOperationError;
    QV_CHECK(status == expected);

    if (status != kAudioHardwareNoError || device != kMicrophone || operation != kRead) {
        // Only a read changes its buffer.
        QV_CHECK(buffer.holds(given));
        // A write of more frames than the ring holds is dropped, so the
        // model is never asked for frames it was not given.
        const bool writes = status == kAudioHardwareNoError && device == kFeed && operation == kWrite;
        if (writes && stated <= real) modelWrite(cycle.mOutputTime.mSampleTime, stated, given.data());
        return;
    }
    const std::optional<int64_t> start = truncated(cycle.mInputTime.mSampleTime);
    static std::vector<UInt64> wanted;
    modelRead(start, stated, wanted);
    if (!buffer.holds(wanted)) {
        for (UInt32 i = 0; i < stated; ++i) {
            if (buffer.frame(i) == wanted[i]) continue;
            std::fprintf(stderr, "IO fuzzer: read at %.17g, frame %u: got %016llx, expected %016llx "
                         "(end %lld)\n", cycle.mInputTime.mSampleTime, i,
                         static_cast<unsigned long long>(buffer.frame(i)),
                         static_cast<unsigned long long>(wanted[i]), static_cast<long long>(model.end));
            break;
        }
        std::abort();
    }
}

// Every input starts from one state: no IO run open, timebase 125/3, the
// clock pinned, the ring cleared by a start from idle.
void resetDriver() {
    pthread_mutex_lock(&qv::stateMutex);
    qv::driverState.microphoneIOCount = 0;
    qv::driverState.feedIOCount = 0;
    pthread_mutex_unlock(&qv::stateMutex);
    QVHostClockSetTimebase(125, 3);
    QV_CHECK(table().Initialize(driver, &host) == kAudioHardwareNoError);
    QV_CHECK(qv::driverState.hostTicksPerFrame == 500.0);
    QVHostClockPin(kStartHostTime);
    QV_CHECK(table().StartIO(driver, kFeed, 0) == kAudioHardwareNoError);
    QV_CHECK(table().StopIO(driver, kFeed, 0) == kAudioHardwareNoError);
    model.end = 0;
    model.microphoneRuns = 0;
    model.feedRuns = 0;
    model.anchor = kStartHostTime;
    std::memset(model.positions.data(), 0, R * sizeof(UInt64));
    lastStamp.valid = false;
    checkState();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    driver = driverFromFactory();
    return 0;
}

// An input is a series of records, each a length byte and that many bytes
// that are decoded into calls until they run out; the driver's state runs on
// from one record to the next. Records compose: the seed corpus packs many
// small sequences into a few files. At most 512 calls, so that an input
// stays quick.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr int kMostCalls = 512;
    resetDriver();
    UInt64 serial = 0;
    int calls = 0;
    while (size > 0 && calls < kMostCalls) {
        const size_t length = std::min<size_t>(data[0], size - 1);
        FuzzedDataProvider input(data + 1, length);
        for (; calls < kMostCalls && input.remaining_bytes() > 0; ++calls) {
            switch (input.ConsumeIntegralInRange(0, 9)) {
                case 0: startOrStop(input, true); break;
                case 1: startOrStop(input, false); break;
                case 2: zeroTimeStamp(input); break;
                case 3: moveHostClock(input); break;
                case 4: changeTimebase(input); break;
                case 5: willDo(input); break;
                case 6: beginOrEnd(input, input.ConsumeBool()); break;
                default: doIO(input, serial); break;
            }
            checkState();
        }
        data += 1 + length;
        size -= 1 + length;
    }
    checkWholeRing();
    return 0;
}
