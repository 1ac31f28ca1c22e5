// Loads the two device names from the driver bundle's own Info.plist. The
// driver cannot ask for its bundle by identifier (the audio server loads many
// plug-ins), so it finds itself: the image holding this code lies at
// <bundle>/Contents/MacOS/<executable>.

#include "DriverState.h"
#include "Operations.h"
#include "PlugInFacts.h"

namespace qv {
namespace {

// The image that contains this function is the driver executable.
void anchorInDriverImage() {}

// A configured name, as a new immutable string, or null. Never fails loudly:
// a missing or odd Info.plist simply leaves the default name in place.
CFStringRef copyConfiguredName() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&anchorInDriverImage), &info) == 0 ||
        info.dli_fname == nullptr) {
        return nullptr;
    }
    const char* path = info.dli_fname;
    CFIndex length = 0;
    while (path[length] != '\0') ++length;

    CFURLRef executable = CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path), length, false);
    if (executable == nullptr) return nullptr;
    CFURLRef macOSFolder = CFURLCreateCopyDeletingLastPathComponent(kCFAllocatorDefault, executable);
    CFRelease(executable);
    if (macOSFolder == nullptr) return nullptr;
    CFURLRef contentsFolder =
        CFURLCreateCopyDeletingLastPathComponent(kCFAllocatorDefault, macOSFolder);
    CFRelease(macOSFolder);
    if (contentsFolder == nullptr) return nullptr;
    CFURLRef bundleFolder =
        CFURLCreateCopyDeletingLastPathComponent(kCFAllocatorDefault, contentsFolder);
    CFRelease(contentsFolder);
    if (bundleFolder == nullptr) return nullptr;
    CFBundleRef bundle = CFBundleCreate(kCFAllocatorDefault, bundleFolder);
    CFRelease(bundleFolder);
    if (bundle == nullptr) return nullptr;

    CFStringRef name = nullptr;
    CFTypeRef value = CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("QVMicrophoneName"));
    if (value != nullptr && CFGetTypeID(value) == CFStringGetTypeID() &&
        qvfacts::usesConfiguredMicrophoneName(
            static_cast<std::size_t>(CFStringGetLength(static_cast<CFStringRef>(value))))) {
        // A copy, because the value belongs to the bundle released below.
        name = CFStringCreateCopy(kCFAllocatorDefault, static_cast<CFStringRef>(value));
    }
    CFRelease(bundle);
    return name;
}

}  // namespace

void LoadDeviceNames() {
    CFStringRef configured = copyConfiguredName();
    driverState.microphoneName = configured != nullptr ? configured : CFSTR(QV_DEFAULT_MICROPHONE_NAME);
    driverState.feedName =
        CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, CFSTR("%@ Feed"),
                                 driverState.microphoneName);
}

}  // namespace qv
