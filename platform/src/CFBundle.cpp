// Bundles: a directory and the dictionary of its Contents/Info.plist. An
// Info.plist that cannot be read as a dictionary leaves the bundle with an
// empty one, as a bundle without an Info.plist has on the platform.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "CFObject.h"

using namespace qvcf;

struct __CFBundle {
    HeapObject base;
    CFURLRef url;
    CFDictionaryRef info;  // never null
};

namespace {

// An Info.plist is a few kilobytes; anything this large is not one.
constexpr off_t kMaxInfoPlistSize = 16 << 20;

const __CFBundle* asBundle(CFTypeRef cf) { return as<__CFBundle>(cf, kTagBundle); }

bool isDirectory(const std::string& path) {
    struct stat status{};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The whole file when it is a regular file of sensible size. Opened without
// blocking, so that a named pipe in its place cannot hang the caller.
bool readRegularFile(const std::string& path, std::string& contents) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status{};
    bool ok = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
              status.st_size <= kMaxInfoPlistSize;
    if (ok) {
        contents.resize(static_cast<size_t>(status.st_size));
        size_t done = 0;
        while (done < contents.size()) {
            const ssize_t n = read(fd, contents.data() + done, contents.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        // A file that shrank while being read keeps what was there.
        contents.resize(done);
    }
    close(fd);
    return ok;
}

CFDictionaryRef readInfoDictionary(const std::string& bundlePath) {
    std::string bytes;
    if (readRegularFile(bundlePath + "/Contents/Info.plist", bytes)) {
        CFPropertyListRef plist = createPropertyListFromBytes(bytes.data(), bytes.size());
        if (hasTag(plist, kTagDictionary)) return static_cast<CFDictionaryRef>(plist);
        if (plist != nullptr) CFRelease(plist);
    }
    return createDictionary({});
}

}  // namespace

namespace qvcf {
const TypeClass bundleClass{
    [](HeapObject* object) {
        __CFBundle* bundle = downcast<__CFBundle>(object);
        CFRelease(bundle->url);
        CFRelease(bundle->info);
        retireObject(*object);
        delete bundle;
    },
    nullptr,  // bundles are equal only to themselves
    nullptr,
    [](CFTypeRef b) { return "CFBundle " + std::string(urlPath(asBundle(b)->url)); },
};
}  // namespace qvcf

extern "C" {

CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundleURL) {
    const std::string path(urlPath(bundleURL));
    if (path.empty() || !isDirectory(path)) return nullptr;
    auto* bundle = new __CFBundle{};
    // The bundle keeps its own directory URL, whatever form it was given in.
    bundle->url = CFURLCreateFromFileSystemRepresentation(
        nullptr, reinterpret_cast<const UInt8*>(path.data()), static_cast<CFIndex>(path.size()),
        true);
    bundle->info = readInfoDictionary(path);
    initObject(bundle->base, kTagBundle);
    return bundle;
}

CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key) {
    const __CFBundle* object = asBundle(bundle);
    return object != nullptr ? CFDictionaryGetValue(object->info, key) : nullptr;
}

CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle) {
    const __CFBundle* object = asBundle(bundle);
    return object != nullptr ? object->info : nullptr;
}

CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle) {
    const __CFBundle* object = asBundle(bundle);
    return object != nullptr ? static_cast<CFURLRef>(CFRetain(object->url)) : nullptr;
}

}  // extern "C"
