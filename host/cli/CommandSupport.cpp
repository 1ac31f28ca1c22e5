#include "cli/CommandSupport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>

namespace halhost {

void addHalOption(CLI::App& command, std::string& halDirectory) {
    command.add_option("--hal", halDirectory, "Directory of the .driver bundles to load")
        ->default_val(kDefaultHalDirectory)
        ->type_name("DIR");
}

std::vector<LoadedPlugIn> loadPlugInsOrFail(const std::filesystem::path& halDirectory) {
    if (findPlugInBundles(halDirectory).empty()) {
        throw std::runtime_error("no plug-in bundle (*.driver) in " + halDirectory.string());
    }
    auto loaded = loadPlugIns(halDirectory, std::cerr);
    if (loaded.empty()) throw std::runtime_error("none of the plug-ins in " + halDirectory.string() + " loaded");
    return loaded;
}

void checkStandardOutput() {
    // std::cout writes through stdout's buffer. A write that failed marks
    // both, and glibc drops what it could not write, so errno still tells
    // why only right after it: callers check as soon as they have written.
    int error = errno;
    bool lost = !std::cout || std::ferror(stdout) != 0;
    if (!lost) {
        errno = 0;
        std::cout.flush();
        lost = std::fflush(stdout) != 0 || !std::cout;
        error = errno;
    }
    if (!lost) return;
    throw std::runtime_error(std::string("cannot write to standard output") +
                             (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
}

}  // namespace halhost
