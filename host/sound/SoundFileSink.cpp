#include "sound/SoundFileSink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace halhost {
namespace {

struct Container {
    const char* extension;
    int major;
    const char* name;
    // Written front to back without seeking back to finish the header, so
    // it can go into a FIFO, a pipe or a terminal.
    bool streams;
};

// WAV is written as RF64 that turns itself back into plain WAV when the file
// stays under 4 GiB, so a recording of several hours still fits.
// Frames a regular OUT is written in at a time.
constexpr size_t kPendingFrames = 8192;

constexpr std::array<Container, 9> kContainers{{
    {".wav", SF_FORMAT_RF64, "WAV", false},
    {".rf64", SF_FORMAT_RF64, "RF64", false},
    {".w64", SF_FORMAT_W64, "Wave64", false},
    {".aif", SF_FORMAT_AIFF, "AIFF", false},
    {".aiff", SF_FORMAT_AIFF, "AIFF", false},
    {".caf", SF_FORMAT_CAF, "CAF", false},
    // libsndfile's FLAC encoder goes back to the stream's header at the end;
    // where it cannot, it writes the header again where it is, which leaves
    // a stream no decoder follows.
    {".flac", SF_FORMAT_FLAC, "FLAC", false},
    {".au", SF_FORMAT_AU, "AU", true},
    {".ogg", SF_FORMAT_OGG, "Ogg Vorbis", true},
}};

// The sample encodings tried in turn: float first, as the microphone gives.
constexpr std::array<std::pair<int, const char*>, 4> kEncodings{{
    {SF_FORMAT_FLOAT, "32-bit float"},
    {SF_FORMAT_PCM_24, "24-bit integer"},
    {SF_FORMAT_PCM_16, "16-bit integer"},
    {SF_FORMAT_VORBIS, "Vorbis"},
}};

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

SoundFileSink::SoundFileSink(const std::filesystem::path& file, int sampleRate) : file_(file) {
    const std::string name = "'" + file.string() + "'";
    const std::string extension = lower(file.extension().string());
    const Container* container = &kContainers[0];
    if (!extension.empty()) {
        const auto found = std::find_if(kContainers.begin(), kContainers.end(),
                                        [&](const Container& c) { return extension == c.extension; });
        if (found == kContainers.end()) {
            throw std::runtime_error("cannot write " + name + ": unknown sound file extension '" + extension +
                                     "' (use .wav, .flac, .aiff, .caf, .w64, .rf64, .au or .ogg)");
        }
        container = &*found;
    }

    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = static_cast<int>(qvfacts::kChannels);
    const char* encoding = nullptr;
    for (const auto& [subtype, encodingName] : kEncodings) {
        info.format = container->major | subtype;
        if (sf_format_check(&info)) {
            encoding = encodingName;
            break;
        }
    }
    if (encoding == nullptr) throw std::runtime_error("cannot write " + name + ": libsndfile cannot write " + container->name);
    if (std::strcmp(encoding, "32-bit float") != 0) {
        conversion_ = std::string("OUT is ") + container->name + ", which holds no 32-bit float: written as " + encoding;
    }

    const auto unseekable = [&] {
        return std::runtime_error("cannot write " + name + ": " + container->name +
                                  " cannot go into a FIFO, a pipe or a terminal; name OUT .au or .ogg");
    };
    // Before opening it: opening a FIFO waits for its reader. "-" is
    // standard output even where a file of that name lies here.
    struct stat status {};
    if (!container->streams &&
        (file == "-" ? fstat(STDOUT_FILENO, &status) : stat(file.c_str(), &status)) == 0 &&
        S_ISFIFO(status.st_mode)) {
        throw unseekable();
    }
    output_.emplace(file);
    if (!output_->seekable() && !container->streams) throw unseekable();
    // The descriptor stays the OutputFile's: it still has to put the file
    // in place after libsndfile is done.
    sound_ = sf_open_fd(output_->descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (sound_ == nullptr) throw std::runtime_error("cannot write " + name + ": " + sf_strerror(nullptr));
    if (container->major == SF_FORMAT_RF64) {
        sf_command(sound_, SFC_RF64_AUTO_DOWNGRADE, nullptr, container == &kContainers[0] ? SF_TRUE : SF_FALSE);
    }
    // A file is written in blocks: libsndfile writes with one system call
    // per request, and the loop hands over one IO buffer at a time. A FIFO,
    // a pipe or a device gets each buffer as it comes, for a listener there.
    if (output_->seekable()) pending_.resize(qvfacts::kChannels * kPendingFrames);
}

SoundFileSink::~SoundFileSink() {
    if (sound_ != nullptr) sf_close(sound_);
}

void SoundFileSink::write(const float* interleaved, size_t frames) {
    if (pending_.empty()) {
        writeFile(interleaved, frames);
        return;
    }
    const size_t capacity = pending_.size() / qvfacts::kChannels;
    if (pendingFrames_ + frames > capacity) flush();
    if (frames >= capacity) {
        writeFile(interleaved, frames);
        return;
    }
    std::memcpy(&pending_[qvfacts::kChannels * pendingFrames_], interleaved, frames * qvfacts::kChannels * sizeof(float));
    pendingFrames_ += frames;
}

void SoundFileSink::flush() {
    const size_t frames = pendingFrames_;
    pendingFrames_ = 0;
    if (frames > 0) writeFile(pending_.data(), frames);
}

void SoundFileSink::writeFile(const float* interleaved, size_t frames) {
    const auto written = sf_writef_float(sound_, interleaved, static_cast<sf_count_t>(frames));
    if (written != static_cast<sf_count_t>(frames)) {
        throw std::runtime_error("cannot write '" + file_.string() + "': " + sf_strerror(sound_));
    }
}

void SoundFileSink::commit() {
    flush();
    sf_write_sync(sound_);
    const int closed = sf_close(sound_);
    sound_ = nullptr;
    if (closed != 0) throw std::runtime_error("cannot write '" + file_.string() + "': " + sf_error_number(closed));
    output_->commit();
}

}  // namespace halhost
