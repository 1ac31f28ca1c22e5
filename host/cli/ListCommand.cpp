// halhost list: the object tree of the plug-ins, as text or JSON.
#include <iostream>

#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "inventory/InventoryJson.h"
#include "inventory/InventoryText.h"
#include "system/SystemDeviceList.h"

namespace halhost {
namespace {

struct ListOptions {
    std::string halDirectory = kDefaultHalDirectory;
    bool json = false;
    bool system = false;
    bool halNamed = false;
};

// The devices the system publishes, through the CoreAudio client API; the
// build's own devices are looked up by UID as well, since the hidden Feed
// is not in the system's list.
void listSystem(const ListOptions& options) {
    useHalDirectory(options.halDirectory, options.halNamed);
    const std::vector<SystemDevice> devices = systemDevices({builtMicrophoneUID(), builtFeedUID()});
    if (options.json) {
        std::cout << systemDevicesJson(devices).dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
                  << std::endl;
    } else {
        printSystemDevices(std::cout, devices);
    }
    checkStandardOutput();
}

void list(const ListOptions& options) {
    if (options.system) return listSystem(options);
    const auto plugIns = loadPlugInsOrFail(options.halDirectory);
    std::vector<PlugInInventory> inventories;
    for (const auto& plugIn : plugIns) inventories.push_back(takeInventory(plugIn));
    if (options.json) {
        // Text that is not UTF-8 comes from a plug-in; it is shown replaced
        // rather than ending the listing.
        std::cout << inventoryJson(options.halDirectory, inventories)
                         .dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
                  << std::endl;
    } else {
        printInventoryText(std::cout, inventories);
    }
    checkStandardOutput();
}

}  // namespace

void addListCommand(CLI::App& app) {
    auto options = std::make_shared<ListOptions>();
    CLI::App* command = app.add_subcommand("list", "Show the plug-ins' devices and streams as the audio server sees them");
    addHalOption(*command, options->halDirectory);
    command->add_flag("--json", options->json, "One JSON document instead of text");
    command->add_flag("--system", options->system,
                      "The system's devices through the CoreAudio client API (name, UID, direction, hidden)");
    command->callback([options, command] {
        options->halNamed = command->get_option("--hal")->count() > 0;
        list(*options);
    });
}

}  // namespace halhost
