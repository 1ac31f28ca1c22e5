// The length a sound file's header announces, read from the header's own
// bytes: libsndfile, given a file cut short, reports only the frames that are
// there, so a cut file would otherwise look whole.
#pragma once

#include <cstdint>
#include <string_view>

namespace halhost {

struct HeaderLength {
    enum class Kind {
        // No container this reader knows, or no length in it (a reader
        // then goes by what libsndfile reports).
        notKnown,
        // The header gives the length of its sound data.
        frames,
        // The header says the length is unknown, as a writer into a pipe,
        // which cannot come back to fill it in, leaves it.
        unknown,
    };
    Kind kind = Kind::notKnown;
    uint64_t frames = 0;
};

// True for the sizes a writer into a pipe leaves in a WAV's data chunk,
// since it cannot come back to fill in the real one: all ones (ffmpeg and
// most tools) or sox's 0x7ffff000.
bool isUnknownDataSize(uint64_t size);

// `front` is the start of the file (the first 64 KiB do for every container
// written by common tools), `fileSize` its whole size; `framesThere` the
// frames libsndfile found, `bytesPerFrame` the size of one frame of the
// file's encoding, or 0 for an encoding whose frames vary in size.
// Knows WAV (RIFF and RIFX), RF64, Wave64, AIFF and AIFF-C, AU and CAF.
HeaderLength headerLength(std::string_view front, uint64_t fileSize, uint64_t framesThere, uint32_t bytesPerFrame);

}  // namespace halhost
