// What both fuzzers share: a check that stops the run with the failing
// condition, and the driver reference as the audio server first holds it.
// The fuzzers link the driver's sources, so its factory is called directly.
#pragma once

#include <CoreAudio/AudioServerPlugIn.h>

#include <cstdio>
#include <cstdlib>

extern "C" void* QuorviaMicrophone_Create(CFAllocatorRef, CFUUIDRef);

// A fuzzer's own finding: libFuzzer keeps the input that aborted.
#define QV_CHECK(condition)                                                                   \
    do {                                                                                      \
        if (!(condition)) {                                                                   \
            std::fprintf(stderr, "%s: check failed: %s (line %d)\n", kFuzzerName, #condition, \
                         __LINE__);                                                           \
            std::abort();                                                                     \
        }                                                                                     \
    } while (0)

// The factory's reference, asked for the driver interface as the audio
// server does before Initialize.
inline AudioServerPlugInDriverRef driverFromFactory() {
    auto driver = static_cast<AudioServerPlugInDriverRef>(
        QuorviaMicrophone_Create(kCFAllocatorDefault, kAudioServerPlugInTypeUUID));
    if (driver == nullptr) std::abort();
    void* interface = nullptr;
    if ((*driver)->QueryInterface(driver, CFUUIDGetUUIDBytes(kAudioServerPlugInDriverInterfaceUUID),
                                  &interface) != S_OK) {
        std::abort();
    }
    return driver;
}
