// halhost loop as a user runs it: sound files in and out through libsndfile,
// one line with status 1 or 2 for every kind of bad input with nothing left at
// OUT, the kinds of OUT it writes into or refuses, and the signals that end it.

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Program.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;

using CommandRun = qvtest::ProgramRun;

// Fixture for every test here. SetUp builds a plug-in folder inside the test's own directory,
// loopArguments() turns a test's arguments into a full command line, and halhost() runs it to its
// end. Tests that need a shell, another user or a signal take the same command line and wrap it or
// start it themselves. The results are judged by exit status, by fragments of the printed text and
// by reading the files back through libsndfile.
class LoopCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder has to exist before the link is made in it. The driver bundle is linked, not
        // copied, so the program loads the bundle that was built.
        fs::create_directories(hal());
        fs::create_directory_symlink(QV_DRIVER_BUNDLE_DIR, hal() / "QuorviaMicrophone.driver");
    }

    fs::path hal() const { return dir_.path() / "HAL"; }
    fs::path file(const std::string& name) const { return dir_.path() / name; }

    // Puts the program, the subcommand and the plug-in folder before the caller's arguments:
    // {"--signal", "0.1"} becomes halhost loop --hal <dir>/HAL --signal 0.1. It only builds the
    // list, so callers can append to it or place it behind sh or setpriv.
    std::vector<std::string> loopArguments(const std::vector<std::string>& arguments) const {
        std::vector<std::string> all{QV_HALHOST, "loop"};
        // A caller that brings its own --hal keeps it, which the empty plug-in folder case needs.
        // The match is on the whole argument, so the option and its folder must be two separate
        // strings.
        if (std::find(arguments.begin(), arguments.end(), "--hal") == arguments.end()) {
            all.insert(all.end(), {"--hal", hal().string()});
        }
        all.insert(all.end(), arguments.begin(), arguments.end());
        return all;
    }

    CommandRun halhost(const std::vector<std::string>& arguments) { return qvtest::runProgram(loopArguments(arguments)); }

    // A virtual loop of IN into /dev/null, IN given as the file and as a
    // pipe (cat IN | halhost ... /dev/stdin).
    std::pair<std::vector<std::string>, std::vector<std::string>> fromAFileAndAPipe(const fs::path& in) const {
        const std::vector<std::string> loop = loopArguments({"--clock", "virtual"});
        std::vector<std::string> fromFile = loop;
        fromFile.insert(fromFile.end(), {in.string(), "/dev/null"});
        // The word "sh" after the script becomes $0 and IN becomes $1. Once f holds IN, shift
        // leaves just the loop command in "$@", so paths with spaces survive. A pipeline's status
        // is that of its last command, so the test sees the status of halhost and not of cat.
        std::vector<std::string> fromPipe{"sh", "-c", "f=$1; shift; cat \"$f\" | \"$@\"", "sh", in.string()};
        fromPipe.insert(fromPipe.end(), loop.begin(), loop.end());
        fromPipe.insert(fromPipe.end(), {"/dev/stdin", "/dev/null"});
        return {fromFile, fromPipe};
    }

    // The names in the test's directory that are left over from a run: a
    // temporary file beside OUT, by any name.
    std::vector<std::string> leftovers() const {
        // Looks at the top level of the directory only, so tests that write into subfolders check
        // those themselves. The iterator skips "." and "..", so a directory with nothing left over
        // gives an empty list.
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            const std::string name = entry.path().filename().string();
            // rfind with position 0 can match only at the start, which makes it a test for names
            // that begin with a dot.
            if (name.find("partial") != std::string::npos || name.rfind(".", 0) == 0) found.push_back(name);
        }
        return found;
    }

    // A sound file of `frames` frames: a ramp per channel that never sounds
    // silent and differs between channels.
    void writeSound(const fs::path& path, int format, int channels, int rate, int frames) {
        // Zero frames is allowed and gives a file with a header and no audio. A failed open leaves
        // only this helper, with the failure recorded; the calling test goes on.
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        SNDFILE* sound = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(sound, nullptr) << sf_strerror(nullptr);
        std::vector<short> samples(static_cast<size_t>(frames) * channels);
        // Values run from 1 to 30000, so they fit a short and are never 0. Index 0 gives 1 and
        // index 1 gives 38, so the first stereo frame is (1, 38); index 811 gives 30007 % 30000 +
        // 1 = 8. Because the very first sample is not zero, a test can find where the input begins
        // in a recording by looking for the first nonzero value.
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<short>(1 + (i * 37) % 30000);
        sf_writef_short(sound, samples.data(), frames);
        sf_close(sound);
    }

    // Every frame of a file as stereo float, as libsndfile converts it.
    static std::vector<float> stereoFloat(const fs::path& path, SF_INFO& info) {
        // The caller passes a zeroed info, as libsndfile wants for reading, and gets the file's
        // real format back in it. A file that does not open gives an empty vector, so the size
        // checks in the tests also fail for an unreadable recording.
        SNDFILE* sound = sf_open(path.c_str(), SFM_READ, &info);
        if (sound == nullptr) return {};
        std::vector<float> samples(static_cast<size_t>(info.frames) * info.channels);
        sf_readf_float(sound, samples.data(), info.frames);
        sf_close(sound);
        // Each mono sample is doubled, so 24000 mono frames give 48000 values, just like stereo.
        // The result counts samples, not frames, which is why callers compare its size with frames
        // * 2.
        if (info.channels == 1) {
            std::vector<float> stereo;
            for (float sample : samples) stereo.insert(stereo.end(), {sample, sample});
            return stereo;
        }
        return samples;
    }

    qvtest::TempDir dir_;
};

// One input file: its name, which also labels the trace, its libsndfile format and its channel
// count, from which the expected "mono" or "stereo" in the report follows.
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
        // The conversion line is part of what is tested: the report must name the input's own
        // sample type and channel layout, not only the result.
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
        // Together with the two channels this fixes a frame at 8 bytes, the figure the size checks
        // in other tests rely on.
        EXPECT_EQ(outInfo.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
        EXPECT_EQ(outInfo.samplerate, 48000);
        // These size checks are ASSERTs because std::equal below reads input.size() values from
        // start without knowing where the recording ends; a short recording must stop the test
        // first.
        ASSERT_GE(recording.size(), input.size());
        // The first sounding sample is where the input begins.
        const auto start = std::find_if(recording.begin(), recording.end(), [](float s) { return s != 0; });
        ASSERT_GE(recording.end() - start, static_cast<long>(input.size()));
        // Exact equality of floats is fair here: a 16-bit sample fits in a float without rounding,
        // so any difference comes from the loop and not from the conversion.
        EXPECT_TRUE(std::equal(input.begin(), input.end(), start));
        EXPECT_TRUE(std::all_of(recording.begin(), start, [](float s) { return s == 0; }));
        // Removed so that the next case cannot pass on the recording of this one.
        fs::remove(file("out.wav"));
    }
}

