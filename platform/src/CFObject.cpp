// Retain, release, equality, type IDs and descriptions for every type, and
// the count of live objects that tests use to prove balanced references.

#include "CFObject.h"

#include <QuorviaPlatform/LiveObjects.h>

namespace qvcf {
namespace {

// Counts objects, not references, so a leak of any object shows. Relaxed is
// enough: the count publishes no other memory, and a test reads it after the
// work it measures has been joined, which orders the reads after the writes.
std::atomic<CFIndex> liveObjects{0};

// What the platform answers for objects that are never freed.
constexpr CFIndex kImmortalRetainCount = 0x0FFFFFFFFFFFFFFF;

const TypeClass* classOf(UInt32 tag) {
    static constexpr const TypeClass* classes[kTagEnd] = {
        nullptr,         &stringClass,     &uuidClass,  &urlClass,  &bundleClass,
        &numberClass,    &booleanClass,    &arrayClass, &dictionaryClass,
        &dataClass,      &dateClass,       &allocatorClass,
    };
    return tag < kTagEnd ? classes[tag] : nullptr;
}

HeapObject* heapObject(const __QVCFObjectHeader* header) {
    // Only mortal objects reach here, and every mortal object is a HeapObject.
    return reinterpret_cast<HeapObject*>(const_cast<__QVCFObjectHeader*>(header));
}

}  // namespace

const __QVCFObjectHeader* headerOf(CFTypeRef cf) {
    if (cf == nullptr) return nullptr;
    const auto* header = static_cast<const __QVCFObjectHeader*>(cf);
    if (header->magic != __QV_CF_MAGIC || header->typeTag == 0 || header->typeTag >= kTagEnd) {
        return nullptr;
    }
    return header;
}

void initObject(HeapObject& object, Tag tag, bool immortal) {
    object.header = {__QV_CF_MAGIC, tag, immortal ? 1u : 0u};
    // Relaxed: the object is not shared yet; handing it out publishes it.
    object.retainCount.store(1, std::memory_order_relaxed);
    if (!immortal) liveObjects.fetch_add(1, std::memory_order_relaxed);
}

void retireObject(HeapObject& object) {
    // A stale reference that is used again after the free then fails the
    // magic check in builds without a sanitizer, instead of acting on garbage.
    object.header.magic = 0;
    liveObjects.fetch_sub(1, std::memory_order_relaxed);
}

CFHashCode hashBytes(const void* bytes, size_t count, CFHashCode seed) {
    CFHashCode hash = seed;
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < count; ++i) {
        hash ^= p[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

CFHashCode hashOf(CFTypeRef cf) {
    const __QVCFObjectHeader* header = headerOf(cf);
    if (header == nullptr) return reinterpret_cast<CFHashCode>(cf);
    const TypeClass* type = classOf(header->typeTag);
    return type->hash != nullptr ? type->hash(cf) : reinterpret_cast<CFHashCode>(cf);
}

std::string describe(CFTypeRef cf) {
    if (cf == nullptr) return "(null)";
    const __QVCFObjectHeader* header = headerOf(cf);
    if (header == nullptr) return "<not a CF object>";
    return classOf(header->typeTag)->describe(cf);
}

}  // namespace qvcf

using namespace qvcf;

struct __CFAllocator {
    __QVCFObjectHeader header;
};

namespace {
constexpr __CFAllocator systemDefaultAllocator{{__QV_CF_MAGIC, kTagAllocator, 1u}};
}  // namespace

const CFAllocatorRef kCFAllocatorSystemDefault = &systemDefaultAllocator;

namespace qvcf {
const TypeClass allocatorClass{
    nullptr, nullptr, nullptr,
    [](CFTypeRef) -> std::string { return "<CFAllocator system default>"; },
};
}  // namespace qvcf

extern "C" {

CFTypeRef CFRetain(CFTypeRef cf) {
    const __QVCFObjectHeader* header = headerOf(cf);
    if (header == nullptr || header->immortal) return cf;
    // Relaxed, as for any reference count: the caller already holds a
    // reference, so the object cannot go away meanwhile, and taking another
    // publishes nothing.
    heapObject(header)->retainCount.fetch_add(1, std::memory_order_relaxed);
    return cf;
}

void CFRelease(CFTypeRef cf) {
    const __QVCFObjectHeader* header = headerOf(cf);
    if (header == nullptr || header->immortal) return;
    HeapObject* object = heapObject(header);
    // acq_rel: the release half orders this thread's use of the object before
    // the decrement; the acquire half lets the thread that drops the last
    // reference see every other thread's use before it frees.
    if (object->retainCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        classOf(header->typeTag)->finalize(object);
    }
}

CFIndex CFGetRetainCount(CFTypeRef cf) {
    const __QVCFObjectHeader* header = headerOf(cf);
    if (header == nullptr) return 0;
    if (header->immortal) return kImmortalRetainCount;
    // Relaxed: the answer is a snapshot either way.
    return heapObject(header)->retainCount.load(std::memory_order_relaxed);
}

CFTypeID CFGetTypeID(CFTypeRef cf) {
    const __QVCFObjectHeader* header = headerOf(cf);
    return header != nullptr ? header->typeTag : 0;
}

Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2) {
    const __QVCFObjectHeader* a = headerOf(cf1);
    const __QVCFObjectHeader* b = headerOf(cf2);
    if (a == nullptr || b == nullptr) return false;
    if (cf1 == cf2) return true;
    if (a->typeTag != b->typeTag) return false;
    const TypeClass* type = classOf(a->typeTag);
    return type->equal != nullptr && type->equal(cf1, cf2);
}

CFStringRef CFCopyDescription(CFTypeRef cf) {
    if (headerOf(cf) == nullptr) return nullptr;
    if (hasTag(cf, kTagString)) return static_cast<CFStringRef>(CFRetain(cf));
    return createString(replacingInvalidUTF8(describe(cf)));
}

CFIndex QVLiveObjectCount(void) {
    // Relaxed: see liveObjects.
    return liveObjects.load(std::memory_order_relaxed);
}

CFTypeID CFStringGetTypeID(void) { return kTagString; }
CFTypeID CFUUIDGetTypeID(void) { return kTagUUID; }
CFTypeID CFURLGetTypeID(void) { return kTagURL; }
CFTypeID CFBundleGetTypeID(void) { return kTagBundle; }
CFTypeID CFNumberGetTypeID(void) { return kTagNumber; }
CFTypeID CFBooleanGetTypeID(void) { return kTagBoolean; }
CFTypeID CFArrayGetTypeID(void) { return kTagArray; }
CFTypeID CFDictionaryGetTypeID(void) { return kTagDictionary; }
CFTypeID CFDataGetTypeID(void) { return kTagData; }
CFTypeID CFDateGetTypeID(void) { return kTagDate; }

}  // extern "C"
