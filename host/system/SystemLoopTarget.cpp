/*
 * Turns a request into a LoopTarget: it settles the two UIDs, waits for both devices, checks that
 * they can serve, sets their buffer sizes and hands over a factory for the engine. The device
 * checks and the read of the rate come before the first setBufferFrames, so a wrongly named device
 * is refused with its buffer size untouched. No device is started here; that is left to the engine
 * the factory makes.
 */
#include "system/SystemLoopTarget.h"

#include <stdexcept>

#include "system/SystemDevices.h"
#include "system/SystemEngine.h"

namespace halhost {

LoopTarget systemLoopTarget(const SystemLoopRequest& request) {
    const std::string microphoneUID = request.microphoneUID.value_or(builtMicrophoneUID());
    const std::string feedUID = request.feedUID.value_or(builtFeedUID());
    const std::chrono::milliseconds wait = request.wait.value_or(std::chrono::milliseconds(defaultDeviceWait()));
    // The answer keeps the order of the UIDs, so found[0] is the microphone and found[1] the Feed
    // from here on.
    const auto found = waitForDevices(
        {microphoneUID, feedUID}, wait,
        [&] {
            if (request.announceWait) request.announceWait(wait);
        },
        [&] { return !request.keepWaiting || request.keepWaiting(); });
    // An absent keepWaiting counts as yes, which leaves the timeout to end the wait; calling an
    // empty std::function would throw.
    const SystemDevice microphone = describeDevice(found[0]);
    const SystemDevice feed = describeDevice(found[1]);
    // The in-process loop's words, before either device is started.
    if (!microphone.input) throw std::runtime_error("device '" + microphoneUID + "' has no input to record from");
    if (!feed.output) throw std::runtime_error("device '" + feedUID + "' has no output to play into");
    // Compares the objects found, not the UID texts. A device named twice that lacks input or
    // output has already failed above with that reason.
    if (found[0] == found[1]) {
        throw std::runtime_error("device '" + microphoneUID + "' is named as both the microphone and the Feed");
    }
    LoopTarget target;
    target.devices = {nullptr, found[0], found[1]};
    target.microphoneName = microphone.name;
    target.feedName = feed.name;
    target.via = "through the system";
    target.rate = nominalSampleRate(found[0]);
    // Each device takes the size or the run stops here.
    setBufferFrames(found[0], request.bufferFrames);
    setBufferFrames(found[1], request.feedBufferFrames);
    target.bufferFrames = request.bufferFrames;
    target.feedBufferFrames = request.feedBufferFrames;
    target.makeEngine = [] { return makeSystemEngine(); };
#ifdef __APPLE__
    // macOS hands a program that may not use the microphone silence, with
    // no error.
    target.silenceCause =
        "most likely macOS does not let halhost use the microphone: allow the terminal app that runs it in System "
        "Settings > Privacy & Security > Microphone, then run it again";
#endif
    return target;
}

}  // namespace halhost
