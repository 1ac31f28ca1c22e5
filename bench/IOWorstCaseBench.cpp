// The IO thread's worst case: how long one IO cycle of the built plug-in
// takes on a real-time thread, alone and beside threads of ordinary priority
// that take the driver's lock ('goin' property calls, StartIO/StopIO), on the
// same core and on the other one. A late cycle is a gap the listener hears,
// so the tail counts here, not the average: p50, p99.9, p99.99 and max of
// every cycle, and the tail's ratios to the same thread alone, measured in
// this run. Prints; asserts nothing.
//
//   io_worst_case_bench [cycles per case, default 400000]
//
// One cycle is what the audio server's IO thread calls for both devices at
// 512 frames: GetZeroTimeStamp, then WillDoIOOperation, BeginIOOperation,
// DoIOOperation and EndIOOperation of the device's one operation (the Feed's
// write, the microphone's read).
//
// The kernel lets real-time threads run 950 ms of each second
// (sched_rt_runtime_us); a thread throttled there would look like a stall.
// So the cycles run in stretches of at most kStretch with a pause as long
// between them.

#include <CoreAudio/AudioServerPlugIn.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "loader/PlugInLoader.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr AudioObjectID kMicrophone = 2;
constexpr AudioObjectID kMicrophoneStream = 3;
constexpr AudioObjectID kFeed = 4;
constexpr AudioObjectID kFeedStream = 5;
constexpr UInt32 kFrames = 512;
constexpr int64_t kWarmUpCycles = 5000;
constexpr auto kStretch = std::chrono::milliseconds(200);
// A SCHED_FIFO priority in the range audio threads use: above every
// ordinary thread, below the kernel's own real-time threads.
constexpr int kRealTimePriority = 80;

AudioServerPlugInDriverRef loadDriver() { return halhost::loadPlugIn(QV_DRIVER_BUNDLE_DIR).driver; }

// The CPUs this process may run on, in order.
std::vector<int> allowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    }
    return cpus;
}

