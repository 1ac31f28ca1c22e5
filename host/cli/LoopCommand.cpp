// halhost loop: plays a sound file or the host's test signal into the Feed
// device, records the microphone, checks the recording and reports.
#include <signal.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cmath>
#include <functional>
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
#include "system/SystemDevices.h"
#include "system/SystemEngine.h"

namespace halhost {
namespace {

constexpr uint32_t kDefaultBufferFrames = 512;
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
    // Through the CoreAudio client API: the devices by UID, IOProcs.
    bool system = false;
    bool halNamed = false;
    std::optional<std::string> feedUID;
    std::optional<double> waitSeconds;
};

// The two devices of a loop and how to run it: in this process through the
// plug-in's driver table, or through the system.
struct LoopTarget {
    std::string microphoneName;
    std::string feedName;
    // "QuorviaMicrophone.driver", or "through the system".
    std::string via;
    double rate = 0;
    uint32_t bufferFrames = 0;
    std::function<LoopResult(FrameSource&, FrameSource&, FrameSink*, const LoopOptions&)> run;
};

LoopTarget inProcessTarget(const LoopCommandOptions& options) {
    // Loaded plug-ins stay loaded until the process ends.
    static std::vector<LoadedPlugIn> plugIns;
    plugIns = loadPlugInsOrFail(options.halDirectory);
    NamedLoopDevices devices;
    try {
        devices = findLoopDevices(plugIns, options.deviceUID);
    } catch (const std::exception& error) {
        throw CommandFailure(error.what());
    }
    const auto rate = PropertyReader(devices.devices.driver, devices.devices.microphone)
                          .float64(kAudioDevicePropertyNominalSampleRate);
    if (!rate.ok() || !(rate.value > 0)) throw CommandFailure("the microphone reports no sample rate");
    LoopTarget target{devices.microphoneName, devices.feedName, devices.bundleName, rate.value, options.bufferFrames, {}};
    target.run = [loopDevices = devices.devices](FrameSource& input, FrameSource& reference, FrameSink* recording,
                                                 const LoopOptions& loopOptions) {
        return runLoop(loopDevices, input, reference, recording, loopOptions);
    };
    return target;
}

// The microphone and the Feed by their UIDs, as an application finds them;
// after an install the audio server may still be starting, so they are
// waited for.
LoopTarget systemTarget(const LoopCommandOptions& options) {
    try {
        useHalDirectory(options.halDirectory, options.halNamed);
        const std::string microphoneUID = options.deviceUID.value_or(builtMicrophoneUID());
        const std::string feedUID = options.feedUID.value_or(builtFeedUID());
        const auto wait = options.waitSeconds ? std::chrono::seconds(std::llround(*options.waitSeconds))
                                              : defaultDeviceWait();
        const auto devices = waitForDevices({microphoneUID, feedUID}, wait, [&] {
            std::cerr << "waiting up to " << wait.count() << " s for the devices to appear" << std::endl;
        });
        const AudioObjectID microphone = devices[0];
        const AudioObjectID feed = devices[1];
        LoopTarget target;
        target.microphoneName = describeDevice(microphone).name;
        target.feedName = describeDevice(feed).name;
        target.via = "through the system";
        target.rate = nominalSampleRate(microphone);
        const uint32_t microphoneFrames = setBufferFrames(microphone, options.bufferFrames);
        const uint32_t feedFrames = setBufferFrames(feed, options.bufferFrames);
        if (microphoneFrames != feedFrames) {
            throw std::runtime_error("the system gave the microphone " + std::to_string(microphoneFrames) +
                                     "-frame buffers and the Feed " + std::to_string(feedFrames));
        }
        if (microphoneFrames != options.bufferFrames) {
            std::cout << "buffer:      the system took " << microphoneFrames << "-frame buffers, not "
                      << options.bufferFrames << std::endl;
        }
        target.bufferFrames = microphoneFrames;
        target.run = [microphone, feed](FrameSource& input, FrameSource& reference, FrameSink* recording,
                                        const LoopOptions& loopOptions) {
            const auto engine = makeSystemEngine();
            return runLoopOn(*engine, microphone, feed, input, reference, recording, loopOptions);
        };
        return target;
    } catch (const CommandFailure&) {
        throw;
    } catch (const std::exception& error) {
        throw CommandFailure(error.what());
    }
}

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
#ifdef __APPLE__
    if (clock == ClockKind::virtualTime) {
        throw CommandFailure("--clock virtual needs the stand-in host clock, which macOS does not have; use the real clock");
    }
#endif
    if (options.system && clock == ClockKind::virtualTime) {
        throw CommandFailure("--clock virtual does not apply with --system: the system runs its devices in real time");
    }
    if (!options.system && (options.feedUID || options.waitSeconds)) {
        throw CommandFailure("--feed-uid and --wait need --system");
    }
    if (options.waitSeconds && !(*options.waitSeconds >= 0 && *options.waitSeconds <= 3600)) {
        throw CommandFailure("--wait wants seconds from 0 to 3600");
    }
    std::error_code sameFile;
    if (in && out && std::filesystem::equivalent(*in, *out, sameFile)) {
        throw CommandFailure("OUT is the same file as IN");
    }

