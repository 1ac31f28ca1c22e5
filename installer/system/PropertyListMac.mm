#import <Foundation/Foundation.h>

#include "system/PropertyList.h"

namespace SystemServices {

std::optional<std::map<std::string, std::string>> readDictionaryStrings(
    const std::filesystem::path& file) {
    @autoreleasepool {
        // A path's bytes as the file system holds them, not read as UTF-8,
        // which would give nil for some names.
        NSString* path = [NSFileManager.defaultManager stringWithFileSystemRepresentation:file.c_str()
                                                                                   length:file.native().size()];
        NSError* error = nil;
        NSDictionary* dictionary = [[NSDictionary alloc] initWithContentsOfURL:[NSURL fileURLWithPath:path]
                                                                         error:&error];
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
