/*
 * Reads a property list with libplist and returns the string entries of its top-level dictionary,
 * skipping values of other types.
 */
#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>

#include "system/PropertyList.h"
#include "PropertyListFile.h"

namespace SystemServices {

std::optional<std::map<std::string, std::string>> readDictionaryStrings(
    const std::filesystem::path& file) {
    // The stand-in CoreFoundation's reader: a regular file of sensible size,
    // opened without blocking, screened before libplist sees it.
    const qvplist::Plist root = qvplist::readFile(file.string());
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;

    std::map<std::string, std::string> strings;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(root.get(), &iter);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root.get(), iter, &key, &value);
        // A null value marks the end of the dictionary.
        if (value == nullptr) {
            std::free(key);
            break;
        }
        if (key != nullptr && plist_get_node_type(value) == PLIST_STRING) {
            uint64_t length = 0;
            // The text belongs to the node and goes with root, so it is copied, by its length and
            // not up to a zero byte.
            const char* text = plist_get_string_ptr(value, &length);
            strings.emplace(key, std::string(text, length));
        }
        // libplist allocates each key for the caller, so it is freed on every round, also for
        // skipped entries.
        std::free(key);
    }
    std::free(iter);
    return strings;
}

}  // namespace SystemServices
