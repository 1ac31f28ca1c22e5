#import <Foundation/Foundation.h>
#include <dispatch/dispatch.h>

#include "system/ScriptRunner.h"

namespace SystemServices {
namespace {

// What the installer reads of a failed run's error dictionary.
ScriptError scriptErrorOf(NSDictionary<NSString*, id>* errorInfo) {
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

// Makes and runs the script. Main thread only: NSAppleScript may be used
// from no other.
std::optional<ScriptError> runOnMainThread(NSString* text) {
    @autoreleasepool {
        NSAppleScript* script = [[NSAppleScript alloc] initWithSource:text];
        // Sent to nil, executeAndReturnError: would "succeed" with nothing run.
        if (script == nil) return unusableSourceError();
        NSDictionary<NSString*, id>* errorInfo = nil;
        // The documented failure signal is the nil result; the error
        // dictionary is read only then, and may be missing even so.
        NSAppleEventDescriptor* _Nullable result = [script executeAndReturnError:&errorInfo];
        if (result != nil) return std::nullopt;
        if (errorInfo == nil) {
            return scriptError(std::nullopt,
                               "The command with administrator privileges failed, and the system gave no reason.");
        }
        return scriptErrorOf(errorInfo);
    }
}

}  // namespace

std::optional<ScriptError> executeScript(const std::string& source) {
    @autoreleasepool {
        // The whole text, not up to a first NUL; nil when it is not UTF-8.
        NSString* text = [[NSString alloc] initWithBytes:source.data()
                                                  length:source.size()
                                                encoding:NSUTF8StringEncoding];
        if (text == nil || source.find('\0') != std::string::npos) return unusableSourceError();
        if (NSThread.isMainThread) return runOnMainThread(text);
        // The window's action calls this on a worker thread and blocks it
        // until the prompt is answered and the command has ended; the main
        // thread stays free meanwhile (the window only shows that it is busy),
        // so the synchronous hop cannot wait on itself.
        std::optional<ScriptError> outcome;
        std::optional<ScriptError>* const into = &outcome;
        dispatch_sync(dispatch_get_main_queue(), ^{
          *into = runOnMainThread(text);
        });
        return outcome;
    }
}

}  // namespace SystemServices
