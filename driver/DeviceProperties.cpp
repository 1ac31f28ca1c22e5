// The properties of the two devices. They share one table; where the
// microphone and the Feed device differ, the answer reads the device's
// facts below. The only settable property is the nominal sample rate, and
// only to the rate it already has.

#include <array>
#include <cstddef>

#include "Codes.h"
#include "DeviceClock.h"
#include "DriverState.h"
#include "OwnedObjects.h"
#include "PropertyConstants.h"
#include "PropertyTable.h"
#include "StreamFormat.h"

namespace qv {
namespace {

using Request = const PropertyRequest&;

// Where the two devices differ.
struct DeviceFacts {
    AudioObjectID stream[1];
    CFStringRef (*uid)();
    // Loaded once at Initialize and never released.
    CFStringRef DriverState::*name;
    // Open IO runs; read under stateMutex only.
    UInt32 DriverState::*ioCount;
    // The Feed device is plumbing for the host application: hidden, and
    // never offered as a default device.
    bool canBeDefault;
    UInt32 isHidden;
};

constexpr DeviceFacts microphoneFacts{
    {MicrophoneStream}, microphoneUID, &DriverState::microphoneName,
    &DriverState::microphoneIOCount, true, 0};
constexpr DeviceFacts feedFacts{
    {FeedStream}, feedUID, &DriverState::feedName, &DriverState::feedIOCount, false, 1};

// The dispatch sends only objects 2 and 4 here.
const DeviceFacts& factsOf(Request request) {
    return request.object == MicrophoneDevice ? microphoneFacts : feedFacts;
}

std::span<const AudioObjectID> streamsInScope(Request request) {
    if (!streamListedInScope(request.object, request.scope)) return {};
    return factsOf(request).stream;
}

OSStatus deviceName(Request request) {
    CFStringRef name = driverState.*factsOf(request).name;
    const OSStatus status = answerFixed(request.reply, name);
    // The caller releases the name it is given; the extra reference is taken
    // only once the name is actually handed out. The null check covers a
    // property call before Initialize, which the host never makes.
    if (status == kAudioHardwareNoError && name != nullptr) CFRetain(name);
    return status;
}

OSStatus deviceIsRunning(Request request) {
    pthread_mutex_lock(&stateMutex);
    const UInt32 ioCount = driverState.*factsOf(request).ioCount;
    pthread_mutex_unlock(&stateMutex);
    return answerFixed(request.reply, UInt32{ioCount != 0 ? 1u : 0u});
}

// A device that could be a default device is one only for its own
// direction: the microphone is never a default output.
OSStatus canBeDefaultDevice(Request request) {
    const bool canBe =
        factsOf(request).canBeDefault && request.scope != kAudioObjectPropertyScopeOutput;
    return answerFixed(request.reply, UInt32{canBe ? 1u : 0u});
}

// The whole AudioChannelLayout record with room for two descriptions: the
// platform's struct declares one and the rest follows it in memory.
struct StereoChannelLayout {
    AudioChannelLayoutTag mChannelLayoutTag;
    AudioChannelBitmap mChannelBitmap;
    UInt32 mNumberChannelDescriptions;
    AudioChannelDescription mChannelDescriptions[2];
};
static_assert(sizeof(StereoChannelLayout) == 52);
static_assert(offsetof(StereoChannelLayout, mChannelDescriptions) ==
              offsetof(AudioChannelLayout, mChannelDescriptions));
// No padding: every one of the 52 bytes handed out comes from the value.
static_assert(sizeof(StereoChannelLayout) ==
              offsetof(AudioChannelLayout, mChannelDescriptions) + 2 * sizeof(AudioChannelDescription));

constexpr StereoChannelLayout stereoLayout{
    kAudioChannelLayoutTag_UseChannelDescriptions,
    0,
    2,
    {{kAudioChannelLabel_Left, 0, {0, 0, 0}}, {kAudioChannelLabel_Right, 0, {0, 0, 0}}}};

constexpr std::array<UInt32, 2> stereoChannels{1, 2};
constexpr AudioValueRange sampleRateRange{kSampleRate, kSampleRate};

// 'nsrt' may be set, but only to the one rate the devices run at.
OSStatus checkNominalSampleRate(UInt32 dataSize, const void* data) {
    if (dataSize != sizeof(Float64)) return kAudioHardwareBadPropertySizeError;
    Float64 rate = 0;
    std::memcpy(&rate, data, sizeof rate);
    // NaN compares unequal and is refused with every other rate.
    return rate == kSampleRate ? kAudioHardwareNoError : kAudioHardwareIllegalOperationError;
}

constexpr PropertyRow rows[] = {
    {kAudioObjectPropertyBaseClass, bytes(4), fixedNumber<kAudioObjectClassID>},
    {kAudioObjectPropertyClass, bytes(4), fixedNumber<kAudioDeviceClassID>},
    {kAudioObjectPropertyOwner, bytes(4), fixedNumber<PlugInObject>},
    {kAudioObjectPropertyOwnedObjects, ownedObjectsSize(), answerOwnedObjects},
    {kAudioObjectPropertyName, bytes(8), deviceName},
    {kAudioObjectPropertyManufacturer, bytes(8),
     [](Request r) { return answerFixed(r.reply, manufacturerName()); }},
    {kAudioObjectPropertyControlList, bytes(0), emptyList},
    {kAudioDevicePropertyDeviceUID, bytes(8),
     [](Request r) { return answerFixed(r.reply, factsOf(r).uid()); }},
    {kAudioDevicePropertyModelUID, bytes(8),
     [](Request r) { return answerFixed(r.reply, modelUID()); }},
    {kAudioDevicePropertyTransportType, bytes(4), fixedNumber<kAudioDeviceTransportTypeVirtual>},
    {kAudioDevicePropertyRelatedDevices, bytes(8),
     [](Request r) { return answerWholeIDs(r.reply, deviceList); }},
    {kAudioDevicePropertyClockDomain, bytes(4), fixedNumber<kClockDomain>},
    {kAudioDevicePropertyDeviceIsAlive, bytes(4), fixedNumber<1>},
    {kAudioDevicePropertyDeviceIsRunning, bytes(4), deviceIsRunning},
    {kAudioDevicePropertyDeviceCanBeDefaultDevice, bytes(4), canBeDefaultDevice},
    {kAudioDevicePropertyDeviceCanBeDefaultSystemDevice, bytes(4), fixedNumber<0>},
    {kAudioDevicePropertyLatency, bytes(4), fixedNumber<0>},
    {kAudioDevicePropertyStreams, bytesInStreamScope(4),
     [](Request r) { return answerWholeIDs(r.reply, streamsInScope(r)); }},
    {kAudioDevicePropertySafetyOffset, bytes(4), fixedNumber<0>},
    {kAudioDevicePropertyNominalSampleRate, bytes(8),
     [](Request r) { return answerFixed(r.reply, kSampleRate); }, checkNominalSampleRate},
    {kAudioDevicePropertyAvailableNominalSampleRates, bytes(16),
     [](Request r) { return answerAllOrNone(r.reply, sampleRateRange); }},
    {kAudioDevicePropertyIsHidden, bytes(4),
     [](Request r) { return answerFixed(r.reply, factsOf(r).isHidden); }},
    {kAudioDevicePropertyPreferredChannelsForStereo, bytes(8),
     [](Request r) { return answerFixed(r.reply, stereoChannels); }},
    {kAudioDevicePropertyPreferredChannelLayout, bytes(52),
     [](Request r) { return answerFixed(r.reply, stereoLayout); }},
    {kAudioDevicePropertyZeroTimeStampPeriod, bytes(4), fixedNumber<kZeroTimeStampPeriod>},
    {kAudioDevicePropertyClockIsStable, bytes(4), fixedNumber<1>},
};

}  // namespace

constinit const std::span<const PropertyRow> deviceProperties{rows};

}  // namespace qv
