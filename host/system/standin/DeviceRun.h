// The IO of one device of the stand-in audio system: its IOProcs, started and
// stopped by clients on any thread, and its run on the host's real-time
// engine while at least one IOProc is started. Each engine cycle calls every
// started IOProc with the buffers and time stamps the client API gives.
#pragma once

#include <CoreAudio/AudioHardware.h>
#include <CoreAudio/AudioServerPlugIn.h>

#include <memory>
#include <mutex>
#include <vector>

#include "io/IOEngine.h"

namespace halhost::standin {

class DeviceRun final : public IOClient {
public:
    // The device as its plug-in numbers it; `systemID` is what the IOProcs
    // are told.
    DeviceRun(AudioServerPlugInDriverRef driver, AudioObjectID plugInDevice, AudioObjectID systemID)
        : driver_(driver), plugInDevice_(plugInDevice), systemID_(systemID) {}
    ~DeviceRun() override;

    OSStatus createIOProc(AudioDeviceIOProc proc, void* clientData, AudioDeviceIOProcID* outID);
    OSStatus destroyIOProc(AudioDeviceIOProcID id);
    OSStatus start(AudioDeviceIOProcID id);
    OSStatus stop(AudioDeviceIOProcID id);

    // kAudioDevicePropertyBufferFrameSize, which the system keeps for a
    // device; it changes only while the device does not run.
    uint32_t bufferFrames();
    OSStatus setBufferFrames(uint32_t frames);
    static AudioValueRange bufferFrameRange();

    // The engine's cycle, on the device's IO thread.
    bool process(const IOCycle& cycle) override;

private:
    struct IOProcEntry {
        AudioDeviceIOProcID id;
        AudioDeviceIOProc proc;
        void* clientData;
        bool started;
    };

    std::vector<IOProcEntry>::iterator find(AudioDeviceIOProcID id);
    // With control_ held and procs_ not; ends the run when no IOProc is
    // started any more.
    void stopEngineIfIdle();

    AudioServerPlugInDriverRef driver_;
    AudioObjectID plugInDevice_;
    AudioObjectID systemID_;

    // Serialises the clients' calls on this device (create, destroy, start,
    // stop, buffer size); never taken by the IO thread, so a stop can wait
    // for the IO thread while holding it.
    std::mutex control_;
    std::unique_ptr<IOEngine> engine_;  // guarded by control_; set while the device runs
    uint32_t bufferFrames_ = 512;       // guarded by control_
    uintptr_t nextID_ = 1;              // guarded by control_

    // The IOProcs, guarded by procs_: the clients change the list, the IO
    // thread walks it once per cycle.
    std::mutex procs_;
    std::vector<IOProcEntry> entries_;
    // The IO thread's scratch for mixing several IOProcs' output.
    std::vector<float> mix_;
};

}  // namespace halhost::standin
