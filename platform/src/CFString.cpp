// Strings: immutable UTF-8 text, measured and compared in UTF-16 code units
// as the platform does, and the one formatting directive the code uses, %@.

#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "CFObject.h"
#include "PropertyListFile.h"
#include "Utf8.h"

using namespace qvcf;

// A string made at run time. Constant strings (CFSTR) have the layout of
// __QVCFConstantString instead; stringBytes() reads either.
struct __CFString {
    HeapObject base;
    const char* bytes;  // points just past this struct, NUL-terminated
    CFIndex byteCount;
    CFIndex utf16Length;
};

namespace qvcf {
namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one scalar value at p and advances past it. An ill-formed sequence
// gives kInvalid and advances by one byte, so callers can carry on.
char32_t decodeUTF8(const unsigned char*& p, const unsigned char* end) {
    const std::string_view rest(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p));
    const qvutf8::Decoded decoded = qvutf8::decodeAt(rest, 0);
    if (decoded.length == 0) {
        ++p;
        return kInvalid;
    }
    p += decoded.length;
    return decoded.value;
}

void appendUTF8(std::string& out, char32_t value) {
    if (value < 0x80) {
        out += static_cast<char>(value);
    } else if (value < 0x800) {
        out += static_cast<char>(0xC0 | (value >> 6));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        out += static_cast<char>(0xE0 | (value >> 12));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (value >> 18));
        out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
}

// Walks a string's UTF-16 code units; ill-formed bytes read as U+FFFD, so a
// constant string written with stray bytes still measures and compares.
class UTF16Units {
public:
    explicit UTF16Units(std::string_view bytes)
        : p_(reinterpret_cast<const unsigned char*>(bytes.data())), end_(p_ + bytes.size()) {}

    bool next(char16_t& unit) {
        if (pendingLow_ != 0) {
            unit = pendingLow_;
            pendingLow_ = 0;
            return true;
        }
        if (p_ == end_) return false;
        char32_t value = decodeUTF8(p_, end_);
        if (value == kInvalid) value = kReplacement;
        if (value >= 0x10000) {
            value -= 0x10000;
            unit = static_cast<char16_t>(0xD800 + (value >> 10));
            pendingLow_ = static_cast<char16_t>(0xDC00 + (value & 0x3FF));
        } else {
            unit = static_cast<char16_t>(value);
        }
        return true;
    }

private:
    const unsigned char* p_;
    const unsigned char* end_;
    char16_t pendingLow_ = 0;
};

CFIndex countUTF16(std::string_view bytes) {
    CFIndex count = 0;
    UTF16Units units(bytes);
    for (char16_t unit; units.next(unit);) ++count;
    return count;
}

void finalizeString(HeapObject* object) {
    __CFString* string = downcast<__CFString>(object);
    retireObject(*object);
    string->~__CFString();
    ::operator delete(string);
}

}  // namespace

// The property-list reader's test, so that a string a property list may hold
// and a string CFStringCreateWithCString makes are the same strings.
bool isValidUTF8(std::string_view bytes) { return qvplist::isValidUTF8(bytes); }

std::string replacingInvalidUTF8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p != end) {
        const char32_t value = decodeUTF8(p, end);
        appendUTF8(out, value == kInvalid ? kReplacement : value);
    }
    return out;
}

std::string_view stringBytes(CFStringRef string) {
    const __QVCFObjectHeader* header = headerOf(string);
    if (header == nullptr || header->typeTag != kTagString) return {};
    if (header->immortal) {
        const auto* constant = reinterpret_cast<const __QVCFConstantString*>(header);
        if (constant->bytes == nullptr || constant->byteCount <= 0) return {};
        return {constant->bytes, static_cast<size_t>(constant->byteCount)};
    }
    const auto* heap = reinterpret_cast<const __CFString*>(header);
    return {heap->bytes, static_cast<size_t>(heap->byteCount)};
}

CFStringRef createString(std::string_view utf8) {
    if (!isValidUTF8(utf8)) return nullptr;
    void* storage = ::operator new(sizeof(__CFString) + utf8.size() + 1);
    auto* string = new (storage) __CFString{};
    char* bytes = reinterpret_cast<char*>(string + 1);
    if (!utf8.empty()) std::memcpy(bytes, utf8.data(), utf8.size());
    bytes[utf8.size()] = '\0';
    string->bytes = bytes;
    string->byteCount = static_cast<CFIndex>(utf8.size());
    string->utf16Length = countUTF16(utf8);
    initObject(string->base, kTagString);
    return string;
}

const TypeClass stringClass{
    finalizeString,
    [](CFTypeRef a, CFTypeRef b) {
        return stringBytes(static_cast<CFStringRef>(a)) == stringBytes(static_cast<CFStringRef>(b));
    },
    [](CFTypeRef s) {
        const std::string_view bytes = stringBytes(static_cast<CFStringRef>(s));
        return hashBytes(bytes.data(), bytes.size());
    },
    [](CFTypeRef s) { return std::string(stringBytes(static_cast<CFStringRef>(s))); },
};

}  // namespace qvcf

