// qv-install: the installer's own install and uninstall from a command line,
// for CI and the tests. It calls the same Driver functions as the window's
// buttons, with the same privileged command, and like them reports success
// only once the audio server publishes the microphone (or, after a removal,
// no longer does); it is not a way in for users, who install with the
// installer application.
//
//   qv-install install   PATH/QuorviaMicrophoneInstaller.app
//   qv-install uninstall PATH/QuorviaMicrophoneInstaller.app
#include <filesystem>
#include <iostream>
#include <string>

#include "plugin/Context.h"
#include "plugin/Driver.h"
#include "plugin/ErrorDescription.h"
#include "plugin/Publication.h"

namespace {

constexpr int kUsageError = 2;

void usage(std::ostream& out) {
    out << "usage: qv-install install|uninstall INSTALLER_APP\n"
           "Installs or removes the driver the installer application carries, exactly as its window does\n"
           "(the same privileged command; the audio server is ended and restarts). For CI and tests;\n"
           "users install with the installer application.\n";
}

// A path or message on one line: control characters (a newline in a bundle's
// name) shown as escapes, so that one report stays one line.
std::string oneLine(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (byte < 0x20 || byte == 0x7f) {
            static const char kHex[] = "0123456789abcdef";
            shown += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
        } else {
            shown += c;
        }
    }
    return shown;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        usage(std::cout);
        return 0;
    }
    if (argc != 3 || (std::string(argv[1]) != "install" && std::string(argv[1]) != "uninstall")) {
        usage(std::cerr);
        return kUsageError;
    }
    const std::string action = argv[1];
    const std::filesystem::path app = argv[2];
    if (!std::filesystem::is_directory(app / "Contents")) {
        std::cerr << "qv-install: " << oneLine(app.string()) << " is not an application bundle" << std::endl;
        return kUsageError;
    }
    Driver::Context context = Driver::Context::system();
    context.mainBundle = app;
    try {
        const auto carried = Driver::carriedURL(context);
        if (!carried) {
            std::cerr << "qv-install: " << oneLine(app.string()) << " carries no driver" << std::endl;
            return 1;
        }
        if (action == "install") {
            Driver::install(context);
            if (!Driver::waitForDevices(context, true)) {
                std::cerr << "qv-install: the plug-in is in place, but the audio server has not published the "
                             "microphone; restart the Mac to load it"
                          << std::endl;
                return 1;
            }
            std::cout << "installed " << oneLine(Driver::installedURL(context).value_or("?").string()) << std::endl;
        } else {
            const auto installed = Driver::installedURL(context);
            if (!installed) {
                // What the core counts as installed is what it removes; a name
                // that is there all the same (a link to nothing) stays, and
                // the user should hear of it.
                const auto name = Driver::namesakeIn(context.halDirectory, *carried);
                std::error_code error;
                if (name && std::filesystem::is_symlink(std::filesystem::symlink_status(*name, error))) {
                    std::cerr << "qv-install: nothing uninstalled: " << oneLine(name->string())
                              << " is a link to nothing, which is not removed" << std::endl;
                    return 1;
                }
                std::cout << "nothing to uninstall: no " << oneLine(carried->filename().string()) << " in "
                          << oneLine(context.halDirectory.string()) << std::endl;
                return 0;
            }
            Driver::uninstall(context);
            if (!Driver::waitForDevices(context, false)) {
                std::cerr << "qv-install: the plug-in was removed, but the audio server still shows the microphone "
                             "until the Mac restarts"
                          << std::endl;
                return 1;
            }
            std::cout << "uninstalled " << oneLine(installed->string()) << std::endl;
        }
    } catch (...) {
        std::cerr << "qv-install: "
                  << oneLine(Driver::failureMessage(std::current_exception()).value_or("canceled")) << std::endl;
        return 1;
    }
    return 0;
}
