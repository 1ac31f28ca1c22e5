#include "PropertyListFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <iconv.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "Utf8.h"

namespace qvplist {
namespace {

// Every string and dictionary key below node is valid UTF-8. The screen has
// bounded the depth, so the recursion is bounded too.
bool allTextIsUTF8(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_STRING: {
            uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            return text != nullptr && isValidUTF8(std::string_view(text, length));
        }
        case PLIST_ARRAY:
            for (uint32_t i = 0, n = plist_array_get_size(node); i < n; ++i) {
                if (!allTextIsUTF8(plist_array_get_item(node, i))) return false;
            }
            return true;
        case PLIST_DICT: {
            plist_dict_iter iter = nullptr;
            plist_dict_new_iter(node, &iter);
            bool valid = iter != nullptr;
            while (valid) {
                char* key = nullptr;
                plist_t value = nullptr;
                plist_dict_next_item(node, iter, &key, &value);
                if (value == nullptr) {
                    std::free(key);
                    break;
                }
                valid = key != nullptr && isValidUTF8(key) && allTextIsUTF8(value);
                std::free(key);
            }
            std::free(iter);
            return valid;
        }
        default:
            return true;
    }
}

// XML property lists in another encoding than UTF-8, read as CoreFoundation
// reads them: a byte-order mark (UTF-8, UTF-16 or UTF-32) says the encoding,
// UTF-16 without one shows in its first character, and otherwise the XML
// declaration's encoding="..." names it. libplist reads UTF-8 only, so the
// text is converted first and its declaration made to say so. nullopt for
// an encoding that cannot be converted.
std::optional<std::string> convert(std::string_view bytes, const char* from) {
    iconv_t converter = iconv_open("UTF-8", from);
    if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string converted(bytes.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* out = converted.data();
    size_t outLeft = converted.size();
    const size_t done = iconv(converter, &in, &inLeft, &out, &outLeft);
    iconv_close(converter);
    if (done == static_cast<size_t>(-1) || inLeft != 0) return std::nullopt;
    converted.resize(converted.size() - outLeft);
    return converted;
}

// The value of encoding="..." in the XML declaration at the start, with the
// place it stands at; empty when there is none.
std::string_view declaredEncoding(std::string_view text, size_t& at) {
    if (text.substr(0, 5) != "<?xml") return {};
    const size_t end = text.find("?>");
    const size_t name = text.substr(0, end).find("encoding");
    if (name == std::string_view::npos) return {};
    size_t quote = text.find_first_of("\"'", name);
    if (quote == std::string_view::npos || quote > end) return {};
    const size_t close = text.find(text[quote], quote + 1);
    if (close == std::string_view::npos || close > end) return {};
    at = quote + 1;
    return text.substr(at, close - at);
}

bool isUTF8Name(std::string_view name) {
    std::string lower;
    for (const char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "utf-8" || lower == "utf8";
}

std::optional<std::string> xmlAsUTF8(std::string_view bytes) {
    const auto startsWith = [&](std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; };
    using namespace std::string_view_literals;
    std::optional<std::string> text;
    bool fromWideEncoding = true;
    if (startsWith("\xEF\xBB\xBF"sv)) {
        text = std::string(bytes.substr(3));
        fromWideEncoding = false;
    } else if (startsWith("\xFF\xFE\0\0"sv) || startsWith("\0\0\xFE\xFF"sv)) {
        text = convert(bytes.substr(4), bytes[0] == '\0' ? "UTF-32BE" : "UTF-32LE");
    } else if (startsWith("\xFF\xFE"sv) || startsWith("\xFE\xFF"sv)) {
        text = convert(bytes.substr(2), bytes[0] == '\xFE' ? "UTF-16BE" : "UTF-16LE");
    } else if (startsWith("<\0"sv)) {
        text = convert(bytes, "UTF-16LE");
    } else if (startsWith("\0<"sv)) {
        text = convert(bytes, "UTF-16BE");
    } else {
        text = std::string(bytes);
        fromWideEncoding = false;
    }
    if (!text) return std::nullopt;
    size_t at = 0;
    const std::string_view declared = declaredEncoding(*text, at);
    if (declared.empty() || isUTF8Name(declared)) return text;
    const size_t length = declared.size();
    if (!fromWideEncoding) {
        // A byte-order mark wins over the declaration, as for CoreFoundation.
        if (!startsWith("\xEF\xBB\xBF"sv)) {
            text = convert(*text, std::string(declared).c_str());
            if (!text) return std::nullopt;
        }
    }
    text->replace(at, length, "UTF-8");
    return text;
}

}  // namespace

bool isValidUTF8(std::string_view bytes) { return qvutf8::isValid(bytes); }

std::optional<std::string> readRegularFile(const std::string& path, std::size_t maxSize) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat status{};
    std::optional<std::string> contents;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size >= 0 &&
        static_cast<std::uintmax_t>(status.st_size) <= maxSize) {
        contents.emplace(static_cast<std::size_t>(status.st_size), '\0');
        std::size_t done = 0;
        while (done < contents->size()) {
            const ssize_t n = read(fd, contents->data() + done, contents->size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        // A file that shrank while being read keeps what was there; one that
        // grew is read only up to the size it had when measured.
        contents->resize(done);
    }
    close(fd);
    return contents;
}

Plist parse(const char* bytes, std::size_t count) {
    // libplist takes a 32-bit length.
    if (bytes == nullptr || count == 0 || count > UINT32_MAX) return nullptr;
    const bool binary = plist_is_binary(bytes, static_cast<uint32_t>(count));
    std::optional<std::string> utf8;
    if (!binary) {
        utf8 = xmlAsUTF8(std::string_view(bytes, count));
        if (!utf8 || utf8->empty() || utf8->size() > UINT32_MAX) return nullptr;
        bytes = utf8->data();
        count = utf8->size();
    }
    const auto length = static_cast<uint32_t>(count);
    if (!passesScreen(bytes, count, binary)) return nullptr;
    plist_t root = nullptr;
    if (binary) {
        plist_from_bin(bytes, length, &root);
    } else {
        plist_from_xml(bytes, length, &root);
    }
    Plist tree(root);
    if (tree != nullptr && !allTextIsUTF8(tree.get())) return nullptr;
    return tree;
}

Plist readFile(const std::string& path) {
    const auto bytes = readRegularFile(path);
    if (!bytes) return nullptr;
    return parse(bytes->data(), bytes->size());
}

}  // namespace qvplist
