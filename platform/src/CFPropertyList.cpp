// Property-list values (numbers, booleans, arrays, dictionaries, data,
// dates) and reading a property list with libplist into them.

#include <plist/plist.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "CFObject.h"
#include "PropertyListFile.h"

using namespace qvcf;

// A number holds either an integer or a real. The member not in use stays zero from
// value-initialization, so code must test isReal before it reads either one.
struct __CFNumber {
    HeapObject base;
    Boolean isReal;
    SInt64 integer;
    double real;
};

// There is no retain count here, so a boolean must stay immortal: counting one as a HeapObject
// would touch memory that is not a count.
struct __CFBoolean {
    __QVCFObjectHeader header;
    Boolean value;
};

// Owns one reference to every item, and the items buffer itself, which is a separate allocation.
struct __CFArray {
    HeapObject base;
    CFTypeRef* items;
    CFIndex count;
};

// Entries in the order they were given, with an open-addressing index of
// the same entries by key hash.
struct __CFDictionary {
    HeapObject base;
    // Parallel arrays: values[i] belongs to keys[i], and the dictionary owns one reference to
    // both. They are sized for the entries given, so duplicates leave unused room past count.
    CFTypeRef* keys;
    CFTypeRef* values;
    CFIndex count;
    CFIndex* slots;  // entry index or -1; a power of two in size
    // The number of slots minus one, so that hash & slotMask replaces a modulo. This works just
    // because the size is a power of two.
    size_t slotMask;
};

// Struct and bytes share one allocation made by createData, so the finalizer frees both at once
// and must not delete bytes separately.
struct __CFData {
    HeapObject base;
    const UInt8* bytes;  // points just past this struct
    CFIndex length;
};

struct __CFDate {
    HeapObject base;
    // May have a fraction, and is negative for moments before 2001.
    double secondsSince2001;
};

