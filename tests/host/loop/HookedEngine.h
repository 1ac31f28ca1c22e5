// IO engines that pass every call to another one. The hooked one lets a
// test step into a device's cycles through the engine's seam: look at or
// change what the client is given (the frames the device read, before the
// client sees them) and what it hands back (the frames about to be
// written), or keep the IO thread waiting, as a busy machine would.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "io/IOEngine.h"

namespace qvtest {

// Passes every call to another engine; a test engine overrides the calls it
// changes.
class PassThroughEngine : public halhost::IOEngine {
public:
    explicit PassThroughEngine(std::unique_ptr<halhost::IOEngine> inner) : inner_(std::move(inner)) {}
    const halhost::DeviceIOFacts& start(AudioObjectID device, halhost::IOClient& client) override {
        return inner_->start(device, client);
    }
    halhost::DeviceIOStats stop(AudioObjectID device) override { return inner_->stop(device); }
    bool runUntilDone(AudioObjectID device, std::chrono::milliseconds slice) override {
        return inner_->runUntilDone(device, slice);
    }
    uint64_t lateCycles() const override { return inner_->lateCycles(); }
    std::chrono::nanoseconds worstLateness() const override { return inner_->worstLateness(); }
    bool canSkipFrames() const override { return inner_->canSkipFrames(); }
    void skipFrames(Float64 frames) override { inner_->skipFrames(frames); }

private:
    std::unique_ptr<halhost::IOEngine> inner_;
};

class HookedEngine final : public PassThroughEngine {
public:
    // Called on the device's IO thread with the cycle's number (0 for its
    // first after start); `input` is writable, or null without input.
    using Hook = std::function<void(const halhost::IOCycle& cycle, float* input, uint64_t index)>;
    struct Hooks {
        Hook beforeClient;
        Hook afterClient;
    };

    explicit HookedEngine(std::unique_ptr<halhost::IOEngine> inner) : PassThroughEngine(std::move(inner)) {}
    // Hooks for a device; set before the device starts.
    void hook(AudioObjectID device, Hooks hooks) { hooks_[device] = std::move(hooks); }

    const halhost::DeviceIOFacts& start(AudioObjectID device, halhost::IOClient& client) override {
        auto& wrapper = clients_[device];
        wrapper = std::make_unique<HookedClient>(client, hooks_[device]);
        return PassThroughEngine::start(device, *wrapper);
    }

private:
    // Does not pass on the client's own output (IOClient::ownOutput): a hook
    // that changes the frames after the client must not change what the
    // client kept of them.
    class HookedClient final : public halhost::IOClient {
    public:
        HookedClient(halhost::IOClient& inner, const Hooks& hooks) : inner_(inner), hooks_(hooks) {}
        bool process(const halhost::IOCycle& cycle) override {
            halhost::IOCycle seen = cycle;
            float* input = nullptr;
            if (cycle.input != nullptr) {
                input_.assign(cycle.input, cycle.input + size_t{cycle.frames} * cycle.channels);
                input = input_.data();
                seen.input = input;
            }
            if (hooks_.beforeClient) hooks_.beforeClient(seen, input, index_);
            const bool more = inner_.process(seen);
            if (hooks_.afterClient) hooks_.afterClient(seen, input, index_);
            ++index_;
            return more;
        }

    private:
        halhost::IOClient& inner_;
        Hooks hooks_;
        std::vector<float> input_;
        uint64_t index_ = 0;
    };

    std::map<AudioObjectID, Hooks> hooks_;
    std::map<AudioObjectID, std::unique_ptr<HookedClient>> clients_;
};

}  // namespace qvtest
