// Loops through a private copy of the built plug-in, driven by the host's IO
// engine: the verdict a user gets, for long runs in virtual time, for a
// machine that keeps an IO thread waiting, for a plug-in that gets a frame
// wrong, and for a host whose input or recording ends early.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>
#include <sstream>
#include <stdexcept>

#include "DriverCopy.h"
#include "DriverFacts.h"
#include "HookedEngine.h"
#include "TempDir.h"
#include "loop/LoopOutcome.h"
#include "loop/LoopReport.h"
#include "loop/LoopRun.h"
#include "sound/SoundFileSource.h"
#include "sound/TestSignal.h"

namespace {

using halhost::IOCycle;
using halhost::LoopOptions;
using halhost::LoopResult;
using halhost::TestSignalSource;

using qvtest::kFeed;
using qvtest::kMicrophone;
using qvtest::kSampleRate;

std::string reportOf(const LoopResult& result) {
    std::ostringstream report;
    halhost::printLoopReport(report, result);
    return report.str();
}

// One of a thing is one, not "1 frames"; and a recording silent from start
// to end is put down to the cause the caller knows (on macOS, the microphone
// permission), not to the plug-in, but only when nothing at all sounded.
TEST(LoopReportTest, SaysOneInTheSingularAndPutsWholeSilenceDownToItsCause) {
    LoopResult result;
    result.sampleRate = kSampleRate;
    result.framesPlayed = 1;
    result.framesRecorded = 1;
    result.verdict.exact = 1;
    result.verdict.silentOutside = 1;
    result.verdict.lostToLateFeed = 1;
    result.verdict.latencyFrames = 1;
    std::string report = reportOf(result);
    for (const char* line : {"played:      1 frame (0.00 s)", "recorded:    1 frame (0.00 s)",
                             "exact:       1 input frame came back bit for bit at the sample time it was played at",
                             "lost:        1 frame (0.00 s) came back silent", "after the microphone had read it\n",
                             "silence:     1 recorded frame where", "latency:     1 frame ("}) {
        EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
    }
    EXPECT_EQ(report.find(" 1 frames"), std::string::npos) << report;

    LoopResult silent;
    silent.sampleRate = kSampleRate;
    silent.framesPlayed = 4800;
    silent.verdict.wrong = 4800;
    silent.verdict.firstWrong = halhost::WrongFrame{};
    silent.silenceCause = "the microphone permission";
    struct Case {
        bool recordedSound;
        std::string cause;
        const char* verdict;
    };
    const Case cases[] = {
        {false, "the microphone permission", "verdict:     NONE: the recording is silent from start to end; the microphone permission\n"},
        {true, "the microphone permission", "verdict:     MISMATCH"},
        {false, "", "verdict:     MISMATCH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verdict);
        silent.recordedSound = c.recordedSound;
        silent.silenceCause = c.cause;
        EXPECT_EQ(silent.silentThroughout(), std::string(c.verdict).find("NONE") != std::string::npos);
        EXPECT_FALSE(silent.matches());
        report = reportOf(silent);
        EXPECT_NE(report.find(c.verdict), std::string::npos) << report;
    }
}

// One outcome for the report's verdict and the exit status: a run checked
// in full whose recording could not be put at OUT says so, not that the
// check was cut short; a failed or empty run keeps no recording; a silent
// input matches with a note.
TEST(LoopOutcomeTest, TheVerdictTheStatusAndWhetherOutIsWrittenAgree) {
    const auto checked = [] {
        LoopResult result;
        result.sampleRate = kSampleRate;
        result.framesPlayed = 4800;
        result.verdict.exact = 4800;
        result.inputSounded = true;
        return result;
    };
    struct Case {
        const char* what;
        std::function<void(LoopResult&)> change;
        const char* verdict;
        const char* failure;
        bool keepsRecording;
    };
    const Case cases[] = {
        {"every frame right", [](LoopResult&) {}, "MATCH: the microphone gave back the input unchanged", "", true},
        {"a silent input", [](LoopResult& r) { r.inputSounded = false; },
         "MATCH: the microphone gave back the input unchanged; but the input is silent from start to end", "", true},
        {"a wrong frame", [](LoopResult& r) { r.verdict.exact = 4799, r.verdict.wrong = 1; },
         "MISMATCH", "the recording does not match the input", true},
        {"nothing played", [](LoopResult& r) { r.framesPlayed = 0, r.verdict.exact = 0; },
         "NONE: nothing was played", "nothing was played, so nothing was checked", false},
        {"the input ended early", [](LoopResult& r) { r.error = "the input ended after 4800 of the 9600 frames"; },
         "NONE: the host failed before the check was complete", "the input ended after 4800 of the 9600 frames", false},
        {"checked in full, not put at OUT",
         [](LoopResult& r) { r.commitError = "cannot write 'x.wav': Operation not permitted"; },
         "NONE: every input frame was checked and none was wrong, but the recording could not be put at OUT",
         "cannot write 'x.wav': Operation not permitted", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopResult result = checked();
        c.change(result);
        const halhost::LoopOutcome outcome = halhost::loopOutcome(result);
        EXPECT_EQ(outcome.verdict.rfind(c.verdict, 0), 0u) << outcome.verdict;
        EXPECT_EQ(outcome.failure, c.failure);
        EXPECT_EQ(outcome.keepsRecording(), c.keepsRecording);
        EXPECT_NE(reportOf(result).find("verdict:     " + outcome.verdict + "\n"), std::string::npos);
    }
}

// The loop's own test signal must show the faults a ring can make: no
// silent frame, and no frame equal to the one a ring's length earlier
// (stale audio); read in blocks it is the same as frame by frame.
TEST(TestSignalTest, NoFrameIsSilentOrEqualToTheOneARingEarlier) {
    constexpr uint64_t kRing = 65536;
    constexpr uint64_t kFrames = 12 * kRing + 1000;
    TestSignalSource source(kFrames);
    std::vector<float> frames(2 * kFrames);
    size_t read = 0;
    for (size_t got = 1; got > 0; read += got) got = source.read(frames.data() + 2 * read, 4099);
    ASSERT_EQ(read, kFrames);
    uint64_t silent = 0;
    uint64_t stale = 0;
    uint64_t differentFromFrameByFrame = 0;
    for (uint64_t i = 0; i < kFrames; ++i) {
        const float* frame = &frames[2 * i];
        silent += frame[0] == 0 || frame[1] == 0;
        stale += i >= kRing && std::memcmp(frame, &frames[2 * (i - kRing)], 8) == 0;
        float left = 0;
        float right = 0;
        halhost::testSignalFrame(i, left, right);
        differentFromFrameByFrame += left != frame[0] || right != frame[1];
    }
    EXPECT_EQ(silent, 0u);
    EXPECT_EQ(stale, 0u);
    EXPECT_EQ(differentFromFrameByFrame, 0u);
}

class LoopRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        plugIn_ = std::make_unique<qvtest::DriverCopy>();
        plugIn_->initialize();
    }

    halhost::LoopDevices devices() const { return {plugIn_->driver(), kMicrophone, kFeed}; }

    LoopResult loop(halhost::IOEngine& engine, halhost::FrameSource& input, const LoopOptions& options,
                    halhost::FrameSink* sink = nullptr) {
        return halhost::runLoop(engine, devices(), input, sink, options);
    }

    LoopResult loopSignal(double seconds, const LoopOptions& options) {
        TestSignalSource input(static_cast<uint64_t>(seconds * kSampleRate));
        const auto engine = halhost::makeVirtualTimeEngine(plugIn_->driver(), options.bufferFrames);
        return loop(*engine, input, options);
    }

    std::unique_ptr<qvtest::DriverCopy> plugIn_;
};

struct LongLoopCase {
    uint32_t bufferFrames;
    double seconds;
};

class LongLoopTest : public LoopRunTest, public ::testing::WithParamInterface<LongLoopCase> {};

// An hour is some 2640 laps of the ring; every frame is checked.
TEST_P(LongLoopTest, AnHourInVirtualTimeComesBackBitForBit) {
    const auto [buffer, seconds] = GetParam();
    LoopOptions options;
    options.bufferFrames = buffer;
    const LoopResult result = loopSignal(seconds, options);

    const auto frames = static_cast<uint64_t>(seconds * kSampleRate);
    EXPECT_TRUE(result.matches()) << result.error;
    EXPECT_EQ(result.framesPlayed, frames);
    EXPECT_EQ(result.verdict.exact, frames);
    EXPECT_EQ(result.verdict.lost(), 0u);
    EXPECT_EQ(result.verdict.wrong, 0u);
    EXPECT_EQ(result.verdict.soundingOutside, 0u);
    EXPECT_EQ(result.verdict.silentOutside, result.framesRecorded - frames);
    ASSERT_TRUE(result.verdict.latencyFrames);
    EXPECT_EQ(*result.verdict.latencyFrames, 2.0 * buffer);
    EXPECT_EQ(result.expectedLatencyFrames, 2.0 * buffer);
    EXPECT_EQ(result.lateCycles, 0u);
    EXPECT_EQ(result.worstLateness.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Buffers, LongLoopTest,
                         // 480 frames do not divide the played frames' log:
                         // some cycles are copied into it, not played from it.
                         ::testing::Values(LongLoopCase{64, 3600}, LongLoopCase{512, 3600},
                                           LongLoopCase{4096, 3600}, LongLoopCase{480, 600}),
                         [](const auto& info) { return "N" + std::to_string(info.param.bufferFrames); });

TEST_F(LoopRunTest, TheMicrophoneAloneGivesSilenceAndNoVerdict) {
    LoopOptions options;
    options.playIntoFeed = false;
    const LoopResult result = loopSignal(2, options);

    EXPECT_FALSE(result.matches());
    EXPECT_EQ(result.framesPlayed, 0u);
    EXPECT_EQ(result.verdict.silentOutside, result.framesRecorded);
    EXPECT_GE(result.framesRecorded, 2 * 48000u) << result.error;
    const std::string report = reportOf(result);
    EXPECT_NE(report.find("verdict:     NONE: nothing was played"), std::string::npos) << report;
}

// Sample time 2^32 is where a 32-bit frame count would wrap; the loop crosses
// it in the middle of the input.
TEST_F(LoopRunTest, CrossesSampleTimeTwoToTheThirtyTwo) {
    constexpr double kTwoTo32 = 4294967296.0;
    LoopOptions options;
    options.startAtSample = kTwoTo32 - 5 * kSampleRate;
    const LoopResult result = loopSignal(10, options);

    EXPECT_TRUE(result.matches()) << result.error;
    ASSERT_TRUE(result.firstPlayedSampleTime);
    EXPECT_LT(*result.firstPlayedSampleTime, kTwoTo32);
    EXPECT_GT(*result.firstPlayedSampleTime + result.framesPlayed, kTwoTo32);
    EXPECT_EQ(result.verdict.exact, 10 * 48000u);
}

TEST_F(LoopRunTest, ALaterStartNeedsTheVirtualClock) {
    LoopOptions options;
    options.startAtSample = 48000;
    TestSignalSource input(4800);
    const auto engine = halhost::makeIOEngine(halhost::ClockKind::real, plugIn_->driver(), 512);
    EXPECT_THROW(loop(*engine, input, options), std::invalid_argument);
}

// The virtual clock holds one Feed cycle back by four and a half buffers:
// the microphone reads the sample times of that cycle and of the ones that
// fall due meanwhile before they are written. With no safety offsets the
// Feed writes buffer [T + N, T + 2N) in its cycle T and the microphone
// reads [T - N, T); the microphone's cycles up to T + 4N run before the
// Feed catches up, so the frames [T + N, T + 4N) come back silent and are
// the machine's loss. Whichever cycle is held, the first included (nothing
// is anchored on the first sounding frame), the verdict is MATCH.
struct HeldCycleCase {
    uint64_t cycle;
    uint32_t buffer;
};

class HeldFeedCycleTest : public LoopRunTest, public ::testing::WithParamInterface<HeldCycleCase> {};

TEST_P(HeldFeedCycleTest, FramesWrittenAfterTheReadAreLostNotWrong) {
    const auto [cycle, buffer] = GetParam();
    LoopOptions options;
    options.bufferFrames = buffer;
    const uint64_t frames = 48000;
    TestSignalSource input(frames);
    auto engine = halhost::makeVirtualTimeEngine(plugIn_->driver(), buffer);
    engine->holdBack(kFeed, cycle, 4.5 * buffer);
    const LoopResult result = loop(*engine, input, options);

    EXPECT_TRUE(result.matches()) << result.error;
    EXPECT_EQ(result.verdict.lostToLateFeed, 3u * buffer);
    EXPECT_EQ(result.verdict.lostToLateMicrophone, 0u);
    EXPECT_EQ(result.verdict.exact, frames - 3u * buffer);
    EXPECT_EQ(result.verdict.wrong, 0u);
    ASSERT_TRUE(result.verdict.latencyFrames);
    EXPECT_EQ(*result.verdict.latencyFrames, 2.0 * buffer);
    // The held cycle and those that fell due meanwhile.
    EXPECT_EQ(result.lateCycles, 5u);
    EXPECT_NEAR(static_cast<double>(result.worstLateness.count()), 4.5e9 * buffer / kSampleRate, 1e3);
    const std::string report = reportOf(result);
    EXPECT_NE(report.find("lost:        " + std::to_string(3 * buffer) + " frames"), std::string::npos) << report;
    EXPECT_NE(report.find("verdict:     MATCH"), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(Cycles, HeldFeedCycleTest,
                         ::testing::Values(HeldCycleCase{0, 64}, HeldCycleCase{10, 64}, HeldCycleCase{10, 512}),
                         [](const auto& info) {
                             return "Cycle" + std::to_string(info.param.cycle) + "N" +
                                    std::to_string(info.param.buffer);
                         });

// A microphone held back by more than the ring's length: the Feed has
// written over the frames it comes to read. They must come back silent
// (or, read while being written over, old, new or silent sample by sample),
// and they count as the machine's loss, not the plug-in's.
TEST_F(LoopRunTest, AMicrophoneLateByMoreThanTheRingLosesFramesNotTheVerdict) {
    LoopOptions options;
    const uint64_t frames = 5 * 48000;
    TestSignalSource input(frames);
    auto engine = halhost::makeVirtualTimeEngine(plugIn_->driver(), options.bufferFrames);
    engine->holdBack(kMicrophone, 20, 100000);
    const LoopResult result = loop(*engine, input, options);

    EXPECT_TRUE(result.matches()) << result.error << reportOf(result);
    EXPECT_GT(result.verdict.lostToLateMicrophone, 0u);
    EXPECT_EQ(result.verdict.wrong, 0u);
    EXPECT_EQ(result.verdict.checked(), frames);
    const std::string report = reportOf(result);
    EXPECT_NE(report.find("read by the microphone's IO after the Feed had moved a ring's length past them"),
              std::string::npos)
        << report;
}

// What the plug-in could get wrong, put in at the engine's seam: a frame
// changed on its way in, a frame that is silent where it must not be (its
// write ended before the read began), sound where nothing was played. Each
// gives MISMATCH, even with a held Feed cycle's losses beside it, and names
// the first wrong frame.
struct FaultCase {
    const char* name;
    bool feedSide;        // change what the Feed writes, else what the microphone read
    uint64_t cycle;       // the device's cycle number
    uint32_t frame;       // in the buffer
    float left;           // the value put in the left channel
    float right;          // and the right one
    bool outsideInput;    // the fault lies where nothing was played
};

class FaultTest : public LoopRunTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, AWrongFrameIsAMismatchNamingIt) {
    const FaultCase fault = GetParam();
    constexpr uint32_t kBuffer = 64;
    LoopOptions options;
    options.bufferFrames = kBuffer;
    const uint64_t frames = 48000;
    TestSignalSource input(frames);
    auto virtualEngine = halhost::makeVirtualTimeEngine(plugIn_->driver(), kBuffer);
    virtualEngine->holdBack(kFeed, 100, 4.5 * kBuffer);
    qvtest::HookedEngine engine(std::move(virtualEngine));

    // The Feed's first cycle plays input frame 0, so the Feed's cycle c
    // plays input frames from c x N on.
    std::optional<int64_t> faultSampleTime;
    qvtest::HookedEngine::Hooks hooks;
    const auto put = [&](float* frame, Float64 bufferSampleTime) {
        frame[0] = fault.left;
        frame[1] = fault.right;
        faultSampleTime = static_cast<int64_t>(bufferSampleTime) + fault.frame;
    };
    if (fault.feedSide) {
        hooks.afterClient = [&](const IOCycle& cycle, float*, uint64_t index) {
            if (index == fault.cycle) put(cycle.output + 2 * fault.frame, cycle.outputSampleTime);
        };
        engine.hook(kFeed, hooks);
    } else {
        hooks.beforeClient = [&](const IOCycle& cycle, float* in, uint64_t index) {
            if (index == fault.cycle) put(in + 2 * fault.frame, cycle.inputSampleTime);
        };
        engine.hook(kMicrophone, hooks);
    }
    const LoopResult result = loop(engine, input, options);

    ASSERT_TRUE(faultSampleTime);
    EXPECT_FALSE(result.matches());
    EXPECT_TRUE(result.error.empty()) << result.error;
    EXPECT_EQ(result.verdict.lostToLateFeed, 3u * kBuffer);
    const std::string report = reportOf(result);
    EXPECT_NE(report.find("verdict:     MISMATCH"), std::string::npos) << report;
    if (fault.outsideInput) {
        EXPECT_EQ(result.verdict.wrong, 0u);
        EXPECT_EQ(result.verdict.soundingOutside, 1u);
        EXPECT_EQ(result.verdict.firstSoundingOutside, faultSampleTime);
        return;
    }
    EXPECT_EQ(result.verdict.wrong, 1u);
    EXPECT_EQ(result.verdict.exact + result.verdict.lost() + 1, frames);
    ASSERT_TRUE(result.verdict.firstWrong);
    ASSERT_TRUE(result.firstPlayedSampleTime);
    EXPECT_EQ(result.verdict.firstWrong->sampleTime, *faultSampleTime);
    EXPECT_EQ(result.verdict.firstWrong->inputFrame,
              static_cast<uint64_t>(*faultSampleTime - static_cast<int64_t>(*result.firstPlayedSampleTime)));
    EXPECT_EQ(result.verdict.firstWrong->recorded[0], fault.left);
    EXPECT_EQ(result.verdict.firstWrong->recorded[1], fault.right);
    EXPECT_NE(report.find("wrong:       1 input frame, the first input frame " +
                          std::to_string(result.verdict.firstWrong->inputFrame)),
              std::string::npos)
        << report;
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTest,
                         ::testing::Values(FaultCase{"FeedFrameChanged", true, 7, 5, 0.5f, -0.5f, false},
                                           FaultCase{"RecordedFrameChanged", false, 50, 63, 0.125f, 0.0f, false},
                                           FaultCase{"RecordedFrameSilenced", false, 400, 0, 0.0f, 0.0f, false},
                                           FaultCase{"NoiseBeforeTheInput", false, 0, 3, 0.25f, 0.25f, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A source that announces more frames than it gives, as a file whose header
// claims more than it holds or that is cut while it is read.
class ShortSource final : public halhost::FrameSource {
public:
    ShortSource(uint64_t announced, uint64_t given) : signal_(given), announced_(announced) {}
    size_t read(float* interleaved, size_t frames) override { return signal_.read(interleaved, frames); }
    uint64_t length() const override { return announced_; }

private:
    TestSignalSource signal_;
    uint64_t announced_;
};

// A recording that cannot be written past a point, as on a full disk.
class FullSink final : public halhost::FrameSink {
public:
    explicit FullSink(uint64_t room) : room_(room) {}
    void write(const float*, size_t frames) override {
        if (frames > room_) throw std::runtime_error("cannot write the recording: No space left on device");
        room_ -= frames;
    }

private:
    uint64_t room_;
};

// The host's own failures are said as such: no MISMATCH, no blame on the
// plug-in, and what was checked before is still counted.
TEST_F(LoopRunTest, AnInputOrRecordingThatEndsEarlyIsTheHostsError) {
    LoopOptions options;
    {
        ShortSource input(48000, 30000);
        const auto engine = halhost::makeVirtualTimeEngine(plugIn_->driver(), options.bufferFrames);
        const LoopResult result = loop(*engine, input, options);
        EXPECT_FALSE(result.matches());
        EXPECT_NE(result.error.find("the input ended after 30000 of the 48000 frames it announced"),
                  std::string::npos)
            << result.error;
        EXPECT_EQ(result.verdict.exact, 30000u);
        EXPECT_EQ(result.verdict.wrong, 0u);
        const std::string report = reportOf(result);
        EXPECT_NE(report.find("(the host's own failure)"), std::string::npos) << report;
        EXPECT_NE(report.find("verdict:     NONE: the host failed"), std::string::npos) << report;
        EXPECT_EQ(report.find("MISMATCH"), std::string::npos) << report;
    }
    {
        // A WAV cut short: its header still announces 48000 frames.
        const qvtest::TempDir dir;
        const auto file = dir.path() / "cut.wav";
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* sound = sf_open(file.c_str(), SFM_WRITE, &info);
        ASSERT_NE(sound, nullptr) << sf_strerror(nullptr);
        TestSignalSource signal(48000);
        std::vector<float> frames(2 * 48000);
        ASSERT_EQ(signal.read(frames.data(), 48000), 48000u);
        ASSERT_EQ(sf_writef_float(sound, frames.data(), 48000), 48000);
        sf_close(sound);
        std::filesystem::resize_file(file, std::filesystem::file_size(file) - 8 * 20000);
        halhost::SoundFileSource input(file, kSampleRate);
        const auto engine = halhost::makeVirtualTimeEngine(plugIn_->driver(), options.bufferFrames);
        const LoopResult result = loop(*engine, input, options);
        EXPECT_FALSE(result.matches());
        EXPECT_NE(result.error.find("of the 48000 frames it announced"), std::string::npos) << result.error;
        EXPECT_EQ(result.verdict.wrong, 0u);
        EXPECT_EQ(result.verdict.exact, result.framesPlayed);
    }
    {
        TestSignalSource input(48000);
        FullSink sink(20000);
        const auto engine = halhost::makeVirtualTimeEngine(plugIn_->driver(), options.bufferFrames);
        const LoopResult result = loop(*engine, input, options, &sink);
        EXPECT_FALSE(result.matches());
        EXPECT_NE(result.error.find("No space left on device"), std::string::npos) << result.error;
        EXPECT_EQ(result.verdict.wrong, 0u);
        const std::string report = reportOf(result);
        EXPECT_NE(report.find("verdict:     NONE: the host failed"), std::string::npos) << report;
    }
}

}  // namespace
