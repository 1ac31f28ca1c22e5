#include "cli/CommandSupport.h"

#include <cctype>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <stdexcept>

#include "inventory/Inventory.h"
#include "text/Printable.h"

namespace halhost {

namespace {
std::string& nameOfProgram() {
    static std::string name = "halhost";
    return name;
}
}  // namespace

void setProgramName(const std::string& name) { nameOfProgram() = name; }
const std::string& programName() { return nameOfProgram(); }

void addHalOption(CLI::App& command, std::string& halDirectory) {
    command.add_option("--hal", halDirectory, "Directory of the .driver bundles to load")
        ->default_val(kDefaultHalDirectory)
        ->type_name("DIR");
}

std::optional<uint64_t> decimalWholeNumber(std::string_view text) {
    // from_chars, unlike strtoull, takes no sign, space or "0x" and reads no
    // locale: the digits alone.
    uint64_t value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || stop != end) return std::nullopt;
    return value;
}

std::optional<double> decimalNumber(std::string_view text) {
    size_t at = 0;
    const auto digits = [&] {
        const size_t from = at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
        return at - from;
    };
    size_t mantissa = digits();
    if (at < text.size() && text[at] == '.') {
        ++at;
        mantissa += digits();
    }
    if (mantissa == 0) return std::nullopt;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        if (digits() == 0) return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;
    return std::strtod(std::string(text).c_str(), nullptr);
}

std::string canonicalNumber(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

namespace {

// Two copies of one bundle in a HAL folder publish the same UIDs, and a
// client that asks for a device by its UID gets only one of them.
void warnOfDuplicateUIDs(const std::vector<LoadedPlugIn>& plugIns) {
    std::map<std::string, std::string> publishedBy;
    for (const auto& plugIn : plugIns) {
        const std::string bundle = plugIn.bundle.filename().string();
        for (const auto& device : takeInventory(plugIn).devices) {
            if (!device.uid.ok()) continue;
            const auto [first, added] = publishedBy.emplace(device.uid.value, bundle);
            if (added) continue;
            std::cerr << programName() << ": warning: " << printable(first->second) << " and " << printable(bundle)
                      << " both publish a device with the UID '" << printable(device.uid.value)
                      << "'; a client asking for that UID gets only one of them" << std::endl;
        }
    }
}

}  // namespace

std::vector<LoadedPlugIn> loadPlugInsOrFail(const std::filesystem::path& halDirectory) {
    if (findPlugInBundles(halDirectory).empty()) {
        throw std::runtime_error("no plug-in bundle (*.driver) in " + halDirectory.string());
    }
    auto loaded = loadPlugIns(halDirectory, std::cerr);
    if (loaded.empty()) throw std::runtime_error("none of the plug-ins in " + halDirectory.string() + " loaded");
    warnOfDuplicateUIDs(loaded);
    return loaded;
}

namespace {

// The reason of the first lost write to standard output that
// noteStandardOutput() saw, or 0.
int notedError = 0;
bool noted = false;

}  // namespace

void noteStandardOutput() {
    if (noted || (std::cout && std::ferror(stdout) == 0)) return;
    noted = true;
    notedError = errno;
}

void checkStandardOutput() {
    // std::cout writes through stdout's buffer. A write that failed marks
    // both, and glibc drops what it could not write, so errno still tells
    // why only right after it: callers check (or note) as soon as they have
    // written.
    noteStandardOutput();
    int error = notedError;
    bool lost = noted;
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