bool pinTo(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

// The per-cycle calls of one device, as the audio server makes them.
void deviceCycle(AudioServerPlugInDriverRef driver, AudioObjectID device, AudioObjectID stream, UInt32 operation,
                 const AudioServerPlugInIOCycleInfo& cycle, void* buffer) {
    auto& table = **driver;
    Float64 sampleTime = 0;
    UInt64 hostTime = 0;
    UInt64 seed = 0;
    table.GetZeroTimeStamp(driver, device, 0, &sampleTime, &hostTime, &seed);
    Boolean willDo = false;
    Boolean inPlace = false;
    table.WillDoIOOperation(driver, device, 0, operation, &willDo, &inPlace);
    table.BeginIOOperation(driver, device, 0, operation, kFrames, &cycle);
    table.DoIOOperation(driver, device, stream, 0, operation, kFrames, &cycle, buffer, nullptr);
    table.EndIOOperation(driver, device, 0, operation, kFrames, &cycle);
}

struct Percentiles {
    double p50, p999, p9999, max;  // microseconds
};

Percentiles percentilesOf(std::vector<int64_t> nanoseconds) {
    std::sort(nanoseconds.begin(), nanoseconds.end());
    const auto at = [&](double fraction) {
        const auto index = static_cast<size_t>(fraction * static_cast<double>(nanoseconds.size() - 1));
        return static_cast<double>(nanoseconds[index]) / 1000.0;
    };
    return {at(0.5), at(0.999), at(0.9999), static_cast<double>(nanoseconds.back()) / 1000.0};
}

// What the IO thread got from the scheduler, said once.
struct ThreadSetup {
    bool realTime = false;
    int error = 0;
    bool pinned = false;
};

// Runs `cycles` measured cycles on a thread pinned to `cpu`, real-time if
// the machine allows it, and returns each cycle's duration.
std::vector<int64_t> measureCycles(AudioServerPlugInDriverRef driver, int cpu, int64_t cycles, ThreadSetup& setup,
                                   int64_t& sampleTime, bool& framesCameBack) {
    std::vector<int64_t> durations(static_cast<size_t>(cycles), 0);
    std::thread io([&] {
        setup.pinned = pinTo(cpu);
        sched_param param{};
        param.sched_priority = kRealTimePriority;
        setup.error = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        setup.realTime = setup.error == 0;

        // The host's buffers: the Feed's mix, and the microphone's input.
        std::vector<uint64_t> feed(kFrames);
        std::vector<uint64_t> microphone(kFrames);
        AudioServerPlugInIOCycleInfo cycle{};
        cycle.mNominalIOBufferFrameSize = kFrames;
        const auto runCycle = [&] {
            const auto time = static_cast<Float64>(sampleTime);
            for (UInt32 i = 0; i < kFrames; ++i) feed[i] = static_cast<uint64_t>(sampleTime) + i + 1;
            ++cycle.mIOCycleCounter;
            cycle.mOutputTime.mSampleTime = time;
            cycle.mInputTime.mSampleTime = time;
            deviceCycle(driver, kFeed, kFeedStream, kAudioServerPlugInIOOperationWriteMix, cycle, feed.data());
            deviceCycle(driver, kMicrophone, kMicrophoneStream, kAudioServerPlugInIOOperationReadInput, cycle,
                        microphone.data());
            sampleTime += kFrames;
        };

        for (int64_t n = 0; n < kWarmUpCycles; ++n) runCycle();
        int64_t n = 0;
        while (n < cycles) {
            const auto stretchEnd = Clock::now() + kStretch;
            auto before = Clock::now();
            while (n < cycles && before < stretchEnd) {
                runCycle();
                const auto after = Clock::now();
                durations[static_cast<size_t>(n++)] =
                    std::chrono::duration_cast<std::chrono::nanoseconds>(after - before).count();
                before = after;
            }
            // As long a pause as the stretch: the thread stays far inside
            // the real-time budget of every second.
            std::this_thread::sleep_for(kStretch);
        }
        // The feed's last block comes back through the microphone.
        framesCameBack = std::memcmp(feed.data(), microphone.data(), kFrames * sizeof(uint64_t)) == 0;
    });
    io.join();
    return durations;
}

// Threads of ordinary priority that take the driver's lock as fast as they
// can: per CPU, one asking both devices whether they run ('goin'), one
// opening and closing IO runs on the Feed. The bench keeps one run open on
// each device throughout, so no StartIO here starts from idle and clears
// the ring under a running cycle.
class LockUsers {
public:
    LockUsers(AudioServerPlugInDriverRef driver, const std::vector<int>& cpus) {
        for (const int cpu : cpus) {
            threads_.emplace_back([this, driver, cpu] {
                pinTo(cpu);
                const AudioObjectPropertyAddress running{kAudioDevicePropertyDeviceIsRunning,
                                                         kAudioObjectPropertyScopeGlobal,
                                                         kAudioObjectPropertyElementMain};
                while (!stop_.load(std::memory_order_relaxed)) {
                    for (const AudioObjectID device : {kMicrophone, kFeed}) {
                        UInt32 value = 0;
                        UInt32 size = 0;
                        (*driver)->GetPropertyData(driver, device, 0, &running, 0, nullptr, sizeof value, &size,
                                                   &value);
                        if (value != 1) notRunning_.store(true, std::memory_order_relaxed);
                    }
                }
            });
            threads_.emplace_back([this, driver, cpu] {
                pinTo(cpu);
                while (!stop_.load(std::memory_order_relaxed)) {
                    (*driver)->StartIO(driver, kFeed, 0);
                    (*driver)->StopIO(driver, kFeed, 0);
                }
            });
        }
    }
    ~LockUsers() {
        stop_.store(true, std::memory_order_relaxed);
        for (auto& thread : threads_) thread.join();
    }
    LockUsers(const LockUsers&) = delete;
    LockUsers& operator=(const LockUsers&) = delete;

    // A 'goin' answer of "not running" would mean a count reached zero.
    bool sawDeviceStopped() const { return notRunning_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> notRunning_{false};
    std::vector<std::thread> threads_;
};

struct Case {
    std::string name;
    std::vector<int> lockUserCpus;  // empty: alone
    std::optional<Percentiles> result;
};

}  // namespace

int main(int argc, char** argv) try {
    int64_t cycles = 400000;
    if (argc > 2 || (argc == 2 && (cycles = std::atoll(argv[1])) < 10000)) {
        std::fprintf(stderr, "usage: %s [cycles per case, at least 10000; default 400000]\n", argv[0]);
        return 2;
    }
    // Page faults in the middle of a stretch would be the bench's own stalls.
    const bool locked = mlockall(MCL_CURRENT | MCL_FUTURE) == 0;

    const AudioServerPlugInDriverRef driver = loadDriver();
    (*driver)->StartIO(driver, kFeed, 0);
    (*driver)->StartIO(driver, kMicrophone, 0);

    const std::vector<int> cpus = allowedCpus();
    if (cpus.empty()) throw std::runtime_error("no CPU to run on");
    const int ioCpu = cpus.front();
    std::vector<Case> cases{{"alone", {}, {}}, {"lock users on the same core", {ioCpu}, {}}};
    if (cpus.size() > 1) {
        cases.push_back({"lock users on the other core", {cpus[1]}, {}});
        cases.push_back({"lock users on both cores", {ioCpu, cpus[1]}, {}});
    }

    ThreadSetup setup;
    int64_t sampleTime = 0;
    bool allCameBack = true;
    bool anyStopped = false;
    for (Case& c : cases) {
        std::optional<LockUsers> users;
        if (!c.lockUserCpus.empty()) {
            users.emplace(driver, c.lockUserCpus);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        bool cameBack = false;
        c.result = percentilesOf(measureCycles(driver, ioCpu, cycles, setup, sampleTime, cameBack));
        allCameBack = allCameBack && cameBack;
        if (users) anyStopped = anyStopped || users->sawDeviceStopped();
    }
    (*driver)->StopIO(driver, kMicrophone, 0);
    (*driver)->StopIO(driver, kFeed, 0);

    std::printf("The IO thread's cycle at %u frames (both devices: GetZeroTimeStamp, WillDo/Begin/Do/EndIOOperation),\n"
                "%lld cycles a case in stretches of %lld ms, on CPU %d, ",
                kFrames, static_cast<long long>(cycles), static_cast<long long>(kStretch.count()), ioCpu);
    if (setup.realTime) {
        std::printf("SCHED_FIFO priority %d", kRealTimePriority);
    } else {
        std::printf("ordinary priority (SCHED_FIFO refused: %s)", std::strerror(setup.error));
    }
    std::printf("%s%s:\n", setup.pinned ? ", pinned" : ", not pinned (affinity refused)",
                locked ? "" : ", memory not locked (mlockall refused)");
    if (cpus.size() < 2) std::printf("(one CPU only: no case on the other core)\n");
    std::printf("%-32s %10s %10s %10s %10s\n", "", "p50", "p99.9", "p99.99", "max");
    for (const Case& c : cases) {
        const Percentiles& p = *c.result;
        std::printf("%-32s %7.2f us %7.2f us %7.2f us %7.1f us\n", c.name.c_str(), p.p50, p.p999, p.p9999, p.max);
    }

    std::printf("\nRatios contended : alone, measured in this run:\n");
    const Percentiles& alone = *cases.front().result;
    for (size_t i = 1; i < cases.size(); ++i) {
        const Percentiles& p = *cases[i].result;
        std::printf("ratio %-44s %7.2fx   goal at most 1.5x\n", (cases[i].name + " p99.9 : alone").c_str(),
                    p.p999 / alone.p999);
        std::printf("ratio %-44s %7.2fx   goal at most 5x\n", (cases[i].name + " max : alone").c_str(),
                    p.max / alone.max);
    }
    if (!allCameBack) std::printf("warning: the microphone did not read back the Feed's last block\n");
    if (anyStopped) std::printf("warning: a device answered 'goin' as not running; the ring may have been cleared\n");
    return 0;
} catch (const std::exception& error) {
    std::fprintf(stderr, "io_worst_case_bench: %s\n", error.what());
    return 1;
}
