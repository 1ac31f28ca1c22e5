#import <Foundation/Foundation.h>
#include <dispatch/dispatch.h>

#include <atomic>

#include "system/ScriptRunner.h"

namespace SystemServices {
namespace {

// Set once by the application before its event loop starts; read by any
// thread that runs a script after that.
std::atomic<bool> scriptsOnMainThread{false};

// do shell script hands back its command's output with every line end made a
// carriage return ("\r\n" included): a failure of two lines would reach the
// window as one line with a stray character in it.
std::string withLineFeeds(const char* text) {
    std::string lines;
    for (const char* at = text; *at != '\0'; ++at) {
        if (*at != '\r') {
            lines += *at;
        } else if (at[1] != '\n') {
            lines += '\n';
        }
    }
    return lines;
}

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
        error.message = withLineFeeds([message UTF8String]);
    }
    const char* description = errorInfo.description.UTF8String;
    error.description = description != nullptr ? description : "";
    return error;
}

// Makes and runs the script on this thread. NSAppleScript's documentation
// allows only the main thread; where no Cocoa event loop runs (the tests,
// qv-install) the calling thread is the only one there is to use.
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

}  // namespace

std::optional<ScriptError> executeScript(const std::string& source) {
    @autoreleasepool {
        // The whole text, not up to a first NUL; nil when it is not UTF-8.
        NSString* text = [[NSString alloc] initWithBytes:source.data()
                                                  length:source.size()
                                                encoding:NSUTF8StringEncoding];
        if (text == nil || source.find('\0') != std::string::npos) return unusableSourceError();
        if (NSThread.isMainThread || !scriptsOnMainThread.load()) return runScript(text);
        // The application's window calls this on a worker thread and blocks
        // it until the prompt is answered and the command has ended. The main
        // thread runs the script, and is blocked inside it for that long: the
        // window can neither repaint (its progress indicator stands still)
        // nor close until the command has ended. That is the price of the one
        // thread NSAppleScript may be used from. The worker waits on the main
        // thread, never the other way round, so the hop cannot deadlock, and
        // the application's event loop drains the main queue for as long as
        // the window is open.
        std::optional<ScriptError> outcome;
        std::optional<ScriptError>* const into = &outcome;
        dispatch_sync(dispatch_get_main_queue(), ^{
          *into = runScript(text);
        });
        return outcome;
    }
}

void runScriptsOnMainThread() { scriptsOnMainThread.store(true); }

}  // namespace SystemServices