// ---- Formatting ----

namespace {

// What the code calls and no more: %@ inserts an object's description (a
// string's is itself, a null reference's "(null)") and %% a percent sign.
// Any other directive is refused rather than formatted in some way of our
// own that the platform might not share: the text stops at the refused
// directive, which `refused` receives, and no argument after it is read.
bool formatText(std::string_view format, va_list* args, std::string& out, std::string& refused) {
    size_t i = 0;
    while (i < format.size()) {
        const size_t percent = format.find('%', i);
        if (percent == std::string_view::npos) {
            out.append(format.substr(i));
            break;
        }
        out.append(format.substr(i, percent - i));
        const char directive = percent + 1 < format.size() ? format[percent + 1] : '\0';
        if (directive == '%') {
            out += '%';
        } else if (directive == '@') {
            out += describe(va_arg(*args, CFTypeRef));
        } else {
            refused = format.substr(percent, directive != '\0' ? 2 : 1);
            return false;
        }
        i = percent + 2;
    }
    return true;
}

// Orders UTF-16 code units; case folding covers ASCII only.
CFComparisonResult compareUnits(std::string_view a, std::string_view b, bool caseInsensitive) {
    UTF16Units unitsA(a);
    UTF16Units unitsB(b);
    auto fold = [caseInsensitive](char16_t unit) {
        return caseInsensitive && unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32)
                                                                : unit;
    };
    for (;;) {
        char16_t x = 0;
        char16_t y = 0;
        const bool hasX = unitsA.next(x);
        const bool hasY = unitsB.next(y);
        if (!hasX || !hasY) {
            if (hasX == hasY) return kCFCompareEqualTo;
            return hasX ? kCFCompareGreaterThan : kCFCompareLessThan;
        }
        x = fold(x);
        y = fold(y);
        if (x != y) return x < y ? kCFCompareLessThan : kCFCompareGreaterThan;
    }
}

}  // namespace

extern "C" {

CFIndex CFStringGetLength(CFStringRef theString) {
    const __QVCFObjectHeader* header = headerOf(theString);
    if (header == nullptr || header->typeTag != kTagString) return 0;
    if (!header->immortal) return reinterpret_cast<const __CFString*>(header)->utf16Length;
    return countUTF16(stringBytes(theString));
}

CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef theString) {
    // Strings never change, so the copy may be the string itself, as it is
    // on the platform.
    if (!hasTag(theString, kTagString)) return nullptr;
    return static_cast<CFStringRef>(CFRetain(theString));
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cStr,
                                      CFStringEncoding encoding) {
    if (cStr == nullptr || encoding != kCFStringEncodingUTF8) return nullptr;
    return createString(cStr);
}

CFStringRef CFStringCreateWithFormat(CFAllocatorRef, CFDictionaryRef, CFStringRef format, ...) {
    if (!hasTag(format, kTagString)) return nullptr;
    std::string text;
    std::string refused;
    va_list args;
    va_start(args, format);
    const bool formatted = formatText(stringBytes(format), &args, text, refused);
    va_end(args);
    if (!formatted) {
        std::fprintf(stderr,
                     "CFStringCreateWithFormat: this stand-in formats only %%@ and %%%%; refused \"%s\" "
                     "in \"%.*s\"\n",
                     refused.c_str(), static_cast<int>(stringBytes(format).size()), stringBytes(format).data());
        return nullptr;
    }
    // A description may hold bytes that are not UTF-8; the result must
    // still be a valid string.
    if (!isValidUTF8(text)) text = replacingInvalidUTF8(text);
    return createString(text);
}

CFComparisonResult CFStringCompare(CFStringRef theString1, CFStringRef theString2,
                                   CFStringCompareFlags compareOptions) {
    return compareUnits(stringBytes(theString1), stringBytes(theString2),
                        (compareOptions & kCFCompareCaseInsensitive) != 0);
}

Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize,
                           CFStringEncoding encoding) {
    if (buffer == nullptr || bufferSize <= 0) return false;
    buffer[0] = '\0';
    if (!hasTag(theString, kTagString) || encoding != kCFStringEncodingUTF8) return false;
    const std::string_view bytes = stringBytes(theString);
    if (static_cast<CFIndex>(bytes.size()) >= bufferSize) return false;
    if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
    buffer[bytes.size()] = '\0';
    return true;
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
    // Each UTF-16 unit takes at most three bytes (a surrogate pair four).
    if (encoding != kCFStringEncodingUTF8 || length < 0) return kCFNotFound;
    if (length > LONG_MAX / 3) return kCFNotFound;
    return length * 3;
}

}  // extern "C"
