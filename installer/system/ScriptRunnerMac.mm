#import <Foundation/Foundation.h>

#include "ScriptRunner.h"

namespace SystemServices {

std::optional<ScriptError> executeScript(const std::string& source) {
    @autoreleasepool {
        // The whole text, not up to a first NUL; nil when it is not UTF-8.
        NSString* text = [[NSString alloc] initWithBytes:source.data()
                                                  length:source.size()
                                                encoding:NSUTF8StringEncoding];
        if (text == nil || source.find('\0') != std::string::npos) return unusableSourceError();
        NSAppleScript* script = [[NSAppleScript alloc] initWithSource:text];
        // Sent to nil, executeAndReturnError: would leave errorInfo nil: a
        // success with nothing run.
        if (script == nil) return unusableSourceError();
        NSDictionary* errorInfo = nil;
        [script executeAndReturnError:&errorInfo];
        if (errorInfo == nil) return std::nullopt;

        ScriptError error;
        id number = errorInfo[NSAppleScriptErrorNumber];
        if ([number isKindOfClass:NSNumber.class]) {
            // Only an integer counts; a fractional number is no error number.
            NSNumber* value = number;
            const char* type = value.objCType;
            if (type[0] != 'f' && type[0] != 'd') error.number = value.longLongValue;
        }
        id message = errorInfo[NSAppleScriptErrorMessage];
        if ([message isKindOfClass:NSString.class] && [message UTF8String] != nullptr) {
            error.message = std::string([message UTF8String]);
        }
        const char* description = errorInfo.description.UTF8String;
        error.description = description != nullptr ? description : "";
        return error;
    }
}

}  // namespace SystemServices
