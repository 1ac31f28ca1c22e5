// halhost: a host of our own for audio server plug-ins. Loads the .driver
// bundles of a HAL directory the way the audio server does and shows or
// serves what they publish.
//
// Exit statuses: 0 success; 1 a failed command (a plug-in that does not load,
// a file that cannot be read or written, output that was lost, a recording
// that does not match); 2 a usage error. Every error is one line on standard
// error, its text made printable.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <optional>

#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "text/Printable.h"

namespace {

constexpr int kFailure = 1;
constexpr int kUsageError = 2;

// CLI11 reports a word that names no subcommand as a missing subcommand, and
// an unknown option before the subcommand the same way; the user wants to
// hear which word was wrong.
std::optional<std::string> unknownWord(CLI::App& app, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "-h" || word == "--help" || word == "--") return std::nullopt;
        if (word.empty() || word[0] != '-') {
            for (const CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
                if (command->check_name(word)) return std::nullopt;
            }
            return "unknown subcommand \"" + word + "\"";
        }
        return "unknown option \"" + word + "\"";
    }
    return std::nullopt;
}

// A standard descriptor the program was started without is taken by
// /dev/null, opened the other way round, so that no file halhost opens lands
// there (a recording written to descriptor 1, the report into the
// recording) while reading or writing it still fails as on a closed one.
void occupyClosedStandardDescriptors() {
    for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor: this one, as those below it are open.
        const int opened = open("/dev/null", descriptor == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (opened != descriptor) {
            // Not even /dev/null: better to stop than to mix the recording
            // and the report.
            if (opened >= 0) close(opened);
            _exit(1);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    occupyClosedStandardDescriptors();
    // A reader that went away makes writes fail with EPIPE, reported like any
    // other lost output, instead of ending the process without a word.
    signal(SIGPIPE, SIG_IGN);

    CLI::App app("Loads audio server plug-ins as the audio server does", "halhost");
    app.require_subcommand(1);
    app.fallthrough(false);
    halhost::addListCommand(app);
    halhost::addServeCommand(app);
    halhost::addLoopCommand(app);
    const std::string program =
        halhost::printable(std::filesystem::path(argc > 0 ? argv[0] : "halhost").filename().string());
    halhost::setProgramName(program);
    const auto fail = [&](const std::string& message, int status) {
        std::cerr << program << ": " << halhost::printable(message) << std::endl;
        return status;
    };

    if (const auto unknown = unknownWord(app, argc, argv)) return fail(*unknown + " (see --help)", kUsageError);
    try {
        try {
            app.parse(argc, argv);
        } catch (const CLI::Success& help) {
            // --help is no error: CLI11 prints it.
            app.exit(help);
        }
        halhost::checkStandardOutput();
    } catch (const CLI::ParseError& error) {
        return fail(std::string(error.what()) + " (see --help)", kUsageError);
    } catch (const std::exception& error) {
        return fail(error.what(), kFailure);
    }
    return 0;
}
