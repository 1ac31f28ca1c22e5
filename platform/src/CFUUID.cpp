// UUIDs: 16 bytes, equal when their bytes are, and the interned constant
// UUIDs that plug-in interfaces are named by.

#include <array>
#include <cstring>
#include <map>
#include <mutex>

#include "CFObject.h"

using namespace qvcf;

// Keeps each UUID as a heap object holding its 16 raw bytes, which the equality, hash and text
// callbacks in uuidClass all work from. Two paths make them: the create functions return a new
// mortal object on each call, while the constant lookup goes through a mutex-guarded table and
// returns the same immortal object for the same bytes. Text is converted at the edges only, by
// canonicalText on the way out and by the parser in CFUUIDCreateFromString on the way in.
struct __CFUUID {
    HeapObject base;
    CFUUIDBytes bytes;
};

namespace {

using Bytes = std::array<UInt8, 16>;

// The array form supplies what the plain struct lacks: indexing by byte, and the ordering that
// std::map needs of its key.
Bytes toArray(const CFUUIDBytes& bytes) {
    Bytes array;
    std::memcpy(array.data(), &bytes, sizeof bytes);
    return array;
}

__CFUUID* newUUID(const Bytes& bytes, bool immortal) {
    auto* uuid = new __CFUUID{};
    std::memcpy(&uuid->bytes, bytes.data(), bytes.size());
    initObject(uuid->base, kTagUUID, immortal);
    return uuid;
}

// One immortal object per distinct 16 bytes, for the life of the process.
// The table is never destroyed, so that images unloading late in process
// exit still find their constants, and the objects stay reachable.
class ConstantUUIDs {
public:
    CFUUIDRef get(const Bytes& bytes) {
        // Held across both lookup and creation, so two threads asking for the same new bytes get
        // one object.
        std::lock_guard lock(mutex_);
        auto [entry, inserted] = table_.try_emplace(bytes, nullptr);
        if (inserted) entry->second = newUUID(bytes, true);
        return entry->second;
    }

private:
    std::mutex mutex_;
    std::map<Bytes, const __CFUUID*> table_;
};

ConstantUUIDs& constantUUIDs() {
    static ConstantUUIDs* table = new ConstantUUIDs;
    return *table;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr size_t kCanonicalLength = 36;

bool isDashPosition(size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

std::string canonicalText(const CFUUIDBytes& uuidBytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    const Bytes bytes = toArray(uuidBytes);
    std::string text;
    text.reserve(kCanonicalLength);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Counts bytes, whereas isDashPosition counts characters: before byte 6 the text holds 12
        // digits and one dash, so this dash lands at index 13.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

const __CFUUID* asUUID(CFTypeRef cf) { return as<__CFUUID>(cf, kTagUUID); }

}  // namespace

namespace qvcf {
const TypeClass uuidClass{
    [](HeapObject* object) {
        // Must come before the delete, while the object's memory is still valid.
        retireObject(*object);
        delete downcast<__CFUUID>(object);
    },
    [](CFTypeRef a, CFTypeRef b) {
        return std::memcmp(&asUUID(a)->bytes, &asUUID(b)->bytes, sizeof(CFUUIDBytes)) == 0;
    },
    [](CFTypeRef u) { return hashBytes(&asUUID(u)->bytes, sizeof(CFUUIDBytes)); },
    [](CFTypeRef u) { return canonicalText(asUUID(u)->bytes); },
};
}  // namespace qvcf

extern "C" {

CFUUIDRef CFUUIDGetConstantUUIDWithBytes(CFAllocatorRef, UInt8 byte0, UInt8 byte1, UInt8 byte2,
                                         UInt8 byte3, UInt8 byte4, UInt8 byte5, UInt8 byte6,
                                         UInt8 byte7, UInt8 byte8, UInt8 byte9, UInt8 byte10,
                                         UInt8 byte11, UInt8 byte12, UInt8 byte13, UInt8 byte14,
                                         UInt8 byte15) {
    return constantUUIDs().get({byte0, byte1, byte2, byte3, byte4, byte5, byte6, byte7, byte8,
                                byte9, byte10, byte11, byte12, byte13, byte14, byte15});
}

CFUUIDRef CFUUIDCreateFromUUIDBytes(CFAllocatorRef, CFUUIDBytes bytes) {
    return newUUID(toArray(bytes), false);
}

CFUUIDRef CFUUIDCreateFromString(CFAllocatorRef, CFStringRef uuidStr) {
    const std::string_view text = stringBytes(uuidStr);
    // Also turns away a null or non-string reference, whose bytes read as empty. With 36
    // characters and four of them dashes, exactly 32 digits remain, so nibble / 2 stays within 0
    // to 15.
    if (text.size() != kCanonicalLength) return nullptr;
    Bytes bytes{};
    size_t nibble = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (isDashPosition(i)) {
            if (text[i] != '-') return nullptr;
            continue;
        }
        const int value = hexValue(text[i]);
        if (value < 0) return nullptr;
        // The high digit comes first: "3F" stores 0x03, then shifts it to give 0x3F.
        bytes[nibble / 2] = static_cast<UInt8>(bytes[nibble / 2] << 4 | value);
        ++nibble;
    }
    return newUUID(bytes, false);
}

CFStringRef CFUUIDCreateString(CFAllocatorRef, CFUUIDRef uuid) {
    const __CFUUID* object = asUUID(uuid);
    return object != nullptr ? createString(canonicalText(object->bytes)) : nullptr;
}

CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid) {
    const __CFUUID* object = asUUID(uuid);
    // A reference that is not a UUID yields sixteen zero bytes, which a caller cannot tell from a
    // real all-zero UUID.
    return object != nullptr ? object->bytes : CFUUIDBytes{};
}

}  // extern "C"
