#import <Foundation/Foundation.h>
#include <CoreFoundation/CoreFoundation.h>
#include <dispatch/dispatch.h>
#include <unistd.h>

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

// Makes and runs the script, on the main thread: NSAppleScript may be used
// from no other (where no Cocoa event loop runs, the caller's thread stands
// in for it).
std::optional<ScriptError> runScript(NSString* text) {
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

// Whether the main thread runs its run loop, which is what drains the main
// queue. Cocoa's event loop (the application on Qt's cocoa platform) runs it
// for as long as the application runs, leaving it only to hand an event to
// its window, so it is looked at several times over a quarter of a second
// before it counts as not running. Qt's offscreen platform runs an event
// loop of its own and never this one. The Core Foundation run loop calls may
// be made from any thread.
bool mainRunLoopRuns() {
    CFRunLoopRef mainLoop = CFRunLoopGetMain();
    for (int look = 0; look < 50; ++look) {
        CFRunLoopMode mode = CFRunLoopCopyCurrentMode(mainLoop);
        if (mode != nullptr) {
            CFRelease(mode);
            return true;
        }
        usleep(5000);
    }
    return false;
}

}  // namespace

std::optional<ScriptError> executeScript(const std::string& source) {
    @autoreleasepool {
        // The whole text, not up to a first NUL; nil when it is not UTF-8.
        NSString* text = [[NSString alloc] initWithBytes:source.data()
                                                  length:source.size()
                                                encoding:NSUTF8StringEncoding];
        if (text == nil || source.find('\0') != std::string::npos) return unusableSourceError();
        if (NSThread.isMainThread) return runScript(text);
        // Nothing would ever run a block sent to the main queue: the script
        // runs here rather than wait for ever. That is where no Cocoa event
        // loop runs (the window's tests on Qt's offscreen platform); the
        // application's main thread leaves its run loop only for the moments
        // it hands an event to the window.
        if (!mainRunLoopRuns()) return runScript(text);
        // The window's action calls this on a worker thread and blocks it
        // until the prompt is answered and the command has ended. The main
        // thread runs the script, and is blocked inside it for that long:
        // the window can neither repaint (its progress indicator stands
        // still) nor close until the command has ended. That is the price of
        // the one thread NSAppleScript may be used from. The worker waits on
        // the main thread, never the other way round, so the hop cannot
        // deadlock.
        std::optional<ScriptError> outcome;
        std::optional<ScriptError>* const into = &outcome;
        dispatch_sync(dispatch_get_main_queue(), ^{
          *into = runScript(text);
        });
        return outcome;
    }
}

}  // namespace SystemServices
