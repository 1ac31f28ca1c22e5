#include "DriverCopy.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>

#include "loader/PlugInLoader.h"

namespace qvtest {
namespace {

const std::filesystem::path kBuiltBundle = QV_DRIVER_BUNDLE_DIR;

const AudioServerPlugInHostInterface kNullHost{};

}  // namespace

std::string builtInfoPlist() { return readFile(kBuiltBundle / "Contents/Info.plist"); }

std::string builtInfoPlistWithName(const std::string& valueXml) {
    std::string xml = builtInfoPlist();
    const std::string key = "<key>QVMicrophoneName</key>";
    const auto keyAt = xml.find(key);
    if (keyAt == std::string::npos) throw std::runtime_error("built Info.plist has no name key");
    const auto valueStart = xml.find('<', keyAt + key.size());
    const auto closeTag = xml.find("</string>", valueStart);
    const auto valueEnd = closeTag + std::string("</string>").size();
    if (valueXml.empty()) {
        xml.erase(keyAt, valueEnd - keyAt);
    } else {
        xml.replace(valueStart, valueEnd - valueStart, valueXml);
    }
    return xml;
}

std::string toBinaryPlist(const std::string& xml) {
    plist_t root = nullptr;
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
    if (root == nullptr) throw std::runtime_error("fixture plist is not valid XML");
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bin, &length);
    plist_free(root);
    std::string result(bin, length);
    free(bin);
    return result;
}

DriverCopy::DriverCopy(const InfoPlist& plist, const std::string& bundleName) {
    bundle_ = dir_.path() / bundleName;
    const auto macOS = bundle_ / "Contents/MacOS";
    std::filesystem::create_directories(macOS);
    std::filesystem::create_directories(bundle_ / "Contents/Resources");
    std::filesystem::copy_file(kBuiltBundle / "Contents/MacOS/QuorviaMicrophone",
                               macOS / "QuorviaMicrophone");
    if (!plist.missing) {
        const std::string xml = plist.xml.empty() ? builtInfoPlist() : plist.xml;
        writeFile(bundle_ / "Contents/Info.plist", plist.binary ? toBinaryPlist(xml) : xml);
    }
    // Through the host's loader, by the executable's name: some fixtures
    // carry an Info.plist that the audio server would refuse, to show what
    // the driver does with it.
    const auto opened = halhost::openExecutable(bundle_, "QuorviaMicrophone", "QuorviaMicrophone_Create");
    factory_ = opened.factory;
    driver_ = halhost::createDriver(opened);
}

DriverCopy::~DriverCopy() {
    // The image stays loaded: the driver's names live until the process ends,
    // as they do in the audio server.
}

void DriverCopy::initialize() {
    // A null-filled host interface: the driver must never call its host.
    ASSERT_EQ(halhost::queryDriverInterface(driver_), driver_);
    halhost::initializeDriver(driver_, &kNullHost);
}

std::string toStdString(CFStringRef string) {
    if (string == nullptr) return "<null>";
    const CFIndex size =
        CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8) + 1;
    std::string buffer(static_cast<size_t>(size), '\0');
    if (!CFStringGetCString(string, buffer.data(), size, kCFStringEncodingUTF8)) return "<unconvertible>";
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

}  // namespace qvtest
