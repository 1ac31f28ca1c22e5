// halhost serve: stays resident with the plug-ins loaded, as the audio server
// does, until SIGTERM or SIGINT. Installed under the name coreaudiod as well,
// so that what ends the audio server by name ends this one.
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <iostream>

#include "cli/Commands.h"
#include "loader/HostInterface.h"
#include "inventory/Inventory.h"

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
        if (scope.streams.ok() && !scope.streams.value.empty()) {
            kind += (kind.empty() ? "" : "+") +
                    std::string(scope.scope == kAudioObjectPropertyScopeInput ? "input" : "output");
        }
    }
    if (kind.empty()) kind = "no streams";
    if (device.hidden.ok() && device.hidden.value != 0) kind += ", hidden";
    std::string name = device.name.ok() ? device.name.value : "(no name)";
    for (char& c : name) {
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    }
    std::cout << "device \"" << name << "\": " << kind << ", uid " << (device.uid.ok() ? device.uid.value : "?")
              << ", from " << plugIn.bundle.filename().string() << std::endl;
}

void serve(const ServeOptions& options) {
    // Blocked before anything else runs, so that every thread a plug-in
    // might start inherits the mask and the signal waits for sigwait below.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGTERM);
    sigaddset(&endSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);

    // The audio server runs without plug-ins too: a missing or empty HAL
    // directory is reported and the server stays, as on a Mac where nothing
    // is installed yet.
    std::vector<LoadedPlugIn> plugIns;
    try {
        plugIns = loadPlugInsOrFail(options.halDirectory);
    } catch (const CommandFailure& failure) {
        std::cerr << failure.what() << std::endl;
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
                  << " device(s) from " << options.halDirectory << std::endl;
    }

    int received = 0;
    while (sigwait(&endSignals, &received) != 0) {
    }
    if (options.verbose) {
        const auto asked = hostRequestCounts();
        std::cout << "ending on " << (received == SIGTERM ? "SIGTERM" : "SIGINT") << "; the plug-ins asked the host "
                  << asked.propertiesChanged << " PropertiesChanged, " << asked.copyFromStorage << " CopyFromStorage, "
                  << asked.writeToStorage << " WriteToStorage, " << asked.deleteFromStorage << " DeleteFromStorage, "
                  << asked.requestDeviceConfigurationChange << " RequestDeviceConfigurationChange" << std::endl;
    }
}

}  // namespace

void addServeCommand(CLI::App& app) {
    auto options = std::make_shared<ServeOptions>();
    CLI::App* command = app.add_subcommand(
        "serve", "Stay resident with the plug-ins loaded, as the audio server does, until SIGTERM or SIGINT");
    addHalOption(*command, options->halDirectory);
    command->add_flag("--verbose", options->verbose, "Also say when ready and when ending");
    command->callback([options] { serve(*options); });
}

}  // namespace halhost
