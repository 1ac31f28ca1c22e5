// Speed of halhost's virtual loop and file loop, each beside a floor
// measured in the same run. Prints the ratios at the end; none is asserted.
//
//   Signal loop: an hour of the host's test signal looped through the built
//     plug-in on the virtual clock and checked frame by frame (what
//     `halhost loop --clock virtual --signal 3600` does), beside the least a
//     loop of that sound can do: produce a two-channel float signal from a
//     one-period table, write it through a 65536-frame ring in 512-frame
//     blocks and compare it on the way out.
//     The measure of halhost is a bare loop that makes only the plug-in
//     calls the audio server makes each cycle, with nothing of halhost
//     around them: what any such host costs at least. halhost's loop beside
//     it, at 512- and at 64-frame buffers, is what halhost adds, per frame
//     and per cycle. The loop with
//     16384-frame buffers shows what is left once the per-cycle costs are
//     spread thin: mostly the plug-in's copies, one atomic 64-bit word a
//     frame so that a late read is never a data race, against the floor's
//     memcpy.
//   File loop: 300 s of a stereo float WAV looped from file to file (IN read
//     and the recording written as halhost reads and writes them), beside a
//     bare libsndfile copy of the same file.
//
// The repetitions of all benchmarks run interleaved in random order, so that
// a machine that runs faster or slower for a while weighs on a loop and its
// floor alike.

#include <QuorviaPlatform/HostClock.h>
#include <benchmark/benchmark.h>
#include <mach/mach_time.h>
#include <sndfile.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "inventory/PropertyReader.h"
#include "io/DeviceTimeline.h"
#include "io/IOEngine.h"
#include "loop/SpanRule.h"
#include "RatioReporter.h"
#include "PlugInFacts.h"
#include "loader/PlugInLoader.h"
#include "loop/LoopRun.h"
#include "sound/SoundFileSink.h"
#include "sound/SoundFileSource.h"
#include "sound/TestSignal.h"

