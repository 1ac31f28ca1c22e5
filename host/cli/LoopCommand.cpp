// halhost loop: plays a sound file or the host's test signal into the Feed
// device, records the microphone, checks the recording and reports.
#include <signal.h>
#include <unistd.h>

#include <csignal>

#include <cmath>
#include <iostream>
#include <memory>
#include <optional>

#include "cli/Commands.h"
#include "loop/LoopDevices.h"
#include "loop/LoopReport.h"
#include "loop/LoopRun.h"
#include "inventory/PropertyReader.h"
#include "sound/SoundFileSink.h"
#include "sound/SoundFileSource.h"
#include "sound/TestSignal.h"

namespace halhost {
namespace {

constexpr uint32_t kMaxBufferFrames = 16384;
// A week of audio: far beyond any soak, and a guard against a typo.
constexpr double kMaxSignalSeconds = 7 * 24 * 3600.0;

// Set by SIGINT or SIGTERM while a loop runs: the loop ends early and cleans
// up, so that no partial recording is left beside OUT.
volatile std::sig_atomic_t interruptRequested = 0;

extern "C" void requestInterrupt(int) { interruptRequested = 1; }

// Catches SIGINT and SIGTERM for its lifetime.
class InterruptCatcher {
public:
    InterruptCatcher() {
        struct sigaction action {};
        action.sa_handler = requestInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &previousInt_);
        sigaction(SIGTERM, &action, &previousTerm_);
    }
    ~InterruptCatcher() {
        sigaction(SIGINT, &previousInt_, nullptr);
        sigaction(SIGTERM, &previousTerm_, nullptr);
    }
    InterruptCatcher(const InterruptCatcher&) = delete;
    InterruptCatcher& operator=(const InterruptCatcher&) = delete;

private:
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
};

struct LoopCommandOptions {
    std::string halDirectory = kDefaultHalDirectory;
    std::string clock = "real";
    uint32_t bufferFrames = kDefaultBufferFrames;
    std::optional<std::string> deviceUID;
    std::optional<double> signalSeconds;
    std::optional<double> startAtSample;
    std::vector<std::string> files;
};

// "elapsed / total" on one line, rewritten in place; only on a terminal.
class ProgressLine {
public:
    explicit ProgressLine(double rate) : rate_(rate), shown_(isatty(STDERR_FILENO) == 1) {}
    ~ProgressLine() {
        if (written_) std::cerr << "\r\033[K" << std::flush;
    }
    void show(const LoopProgress& progress) {
        if (!shown_) return;
        char line[128];
        std::snprintf(line, sizeof line, "\r  %.1f s / %.1f s recorded, %llu late cycles\033[K",
                      progress.framesRecorded / rate_, progress.framesExpected / rate_,
                      static_cast<unsigned long long>(progress.lateCycles));
        std::cerr << line << std::flush;
        written_ = true;
    }

private:
    double rate_;
    bool shown_;
    bool written_ = false;
};

void loop(const LoopCommandOptions& options) {
    const ClockKind clock = options.clock == "virtual" ? ClockKind::virtualTime : ClockKind::real;
    std::optional<std::filesystem::path> in;
    std::optional<std::filesystem::path> out;
    if (options.signalSeconds) {
        if (options.files.size() > 1) throw CommandFailure("with --signal, give at most OUT, not IN");
        if (!options.files.empty()) out = options.files[0];
        if (!(*options.signalSeconds > 0) || *options.signalSeconds > kMaxSignalSeconds) {
            throw CommandFailure("--signal wants a length in seconds above 0 and at most a week");
        }
    } else {
        if (options.files.size() != 2) throw CommandFailure("give IN and OUT, or --signal SECONDS [OUT]");
        in = options.files[0];
        out = options.files[1];
    }
    if (options.startAtSample && clock != ClockKind::virtualTime) {
        throw CommandFailure("--start-at-sample needs --clock virtual");
    }
    std::error_code sameFile;
    if (in && out && std::filesystem::equivalent(*in, *out, sameFile)) {
        throw CommandFailure("OUT is the same file as IN");
    }

    const auto plugIns = loadPlugInsOrFail(options.halDirectory);
    NamedLoopDevices devices;
    try {
        devices = findLoopDevices(plugIns, options.deviceUID);
    } catch (const std::exception& error) {
        throw CommandFailure(error.what());
    }
    const auto rate = PropertyReader(devices.devices.driver, devices.devices.microphone)
                          .float64(kAudioDevicePropertyNominalSampleRate);
    if (!rate.ok() || !(rate.value > 0)) throw CommandFailure("the microphone reports no sample rate");

    std::unique_ptr<FrameSource> input;
    std::unique_ptr<SoundFileSink> recording;
    try {
        if (in) {
            auto file = std::make_unique<SoundFileSource>(*in, rate.value);
            if (!file->conversion().empty()) std::cout << file->conversion() << "\n";
            input = std::move(file);
        } else {
            const auto frames = static_cast<uint64_t>(std::llround(*options.signalSeconds * rate.value));
            if (frames == 0) throw CommandFailure("--signal is shorter than one frame; nothing would be checked");
            input = std::make_unique<TestSignalSource>(frames);
        }
        if (out) {
            recording = std::make_unique<SoundFileSink>(*out, static_cast<int>(std::lround(rate.value)));
            if (!recording->conversion().empty()) std::cout << recording->conversion() << "\n";
        }
    } catch (const std::exception& error) {
        throw CommandFailure(error.what());
    }

    std::cout << "loop:        " << (in ? in->string() : "test signal") << " -> \"" << devices.feedName
              << "\" -> \"" << devices.microphoneName << "\" -> "
              << (out ? out->string() : "checked, not written") << " (" << devices.bundleName << ", "
              << options.bufferFrames << "-frame buffers, "
              << (clock == ClockKind::real ? "real-time" : "virtual") << " clock)" << std::endl;

    LoopOptions loopOptions;
    loopOptions.bufferFrames = options.bufferFrames;
    loopOptions.startAtSample = options.startAtSample.value_or(0);
    LoopResult result;
    {
        ProgressLine progress(rate.value);
        const InterruptCatcher interrupts;
        loopOptions.progress = [&](const LoopProgress& p) {
            progress.show(p);
            return interruptRequested == 0;
        };
        try {
            const auto engine = makeIOEngine(clock, devices.devices.driver, options.bufferFrames);
            result = runLoop(*engine, devices.devices, *input, recording.get(), loopOptions);
        } catch (const std::exception& error) {
            throw CommandFailure(error.what());
        }
    }
    // A recording that failed half-way is not put at OUT; one that does not
    // match is, so that it can be looked at.
    if (recording && result.error.empty()) {
        try {
            recording->commit();
        } catch (const std::exception& error) {
            result.error = error.what();
        }
    }
    printLoopReport(std::cout, result, options.bufferFrames);
    if (!result.error.empty()) throw CommandFailure(result.error);
    if (result.framesPlayed == 0) throw CommandFailure("nothing was played, so nothing was checked");
    if (!result.matches()) throw CommandFailure("the recording does not match the input");
}

}  // namespace

