#import <Foundation/Foundation.h>

#include "system/TextEquality.h"

namespace SystemServices {

bool canonicallyEqual(const std::string& a, const std::string& b) {
    @autoreleasepool {
        NSString* left = [[NSString alloc] initWithUTF8String:a.c_str()];
        NSString* right = [[NSString alloc] initWithUTF8String:b.c_str()];
        if (left == nil || right == nil) return a == b;
        // A comparison without NSLiteralSearch treats canonically equivalent
        // composed and decomposed forms as the same.
        return [left compare:right] == NSOrderedSame;
    }
}

}  // namespace SystemServices
