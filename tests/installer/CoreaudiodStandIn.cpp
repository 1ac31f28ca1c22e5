// A stand-in for the platform's audio server, for the install tests: named
// coreaudiod so that "killall -9 coreaudiod" finds it. At start it loads every
// *.driver bundle in the HAL directory as the audio server does (factory for
// the plug-in type, QueryInterface, Initialize), asks the microphone device
// for its name and writes what it found to the status file given as its one
// argument; then it stays resident until it is killed.
//
// Status file, one item a line:
//   pid <process id>
//   device <name of the microphone device of a loaded driver>
//   failed <why a bundle did not load>
#include <CoreAudio/AudioServerPlugIn.h>
#include <CoreFoundation/CoreFoundation.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char* const kHalDirectory = "/Library/Audio/Plug-Ins/HAL";
const char* const kPlugInType = "443ABAB8-E7B3-491A-B985-BEB9187030DB";
constexpr AudioObjectID kMicrophoneDevice = 2;

std::string utf8(CFStringRef string) {
    if (string == nullptr || CFGetTypeID(string) != CFStringGetTypeID()) return {};
    const CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8) + 1;
    std::string buffer(static_cast<size_t>(size), '\0');
    if (!CFStringGetCString(string, buffer.data(), size, kCFStringEncodingUTF8)) return {};
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

CFStringRef newString(const std::string& text) {
    return CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8);
}

std::string oneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

OSStatus noChange(AudioServerPlugInHostRef, AudioObjectID, UInt32, const AudioObjectPropertyAddress*) { return 0; }
OSStatus nothingStored(AudioServerPlugInHostRef, CFStringRef, CFPropertyListRef* out) {
    if (out != nullptr) *out = nullptr;
    return 0;
}
OSStatus noWrite(AudioServerPlugInHostRef, CFStringRef, CFPropertyListRef) { return 0; }
OSStatus noDelete(AudioServerPlugInHostRef, CFStringRef) { return 0; }
OSStatus noConfigurationChange(AudioServerPlugInHostRef, AudioObjectID, UInt64, void*) { return 0; }
const AudioServerPlugInHostInterface kHost{noChange, nothingStored, noWrite, noDelete, noConfigurationChange};

// The name of the factory function that the Info.plist registers for the
// audio server plug-in type, or empty.
std::string factoryName(CFBundleRef bundle) {
    const auto types = static_cast<CFDictionaryRef>(CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFPlugInTypes")));
    const auto factories =
        static_cast<CFDictionaryRef>(CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFPlugInFactories")));
    if (types == nullptr || factories == nullptr || CFGetTypeID(types) != CFDictionaryGetTypeID() ||
        CFGetTypeID(factories) != CFDictionaryGetTypeID()) {
        return {};
    }
    const CFStringRef type = newString(kPlugInType);
    const auto ids = static_cast<CFArrayRef>(CFDictionaryGetValue(types, type));
    CFRelease(type);
    if (ids == nullptr || CFGetTypeID(ids) != CFArrayGetTypeID() || CFArrayGetCount(ids) == 0) return {};
    const auto function = static_cast<CFStringRef>(CFDictionaryGetValue(factories, CFArrayGetValueAtIndex(ids, 0)));
    return utf8(function);
}

// Loads one bundle and gives its status line.
std::string load(const std::filesystem::path& bundlePath) {
    const std::string path = bundlePath.string();
    const CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path.data()), static_cast<CFIndex>(path.size()), true);
    const CFBundleRef bundle = url != nullptr ? CFBundleCreate(kCFAllocatorDefault, url) : nullptr;
    if (url != nullptr) CFRelease(url);
    if (bundle == nullptr) return "failed not a bundle";
    const std::string executable =
        utf8(static_cast<CFStringRef>(CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFBundleExecutable"))));
    const std::string function = factoryName(bundle);
    CFRelease(bundle);
    if (executable.empty() || function.empty()) return "failed no executable or factory in the Info.plist";

    void* image = dlopen((bundlePath / "Contents/MacOS" / executable).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (image == nullptr) return "failed " + oneLine(dlerror());
    using Factory = void* (*)(CFAllocatorRef, CFUUIDRef);
    const auto factory = reinterpret_cast<Factory>(dlsym(image, function.c_str()));
    if (factory == nullptr) return "failed no factory " + function;
    const auto plugIn = static_cast<AudioServerPlugInDriverRef>(factory(kCFAllocatorDefault, kAudioServerPlugInTypeUUID));
    if (plugIn == nullptr) return "failed the factory refused the plug-in type";

    void* interface = nullptr;
    if ((*plugIn)->QueryInterface(plugIn, CFUUIDGetUUIDBytes(kAudioServerPlugInDriverInterfaceUUID), &interface) != 0 ||
        interface == nullptr) {
        return "failed no driver interface";
    }
    const auto driver = static_cast<AudioServerPlugInDriverRef>(interface);
    if (const OSStatus status = (*driver)->Initialize(driver, &kHost); status != 0) {
        return "failed Initialize answered " + std::to_string(status);
    }
    const AudioObjectPropertyAddress address{kAudioObjectPropertyName, kAudioObjectPropertyScopeGlobal,
                                             kAudioObjectPropertyElementMain};
    CFStringRef name = nullptr;
    UInt32 size = 0;
    const OSStatus status = (*driver)->GetPropertyData(driver, kMicrophoneDevice, getpid(), &address, 0, nullptr,
                                                       sizeof name, &size, &name);
    if (status != 0) return "failed the device name query answered " + std::to_string(status);
    const std::string text = utf8(name);
    if (name != nullptr) CFRelease(name);
    return "device " + oneLine(text);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::filesystem::path statusFile = argv[1];
    std::vector<std::filesystem::path> bundles;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(kHalDirectory, error)) {
        if (entry.path().extension() == ".driver") bundles.push_back(entry.path());
    }
    std::sort(bundles.begin(), bundles.end());

    std::string status = "pid " + std::to_string(getpid()) + "\n";
    for (const auto& bundle : bundles) status += load(bundle) + "\n";

    // Written whole and then renamed, so a reader never sees half of it.
    const auto partial = statusFile.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::trunc);
        out << status;
    }
    std::filesystem::rename(partial, statusFile);
    for (;;) pause();
}
