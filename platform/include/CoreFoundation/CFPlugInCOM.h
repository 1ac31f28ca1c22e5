// The COM conventions that plug-in interfaces follow.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

typedef SInt32 HRESULT;
typedef UInt32 ULONG;
typedef void* LPVOID;
// The 16 UUID bytes themselves, passed by value; not a reference or a pointer.
typedef CFUUIDBytes REFIID;

#define STDMETHODCALLTYPE

#define S_OK ((HRESULT)0x00000000L)
// As a 64-bit long the constant is positive; the cast to 32 bits makes it -2147483644, so testing
// for a negative HRESULT detects it.
#define E_NOINTERFACE ((HRESULT)0x80000004L)

// 00000000-0000-0000-C000-000000000046
#define IUnknownUUID                                                                        \
    CFUUIDGetConstantUUIDWithBytes(kCFAllocatorSystemDefault, 0x00, 0x00, 0x00, 0x00, 0x00, \
                                   0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00,    \
                                   0x00, 0x46)

#ifdef __cplusplus
// Defining either as a plain long, 8 bytes under LP64, would fail here.
static_assert(sizeof(HRESULT) == 4 && sizeof(ULONG) == 4);
#endif
