// Sound files are read ahead and written in blocks larger than a loop's IO
// buffer: whatever sizes the loop asks for or hands over, every frame
// arrives once, in order, and the end of the file is where it is.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sound/SoundFileSink.h"
#include "sound/SoundFileSource.h"

namespace {

namespace fs = std::filesystem;

// Sizes that cross the blocks' edges in every way: one frame, less than a
// block, a block, more than one.
constexpr std::array<size_t, 7> kSizes{1, 511, 8192, 9000, 64, 20000, 8191};
// Not a whole number of blocks.
constexpr size_t kFrames = 5 * 8192 + 1234;

float left(size_t i) { return static_cast<float>(i); }
float right(size_t i) { return -static_cast<float>(i) - 0.5f; }

class ScratchDir {
public:
    ScratchDir() : path_(fs::temp_directory_path() / ("qv-sound-blocks-" + std::to_string(getpid()))) {
        fs::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    fs::path operator/(const char* name) const { return path_ / name; }

private:
    fs::path path_;
};

void writeWav(const fs::path& path, int channels) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* sound = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(sound, nullptr);
    std::vector<float> samples;
    for (size_t i = 0; i < kFrames; ++i) {
        samples.push_back(left(i));
        if (channels == 2) samples.push_back(right(i));
    }
    EXPECT_EQ(sf_writef_float(sound, samples.data(), kFrames), static_cast<sf_count_t>(kFrames));
    sf_close(sound);
}

// Reads the whole source in the sizes above, in turn.
std::vector<float> readAll(halhost::SoundFileSource& source) {
    std::vector<float> all;
    for (size_t turn = 0;; ++turn) {
        const size_t want = kSizes[turn % kSizes.size()];
        std::vector<float> block(2 * want, 7.0f);
        const size_t got = source.read(block.data(), want);
        all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(2 * got));
        if (got < want) break;
    }
    return all;
}

TEST(SoundFileBlocksTest, ReadAheadGivesEveryFrameOnceInOrder) {
    const ScratchDir dir;
    for (const int channels : {2, 1}) {
        SCOPED_TRACE(channels);
        const fs::path in = dir / (channels == 2 ? "stereo.wav" : "mono.wav");
        writeWav(in, channels);
        halhost::SoundFileSource source(in, 48000);
        const std::vector<float> all = readAll(source);
        ASSERT_EQ(all.size(), 2 * kFrames);
        size_t misplaced = 0;
        for (size_t i = 0; i < kFrames; ++i) {
            misplaced += all[2 * i] != left(i) || all[2 * i + 1] != (channels == 2 ? right(i) : left(i));
        }
        EXPECT_EQ(misplaced, 0u);
        std::array<float, 2> after{};
        EXPECT_EQ(source.read(after.data(), 1), 0u);
    }
}

TEST(SoundFileBlocksTest, BlockedWritesReachTheFileWholeOnCommit) {
    const ScratchDir dir;
    const fs::path out = dir / "out.wav";
    {
        halhost::SoundFileSink sink(out, 48000);
        size_t done = 0;
        for (size_t turn = 0; done < kFrames; ++turn) {
            const size_t count = std::min(kSizes[turn % kSizes.size()], kFrames - done);
            std::vector<float> block;
            for (size_t i = done; i < done + count; ++i) {
                block.push_back(left(i));
                block.push_back(right(i));
            }
            sink.write(block.data(), count);
            done += count;
        }
        sink.commit();
    }
    SF_INFO info{};
    SNDFILE* sound = sf_open(out.c_str(), SFM_READ, &info);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(info.frames, static_cast<sf_count_t>(kFrames));
    std::vector<float> all(2 * kFrames + 2);
    EXPECT_EQ(sf_readf_float(sound, all.data(), kFrames + 1), static_cast<sf_count_t>(kFrames));
    sf_close(sound);
    size_t misplaced = 0;
    for (size_t i = 0; i < kFrames; ++i) misplaced += all[2 * i] != left(i) || all[2 * i + 1] != right(i);
    EXPECT_EQ(misplaced, 0u);
}

// Without commit the frames kept back go nowhere, and OUT is not made.
TEST(SoundFileBlocksTest, AnUncommittedRecordingLeavesNoFile) {
    const ScratchDir dir;
    const fs::path out = dir / "dropped.wav";
    {
        halhost::SoundFileSink sink(out, 48000);
        const std::vector<float> block(2 * 512, 0.25f);
        sink.write(block.data(), 512);
    }
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