namespace {

// The trailing 1u is the immortal flag, which makes CFRetain and CFRelease return without touching
// a count.
constexpr __CFBoolean trueObject{{__QV_CF_MAGIC, kTagBoolean, 1u}, true};
constexpr __CFBoolean falseObject{{__QV_CF_MAGIC, kTagBoolean, 1u}, false};

// These helpers check the tag and answer null on a mismatch. The public functions test for that;
// the type hooks skip the test because they receive objects of their own tag.
const __CFNumber* asNumber(CFTypeRef cf) { return as<__CFNumber>(cf, kTagNumber); }
const __CFArray* asArray(CFTypeRef cf) { return as<__CFArray>(cf, kTagArray); }
const __CFDictionary* asDictionary(CFTypeRef cf) { return as<__CFDictionary>(cf, kTagDictionary); }
const __CFData* asData(CFTypeRef cf) { return as<__CFData>(cf, kTagData); }
const __CFDate* asDate(CFTypeRef cf) { return as<__CFDate>(cf, kTagDate); }

// ---- Numbers ----

constexpr double kTwoTo63 = 9223372036854775808.0;

// The integer a real equals exactly, if there is one.
bool exactInteger(double real, SInt64& integer) {
    // The upper bound is exclusive because 2^63 is one more than INT64_MAX, while -2^63 is
    // INT64_MIN and fits. Writing the range test in negated form also rejects NaN, for which both
    // comparisons are false. 2.0 gives 2; 2.5 fails because trunc yields 2.0. On failure integer
    // keeps its old value, which hashNumber and CFNumberGetValue may rely on.
    if (!(real >= -kTwoTo63 && real < kTwoTo63) || std::trunc(real) != real) return false;
    integer = static_cast<SInt64>(real);
    return true;
}

// Truncates toward zero and clamps to the range of SInt64, NaN giving 0;
// converting an out-of-range double directly would be undefined.
SInt64 clampedInteger(double real) {
    if (std::isnan(real)) return 0;
    // The constant is exactly representable as a double, whereas INT64_MAX would be rounded up to
    // it. Exactly -2^63 passes both tests and converts normally.
    if (real >= kTwoTo63) return INT64_MAX;
    if (real < -kTwoTo63) return INT64_MIN;
    return static_cast<SInt64>(real);
}

// Compares by value across the two representations. A mixed pair is compared as integers, since
// converting the integer to double could round it: 2^53 + 1 would then wrongly equal the real
// 2^53. Two separate NaN objects are unequal, though CFEqual answers true earlier for the same
// object.
bool numbersEqual(CFTypeRef a, CFTypeRef b) {
    const __CFNumber* x = asNumber(a);
    const __CFNumber* y = asNumber(b);
    if (!x->isReal && !y->isReal) return x->integer == y->integer;
    if (x->isReal && y->isReal) return x->real == y->real;
    const __CFNumber* real = x->isReal ? x : y;
    const __CFNumber* integer = x->isReal ? y : x;
    SInt64 value = 0;
    return exactInteger(real->real, value) && value == integer->integer;
}

// A real with an exact integer value is hashed as that integer, so 2.0 and 2 land in the same
// dictionary slot chain. This also makes -0.0 and 0.0, which compare equal, hash alike. Other
// reals, such as 2.5, are hashed by their own bytes.
CFHashCode hashNumber(CFTypeRef n) {
    const __CFNumber* number = asNumber(n);
    SInt64 integer = number->integer;
    // Equal numbers must hash alike, 2 and 2.0 included.
    if (number->isReal && !exactInteger(number->real, integer)) {
        return hashBytes(&number->real, sizeof number->real);
    }
    return hashBytes(&integer, sizeof integer);
}

std::string describeNumber(CFTypeRef n) {
    const __CFNumber* number = asNumber(n);
    char text[64];
    // Shortest text that reads back as the same value.
    const auto result = number->isReal ? std::to_chars(text, text + sizeof text, number->real)
                                       : std::to_chars(text, text + sizeof text, number->integer);
    // to_chars writes no terminating null, so the length comes from result.ptr. The buffer is
    // ample for the shortest form of a double and for a 64-bit integer.
    return std::string(text, result.ptr);
}

// ---- Arrays and dictionaries ----

bool arraysEqual(CFTypeRef a, CFTypeRef b) {
    const __CFArray* x = asArray(a);
    const __CFArray* y = asArray(b);
    if (x->count != y->count) return false;
    for (CFIndex i = 0; i < x->count; ++i) {
        // CFEqual dispatches on the type of the items, so nested arrays and dictionaries are
        // compared by content, and 1 equals 1.0 inside an array too.
        if (!CFEqual(x->items[i], y->items[i])) return false;
    }
    return true;
}

// Items are joined as in "(1, 2)"; an empty array gives "()". Strings appear without quotes, so
// the text cannot be parsed back.
std::string describeArray(CFTypeRef a) {
    const __CFArray* array = asArray(a);
    std::string text = "(";
    for (CFIndex i = 0; i < array->count; ++i) {
        if (i > 0) text += ", ";
        text += describe(array->items[i]);
    }
    return text + ")";
}

// The slot that holds key, or the empty slot where it would go.
size_t findSlot(const __CFDictionary* dictionary, CFTypeRef key, CFHashCode hash) {
    // Linear probing: start at the slot the hash selects and step forward, wrapping at the end.
    // With 8 slots the mask is 7, so hash 15 starts at slot 7 and a collision continues at slot 0.
    // The loop ends because createDictionary leaves at least half of the slots empty, and because
    // entries are not removed afterwards, so no gap can break a chain.
    size_t slot = hash & dictionary->slotMask;
    for (;;) {
        const CFIndex entry = dictionary->slots[slot];
        if (entry < 0 || CFEqual(dictionary->keys[entry], key)) return slot;
        slot = (slot + 1) & dictionary->slotMask;
    }
}

// Returns a borrowed value, or null for a missing key. The hash must come from hashOf, the same
// function that placed the entries.
CFTypeRef lookUp(const __CFDictionary* dictionary, CFTypeRef key) {
    if (dictionary->count == 0 || key == nullptr) return nullptr;
    const CFIndex entry = dictionary->slots[findSlot(dictionary, key, hashOf(key))];
    return entry >= 0 ? dictionary->values[entry] : nullptr;
}

bool dictionariesEqual(CFTypeRef a, CFTypeRef b) {
    const __CFDictionary* x = asDictionary(a);
    const __CFDictionary* y = asDictionary(b);
    // With equal counts and unique keys, finding every key of x in y is enough; y cannot hold an
    // extra one. Entry order therefore does not matter.
    if (x->count != y->count) return false;
    for (CFIndex i = 0; i < x->count; ++i) {
        const CFTypeRef other = lookUp(y, x->keys[i]);
        if (other == nullptr || !CFEqual(x->values[i], other)) return false;
    }
    return true;
}

// Follows insertion order, with a separator after the last entry too: one entry gives "{a = 1; }".
std::string describeDictionary(CFTypeRef d) {
    const __CFDictionary* dictionary = asDictionary(d);
    std::string text = "{";
    for (CFIndex i = 0; i < dictionary->count; ++i) {
        text += describe(dictionary->keys[i]) + " = " + describe(dictionary->values[i]) + "; ";
    }
    return text + "}";
}

// ---- Data and dates ----

std::string describeData(CFTypeRef d) {
    static constexpr char digits[] = "0123456789abcdef";
    // Limits the dump so that large data does not flood a description; the full length is still
    // printed. Three bytes 01 ab ff read as "{length = 3, bytes = 0x01abff}".
    constexpr CFIndex kShown = 32;
    const __CFData* data = asData(d);
    std::string text = "{length = " + std::to_string(data->length) + ", bytes = 0x";
    for (CFIndex i = 0; i < data->length && i < kShown; ++i) {
        text += digits[data->bytes[i] >> 4];
        text += digits[data->bytes[i] & 0xF];
    }
    if (data->length > kShown) text += "...";
    return text + "}";
}

std::string describeDate(CFTypeRef d) {
    constexpr double kUnixSecondsAt2001 = 978307200.0;
    // Shifts to the Unix epoch that gmtime_r expects: 0.0 becomes 978307200 and prints as
    // 2001-01-01 00:00:00 +0000.
    const double unixSeconds = asDate(d)->secondsSince2001 + kUnixSecondsAt2001;
    std::tm parts{};
    // A year beyond what gmtime handles is shown as the raw number.
    if (std::isfinite(unixSeconds) && std::fabs(unixSeconds) < 1e15) {
        // Rounds down rather than toward zero, so a moment half a second before 1970 shows as
        // 23:59:59 of the day before. The range test above keeps the cast to time_t defined.
        const auto seconds = static_cast<std::time_t>(std::floor(unixSeconds));
        if (gmtime_r(&seconds, &parts) != nullptr) {
            char text[64];
            std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &parts);
            return text;
        }
    }
    // Reached for NaN, infinities, values beyond the limit and a failed gmtime_r.
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, asDate(d)->secondsSince2001);
    return std::string(text, result.ptr);
}

