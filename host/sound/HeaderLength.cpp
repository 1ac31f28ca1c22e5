#include "sound/HeaderLength.h"

#include <optional>

namespace halhost {
namespace {

using namespace std::string_view_literals;

// Sizes writers put where they cannot give the real one: all ones (most
// tools; AU's "unknown"), or sox's 0x7ffff000.
constexpr uint32_t kUnknownSize32 = 0xFFFFFFFFu;
constexpr uint32_t kSoxUnknownSize = 0x7ffff000u;

class Bytes {
public:
    explicit Bytes(std::string_view bytes) : bytes_(bytes) {}
    bool has(uint64_t at, uint64_t count) const { return at <= bytes_.size() && count <= bytes_.size() - at; }
    bool is(uint64_t at, std::string_view text) const {
        return has(at, text.size()) && bytes_.substr(at, text.size()) == text;
    }
    uint64_t number(uint64_t at, unsigned size, bool bigEndian) const {
        uint64_t value = 0;
        for (unsigned i = 0; i < size; ++i) {
            const auto byte = static_cast<unsigned char>(bytes_[at + (bigEndian ? i : size - 1 - i)]);
            value = (value << 8) | byte;
        }
        return value;
    }

private:
    std::string_view bytes_;
};

struct DataChunk {
    uint64_t start = 0;  // where the sound data begins
    uint64_t size = 0;   // what the header claims for it
    bool unknown = false;
};

HeaderLength known(uint64_t frames) { return {HeaderLength::Kind::frames, frames}; }

// The claimed data size in frames: exactly for a fixed frame size, else in
// proportion to the frames libsndfile found in the bytes that are there.
HeaderLength fromData(const DataChunk& data, uint64_t fileSize, uint64_t framesThere, uint32_t bytesPerFrame) {
    if (data.unknown) return {HeaderLength::Kind::unknown, 0};
    if (bytesPerFrame != 0) return known(data.size / bytesPerFrame);
    const uint64_t there = fileSize > data.start ? fileSize - data.start : 0;
    if (there == 0 || data.size <= there) return {};
    return known(static_cast<uint64_t>(static_cast<long double>(framesThere) * data.size / there));
}

// RIFF, RIFX and RF64: chunks of a four-letter name and a 32-bit size, each
// padded to an even length; RF64 keeps the 64-bit sizes in "ds64".
std::optional<DataChunk> waveData(const Bytes& bytes) {
    const bool bigEndian = bytes.is(0, "RIFX");
    const bool rf64 = bytes.is(0, "RF64");
    if (!(bytes.is(0, "RIFF") || bigEndian || rf64) || !bytes.is(8, "WAVE")) return std::nullopt;
    std::optional<uint64_t> ds64DataSize;
    for (uint64_t at = 12; bytes.has(at, 8);) {
        const uint64_t size = bytes.number(at + 4, 4, bigEndian);
        if (bytes.is(at, "ds64") && bytes.has(at + 8, 16)) ds64DataSize = bytes.number(at + 16, 8, false);
        if (bytes.is(at, "data")) {
            DataChunk data{at + 8, size, false};
            if (rf64 && size == kUnknownSize32 && ds64DataSize) {
                data.size = *ds64DataSize;
                data.unknown = *ds64DataSize == UINT64_MAX;
            } else {
                data.unknown = isUnknownDataSize(size);
            }
            return data;
        }
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

// Wave64: chunks named by a GUID that begins with the old four-letter name,
// with a 64-bit size that counts the 24-byte chunk header, padded to 8.
std::optional<DataChunk> wave64Data(const Bytes& bytes) {
    constexpr std::string_view kGuidTail = "\xF3\xAC\xD3\x11\x8C\xD1\x00\xC0\x4F\x8E\xDB\x8A"sv;
    constexpr std::string_view kRiffTail = "\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x00"sv;
    if (!bytes.is(0, "riff") || !bytes.is(4, kRiffTail) || !bytes.is(24, "wave") || !bytes.is(28, kGuidTail)) {
        return std::nullopt;
    }
    for (uint64_t at = 40; bytes.has(at, 24);) {
        const uint64_t size = bytes.number(at + 16, 8, false);
        if (bytes.is(at, "data") && bytes.is(at + 4, kGuidTail)) {
            return DataChunk{at + 24, size >= 24 ? size - 24 : 0, size == UINT64_MAX};
        }
        if (size < 24) return std::nullopt;
        at += (size + 7) & ~uint64_t{7};
    }
    return std::nullopt;
}

// AIFF and AIFF-C: big-endian chunks padded to an even length; "COMM" gives
// the length in frames itself.
std::optional<uint64_t> aiffFrames(const Bytes& bytes) {
    if (!bytes.is(0, "FORM") || !(bytes.is(8, "AIFF") || bytes.is(8, "AIFC"))) return std::nullopt;
    for (uint64_t at = 12; bytes.has(at, 8);) {
        const uint64_t size = bytes.number(at + 4, 4, true);
        if (bytes.is(at, "COMM") && bytes.has(at + 8, 6)) return bytes.number(at + 10, 4, true);
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

// AU: ".snd", the data's offset and size, big-endian (little-endian behind
// "dns."); a size of all ones is "unknown" by the format's own definition.
std::optional<DataChunk> auData(const Bytes& bytes) {
    const bool bigEndian = bytes.is(0, ".snd");
    if (!(bigEndian || bytes.is(0, "dns.")) || !bytes.has(0, 24)) return std::nullopt;
    const uint64_t size = bytes.number(8, 4, bigEndian);
    return DataChunk{bytes.number(4, 4, bigEndian), size, size == kUnknownSize32};
}

// CAF: big-endian chunks with a signed 64-bit size; the "data" chunk starts
// with a 4-byte edit count, and a size of -1 means it runs to the file's end.
std::optional<DataChunk> cafData(const Bytes& bytes) {
    if (!bytes.is(0, "caff")) return std::nullopt;
    for (uint64_t at = 8; bytes.has(at, 12);) {
        const uint64_t size = bytes.number(at + 4, 8, true);
        if (bytes.is(at, "data")) {
            if (size == UINT64_MAX) return DataChunk{at + 16, 0, true};
            return DataChunk{at + 16, size >= 4 ? size - 4 : 0, false};
        }
        if (size > UINT64_MAX / 2) return std::nullopt;
        at += 12 + size;
    }
    return std::nullopt;
}

}  // namespace

bool isUnknownDataSize(uint64_t size) { return size == kUnknownSize32 || size == kSoxUnknownSize; }

HeaderLength headerLength(std::string_view front, uint64_t fileSize, uint64_t framesThere, uint32_t bytesPerFrame) {
    const Bytes bytes(front);
    if (const auto frames = aiffFrames(bytes)) return known(*frames);
    for (const auto& data : {waveData(bytes), wave64Data(bytes), auData(bytes), cafData(bytes)}) {
        if (data) return fromData(*data, fileSize, framesThere, bytesPerFrame);
    }
    return {};
}

}  // namespace halhost
