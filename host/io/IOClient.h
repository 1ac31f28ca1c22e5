// What a device's IO thread hands to the client of the device once per cycle,
// between the input and the output operations: the frames the device read
// and the buffer of frames it is about to write. A client is the part of an
// application that the audio server would call back; here the loop's player
// and recorder.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>

#include <atomic>
#include <cstdint>

namespace halhost {

// Sequence stamps: a stamp is the next number of a counter, so that any two
// stamps of one counter are ordered, and what a thread did before taking a
// stamp happened before what another thread does after taking a larger one.
// Stamps start at 1; 0 means "not taken". The stamps of one loop must come
// from one counter; an engine keeps the counter its devices share.
// Inline, as every device takes two or three stamps a cycle.
class IOSequence {
public:
    enum class Threads {
        // Stamps taken on several threads at once.
        any,
        // Every stamp taken on one thread (the virtual engine runs all its
        // devices' cycles on the calling thread): the thread's own order of
        // steps orders the stamps, and a plain increment does what a locked
        // one would, without waiting each time for the plug-in's stores to
        // drain.
        one
    };
    explicit IOSequence(Threads threads) : oneThread_(threads == Threads::one) {}

    uint64_t take() {
        if (oneThread_) {
            // Relaxed: only this thread reads or writes the counter.
            const uint64_t next = counter_.load(std::memory_order_relaxed) + 1;
            counter_.store(next, std::memory_order_relaxed);
            return next;
        }
        // Sequentially consistent: the read-modify-writes on one atomic form
        // one order, and each one carries what came before it on its thread
        // to every thread that takes a later stamp.
        return counter_.fetch_add(1, std::memory_order_seq_cst) + 1;
    }

private:
    bool oneThread_;
    std::atomic<uint64_t> counter_{0};
};

struct IOCycle {
    // The cycle's buffer boundary T and the sample times of its two buffers.
    Float64 cycleSampleTime = 0;
    Float64 inputSampleTime = 0;
    Float64 outputSampleTime = 0;
    // The host times of those three sample times, for a client that hands the
    // cycle on with full time stamps (the system's IOProcs).
    uint64_t cycleHostTime = 0;
    uint64_t inputHostTime = 0;
    uint64_t outputHostTime = 0;
    // Frames in each buffer (the IO buffer size) and interleaved channels.
    uint32_t frames = 0;
    uint32_t channels = 0;
    // What the device read this cycle; null for a device without input.
    const float* input = nullptr;
    // What the device will write this cycle, silent on entry unless the
    // client fills it whole (IOClient::fillsOutput) or gave it
    // (IOClient::ownOutput); null for a device without output.
    float* output = nullptr;

    // Sequence stamps (IOSequence) that bracket the plug-in's IO calls,
    // so that a client can tell, without any timing guess, whether one
    // device's read came wholly before or wholly after another device's
    // write. Every engine must fill all three. An engine that cannot take a
    // stamp exactly where said may take it further out (earlier for a
    // "before", later for an "after"): frames then fall more often into
    // "may be either", never into a wrong class.
    //
    // Taken before the first call that reads this cycle's input (for the
    // host's own engines: before BeginIOOperation of ReadInput).
    uint64_t sequenceBeforeInput = 0;
    // Taken after the last call that read this cycle's input has returned,
    // and before the first call that writes this cycle's output (so, before
    // the client is called). With no input operation, any stamp taken
    // before the output's first call.
    uint64_t sequenceAfterInput = 0;
    // Taken after the last call that wrote the previous cycle's output has
    // returned (0 on a device's first cycle after StartIO): this is how a
    // client learns when its last cycle's frames were in the plug-in.
    uint64_t sequenceAfterPreviousOutput = 0;
};

class IOClient {
public:
    virtual ~IOClient() = default;
    // Runs on the device's IO thread. Returns false when the client wants no
    // further cycles; the device keeps its IO run open until it is stopped.
    virtual bool process(const IOCycle& cycle) = 0;
    // True when process() writes every frame of the output buffer, so that
    // the engine need not silence it first (it may all the same).
    virtual bool fillsOutput() const { return false; }
    // Memory of the client's own that the coming cycle's output may be
    // played from, or null for the engine's buffer. A client that keeps
    // what it plays (the loop's player keeps it for the check) so has every
    // frame written once, not written and then copied. The memory holds
    // `frames` frames of `channels` samples and stays the client's to fill,
    // in process(), and no one else's to change until the cycle's output
    // calls have returned. An engine may not honour it (the system's IOProcs
    // come with buffers of their own): process() must write to whatever
    // cycle.output is.
    virtual float* ownOutput(uint32_t frames, uint32_t channels) {
        static_cast<void>(frames);
        static_cast<void>(channels);
        return nullptr;
    }
};

}  // namespace halhost
