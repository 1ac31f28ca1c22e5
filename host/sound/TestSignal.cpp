#include "sound/TestSignal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace halhost {
namespace {

// Whole periods at 48000 Hz, so one table per channel holds each tone.
constexpr int kLeftPeriod = 48;   // 1000 Hz
constexpr int kRightPeriod = 32;  // 1500 Hz
constexpr float kToneLevel = 0.25f;
// The noise stays some 40 dB under the tone.
constexpr float kNoiseLevel = 1.0f / 256.0f;

template <int Period>
std::array<float, Period> toneTable() {
    std::array<float, Period> table{};
    for (int i = 0; i < Period; ++i) {
        table[i] = kToneLevel * static_cast<float>(std::sin(2 * std::numbers::pi * i / Period));
    }
    return table;
}

// splitmix64: a cheap, well-mixed function of the index. One value serves
// both channels, its high half the left and its low half the right.
uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Noise in (-1, 1) that is never exactly zero, so no sum with the tone's
// zero crossings is silent.
float noise(uint32_t bits) { return static_cast<float>(static_cast<int32_t>(bits | 1u)) / 2147483648.0f; }

const std::array<float, kLeftPeriod> leftTone = toneTable<kLeftPeriod>();
const std::array<float, kRightPeriod> rightTone = toneTable<kRightPeriod>();

void frameAt(uint64_t index, uint32_t leftPhase, uint32_t rightPhase, float* frame) {
    const uint64_t mixed = mix(index);
    frame[0] = leftTone[leftPhase] + kNoiseLevel * noise(static_cast<uint32_t>(mixed >> 32));
    frame[1] = rightTone[rightPhase] + kNoiseLevel * noise(static_cast<uint32_t>(mixed));
}

}  // namespace

void testSignalFrame(uint64_t index, float& left, float& right) {
    float frame[2];
    frameAt(index, static_cast<uint32_t>(index % kLeftPeriod), static_cast<uint32_t>(index % kRightPeriod), frame);
    left = frame[0];
    right = frame[1];
}

size_t TestSignalSource::read(float* interleaved, size_t frames) {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(frames, length_ - next_));
    // The tones' phases step along rather than being divided out per frame.
    auto leftPhase = static_cast<uint32_t>(next_ % kLeftPeriod);
    auto rightPhase = static_cast<uint32_t>(next_ % kRightPeriod);
    for (size_t i = 0; i < count; ++i) {
        frameAt(next_ + i, leftPhase, rightPhase, interleaved + 2 * i);
        if (++leftPhase == kLeftPeriod) leftPhase = 0;
        if (++rightPhase == kRightPeriod) rightPhase = 0;
    }
    next_ += count;
    return count;
}

}  // namespace halhost
