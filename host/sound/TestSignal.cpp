#include "sound/TestSignal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "PlugInFacts.h"

namespace halhost {
namespace {

// Whole periods at 48000 Hz, so one table per channel holds each tone.
static_assert(qvfacts::kSampleRate == 48000.0);
constexpr uint64_t kLeftPeriod = 48;   // 1000 Hz
constexpr uint64_t kRightPeriod = 32;  // 1500 Hz
constexpr uint64_t kTonesPeriod = 96;  // both at once
constexpr float kToneLevel = 0.25f;
// The noise stays some 40 dB under the tone.
constexpr float kNoiseLevel = 1.0f / 256.0f;
// The noise's period, a multiple of the tones' so that one table holds
// both; small enough that the table (384 KiB) stays in a core's cache.
constexpr uint64_t kTableFrames = 512 * kTonesPeriod;
constexpr uint64_t kNoisePeriod = kTableFrames;
// The signal moves to another place in the table every this many frames.
constexpr uint64_t kRunFrames = 65536;
// No frame may equal the one a plug-in ring's length earlier, or a stale
// read of the ring would pass the check. Places are whole tone periods
// apart; the ring's length, modulo the table, is not a multiple of that
// step, so a frame and the one a ring earlier never share a place.
static_assert((qvfacts::kRingFrames % kTableFrames) % kTonesPeriod != 0);
constexpr uint64_t kPlaces = kTableFrames / kTonesPeriod;

// splitmix64: a cheap, well-mixed function of an index.
uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Noise in (-1, 1) that is never exactly zero, so no sum with the tone's
// zero crossings is silent.
float noise(uint32_t bits) { return static_cast<float>(static_cast<int32_t>(bits | 1u)) / 2147483648.0f; }

// The table, built on first use: both tones and the noise, interleaved. One
// mixed value serves both channels, its high half the left and its low
// half the right.
const std::vector<float>& table() {
    static const std::vector<float> frames = [] {
        std::vector<float> built(2 * kTableFrames);
        for (uint64_t i = 0; i < kTableFrames; ++i) {
            const uint64_t mixed = mix(i % kNoisePeriod);
            const double left = std::sin(2 * std::numbers::pi * static_cast<double>(i % kLeftPeriod) / kLeftPeriod);
            const double right = std::sin(2 * std::numbers::pi * static_cast<double>(i % kRightPeriod) / kRightPeriod);
            built[2 * i] = kToneLevel * static_cast<float>(left) + kNoiseLevel * noise(static_cast<uint32_t>(mixed >> 32));
            built[2 * i + 1] = kToneLevel * static_cast<float>(right) + kNoiseLevel * noise(static_cast<uint32_t>(mixed));
        }
        return built;
    }();
    return frames;
}

// Where in the table the run of frame `index` starts: a whole number of
// tone periods, so the tones go on unbroken from run to run.
uint64_t tablePosition(uint64_t index) {
    const uint64_t run = index / kRunFrames;
    const uint64_t place = kTonesPeriod * (mix(run ^ 0x5157'4F52'5649'4121ull) % kPlaces);
    return (index + place) % kTableFrames;
}

}  // namespace

void testSignalFrame(uint64_t index, float& left, float& right) {
    const float* frame = &table()[2 * tablePosition(index)];
    left = frame[0];
    right = frame[1];
}

size_t TestSignalSource::read(float* interleaved, size_t frames) {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(frames, length_ - next_));
    const std::vector<float>& frameTable = table();
    size_t done = 0;
    while (done < count) {
        const uint64_t index = next_ + done;
        const uint64_t position = tablePosition(index);
        // Up to the end of this run and of the table, copied as it is.
        const uint64_t span = std::min<uint64_t>(
            {count - done, kRunFrames - index % kRunFrames, kTableFrames - position});
        std::memcpy(interleaved + 2 * done, &frameTable[2 * position], span * 2 * sizeof(float));
        done += span;
    }
    next_ += count;
    return count;
}

}  // namespace halhost
