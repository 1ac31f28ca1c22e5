#include "sound/SoundFileSource.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace halhost {
namespace {

// Frames a mono file is read in at a time before they are spread to stereo.
constexpr size_t kMonoBlockFrames = 4096;
// Frames a file that can seek is read ahead in: libsndfile reads with one
// system call per request, and a loop asks for one IO buffer at a time.
constexpr size_t kReadAheadFrames = 8192;

std::string sampleKind(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return "8-bit integer";
    case SF_FORMAT_PCM_16: return "16-bit integer";
    case SF_FORMAT_PCM_24: return "24-bit integer";
    case SF_FORMAT_PCM_32: return "32-bit integer";
    case SF_FORMAT_FLOAT: return "32-bit float";
    case SF_FORMAT_DOUBLE: return "64-bit float";
    default: return "compressed";
    }
}

std::string rateText(double rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", rate);
    return text;
}

// The frames a file's header announces when it claims more sound data than
// the file holds. libsndfile then reads only what is there and says so in
// its log only ("data : <claimed bytes> (should be <bytes there>)"), so the
// claim is taken from there; 0 when the header claims no more.
uint64_t claimedFrames(SNDFILE* sound, sf_count_t framesThere) {
    if (framesThere <= 0) return 0;
    std::string log(8192, '\0');
    sf_command(sound, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    for (const char* chunk : {"\ndata : ", "\nSSND : "}) {
        const size_t at = log.find(chunk);
        if (at == std::string::npos) continue;
        unsigned long long claimed = 0;
        unsigned long long there = 0;
        if (std::sscanf(log.c_str() + at + std::strlen(chunk), "%llu (should be %llu)", &claimed, &there) != 2 ||
            claimed <= there || there == 0) {
            continue;
        }
        const double bytesPerFrame = static_cast<double>(there) / static_cast<double>(framesThere);
        return static_cast<uint64_t>(static_cast<double>(claimed) / bytesPerFrame);
    }
    return 0;
}

// True when a WAV's data chunk gives the size that a writer into a pipe
// puts there because it cannot come back to fill in the real one: all ones
// (ffmpeg and others) or 0x7ffff000 (sox). Such a stream is read to its end.
bool announcesUnknownLength(SNDFILE* sound, int format) {
    const int type = format & SF_FORMAT_TYPEMASK;
    if (type != SF_FORMAT_WAV && type != SF_FORMAT_WAVEX) return false;
    std::string log(8192, '\0');
    sf_command(sound, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    const size_t at = log.find("\ndata : ");
    unsigned long long size = 0;
    if (at == std::string::npos || std::sscanf(log.c_str() + at + 8, "%llu", &size) != 1) return false;
    return size == 0xFFFFFFFFull || size == 0x7ffff000ull;
}

}  // namespace

SoundFileSource::SoundFileSource(const std::filesystem::path& file, double sampleRate) : file_(file) {
    const std::string name = "'" + file.string() + "'";
    if (std::filesystem::is_directory(file)) throw std::runtime_error("cannot read " + name + ": it is a directory");
    sound_ = sf_open(file.c_str(), SFM_READ, &info_);
    if (sound_ == nullptr) throw std::runtime_error("cannot read " + name + ": " + sf_strerror(nullptr));
    try {
        if (info_.samplerate != static_cast<int>(std::lround(sampleRate))) {
            throw std::runtime_error(name + " is sampled at " + std::to_string(info_.samplerate) +
                                     " Hz; the microphone runs at " + rateText(sampleRate) +
                                     " Hz only. Convert it first, for example: sox " + name + " -r " +
                                     rateText(sampleRate) + " converted.wav");
        }
        if (info_.channels < 1 || info_.channels > static_cast<int>(kLoopChannels)) {
            throw std::runtime_error(name + " has " + std::to_string(info_.channels) +
                                     " channels; the microphone carries 2. Mix it down first, for example: sox " +
                                     name + " -c 2 stereo.wav");
        }
        // A stream read from a pipe may not know its length, or say so in
        // its header; it is played until it ends.
        if (info_.frames >= 0 && info_.frames != SF_COUNT_MAX && !announcesUnknownLength(sound_, info_.format)) {
            // A header that promises more than the file holds is believed:
            // the input then ends early, and the loop says so.
            length_ = std::max(static_cast<uint64_t>(info_.frames), claimedFrames(sound_, info_.frames));
        }
    } catch (...) {
        sf_close(sound_);
        throw;
    }
    const bool mono = info_.channels == 1;
    const bool floatSamples = (info_.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT;
    if (mono || !floatSamples) {
        conversion_ = "IN is " + sampleKind(info_.format) + (mono ? " mono" : " stereo") +
                      ": converted to stereo 32-bit float" + (mono ? " (the one channel on both sides)" : "");
    }
    if (mono) monoBlock_.resize(kMonoBlockFrames);
    // A pipe is read as it comes, each request on its own: a reader ahead
    // of it would wait for frames not yet needed.
    if (info_.seekable) readAhead_.resize(kLoopChannels * kReadAheadFrames);
}

SoundFileSource::~SoundFileSource() { sf_close(sound_); }

size_t SoundFileSource::read(float* interleaved, size_t frames) {
    if (readAhead_.empty()) return readFile(interleaved, frames);
    size_t done = 0;
    while (done < frames) {
        if (aheadNext_ == aheadEnd_) {
            if (aheadEnded_) break;
            // A request as large as the block needs no copy through it.
            if (frames - done >= kReadAheadFrames) {
                const size_t want = frames - done;
                const size_t got = readFile(interleaved + kLoopChannels * done, want);
                done += got;
                aheadEnded_ = got < want;
                break;
            }
            aheadNext_ = 0;
            aheadEnd_ = readFile(readAhead_.data(), kReadAheadFrames);
            aheadEnded_ = aheadEnd_ < kReadAheadFrames;
            if (aheadEnd_ == 0) break;
        }
        const size_t span = std::min(frames - done, aheadEnd_ - aheadNext_);
        std::memcpy(interleaved + kLoopChannels * done, &readAhead_[kLoopChannels * aheadNext_],
                    span * kLoopChannels * sizeof(float));
        aheadNext_ += span;
        done += span;
    }
    return done;
}

size_t SoundFileSource::readFile(float* interleaved, size_t frames) {
    size_t done = 0;
    if (info_.channels == static_cast<int>(kLoopChannels)) {
        done = static_cast<size_t>(sf_readf_float(sound_, interleaved, static_cast<sf_count_t>(frames)));
    } else {
        while (done < frames) {
            const size_t want = std::min(frames - done, monoBlock_.size());
            const auto got = static_cast<size_t>(sf_readf_float(sound_, monoBlock_.data(), static_cast<sf_count_t>(want)));
            for (size_t i = 0; i < got; ++i) {
                interleaved[2 * (done + i)] = monoBlock_[i];
                interleaved[2 * (done + i) + 1] = monoBlock_[i];
            }
            done += got;
            if (got < want) break;
        }
    }
    if (done < frames && sf_error(sound_) != SF_ERR_NO_ERROR) {
        throw std::runtime_error("cannot read '" + file_.string() + "': " + sf_strerror(sound_));
    }
    return done;
}

}  // namespace halhost
