// The properties of the two streams. Both carry the one fixed format; a
// client may "set" the format only to that format, which changes nothing.

#include "Codes.h"
#include "OwnedObjects.h"
#include "PropertyConstants.h"
#include "PropertyTable.h"
#include "StreamFormat.h"

namespace qv {
namespace {

using Request = const PropertyRequest&;

// Where the two streams differ.
struct StreamFacts {
    UInt32 owner;
    UInt32 direction;  // 1 input, 0 output
    UInt32 terminalType;
};

constexpr StreamFacts microphoneStreamFacts{MicrophoneDevice, 1, kAudioStreamTerminalTypeMicrophone};
constexpr StreamFacts feedStreamFacts{FeedDevice, 0, kAudioStreamTerminalTypeSpeaker};

// The dispatch sends only objects 3 and 5 here.
const StreamFacts& factsOf(Request request) {
    return request.object == MicrophoneStream ? microphoneStreamFacts : feedStreamFacts;
}

constexpr AudioStreamRangedDescription rangedFormat{streamFormat,
                                                    {kSampleRate, kSampleRate}};

// 'sfmt' and 'pft ' accept only the stream's own format. The fields that
// define the frame layout are compared; bytes and frames per packet and the
// reserved field follow from them for packed linear PCM and are not.
OSStatus checkStreamFormat(UInt32 dataSize, const void* data) {
    if (dataSize != sizeof(AudioStreamBasicDescription)) return kAudioHardwareBadPropertySizeError;
    AudioStreamBasicDescription requested{};
    std::memcpy(&requested, data, sizeof requested);
    // NaN compares unequal, so it is refused like any other rate.
    const bool supported = requested.mSampleRate == streamFormat.mSampleRate &&
                           requested.mFormatID == streamFormat.mFormatID &&
                           requested.mFormatFlags == streamFormat.mFormatFlags &&
                           requested.mChannelsPerFrame == streamFormat.mChannelsPerFrame &&
                           requested.mBitsPerChannel == streamFormat.mBitsPerChannel &&
                           requested.mBytesPerFrame == streamFormat.mBytesPerFrame;
    return supported ? kAudioHardwareNoError : kAudioDeviceUnsupportedFormatError;
}

constexpr PropertyRow rows[] = {
    {kAudioObjectPropertyBaseClass, bytes(4), fixedNumber<kAudioObjectClassID>},
    {kAudioObjectPropertyClass, bytes(4), fixedNumber<kAudioStreamClassID>},
    {kAudioObjectPropertyOwner, bytes(4),
     [](Request r) { return answerFixed(r.reply, factsOf(r).owner); }},
    {kAudioObjectPropertyOwnedObjects, ownedObjectsSize(), answerOwnedObjects},
    {kAudioStreamPropertyLatency, bytes(4), fixedNumber<0>},
    {kAudioStreamPropertyIsActive, bytes(4), fixedNumber<1>},
    {kAudioStreamPropertyDirection, bytes(4),
     [](Request r) { return answerFixed(r.reply, factsOf(r).direction); }},
    {kAudioStreamPropertyTerminalType, bytes(4),
     [](Request r) { return answerFixed(r.reply, factsOf(r).terminalType); }},
    {kAudioStreamPropertyStartingChannel, bytes(4), fixedNumber<1>},
    {kAudioStreamPropertyVirtualFormat, bytes(40),
     [](Request r) { return answerFixed(r.reply, streamFormat); }, checkStreamFormat},
    {kAudioStreamPropertyPhysicalFormat, bytes(40),
     [](Request r) { return answerFixed(r.reply, streamFormat); }, checkStreamFormat},
    {kAudioStreamPropertyAvailableVirtualFormats, bytes(56),
     [](Request r) { return answerAllOrNone(r.reply, rangedFormat); }},
    {kAudioStreamPropertyAvailablePhysicalFormats, bytes(56),
     [](Request r) { return answerAllOrNone(r.reply, rangedFormat); }},
};

}  // namespace

constinit const std::span<const PropertyRow> streamProperties{rows};

}  // namespace qv
