// What the subcommands share: the --hal option, loading the plug-ins, and the
// two ways a command fails. A usage error (UsageError, or any error CLI11
// finds while parsing) ends with status 2; every other exception is a failed
// command and ends with status 1. main prints either as one line.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loader/PlugInLoader.h"

namespace halhost {

// A usage error found after parsing: options that do not go together, or a
// value that only the loaded plug-in shows to be out of range.
class UsageError : public CLI::ValidationError {
public:
    using CLI::ValidationError::ValidationError;
};

// The name every error line starts with ("halhost", or the name the program
// was started by), set once by main.
void setProgramName(const std::string& name);
const std::string& programName();

// Adds --hal DIR to a subcommand.
void addHalOption(CLI::App& command, std::string& halDirectory);

// The loaded plug-ins of the directory; bundles that fail are reported on
// standard error one line each. Throws std::runtime_error when the directory
// is missing or unreadable, or when no plug-in loads.
std::vector<LoadedPlugIn> loadPlugInsOrFail(const std::filesystem::path& halDirectory);

// Numbers on the command line are decimal, whatever their spelling: "0512"
// is 512, never octal. A whole number is decimal digits only (no sign, no
// point, no exponent, no "0x"); nullopt otherwise or when it does not fit.
std::optional<uint64_t> decimalWholeNumber(std::string_view text);
// Digits with an optional point and exponent ("0.5", "10", "8.8e14"); no
// sign, no hexadecimal, no inf or nan.
std::optional<double> decimalNumber(std::string_view text);
// The text CLI11 converts to the same value without guessing a base.
std::string canonicalNumber(double value);

// Throws std::runtime_error when anything written to standard output so far
// was lost (a full disk, /dev/full, a reader that went away). Called right
// after writing, so that the reason is still known.
void checkStandardOutput();

// Keeps the reason when what was just written to standard output was lost,
// for a command that goes on working and calls checkStandardOutput() later.
void noteStandardOutput();

}  // namespace halhost
