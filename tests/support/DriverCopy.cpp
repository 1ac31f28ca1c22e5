#include "DriverCopy.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>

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
    const auto executable = macOS / "QuorviaMicrophone";
    image_ = dlopen(executable.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (image_ == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
    factory_ = reinterpret_cast<Factory>(dlsym(image_, "QuorviaMicrophone_Create"));
    if (factory_ == nullptr) throw std::runtime_error("driver exports no factory");
    driver_ = static_cast<AudioServerPlugInDriverRef>(
        factory_(kCFAllocatorDefault, kAudioServerPlugInTypeUUID));
    if (driver_ == nullptr) throw std::runtime_error("factory refused the plug-in type");
}

DriverCopy::~DriverCopy() {
    // The image stays loaded: the driver's names live until the process ends,
    // as they do in the audio server.
}

void DriverCopy::initialize() {
    void* driverInterface = nullptr;
    ASSERT_EQ(table().QueryInterface(driver_, CFUUIDGetUUIDBytes(kAudioServerPlugInDriverInterfaceUUID),
                                     &driverInterface),
              S_OK);
    ASSERT_EQ(driverInterface, static_cast<void*>(driver_));
    ASSERT_EQ(table().Initialize(driver_, &kNullHost), kAudioHardwareNoError);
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
