/*
 * Builds small driver bundles on disk, supplies the Driver contexts that tests run against them,
 * and turns a directory tree into lines that can be compared. The plist helpers produce the XML
 * that makeBundle() writes, and carry() places such a bundle under resources(). The two context()
 * forms differ only in how they answer a privileged run.
 */
#include "InstallerFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "DriverCopy.h"

namespace qvtest {

// Keys and values go in unescaped and in the given order. A value must be a complete plist
// element, such as "<string>1.2</string>", and any & or < in its text must already be escaped.
std::string infoPlistXml(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, value] : entries) xml += "\t<key>" + key + "</key>\n\t" + value + "\n";
    return xml + "</dict>\n</plist>\n";
}

std::string versionPlistXml(const std::string& name, const std::string& build) {
    return infoPlistXml({{"CFBundleExecutable", "<string>QuorviaMicrophone</string>"},
                         {"CFBundleShortVersionString", "<string>" + name + "</string>"},
                         {"CFBundleVersion", "<string>" + build + "</string>"}});
}

InstallerFixture::InstallerFixture() {
    std::filesystem::create_directories(resources());
    std::filesystem::create_directories(temp());
}

// `plistXml` is XML text in both cases; `binary` only converts it before writing.
void InstallerFixture::makeBundle(const std::filesystem::path& bundle, const std::string& plistXml,
                                  bool binary) {
    writeFile(bundle / "Contents/Info.plist", binary ? toBinaryPlist(plistXml) : plistXml);
    writeFile(bundle / "Contents/MacOS/QuorviaMicrophone", "code");
    // With `add` the file keeps its other permission bits; the default option would replace them
    // all with owner execute.
    std::filesystem::permissions(bundle / "Contents/MacOS/QuorviaMicrophone",
                                 std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    writeFile(bundle / "Contents/Resources/en.lproj/Notes.txt", "notes");
}

std::filesystem::path InstallerFixture::carry(const std::string& name, const std::string& plistXml,
                                              bool binary) {
    const auto bundle = resources() / name;
    makeBundle(bundle, plistXml, binary);
    return bundle;
}

// The runner is captured by reference, so it must outlive the context. Its answer is read at each
// run, so a test can change it in between.
Driver::Context InstallerFixture::context(RecordingRunner& runner) const {
    return {app(), hal(), temp(), [&runner](const std::string& source) {
                runner.sources.push_back(source);
                return runner.answer;
            }, {}};
}

// For tests that expect no privileged run: one fails the test, yet the empty optional lets the
// calling code carry on.
Driver::Context InstallerFixture::context() const {
    return {app(), hal(), temp(), [](const std::string& source) {
                ADD_FAILURE() << "unexpected privileged run: " << source;
                return std::optional<SystemServices::ScriptError>{};
            }, {}};
}

std::vector<std::string> treeListing(const std::filesystem::path& directory) {
    std::vector<std::string> listing;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        const auto relative = entry.path().lexically_relative(directory).string();
        // Printed in decimal, so mode 0755 appears as 493.
        const auto perms = static_cast<unsigned>(entry.symlink_status().permissions());
        // Links are tested first because is_directory() follows them, and a link to a directory
        // would otherwise be listed as one.
        if (entry.is_symlink()) {
            listing.push_back("link " + relative + " -> " + std::filesystem::read_symlink(entry).string());
        } else if (entry.is_directory()) {
            listing.push_back("dir  " + relative + " " + std::to_string(perms));
        } else {
            listing.push_back("file " + relative + " " + std::to_string(perms) + " " +
                              readFile(entry.path()));
        }
    }
    // Directory iteration has no fixed order; without sorting, two equal trees could give
    // different listings.
    std::sort(listing.begin(), listing.end());
    return listing;
}

}  // namespace qvtest