// ---- Reading property lists ----

CFTypeRef convert(plist_t node, int depth);

// Builds the array bottom-up and gives one reference per item to createArray. One item that cannot
// be converted fails the whole array, since dropping it would shift the indexes of those after it.
CFTypeRef convertArray(plist_t node, int depth) {
    const uint32_t size = plist_array_get_size(node);
    std::vector<CFTypeRef> items;
    items.reserve(size);
    for (uint32_t i = 0; i < size; ++i) {
        CFTypeRef item = convert(plist_array_get_item(node, i), depth + 1);
        if (item == nullptr) {
            // The items converted so far are still owned here, so they must be released before
            // giving up.
            for (CFTypeRef done : items) CFRelease(done);
            return nullptr;
        }
        items.push_back(item);
    }
    return createArray(std::move(items));
}

// Converts entries in the iterator's order. As with arrays, a single bad key or value fails the
// whole dictionary.
CFTypeRef convertDictionary(plist_t node, int depth) {
    std::vector<std::pair<CFTypeRef, CFTypeRef>> entries;
    entries.reserve(plist_dict_get_size(node));
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(node, &iterator);
    // Without an iterator the entries cannot be read, which counts as a failure and not as an
    // empty dictionary.
    bool failed = iterator == nullptr;
    while (!failed) {
        char* keyText = nullptr;
        plist_t valueNode = nullptr;
        plist_dict_next_item(node, iterator, &keyText, &valueNode);
        // A null value node marks the end of the entries. The key text is the caller's to free on
        // this path as well, and free accepts null.
        if (valueNode == nullptr) {
            std::free(keyText);
            break;
        }
        CFTypeRef key = keyText != nullptr ? createString(keyText) : nullptr;
        std::free(keyText);
        CFTypeRef value = key != nullptr ? convert(valueNode, depth + 1) : nullptr;
        if (value == nullptr) {
            // This key is not yet in entries, so the cleanup after the loop would miss it.
            if (key != nullptr) CFRelease(key);
            failed = true;
            break;
        }
        entries.emplace_back(key, value);
    }
    // The iterator is plain heap memory of the caller's and is freed on both the success and the
    // failure path.
    std::free(iterator);
    if (failed) {
        for (auto [key, value] : entries) {
            CFRelease(key);
            CFRelease(value);
        }
        return nullptr;
    }
    // Hands over the references to all keys and values, so nothing is released here afterwards.
    return createDictionary(std::move(entries));
}

