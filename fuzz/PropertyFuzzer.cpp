// Drives the five property calls through the driver's own table with
// whatever a confused or hostile client could pass: foreign driver
// references, null pointers, any object, selector, scope and element, any
// qualifier and any buffer size. After every call it checks what the driver
// promises:
//
// - the status is one the property calls answer, a foreign driver or a
//   missing pointer is refused first, 'who?' comes exactly when HasProperty
//   says the property does not exist, and a failing call wrote nothing;
// - no byte was written past the size written, the size written never
//   exceeds the stated buffer, nor the size GetPropertyDataSize reports;
// - qualifier and data buffers are allocated to exactly their stated size,
//   so AddressSanitizer catches any read past them;
// - CoreFoundation references stay balanced: no object lives or dies, the
//   names and the qualifier's strings keep their retain counts once the
//   caller has released a name it was handed;
// - the driver's state is unchanged, and the host is never called.

#include <QuorviaPlatform/LiveObjects.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "DriverState.h"
#include "FuzzedDriver.h"
#include "PlugInFacts.h"
#include "Platform.h"
#include "PropertyInventory.h"

namespace {

using qvtest::code;

constexpr const char* kFuzzerName = "property fuzzer";

AudioServerPlugInDriverRef driver = nullptr;

OSStatus hostMustNotBeCalled(AudioServerPlugInHostRef, AudioObjectID, UInt32,
                             const AudioObjectPropertyAddress*) {
    std::fprintf(stderr, "property fuzzer: the driver told the host of a change\n");
    std::abort();
}
const AudioServerPlugInHostInterface host{hostMustNotBeCalled, nullptr, nullptr, nullptr, nullptr};

// Every selector any object has, plus well-known ones none has.
const std::vector<UInt32> knownSelectors = [] {
    std::vector<UInt32> selectors = qvtest::inventorySelectors();
    for (UInt32 other : {code("cust"), code("piid"), code("rsrc"), code("icon"), code("lmod"), code("****")}) {
        selectors.push_back(other);
    }
    return selectors;
}();
const UInt32 knownScopes[] = {qvtest::kGlobal, qvtest::kInput, qvtest::kOutput, qvtest::kPlayThrough,
                              code("****")};

// Strings a 'uidd' qualifier may hold: the driver's UIDs as separate
// objects equal by content, near misses, and an empty one.
// A plain array, so that no destructor drops the references at exit before
// the leak check sees them.
std::array<CFStringRef, 7> qualifierStrings{};

CFStringRef makeString(const char* text) {
    return CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
}

// What must not change across a call.
struct Snapshot {
    CFIndex liveObjects;
    CFIndex microphoneNameRetains;
    CFIndex feedNameRetains;
    std::vector<CFIndex> qualifierRetains;
    AudioServerPlugInHostRef hostInterface;
    CFStringRef microphoneName;
    CFStringRef feedName;
    Float64 hostTicksPerFrame;
    UInt32 microphoneIOCount;
    UInt32 feedIOCount;
    UInt64 anchorHostTime;

    static Snapshot take() {
        const qv::DriverState& s = qv::driverState;
        Snapshot snapshot{QVLiveObjectCount(),
                          CFGetRetainCount(s.microphoneName),
                          CFGetRetainCount(s.feedName),
                          {},
                          s.hostInterface,
                          s.microphoneName,
                          s.feedName,
                          s.hostTicksPerFrame,
                          s.microphoneIOCount,
                          s.feedIOCount,
                          // Relaxed: the fuzzer's one thread makes every call.
                          s.anchorHostTime.load(std::memory_order_relaxed)};
        for (CFStringRef string : qualifierStrings) {
            snapshot.qualifierRetains.push_back(CFGetRetainCount(string));
        }
        return snapshot;
    }

