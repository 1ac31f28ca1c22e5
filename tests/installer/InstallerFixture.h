// A fixture installer: an application bundle in a temporary directory that
// carries driver bundles of the test's making, an empty HAL directory and a
// temporary directory of its own, and a Context that points the Driver
// operations at them.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plugin/Driver.h"
#include "TempDir.h"

namespace qvtest {

// Info.plist text with the given entries; each value is raw plist XML, such
// as "<string>1.0</string>" or "<integer>5</integer>".
std::string infoPlistXml(const std::vector<std::pair<std::string, std::string>>& entries);
// The usual version keys with these values as strings.
std::string versionPlistXml(const std::string& name, const std::string& build);

// A script runner that records every source it is given and answers with a
// fixed result.
struct RecordingRunner {
    std::vector<std::string> sources;
    std::optional<SystemServices::ScriptError> answer;
};

class InstallerFixture {
public:
    InstallerFixture();

    std::filesystem::path app() const { return root_.path() / "Installer.app"; }
    std::filesystem::path resources() const { return app() / "Contents/Resources"; }
    std::filesystem::path hal() const { return root_.path() / "HAL"; }
    std::filesystem::path temp() const { return root_.path() / "tmp"; }

    // A driver bundle with an Info.plist (XML or binary) and a small tree.
    static void makeBundle(const std::filesystem::path& bundle, const std::string& plistXml,
                           bool binary = false);
    std::filesystem::path carry(const std::string& name,
                                const std::string& plistXml = versionPlistXml("1.0", "5"),
                                bool binary = false);

    // Operations that run scripts hand them to the recorder.
    Driver::Context context(RecordingRunner& runner) const;
    // Operations that must not run scripts fail the test when they do.
    Driver::Context context() const;

private:
    TempDir root_;
};

// Every entry below the directory, relative to it, with its kind and
// content (file bytes or link target), in a stable order.
std::vector<std::string> treeListing(const std::filesystem::path& directory);

// The Driver::Failure that run throws, or none when it returns normally;
// any other error passes through.
inline std::optional<Driver::Failure> failureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const Driver::Failure& failure) {
        return failure;
    }
    return std::nullopt;
}

}  // namespace qvtest