// Null when the node or anything below it has no property-list counterpart
// (keyed-archive UIDs, strings that are not valid UTF-8) or nests too deep.
CFTypeRef convert(plist_t node, int depth) {
    // The root has depth 0 and containers pass depth + 1, so a node at exactly kMaxDepth is still
    // converted. The limit bounds the recursion here and, later, in finalizers, comparison and
    // descriptions.
    if (node == nullptr || depth > qvplist::kMaxDepth) return nullptr;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        // No retain is needed: the booleans are immortal, and the caller's later CFRelease leaves
        // them alone.
        return value ? kCFBooleanTrue : kCFBooleanFalse;
    }
    case PLIST_UINT: {
        // libplist keeps every integer in 64 bits; negative ones come back
        // as their two's complement, which is how they are read here.
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return createInteger(static_cast<SInt64>(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return createReal(value);
    }
    case PLIST_STRING: {
        uint64_t length = 0;
        // The text belongs to the node and must not be freed here. Passing the length avoids
        // depending on a terminator.
        const char* text = plist_get_string_ptr(node, &length);
        return text != nullptr ? createString(std::string_view(text, length)) : nullptr;
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        // A null pointer is treated as empty data rather than as a failure, with the length forced
        // to 0 so that nothing is copied from it.
        return createData(bytes, bytes != nullptr ? length : 0);
    }
    case PLIST_DATE: {
        int32_t seconds = 0;
        int32_t microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        // Dividing by 1e6 makes the sum a double, so 10 seconds and 500000 microseconds give 10.5.
        return createDate(seconds + microseconds / 1e6);
    }
    case PLIST_ARRAY:
        return convertArray(node, depth);
    case PLIST_DICT:
        return convertDictionary(node, depth);
    default:
        return nullptr;
    }
}

}  // namespace

const CFBooleanRef kCFBooleanTrue = &trueObject;
const CFBooleanRef kCFBooleanFalse = &falseObject;

