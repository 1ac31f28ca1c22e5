/*
 * Copies CoreFoundation strings to UTF-8 std::string and back; failure is an empty optional one
 * way and null the other.
 */
#include "text/CFText.h"

namespace halhost {

std::optional<std::string> textOf(CFTypeRef value) {
    if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID()) return std::nullopt;
    const auto string = static_cast<CFStringRef>(value);
    // A worst-case size that leaves out the terminator, hence the + 1; the resize below trims the
    // unused tail.
    const CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8) + 1;
    std::string buffer(static_cast<size_t>(size), '\0');
    if (!CFStringGetCString(string, buffer.data(), size, kCFStringEncodingUTF8)) return std::nullopt;
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

CFStringRef createString(const std::string& text) {
    return CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8);
}

}  // namespace halhost
