// The recording, written with libsndfile in the format OUT's extension names
// (32-bit float WAV by default), through an OutputFile: a regular OUT is
// replaced only when the recording is complete, a FIFO or a device is written
// into directly and never replaced.
#pragma once

#include <sndfile.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sound/FrameSink.h"
#include "sound/FrameSource.h"
#include "sound/OutputFile.h"

namespace halhost {

class SoundFileSink final : public FrameSink {
public:
    // Throws std::runtime_error with a one-line reason when OUT cannot be
    // written (no such directory, no right to write, unknown extension, a
    // socket, a FIFO for a format that needs to seek back).
    SoundFileSink(const std::filesystem::path& file, int sampleRate);
    // Without commit(), leaves OUT as it was.
    ~SoundFileSink() override;
    SoundFileSink(const SoundFileSink&) = delete;
    SoundFileSink& operator=(const SoundFileSink&) = delete;

    void write(const float* interleaved, size_t frames) override;
    // Finishes the file and puts it in place at OUT.
    void commit();

    // True when OUT is a FIFO or a device, written into as the recording
    // comes rather than replaced at the end.
    bool direct() const { return output_->direct(); }
    // One line when the format cannot hold 32-bit float, empty otherwise.
    const std::string& conversion() const { return conversion_; }

private:
    // Writes the frames kept so far; throws when writing fails.
    void flush();
    void writeFile(const float* interleaved, size_t frames);

    std::filesystem::path file_;
    std::optional<OutputFile> output_;
    SNDFILE* sound_ = nullptr;
    std::string conversion_;
    // Recorded frames not written yet, pendingFrames_ of them; empty for an
    // OUT written as it comes.
    std::vector<float> pending_;
    size_t pendingFrames_ = 0;
};

}  // namespace halhost