namespace qvcf {

const TypeClass numberClass{
    [](HeapObject* object) {
        retireObject(*object);
        delete downcast<__CFNumber>(object);
    },
    numbersEqual,
    hashNumber,
    describeNumber,
};

// The missing finalizer is not reached, because CFRelease returns early for immortal objects.
const TypeClass booleanClass{
    nullptr,  // immortal
    nullptr,  // one object per value, so identity is equality
    nullptr,
    [](CFTypeRef b) -> std::string { return static_cast<CFBooleanRef>(b)->value ? "true" : "false"; },
};

// The hash is just the count. That agrees with equality, since equal arrays have equal counts, and
// it avoids walking nested content; arrays of the same length merely collide and are told apart by
// CFEqual.
const TypeClass arrayClass{
    [](HeapObject* object) {
        __CFArray* array = downcast<__CFArray>(object);
        // Items go first, while the buffer still exists; releasing the last reference to a nested
        // container runs its finalizer from here.
        for (CFIndex i = 0; i < array->count; ++i) CFRelease(array->items[i]);
        retireObject(*object);
        delete[] array->items;
        delete array;
    },
    arraysEqual,
    [](CFTypeRef a) { return static_cast<CFHashCode>(asArray(a)->count); },
    describeArray,
};

// Hashes by count for the same reason as arrays, and so does not depend on entry order, which
// equality ignores too.
const TypeClass dictionaryClass{
    [](HeapObject* object) {
        __CFDictionary* dictionary = downcast<__CFDictionary>(object);
        for (CFIndex i = 0; i < dictionary->count; ++i) {
            CFRelease(dictionary->keys[i]);
            CFRelease(dictionary->values[i]);
        }
        retireObject(*object);
        delete[] dictionary->keys;
        delete[] dictionary->values;
        delete[] dictionary->slots;
        delete dictionary;
    },
    dictionariesEqual,
    [](CFTypeRef d) { return static_cast<CFHashCode>(asDictionary(d)->count); },
    describeDictionary,
};

const TypeClass dataClass{
    [](HeapObject* object) {
        __CFData* data = downcast<__CFData>(object);
        retireObject(*object);
        // The object was built by placement new in raw storage, so it is destroyed explicitly and
        // the storage returned with the matching operator delete; a plain delete would not match.
        data->~__CFData();
        ::operator delete(data);
    },
    [](CFTypeRef a, CFTypeRef b) {
        const __CFData* x = asData(a);
        const __CFData* y = asData(b);
        return x->length == y->length &&
               (x->length == 0 || std::memcmp(x->bytes, y->bytes, static_cast<size_t>(x->length)) == 0);
    },
    [](CFTypeRef d) { return hashBytes(asData(d)->bytes, static_cast<size_t>(asData(d)->length)); },
    describeData,
};

const TypeClass dateClass{
    [](HeapObject* object) {
        retireObject(*object);
        delete downcast<__CFDate>(object);
    },
    [](CFTypeRef a, CFTypeRef b) { return asDate(a)->secondsSince2001 == asDate(b)->secondsSince2001; },
    [](CFTypeRef d) { return hashBytes(&asDate(d)->secondsSince2001, sizeof(double)); },
    describeDate,
};

CFArrayRef createArray(std::vector<CFTypeRef> items) {
    // Value-initialization zeroes the fields. The caller's references move in with the plain
    // pointer copy, so no item is retained.
    auto* array = new __CFArray{};
    array->count = static_cast<CFIndex>(items.size());
    array->items = new CFTypeRef[items.size()];
    std::copy(items.begin(), items.end(), array->items);
    initObject(array->base, kTagArray);
    return array;
}

CFDictionaryRef createDictionary(std::vector<std::pair<CFTypeRef, CFTypeRef>> entries) {
    auto* dictionary = new __CFDictionary{};
    const size_t capacity = entries.size();
    // At least 8 slots and at least twice the entries: 4 entries get 8 slots, 5 get 16. The spare
    // half is what guarantees that findSlot meets an empty slot.
    size_t slotCount = 8;
    while (slotCount < capacity * 2) slotCount *= 2;
    dictionary->keys = new CFTypeRef[capacity];
    dictionary->values = new CFTypeRef[capacity];
    dictionary->slots = new CFIndex[slotCount];
    std::fill(dictionary->slots, dictionary->slots + slotCount, -1);
    dictionary->slotMask = slotCount - 1;
    for (auto [key, value] : entries) {
        // Safe before initObject, because findSlot works on the struct directly and reads just the
        // keys already stored, not the uninitialized rest of the array.
        const size_t slot = findSlot(dictionary, key, hashOf(key));
        const CFIndex existing = dictionary->slots[slot];
        // A repeated key keeps the first key object and its position but takes the new value. The
        // second key and the old value were handed over too, so both are released; a = 1 followed
        // by a = 2 leaves one entry, a = 2.
        if (existing >= 0) {
            CFRelease(key);
            CFRelease(dictionary->values[existing]);
            dictionary->values[existing] = value;
            continue;
        }
        dictionary->keys[dictionary->count] = key;
        dictionary->values[dictionary->count] = value;
        // The slot records the index of the new entry, and count then grows past it. Both arrays
        // must be filled in step with this.
        dictionary->slots[slot] = dictionary->count++;
    }
    initObject(dictionary->base, kTagDictionary);
    return dictionary;
}

CFDataRef createData(const void* bytes, size_t count) {
    // One block for the struct and the bytes. UInt8 has no alignment needs, so the copy can start
    // directly behind the struct.
    void* storage = ::operator new(sizeof(__CFData) + count);
    auto* data = new (storage) __CFData{};
    auto* copy = reinterpret_cast<UInt8*>(data + 1);
    // Skips memcpy for empty data, where bytes may be null.
    if (count > 0) std::memcpy(copy, bytes, count);
    data->bytes = copy;
    data->length = static_cast<CFIndex>(count);
    initObject(data->base, kTagData);
    return data;
}

CFDateRef createDate(double secondsSince2001) {
    auto* date = new __CFDate{};
    date->secondsSince2001 = secondsSince2001;
    initObject(date->base, kTagDate);
    return date;
}

CFNumberRef createInteger(SInt64 value) {
    auto* number = new __CFNumber{};
    number->integer = value;
    initObject(number->base, kTagNumber);
    return number;
}

CFNumberRef createReal(double value) {
    auto* number = new __CFNumber{};
    number->isReal = true;
    number->real = value;
    initObject(number->base, kTagNumber);
    return number;
}

// The caller owns the result. root stays in scope for the whole conversion, which reads text and
// data directly from its nodes.
CFPropertyListRef createPropertyListFromBytes(const char* bytes, size_t count) {
    const qvplist::Plist root = qvplist::parse(bytes, count);
    return root != nullptr ? convert(root.get(), 0) : nullptr;
}

}  // namespace qvcf

