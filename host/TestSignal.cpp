#include "TestSignal.h"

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
constexpr uint64_t kRightNoiseSeed = 0x9E3779B97F4A7C15ull;

template <int Period>
std::array<float, Period> toneTable() {
    std::array<float, Period> table{};
    for (int i = 0; i < Period; ++i) {
        table[i] = kToneLevel * static_cast<float>(std::sin(2 * std::numbers::pi * i / Period));
    }
    return table;
}

// splitmix64: a cheap, well-mixed function of the index.
uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Noise in (-1, 1) that is never exactly zero, so no sum with the tone's
// zero crossings is silent.
float noise(uint64_t x) {
    const auto bits = static_cast<int32_t>(static_cast<uint32_t>(mix(x) >> 32) | 1u);
    return static_cast<float>(bits) / 2147483648.0f;
}

const std::array<float, kLeftPeriod> leftTone = toneTable<kLeftPeriod>();
const std::array<float, kRightPeriod> rightTone = toneTable<kRightPeriod>();

}  // namespace

void testSignalFrame(uint64_t index, float& left, float& right) {
    left = leftTone[index % kLeftPeriod] + kNoiseLevel * noise(index);
    right = rightTone[index % kRightPeriod] + kNoiseLevel * noise(index ^ kRightNoiseSeed);
}

size_t TestSignalSource::read(float* interleaved, size_t frames) {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(frames, length_ - next_));
    for (size_t i = 0; i < count; ++i) testSignalFrame(next_ + i, interleaved[2 * i], interleaved[2 * i + 1]);
    next_ += count;
    return count;
}

}  // namespace halhost
