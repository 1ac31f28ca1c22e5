// Bundles: a directory and the dictionary of its Contents/Info.plist. An
// Info.plist that cannot be read as a dictionary leaves the bundle with an
// empty one, as a bundle without an Info.plist has on the platform.

#include <sys/stat.h>

#include <string>

#include "CFObject.h"
#include "PropertyListFile.h"

using namespace qvcf;

struct __CFBundle {
    HeapObject base;
    CFURLRef url;
    CFDictionaryRef info;  // never null
};

namespace {

const __CFBundle* asBundle(CFTypeRef cf) { return as<__CFBundle>(cf, kTagBundle); }

bool isDirectory(const std::string& path) {
    struct stat status{};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

CFDictionaryRef readInfoDictionary(const std::string& bundlePath) {
    // Read as the installer reads it (PropertyListFile.h): a named pipe, a
    // device or a huge file in its place reads as no Info.plist.
    if (const auto bytes = qvplist::readRegularFile(bundlePath + "/Contents/Info.plist")) {
        CFPropertyListRef plist = createPropertyListFromBytes(bytes->data(), bytes->size());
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
