/*
 * Reads a property list file whole, parses it with libplist and copies the string entries of its
 * top-level dictionary into a map, skipping values of other types. A file that cannot be read or
 * parsed, or whose root is not a dictionary, gives no value; a dictionary without strings gives an
 * empty map.
 */
#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "PropertyList.h"

namespace Platform {
namespace {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};

}  // namespace

std::optional<std::map<std::string, std::string>> readDictionaryStrings(
    const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // libplist takes a 32-bit length; a larger file is no Info.plist.
    if (in.bad() || data.empty() || data.size() > UINT32_MAX) return std::nullopt;

    plist_t parsed = nullptr;
    plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &parsed);
    // Owns the whole tree, so every return below frees it; a failed parse leaves the pointer null,
    // and the deleter is then not run.
    const std::unique_ptr<void, PlistFree> root(parsed);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;

    std::map<std::string, std::string> strings;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(root.get(), &iter);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root.get(), iter, &key, &value);
        if (value == nullptr) {
            std::free(key);
            break;
        }
        if (key != nullptr && plist_get_node_type(value) == PLIST_STRING) {
            uint64_t length = 0;
            const char* text = plist_get_string_ptr(value, &length);
            // Copied by length because the text belongs to the tree, which is freed on return.
            strings.emplace(key, std::string(text, length));
        }
        std::free(key);
    }
    std::free(iter);
    return strings;
}

}  // namespace Platform
