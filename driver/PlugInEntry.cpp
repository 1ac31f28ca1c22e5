// The factory, reference counting, Initialize and the device-management
// calls of the one static driver object.

#include "Codes.h"
#include "DriverState.h"
#include "Operations.h"
#include "PlugInFactory.h"
#include "StreamFormat.h"

namespace qv {

DriverState driverState{};
pthread_mutex_t stateMutex = PTHREAD_MUTEX_INITIALIZER;
// Starts at 1: the audio server's first reference is the factory's.
std::atomic<UInt32> refCount{1};

HRESULT queryInterface(REFIID interfaceID, LPVOID* outInterface) {
    CFUUIDRef requested = CFUUIDCreateFromUUIDBytes(kCFAllocatorDefault, interfaceID);
    if (requested == nullptr) return kAudioHardwareIllegalOperationError;
    const bool known = CFEqual(requested, IUnknownUUID) ||
                       CFEqual(requested, kAudioServerPlugInDriverInterfaceUUID);
    CFRelease(requested);
    if (!known) return E_NOINTERFACE;
    // Relaxed: the count guards no other data; nothing is freed at zero.
    refCount.fetch_add(1, std::memory_order_relaxed);
    *outInterface = ownDriverRef();
    return S_OK;
}

ULONG addRef() { return refCount.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG release() {
    // A compare-and-swap loop rather than fetch_sub, so that the count can
    // never wrap below zero however many extra Releases arrive.
    UInt32 current = refCount.load(std::memory_order_relaxed);
    while (current != 0) {
        if (refCount.compare_exchange_weak(current, current - 1, std::memory_order_relaxed)) {
            return current - 1;
        }
    }
    return 0;
}

OSStatus initialize(AudioServerPlugInHostRef host) {
    driverState.hostInterface = host;
    // Names are loaded once per process: a later Initialize keeps them even
    // if the Info.plist changed since.
    if (driverState.microphoneName == nullptr) LoadDeviceNames();
    mach_timebase_info_data_t timebase{};
    mach_timebase_info(&timebase);
    // denom/numer turns nanoseconds into ticks; the order of the operations
    // is part of the contract, as the clock's results are compared exactly.
    driverState.hostTicksPerFrame =
        static_cast<Float64>(timebase.denom) * 1000000000.0 / static_cast<Float64>(timebase.numer) /
        kSampleRate;
    return kAudioHardwareNoError;
}

OSStatus acceptDeviceCall(AudioObjectID device) {
    return isDevice(device) ? kAudioHardwareNoError : kAudioHardwareBadObjectError;
}

}  // namespace qv

extern "C" void* QuorviaMicrophone_Create(CFAllocatorRef, CFUUIDRef requestedTypeUUID) {
    if (requestedTypeUUID == nullptr || !CFEqual(requestedTypeUUID, kAudioServerPlugInTypeUUID)) {
        return nullptr;
    }
    return qv::ownDriverRef();
}