extern "C" {

// Stores integers widened to 64 bits and reals as double, so the requested type is not remembered.
// A null pointer or a type outside these cases gives null.
CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType theType, const void* valuePtr) {
    if (valuePtr == nullptr) return nullptr;
    switch (theType) {
    case kCFNumberSInt32Type:
    case kCFNumberIntType: {
        SInt32 value;
        // Copying through memcpy places no alignment demand on the caller's pointer.
        std::memcpy(&value, valuePtr, sizeof value);
        return createInteger(value);
    }
    case kCFNumberSInt64Type: {
        SInt64 value;
        std::memcpy(&value, valuePtr, sizeof value);
        return createInteger(value);
    }
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType: {
        double value;
        std::memcpy(&value, valuePtr, sizeof value);
        return createReal(value);
    }
    default:
        return nullptr;
    }
}

// Writes the nearest value of the asked type and answers whether it is the
// number exactly, as the platform does.
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr) {
    const __CFNumber* n = asNumber(number);
    if (n == nullptr || valuePtr == nullptr) return false;
    switch (theType) {
    case kCFNumberSInt32Type:
    case kCFNumberIntType: {
        // Works through 64 bits first so that reals and integers share one clamp. The real 3e9
        // writes INT32_MAX and answers false; 2.5 writes 2 and answers false; 2.0 writes 2 and
        // answers true.
        const SInt64 wide = n->isReal ? clampedInteger(n->real) : n->integer;
        SInt32 value = static_cast<SInt32>(wide);
        if (wide > INT32_MAX) value = INT32_MAX;
        if (wide < INT32_MIN) value = INT32_MIN;
        std::memcpy(valuePtr, &value, sizeof value);
        SInt64 exact = 0;
        const bool isExact = n->isReal ? exactInteger(n->real, exact) : (exact = n->integer, true);
        return isExact && exact == value;
    }
    case kCFNumberSInt64Type: {
        const SInt64 value = n->isReal ? clampedInteger(n->real) : n->integer;
        std::memcpy(valuePtr, &value, sizeof value);
        SInt64 exact = 0;
        // An integer fits as it is. A real must have an exact integer value, so NaN writes 0 and
        // 2^63 writes INT64_MAX, both with the answer false.
        return !n->isReal || (exactInteger(n->real, exact) && exact == value);
    }
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType: {
        const double value = n->isReal ? n->real : static_cast<double>(n->integer);
        std::memcpy(valuePtr, &value, sizeof value);
        SInt64 back = 0;
        // Converts back to detect rounding: 2^53 + 1 is written as 2^53 and answers false.
        // INT64_MAX rounds up to 2^63, which exactInteger rejects, so the cast back cannot
        // overflow.
        return n->isReal || (exactInteger(value, back) && back == n->integer);
    }
    default:
        return false;
    }
}

