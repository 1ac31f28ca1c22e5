// The object model shared by every CoreFoundation stand-in type.
//
// Every object starts with a __QVCFObjectHeader, so that any CFTypeRef can be
// asked for its type without knowing it. Objects made at run time follow it
// with an atomic retain count (HeapObject); immortal objects (constant
// strings, constant UUIDs, the booleans, the allocator) are never counted,
// never retained and never freed, so some of them carry no count at all.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace qvcf {

// Type tags double as the public type IDs; 0 is "not a type" on the platform.
enum Tag : UInt32 {
    kTagString = __QV_CF_TAG_STRING,
    kTagUUID,
    kTagURL,
    kTagBundle,
    kTagNumber,
    kTagBoolean,
    kTagArray,
    kTagDictionary,
    kTagData,
    kTagDate,
    kTagAllocator,
    kTagEnd
};
static_assert(kTagString == 1, "the string tag is fixed by CFSTR");

struct HeapObject {
    __QVCFObjectHeader header;
    std::atomic<CFIndex> retainCount;
};
static_assert(std::is_standard_layout_v<HeapObject>);
static_assert(offsetof(HeapObject, header) == 0);
static_assert(std::atomic<CFIndex>::is_always_lock_free);

// Constant strings are read through their header like any other object.
static_assert(std::is_standard_layout_v<__QVCFConstantString>);
static_assert(offsetof(__QVCFConstantString, header) == 0);

// What differs between the types. Every hook receives objects of its own tag.
struct TypeClass {
    // Releases what the object holds and frees its storage.
    void (*finalize)(HeapObject* object);
    // Value equality; null means identity.
    bool (*equal)(CFTypeRef a, CFTypeRef b);
    // Consistent with equal (equal objects hash alike); null means address.
    CFHashCode (*hash)(CFTypeRef object);
    // Readable text, UTF-8 or arbitrary bytes (sanitised by the caller).
    std::string (*describe)(CFTypeRef object);
};

extern const TypeClass stringClass;
extern const TypeClass uuidClass;
extern const TypeClass urlClass;
extern const TypeClass bundleClass;
extern const TypeClass numberClass;
extern const TypeClass booleanClass;
extern const TypeClass arrayClass;
extern const TypeClass dictionaryClass;
extern const TypeClass dataClass;
extern const TypeClass dateClass;
extern const TypeClass allocatorClass;

// The header of cf when it is one of our objects, else null. Only the magic
// and the tag can be checked; a dangling or foreign pointer that happens to
// be readable is beyond detection.
const __QVCFObjectHeader* headerOf(CFTypeRef cf);

inline bool hasTag(CFTypeRef cf, Tag tag) {
    const __QVCFObjectHeader* header = headerOf(cf);
    return header != nullptr && header->typeTag == tag;
}

// The object as its concrete type T when it carries the tag, else null.
template <class T>
const T* as(CFTypeRef cf, Tag tag) {
    static_assert(std::is_standard_layout_v<T>);
    return hasTag(cf, tag) ? static_cast<const T*>(cf) : nullptr;
}

// Gives a freshly allocated object its header and first reference and counts
// it as live. Immortal objects pass immortal = true and are not counted.
void initObject(HeapObject& object, Tag tag, bool immortal = false);
// Marks the storage dead before a finalizer frees it, and uncounts it.
void retireObject(HeapObject& object);

template <class T>
T* downcast(HeapObject* object) {
    static_assert(std::is_standard_layout_v<T>);
    return reinterpret_cast<T*>(object);
}

CFHashCode hashOf(CFTypeRef cf);
// The description as text: a string's own bytes, "(null)" for null.
std::string describe(CFTypeRef cf);

// FNV-1a over bytes, for the hash hooks.
CFHashCode hashBytes(const void* bytes, size_t count, CFHashCode seed = 14695981039346656037ull);

// ---- Strings, for the other types ----

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUTF8(std::string_view bytes);
// Replaces every ill-formed sequence by U+FFFD.
std::string replacingInvalidUTF8(std::string_view bytes);
// The UTF-8 bytes of a constant or heap string; empty for anything else.
std::string_view stringBytes(CFStringRef string);
// A new string, or null when bytes are not valid UTF-8.
CFStringRef createString(std::string_view utf8);

// ---- URLs, for bundles ----

// The normalised absolute path of a URL, without a trailing slash except for
// the root; empty for anything else.
std::string_view urlPath(CFURLRef url);

// ---- Property-list values, built internally ----

// Both take over one reference to every element they are given.
CFArrayRef createArray(std::vector<CFTypeRef> items);
// A later duplicate key replaces the earlier entry.
CFDictionaryRef createDictionary(std::vector<std::pair<CFTypeRef, CFTypeRef>> entries);
CFDataRef createData(const void* bytes, size_t count);
CFDateRef createDate(double secondsSince2001);
CFNumberRef createInteger(SInt64 value);
CFNumberRef createReal(double value);

// Parses a property list in XML or binary form, screened as the shared
// reader screens it (PropertyListFile.h); null when it is not one or fails
// the screen.
CFPropertyListRef createPropertyListFromBytes(const char* bytes, size_t count);

}  // namespace qvcf
