/*
 * Polls the context for the microphone and Feed UIDs until both or neither are shown, or the limit
 * nears.
 */
#include "plugin/Publication.h"

#include <thread>

#include "PlugInFacts.h"

namespace Driver {

std::vector<std::string> deviceUIDs() {
    return {QV_UID_PREFIX QV_MICROPHONE_UID_SUFFIX, QV_UID_PREFIX QV_FEED_UID_SUFFIX};
}

bool waitForDevices(const Context& context, bool published, std::chrono::milliseconds limit) {
    if (!context.publishedDeviceUIDs) return true;
    const auto uids = deviceUIDs();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    constexpr std::chrono::milliseconds kBetweenAsks{200};
    while (true) {
        const auto shown = context.publishedDeviceUIDs(context, uids);
        // One device out of two satisfies neither wait: publishing needs 2, removal needs 0.
        if (shown.size() == (published ? uids.size() : 0)) return true;
        // Gives up before a pause that would overrun the deadline, so a 100 ms limit asks once and
        // never sleeps.
        if (std::chrono::steady_clock::now() + kBetweenAsks > deadline) return false;
        std::this_thread::sleep_for(kBetweenAsks);
    }
}

}  // namespace Driver
