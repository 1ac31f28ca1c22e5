// Screens property-list bytes before libplist (2.2) parses them. libplist
// trusts its input in ways that let one hostile Info.plist end the process
// that reads it, or read differently than the platform would:
//   - it parses and frees by recursion, so deep nesting overflows the stack;
//   - it copies every binary object each time it is referenced, so a few
//     hundred bytes of shared references expand to gigabytes;
//   - it asserts when it hands out a dictionary key holding U+0000, which a
//     binary list can carry;
//   - it keeps a raw NUL byte of XML text in a string, where XML allows none
//     (the document is not well-formed) and a reader of C strings would see
//     the text end early: "1.0\0evil" is one version to one reader and
//     another to the next.
// Bytes that fail the screen are refused as if they were malformed. The
// limits are far beyond any real Info.plist.

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "PropertyListFile.h"

namespace qvplist {
namespace {

// Objects a binary list may expand to once shared references are copied.
constexpr uint64_t kMaxExpandedObjects = 1 << 18;

// ---- XML ----

bool startsWith(std::string_view text, size_t at, std::string_view prefix) {
    return text.substr(at, prefix.size()) == prefix;
}

bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '-' || c == '.' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Whether the element name at `at` (after any blanks) is one that nests.
bool isContainerName(std::string_view text, size_t at) {
    while (at < text.size() && isSpace(text[at])) ++at;
    for (std::string_view name : {"array", "dict"}) {
        if (startsWith(text, at, name) &&
            (at + name.size() == text.size() || !isNameCharacter(text[at + name.size()]))) {
            return true;
        }
    }
    return false;
}

// Follows <array> and <dict> nesting. Comments, CDATA and declarations are
// skipped as the parser skips them, so that a closing tag written there
// cannot hide real nesting. Wherever the reading could differ from the
// parser's, it errs towards counting more: a tag ends at its '>' or at the
// next '<', whichever comes first.
bool xmlPasses(std::string_view text) {
    // No XML document holds a NUL character, not even in a comment or CDATA.
    if (text.find('\0') != std::string_view::npos) return false;
    int depth = 0;
    size_t at = 0;
    while ((at = text.find('<', at)) != std::string_view::npos) {
        // The terminator is looked for after the opener: "<!-->" does not
        // end the comment it opens, so text after it cannot pass for markup.
        auto skipPast = [&](std::string_view opener, std::string_view terminator) {
            const size_t end = text.find(terminator, at + opener.size());
            at = end == std::string_view::npos ? text.size() : end + terminator.size();
        };
        auto skipTag = [&] {
            const size_t end = text.find_first_of("<>", at + 1);
            at = end == std::string_view::npos ? text.size() : end + (text[end] == '>');
        };
        if (startsWith(text, at, "<!--")) {
            skipPast("<!--", "-->");
        } else if (startsWith(text, at, "<![CDATA[")) {
            skipPast("<![CDATA[", "]]>");
        } else if (startsWith(text, at, "<?")) {
            skipPast("<?", "?>");
        } else if (startsWith(text, at, "<!")) {
            skipPast("<!", ">");
        } else if (startsWith(text, at, "</")) {
            if (isContainerName(text, at + 2) && depth > 0) --depth;
            skipTag();
        } else {
            const bool container = isContainerName(text, at + 1);
            skipTag();
            const bool selfClosing = at >= 2 && text[at - 1] == '>' && text[at - 2] == '/';
            if (container && !selfClosing && ++depth > kMaxDepth) return false;
        }
    }
    return true;
}

// ---- Binary ----

uint64_t readBigEndian(const unsigned char* p, size_t size) {
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i) value = value << 8 | p[i];
    return value;
}

class BinaryScreen {
public:
    BinaryScreen(const unsigned char* data, size_t size) : data_(data), size_(size) {}

    bool passes() {
        if (!readTrailer()) return false;
        for (uint64_t i = 0; i < objectCount_; ++i) {
            if (!checkStrings(i)) return false;
        }
        return measureFromTop();
    }

private:
    struct Object {
        uint64_t refsAt = 0;  // where its references start
        uint64_t refCount = 0;
    };

    bool readTrailer() {
        constexpr size_t kHeaderSize = 8;
        constexpr size_t kTrailerSize = 32;
        if (size_ < kHeaderSize + kTrailerSize) return false;
        const unsigned char* trailer = data_ + size_ - kTrailerSize;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        objectCount_ = readBigEndian(trailer + 8, 8);
        topObject_ = readBigEndian(trailer + 16, 8);
        tableOffset_ = readBigEndian(trailer + 24, 8);
        const uint64_t tableSpace = size_ - kTrailerSize;
        return offsetSize_ >= 1 && offsetSize_ <= 8 && refSize_ >= 1 && refSize_ <= 8 &&
               objectCount_ >= 1 && objectCount_ <= kMaxExpandedObjects &&
               topObject_ < objectCount_ && tableOffset_ >= kHeaderSize &&
               tableOffset_ <= tableSpace &&
               objectCount_ <= (tableSpace - tableOffset_) / offsetSize_;
    }

