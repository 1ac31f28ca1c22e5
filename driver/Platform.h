// The one place that brings in the platform. On a Mac these are the SDK's
// headers; elsewhere the same paths resolve to the project's stand-ins, so
// no other driver file knows which platform it is built for.
#pragma once

#include <CoreAudio/AudioServerPlugIn.h>
#include <CoreFoundation/CoreFoundation.h>
#include <dlfcn.h>
#include <mach/mach_time.h>
#include <pthread.h>
