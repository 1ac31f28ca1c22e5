// The CoreFoundation subset that this project's code calls, with the names,
// parameter order, types and constant values of the Mac platform. Off the
// Mac it is implemented by libQuorviaPlatform.
//
// Ownership follows the platform's rule: a function named Create or Copy
// hands the caller a reference to release; a Get function does not.
#pragma once

#include <MacTypes.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef signed long CFIndex;
typedef unsigned long CFTypeID;
typedef unsigned long CFOptionFlags;
typedef unsigned long CFHashCode;
typedef UInt32 CFStringEncoding;
typedef CFOptionFlags CFStringCompareFlags;

typedef CFIndex CFComparisonResult;
enum {
    kCFCompareLessThan = -1,
    kCFCompareEqualTo = 0,
    kCFCompareGreaterThan = 1
};

enum { kCFStringEncodingUTF8 = 0x08000100 };
enum { kCFCompareCaseInsensitive = 1 };
enum { kCFNotFound = -1 };

typedef const void* CFTypeRef;
typedef const struct __CFAllocator* CFAllocatorRef;
typedef const struct __CFString* CFStringRef;
typedef struct __CFString* CFMutableStringRef;
typedef const struct __CFUUID* CFUUIDRef;
typedef const struct __CFURL* CFURLRef;
typedef struct __CFBundle* CFBundleRef;
typedef const struct __CFDictionary* CFDictionaryRef;
typedef const struct __CFArray* CFArrayRef;
typedef const struct __CFNumber* CFNumberRef;
typedef const struct __CFBoolean* CFBooleanRef;
typedef const struct __CFData* CFDataRef;
typedef const struct __CFDate* CFDateRef;
typedef CFTypeRef CFPropertyListRef;

// The default allocator is NULL; the system default one is a distinct object.
#define kCFAllocatorDefault ((CFAllocatorRef)NULL)
extern const CFAllocatorRef kCFAllocatorSystemDefault;

// ---- Types in general ----
CFTypeRef CFRetain(CFTypeRef cf);
void CFRelease(CFTypeRef cf);
CFIndex CFGetRetainCount(CFTypeRef cf);
CFTypeID CFGetTypeID(CFTypeRef cf);
Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2);
// The object's description as a new string (a string's description is itself).
CFStringRef CFCopyDescription(CFTypeRef cf);

// ---- Strings ----
CFTypeID CFStringGetTypeID(void);
// Length in UTF-16 code units, as on the platform.
CFIndex CFStringGetLength(CFStringRef theString);
CFStringRef CFStringCreateCopy(CFAllocatorRef alloc, CFStringRef theString);
// Supports %@ (an object's description), %s, %d/%i/%u/%ld/%lu/%lld/%llu,
// %x, %f/%g and %%.
CFStringRef CFStringCreateWithFormat(CFAllocatorRef alloc, CFDictionaryRef formatOptions,
                                     CFStringRef format, ...);
// NULL when the bytes are not valid UTF-8.
CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr,
                                      CFStringEncoding encoding);
CFComparisonResult CFStringCompare(CFStringRef theString1, CFStringRef theString2,
                                   CFStringCompareFlags compareOptions);
// Writes the string and a terminating NUL; false (and a NUL at buffer[0]
// when bufferSize > 0) when it does not fit.
Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize,
                           CFStringEncoding encoding);
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);

// Constant strings: immortal objects in static storage, never allocated.
// A balanced retain and release on one is allowed and frees nothing.
struct __QVCFObjectHeader {
    UInt32 magic;
    UInt32 typeTag;
    UInt32 immortal;
};
struct __QVCFConstantString {
    struct __QVCFObjectHeader header;
    const char* bytes;  // UTF-8, NUL-terminated
    CFIndex byteCount;
};
#define __QV_CF_MAGIC 0x51564346u  // 'QVCF'
#define __QV_CF_TAG_STRING 1u

// ---- UUIDs ----
typedef struct {
    UInt8 byte0, byte1, byte2, byte3, byte4, byte5, byte6, byte7;
    UInt8 byte8, byte9, byte10, byte11, byte12, byte13, byte14, byte15;
} CFUUIDBytes;

