// halhost loop: plays a sound file or the host's test signal into the Feed
// device, records the microphone, checks the recording and reports.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "cli/Interrupts.h"
#include "cli/ProgressLine.h"
#include "loop/LoopOutcome.h"
#include "loop/LoopReport.h"
#include "loop/LoopRun.h"
#include "loop/LoopTarget.h"
#include "loop/WholeLoop.h"
#include "system/SystemDevices.h"
#include "system/SystemLoopTarget.h"
#include "text/Printable.h"

namespace halhost {
namespace {

// A week of audio: far beyond any soak, and a guard against a typo.
constexpr double kMaxSignalSeconds = 7 * 24 * 3600.0;

// Thrown when a signal ended the run; loop() says which and what became of OUT.
struct Interrupted : std::runtime_error {
    Interrupted() : std::runtime_error("interrupted") {}
};

struct LoopCommandOptions {
    std::string halDirectory = kDefaultHalDirectory;
    std::string clock = "real";
    uint32_t bufferFrames = LoopOptions{}.bufferFrames;
    // 0: the microphone's.
    uint32_t feedBufferFrames = 0;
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

struct LoopFiles {
    std::optional<std::filesystem::path> in;
    std::optional<std::filesystem::path> out;
};

// IN and OUT from the positional arguments, or a usage error.
LoopFiles loopFiles(const LoopCommandOptions& options) {
    LoopFiles files;
    if (options.signalSeconds) {
        if (options.files.size() > 1) throw UsageError("with --signal, give at most OUT, not IN");
        if (!options.files.empty()) files.out = options.files[0];
    } else {
        if (options.files.size() != 2) throw UsageError("give IN and OUT, or --signal SECONDS [OUT]");
        files.in = options.files[0];
        files.out = options.files[1];
    }
    if (options.startAtSample && options.clock != "virtual") {
        throw UsageError("--start-at-sample", "needs --clock virtual");
    }
#ifdef __APPLE__
    if (options.clock == "virtual") {
        throw UsageError("--clock virtual", "needs the stand-in host clock, which macOS does not have");
    }
#endif
    if (options.system && options.clock == "virtual") {
        throw UsageError("--clock virtual", "does not apply with --system: the system runs its devices in real time");
    }
    if (!options.system && (options.feedUID || options.waitSeconds)) {
        throw UsageError("--feed-uid and --wait need --system");
    }
    std::error_code sameFile;
    if (files.in && files.out && std::filesystem::equivalent(*files.in, *files.out, sameFile)) {
        throw UsageError("OUT is the same file as IN");
    }
    return files;
}

// "0.4" for 400 ms, "60" for a minute.
std::string secondsText(std::chrono::milliseconds duration) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(duration.count()) / 1000);
    return text;
}

uint32_t feedBufferFrames(const LoopCommandOptions& options) {
    return options.feedBufferFrames != 0 ? options.feedBufferFrames : options.bufferFrames;
}

// "512-frame buffers", or "512-frame microphone and 64-frame Feed buffers".
std::string buffersText(uint32_t microphone, uint32_t feed) {
    if (microphone == feed) return std::to_string(microphone) + "-frame buffers";
    return std::to_string(microphone) + "-frame microphone and " + std::to_string(feed) + "-frame Feed buffers";
}

// What became of OUT, for the line that says a signal ended the run.
enum class OutState { untouched, partlyWritten, complete };

// True when OUT is standard output ("-", /dev/stdout, or the file standard
// output was sent to): the report then goes to standard error, apart from
// the recording.
bool outIsStandardOutput(const std::optional<std::filesystem::path>& out) {
    if (!out) return false;
    if (*out == "-") return true;
    struct stat named {};
    struct stat standardOutput {};
    return stat(out->c_str(), &named) == 0 && fstat(STDOUT_FILENO, &standardOutput) == 0 &&
           named.st_dev == standardOutput.st_dev && named.st_ino == standardOutput.st_ino;
}

void runLoopCommand(const LoopCommandOptions& options, const LoopFiles& files, const InterruptCatcher& interrupts,
                    OutState& out) {
    const ClockKind clock = options.clock == "virtual" ? ClockKind::virtualTime : ClockKind::real;
    std::ostream& report = outIsStandardOutput(files.out) ? std::cerr : std::cout;
    // The loaded plug-ins live as long as the run.
    std::vector<LoadedPlugIn> plugIns;
    LoopTarget target;
    if (options.system) {
        useHalDirectory(options.halDirectory, options.halNamed);
        SystemLoopRequest request;
        request.microphoneUID = options.deviceUID;
        request.feedUID = options.feedUID;
        if (options.waitSeconds) request.wait = std::chrono::milliseconds(std::llround(*options.waitSeconds * 1000));
        request.bufferFrames = options.bufferFrames;
        request.feedBufferFrames = feedBufferFrames(options);
        request.announceWait = [](std::chrono::milliseconds wait) {
            std::cerr << "waiting up to " << secondsText(wait) << " s for the devices to appear" << std::endl;
        };
        request.keepWaiting = [&] { return interrupts.received() == 0; };
        target = systemLoopTarget(request);
    } else {
        plugIns = loadPlugInsOrFail(options.halDirectory);
        target = inProcessLoopTarget(plugIns, options.deviceUID, clock, options.bufferFrames, feedBufferFrames(options));
    }

    WholeLoopRequest request;
    request.in = files.in;
    request.signalSeconds = options.signalSeconds.value_or(0);
    request.out = files.out;
    request.startAtSample = options.startAtSample.value_or(0);
    WholeLoopEvents events;
    events.converted = [&](const std::string& line) {
        report << printable(line) << "\n";
        noteStandardOutput();
    };
    // A FIFO or a device takes the recording as it comes.
    events.outOpened = [&](bool direct) {
        if (direct) out = OutState::partlyWritten;
    };
    events.starting = [&] {
        report << "loop:        " << printable(files.in ? files.in->string() : "test signal") << " -> \""
               << printable(target.feedName) << "\" -> \"" << printable(target.microphoneName) << "\" -> "
               << printable(files.out ? files.out->string() : "checked, not written") << " ("
               << printable(target.via) << ", " << buffersText(target.bufferFrames, target.feedBufferFrames) << ", "
               << (clock == ClockKind::real ? "real-time" : "virtual") << " clock)" << std::endl;
        noteStandardOutput();
    };
    events.mayCommit = [&] { return interrupts.received() == 0; };
    events.committed = [&] { out = OutState::complete; };
    LoopResult result;
    try {
        ProgressLine progress(target.rate);
        events.progress = [&](const LoopProgress& p) {
            progress.show(p);
            return interrupts.received() == 0;
        };
        result = runWholeLoop(target, request, events);
    } catch (const WholeLoopRequestError& error) {
        throw UsageError(error.option, error.what());
    }
    printLoopReport(report, result);
    noteStandardOutput();
    if (interrupts.received() != 0) throw Interrupted();
    const LoopOutcome outcome = loopOutcome(result);
    if (!outcome.succeeded()) throw std::runtime_error(outcome.failure);
}

void loop(const LoopCommandOptions& options) {
    const LoopFiles files = loopFiles(options);
    // From here a signal that would end the process ends the run instead, so
    // that nothing is left beside OUT. Whatever failed after such a signal
    // (a wait cut short, a FIFO's open interrupted) failed because of it.
    const InterruptCatcher interrupts;
    OutState out = OutState::untouched;
    try {
        runLoopCommand(options, files, interrupts, out);
    } catch (const UsageError&) {
        throw;
    } catch (const std::exception&) {
        const int signal = interrupts.received();
        if (signal == 0) throw;
        std::string what = "ended by " + signalName(signal);
        if (files.out) {
            switch (out) {
            case OutState::untouched: what += "; OUT was left as it was"; break;
            case OutState::partlyWritten: what += "; OUT got the recording up to then"; break;
            case OutState::complete: what += " after the whole recording was put at OUT"; break;
            }
        }
        throw std::runtime_error(what);
    }
}

// The checks below take decimal numbers only and hand CLI11 the number in
// a spelling it cannot read in another base.

// A length in seconds: a number above 0, at most a week.
std::string checkSeconds(std::string& text) {
    const auto seconds = decimalNumber(text);
    if (!seconds || !(*seconds > 0) || *seconds > kMaxSignalSeconds) {
        return "wants a length in seconds above 0 and at most a week, not " + text;
    }
    text = canonicalNumber(*seconds);
    return {};
}

// A wait in seconds: a number from 0 to an hour.
std::string checkWait(std::string& text) {
    const auto seconds = decimalNumber(text);
    if (!seconds || *seconds > 3600) return "wants seconds from 0 to 3600, not " + text;
    text = canonicalNumber(*seconds);
    return {};
}

// A buffer size: a whole number of frames in the range the host moves.
std::string checkBufferFrames(std::string& text) {
    const auto frames = decimalWholeNumber(text);
    if (!frames || *frames < kMinBufferFrames || *frames > kMaxBufferFrames) {
        return "wants a whole number of frames from " + std::to_string(kMinBufferFrames) + " to " +
               std::to_string(kMaxBufferFrames) + ", not " + text;
    }
    text = std::to_string(*frames);
    return {};
}

// A sample time: a number of 0 or more (the top is checked once the sample
// rate is known).
std::string checkSampleTime(std::string& text) {
    const auto sampleTime = decimalNumber(text);
    if (!sampleTime || !std::isfinite(*sampleTime)) return "wants a sample time of 0 or more, not " + text;
    text = canonicalNumber(*sampleTime);
    return {};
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
    command->add_option("--buffer", options->bufferFrames,
                        "IO buffer size in frames (default " + std::to_string(options->bufferFrames) + ")")
        ->transform(CLI::Validator(checkBufferFrames, "N"))
        ->type_name("N");
    command->add_option("--feed-buffer", options->feedBufferFrames,
                        "IO buffer size of the Feed device in frames (default: the microphone's), as an application "
                        "playing into it at its own size")
        ->transform(CLI::Validator(checkBufferFrames, "N"))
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
        ->transform(CLI::Validator(checkWait, "SECONDS"))
        ->type_name("SECONDS");
    command->add_option("--signal", options->signalSeconds, "Loop the host's stereo test signal of this length")
        ->transform(CLI::Validator(checkSeconds, "SECONDS"))
        ->type_name("SECONDS");
    command->add_option("--start-at-sample", options->startAtSample,
                        "With --clock virtual: start playing at this sample time (to cross 2^32 quickly)")
        ->transform(CLI::Validator(checkSampleTime, "T"))
        ->type_name("T");
    command->add_option("files", options->files, "IN OUT, or only OUT with --signal (then optional)")
        ->type_name("IN OUT");
    command->callback([options, command] {
        options->halNamed = command->get_option("--hal")->count() > 0;
        loop(*options);
    });
}

}  // namespace halhost