namespace {

constexpr double kRate = qvfacts::kSampleRate;
constexpr uint64_t kSignalFrames = static_cast<uint64_t>(3600 * kRate);
constexpr uint64_t kFileFrames = static_cast<uint64_t>(300 * kRate);
constexpr int kRepetitions = 9;

const halhost::LoadedPlugIn& plugIn() {
    static const halhost::LoadedPlugIn loaded = halhost::loadPlugIn(QV_DRIVER_BUNDLE_DIR);
    return loaded;
}

halhost::LoopDevices devices() {
    return halhost::findLoopDevices({plugIn()}, std::nullopt).devices;
}

AudioObjectID streamOf(AudioServerPlugInDriverRef driver, AudioObjectID device, AudioObjectPropertyScope scope) {
    const auto streams = halhost::PropertyReader(driver, device).objectList(kAudioDevicePropertyStreams, scope);
    if (!streams.ok() || streams.value.empty()) throw std::runtime_error("a device without its stream");
    return streams.value.front();
}

// ---- Signal loop ----

void BM_SignalLoop_Floor(benchmark::State& state) {
    constexpr size_t kBlock = 512;
    constexpr size_t kRing = qvfacts::kRingFrames;
    constexpr size_t kPeriod = 96;  // both tones' periods (48 and 32 frames) fit whole
    std::array<float, 2 * kPeriod> table{};
    for (size_t i = 0; i < kPeriod; ++i) {
        table[2 * i] = 0.25f * static_cast<float>(std::sin(2 * std::numbers::pi * static_cast<double>(i) / 48));
        table[2 * i + 1] = 0.25f * static_cast<float>(std::sin(2 * std::numbers::pi * static_cast<double>(i) / 32));
    }
    std::vector<float> ring(2 * kRing);
    std::vector<float> block(2 * kBlock);
    uint64_t differing = 0;
    for (auto _ : state) {
        size_t phase = 0;
        for (uint64_t done = 0; done < kSignalFrames; done += kBlock) {
            for (size_t i = 0; i < kBlock; ++i) {
                block[2 * i] = table[2 * phase];
                block[2 * i + 1] = table[2 * phase + 1];
                if (++phase == kPeriod) phase = 0;
            }
            float* slot = &ring[2 * (done % kRing)];
            std::memcpy(slot, block.data(), block.size() * sizeof(float));
            benchmark::ClobberMemory();
            differing += std::memcmp(slot, block.data(), block.size() * sizeof(float)) != 0;
        }
    }
    benchmark::DoNotOptimize(differing);
    if (differing != 0) state.SkipWithError("the floor's ring gave back other frames");
}

void BM_SignalLoop_Virtual(benchmark::State& state) {
    const auto buffer = static_cast<uint32_t>(state.range(0));
    const halhost::LoopDevices loop = devices();
    for (auto _ : state) {
        halhost::TestSignalSource input(kSignalFrames);
        halhost::LoopOptions options;
        options.bufferFrames = buffer;
        const auto engine = halhost::makeIOEngine(halhost::ClockKind::virtualTime, loop.driver, buffer);
        const halhost::LoopResult result = halhost::runLoop(*engine, loop, input, nullptr, options);
        if (!result.matches() || result.verdict.exact != kSignalFrames) state.SkipWithError("the loop did not match");
    }
}

// The least a host that drives the plug-in as the audio server does can do:
// every cycle, for each device, the zero time stamp and the Begin, Do and
// End calls of its one operation, on a clock pinned at the cycle's time; the
// test signal produced straight into a small log of what was played, and
// each recorded buffer compared with it. None of halhost's engine, clients
// or verdict: what is left between this and the floor is what the plug-in
// and its calls cost.
void BM_SignalLoop_BarePlugIn(benchmark::State& state) {
    const auto buffer = static_cast<uint32_t>(state.range(0));
    constexpr uint64_t kSlots = 16;  // played buffers kept: the latency is two
    const halhost::LoopDevices loop = devices();
    AudioServerPlugInDriverRef driver = loop.driver;
    const AudioObjectID feedStream = streamOf(driver, loop.feed, kAudioObjectPropertyScopeOutput);
    const AudioObjectID microphoneStream = streamOf(driver, loop.microphone, kAudioObjectPropertyScopeInput);
    std::vector<float> played(kSlots * 2 * buffer);
    std::vector<float> recorded(2 * buffer);
    const double ticksPerFrame = 1e9 / kRate;  // the stand-in clock counts nanoseconds
    uint64_t differing = 0;
    for (auto _ : state) {
        halhost::TestSignalSource input(kSignalFrames);
        QVHostClockAdvance(0);
        const uint64_t start = mach_absolute_time();
        (*driver)->StartIO(driver, loop.microphone, 0);
        (*driver)->StartIO(driver, loop.feed, 0);
        Float64 zeroSample = 0;
        UInt64 zeroHost = 0;
        UInt64 seed = 0;
        AudioServerPlugInIOCycleInfo info{};
        info.mNominalIOBufferFrameSize = buffer;
        const uint64_t cycles = kSignalFrames / buffer + 2;
        for (uint64_t cycle = 0; cycle < cycles; ++cycle) {
            const auto t = static_cast<Float64>(cycle * buffer);
            QVHostClockPin(start + static_cast<uint64_t>(t * ticksPerFrame));
            info.mIOCycleCounter = cycle;
            info.mCurrentTime.mSampleTime = t;

            (*driver)->GetZeroTimeStamp(driver, loop.feed, 0, &zeroSample, &zeroHost, &seed);
            info.mOutputTime.mSampleTime = t + buffer;
            float* slot = &played[2 * buffer * ((cycle + 1) % kSlots)];
            const size_t produced = input.read(slot, buffer);
            std::fill(slot + 2 * produced, slot + 2 * buffer, 0.0f);
            (*driver)->BeginIOOperation(driver, loop.feed, 0, kAudioServerPlugInIOOperationWriteMix, buffer, &info);
            (*driver)->DoIOOperation(driver, loop.feed, feedStream, 0, kAudioServerPlugInIOOperationWriteMix, buffer,
                                     &info, slot, nullptr);
            (*driver)->EndIOOperation(driver, loop.feed, 0, kAudioServerPlugInIOOperationWriteMix, buffer, &info);

            (*driver)->GetZeroTimeStamp(driver, loop.microphone, 0, &zeroSample, &zeroHost, &seed);
            info.mInputTime.mSampleTime = t - buffer;
            (*driver)->BeginIOOperation(driver, loop.microphone, 0, kAudioServerPlugInIOOperationReadInput, buffer,
                                        &info);
            (*driver)->DoIOOperation(driver, loop.microphone, microphoneStream, 0,
                                     kAudioServerPlugInIOOperationReadInput, buffer, &info, recorded.data(), nullptr);
            (*driver)->EndIOOperation(driver, loop.microphone, 0, kAudioServerPlugInIOOperationReadInput, buffer,
                                      &info);
            // The buffer read back is the one played two cycles ago.
            if (cycle >= 2) {
                differing += std::memcmp(recorded.data(), &played[2 * buffer * ((cycle - 1) % kSlots)],
                                         recorded.size() * sizeof(float)) != 0;
            }
        }
        (*driver)->StopIO(driver, loop.feed, 0);
        (*driver)->StopIO(driver, loop.microphone, 0);
        QVHostClockRelease();
    }
    if (differing != 0) state.SkipWithError("the plug-in gave back other frames");
}

// The bare loop with what halhost's check cannot do without, hand-fused into
// one loop: each device's own cycle info with the host times worked out from
// its zero time stamp, the stamps around the calls, a record of each played
// cycle, and each read decided by the stamps' rule before its comparison.
void BM_SignalLoop_BareChecked(benchmark::State& state) {
    const auto buffer = static_cast<uint32_t>(state.range(0));
    constexpr uint64_t kSlots = 16;
    const halhost::LoopDevices loop = devices();
    AudioServerPlugInDriverRef driver = loop.driver;
    const AudioObjectID feedStream = streamOf(driver, loop.feed, kAudioObjectPropertyScopeOutput);
    const AudioObjectID microphoneStream = streamOf(driver, loop.microphone, kAudioObjectPropertyScopeInput);
    struct Played {
        int64_t start;
        uint64_t writeBegan;
        uint64_t writeEnded;
    };
    std::vector<float> played(kSlots * 2 * buffer);
    std::vector<Played> records(kSlots);
    std::vector<float> recorded(2 * buffer);
    const double ticksPerFrame = 1e9 / kRate;
    uint64_t differing = 0;
    uint64_t exact = 0;
    for (auto _ : state) {
        halhost::TestSignalSource input(kSignalFrames);
        QVHostClockAdvance(0);
        (*driver)->StartIO(driver, loop.microphone, 0);
        (*driver)->StartIO(driver, loop.feed, 0);
        halhost::DeviceTimeline feedTimeline(ticksPerFrame);
        halhost::DeviceTimeline microphoneTimeline(ticksPerFrame);
        Float64 zeroSample = 0;
        UInt64 zeroHost = 0;
        UInt64 seed = 0;
        (*driver)->GetZeroTimeStamp(driver, loop.feed, 0, &zeroSample, &zeroHost, &seed);
        feedTimeline.learn(zeroSample, zeroHost);
        microphoneTimeline.learn(zeroSample, zeroHost);
        AudioServerPlugInIOCycleInfo feedInfo{};
        AudioServerPlugInIOCycleInfo microphoneInfo{};
        feedInfo.mNominalIOBufferFrameSize = buffer;
        microphoneInfo.mNominalIOBufferFrameSize = buffer;
        // Each device's cycle begins as the audio server begins it: the
        // device's zero time stamp, and the cycle's times on its timeline.
        const auto beginCycle = [&](AudioObjectID device, halhost::DeviceTimeline& timeline,
                                    AudioServerPlugInIOCycleInfo& info, uint64_t cycle, Float64 t) {
            (*driver)->GetZeroTimeStamp(driver, device, 0, &zeroSample, &zeroHost, &seed);
            timeline.learn(zeroSample, zeroHost);
            info.mIOCycleCounter = cycle;
            info.mCurrentTime.mSampleTime = t;
            info.mCurrentTime.mHostTime = timeline.hostTimeOf(t);
            info.mInputTime.mSampleTime = t - buffer;
            info.mInputTime.mHostTime = timeline.hostTimeOf(t - buffer);
            info.mOutputTime.mSampleTime = t + buffer;
            info.mOutputTime.mHostTime = timeline.hostTimeOf(t + buffer);
        };
        uint64_t sequence = 0;
        const uint64_t cycles = kSignalFrames / buffer + 2;
        for (uint64_t cycle = 0; cycle < cycles; ++cycle) {
            const auto t = static_cast<Float64>(cycle * buffer);
            QVHostClockPin(feedTimeline.hostTimeOf(t));

            beginCycle(loop.feed, feedTimeline, feedInfo, cycle, t);
            const uint64_t writeBegan = ++sequence;
            float* slot = &played[2 * buffer * ((cycle + 1) % kSlots)];
            const size_t produced = input.read(slot, buffer);
            std::fill(slot + 2 * produced, slot + 2 * buffer, 0.0f);
            (*driver)->BeginIOOperation(driver, loop.feed, 0, kAudioServerPlugInIOOperationWriteMix, buffer,
                                        &feedInfo);
            (*driver)->DoIOOperation(driver, loop.feed, feedStream, 0, kAudioServerPlugInIOOperationWriteMix, buffer,
                                     &feedInfo, slot, nullptr);
            (*driver)->EndIOOperation(driver, loop.feed, 0, kAudioServerPlugInIOOperationWriteMix, buffer,
                                      &feedInfo);
            records[(cycle + 1) % kSlots] = {static_cast<int64_t>(t) + buffer, writeBegan, 0};
            records[(cycle + 1) % kSlots].writeEnded = ++sequence;

            beginCycle(loop.microphone, microphoneTimeline, microphoneInfo, cycle, t);
            const uint64_t readBefore = ++sequence;
            (*driver)->BeginIOOperation(driver, loop.microphone, 0, kAudioServerPlugInIOOperationReadInput, buffer,
                                        &microphoneInfo);
            (*driver)->DoIOOperation(driver, loop.microphone, microphoneStream, 0,
                                     kAudioServerPlugInIOOperationReadInput, buffer, &microphoneInfo,
                                     recorded.data(), nullptr);
            (*driver)->EndIOOperation(driver, loop.microphone, 0, kAudioServerPlugInIOOperationReadInput, buffer,
                                      &microphoneInfo);
            const uint64_t readAfter = ++sequence;
            if (cycle >= 2) {
                const Played& source = records[(cycle - 1) % kSlots];
                halhost::SpanStamps stamps;
                stamps.readBefore = readBefore;
                stamps.readAfter = readAfter;
                stamps.writeBegan = source.writeBegan;
                stamps.writeEnded = source.writeEnded;
                const bool sameTime = source.start == static_cast<int64_t>(t) - buffer;
                if (!sameTime || halhost::spanRule(stamps, false) != halhost::SpanRule::exact ||
                    std::memcmp(recorded.data(), &played[2 * buffer * ((cycle - 1) % kSlots)],
                                recorded.size() * sizeof(float)) != 0) {
                    ++differing;
                } else {
                    exact += buffer;
                }
            }
        }
        (*driver)->StopIO(driver, loop.feed, 0);
        (*driver)->StopIO(driver, loop.microphone, 0);
        QVHostClockRelease();
    }
    benchmark::DoNotOptimize(exact);
    if (differing != 0) state.SkipWithError("the plug-in gave back other frames");
}

// ---- File loop ----

struct SoundFile {
    explicit SoundFile(const std::filesystem::path& path, int mode, SF_INFO info = {}) : info_(info) {
        sound = sf_open(path.c_str(), mode, &info_);
        if (sound == nullptr) throw std::runtime_error(path.string() + ": " + sf_strerror(nullptr));
    }
    ~SoundFile() { sf_close(sound); }
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;
    SF_INFO info_;
    SNDFILE* sound;
};

SF_INFO floatWav() {
    SF_INFO info{};
    info.samplerate = static_cast<int>(kRate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    return info;
}

class Scratch {
public:
    Scratch() : dir_(std::filesystem::temp_directory_path() / ("halhost-bench-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(dir_);
        SoundFile in(input(), SFM_WRITE, floatWav());
        halhost::TestSignalSource signal(kFileFrames);
        std::vector<float> block(2 * 4096);
        size_t got = 0;
        while ((got = signal.read(block.data(), 4096)) > 0) sf_writef_float(in.sound, block.data(), got);
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::filesystem::path input() const { return dir_ / "in.wav"; }
    std::filesystem::path output() const { return dir_ / "out.wav"; }

private:
    std::filesystem::path dir_;
};

const Scratch& scratch() {
    static const Scratch files;
    return files;
}

void BM_FileLoop_Copy(benchmark::State& state) {
    const Scratch& files = scratch();
    std::vector<float> block(2 * 4096);
    for (auto _ : state) {
        SoundFile in(files.input(), SFM_READ);
        SoundFile out(files.output(), SFM_WRITE, floatWav());
        sf_count_t got = 0;
        while ((got = sf_readf_float(in.sound, block.data(), 4096)) > 0) sf_writef_float(out.sound, block.data(), got);
    }
}

void BM_FileLoop_Virtual(benchmark::State& state) {
    const Scratch& files = scratch();
    const halhost::LoopDevices loop = devices();
    for (auto _ : state) {
        halhost::SoundFileSource input(files.input(), kRate);
        halhost::SoundFileSink recording(files.output(), static_cast<int>(kRate));
        halhost::LoopOptions options;
        const auto engine = halhost::makeIOEngine(halhost::ClockKind::virtualTime, loop.driver, options.bufferFrames);
        const halhost::LoopResult result = halhost::runLoop(*engine, loop, input, &recording, options);
        recording.commit();
        if (!result.matches() || result.verdict.exact != kFileFrames) state.SkipWithError("the loop did not match");
    }
}

#define QV_BENCHMARK(name)                                                                                   \
    BENCHMARK(name)->Iterations(1)->Repetitions(kRepetitions)->ReportAggregatesOnly(true)->Unit(            \
        benchmark::kMillisecond)

QV_BENCHMARK(BM_SignalLoop_Floor);
QV_BENCHMARK(BM_SignalLoop_Virtual)->Arg(512)->Arg(64)->Arg(16384);
QV_BENCHMARK(BM_SignalLoop_BarePlugIn)->Arg(512)->Arg(64);
QV_BENCHMARK(BM_SignalLoop_BareChecked)->Arg(512)->Arg(64);
QV_BENCHMARK(BM_FileLoop_Copy);
QV_BENCHMARK(BM_FileLoop_Virtual);

// Keeps the median CPU time of each benchmark (the machine may be shared:
// wall time would count what other processes ran).
// time(a) / time(b), with both times, when both ran.
void printRatio(const RatioReporter& reporter, const std::string& what, const std::string& a, const std::string& b,
                const std::string& goal) {
    const auto x = reporter.seconds(a);
    const auto y = reporter.seconds(b);
    if (!x || !y) return;
    std::printf("ratio %-52s %6.2fx  (%.3f s : %.3f s)  %s\n", what.c_str(), *x / *y, *x, *y, goal.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    // Interleaved unless the command line says otherwise (a later flag wins).
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    argc = static_cast<int>(args.size());
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nRatios of median CPU times over %d runs, measured in this run:\n", kRepetitions);
    printRatio(reporter, "signal loop, 512-frame buffers : bare plug-in loop", "BM_SignalLoop_Virtual/512",
               "BM_SignalLoop_BarePlugIn/512", "goal at most 1.5x");
    printRatio(reporter, "signal loop, 64-frame buffers : bare plug-in loop", "BM_SignalLoop_Virtual/64",
               "BM_SignalLoop_BarePlugIn/64", "goal at most 1.25x");
    printRatio(reporter, "bare checked loop, 512-frame buffers : bare plug-in loop", "BM_SignalLoop_BareChecked/512",
               "BM_SignalLoop_BarePlugIn/512", "");
    printRatio(reporter, "bare checked loop, 64-frame buffers : bare plug-in loop", "BM_SignalLoop_BareChecked/64",
               "BM_SignalLoop_BarePlugIn/64", "");
    printRatio(reporter, "file loop, 300 s : bare libsndfile copy", "BM_FileLoop_Virtual", "BM_FileLoop_Copy",
               "goal at most 1.25x");
    printRatio(reporter, "signal loop, 3600 s, 512-frame buffers : floor", "BM_SignalLoop_Virtual/512",
               "BM_SignalLoop_Floor", "");
    printRatio(reporter, "bare plug-in loop, 512-frame buffers : floor", "BM_SignalLoop_BarePlugIn/512",
               "BM_SignalLoop_Floor", "");
    printRatio(reporter, "bare plug-in loop, 64-frame buffers : floor", "BM_SignalLoop_BarePlugIn/64",
               "BM_SignalLoop_Floor", "");
    printRatio(reporter, "signal loop, 3600 s, 64-frame buffers : floor", "BM_SignalLoop_Virtual/64",
               "BM_SignalLoop_Floor", "");
    printRatio(reporter, "signal loop, 3600 s, 16384-frame buffers : floor", "BM_SignalLoop_Virtual/16384",
               "BM_SignalLoop_Floor", "");
    return 0;
}
