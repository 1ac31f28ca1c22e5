// Control of the stand-in audio system. Not part of the Mac platform: on a
// Mac the audio server loads /Library/Audio/Plug-Ins/HAL by itself; here the
// process that plays its part is told which HAL directory to load.
#pragma once

#include <CoreAudio/AudioHardwareBase.h>

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Loads the plug-ins of the directory through the host's loader; a bundle
// that fails is named on standard error, one line each, as the audio server
// would log it. Call it before any other client call, once: without it the
// first client call loads /Library/Audio/Plug-Ins/HAL. Answers
// kAudioHardwareIllegalOperationError when the system already loaded, and
// kAudioHardwareNotRunningError with a one-line reason in outReason (always
// terminated) when the directory cannot be read.
OSStatus QVAudioSystemLoadPlugIns(const char* halDirectory, char* outReason, size_t reasonSize);

// Whether kAudioHardwarePropertyTranslateUIDToDevice finds hidden devices
// (it does unless told otherwise). Turned off, it answers kAudioObjectUnknown
// for them, and only kAudioHardwarePropertyDeviceForUID, the way the header
// documents to reach a hidden device, finds them: the case a client must
// survive on a Mac.
void QVAudioSystemTranslateUIDFindsHidden(Boolean findsHidden);

#ifdef __cplusplus
}
#endif