Boolean CFBooleanGetValue(CFBooleanRef boolean) {
    const __CFBoolean* object = as<__CFBoolean>(boolean, kTagBoolean);
    return object != nullptr && object->value;
}

CFIndex CFArrayGetCount(CFArrayRef theArray) {
    const __CFArray* array = asArray(theArray);
    return array != nullptr ? array->count : 0;
}

// The result is borrowed from the array; a caller that outlives the array must retain it. An index
// out of range gives null.
const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx) {
    const __CFArray* array = asArray(theArray);
    if (array == nullptr || idx < 0 || idx >= array->count) return nullptr;
    return array->items[idx];
}

CFIndex CFDictionaryGetCount(CFDictionaryRef theDict) {
    const __CFDictionary* dictionary = asDictionary(theDict);
    return dictionary != nullptr ? dictionary->count : 0;
}

const void* CFDictionaryGetValue(CFDictionaryRef theDict, const void* key) {
    const __CFDictionary* dictionary = asDictionary(theDict);
    return dictionary != nullptr ? lookUp(dictionary, key) : nullptr;
}

// Either output may be null to skip it. The caller must provide room for CFDictionaryGetCount
// pointers, and receives borrowed references in which keys[i] matches values[i].
void CFDictionaryGetKeysAndValues(CFDictionaryRef theDict, const void** keys, const void** values) {
    const __CFDictionary* dictionary = asDictionary(theDict);
    if (dictionary == nullptr) return;
    for (CFIndex i = 0; i < dictionary->count; ++i) {
        if (keys != nullptr) keys[i] = dictionary->keys[i];
        if (values != nullptr) values[i] = dictionary->values[i];
    }
}

CFIndex CFDataGetLength(CFDataRef theData) {
    const __CFData* data = asData(theData);
    return data != nullptr ? data->length : 0;
}

// The pointer is valid as long as the data object lives. Empty data still gives a non-null
// pointer, which must not be read.
const UInt8* CFDataGetBytePtr(CFDataRef theData) {
    const __CFData* data = asData(theData);
    return data != nullptr ? data->bytes : nullptr;
}

}  // extern "C"
