// A private, freshly loaded copy of the built driver. The driver is one
// static object whose names load once per process; loading the executable
// from another path gives a separate image with its own statics, so every
// test can start from a driver as the audio server first sees it.
#pragma once

#include <CoreAudio/AudioServerPlugIn.h>

#include <filesystem>
#include <optional>
#include <string>

#include "TempDir.h"

namespace qvtest {

// The Info.plist of a fixture bundle.
struct InfoPlist {
    // XML text of the property list; by default the built bundle's own.
    std::string xml;
    // Store it in the binary form instead of XML.
    bool binary = false;
    // Write no Info.plist at all.
    bool missing = false;
};

// The built bundle's Info.plist with QVMicrophoneName replaced by a raw
// plist value (e.g. "<string>Studio</string>", "<integer>3</integer>"), or
// removed when value is empty.
std::string builtInfoPlistWithName(const std::string& valueXml);
std::string builtInfoPlist();

// Converts XML property-list text to the binary form.
std::string toBinaryPlist(const std::string& xml);

class DriverCopy {
public:
    explicit DriverCopy(const InfoPlist& plist = {}, const std::string& bundleName = "QuorviaMicrophone.driver");
    ~DriverCopy();
    DriverCopy(const DriverCopy&) = delete;
    DriverCopy& operator=(const DriverCopy&) = delete;

    using Factory = void* (*)(CFAllocatorRef, CFUUIDRef);
    Factory factory() const { return factory_; }
    // The reference the factory hands out for the plug-in type.
    AudioServerPlugInDriverRef driver() const { return driver_; }
    AudioServerPlugInDriverInterface& table() const { return **driver_; }
    const std::filesystem::path& bundle() const { return bundle_; }

    // Factory, QueryInterface for the driver interface and Initialize, as the
    // audio server does it; the host interface is a null-filled one.
    void initialize();

private:
    TempDir dir_;
    std::filesystem::path bundle_;
    Factory factory_ = nullptr;
    AudioServerPlugInDriverRef driver_ = nullptr;
};

// The name a CoreFoundation string holds, as UTF-8.
std::string toStdString(CFStringRef string);

}  // namespace qvtest
