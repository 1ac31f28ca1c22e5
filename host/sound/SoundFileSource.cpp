#include "sound/SoundFileSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "sound/HeaderLength.h"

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

// The bytes one frame of the encoding takes, 0 for an encoding whose frames
// vary in size.
uint32_t bytesPerFrame(const SF_INFO& info) {
    uint32_t bytes = 0;
    switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW: bytes = 1; break;
    case SF_FORMAT_PCM_16: bytes = 2; break;
    case SF_FORMAT_PCM_24: bytes = 3; break;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: bytes = 4; break;
    case SF_FORMAT_DOUBLE: bytes = 8; break;
    default: return 0;
    }
    return bytes * static_cast<uint32_t>(info.channels);
}

// A length beyond this many frames (about 185 years at 48 kHz) is no real
// length: a stream's "unknown" read as a number (AU's all ones, counted
// against the unbounded length of a pipe).
constexpr uint64_t kLargestBelievedLength = uint64_t{1} << 48;

// True when a WAV's data chunk gives the size a writer into a pipe leaves
// there. libsndfile reading a pipe keeps the header to itself and says this
// only in its log.
bool pipeAnnouncesUnknownLength(SNDFILE* sound, int format) {
    const int type = format & SF_FORMAT_TYPEMASK;
    if (type != SF_FORMAT_WAV && type != SF_FORMAT_WAVEX) return false;
    std::string log(8192, '\0');
    sf_command(sound, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    const size_t at = log.find("\ndata : ");
    unsigned long long size = 0;
    if (at == std::string::npos || std::sscanf(log.c_str() + at + 8, "%llu", &size) != 1) return false;
    return isUnknownDataSize(size);
}

// Containers libsndfile cannot read front to back: it seeks for a CAF's
// data, a FLAC's frames and an RF64's sizes, and a Wave64's length reaches it
// only from the file's size. Through a pipe they would give too few frames,
// none, or a length that cannot be checked.
const char* needsAFile(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_CAF: return "CAF";
    case SF_FORMAT_FLAC: return "FLAC";
    case SF_FORMAT_RF64: return "RF64";
    case SF_FORMAT_W64: return "Wave64";
    default: return nullptr;
    }
}

// The length the file announces. A file that can seek has its header read
// here, since libsndfile counts only the frames a cut file still holds; a
// pipe's header is libsndfile's alone, and it reports the header's claim.
uint64_t announcedLength(int descriptor, bool seekable, SNDFILE* sound, const SF_INFO& info) {
    if (info.frames < 0 || info.frames == SF_COUNT_MAX) return kUnknownLength;
    const auto frames = static_cast<uint64_t>(info.frames);
    if (!seekable) {
        if (frames > kLargestBelievedLength || pipeAnnouncesUnknownLength(sound, info.format)) return kUnknownLength;
        return frames;
    }
    struct stat status {};
    std::string front(65536, '\0');
    const ssize_t got = pread(descriptor, front.data(), front.size(), 0);
    if (got <= 0 || fstat(descriptor, &status) != 0) return frames;
    front.resize(static_cast<size_t>(got));
    const HeaderLength claim = headerLength(front, static_cast<uint64_t>(status.st_size), frames, bytesPerFrame(info));
    switch (claim.kind) {
    case HeaderLength::Kind::unknown: return kUnknownLength;
    // A header that promises more than the file holds is believed: the
    // input then ends early, and the loop says so.
    case HeaderLength::Kind::frames: return std::max(frames, claim.frames);
    case HeaderLength::Kind::notKnown: break;
    }
    return frames;
}

}  // namespace

SoundFileSource::SoundFileSource(const std::filesystem::path& file, double sampleRate) : file_(file) {
    const std::string name = std::string("'").append(file.string()).append("'");
    if (std::filesystem::is_directory(file)) throw std::runtime_error("cannot read " + name + ": it is a directory");
    // Opened here, so that the header can be read beside libsndfile, which
    // takes the descriptor over; "-" is standard input, as for libsndfile
    // and most tools.
    const int descriptor =
        file == "-" ? fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0) : open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) throw std::runtime_error("cannot read " + name + ": " + std::strerror(errno));
    // libsndfile says a FLAC stream is seekable even from a pipe.
    const bool seekable = lseek(descriptor, 0, SEEK_CUR) >= 0;
    sound_ = sf_open_fd(descriptor, SFM_READ, &info_, SF_TRUE);
    if (sound_ == nullptr) {
        close(descriptor);
        // libsndfile fails to open a FLAC stream from a pipe (it reads ahead
        // and seeks back), before it could say the container.
        throw std::runtime_error("cannot read " + name + ": " + sf_strerror(nullptr) +
                                 (seekable ? "" : "; CAF, FLAC, RF64 and Wave64 cannot be read from a pipe"));
    }
    try {
        if (info_.samplerate != static_cast<int>(std::lround(sampleRate))) {
            throw std::runtime_error(name + " is sampled at " + std::to_string(info_.samplerate) +
                                     " Hz; the microphone runs at " + rateText(sampleRate) +
                                     " Hz only. Convert it first, for example: sox " + name + " -r " +
                                     rateText(sampleRate) + " converted.wav");
        }
        if (info_.channels < 1 || info_.channels > static_cast<int>(qvfacts::kChannels)) {
            throw std::runtime_error(name + " has " + std::to_string(info_.channels) +
                                     " channels; the microphone carries 2. Mix it down first, for example: sox " +
                                     name + " -c 2 stereo.wav");
        }
        if (const char* container = seekable ? nullptr : needsAFile(info_.format)) {
            throw std::runtime_error("cannot read " + name + ": " + container +
                                     " cannot be read from a pipe; give IN as a file, or as WAV, AIFF or AU");
        }
        // A stream read from a pipe may not know its length, or say so in
        // its header; it is played until it ends.
        length_ = announcedLength(descriptor, seekable, sound_, info_);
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
    if (info_.seekable) readAhead_.resize(qvfacts::kChannels * kReadAheadFrames);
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
                const size_t got = readFile(interleaved + qvfacts::kChannels * done, want);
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
        std::memcpy(interleaved + qvfacts::kChannels * done, &readAhead_[qvfacts::kChannels * aheadNext_],
                    span * qvfacts::kChannels * sizeof(float));
        aheadNext_ += span;
        done += span;
    }
    return done;
}

size_t SoundFileSource::readFile(float* interleaved, size_t frames) {
    size_t done = 0;
    if (info_.channels == static_cast<int>(qvfacts::kChannels)) {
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
