// How many CoreFoundation objects of the stand-in are alive right now.
// Constant strings and constant UUIDs are immortal and not counted. Tests
// read it before and after a piece of work to prove that every reference
// handed out was given back.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
extern "C" {
#endif

CFIndex QVLiveObjectCount(void);

#ifdef __cplusplus
}
#endif
