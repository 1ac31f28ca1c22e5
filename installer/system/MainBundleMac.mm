#import <Foundation/Foundation.h>

#include "MainBundle.h"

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
        NSBundle* container = [NSBundle bundleWithPath:@(bundle.c_str())];
        NSArray<NSURL*>* urls = [container URLsForResourcesWithExtension:@(extension.c_str())
                                                            subdirectory:nil];
        for (NSURL* url in urls) found.emplace_back(url.fileSystemRepresentation);
        return found;
    }
}

}  // namespace SystemServices