    bool operator==(const Snapshot&) const = default;
};

constexpr UInt8 kCanary = 0xC5;
constexpr UInt32 kUntouchedSize = 0xDEADBEEF;
constexpr Boolean kUntouchedBoolean = 0x5A;
// Buffers are allocated to their stated size up to this, plus the canary.
constexpr UInt32 kLargestRealBuffer = 4096;
constexpr UInt32 kCanaryLength = 32;

bool allCanary(const UInt8* begin, const UInt8* end) {
    return std::all_of(begin, end, [](UInt8 b) { return b == kCanary; });
}

bool isPropertyStatus(OSStatus status) {
    switch (status) {
        case kAudioHardwareNoError:
        case kAudioHardwareBadObjectError:
        case kAudioHardwareIllegalOperationError:
        case kAudioHardwareUnknownPropertyError:
        case kAudioHardwareBadPropertySizeError:
        case kAudioHardwareUnsupportedOperationError:
        case kAudioDeviceUnsupportedFormatError: return true;
        default: return false;
    }
}

// Sizes near the ones the answers use, and anything at all.
UInt32 consumeSize(FuzzedDataProvider& input) {
    static const UInt32 interesting[] = {0, 1, 3, 4, 7, 8, 15, 16, 39, 40, 41, 51, 52, 55, 56, 57,
                                         0xFFFFFFFF};
    switch (input.ConsumeIntegralInRange(0, 2)) {
        case 0: return input.PickValueInArray(interesting);
        case 1: return input.ConsumeIntegralInRange<UInt32>(0, 128);
        default: return input.ConsumeIntegral<UInt32>();
    }
}

// Exactly `size` bytes (at least one, so that the block is never null by
// accident) filled with one string reference or null references.
std::vector<UInt8> consumeReferences(FuzzedDataProvider& input, UInt32 size) {
    std::vector<UInt8> bytes(std::max<UInt32>(size, 1));
    CFStringRef string =
        input.ConsumeBool()
            ? nullptr
            : qualifierStrings[input.ConsumeIntegralInRange<size_t>(0, qualifierStrings.size() - 1)];
    for (size_t at = 0; at < bytes.size(); at += sizeof string) {
        std::memcpy(bytes.data() + at, &string, std::min(sizeof string, bytes.size() - at));
    }
    return bytes;
}

// Exactly `size` bytes (at least one) of class IDs, as an 'ownd' qualifier
// holds them: the classes of the objects and their base class, classes none
// of them has, and anything at all.
std::vector<UInt8> consumeClasses(FuzzedDataProvider& input, UInt32 size) {
    std::vector<UInt8> bytes(std::max<UInt32>(size, 1));
    static const UInt32 classes[] = {code("aobj"), code("adev"), code("astr"), code("aplg"),
                                     code("actl"), code("abox"), code("aclk"), code("edev")};
    for (size_t at = 0; at < bytes.size(); at += sizeof(UInt32)) {
        const UInt32 named = input.ConsumeIntegralInRange(0, 3) != 0 ? input.PickValueInArray(classes)
                                                                   : input.ConsumeIntegral<UInt32>();
        std::memcpy(bytes.data() + at, &named, std::min(sizeof named, bytes.size() - at));
    }
    return bytes;
}

// Exactly `size` bytes (at least one) of data to set: near the fixed rate or
// format, references, or anything at all.
std::vector<UInt8> consumeData(FuzzedDataProvider& input, UInt32 size) {
    std::vector<UInt8> bytes(std::max<UInt32>(size, 1));
    switch (input.ConsumeIntegralInRange(0, 2)) {
        case 0: return consumeReferences(input, size);
        case 1: {  // the fixed rate or format, perhaps with one byte changed
            static const qvtest::Bytes rate =
                qvtest::findProperty(qvtest::kMicrophone, code("nsrt"), qvtest::kGlobal)->answer.bytes;
            static const qvtest::Bytes format =
                qvtest::findProperty(qvtest::kMicrophoneStream, code("sfmt"), qvtest::kGlobal)->answer.bytes;
            const qvtest::Bytes& value = size == rate.size() ? rate : format;
            std::memcpy(bytes.data(), value.data(), std::min(value.size(), bytes.size()));
            if (input.ConsumeBool()) {
                bytes[input.ConsumeIntegralInRange<size_t>(0, bytes.size() - 1)] = input.ConsumeIntegral<UInt8>();
            }
            break;
        }
        default: {
            const std::vector<UInt8> raw = input.ConsumeBytes<UInt8>(bytes.size());
            std::copy(raw.begin(), raw.end(), bytes.begin());
        }
    }
    return bytes;
}

void oneCall(FuzzedDataProvider& input) {
    AudioServerPlugInDriverInterface& table = **driver;
    const int operation = input.ConsumeIntegralInRange(0, 5);

    // Now and then a device runs, so that the running state answers 1 too.
    if (operation == 5) {
        pthread_mutex_lock(&qv::stateMutex);
        qv::driverState.microphoneIOCount = input.ConsumeIntegralInRange<UInt32>(0, 2);
        qv::driverState.feedIOCount = input.ConsumeIntegralInRange<UInt32>(0, 2);
        pthread_mutex_unlock(&qv::stateMutex);
        return;
    }

    AudioServerPlugInDriverInterface* otherTable = *driver;
    const bool foreign = input.ConsumeIntegralInRange(0, 15) == 0;
    const AudioServerPlugInDriverRef caller = foreign ? &otherTable : driver;
    const AudioObjectID object = input.ConsumeBool() ? input.ConsumeIntegralInRange<UInt32>(0, qvtest::kFeedStream + 1)
                                                     : input.ConsumeIntegral<UInt32>();
    AudioObjectPropertyAddress address{};
    address.mSelector =
        input.ConsumeIntegralInRange(0, 7) != 0
            ? knownSelectors[input.ConsumeIntegralInRange<size_t>(0, knownSelectors.size() - 1)]
            : input.ConsumeIntegral<UInt32>();
    address.mScope = input.ConsumeBool() ? input.PickValueInArray(knownScopes) : input.ConsumeIntegral<UInt32>();
    address.mElement = input.ConsumeIntegral<UInt32>();
    const bool nullAddress = input.ConsumeIntegralInRange(0, 15) == 0;
    const AudioObjectPropertyAddress* addressArgument = nullAddress ? nullptr : &address;
    const bool nullOut = input.ConsumeIntegralInRange(0, 15) == 0;
    const bool nullSecondOut = input.ConsumeIntegralInRange(0, 15) == 0;

    const UInt32 qualifierSize = consumeSize(input);
    const UInt32 realQualifierSize = std::min(qualifierSize, kLargestRealBuffer);
    // A qualifier holds references, as the audio server passes them on from
    // its clients (a random pointer would crash any reader, driver or not),
    // or for the owned objects the class IDs it lists.
    const bool classQualifier = address.mSelector == kAudioObjectPropertyOwnedObjects && input.ConsumeBool();
    const std::vector<UInt8> qualifier = classQualifier ? consumeClasses(input, realQualifierSize)
                                                        : consumeReferences(input, realQualifierSize);
    const bool nullQualifier = input.ConsumeIntegralInRange(0, 7) == 0;
    const void* qualifierArgument = nullQualifier ? nullptr : qualifier.data();
    // Up to kLargestRealBuffer the stated size is the real one, so any read
    // past it is caught; beyond that the caller overstates, which the
    // driver must survive without reading more than its answers need. The
    // owned objects' answer needs the whole list of classes, so there the
    // stated size is always the real one.
    const UInt32 statedQualifierSize =
        address.mSelector == kAudioObjectPropertyOwnedObjects ? realQualifierSize : qualifierSize;

    const UInt32 dataSize = consumeSize(input);
    const UInt32 realDataSize = std::min(dataSize, kLargestRealBuffer);

    const Snapshot before = Snapshot::take();
    const AudioObjectPropertyAddress addressBefore = address;
    OSStatus status = kAudioHardwareNoError;

    switch (operation) {
        case 0: {
            const Boolean has = table.HasProperty(caller, object, 0, addressArgument);
            QV_CHECK(has == 0 || has == 1);
            if (foreign || nullAddress) QV_CHECK(!has);
            break;
        }
        case 1: {
            Boolean settable = kUntouchedBoolean;
            status = table.IsPropertySettable(caller, object, 0, addressArgument, nullOut ? nullptr : &settable);
            if (status == kAudioHardwareNoError) QV_CHECK(settable == 0 || settable == 1);
            else QV_CHECK(settable == kUntouchedBoolean);
            break;
        }
        case 2: {
            UInt32 size = kUntouchedSize;
            status = table.GetPropertyDataSize(caller, object, 0, addressArgument, statedQualifierSize,
                                               qualifierArgument, nullOut ? nullptr : &size);
            if (status == kAudioHardwareNoError) QV_CHECK(size <= 56);
            else QV_CHECK(size == kUntouchedSize);
            break;
        }
        case 3: {
            std::vector<UInt8> buffer(realDataSize + kCanaryLength, kCanary);
            UInt32 sizeWritten = kUntouchedSize;
            status = table.GetPropertyData(caller, object, 0, addressArgument, statedQualifierSize,
                                           qualifierArgument, dataSize,
                                           nullOut ? nullptr : &sizeWritten,
                                           nullSecondOut ? nullptr : buffer.data());
            if (status != kAudioHardwareNoError) {
                QV_CHECK(sizeWritten == kUntouchedSize);
                QV_CHECK(allCanary(buffer.data(), buffer.data() + buffer.size()));
                break;
            }
            QV_CHECK(sizeWritten <= dataSize && sizeWritten <= realDataSize);
            QV_CHECK(allCanary(buffer.data() + sizeWritten, buffer.data() + buffer.size()));
            UInt32 reported = kUntouchedSize;
            QV_CHECK(table.GetPropertyDataSize(driver, object, 0, &address, statedQualifierSize,
                                               qualifierArgument, &reported) == kAudioHardwareNoError);
            QV_CHECK(sizeWritten <= reported);
            // Classes only ever take owned objects away, never add one.
            if (address.mSelector == kAudioObjectPropertyOwnedObjects) {
                AudioObjectID all[16] = {};
                UInt32 allSize = 0;
                QV_CHECK(table.GetPropertyData(driver, object, 0, &address, 0, nullptr, sizeof all, &allSize, all) ==
                         kAudioHardwareNoError);
                for (UInt32 at = 0; at + sizeof(AudioObjectID) <= sizeWritten; at += sizeof(AudioObjectID)) {
                    AudioObjectID id = 0;
                    std::memcpy(&id, buffer.data() + at, sizeof id);
                    QV_CHECK(std::find(all, all + allSize / sizeof(AudioObjectID), id) != all + allSize / sizeof(AudioObjectID));
                }
            }
            // The one answer that hands the caller a reference: give it back.
            if (address.mSelector == kAudioObjectPropertyName && sizeWritten == sizeof(CFStringRef)) {
                CFStringRef name = nullptr;
                std::memcpy(&name, buffer.data(), sizeof name);
                QV_CHECK(name == qv::driverState.microphoneName || name == qv::driverState.feedName);
                CFRelease(name);
            }
            break;
        }
        case 4: {
            // Allocated to exactly the stated size: reading past it is caught.
            std::vector<UInt8> data = consumeData(input, realDataSize);
            status = table.SetPropertyData(caller, object, 0, addressArgument, statedQualifierSize,
                                           qualifierArgument, dataSize, nullOut ? nullptr : data.data());
            break;
        }
    }

    QV_CHECK(isPropertyStatus(status));
    if (foreign) QV_CHECK(status == kAudioHardwareBadObjectError || operation == 0);
    if (!foreign && nullAddress && operation != 0) QV_CHECK(status == kAudioHardwareIllegalOperationError);
    // Past the pointer checks, the four calls agree with HasProperty on
    // whether the property exists.
    const bool outsGiven = !nullOut && (operation != 3 || !nullSecondOut);
    if (!foreign && !nullAddress && operation != 0 && outsGiven) {
        const bool exists = table.HasProperty(driver, object, 0, &address);
        QV_CHECK((status == kAudioHardwareUnknownPropertyError) == !exists);
        if (object < qvtest::kPlugIn || object > qvtest::kFeedStream) QV_CHECK(!exists);
    }
    QV_CHECK(std::memcmp(&address, &addressBefore, sizeof address) == 0);
    QV_CHECK(Snapshot::take() == before);
}

// The UIDs the translations are asked for: this fuzzer's own copy of the
// suffixes, tied to the plug-in's promise like the tests' copy, and near
// misses of them made on purpose (another case, one character more).
#define QV_FUZZ_MICROPHONE_SUFFIX ".virtualmicrophone"
#define QV_FUZZ_FEED_SUFFIX ".virtualmicrophone.feed"
#define QV_FUZZ_MODEL_SUFFIX ".virtualmicrophone.model"
#define QV_FUZZ_MICROPHONE_SUFFIX_UPPER_CASE ".VIRTUALMICROPHONE"
#define QV_FUZZ_MICROPHONE_SUFFIX_AND_A_DOT ".virtualmicrophone."
static_assert(std::string_view(QV_FUZZ_MICROPHONE_SUFFIX) == QV_MICROPHONE_UID_SUFFIX);
static_assert(std::string_view(QV_FUZZ_FEED_SUFFIX) == QV_FEED_UID_SUFFIX);
static_assert(std::string_view(QV_FUZZ_MODEL_SUFFIX) == QV_MODEL_UID_SUFFIX);
static_assert(std::string_view(QV_FUZZ_MICROPHONE_SUFFIX_UPPER_CASE) != QV_MICROPHONE_UID_SUFFIX &&
              std::string_view(QV_FUZZ_MICROPHONE_SUFFIX_UPPER_CASE).size() == std::string_view(QV_MICROPHONE_UID_SUFFIX).size());
static_assert(std::string_view(QV_FUZZ_MICROPHONE_SUFFIX_AND_A_DOT) == QV_MICROPHONE_UID_SUFFIX ".");

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    driver = driverFromFactory();
    QV_CHECK((*driver)->Initialize(driver, &host) == kAudioHardwareNoError);
    const char* texts[] = {QV_UID_PREFIX QV_FUZZ_MICROPHONE_SUFFIX, QV_UID_PREFIX QV_FUZZ_FEED_SUFFIX,
                           QV_UID_PREFIX QV_FUZZ_MODEL_SUFFIX,      QV_UID_PREFIX QV_FUZZ_MICROPHONE_SUFFIX_UPPER_CASE,
                           QV_UID_PREFIX QV_FUZZ_MICROPHONE_SUFFIX_AND_A_DOT, "", "Virtual Microphone"};
    static_assert(std::size(texts) == std::tuple_size_v<decltype(qualifierStrings)>);
    for (size_t i = 0; i < std::size(texts); ++i) {
        qualifierStrings[i] = makeString(texts[i]);
        QV_CHECK(qualifierStrings[i] != nullptr);
    }
    return 0;
}

// An input is a series of records, each a length byte and that many bytes
// that are decoded into calls until they run out. Records compose: the seed
// corpus packs many small findings into a few files.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    while (size > 0) {
        const size_t length = std::min<size_t>(data[0], size - 1);
        FuzzedDataProvider input(data + 1, length);
        while (input.remaining_bytes() > 0) oneCall(input);
        data += 1 + length;
        size -= 1 + length;
    }
    return 0;
}
