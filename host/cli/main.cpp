// halhost: a host of our own for audio server plug-ins. Loads the .driver
// bundles of a HAL directory the way the audio server does and shows or
// serves what they publish.
#include <iostream>

#include "cli/Commands.h"

namespace {

// Usage errors end with the conventional status 2.
constexpr int kUsageError = 2;

// CLI11 reports a word that names no subcommand as a missing subcommand;
// the user wants to hear which word was wrong.
std::string unknownSubcommand(CLI::App& app, int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') return {};
    for (const CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
        if (command->check_name(argv[1])) return {};
    }
    return argv[1];
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app("Loads audio server plug-ins as the audio server does", "halhost");
    app.require_subcommand(1);
    app.fallthrough(false);
    halhost::addListCommand(app);
    halhost::addServeCommand(app);
    halhost::addLoopCommand(app);
    const std::string program = std::filesystem::path(argc > 0 ? argv[0] : "halhost").filename().string();
    if (const auto unknown = unknownSubcommand(app, argc, argv); !unknown.empty()) {
        std::cerr << program << ": unknown subcommand \"" << unknown << "\" (see --help)" << std::endl;
        return kUsageError;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        // One line: the problem, and where to look.
        std::cerr << program << ": " << error.what() << " (see --help)" << std::endl;
        return kUsageError;
    } catch (const halhost::CommandFailure& failure) {
        std::cerr << program << ": " << failure.what() << std::endl;
        return 1;
    } catch (const std::exception& error) {
        std::cerr << program << ": " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
