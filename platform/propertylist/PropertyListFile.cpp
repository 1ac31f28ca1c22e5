#include "PropertyListFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    const auto length = static_cast<uint32_t>(count);
    const bool binary = plist_is_binary(bytes, length);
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
