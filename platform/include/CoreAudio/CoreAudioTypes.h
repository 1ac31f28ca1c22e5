// Audio data types of the Mac platform: formats, time stamps, channel layouts.
#pragma once

#include <MacTypes.h>
#include <stddef.h>

#ifdef __cplusplus
// The platform writes these codes as multi-character literals; this helper
// gives the same values without relying on that compiler extension.
constexpr UInt32 __QVFourCC(const char (&c)[5]) {
    // The first character lands in the highest byte: "dev#" becomes 0x64657623. The cast to UInt8
    // comes before the widening so that a negative char cannot fill the upper bits with ones. The
    // parameter is an array of five, four characters and the terminating zero, so a literal of
    // another length does not compile.
    return (UInt32(UInt8(c[0])) << 24) | (UInt32(UInt8(c[1])) << 16) |
           (UInt32(UInt8(c[2])) << 8) | UInt32(UInt8(c[3]));
}
#endif

typedef UInt32 AudioFormatID;
typedef UInt32 AudioFormatFlags;
typedef UInt32 AudioChannelLabel;
typedef UInt32 AudioChannelLayoutTag;
typedef UInt32 AudioChannelBitmap;
typedef UInt32 AudioChannelFlags;

enum : AudioFormatID { kAudioFormatLinearPCM = __QVFourCC("lpcm") };

// Independent bits, to be combined with | and tested with &.
enum : AudioFormatFlags {
    kAudioFormatFlagIsFloat = (1U << 0),
    kAudioFormatFlagIsBigEndian = (1U << 1),
    kAudioFormatFlagIsSignedInteger = (1U << 2),
    kAudioFormatFlagIsPacked = (1U << 3),
    kAudioFormatFlagIsAlignedHigh = (1U << 4),
    kAudioFormatFlagIsNonInterleaved = (1U << 5),
    kAudioFormatFlagIsNonMixable = (1U << 6),
    kLinearPCMFormatFlagIsFloat = kAudioFormatFlagIsFloat,
    kLinearPCMFormatFlagIsSignedInteger = kAudioFormatFlagIsSignedInteger,
    kLinearPCMFormatFlagIsPacked = kAudioFormatFlagIsPacked,
    // Bits 0 and 3, so 9. The big-endian bit is left out, which makes this the native format on
    // little-endian machines only.
    kAudioFormatFlagsNativeFloatPacked = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked
};

struct AudioValueRange {
    Float64 mMinimum;
    Float64 mMaximum;
};
typedef struct AudioValueRange AudioValueRange;

// A translation property's data: the input (e.g. a UID) and room for the
// answer, each with its size in bytes.
struct AudioValueTranslation {
    // Points to the input value itself. For a UID that value is a CFStringRef, so this is the
    // address of the reference and mInputDataSize is 8, not the length of the string.
    void* mInputData;
    UInt32 mInputDataSize;
    void* mOutputData;
    UInt32 mOutputDataSize;
};
typedef struct AudioValueTranslation AudioValueTranslation;

// The sizes depend on each other. Interleaved stereo Float32 has 32 bits per channel, 2 channels,
// 8 bytes per frame and, with one frame per packet, 8 bytes per packet. With
// kAudioFormatFlagIsNonInterleaved the byte counts cover a single channel, here 4.
struct AudioStreamBasicDescription {
    Float64 mSampleRate;
    AudioFormatID mFormatID;
    AudioFormatFlags mFormatFlags;
    UInt32 mBytesPerPacket;
    UInt32 mFramesPerPacket;
    UInt32 mBytesPerFrame;
    UInt32 mChannelsPerFrame;
    UInt32 mBitsPerChannel;
    // Fills the record to 40 bytes, a multiple of the 8 that mSampleRate needs.
    UInt32 mReserved;
};
typedef struct AudioStreamBasicDescription AudioStreamBasicDescription;

struct AudioStreamRangedDescription {
    AudioStreamBasicDescription mFormat;
    AudioValueRange mSampleRateRange;
};
typedef struct AudioStreamRangedDescription AudioStreamRangedDescription;

enum : AudioChannelLabel {
    kAudioChannelLabel_Unknown = 0xFFFFFFFF,
    kAudioChannelLabel_Unused = 0,
    kAudioChannelLabel_Left = 1,
    kAudioChannelLabel_Right = 2
};

// The upper 16 bits number the layout and the lower 16 give its channel count: stereo is
// 0x00650002. The first two tags have a count of zero, because the channels are given by the
// descriptions or the bitmap instead.
enum : AudioChannelLayoutTag {
    kAudioChannelLayoutTag_UseChannelDescriptions = (0U << 16) | 0,
    kAudioChannelLayoutTag_UseChannelBitmap = (1U << 16) | 0,
    kAudioChannelLayoutTag_Stereo = (101U << 16) | 2
};

