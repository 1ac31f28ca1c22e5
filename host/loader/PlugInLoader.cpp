/*
 * Turns ".driver" bundles into initialised audio server drivers. Each bundle takes one path: its
 * Info.plist gives a factory name and an executable, dlopen and dlsym give the factory, the
 * factory gives a first driver reference, QueryInterface gives the driver interface, and
 * Initialize hands that the host's interface. The order matters: a driver table is checked for
 * null slots as soon as it is handed out, before anything is called through it. A step refuses a
 * bundle by throwing, and loadPlugIns turns each such exception into one line of text. The loaded
 * images and their drivers outlive the calls made here.
 */
#include "loader/PlugInLoader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <system_error>

#include "text/CFText.h"
#include "text/FourCharCode.h"
#include "text/Printable.h"
#include "loader/HostInterface.h"
#ifndef __APPLE__
#include "PropertyListFile.h"
#endif

namespace halhost {
namespace fs = std::filesystem;
namespace {

// Used in messages only; the matching itself goes by kAudioServerPlugInTypeUUID.
const char* const kPlugInTypeText = "443ABAB8-E7B3-491A-B985-BEB9187030DB";
constexpr const char* kInfoPlist = "Contents/Info.plist";

// The largest Info.plist the screened reader opens (platform/propertylist/).
// On a Mac the platform reads it, with limits of its own.
#ifdef __APPLE__
constexpr std::uintmax_t kMaxInfoPlistBytes = UINTMAX_MAX;
#else
constexpr std::uintmax_t kMaxInfoPlistBytes = qvplist::kMaxFileSize;
#endif

// Owns one CoreFoundation reference.
template <typename T>
class Owned {
public:
    // Takes over the caller's reference without retaining it, so pass only what a Create or Copy
    // function returned. A borrowed reference would be released once too often.
    explicit Owned(T value) : value_(value) {}
    ~Owned() {
        if (value_ != nullptr) CFRelease(value_);
    }
    // A copy would release the same reference a second time.
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    T get() const { return value_; }

private:
    // May be null, as the Create functions answer null on failure; the destructor then releases
    // nothing.
    T value_;
};

// A checked cast that does not retain: the result is borrowed and lives as long as `value` does.
// Null and an object of another type both come back as null, so callers treat a wrongly typed
// Info.plist entry like an absent one.
template <typename T>
T asType(CFTypeRef value, CFTypeID type) {
    // Null is tested first because CFGetTypeID needs a real object.
    return value != nullptr && CFGetTypeID(value) == type ? static_cast<T>(value) : nullptr;
}

// Why the bundle read no Info.plist, when the file is one the screened
// reader will not open: its kind or its size, else a malformed list.
std::string infoPlistProblem(const fs::path& infoPlist) {
    struct stat link {};
    struct stat status {};
    // lstat describes the entry itself and stat what it leads to, so a link whose target is gone
    // passes the first call and fails the second. The || stops at the failing call, which leaves
    // its errno for the message.
    if (lstat(infoPlist.c_str(), &link) != 0 || stat(infoPlist.c_str(), &status) != 0) {
        return std::string("Contents/Info.plist cannot be read: ") + std::strerror(errno);
    }
    std::string kind;
    if (S_ISFIFO(status.st_mode)) {
        kind = "a named pipe (FIFO)";
    } else if (S_ISDIR(status.st_mode)) {
        kind = "a directory";
    } else if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
        kind = "a device";
    } else if (S_ISSOCK(status.st_mode)) {
        // With the limit at UINTMAX_MAX, as on a Mac, this comparison is never true and a regular
        // file always falls through to the malformed message.
        kind = "a socket";
    } else if (S_ISREG(status.st_mode) && static_cast<std::uintmax_t>(status.st_size) > kMaxInfoPlistBytes) {
        // The shift by 10 turns bytes into KiB, rounding down: 1048576 bytes would read as 1024
        // KiB.
        return "Contents/Info.plist is " + std::to_string(status.st_size) + " bytes, more than the " +
               std::to_string(kMaxInfoPlistBytes >> 10) + " KiB an Info.plist may have";
    } else {
        return "Contents/Info.plist is malformed or empty (not a property-list dictionary)";
    }
    std::string target;
    // Only the kinds that are not files get this far. The link's own text is shown, one step and
    // unresolved, so a link to a link names the nearer one.
    if (S_ISLNK(link.st_mode)) {
        std::error_code error;
        const fs::path resolved = fs::read_symlink(infoPlist, error);
        target = error ? " (through a link)" : " (a link to " + printable(resolved.string()) + ")";
    }
    return "Contents/Info.plist is " + kind + target + ", not a file";
}

// Info.plist keys name UUIDs as text; two spellings of one UUID (upper and
// lower case) are the same UUID.
bool sameUUID(CFTypeRef text, CFUUIDRef uuid) {
    // A key that is not a string, or whose text does not parse as a UUID, matches nothing rather
    // than failing the load.
    const auto string = asType<CFStringRef>(text, CFStringGetTypeID());
    if (string == nullptr) return false;
    const Owned<CFUUIDRef> parsed(CFUUIDCreateFromString(kCFAllocatorDefault, string));
    return parsed.get() != nullptr && CFEqual(parsed.get(), uuid);
}

// The value under the key that names `uuid`, or null.
CFTypeRef valueForUUID(CFDictionaryRef dictionary, CFUUIDRef uuid) {
    // Scans every entry instead of looking the key up, since a lookup would compare text and miss
    // a key written in the other case. The value returned is borrowed from the dictionary. If two
    // spellings of one UUID are both present, whichever the dictionary lists first wins.
    const CFIndex count = CFDictionaryGetCount(dictionary);
    std::vector<const void*> keys(static_cast<size_t>(count));
    std::vector<const void*> values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
    for (CFIndex i = 0; i < count; ++i) {
        if (sameUUID(keys[static_cast<size_t>(i)], uuid)) return values[static_cast<size_t>(i)];
    }
    return nullptr;
}

// The name of the factory function that the Info.plist registers for the
// audio server plug-in type: the first factory UUID listed for the type that
// CFPlugInFactories names.
std::string factoryName(CFBundleRef bundle) {
    // Both dictionaries are borrowed from the bundle, which has to stay alive until this function
    // returns.
    const auto types = asType<CFDictionaryRef>(CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFPlugInTypes")),
                                               CFDictionaryGetTypeID());
    const auto factories = asType<CFDictionaryRef>(
        CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFPlugInFactories")), CFDictionaryGetTypeID());
    const auto ids = types != nullptr ? asType<CFArrayRef>(valueForUUID(types, kAudioServerPlugInTypeUUID),
                                                           CFArrayGetTypeID())
                                      : nullptr;
    if (ids == nullptr || CFArrayGetCount(ids) == 0) {
        throw LoadFailure(std::string("CFPlugInTypes registers no factory for the audio server plug-in type ") +
                          kPlugInTypeText);
    }
    // The first well-formed UUID of the list, kept for the last message. Still empty after the
    // loop, it means that no entry was a UUID at all.
    std::string listed;
    for (CFIndex i = 0; i < CFArrayGetCount(ids); ++i) {
        const CFTypeRef id = CFArrayGetValueAtIndex(ids, i);
        const auto idString = asType<CFStringRef>(id, CFStringGetTypeID());
        const Owned<CFUUIDRef> factory(idString != nullptr ? CFUUIDCreateFromString(kCFAllocatorDefault, idString)
                                                           : nullptr);
        // Entries that are not strings or not UUIDs are passed over. Given the list (junk, A, B)
        // and a CFPlugInFactories that names only B, junk is skipped, A is remembered in `listed`,
        // and B's function name is returned.
        if (factory.get() == nullptr) continue;
        if (listed.empty()) listed = toUtf8(idString);
        const CFTypeRef name = factories != nullptr ? valueForUUID(factories, factory.get()) : nullptr;
        // Only an absent entry moves the search on to the next factory. One that is present but
        // not a string, or empty, ends the load below, even if a later factory would do.
        if (name == nullptr) continue;
        const auto text = textOf(name);
        if (!text) {
            throw LoadFailure("the CFPlugInFactories entry for factory " + toUtf8(idString) + " is not a string");
        }
        if (text->empty()) throw LoadFailure("the CFPlugInFactories entry for factory " + toUtf8(idString) + " is empty");
        return *text;
    }
    if (listed.empty()) {
        throw LoadFailure(std::string("CFPlugInTypes lists no valid factory UUID for the audio server plug-in type ") +
                          kPlugInTypeText);
    }
    throw LoadFailure("CFPlugInFactories has no function for factory " + listed);
}

// The executable's file name; a name that reaches outside Contents/MacOS is
// refused, so that a bundle can load nothing but its own code.
std::string executableName(CFBundleRef bundle) {
    const auto name = textOf(CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFBundleExecutable")));
    if (!name || name->empty()) throw LoadFailure("the Info.plist names no CFBundleExecutable");
    // Joining paths with an absolute name such as "/x" would replace the bundle's path altogether,
    // and "../x" would climb out of it; refusing every slash covers both. The names "." and ".."
    // hold no slash and need their own test.
    if (name->find('/') != std::string::npos || *name == "." || *name == "..") {
        throw LoadFailure("CFBundleExecutable \"" + printable(*name) + "\" is not a file name inside Contents/MacOS");
    }
    return *name;
}

// The 22 operations in table order, with their names for messages.
std::vector<std::pair<const char*, const void*>> slotsOf(const AudioServerPlugInDriverInterface& table) {
    // Generic because the slots have different function types; the pointers are only compared with
    // null, never called through this type.
    const auto slot = [](auto function) { return reinterpret_cast<const void*>(function); };
    // checkTable sees only what is listed here, so a slot left out would go unchecked.
    return {
        {"QueryInterface", slot(table.QueryInterface)},
        {"AddRef", slot(table.AddRef)},
        {"Release", slot(table.Release)},
        {"Initialize", slot(table.Initialize)},
        {"CreateDevice", slot(table.CreateDevice)},
        {"DestroyDevice", slot(table.DestroyDevice)},
        {"AddDeviceClient", slot(table.AddDeviceClient)},
        {"RemoveDeviceClient", slot(table.RemoveDeviceClient)},
        {"PerformDeviceConfigurationChange", slot(table.PerformDeviceConfigurationChange)},
        {"AbortDeviceConfigurationChange", slot(table.AbortDeviceConfigurationChange)},
        {"HasProperty", slot(table.HasProperty)},
        {"IsPropertySettable", slot(table.IsPropertySettable)},
        {"GetPropertyDataSize", slot(table.GetPropertyDataSize)},
        {"GetPropertyData", slot(table.GetPropertyData)},
        {"SetPropertyData", slot(table.SetPropertyData)},
        {"StartIO", slot(table.StartIO)},
        {"StopIO", slot(table.StopIO)},
        {"GetZeroTimeStamp", slot(table.GetZeroTimeStamp)},
        {"WillDoIOOperation", slot(table.WillDoIOOperation)},
        {"BeginIOOperation", slot(table.BeginIOOperation)},
        {"DoIOOperation", slot(table.DoIOOperation)},
        {"EndIOOperation", slot(table.EndIOOperation)},
    };
}

// Every slot must be callable: the host calls any of them without checking
// again.
void checkTable(AudioServerPlugInDriverRef driver, const char* from) {
    // A driver reference points to a pointer to the table, so this must be tested before slotsOf
    // reads through it. The reference itself must not be null; both callers test that first.
    if (*driver == nullptr) throw LoadFailure(std::string(from) + " handed out a reference without a driver table");
    for (const auto& [name, function] : slotsOf(**driver)) {
        if (function == nullptr) throw LoadFailure(std::string("the driver table's ") + name + " slot is null");
    }
}

}  // namespace

std::vector<fs::path> findPlugInBundles(const fs::path& halDirectory) {
    struct stat status {};
    // stat follows links, so a link to a directory is accepted as the HAL directory.
    if (stat(halDirectory.c_str(), &status) != 0) {
        throw std::runtime_error("HAL directory " + halDirectory.string() + ": " + std::strerror(errno));
    }
    if (!S_ISDIR(status.st_mode)) throw std::runtime_error("HAL directory " + halDirectory.string() + " is not a directory");
    std::vector<fs::path> bundles;
    std::error_code error;
    fs::directory_iterator entries(halDirectory, error);
    // A failed open or increment leaves the iterator at its end, which is why the error is
    // examined after the loop: a listing cut short is reported rather than returned as if
    // complete.
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        // Goes by name alone, so a plain file called "x.driver" is listed too and openBundle
        // refuses it later. An entry named just ".driver" has no extension to the library and is
        // left out.
        if (entries->path().extension() == ".driver") bundles.push_back(entries->path());
    }
    if (error) throw std::runtime_error("cannot read HAL directory " + halDirectory.string() + ": " + error.message());
    // Directory order is unspecified; sorting makes the load order the same on each run.
    std::sort(bundles.begin(), bundles.end());
    return bundles;
}

OpenedBundle openBundle(const fs::path& bundlePath) {
    if (!fs::is_directory(bundlePath)) throw LoadFailure("not a bundle directory");
    // Tests only that something is there. A directory or a pipe of that name passes, and
    // infoPlistProblem names it once the bundle comes up empty.
    if (!fs::exists(bundlePath / kInfoPlist)) throw LoadFailure("no Contents/Info.plist");
    const std::string path = bundlePath.string();
    const Owned<CFURLRef> url(CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path.data()), static_cast<CFIndex>(path.size()), true));
    // Declared after the URL, so it is released before it.
    const Owned<CFBundleRef> bundle(url.get() != nullptr ? CFBundleCreate(kCFAllocatorDefault, url.get()) : nullptr);
    if (bundle.get() == nullptr) throw LoadFailure("not a bundle directory");
    // The bundle reads an Info.plist that is not a dictionary as an empty one.
    const CFDictionaryRef info = CFBundleGetInfoDictionary(bundle.get());
    if (info == nullptr || CFDictionaryGetCount(info) == 0) throw LoadFailure(infoPlistProblem(bundlePath / kInfoPlist));
    // Its own statement, so that a bad factory registration is reported ahead of a bad executable
    // name. Both results are string copies and outlast the bundle reference released on return.
    const std::string function = factoryName(bundle.get());
    return openExecutable(bundlePath, executableName(bundle.get()), function);
}