    const LoopTarget target = options.system ? systemTarget(options) : inProcessTarget(options);

    std::unique_ptr<FrameSource> input;
    std::unique_ptr<FrameSource> reference;
    std::unique_ptr<SoundFileSink> recording;
    try {
        if (in) {
            auto file = std::make_unique<SoundFileSource>(*in, target.rate);
            if (!file->conversion().empty()) std::cout << file->conversion() << "\n";
            input = std::move(file);
            reference = std::make_unique<SoundFileSource>(*in, target.rate);
        } else {
            const auto frames = static_cast<uint64_t>(std::llround(*options.signalSeconds * target.rate));
            input = std::make_unique<TestSignalSource>(frames);
            reference = std::make_unique<TestSignalSource>(frames);
        }
        if (out) {
            recording = std::make_unique<SoundFileSink>(*out, static_cast<int>(std::lround(target.rate)));
            if (!recording->conversion().empty()) std::cout << recording->conversion() << "\n";
        }
    } catch (const std::exception& error) {
        throw CommandFailure(error.what());
    }

    std::cout << "loop:        " << (in ? in->string() : "test signal") << " -> \"" << target.feedName
              << "\" -> \"" << target.microphoneName << "\" -> "
              << (out ? out->string() : "checked, not written") << " (" << target.via << ", "
              << target.bufferFrames << "-frame buffers, "
              << (clock == ClockKind::real ? "real-time" : "virtual") << " clock)" << std::endl;

    LoopOptions loopOptions;
    loopOptions.clock = clock;
    loopOptions.bufferFrames = target.bufferFrames;
    loopOptions.startAtSample = options.startAtSample.value_or(0);
    LoopResult result;
    {
        ProgressLine progress(target.rate);
        const InterruptCatcher interrupts;
        loopOptions.progress = [&](const LoopProgress& p) {
            progress.show(p);
            return interruptRequested == 0;
        };
        try {
            result = target.run(*input, *reference, recording.get(), loopOptions);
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
    printLoopReport(std::cout, result, target.bufferFrames);
    if (!result.error.empty()) throw CommandFailure(result.error);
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
    command->add_option("--buffer", options->bufferFrames, "IO buffer size in frames (default 512)")
        ->check(CLI::Range(uint32_t{1}, kMaxBufferFrames))
        ->type_name("N");
    command->add_option("--device-uid", options->deviceUID,
                        "UID of the microphone device (default: the first visible input; with --system, this "
                        "build's microphone)")
        ->type_name("UID");
    command->add_flag("--system", options->system,
                      "Reach the devices through the CoreAudio client API, as an application does (on macOS: the "
                      "installed plug-in in the audio server)");
    command->add_option("--feed-uid", options->feedUID, "With --system: UID of the Feed device (default: this build's)")
        ->type_name("UID");
    command->add_option("--wait", options->waitSeconds,
                        "With --system: seconds to wait for the devices to appear (default 60 on macOS, 0 elsewhere)")
        ->type_name("SECONDS");
    command->add_option("--signal", options->signalSeconds, "Loop the host's stereo test signal of this length")
        ->type_name("SECONDS");
    command->add_option("--start-at-sample", options->startAtSample,
                        "With --clock virtual: start playing at this sample time (to cross 2^32 quickly)")
        ->check(CLI::NonNegativeNumber)
        ->type_name("T");
    command->add_option("files", options->files, "IN OUT, or only OUT with --signal (then optional)")
        ->type_name("IN OUT");
    command->callback([options, command] {
        options->halNamed = command->get_option("--hal")->count() > 0;
        loop(*options);
    });
}

}  // namespace halhost