struct AudioChannelDescription {
    AudioChannelLabel mChannelLabel;
    AudioChannelFlags mChannelFlags;
    Float32 mCoordinates[3];
};
typedef struct AudioChannelDescription AudioChannelDescription;

// A variable-length record: a layout with n descriptions takes
// offsetof(AudioChannelLayout, mChannelDescriptions) + n * 20 bytes.
struct AudioChannelLayout {
    AudioChannelLayoutTag mChannelLayoutTag;
    AudioChannelBitmap mChannelBitmap;
    UInt32 mNumberChannelDescriptions;
    // Declared with one element, so sizeof is 32 and already includes it. Two descriptions take 12
    // + 2 * 20 = 52 bytes; adding 40 to sizeof would give 72.
    AudioChannelDescription mChannelDescriptions[1];
};
typedef struct AudioChannelLayout AudioChannelLayout;

struct SMPTETime {
    SInt16 mSubframes;
    SInt16 mSubframeDivisor;
    UInt32 mCounter;
    UInt32 mType;
    UInt32 mFlags;
    SInt16 mHours;
    SInt16 mMinutes;
    SInt16 mSeconds;
    SInt16 mFrames;
};
typedef struct SMPTETime SMPTETime;

// Each bit says that one field of AudioTimeStamp holds a value; SampleHostTime is the first two
// together, 3.
enum : UInt32 {
    kAudioTimeStampSampleTimeValid = (1U << 0),
    kAudioTimeStampHostTimeValid = (1U << 1),
    kAudioTimeStampRateScalarValid = (1U << 2),
    kAudioTimeStampWordClockTimeValid = (1U << 3),
    kAudioTimeStampSMPTETimeValid = (1U << 4),
    kAudioTimeStampSampleHostTimeValid = kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid
};

// Check mFlags before reading a field: one whose bit is clear carries no meaning, even if it is
// zero.
struct AudioTimeStamp {
    Float64 mSampleTime;
    UInt64 mHostTime;
    Float64 mRateScalar;
    UInt64 mWordClockTime;
    SMPTETime mSMPTETime;
    UInt32 mFlags;
    // Brings the size to 64, a multiple of 8, so stamps follow one another in
    // AudioServerPlugInIOCycleInfo without gaps.
    UInt32 mReserved;
};
typedef struct AudioTimeStamp AudioTimeStamp;

// One buffer of an IO cycle: interleaved channels, and how many bytes mData
// holds (for output, on entry, how many it may hold).
struct AudioBuffer {
    UInt32 mNumberChannels;
    // Bytes, not frames: 512 frames of stereo Float32 are 512 * 2 * 4 = 4096.
    UInt32 mDataByteSize;
    void* mData;
};
typedef struct AudioBuffer AudioBuffer;

// mNumberBuffers buffers; mBuffers is declared with one and allocated with as
// many as there are.
struct AudioBufferList {
    UInt32 mNumberBuffers;
    // Starts at offset 8, after four bytes of padding. A list of n buffers takes 8 + n * 16 bytes,
    // so two need 40 while sizeof gives 24.
    AudioBuffer mBuffers[1];
};
typedef struct AudioBufferList AudioBufferList;

#ifdef __cplusplus
// These sizes and offsets hold with 8-byte pointers; a 32-bit build stops at the records that
// contain one.
static_assert(sizeof(AudioValueRange) == 16);
static_assert(sizeof(AudioValueTranslation) == 32);
static_assert(offsetof(AudioValueTranslation, mInputDataSize) == 8);
static_assert(offsetof(AudioValueTranslation, mOutputData) == 16);
static_assert(offsetof(AudioValueTranslation, mOutputDataSize) == 24);
static_assert(sizeof(AudioStreamBasicDescription) == 40);
static_assert(offsetof(AudioStreamBasicDescription, mFormatID) == 8);
static_assert(offsetof(AudioStreamBasicDescription, mReserved) == 36);
static_assert(sizeof(AudioStreamRangedDescription) == 56);
static_assert(offsetof(AudioStreamRangedDescription, mSampleRateRange) == 40);
static_assert(sizeof(AudioChannelDescription) == 20);
static_assert(sizeof(AudioChannelLayout) == 32);
// Three UInt32 fields come first and the description needs only 4-byte alignment, so there is no
// padding before it.
static_assert(offsetof(AudioChannelLayout, mChannelDescriptions) == 12);
static_assert(sizeof(SMPTETime) == 24);
static_assert(sizeof(AudioBuffer) == 16);
static_assert(offsetof(AudioBuffer, mDataByteSize) == 4);
static_assert(offsetof(AudioBuffer, mData) == 8);
static_assert(offsetof(AudioBufferList, mBuffers) == 8);
static_assert(sizeof(AudioBufferList) == 24);
static_assert(sizeof(AudioTimeStamp) == 64);
static_assert(offsetof(AudioTimeStamp, mSMPTETime) == 32);
static_assert(offsetof(AudioTimeStamp, mFlags) == 56);
#endif
