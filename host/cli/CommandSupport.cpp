#include <iostream>

#include "cli/Commands.h"

namespace halhost {

void addHalOption(CLI::App& command, std::string& halDirectory) {
    command.add_option("--hal", halDirectory, "Directory of the .driver bundles to load")
        ->default_val(kDefaultHalDirectory)
        ->type_name("DIR");
}

std::vector<LoadedPlugIn> loadPlugInsOrFail(const std::filesystem::path& halDirectory) {
    std::vector<std::filesystem::path> bundles;
    try {
        bundles = findPlugInBundles(halDirectory);
    } catch (const std::exception& error) {
        throw CommandFailure(error.what());
    }
    if (bundles.empty()) throw CommandFailure("no plug-in bundle (*.driver) in " + halDirectory.string());
    auto loaded = loadPlugIns(halDirectory, std::cerr);
    if (loaded.empty()) throw CommandFailure("none of the plug-ins in " + halDirectory.string() + " loaded");
    return loaded;
}

}  // namespace halhost
