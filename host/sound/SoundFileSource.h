// A sound file read with libsndfile in blocks, as stereo 32-bit float: any
// format libsndfile reads, mono duplicated to both channels, integers scaled
// to float. Only the device's sample rate is taken: the host does not
// resample. It is read once, front to back, so it may be a pipe.
#pragma once

#include <sndfile.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sound/FrameSource.h"

namespace halhost {

class SoundFileSource final : public FrameSource {
public:
    // Throws std::runtime_error with a one-line reason: unreadable, another
    // sample rate (with how to convert), more than two channels.
    SoundFileSource(const std::filesystem::path& file, double sampleRate);
    ~SoundFileSource() override;
    SoundFileSource(const SoundFileSource&) = delete;
    SoundFileSource& operator=(const SoundFileSource&) = delete;

    size_t read(float* interleaved, size_t frames) override;
    uint64_t length() const override { return length_; }

    // One line saying what was converted on the way in, empty when nothing.
    const std::string& conversion() const { return conversion_; }

private:
    // Reads from the file itself; throws when reading fails.
    size_t readFile(float* interleaved, size_t frames);

    std::filesystem::path file_;
    SNDFILE* sound_ = nullptr;
    SF_INFO info_{};
    uint64_t length_ = kUnknownLength;
    std::string conversion_;
    std::vector<float> monoBlock_;
    // Frames read ahead and not handed out yet, from aheadNext_ to
    // aheadEnd_; empty for a file that cannot seek (a pipe).
    std::vector<float> readAhead_;
    size_t aheadNext_ = 0;
    size_t aheadEnd_ = 0;
    bool aheadEnded_ = false;
};

}  // namespace halhost
