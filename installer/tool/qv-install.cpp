// qv-install: the installer's own install and uninstall from a command line,
// for CI and the tests. It calls the same Driver functions as the window's
// buttons, with the same privileged command; it is not a way in for users,
// who install with the installer application.
//
//   qv-install install   PATH/QuorviaMicrophoneInstaller.app
//   qv-install uninstall PATH/QuorviaMicrophoneInstaller.app
#include <filesystem>
#include <iostream>
#include <string>

#include "plugin/Context.h"
#include "plugin/Driver.h"
#include "plugin/ErrorDescription.h"

namespace {

constexpr int kUsageError = 2;

void usage(std::ostream& out) {
    out << "usage: qv-install install|uninstall INSTALLER_APP\n"
           "Installs or removes the driver the installer application carries, exactly as its window does\n"
           "(the same privileged command; the audio server is ended and restarts). For CI and tests;\n"
           "users install with the installer application.\n";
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
        std::cerr << "qv-install: " << app.string() << " is not an application bundle" << std::endl;
        return kUsageError;
    }
    Driver::Context context = Driver::Context::system();
    context.mainBundle = app;
    try {
        if (action == "install") {
            if (!Driver::carriedURL(context)) {
                std::cerr << "qv-install: " << app.string() << " carries no driver" << std::endl;
                return 1;
            }
            Driver::install(context);
            std::cout << "installed " << Driver::installedURL(context).value_or("?").string() << std::endl;
        } else {
            Driver::uninstall(context);
            std::cout << "uninstalled" << std::endl;
        }
    } catch (...) {
        std::cerr << "qv-install: " << Driver::failureMessage(std::current_exception()).value_or("canceled")
                  << std::endl;
        return 1;
    }
    return 0;
}
