// The recording, written with libsndfile in the format OUT's extension names
// (32-bit float WAV by default). It is written to a temporary file beside
// OUT and renamed onto OUT only when complete, so a failed run leaves
// nothing half-written at OUT.
#pragma once

#include <sndfile.h>

#include <filesystem>
#include <string>

#include "sound/FrameSink.h"
#include "sound/FrameSource.h"

namespace halhost {

class SoundFileSink final : public FrameSink {
public:
    // Throws std::runtime_error with a one-line reason when OUT cannot be
    // written (no such directory, no right to write, unknown extension).
    SoundFileSink(const std::filesystem::path& file, int sampleRate);
    // Without commit(), removes the temporary file.
    ~SoundFileSink() override;
    SoundFileSink(const SoundFileSink&) = delete;
    SoundFileSink& operator=(const SoundFileSink&) = delete;

    void write(const float* interleaved, size_t frames) override;
    // Finishes the file and puts it in place at OUT.
    void commit();

    // One line when the format cannot hold 32-bit float, empty otherwise.
    const std::string& conversion() const { return conversion_; }

private:
    std::filesystem::path file_;
    std::filesystem::path temporary_;
    SNDFILE* sound_ = nullptr;
    std::string conversion_;
};

}  // namespace halhost
