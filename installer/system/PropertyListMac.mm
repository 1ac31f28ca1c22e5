#import <Foundation/Foundation.h>

#include "PropertyList.h"

namespace SystemServices {

std::optional<std::map<std::string, std::string>> readDictionaryStrings(
    const std::filesystem::path& file) {
    @autoreleasepool {
        NSDictionary* dictionary =
            [[NSDictionary alloc] initWithContentsOfURL:[NSURL fileURLWithPath:@(file.c_str())]];
        if (dictionary == nil) return std::nullopt;
        std::map<std::string, std::string> strings;
        for (id key in dictionary) {
            id value = dictionary[key];
            if (![key isKindOfClass:NSString.class] || ![value isKindOfClass:NSString.class]) continue;
            const char* keyText = [key UTF8String];
            const char* valueText = [value UTF8String];
            if (keyText != nullptr && valueText != nullptr) strings.emplace(keyText, valueText);
        }
        return strings;
    }
}

}  // namespace SystemServices
