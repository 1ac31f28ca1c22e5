// halhost serve: stays resident with the plug-ins loaded, as the audio server
// does, until SIGTERM, SIGINT or SIGHUP. Installed under the name coreaudiod
// as well, so that what ends the audio server by name ends this one.
#include <signal.h>
#include <unistd.h>

#include <iostream>

#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "cli/Interrupts.h"
#include "inventory/Inventory.h"
#include "loader/HostInterface.h"
#include "text/Printable.h"

namespace halhost {
namespace {

struct ServeOptions {
    std::string halDirectory = kDefaultHalDirectory;
    bool verbose = false;
};

// One line a device: "device "Virtual Microphone": input, uid …, from X.driver".
void printDevice(const LoadedPlugIn& plugIn, const DeviceInventory& device) {
    std::string kind;
    for (const auto& scope : device.scopes) {
        const auto name = scopeName(scope.scope);
        if (name && hasStreams(device, scope.scope)) kind += (kind.empty() ? "" : "+") + *name;
    }
    if (kind.empty()) kind = "no streams";
    if (isHidden(device)) kind += ", hidden";
    std::cout << "device \"" << printable(device.name.ok() ? device.name.value : "(no name)") << "\": " << kind
              << ", uid " << printable(device.uid.ok() ? device.uid.value : "?") << ", from "
              << printable(plugIn.bundle.filename().string()) << std::endl;
}

void serve(const ServeOptions& options) {
    // Blocked before anything else runs, so that every thread a plug-in
    // might start inherits the mask and the signal waits for sigwait below.
    // SIGHUP too: a server whose terminal went away ends as it would on
    // SIGTERM, cleanly, rather than by the signal.
    // Not one that was ignored from the start (nohup, trap ''): the user
    // asked the server to outlive it.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction inherited {};
        if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) {
            continue;
        }
        sigaddset(&endSignals, signal);
    }
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);

    // The audio server runs without plug-ins too: a missing or empty HAL
    // directory is reported and the server stays, as on a Mac where nothing
    // is installed yet.
    std::vector<LoadedPlugIn> plugIns;
    try {
        plugIns = loadPlugInsOrFail(options.halDirectory);
    } catch (const std::exception& failure) {
        std::cerr << programName() << ": " << printable(failure.what()) << std::endl;
    }
    size_t devices = 0;
    for (const auto& plugIn : plugIns) {
        for (const auto& device : takeInventory(plugIn).devices) {
            printDevice(plugIn, device);
            ++devices;
        }
    }
    if (options.verbose) {
        std::cout << "ready: process " << getpid() << ", " << plugIns.size() << " plug-in(s), " << devices
                  << " device(s) from " << printable(options.halDirectory) << std::endl;
    }
    // Whoever started the server reads what it says; with that reader gone,
    // the server ends with a failure of its own rather than serving unseen.
    checkStandardOutput();

    int received = 0;
    while (sigwait(&endSignals, &received) != 0) {
    }
    if (options.verbose) {
        const auto asked = hostRequestCounts();
        std::cout << "ending on " << signalName(received) << "; the plug-ins asked the host "
                  << asked.propertiesChanged << " PropertiesChanged, " << asked.copyFromStorage << " CopyFromStorage, "
                  << asked.writeToStorage << " WriteToStorage, " << asked.deleteFromStorage << " DeleteFromStorage, "
                  << asked.requestDeviceConfigurationChange << " RequestDeviceConfigurationChange" << std::endl;
    }
}

}  // namespace

void addServeCommand(CLI::App& app) {
    auto options = std::make_shared<ServeOptions>();
    CLI::App* command = app.add_subcommand(
        "serve", "Stay resident with the plug-ins loaded, as the audio server does, until SIGTERM, SIGINT or SIGHUP");
    addHalOption(*command, options->halDirectory);
    command->add_flag("--verbose", options->verbose, "Also say when ready and when ending");
    command->callback([options] { serve(*options); });
}

}  // namespace halhost
