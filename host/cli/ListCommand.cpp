// halhost list: the object tree of the plug-ins, as text or JSON.
#include <iostream>

#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "inventory/InventoryJson.h"
#include "inventory/InventoryText.h"

namespace halhost {
namespace {

struct ListOptions {
    std::string halDirectory = kDefaultHalDirectory;
    bool json = false;
};

void list(const ListOptions& options) {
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
    command->callback([options] { list(*options); });
}

}  // namespace halhost