// A WAV or AU written into a pipe cannot have its sizes filled in
// afterwards; the writer puts "unknown" there (all ones, as halhost and sox
// write an AU into a FIFO, or sox's 0x7ffff000 in a WAV). Such a stream is
// played to its end, from a file or from a pipe.
TEST_F(LoopCommandTest, StreamOfUnknownLengthIsReadToItsEnd) {
    constexpr int kFrames = 4800;
    struct Case {
        const char* name;
        int format;
        uint32_t unknown;
    };
    // The WAV is tried with both markers, and the AU with all ones. Both WAV cases use the same
    // file name, so each case writes its file afresh before patching it.
    const Case cases[] = {
        {"streamed.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0xFFFFFFFFu},
        {"streamed.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0x7ffff000u},
        {"streamed.au", SF_FORMAT_AU | SF_FORMAT_FLOAT, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.unknown));
        const fs::path in = file(c.name);
        writeSound(in, c.format, 2, 48000, kFrames);
        std::string bytes = qvtest::readFile(in);
        // The first four bytes tell the two layouts apart. An AU keeps its data size at offset 8,
        // most significant byte first.
        if (bytes.rfind(".snd", 0) == 0) {
            for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<char>((c.unknown >> (24 - 8 * i)) & 0xff);
        } else {
            const size_t data = bytes.find("data");
            ASSERT_NE(data, std::string::npos);
            // A WAV has two sizes to overwrite, both least significant byte first: the one of the
            // whole RIFF at offset 4 and the one right after the "data" tag. 0x7ffff000 is stored
            // as 00 f0 ff 7f. Patching just one would leave a true length in the other.
            for (const size_t at : {size_t{4}, data + 4}) {
                for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((c.unknown >> (8 * i)) & 0xff);
            }
        }
        qvtest::writeFile(in, bytes);
        const auto [fromFile, fromPipe] = fromAFileAndAPipe(in);
        for (const auto& arguments : {fromFile, fromPipe}) {
            const CommandRun run = qvtest::runProgram(arguments);
            EXPECT_EQ(run.status, 0) << run.out << run.err;
            // The header now claims far more than the 4800 frames present, so this count shows
            // that the end of the data, not the header, decided the length, and that running out
            // was not taken for a cut file.
            EXPECT_NE(run.out.find("played:      4800 frames"), std::string::npos) << run.out;
            EXPECT_NE(run.out.find("verdict:     MATCH"), std::string::npos) << run.out;
        }
    }
}

// Every container's length is the one its header claims: a file cut to half
// of it ends early (NONE, status 1), from a file and from a pipe alike, and
// the whole file matches. A container that cannot be read front to back is
// refused from a pipe with one line.
TEST_F(LoopCommandTest, EveryContainerCutOrWholeFromAFileOrAPipe) {
    // One container format and what is expected of it. throughAPipe being false means the piped
    // run is refused whether or not the file is cut.
    struct Container {
        const char* name;
        int format;
        bool throughAPipe;
        // What a file cut to half its length is refused with.
        const char* cutFile;
    };
    // Begins after the number of frames that were read, since that depends on how large each
    // container's header is. The 9600 is kFrames below.
    const char* const endedEarly = " of the 9600 frames it announced";
    const Container containers[] = {
        {"in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true, endedEarly},
        {"in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, true, endedEarly},
        {"in.aifc", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, true, endedEarly},
        {"in.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, true, endedEarly},
        {"in.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, false, endedEarly},
        {"in.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, false, endedEarly},
        // libsndfile itself refuses a CAF whose data chunk is cut, and
        // loses a cut FLAC's sync.
        {"in.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, false, "file is malformed"},
        {"in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, false, "flac decoder lost sync"},
    };
    constexpr int kFrames = 9600;
    for (const auto& container : containers) {
        for (const bool cut : {false, true}) {
            const fs::path in = file(container.name);
            writeSound(in, container.format, 2, 48000, kFrames);
            // The samples alone take 9600 * 4 = 38400 bytes in 16-bit stereo, so in the
            // uncompressed formats half the file still holds the whole header, which goes on
            // announcing 9600 frames. The file is written anew for each pass, so a cut one is
            // never cut again.
            if (cut) fs::resize_file(in, fs::file_size(in) / 2);
            const auto [fromFile, fromPipe] = fromAFileAndAPipe(in);
            for (const bool piped : {false, true}) {
                SCOPED_TRACE(std::string(container.name) + (cut ? ", cut" : ", whole") + (piped ? ", piped" : ", a file"));
                const CommandRun run = qvtest::runProgram(piped ? fromPipe : fromFile);
                // This has to be asked before cut: for a container that cannot stream, the refusal
                // of the pipe comes first, and the message for a cut file would never appear.
                if (piped && !container.throughAPipe) {
                    EXPECT_EQ(run.status, 1) << run.out << run.err;
                    EXPECT_NE(run.err.find("cannot be read from a pipe"), std::string::npos) << run.err;
                    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
                } else if (cut) {
                    EXPECT_EQ(run.status, 1) << run.out << run.err;
                    EXPECT_NE(run.err.find(container.cutFile), std::string::npos) << run.err;
                    // Searching for the bare word also catches any longer word or line that
                    // contains it, so no form of match may be claimed for a cut input.
                    EXPECT_EQ(run.out.find("MATCH"), std::string::npos) << run.out;
                } else {
                    EXPECT_EQ(run.status, 0) << run.out << run.err;
                    EXPECT_NE(run.out.find("played:      9600 frames"), std::string::npos) << run.out;
                    EXPECT_NE(run.out.find("verdict:     MATCH"), std::string::npos) << run.out;
                }
            }
        }
    }
}

// One bad command line and the single line it must produce. In the table below, status 2 goes with
// arguments that are wrong in themselves, and status 1 with a file, device or plug-in folder that
// cannot be used. message is a fragment that has to occur in the line.
struct BadInputCase {
    const char* what;
    std::vector<std::string> arguments;  // IN and OUT as file names in the test's directory
    int status;
    const char* message;
};

TEST_F(LoopCommandTest, BadInputGivesOneLineAndLeavesNothingAtOut) {
    // Each bad file breaks one rule only: 44k.wav has the wrong rate but two channels, six.wav the
    // right rate but too many channels. good.wav serves the cases whose mistake lies elsewhere, so
    // that nothing else can cause the refusal.
    writeSound(file("44k.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 4410);
    writeSound(file("good.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, 4800);
    writeSound(file("six.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 6, 48000, 4800);
    qvtest::writeFile(file("text.wav"), "not a sound file\n");
    const std::string out = file("out.wav").string();
    const std::string in = file("good.wav").string();
    // Several values sit just past a limit: 16385 is one more than the largest buffer, and 604801
    // is one second more than a week (7 * 86400 = 604800). 0.00001 s is above 0 but comes to 0.48
    // of a frame at 48000 Hz, so it gets a message of its own.
    const BadInputCase cases[] = {
        {"missing IN", {file("missing.wav").string(), out}, 1, "cannot read"},
        {"unreadable IN", {file("text.wav").string(), out}, 1, "cannot read"},
        {"IN a directory", {dir_.path().string(), out}, 1, "it is a directory"},
        {"other rate", {file("44k.wav").string(), out}, 1, "44100 Hz; the microphone runs at 48000 Hz only. Convert it first, for example: sox"},
        {"six channels", {file("six.wav").string(), out}, 1, "has 6 channels"},
        {"unknown UID", {"--device-uid", "com.example.none", in, out}, 1, "no device has the UID 'com.example.none'"},
        {"buffer 0", {"--buffer", "0", in, out}, 2, "--buffer"},
        {"buffer too large", {"--buffer", "16385", in, out}, 2, "--buffer"},
        {"Feed buffer too large", {"--feed-buffer", "16385", in, out}, 2, "--feed-buffer: wants a whole number of frames from 1 to 16384"},
        {"Feed buffer 0", {"--feed-buffer", "0", in, out}, 2, "--feed-buffer"},
        {"buffer not a whole number", {"--buffer", "1e3", in, out}, 2,
         "--buffer: wants a whole number of frames from 1 to 16384, not 1e3"},
        {"buffer with a sign", {"--buffer", "+5", in, out}, 2, "--buffer: wants a whole number of frames from 1 to 16384, not +5"},
        {"buffer in hexadecimal", {"--buffer", "0x10", in, out}, 2, "--buffer: wants a whole number of frames from 1 to 16384, not 0x10"},
        {"signal in hexadecimal", {"--signal", "0x1", out}, 2, "--signal: wants a length in seconds above 0 and at most a week, not 0x1"},
        {"unknown clock", {"--clock", "fast", in, out}, 2, "--clock"},
        {"OUT in a missing directory", {in, file("nowhere/out.wav").string()}, 1, "cannot write"},
        {"OUT with unknown extension", {in, file("out.mp3").string()}, 1, "unknown sound file extension '.mp3'"},
        {"OUT the same as IN", {in, in}, 2, "OUT is the same file as IN"},
        {"only IN", {in}, 2, "give IN and OUT"},
        {"no files", {}, 2, "give IN and OUT, or --signal SECONDS [OUT]"},
        {"start sample in real time", {"--start-at-sample", "100", in, out}, 2, "--start-at-sample: needs --clock virtual"},
        {"signal 0", {"--signal", "0", out}, 2, "--signal: wants a length in seconds above 0 and at most a week, not 0"},
        {"signal -1", {"--signal", "-1", out}, 2, "--signal: wants a length in seconds above 0"},
        {"signal nan", {"--signal", "nan", out}, 2, "--signal: wants a length in seconds above 0"},
        {"signal inf", {"--signal", "inf", out}, 2, "--signal: wants a length in seconds above 0"},
        {"signal over a week", {"--signal", "604801", out}, 2, "--signal: wants a length in seconds above 0"},
        {"signal shorter than a frame", {"--signal", "0.00001", out}, 2, "--signal: shorter than one frame at 48000 Hz"},
        {"signal with two files", {"--signal", "1", in, out}, 2, "with --signal, give at most OUT, not IN"},
        {"start sample nan", {"--clock", "virtual", "--start-at-sample", "nan", "--signal", "1", out}, 2,
         "--start-at-sample: wants a sample time of 0 or more, not nan"},
        {"start sample negative", {"--clock", "virtual", "--start-at-sample", "-1", "--signal", "1", out}, 2,
         "--start-at-sample: wants a sample time of 0 or more"},
        {"start sample beyond the host clock", {"--clock", "virtual", "--start-at-sample", "8.86e14", "--signal", "1", out},
         2, "--start-at-sample: at most "},
        {"start sample far beyond", {"--clock", "virtual", "--start-at-sample", "1e300", "--signal", "1", out}, 2,
         "--start-at-sample: at most "},
        {"empty HAL directory", {"--hal", file("empty").string(), in, out}, 1, "no plug-in"},
    };
    // The table holds only the path, so making the folder here is early enough. It must exist: the
    // case is about a folder with no plug-in in it, not about a missing one.
    fs::create_directories(file("empty"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CommandRun run = halhost(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        // The prefix must stand at the very start of standard error. With the newline count below,
        // this leaves room for exactly one line and nothing before it.
        EXPECT_EQ(run.err.rfind("halhost: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_LT(run.err.size(), 200u) << run.err;
        // Checked in every case, including those that name another OUT or none, so a run that
        // falls back to some default name in this place would also be caught.
        EXPECT_FALSE(fs::exists(file("out.wav")));
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
}

// Numbers are decimal however they are spelled: a leading 0 is no octal.
TEST_F(LoopCommandTest, NumbersAreDecimalWithLeadingZeros) {
    struct Case {
        std::vector<std::string> arguments;
        const char* shown;
    };
    // Each value would give another result if read as octal: 010 would be 8 frames or 8 seconds
    // (384000 frames, not 480000), and 01024 would be 532. The last case expects 1088, which is
    // 1024 plus one 64-frame buffer.
    const Case cases[] = {
        {{"--buffer", "0512", "--signal", "0.1"}, "512-frame buffers"},
        {{"--buffer", "010", "--signal", "0.1"}, "10-frame buffers"},
        {{"--buffer", "64", "--signal", "00.1"}, "played:      4800 frames"},
        {{"--buffer", "64", "--signal", "010"}, "played:      480000 frames"},
        {{"--buffer", "64", "--start-at-sample", "01024", "--signal", "0.1"}, "from sample time 1088"},
    };
    for (const auto& c : cases) {
        auto arguments = c.arguments;
        // Put in front so that all cases run on the virtual clock, which --start-at-sample
        // requires.
        arguments.insert(arguments.begin(), {"--clock", "virtual"});
        SCOPED_TRACE(c.shown);
        const CommandRun run = halhost(arguments);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find(c.shown), std::string::npos) << run.out;
    }
}

// The Feed at its own buffer size, across the range and either way round:
// every frame comes back, and the report gives both sizes and the latency
// the pair makes.
TEST_F(LoopCommandTest, TheFeedRunsAtItsOwnBufferSize) {
    // The two sizes are strings because they go straight onto the command line; buffers and
    // latency are the fragments the report must contain for that pair.
    struct Case {
        const char* microphone;
        const char* feed;
        const char* buffers;
        const char* latency;
    };
    // The latency is the sum of the two sizes, for example 64 + 4096 = 4160. The pairs cover
    // either side being larger, both ends of the range against each other, and 512 with 480, where
    // neither size divides the other. Equal sizes are reported in the short form, 2 x 512 = 1024.
    const Case cases[] = {
        {"4096", "64", "4096-frame microphone and 64-frame Feed buffers", "= 64-frame Feed buffer + 4096-frame microphone buffer"},
        {"64", "4096", "64-frame microphone and 4096-frame Feed buffers", "= 4096-frame Feed buffer + 64-frame microphone buffer"},
        {"512", "480", "512-frame microphone and 480-frame Feed buffers", "= 480-frame Feed buffer + 512-frame microphone buffer"},
        {"16384", "1", "16384-frame microphone and 1-frame Feed buffers", "= 1-frame Feed buffer + 16384-frame microphone buffer"},
        {"1", "16384", "1-frame microphone and 16384-frame Feed buffers", "= 16384-frame Feed buffer + 1-frame microphone buffer"},
        {"512", "512", "512-frame buffers", "expected 1024 = 2 x 512-frame buffers"},
    };
    writeSound(file("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, 24000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buffers);
        // --feed-buffer is given even when both sizes are 512, so the short wording in the last
        // case must come from the sizes being equal and not from the option being absent. out.wav
        // stays between cases, so each later run also replaces an existing recording.
        const CommandRun run = halhost({"--clock", "virtual", "--buffer", c.microphone, "--feed-buffer", c.feed,
                                        file("in.wav").string(), file("out.wav").string()});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find(c.buffers), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(c.latency), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("exact:       24000 input frames"), std::string::npos) << run.out;
        // The newline is part of the expected text: the verdict must end there, without an added
        // remark such as the one for silent input.
        EXPECT_NE(run.out.find("verdict:     MATCH: the microphone gave back the input unchanged\n"), std::string::npos)
            << run.out;
        // The recording holds the input after the silence before it.
        SF_INFO inInfo{};
        SF_INFO outInfo{};
        const auto input = stereoFloat(file("in.wav"), inInfo);
        const auto recording = stereoFloat(file("out.wav"), outInfo);
        const auto start = std::find_if(recording.begin(), recording.end(), [](float s) { return s != 0; });
        // Guards the comparison below, which would otherwise read past the end of a recording that
        // is too short.
        ASSERT_GE(recording.end() - start, static_cast<long>(input.size()));
        EXPECT_TRUE(std::equal(input.begin(), input.end(), start));
    }
}

// A socket bound at the path, as a server would leave one.
class BoundSocket {
public:
    // bind() is what creates the socket file; nothing listens on it. A constructor cannot use
    // ASSERT, so the outcome is kept for the test to ask through bound(). If socket() fails,
    // bind() on -1 fails too and bound() is false.
    explicit BoundSocket(const fs::path& path) : fd_(socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // copy() adds no terminator. The zeroed struct and the byte held back by the -1 supply it.
        path.string().copy(address.sun_path, sizeof address.sun_path - 1);
        bound_ = bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    // Closing does not remove the file; the path stays a socket in the file system.
    ~BoundSocket() { close(fd_); }
    bool bound() const { return bound_; }

private:
    int fd_;
    bool bound_ = false;
};

// Uses lstat, so a symbolic link is reported as a link and not as what it points to; the tests
// that expect a link to stay depend on this. A missing path gives 0, which equals none of the file
// types.
mode_t typeOf(const fs::path& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 ? (status.st_mode & S_IFMT) : 0;
}

// An OUT that is not a regular file is written into where the format can go
// there, and refused with one line otherwise; it is never replaced. A regular
// OUT is replaced whole, keeping its mode, whatever length of name it has.
TEST_F(LoopCommandTest, OutIsWrittenIntoOrRefusedByItsKind) {
    // 0.1 s is 4800 frames, or 38400 bytes as stereo float. This is where the bounds 4800u * 8
    // (bytes) and 4800u * 2 (samples) below come from; they are lower bounds, because the
    // recording also holds the silence before the signal.
    const std::vector<std::string> signal{"--clock", "virtual", "--signal", "0.1"};
    const auto run = [&](const std::string& out) {
        auto arguments = signal;
        arguments.push_back(out);
        return halhost(arguments);
    };

    for (const char* name : {"fifo.au", "fifo.ogg"}) {
        SCOPED_TRACE(std::string("a FIFO read by a reader, in a format that streams: ") + name);
        const fs::path fifo = file(name);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::string received;
        // Opening a FIFO waits until both ends are there, so the reader must be in a thread of its
        // own before the program starts. It reads until the writer closes, and received may be
        // looked at only after join().
        std::thread reader([&] {
            std::ifstream in(fifo, std::ios::binary);
            received.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        });
        const CommandRun written = run(fifo.string());
        reader.join();
        EXPECT_EQ(written.status, 0) << written.err;
        EXPECT_EQ(typeOf(fifo), S_IFIFO);
        // What came through decodes: 0.1 s and the silence before it.
        fs::remove(fifo);
        qvtest::writeFile(fifo, received);
        SF_INFO info{};
        EXPECT_GE(stereoFloat(fifo, info).size(), 4800u * 2);
        fs::remove(fifo);
    }
    for (const char* name : {"fifo.wav", "fifo.flac"}) {
        SCOPED_TRACE(std::string("a FIFO in a format that must seek back: refused before waiting for a reader: ") + name);
        const fs::path fifo = file(name);
        // No reader is started on purpose. An attempt to open this FIFO for writing would wait for
        // one, so the run coming back at all shows that the format was judged first.
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const CommandRun refused = run(fifo.string());
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, "halhost: cannot write '" + fifo.string() + "': " +
                                   (fifo.extension() == ".wav" ? "WAV" : "FLAC") +
                                   " cannot go into a FIFO, a pipe or a terminal; name OUT .au or .ogg\n");
        EXPECT_EQ(typeOf(fifo), S_IFIFO);
    }
    {
        SCOPED_TRACE("/dev/null, the machine's own");
        // A process running as root could really replace or change the device, so its device
        // number and mode are recorded first and compared afterwards.
        struct stat before {};
        ASSERT_EQ(stat("/dev/null", &before), 0);
        const CommandRun written = run("/dev/null");
        EXPECT_EQ(written.status, 0) << written.err;
        struct stat after {};
        ASSERT_EQ(stat("/dev/null", &after), 0);
        EXPECT_TRUE(S_ISCHR(after.st_mode));
        EXPECT_EQ(after.st_rdev, before.st_rdev);
        EXPECT_EQ(after.st_mode, before.st_mode);
    }
    {
        SCOPED_TRACE("a socket");
        const fs::path path = file("socket.wav");
        // Must stay in scope until the checks are done, so that the run meets a socket that is
        // still open.
        const BoundSocket socket(path);
        ASSERT_TRUE(socket.bound());
        const CommandRun refused = run(path.string());
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, "halhost: cannot write '" + path.string() +
                                   "': it is a socket; OUT is a file, a FIFO or a device such as /dev/null\n");
        EXPECT_EQ(typeOf(path), S_IFSOCK);
    }
    {
        SCOPED_TRACE("a private file keeps its mode");
        const fs::path path = file("private.wav");
        qvtest::writeFile(path, "old");
        // The mode is set explicitly because a newly created file would usually be readable by
        // others under a common umask; 0600 survives only if the run carries the old mode over.
        // The size check then shows that the three bytes "old" were really replaced.
        ASSERT_EQ(chmod(path.c_str(), 0600), 0);
        const CommandRun written = run(path.string());
        EXPECT_EQ(written.status, 0) << written.err;
        EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_GT(fs::file_size(path), 4800u * 8);
    }
    {
        SCOPED_TRACE("a link to a file: the file is replaced, the link stays");
        const fs::path target = file("target.wav");
        const fs::path link = file("link.wav");
        qvtest::writeFile(target, "old");
        fs::create_symlink(target, link);
        const CommandRun written = run(link.string());
        EXPECT_EQ(written.status, 0) << written.err;
        EXPECT_EQ(typeOf(link), S_IFLNK);
        EXPECT_GT(fs::file_size(target), 4800u * 8);
    }
    {
        SCOPED_TRACE("a link to nothing yet: the file it names is made, the link stays");
        const fs::path link = file("dangling.wav");
        // A relative target is resolved from the link's own folder, not from the directory the
        // program runs in, so the recording must turn up beside the link.
        fs::create_symlink("new-target.wav", link);
        const CommandRun written = run(link.string());
        EXPECT_EQ(written.status, 0) << written.err;
        EXPECT_EQ(typeOf(link), S_IFLNK);
        EXPECT_GT(fs::file_size(file("new-target.wav")), 4800u * 8);
    }
    {
        SCOPED_TRACE("a relative link in a folder, to a name beside the folder");
        fs::create_directory(file("sub"));
        const fs::path link = file("sub/x.wav");
        fs::create_symlink("../y.wav", link);
        const CommandRun written = run(link.string());
        EXPECT_EQ(written.status, 0) << written.err;
        EXPECT_EQ(typeOf(link), S_IFLNK);
        EXPECT_GT(fs::file_size(file("y.wav")), 4800u * 8);
        // leftovers() does not look into subfolders. One entry here means that the link alone is
        // left, with neither a temporary file nor a recording put in the wrong folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(file("sub")), fs::directory_iterator()), 1);
    }
    {
        SCOPED_TRACE("a link that goes round");
        // Each link names the other, so following them never reaches a file and the system gives
        // up with ELOOP, whose text is expected below.
        fs::create_symlink("round-b.wav", file("round-a.wav"));
        fs::create_symlink("round-a.wav", file("round-b.wav"));
        const CommandRun refused = run(file("round-a.wav").string());
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find("Too many levels of symbolic links"), std::string::npos) << refused.err;
        EXPECT_EQ(typeOf(file("round-a.wav")), S_IFLNK);
    }
    {
        SCOPED_TRACE("a name of 250 bytes");
        // 246 + 4 = 250 bytes, close to the usual limit of 255. A temporary name made by adding
        // more than five characters to this one would not fit, though OUT itself does.
        const fs::path path = file(std::string(246, 'n') + ".wav");
        const CommandRun written = run(path.string());
        EXPECT_EQ(written.status, 0) << written.err;
        EXPECT_TRUE(fs::is_regular_file(path));
    }
    {
        SCOPED_TRACE("a name longer than the file system takes");
        const fs::path path = file(std::string(300, 'n') + ".wav");
        const CommandRun refused = run(path.string());
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find("File name too long"), std::string::npos) << refused.err;
    }
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// OUT that is standard output, by any name, gets the recording; the report
// goes to standard error, apart from it. A pipe there is written directly.
TEST_F(LoopCommandTest, OutThatIsStandardOutputGetsTheRecordingAndTheReportGoesApart) {
    // The links carry the extension .au, which /dev/stdout and "-" lack. /dev/fd/1 is resolved by
    // whichever process opens it, so here it means the program's own descriptor 1.
    fs::create_symlink("/dev/stdout", file("stdout.au"));
    fs::create_symlink("/dev/fd/1", file("fd1.au"));
    struct Case {
        const char* what;
        const char* out;
        bool pipe;
    };
    const Case cases[] = {
        {"- into a file", "-", false},
        {"/dev/stdout into a file", "/dev/stdout", false},
        {"a link to /dev/stdout into a pipe", "stdout.au", true},
        {"a link to /dev/fd/1 into a pipe", "fd1.au", true},
    };
    const fs::path captured = file("captured");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Names that start with "/" or "-" are passed as they stand; the others are links in the
        // test's directory and need its path.
        const std::string out = c.out[0] == '/' || c.out[0] == '-' ? c.out : file(c.out).string();
        // In the piped form the shell would return the status of cat, so the braces save the
        // program's own status in a file beside the capture and the script exits with that. In the
        // other form exec replaces the shell, and the status is the program's already.
        const char* shell = c.pipe ? "out=$1; shift; { \"$@\"; echo $? > \"$out.status\"; } | cat > \"$out\"; exit $(cat \"$out.status\")"
                                   : "out=$1; shift; exec \"$@\" > \"$out\"";
        std::vector<std::string> arguments{"sh", "-c", shell, "sh", captured.string()};
        const auto loop = loopArguments({"--clock", "virtual", "--signal", "0.1", out});
        arguments.insert(arguments.end(), loop.begin(), loop.end());
        const CommandRun run = qvtest::runProgram(arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("verdict:     MATCH"), std::string::npos) << run.err;
        // The shell sends the program's standard output to the capture, and the report is expected
        // on standard error, so nothing may arrive here.
        EXPECT_EQ(run.out, "");
        SF_INFO info{};
        EXPECT_GE(stereoFloat(captured, info).size(), 4800u * 2) << c.what;
        fs::remove(captured);
        // This file exists only after a piped case. fs::remove simply returns false when there is
        // nothing to remove.
        fs::remove(file("captured.status"));
    }
}

// A run that fails, whether it played nothing or its input ended early,
// leaves OUT as it was; one whose input is silent matches, with a note that
// it shows nothing.
TEST_F(LoopCommandTest, AFailedRunLeavesOutAndASilentInputIsNoted) {
    writeSound(file("empty.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, 0);
    writeSound(file("cut.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, 9600);
    fs::resize_file(file("cut.wav"), fs::file_size(file("cut.wav")) / 2);
    {
        // The fields are frames, rate, channels, format, sections and seekable. The first does not
        // set the length: the file gets the 4800 frames written below, which are 9600 samples.
        // writeSound() cannot be used, as its ramp is never zero.
        SF_INFO info{48000, 48000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0, 0};
        SNDFILE* sound = sf_open(file("silent.wav").c_str(), SFM_WRITE, &info);
        ASSERT_NE(sound, nullptr);
        const std::vector<short> zeros(9600, 0);
        sf_writef_short(sound, zeros.data(), 4800);
        sf_close(sound);
    }
    struct Case {
        const char* in;
        int status;
        const char* verdict;
        bool outKept;
    };
    // The empty and the cut file must fail and keep OUT. The silent one succeeds, so its recording
    // replaces OUT even though the verdict carries a remark.
    const Case cases[] = {
        {"empty.wav", 1, "verdict:     NONE: nothing was played", true},
        {"cut.wav", 1, "verdict:     NONE: the host failed", true},
        {"silent.wav", 0, "verdict:     MATCH: the microphone gave back the input unchanged; but the input is silent "
                          "from start to end", false},
    };
    const fs::path out = file("out.wav");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // Filled again for each case, so that what one run did to OUT cannot decide the next.
        qvtest::writeFile(out, "what OUT held");
        const CommandRun run = halhost({"--clock", "virtual", file(c.in).string(), out.string()});
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_NE(run.out.find(c.verdict), std::string::npos) << run.out;
        // Comparing two truth values checks both directions: OUT must be unchanged where outKept
        // is true and must have changed where it is false.
        EXPECT_EQ(qvtest::readFile(out) == "what OUT held", c.outKept);
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
}

// As an ordinary user, an OUT that user may not replace is refused at the
// start, as cp would, before anything runs: a read-only file, another
// user's file in the user's own folder, and another user's file in a sticky
// folder such as /tmp (where the replacement would fail only at the end).
TEST_F(LoopCommandTest, OutAnOrdinaryUserMayNotReplaceIsRefusedAtTheStart) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user and to own the other user's files";
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv to run as an ordinary user";
    // Has to agree with the ids given to setpriv below, which are written out as text.
    const uid_t nobody = 65534;
    // The ordinary user needs to get through this directory. Without search permission every case
    // would end in "Permission denied", including the one that should succeed.
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    const fs::path own = file("own");
    const fs::path sticky = file("sticky");
    fs::create_directory(own);
    fs::create_directory(sticky);
    ASSERT_EQ(chown(own.c_str(), nobody, nobody), 0);
    // Everyone may create files here, but the sticky bit lets only a file's owner, the folder's
    // owner or root rename or delete it. The folder stays root's, so the test user has no such
    // right over theirs.wav.
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    struct Case {
        const char* what;
        fs::path out;
        uid_t owner;
        mode_t mode;
        const char* reason;
    };
    // In the third case the user may write the file and owns the folder, so replacing it would
    // work but change its owner; that is why it is refused with a different reason. A null reason
    // marks the one case that must succeed.
    const Case cases[] = {
        {"the user's own read-only file", own / "read-only.wav", nobody, 0444, "Permission denied"},
        {"another user's file the user may not write", own / "theirs.wav", 0, 0644, "Permission denied"},
        {"another user's file the user may write", own / "theirs-open.wav", 0, 0666,
         "it belongs to another user, and a recording put in its place would belong to you"},
        {"another user's file in a sticky folder", sticky / "theirs.wav", 0, 0666,
         "it belongs to another user, and a recording put in its place would belong to you"},
        {"the user's own file: replaced", own / "mine.wav", nobody, 0644, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qvtest::writeFile(c.out, "what OUT held");
        // The test runs as root, so a new file belongs to root at first. Owner and mode are set
        // after the content is written, and before the program starts as the other user.
        ASSERT_EQ(chown(c.out.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(chmod(c.out.c_str(), c.mode), 0);
        // Dropping the supplementary groups matters as well: otherwise the process would keep
        // root's group memberships and the rights that come with them.
        std::vector<std::string> arguments{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        const auto loop = loopArguments({"--clock", "virtual", "--signal", "0.1", c.out.string()});
        arguments.insert(arguments.end(), loop.begin(), loop.end());
        const CommandRun run = qvtest::runProgram(arguments);
        struct stat after {};
        ASSERT_EQ(stat(c.out.c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, c.owner);
        if (c.reason == nullptr) {
            EXPECT_EQ(run.status, 0) << run.out << run.err;
            EXPECT_NE(qvtest::readFile(c.out), "what OUT held");
            continue;
        }
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_EQ(run.err, "halhost: cannot write '" + c.out.string() + "': " + c.reason + "\n");
        // The tests that send signals wait for "loop: " as the sign that a run has begun. Its
        // absence here shows that the refusal came before any audio was played.
        EXPECT_EQ(run.out.find("loop:"), std::string::npos) << run.out;
        EXPECT_EQ(qvtest::readFile(c.out), "what OUT held");
        // The mask keeps the permission bits and drops the file type, which st_mode also holds.
        EXPECT_EQ(after.st_mode & 07777, c.mode);
    }
    // Both folders lie below the level that leftovers() looks at, so they are searched here.
    for (const auto& directory : {own, sticky}) {
        for (const auto& entry : fs::directory_iterator(directory)) {
            EXPECT_EQ(entry.path().filename().string().find("partial"), std::string::npos) << entry.path();
        }
    }
}

// A run whose report is lost fails with the reason, and nothing the program
// opens takes a standard descriptor it was started without: a FIFO at OUT
// would otherwise be descriptor 1, and the report would land in the
// recording.
TEST_F(LoopCommandTest, LostReportFailsWithItsReasonAndNeverReachesTheRecording) {
    struct Case {
        const char* redirection;  // applied by sh before halhost starts
        const char* err;
    };
    // /dev/full accepts an open but fails each write for lack of space, while a closed descriptor
    // fails with EBADF. open() hands out the lowest free number, so with 0 and 1 closed, files
    // opened by the program would land there unless it takes care. In the last case standard error
    // is closed too, so the status alone can tell of the failure.
    const Case cases[] = {
        {">/dev/full", "halhost: cannot write to standard output: No space left on device\n"},
        {">&-", "halhost: cannot write to standard output: Bad file descriptor\n"},
        {"<&- >&-", "halhost: cannot write to standard output: Bad file descriptor\n"},
        {"<&- >&- 2>&-", ""},
    };
    const fs::path fifo = file("fifo.au");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.redirection);
        std::string received;
        std::thread reader([&] {
            std::ifstream in(fifo, std::ios::binary);
            received.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        });
        // The redirection is joined to the script text because the shell must parse it; as an
        // argument it would reach the program as an ordinary word. exec makes the program inherit
        // exactly these descriptors.
        std::vector<std::string> arguments{"sh", "-c", std::string("exec \"$@\" ") + c.redirection, "sh"};
        const auto loop = loopArguments({"--clock", "virtual", "--signal", "0.1", fifo.string()});
        arguments.insert(arguments.end(), loop.begin(), loop.end());
        const CommandRun run = qvtest::runProgram(arguments);
        reader.join();
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
        // The AU mark must be the very first thing received, so no report text came before the
        // header. The size check and the two searches below cover the rest: the whole 4800 frames
        // arrived, with no line of the report or of an error among them.
        EXPECT_EQ(received.substr(0, 4), ".snd");
        EXPECT_GT(received.size(), 4800u * 8);
        EXPECT_EQ(received.find("loop:"), std::string::npos);
        EXPECT_EQ(received.find("halhost"), std::string::npos);
    }
}

// Whatever signal ends a run, OUT keeps what it held and no temporary file
// is left: a signal that would end the process ends the run instead (status
// 1, naming it); SIGKILL cannot be caught, and the unnamed temporary file
// goes with the process.
TEST_F(LoopCommandTest, NoSignalLeavesATemporaryFileOrAHalfRecording) {
    struct Case {
        int signal;
        int status;
        const char* line;
    };
    // The caught signals end in a normal exit with status 1. SIGKILL leaves no chance to print, so
    // its line is empty and its status follows the shell's convention, 128 + 9 = 137.
    const Case cases[] = {
        {SIGHUP, 1, "halhost: ended by SIGHUP; OUT was left as it was\n"},
        {SIGINT, 1, "halhost: ended by SIGINT; OUT was left as it was\n"},
        {SIGTERM, 1, "halhost: ended by SIGTERM; OUT was left as it was\n"},
        {SIGUSR1, 1, "halhost: ended by SIGUSR1; OUT was left as it was\n"},
        {SIGALRM, 1, "halhost: ended by SIGALRM; OUT was left as it was\n"},
        {SIGPIPE, 1, "halhost: ended by SIGPIPE; OUT was left as it was\n"},
        {SIGKILL, 128 + SIGKILL, ""},
    };
    const fs::path out = file("kept.wav");
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        qvtest::writeFile(out, "what OUT held");
        // There is no virtual clock here: the run takes 60 s of real time, so it is certain to be
        // still recording when the signal arrives.
        qvtest::RunningProgram loop(loopArguments({"--signal", "60", out.string()}));
        // The signal must not be sent before the run has begun, or it would test the program's
        // start instead of its recording.
        ASSERT_TRUE(loop.waitForOutput("loop: ")) << loop.err();
        // Well into the recording, so that the temporary file holds audio.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(loop.signalAndWait(c.signal), c.status);
        const std::string err = loop.err();
        // Compares everything from the first "halhost: " to the end, so other output may come
        // before it but nothing may follow. Without such a line the result is an empty string,
        // which is what SIGKILL expects.
        EXPECT_EQ(err.substr(err.find("halhost: ") == std::string::npos ? err.size() : err.find("halhost: ")), c.line)
            << err;
        EXPECT_EQ(qvtest::readFile(out), "what OUT held");
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
}

// Waits until the process is blocked opening a FIFO (Linux names that wait
// "wait_for_partner"); where the kernel does not name it, waits long enough.
void waitUntilOpeningAFifo(pid_t pid) {
    const fs::path wchan = "/proc/" + std::to_string(pid) + "/wchan";
    // At most 1000 rounds of 10 ms, about 10 s. After that it returns without failing, and the
    // test goes on to send its signal.
    for (int i = 0; i < 1000; ++i) {
        const std::string waiting = qvtest::readFile(wchan);
        if (waiting == "wait_for_partner") return;
        // "0" means that the kernel gives no name, but a process that is still running reads the
        // same. It is therefore accepted only after 101 waits, about one second, by which time the
        // program should have reached the FIFO.
        if (waiting == "0" && i > 100) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The line a signal ends a run with names the signal and says what became
// of OUT, wherever the run was: opening a FIFO (OUT or IN), writing into one,
// or printing the report after OUT was put in place. A signal the program was
// started with ignored (nohup) stays ignored.
TEST_F(LoopCommandTest, ASignalsLineSaysWhatBecameOfOut) {
    const fs::path fifoOut = file("fifo.au");
    const fs::path fifoIn = file("fifo-in.wav");
    ASSERT_EQ(mkfifo(fifoOut.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(fifoIn.c_str(), 0600), 0);
    // Returns the text from the first "halhost: " to the end, so a second such line would make the
    // comparison fail. Without one it returns all of standard error, which then shows up in the
    // failure message.
    const auto lastLine = [](const std::string& err) {
        const size_t at = err.find("halhost: ");
        return at == std::string::npos ? err : err.substr(at);
    };
    {
        SCOPED_TRACE("opening a FIFO at OUT that no one reads");
        qvtest::RunningProgram loop(loopArguments({"--signal", "1", fifoOut.string()}));
        // Until the program blocks in open() there is nothing to interrupt. Waiting for "loop: "
        // would not work, since the run has not begun while the FIFO is being opened.
        waitUntilOpeningAFifo(loop.pid());
        EXPECT_EQ(loop.signalAndWait(SIGTERM), 1);
        EXPECT_EQ(lastLine(loop.err()), "halhost: ended by SIGTERM; OUT was left as it was\n");
    }
    {
        SCOPED_TRACE("opening a FIFO at IN that no one writes");
        qvtest::writeFile(file("out.wav"), "what OUT held");
        // Here OUT is a regular file that already holds something, so the run must leave it alone
        // although it never got as far as reading IN.
        qvtest::RunningProgram loop(loopArguments({fifoIn.string(), file("out.wav").string()}));
        waitUntilOpeningAFifo(loop.pid());
        EXPECT_EQ(loop.signalAndWait(SIGINT), 1);
        EXPECT_EQ(lastLine(loop.err()), "halhost: ended by SIGINT; OUT was left as it was\n");
        EXPECT_EQ(qvtest::readFile(file("out.wav")), "what OUT held");
    }
    {
        SCOPED_TRACE("writing into a FIFO at OUT");
        std::string received;
        std::thread reader([&] {
            std::ifstream in(fifoOut, std::ios::binary);
            received.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        });
        qvtest::RunningProgram loop(loopArguments({"--signal", "60", fifoOut.string()}));
        ASSERT_TRUE(loop.waitForOutput("loop: ")) << loop.err();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(loop.signalAndWait(SIGTERM), 1);
        // The end of the program closes the writing end, which gives the reader its end of file.
        // Only then is received complete and free to be read.
        reader.join();
        EXPECT_EQ(lastLine(loop.err()), "halhost: ended by SIGTERM; OUT got the recording up to then\n");
        // A FIFO cannot be put back as it was, so the line says that OUT got part of the
        // recording, and the bytes must begin with the AU mark.
        EXPECT_EQ(received.substr(0, 4), ".snd");
    }
    {
        SCOPED_TRACE("the report's reader gone after OUT was put in place");
        int ends[2];
        // Close-on-exec: the program gets only the end it writes to.
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        const fs::path out = file("complete.wav");
        qvtest::RunningProgram loop(loopArguments({"--signal", "1", out.string()}), {std::nullopt, ends[1]});
        // This process's copy of the writing end has to go, or the loop below would never see an
        // end of file if the program stopped before printing a line.
        close(ends[1]);
        // The first line, then the reader goes (as `| head -1` does).
        char byte = 0;
        // Reads one byte at a time so as not to go beyond the first line, and stops on end of file
        // or an error as well.
        while (read(ends[0], &byte, 1) == 1 && byte != '\n') {
        }
        // With the last reading end closed, the program's next write to its standard output raises
        // SIGPIPE. The 1 s recording runs in real time, so the rest of the report is still to
        // come.
        close(ends[0]);
        // Only waits, since the signal comes from the program's own write and not from the test.
        EXPECT_EQ(loop.wait(), 1);
        EXPECT_EQ(lastLine(loop.err()), "halhost: ended by SIGPIPE after the whole recording was put at OUT\n");
        SF_INFO info{};
        // At least one full second of stereo, 48000 * 2 samples: the recording is whole even
        // though the run ended with status 1.
        EXPECT_GE(stereoFloat(out, info).size(), 48000u * 2);
    }
    {
        SCOPED_TRACE("SIGHUP ignored from the start, as under nohup");
        const fs::path out = file("kept.wav");
        qvtest::writeFile(out, "what OUT held");
        // The empty trap sets SIGHUP to be ignored, and an ignored signal stays ignored across
        // exec. exec also keeps the process id, so the signals sent below reach the program and
        // not a shell around it.
        std::vector<std::string> arguments{"sh", "-c", "trap '' HUP; exec \"$@\"", "sh"};
        const auto loopArgs = loopArguments({"--signal", "60", out.string()});
        arguments.insert(arguments.end(), loopArgs.begin(), loopArgs.end());
        qvtest::RunningProgram loop(arguments);
        ASSERT_TRUE(loop.waitForOutput("loop: ")) << loop.err();
        // Sent with plain kill() because signalAndWait() would wait for an end that must not come.
        ASSERT_EQ(kill(loop.pid(), SIGHUP), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Still running: the run ends only on the next signal, which it names.
        EXPECT_EQ(loop.signalAndWait(SIGTERM), 1);
        EXPECT_EQ(lastLine(loop.err()), "halhost: ended by SIGTERM; OUT was left as it was\n");
        EXPECT_EQ(qvtest::readFile(out), "what OUT held");
    }
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

}  // namespace
