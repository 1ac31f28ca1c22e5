#import <Foundation/Foundation.h>

#include "system/MainBundle.h"

namespace SystemServices {

std::filesystem::path mainBundlePath() {
    @autoreleasepool {
        return std::filesystem::path(NSBundle.mainBundle.bundlePath.fileSystemRepresentation);
    }
}

std::vector<std::filesystem::path> resourcesWithExtension(const std::filesystem::path& bundle,
                                                          const std::string& extension) {
    @autoreleasepool {
        std::vector<std::filesystem::path> found;
        if (bundle.empty()) return found;
        // A path's bytes as the file system holds them, not read as UTF-8,
        // which would give nil for some names.
        NSString* bundlePath = [NSFileManager.defaultManager stringWithFileSystemRepresentation:bundle.c_str()
                                                                                         length:bundle.native().size()];
        // Not a nil extension, which would list every resource.
        NSString* suffix = [[NSString alloc] initWithBytes:extension.data()
                                                    length:extension.size()
                                                  encoding:NSUTF8StringEncoding];
        if (suffix == nil) return found;
        NSBundle* container = [NSBundle bundleWithPath:bundlePath];
        NSArray<NSURL*>* urls = [container URLsForResourcesWithExtension:suffix subdirectory:nil];
        for (NSURL* url in urls) found.emplace_back(url.fileSystemRepresentation);
        return found;
    }
}

}  // namespace SystemServices
