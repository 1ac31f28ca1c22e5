// Reading property lists with libplist without letting a hostile file harm
// the process that reads it. Shared by the stand-in CoreFoundation (bundles'
// Info.plists) and the installer's reader off the Mac, so that both take and
// refuse the same files. On a Mac neither uses it: the platform reads.
#pragma once

#include <plist/plist.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qvplist {

// Containers nested deeper than this are refused; no real property list
// comes near it, and it bounds every recursion over the parsed tree.
constexpr int kMaxDepth = 256;

// An Info.plist is a few kilobytes; anything this large is not one, and
// parsing it would cost memory in proportion.
constexpr std::size_t kMaxFileSize = std::size_t{1} << 20;

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using Plist = std::unique_ptr<void, PlistFree>;

// The whole file, when it is a regular file of at most maxSize bytes. Opened
// without blocking, so that a named pipe in its place cannot hang the
// caller, and measured before anything is read, so that a device or a huge
// (or sparse) file costs nothing. None for anything else; never throws but
// for lack of memory.
std::optional<std::string> readRegularFile(const std::string& path, std::size_t maxSize = kMaxFileSize);

// Whether libplist can be given these bytes without risk to the process
// (see PropertyListScreen.cpp).
bool passesScreen(const char* bytes, std::size_t count, bool binary);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUTF8(std::string_view bytes);

// libplist's tree of the bytes, XML or binary; null when they fail the
// screen, are no property list, or hold a string or key that is not valid
// UTF-8 (which the platform's reader refuses whole, and libplist keeps).
Plist parse(const char* bytes, std::size_t count);

// Both of the above: the tree of a property-list file, or null.
Plist readFile(const std::string& path);

}  // namespace qvplist
