// One table of Info.plists, harmless and hostile, read by both readers that
// share the screened property-list reader: the installer's version reading,
// documented as never throwing, and the stand-in CoreFoundation's bundles.
#include <CoreFoundation/CoreFoundation.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "plugin/Driver.h"
#include "HostileInfoPlists.h"
#include "Program.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;

// Time for one bundle's two readings, sanitizers included. A reader that
// blocks on a pipe or reads a device or a 4 GiB file is stopped by it.
constexpr unsigned kSecondsPerShape = 30;

enum Verdict : int { kAsExpected = 0, kWrongVersion = 1, kVersionThrew = 2, kWrongBundle = 3 };

// Both readings of the bundle, in a child process so that a reader that
// hangs, exhausts memory or aborts fails this case alone.
Verdict readInChild(const fs::path& bundle, bool readable) {
    const int status = qvtest::runInChild([&] {
        alarm(kSecondsPerShape);
        try {
            const auto version = Driver::readVersion(bundle);
            const std::optional<Driver::Version> expected =
                readable ? std::optional<Driver::Version>(Driver::Version{"1.0", "1"}) : std::nullopt;
            if (version != expected) return kWrongVersion;
        } catch (...) {
            return kVersionThrew;
        }
        const std::string path = bundle.string();
        CFURLRef url = CFURLCreateFromFileSystemRepresentation(
            nullptr, reinterpret_cast<const UInt8*>(path.data()), static_cast<CFIndex>(path.size()), true);
        CFBundleRef cfBundle = CFBundleCreate(nullptr, url);
        const bool found = cfBundle != nullptr &&
                           CFBundleGetValueForInfoDictionaryKey(cfBundle, CFSTR("CFBundleVersion")) != nullptr;
        const bool empty = cfBundle != nullptr && CFDictionaryGetCount(CFBundleGetInfoDictionary(cfBundle)) == 0;
        if (cfBundle != nullptr) CFRelease(cfBundle);
        CFRelease(url);
        return cfBundle != nullptr && found == readable && empty == !readable ? kAsExpected : kWrongBundle;
    });
    // The child's own statuses are small; above 128 a signal ended it.
    if (status > 128) {
        const int signal = status - 128;
        ADD_FAILURE() << (signal == SIGALRM ? "still reading after " + std::to_string(kSecondsPerShape) + " s"
                                            : "ended by signal " + std::to_string(signal));
        return kAsExpected;
    }
    return static_cast<Verdict>(status);
}

TEST(HostileInfoPlists, ReadAsNoVersionQuicklyAndWithoutThrowing) {
    for (const auto& shape : qvtest::infoPlistShapes()) {
        SCOPED_TRACE(shape.what);
        qvtest::TempDir dir;
        const fs::path bundle = dir.path() / "QuorviaMicrophone.driver";
        fs::create_directories(bundle / "Contents");
        shape.make(bundle / "Contents/Info.plist");
        const Verdict verdict = readInChild(bundle, shape.readable);
        EXPECT_NE(verdict, kWrongVersion) << "Driver::readVersion read it wrongly";
        EXPECT_NE(verdict, kVersionThrew) << "Driver::readVersion threw";
        EXPECT_NE(verdict, kWrongBundle) << "CFBundle read it wrongly";
    }
}

}  // namespace
