// Speed of the IO path of the built driver, called through its table as the
// audio server calls it, beside baselines measured in the same run. Prints
// the ratios at the end; no ratio is asserted.
//
//   IO cycle: one write and one read of F frames through DoIOOperation,
//     beside the same bytes moved by memcpy (the limit for a copy that may
//     race), by a plain loop of relaxed 64-bit atomic loads and stores (the
//     floor for a race-free copy by a simple loop), by the same loop unrolled
//     four frames a step as the driver's own copies are, and by a naive
//     frame-by-frame loop that finds each position with a modulo.
//   GetZeroTimeStamp beside a bare mach_absolute_time.
//   StartIO from idle (clears the 512 KiB ring) beside a memset of 512 KiB.

#include <CoreAudio/AudioServerPlugIn.h>
#include <benchmark/benchmark.h>
#include <mach/mach_time.h>

#include <iterator>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "PlugInFacts.h"
#include "RatioReporter.h"
#include "loader/PlugInLoader.h"
#include "RelaxedWord.h"

namespace {

constexpr int64_t kRingFrames = qvfacts::kRingFrames;
constexpr size_t kRingBytes = kRingFrames * sizeof(uint64_t);
constexpr int kRepetitions = 5;
constexpr double kMinSecondsPerRepetition = 0.2;

// The built driver, loaded and initialised by the host's loader, as the
// audio server does it.
AudioServerPlugInDriverRef loadDriver() { return halhost::loadPlugIn(QV_DRIVER_BUNDLE_DIR).driver; }

AudioServerPlugInDriverRef driver() {
    static const AudioServerPlugInDriverRef loaded = loadDriver();
    return loaded;
}

// The baselines' ring, as the driver's: 64-byte aligned words, one a frame.
alignas(64) uint64_t baselineRing[kRingFrames];

// The host's buffers. A copy's speed depends on how its source and target
// lie to each other modulo 4 KiB (loads that seem to alias earlier stores
// wait for them), and the driver's ring lies elsewhere than the baselines'.
// So every benchmark uses the same buffers and moves them through all 64
// cache-line offsets in turn: each sees the same mix of placements.
constexpr int64_t kMaxFrames = 4096;
constexpr int64_t kPlacements = 64;
constexpr int64_t kPlacementStep = 64 / sizeof(uint64_t);
alignas(64) uint64_t feedArena[kMaxFrames + kPlacements * kPlacementStep];
alignas(64) uint64_t microphoneArena[kMaxFrames + kPlacements * kPlacementStep];

struct Buffers {
    Buffers() {
        for (size_t i = 0; i < std::size(feedArena); ++i) feedArena[i] = 0x3F8000003F800000ull + i;
    }
    // The buffers of cycle n.
    const uint64_t* feed(int64_t cycle) const { return feedArena + (cycle % kPlacements) * kPlacementStep; }
    uint64_t* microphone(int64_t cycle) const { return microphoneArena + (cycle % kPlacements) * kPlacementStep; }
};

// ---- IO cycle ----

void BM_Cycle_DoIOOperation(benchmark::State& state) {
    const int64_t frames = state.range(0);
    const auto ref = driver();
    (*ref)->StartIO(ref, 4, 0);
    (*ref)->StartIO(ref, 2, 0);
    const Buffers buffers;
    AudioServerPlugInIOCycleInfo cycle{};
    int64_t n = 0;
    for (auto _ : state) {
        const auto sampleTime = static_cast<Float64>(n * frames);
        cycle.mOutputTime.mSampleTime = sampleTime;
        cycle.mInputTime.mSampleTime = sampleTime;
        (*ref)->DoIOOperation(ref, 4, 5, 0, kAudioServerPlugInIOOperationWriteMix, static_cast<UInt32>(frames),
                              &cycle, const_cast<uint64_t*>(buffers.feed(n)), nullptr);
        (*ref)->DoIOOperation(ref, 2, 3, 0, kAudioServerPlugInIOOperationReadInput, static_cast<UInt32>(frames),
                              &cycle, buffers.microphone(n), nullptr);
        benchmark::ClobberMemory();
        ++n;
    }
    (*ref)->StopIO(ref, 2, 0);
    (*ref)->StopIO(ref, 4, 0);
    if (*buffers.microphone(n - 1) != *buffers.feed(n - 1)) state.SkipWithError("frames did not come back");
    state.SetBytesProcessed(state.iterations() * frames * 16);
}

// The baselines move the same bytes between the same kind of buffers. The
// block sizes divide the ring, so they never need to split at its end.
void BM_Cycle_Memcpy(benchmark::State& state) {
    const int64_t frames = state.range(0);
    const Buffers buffers;
    const size_t bytes = static_cast<size_t>(frames) * sizeof(uint64_t);
    for (int64_t n = 0; auto _ : state) {
        const uint64_t* const feed = buffers.feed(n);
        uint64_t* const microphone = buffers.microphone(n);
        uint64_t* const ring = baselineRing + ((n * frames) & (kRingFrames - 1));
        std::memcpy(ring, feed, bytes);
        benchmark::ClobberMemory();
        std::memcpy(microphone, ring, bytes);
        benchmark::ClobberMemory();
        ++n;
    }
    state.SetBytesProcessed(state.iterations() * frames * 16);
}

void BM_Cycle_AtomicFloor(benchmark::State& state) {
    const int64_t frames = state.range(0);
    const Buffers buffers;
    for (int64_t n = 0; auto _ : state) {
        const uint64_t* const feed = buffers.feed(n);
        uint64_t* const microphone = buffers.microphone(n);
        uint64_t* const ring = baselineRing + ((n * frames) & (kRingFrames - 1));
        for (int64_t i = 0; i < frames; ++i) {
            qv::storeRelaxed(ring[i], feed[i]);
        }
        benchmark::ClobberMemory();
        for (int64_t i = 0; i < frames; ++i) {
            microphone[i] = qv::loadRelaxed(ring[i]);
        }
        benchmark::ClobberMemory();
        ++n;
    }
    state.SetBytesProcessed(state.iterations() * frames * 16);
}

// The same, four frames a step, as the driver copies: what is left between
// this and DoIOOperation is the cost of the calls and their checks.
void BM_Cycle_AtomicUnrolled(benchmark::State& state) {
    const int64_t frames = state.range(0);
    const Buffers buffers;
    for (int64_t n = 0; auto _ : state) {
        const uint64_t* const feed = buffers.feed(n);
        uint64_t* const microphone = buffers.microphone(n);
        uint64_t* const ring = baselineRing + ((n * frames) & (kRingFrames - 1));
#pragma GCC unroll 4
        for (int64_t i = 0; i < frames; ++i) {
            qv::storeRelaxed(ring[i], feed[i]);
        }
        benchmark::ClobberMemory();
#pragma GCC unroll 4
        for (int64_t i = 0; i < frames; ++i) {
            microphone[i] = qv::loadRelaxed(ring[i]);
        }
        benchmark::ClobberMemory();
        ++n;
    }
    state.SetBytesProcessed(state.iterations() * frames * 16);
}

// Race-free too, but each frame finds its position on its own with a modulo
// of its signed sample time.
void BM_Cycle_NaiveModulo(benchmark::State& state) {
    const int64_t frames = state.range(0);
    const Buffers buffers;
    for (int64_t n = 0; auto _ : state) {
        const uint64_t* const feed = buffers.feed(n);
        uint64_t* const microphone = buffers.microphone(n);
        const int64_t sampleTime = n * frames;
        for (int64_t i = 0; i < frames; ++i) {
            qv::storeRelaxed(baselineRing[(sampleTime + i) % kRingFrames], feed[i]);
        }
        benchmark::ClobberMemory();
        for (int64_t i = 0; i < frames; ++i) {
            microphone[i] = qv::loadRelaxed(baselineRing[(sampleTime + i) % kRingFrames]);
        }
        benchmark::ClobberMemory();
        ++n;
    }
    state.SetBytesProcessed(state.iterations() * frames * 16);
}

// ---- Zero time stamp ----

void BM_Clock_GetZeroTimeStamp(benchmark::State& state) {
    const auto ref = driver();
    Float64 sampleTime = 0;
    UInt64 hostTime = 0;
    UInt64 seed = 0;
    for (auto _ : state) {
        (*ref)->GetZeroTimeStamp(ref, 2, 0, &sampleTime, &hostTime, &seed);
        benchmark::DoNotOptimize(sampleTime);
        benchmark::DoNotOptimize(hostTime);
    }
}

void BM_Clock_MachAbsoluteTime(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(mach_absolute_time());
}

// ---- StartIO from idle ----

// StopIO brings the driver back to idle, so every StartIO clears the ring.
void BM_Start_StartIOFromIdle(benchmark::State& state) {
    const auto ref = driver();
    for (auto _ : state) {
        (*ref)->StartIO(ref, 4, 0);
        (*ref)->StopIO(ref, 4, 0);
    }
}

void BM_Start_Memset512KiB(benchmark::State& state) {
    for (auto _ : state) {
        std::memset(baselineRing, 0, kRingBytes);
        benchmark::ClobberMemory();
    }
}

void cycleSizes(benchmark::internal::Benchmark* b) { b->Arg(64)->Arg(512)->Arg(4096); }

#define QV_BENCHMARK(name) \
    BENCHMARK(name)                                                                    \
        ->Unit(benchmark::kNanosecond)                                                 \
        ->MinTime(kMinSecondsPerRepetition)                                            \
        ->Repetitions(kRepetitions)                                                    \
        ->DisplayAggregatesOnly(true)

QV_BENCHMARK(BM_Cycle_DoIOOperation)->Apply(cycleSizes);
QV_BENCHMARK(BM_Cycle_Memcpy)->Apply(cycleSizes);
QV_BENCHMARK(BM_Cycle_AtomicFloor)->Apply(cycleSizes);
QV_BENCHMARK(BM_Cycle_AtomicUnrolled)->Apply(cycleSizes);
QV_BENCHMARK(BM_Cycle_NaiveModulo)->Apply(cycleSizes);
QV_BENCHMARK(BM_Clock_GetZeroTimeStamp);
QV_BENCHMARK(BM_Clock_MachAbsoluteTime);
QV_BENCHMARK(BM_Start_StartIOFromIdle);
QV_BENCHMARK(BM_Start_Memset512KiB);

// Shows the runs as usual and keeps the median CPU time of each benchmark:
// CPU time, as the machine may be shared and wall time then counts the
// time other processes ran.
// time(a) / time(b), when both ran.
void printRatio(const RatioReporter& reporter, const std::string& what, const std::string& a, const std::string& b,
                const std::string& goal) {
    const auto x = reporter.seconds(a);
    const auto y = reporter.seconds(b);
    if (!x || !y) return;
    std::printf("ratio %-44s %6.2fx   %s\n", what.c_str(), *x / *y, goal.c_str());
}

void printTime(const RatioReporter& reporter, const std::string& what, const std::string& a, double goalNanoseconds) {
    const auto x = reporter.seconds(a);
    if (!x) return;
    std::printf("time  %-44s %6.2f us  goal under %.0f us\n", what.c_str(), *x * 1e6, goalNanoseconds / 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nRatios of median CPU times over %d repetitions, measured in this run:\n", kRepetitions);
    for (const char* frames : {"64", "512", "4096"}) {
        const std::string f = frames;
        const std::string io = "BM_Cycle_DoIOOperation/" + f;
        printRatio(reporter, "cycle/" + f + " DoIOOperation : memcpy", io, "BM_Cycle_Memcpy/" + f, "");
        printRatio(reporter, "cycle/" + f + " DoIOOperation : atomic floor", io, "BM_Cycle_AtomicFloor/" + f,
                       f == "512" ? "goal at most 1.25x" : "");
        printRatio(reporter, "cycle/" + f + " DoIOOperation : naive modulo loop", io, "BM_Cycle_NaiveModulo/" + f,
                       f == "512" ? "goal below 1x" : "");
        printRatio(reporter, "cycle/" + f + " DoIOOperation : unrolled atomic loop", io, "BM_Cycle_AtomicUnrolled/" + f,
                       "");
        printRatio(reporter, "cycle/" + f + " atomic floor : memcpy", "BM_Cycle_AtomicFloor/" + f, "BM_Cycle_Memcpy/" + f,
                       "");
        printRatio(reporter, "cycle/" + f + " naive modulo loop : memcpy", "BM_Cycle_NaiveModulo/" + f,
                       "BM_Cycle_Memcpy/" + f, "");
    }
    printRatio(reporter, "GetZeroTimeStamp : mach_absolute_time", "BM_Clock_GetZeroTimeStamp", "BM_Clock_MachAbsoluteTime",
                   "goal at most 2x");
    printRatio(reporter, "StartIO from idle (+StopIO) : memset 512 KiB", "BM_Start_StartIOFromIdle", "BM_Start_Memset512KiB",
                   "goal at most 1.25x");
    printTime(reporter, "StartIO from idle (+StopIO)", "BM_Start_StartIOFromIdle", 50000);
    return 0;
}
