// halhost loop as a user runs it: sound files in and out through libsndfile,
// and one line with a non-zero status for every kind of bad input, with
// nothing left at OUT.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TempDir.h"

namespace {

namespace fs = std::filesystem;

struct CommandRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string quoted(const std::string& text) {
    std::string result = "'";
    for (char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

class LoopCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(hal());
        fs::create_directory_symlink(QV_DRIVER_BUNDLE_DIR, hal() / "QuorviaMicrophone.driver");
    }

    fs::path hal() const { return dir_.path() / "HAL"; }
    fs::path file(const std::string& name) const { return dir_.path() / name; }

    CommandRun halhost(const std::vector<std::string>& arguments) {
        std::string command = quoted(QV_HALHOST) + " loop";
        if (std::find(arguments.begin(), arguments.end(), "--hal") == arguments.end()) {
            command += " --hal " + quoted(hal().string());
        }
        for (const auto& argument : arguments) command += " " + quoted(argument);
        command += " >" + quoted(file("stdout").string()) + " 2>" + quoted(file("stderr").string());
        CommandRun run;
        const int raw = std::system(command.c_str());
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        run.out = qvtest::readFile(file("stdout"));
        run.err = qvtest::readFile(file("stderr"));
        return run;
    }

    // A sound file of `frames` frames: a ramp per channel that never sounds
    // silent and differs between channels.
    void writeSound(const fs::path& path, int format, int channels, int rate, int frames) {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        SNDFILE* sound = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(sound, nullptr) << sf_strerror(nullptr);
        std::vector<short> samples(static_cast<size_t>(frames) * channels);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<short>(1 + (i * 37) % 30000);
        sf_writef_short(sound, samples.data(), frames);
        sf_close(sound);
    }

    // Every frame of a file as stereo float, as libsndfile converts it.
    static std::vector<float> stereoFloat(const fs::path& path, SF_INFO& info) {
        SNDFILE* sound = sf_open(path.c_str(), SFM_READ, &info);
        if (sound == nullptr) return {};
        std::vector<float> samples(static_cast<size_t>(info.frames) * info.channels);
        sf_readf_float(sound, samples.data(), info.frames);
        sf_close(sound);
        if (info.channels == 1) {
            std::vector<float> stereo;
            for (float sample : samples) stereo.insert(stereo.end(), {sample, sample});
            return stereo;
        }
        return samples;
    }

    qvtest::TempDir dir_;
};

struct RoundTripCase {
    const char* name;
    int format;
    int channels;
};

// The recording holds the input, converted to stereo float, bit for bit,
// after the silence before it.
TEST_F(LoopCommandTest, SoundFilesGoThroughTheLoopConverted) {
    const RoundTripCase cases[] = {
        {"mono16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1},
        {"stereo16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        constexpr int kFrames = 24000;
        writeSound(file(c.name), c.format, c.channels, 48000, kFrames);
        const CommandRun run = halhost({"--clock", "virtual", file(c.name).string(), file("out.wav").string()});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("16-bit integer " + std::string(c.channels == 1 ? "mono" : "stereo") +
                               ": converted to stereo 32-bit float"),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("verdict:     MATCH"), std::string::npos) << run.out;

        SF_INFO inInfo{};
        const auto input = stereoFloat(file(c.name), inInfo);
        SF_INFO outInfo{};
        const auto recording = stereoFloat(file("out.wav"), outInfo);
        EXPECT_EQ(outInfo.channels, 2);
        // Plain or extensible WAV, holding 32-bit float.
        EXPECT_TRUE((outInfo.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV ||
                    (outInfo.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAVEX);
        EXPECT_EQ(outInfo.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
        EXPECT_EQ(outInfo.samplerate, 48000);
        ASSERT_GE(recording.size(), input.size());
        // The first sounding sample is where the input begins.
        const auto start = std::find_if(recording.begin(), recording.end(), [](float s) { return s != 0; });
        ASSERT_GE(recording.end() - start, static_cast<long>(input.size()));
        EXPECT_TRUE(std::equal(input.begin(), input.end(), start));
        EXPECT_TRUE(std::all_of(recording.begin(), start, [](float s) { return s == 0; }));
        fs::remove(file("out.wav"));
    }
}

struct BadInputCase {
    const char* what;
    std::vector<std::string> arguments;  // IN and OUT as file names in the test's directory
    int status;
    const char* message;
};

TEST_F(LoopCommandTest, BadInputGivesOneLineAndLeavesNothingAtOut) {
    writeSound(file("44k.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 4410);
    writeSound(file("good.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, 4800);
    writeSound(file("six.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 6, 48000, 4800);
    qvtest::writeFile(file("text.wav"), "not a sound file\n");
    const std::string out = file("out.wav").string();
    const std::string in = file("good.wav").string();
    const BadInputCase cases[] = {
        {"missing IN", {file("missing.wav").string(), out}, 1, "cannot read"},
        {"unreadable IN", {file("text.wav").string(), out}, 1, "cannot read"},
        {"IN a directory", {dir_.path().string(), out}, 1, "it is a directory"},
        {"other rate", {file("44k.wav").string(), out}, 1, "44100 Hz; the microphone runs at 48000 Hz only. Convert it first, for example: sox"},
        {"six channels", {file("six.wav").string(), out}, 1, "has 6 channels"},
        {"unknown UID", {"--device-uid", "com.example.none", in, out}, 1, "no device has the UID 'com.example.none'"},
        {"buffer 0", {"--buffer", "0", in, out}, 2, "--buffer"},
        {"buffer too large", {"--buffer", "16385", in, out}, 2, "--buffer"},
        {"unknown clock", {"--clock", "fast", in, out}, 2, "--clock"},
        {"OUT in a missing directory", {in, file("nowhere/out.wav").string()}, 1, "cannot write"},
        {"OUT with unknown extension", {in, file("out.mp3").string()}, 1, "unknown sound file extension '.mp3'"},
        {"OUT the same as IN", {in, in}, 1, "OUT is the same file as IN"},
        {"only IN", {in}, 1, "give IN and OUT"},
        {"start sample in real time", {"--start-at-sample", "100", in, out}, 1, "--start-at-sample needs --clock virtual"},
        {"empty HAL directory", {"--hal", file("empty").string(), in, out}, 1, "no plug-in"},
    };
    fs::create_directories(file("empty"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CommandRun run = halhost(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(fs::exists(file("out.wav")));
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << entry.path();
        }
    }
}

}  // namespace
