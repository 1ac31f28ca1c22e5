/*
 * Looks up the loop's two devices, reads the microphone's rate and packs both into a target whose
 * engine is built only when makeEngine is called.
 */
#include "loop/LoopTarget.h"

#include <stdexcept>

#include "inventory/PropertyReader.h"

namespace halhost {

LoopTarget inProcessLoopTarget(const std::vector<LoadedPlugIn>& plugIns, const std::optional<std::string>& deviceUID,
                               ClockKind clock, uint32_t bufferFrames, uint32_t feedBufferFrames) {
    const NamedLoopDevices devices = findLoopDevices(plugIns, deviceUID);
    const auto rate = PropertyReader(devices.devices.driver, devices.devices.microphone)
                          .float64(kAudioDevicePropertyNominalSampleRate);
    // Written as a negation so that a NaN rate is refused too, along with zero and negative ones.
    if (!rate.ok() || !(rate.value > 0)) throw std::runtime_error("the microphone reports no sample rate");
    LoopTarget target;
    target.devices = devices.devices;
    target.microphoneName = devices.microphoneName;
    target.feedName = devices.feedName;
    target.via = devices.bundleName;
    target.rate = rate.value;
    target.bufferFrames = bufferFrames;
    target.feedBufferFrames = feedBufferFrames;
    const BufferSizes sizes = BufferSizes(bufferFrames).set(devices.devices.feed, feedBufferFrames);
    // Captures copies, not references to the locals, since the call comes after this function has
    // returned.
    target.makeEngine = [clock, driver = devices.devices.driver, sizes] { return makeIOEngine(clock, driver, sizes); };
    return target;
}

}  // namespace halhost