CFTypeID CFUUIDGetTypeID(void);
// A constant UUID: the same immortal object for the same 16 bytes.
CFUUIDRef CFUUIDGetConstantUUIDWithBytes(CFAllocatorRef alloc, UInt8 byte0, UInt8 byte1,
                                         UInt8 byte2, UInt8 byte3, UInt8 byte4, UInt8 byte5,
                                         UInt8 byte6, UInt8 byte7, UInt8 byte8, UInt8 byte9,
                                         UInt8 byte10, UInt8 byte11, UInt8 byte12,
                                         UInt8 byte13, UInt8 byte14, UInt8 byte15);
CFUUIDRef CFUUIDCreateFromUUIDBytes(CFAllocatorRef alloc, CFUUIDBytes bytes);
// Parses the canonical 8-4-4-4-12 hexadecimal form; NULL when malformed.
CFUUIDRef CFUUIDCreateFromString(CFAllocatorRef alloc, CFStringRef uuidStr);
CFStringRef CFUUIDCreateString(CFAllocatorRef alloc, CFUUIDRef uuid);
CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid);

// ---- URLs (file-system paths only) ----
CFTypeID CFURLGetTypeID(void);
CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef allocator, const UInt8* buffer,
                                                 CFIndex bufLen, Boolean isDirectory);
CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef allocator, CFURLRef url);
CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef allocator, CFURLRef url,
                                               CFStringRef pathComponent, Boolean isDirectory);
Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase,
                                         UInt8* buffer, CFIndex maxBufLen);

// ---- Bundles ----
CFTypeID CFBundleGetTypeID(void);
// NULL when the URL names no directory.
CFBundleRef CFBundleCreate(CFAllocatorRef allocator, CFURLRef bundleURL);
// The Info.plist value for key, owned by the bundle; NULL when Contents/Info.plist
// is missing, malformed, not a dictionary, or lacks the key.
CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key);
CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle);
CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);

// ---- Property-list values ----
typedef CFIndex CFNumberType;
enum {
    kCFNumberSInt32Type = 3,
    kCFNumberSInt64Type = 4,
    kCFNumberFloat64Type = 6,
    kCFNumberIntType = 9,
    kCFNumberDoubleType = 13
};
CFTypeID CFNumberGetTypeID(void);
CFNumberRef CFNumberCreate(CFAllocatorRef allocator, CFNumberType theType, const void* valuePtr);
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr);

CFTypeID CFBooleanGetTypeID(void);
extern const CFBooleanRef kCFBooleanTrue;
extern const CFBooleanRef kCFBooleanFalse;
Boolean CFBooleanGetValue(CFBooleanRef boolean);

CFTypeID CFArrayGetTypeID(void);
CFIndex CFArrayGetCount(CFArrayRef theArray);
const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx);

CFTypeID CFDictionaryGetTypeID(void);
CFIndex CFDictionaryGetCount(CFDictionaryRef theDict);
// Keys compare by CFEqual.
const void* CFDictionaryGetValue(CFDictionaryRef theDict, const void* key);
void CFDictionaryGetKeysAndValues(CFDictionaryRef theDict, const void** keys,
                                  const void** values);

CFTypeID CFDataGetTypeID(void);
CFIndex CFDataGetLength(CFDataRef theData);
const UInt8* CFDataGetBytePtr(CFDataRef theData);

CFTypeID CFDateGetTypeID(void);

#ifdef __cplusplus
}  // extern "C"

namespace qv_cf_detail {
template <size_t N>
struct Literal {
    char text[N];
    constexpr Literal(const char (&s)[N]) {
        for (size_t i = 0; i < N; ++i) text[i] = s[i];
    }
};
template <Literal L>
inline constexpr __QVCFConstantString constantString{
    {__QV_CF_MAGIC, __QV_CF_TAG_STRING, 1u}, L.text, static_cast<CFIndex>(sizeof(L.text) - 1)};
}  // namespace qv_cf_detail

// A compile-time constant string, like the platform's: no allocation, no
// initialisation at run time, never freed.
#define CFSTR(s) (reinterpret_cast<CFStringRef>(&::qv_cf_detail::constantString<s>))

static_assert(sizeof(CFUUIDBytes) == 16);
static_assert(sizeof(CFIndex) == 8 && sizeof(CFTypeID) == 8 && sizeof(CFOptionFlags) == 8);
static_assert(sizeof(CFStringEncoding) == 4);
#endif

#include <CoreFoundation/CFPlugInCOM.h>