    // Where object i starts; objects lie between the header and the table.
    bool objectOffset(uint64_t i, uint64_t& offset) const {
        offset = readBigEndian(data_ + tableOffset_ + i * offsetSize_, offsetSize_);
        return offset < tableOffset_;
    }

    // The element count of the object at offset and where its payload starts.
    bool readCount(uint64_t offset, uint64_t& count, uint64_t& payload) const {
        count = data_[offset] & 0xF;
        payload = offset + 1;
        if (count != 0xF) return true;
        if (payload >= tableOffset_ || (data_[payload] >> 4) != 0x1) return false;
        const unsigned power = data_[payload] & 0xF;
        if (power > 3) return false;
        const size_t countSize = size_t{1} << power;
        if (countSize > tableOffset_ - payload - 1) return false;
        count = readBigEndian(data_ + payload + 1, countSize);
        payload += 1 + countSize;
        return true;
    }

    bool checkStrings(uint64_t i) const {
        uint64_t offset = 0;
        if (!objectOffset(i, offset)) return false;
        const unsigned kind = data_[offset] >> 4;
        if (kind != 0x5 && kind != 0x6) return true;  // ASCII and UTF-16 strings
        uint64_t count = 0;
        uint64_t payload = 0;
        if (!readCount(offset, count, payload)) return false;
        const size_t unit = kind == 0x6 ? 2 : 1;
        if (count > (tableOffset_ - payload) / unit) return false;
        for (uint64_t k = 0; k < count; ++k) {
            const unsigned char* at = data_ + payload + k * unit;
            if (at[0] == 0 && (unit == 1 || at[1] == 0)) return false;
        }
        return true;
    }

    // The references of a container (array, set, dictionary); none for others.
    bool readObject(uint64_t i, Object& object) const {
        uint64_t offset = 0;
        if (!objectOffset(i, offset)) return false;
        const unsigned kind = data_[offset] >> 4;
        if (kind != 0xA && kind != 0xC && kind != 0xD) return true;
        uint64_t count = 0;
        if (!readCount(offset, count, object.refsAt)) return false;
        if (kind == 0xD) {
            if (count > UINT64_MAX / 2) return false;
            count *= 2;  // keys, then values
        }
        if (count > (tableOffset_ - object.refsAt) / refSize_) return false;
        object.refCount = count;
        return true;
    }

    uint64_t reference(const Object& object, uint64_t k) const {
        return readBigEndian(data_ + object.refsAt + k * refSize_, refSize_);
    }

    // Depth-first from the top object, without recursion: the nesting depth
    // and the number of objects after expansion, memoised per object; a
    // reference cycle refuses.
    bool measureFromTop() {
        enum class State : unsigned char { unseen, open, done };
        std::vector<State> state(objectCount_, State::unseen);
        std::vector<uint32_t> height(objectCount_, 0);
        std::vector<uint64_t> expanded(objectCount_, 0);
        struct Frame {
            uint64_t index;
            Object object;
            uint64_t next;
        };
        std::vector<Frame> stack;
        auto open = [&](uint64_t index) {
            Object object;
            if (!readObject(index, object)) return false;
            state[index] = State::open;
            stack.push_back({index, object, 0});
            return stack.size() <= static_cast<size_t>(kMaxDepth) + 1;
        };
        if (!open(topObject_)) return false;
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next < frame.object.refCount) {
                const uint64_t child = reference(frame.object, frame.next++);
                if (child >= objectCount_ || state[child] == State::open) return false;
                if (state[child] == State::unseen && !open(child)) return false;
                continue;
            }
            uint32_t childHeight = 0;
            uint64_t total = 1;
            for (uint64_t k = 0; k < frame.object.refCount; ++k) {
                const uint64_t child = reference(frame.object, k);
                childHeight = std::max(childHeight, height[child]);
                total += expanded[child];
                if (total > kMaxExpandedObjects) return false;
            }
            if (childHeight + 1u > static_cast<uint32_t>(kMaxDepth) + 1u) return false;
            height[frame.index] = childHeight + 1;
            expanded[frame.index] = total;
            state[frame.index] = State::done;
            stack.pop_back();
        }
        return true;
    }

    const unsigned char* data_;
    size_t size_;
    size_t offsetSize_ = 0;
    size_t refSize_ = 0;
    uint64_t objectCount_ = 0;
    uint64_t topObject_ = 0;
    uint64_t tableOffset_ = 0;
};

}  // namespace

bool passesScreen(const char* bytes, size_t count, bool binary) {
    if (binary) return BinaryScreen(reinterpret_cast<const unsigned char*>(bytes), count).passes();
    return xmlPasses(std::string_view(bytes, count));
}

}  // namespace qvplist
