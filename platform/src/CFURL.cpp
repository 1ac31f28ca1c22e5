// File URLs. Only file-system paths are needed, so a URL is its path: made
// absolute against the working directory when created, with repeated and
// "." components dropped, and a flag for directories, which the platform
// shows as a trailing slash.

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "CFObject.h"

using namespace qvcf;

struct __CFURL {
    HeapObject base;
    const char* path;  // points just past this struct, NUL-terminated
    CFIndex pathLength;
    Boolean isDirectory;
};

namespace {

const __CFURL* asURL(CFTypeRef cf) { return as<__CFURL>(cf, kTagURL); }

std::string_view pathOf(const __CFURL* url) {
    return {url->path, static_cast<size_t>(url->pathLength)};
}

// Paths are bytes, not text: any byte but NUL and '/' may name a file.
CFURLRef newURL(std::string_view normalizedPath, bool isDirectory) {
    void* storage = ::operator new(sizeof(__CFURL) + normalizedPath.size() + 1);
    auto* url = new (storage) __CFURL{};
    char* path = reinterpret_cast<char*>(url + 1);
    std::memcpy(path, normalizedPath.data(), normalizedPath.size());
    path[normalizedPath.size()] = '\0';
    url->path = path;
    url->pathLength = static_cast<CFIndex>(normalizedPath.size());
    url->isDirectory = isDirectory || normalizedPath == "/";
    initObject(url->base, kTagURL);
    return url;
}

std::string workingDirectory() {
    std::string buffer(256, '\0');
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(std::strlen(buffer.c_str()));
            return buffer;
        }
        if (errno != ERANGE || buffer.size() > (1u << 20)) return "/";
        buffer.resize(buffer.size() * 2);
    }
}

// Makes raw absolute and drops empty and "." components. ".." stays, since
// resolving it by text would be wrong across symbolic links. A trailing
// slash, "." or ".." marks a directory.
CFURLRef createNormalized(std::string_view raw, bool isDirectory) {
    if (raw.empty() || raw.find('\0') != std::string_view::npos) return nullptr;
    std::string full;
    if (raw.front() != '/') full = workingDirectory() + "/";
    full.append(raw);

    std::string path;
    std::string_view last;
    size_t start = 0;
    while (start <= full.size()) {
        size_t slash = full.find('/', start);
        if (slash == std::string::npos) slash = full.size();
        const std::string_view component = std::string_view(full).substr(start, slash - start);
        last = component;
        if (!component.empty() && component != ".") {
            path += '/';
            path.append(component);
        }
        start = slash + 1;
    }
    if (path.empty()) path = "/";
    const bool namesDirectory = last.empty() || last == "." || last == "..";
    return newURL(path, isDirectory || namesDirectory);
}

}  // namespace

namespace qvcf {

std::string_view urlPath(CFURLRef url) {
    const __CFURL* object = asURL(url);
    return object != nullptr ? pathOf(object) : std::string_view{};
}

bool urlIsDirectory(CFURLRef url) {
    const __CFURL* object = asURL(url);
    return object != nullptr && object->isDirectory;
}

const TypeClass urlClass{
    [](HeapObject* object) {
        __CFURL* url = downcast<__CFURL>(object);
        retireObject(*object);
        url->~__CFURL();
        ::operator delete(url);
    },
    [](CFTypeRef a, CFTypeRef b) {
        return pathOf(asURL(a)) == pathOf(asURL(b)) &&
               asURL(a)->isDirectory == asURL(b)->isDirectory;
    },
    [](CFTypeRef u) {
        const std::string_view path = pathOf(asURL(u));
        return hashBytes(path.data(), path.size(), asURL(u)->isDirectory);
    },
    [](CFTypeRef u) {
        const __CFURL* url = asURL(u);
        std::string text = "file://" + std::string(pathOf(url));
        if (url->isDirectory && pathOf(url) != "/") text += '/';
        return text;
    },
};

}  // namespace qvcf

extern "C" {

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8* buffer,
                                                 CFIndex bufLen, Boolean isDirectory) {
    if (buffer == nullptr || bufLen <= 0) return nullptr;
    return createNormalized(
        std::string_view(reinterpret_cast<const char*>(buffer), static_cast<size_t>(bufLen)),
        isDirectory);
}

CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef, CFURLRef url) {
    const __CFURL* object = asURL(url);
    if (object == nullptr) return nullptr;
    const std::string_view path = pathOf(object);
    if (path == "/") return newURL(path, true);
    const size_t slash = path.rfind('/');
    // The parent of a ".." is one more "..", as the platform has it.
    if (path.substr(slash + 1) == "..") return newURL(std::string(path) + "/..", true);
    return newURL(slash == 0 ? "/" : path.substr(0, slash), true);
}

CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef, CFURLRef url,
                                               CFStringRef pathComponent, Boolean isDirectory) {
    const __CFURL* object = asURL(url);
    if (object == nullptr || !hasTag(pathComponent, kTagString)) return nullptr;
    const std::string_view component = stringBytes(pathComponent);
    if (component.empty()) return nullptr;
    return createNormalized(std::string(pathOf(object)) + "/" + std::string(component),
                            isDirectory);
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean, UInt8* buffer,
                                         CFIndex maxBufLen) {
    const __CFURL* object = asURL(url);
    if (object == nullptr || buffer == nullptr || maxBufLen <= object->pathLength) return false;
    std::memcpy(buffer, object->path, static_cast<size_t>(object->pathLength) + 1);
    return true;
}

}  // extern "C"
