// Scalar types of the Mac platform, as the 64-bit (LP64) SDK defines them.
#pragma once

#include <stdint.h>

typedef uint8_t UInt8;
typedef int8_t SInt8;
typedef uint16_t UInt16;
typedef int16_t SInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint64_t UInt64;
typedef int64_t SInt64;
typedef float Float32;
typedef double Float64;
typedef unsigned char Boolean;
typedef SInt32 OSStatus;

#ifdef __cplusplus
static_assert(sizeof(Boolean) == 1);
static_assert(sizeof(OSStatus) == 4);
static_assert(sizeof(Float32) == 4 && sizeof(Float64) == 8);
#endif