void addLoopCommand(CLI::App& app) {
    auto options = std::make_shared<LoopCommandOptions>();
    CLI::App* command = app.add_subcommand(
        "loop", "Play IN (or a test signal) into the Feed device, record the microphone into OUT and compare");
    addHalOption(*command, options->halDirectory);
    command->add_option("--clock", options->clock, "real (default), or virtual: hours of audio in seconds")
        ->check(CLI::IsMember({"real", "virtual"}))
        ->type_name("real|virtual");
    command->add_option("--buffer", options->bufferFrames, "IO buffer size in frames (default " + std::to_string(kDefaultBufferFrames) + ")")
        ->check(CLI::Range(uint32_t{1}, kMaxBufferFrames))
        ->type_name("N");
    command->add_option("--device-uid", options->deviceUID, "UID of the microphone device (default: the first visible input)")
        ->type_name("UID");
    command->add_option("--signal", options->signalSeconds, "Loop the host's stereo test signal of this length")
        ->type_name("SECONDS");
    command->add_option("--start-at-sample", options->startAtSample,
                        "With --clock virtual: start playing at this sample time (to cross 2^32 quickly)")
        ->check(CLI::NonNegativeNumber)
        ->type_name("T");
    command->add_option("files", options->files, "IN OUT, or only OUT with --signal (then optional)")
        ->type_name("IN OUT");
    command->callback([options] { loop(*options); });
}

}  // namespace halhost