OpenedBundle openExecutable(const fs::path& bundlePath, const std::string& executableName,
                            const std::string& factoryName) {
    OpenedBundle opened;
    opened.bundle = bundlePath;
    opened.factoryName = factoryName;
    const fs::path executable = bundlePath / "Contents/MacOS" / executableName;
    if (!fs::is_regular_file(executable)) {
        throw LoadFailure("no executable Contents/MacOS/" + printable(executableName));
    }
    // Local: every plug-in keeps its own symbols, as the audio server loads
    // them; never closed, as a loaded plug-in stays until the process ends.
    void* image = dlopen(executable.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (image == nullptr) {
        // Read at once, since a later dl call could replace the message, and read only once, since
        // reading clears it.
        const char* why = dlerror();
        throw LoadFailure("dlopen failed: " + printable(why != nullptr ? why : "unknown error"));
    }
    // Relies on the plug-in defining the symbol with PlugInFactory's signature; dlsym knows names,
    // not types.
    opened.factory = reinterpret_cast<PlugInFactory>(dlsym(image, factoryName.c_str()));
    if (opened.factory == nullptr) {
        throw LoadFailure("the executable exports no factory function " + printable(factoryName));
    }
    return opened;
}

AudioServerPlugInDriverRef createDriver(const OpenedBundle& opened) {
    const auto driver =
        static_cast<AudioServerPlugInDriverRef>(opened.factory(kCFAllocatorDefault, kAudioServerPlugInTypeUUID));
    if (driver == nullptr) {
        throw LoadFailure("the factory " + printable(opened.factoryName) + " returned null for the plug-in type");
    }
    // queryDriverInterface calls through this table next, so its slots have to be known good by
    // then.
    checkTable(driver, "the factory");
    return driver;
}

AudioServerPlugInDriverRef queryDriverInterface(AudioServerPlugInDriverRef driver) {
    void* answered = nullptr;
    const HRESULT result =
        (*driver)->QueryInterface(driver, CFUUIDGetUUIDBytes(kAudioServerPlugInDriverInterfaceUUID), &answered);
    // The status is judged before the pointer, so a refusal is reported with its code; success
    // with a null interface is a separate failure.
    if (result != S_OK) {
        throw LoadFailure("QueryInterface for the driver interface answered " + statusText(result));
    }
    if (answered == nullptr) throw LoadFailure("QueryInterface for the driver interface answered a null interface");
    const auto driverInterface = static_cast<AudioServerPlugInDriverRef>(answered);
    // The interface answered may have another table than the factory's, so the earlier check does
    // not cover it.
    checkTable(driverInterface, "QueryInterface");
    return driverInterface;
}

void initializeDriver(AudioServerPlugInDriverRef driver, AudioServerPlugInHostRef host) {
    // Calls straight through the table, so the driver has to come from createDriver or
    // queryDriverInterface, which check it.
    const OSStatus status = (*driver)->Initialize(driver, host);
    if (status != kAudioHardwareNoError) throw LoadFailure("Initialize answered " + statusText(status));
}

void initializeDriver(AudioServerPlugInDriverRef driver) { initializeDriver(driver, hostInterface()); }

LoadedPlugIn loadPlugIn(const fs::path& bundle) {
    const OpenedBundle opened = openBundle(bundle);
    const AudioServerPlugInDriverRef created = createDriver(opened);
    // When both references are the same object, its count goes from 1 at the factory to 2 here and
    // back to 1 at the Release. After that only `driver` may be used.
    const AudioServerPlugInDriverRef driver = queryDriverInterface(created);
    // The factory's reference is the caller's to drop once it holds the
    // interface it asked for, as the plug-in model has it; the plug-in keeps
    // one reference, the host's.
    (*created)->Release(created);
    initializeDriver(driver);
    return {bundle, driver};
}

std::vector<LoadedPlugIn> loadPlugIns(const fs::path& halDirectory, std::ostream& errors) {
    std::vector<LoadedPlugIn> loaded;
    // The directory is listed outside the try block, so a missing or unreadable one reaches the
    // caller as an exception instead of a line on `errors`.
    for (const auto& bundle : findPlugInBundles(halDirectory)) {
        try {
            // A plug-in joins the list only after Initialize succeeded, so the result holds no
            // half-loaded entry; it is empty when no bundle loads.
            loaded.push_back(loadPlugIn(bundle));
        } catch (const std::exception& failure) {
            // Load failures and file-system errors alike: this bundle is
            // skipped and the others still load.
            errors << "cannot load " << printable(bundle.string()) << ": " << printable(failure.what()) << std::endl;
        }
    }
    return loaded;
}

}  // namespace halhost
