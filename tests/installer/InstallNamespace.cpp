#include "InstallNamespace.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "Program.h"
#include "TempDir.h"

namespace qvtest {
namespace {

constexpr const char* kInsideVariable = "QV_INSTALL_TEST_NAMESPACE";
constexpr const char* kMarker = "/.qv-install-test-namespace";

// Run by unshare as the namespace's first process. Arguments: the directory
// to mount the scratch tmpfs on, the build tree, the working directory, then
// the test command. Mounts made here are private to the namespace (unshare
// makes the mount tree private), so nothing shows outside and all of it goes
// with the namespace.
const char* const kSetupScript = R"sh(set -eu
scratch=$1; build=$2; cwd=$3; shift 3
[ -d "$scratch" ] || { echo "no scratch directory" >&2; exit 1; }
mount -t tmpfs -o mode=0755 qv-install-test "$scratch"
mkdir "$scratch/upper" "$scratch/work" "$scratch/root"
root=$scratch/root
mount -t overlay qv-install-test -o "lowerdir=/,upperdir=$scratch/upper,workdir=$scratch/work" "$root"
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount -t tmpfs tmpfs "$root/dev/shm"
# A private temporary directory: the tests compare what is left in it, and
# other processes' files in the shared /tmp would show through the overlay.
# (Not mounted over /tmp itself, which may hold the build tree.)
mkdir "$root/.qv-tmp"
mount -t tmpfs -o mode=1777 qv-install-tmp "$root/.qv-tmp"
# The overlay holds only the root file system; the build tree may live on
# another one, which the test reads but never writes.
buildMount=$(findmnt -n -o TARGET --target "$build")
if [ "$buildMount" != / ]; then
    mount --rbind "$buildMount" "$root$buildMount"
    mount -o remount,bind,ro "$root$buildMount"
fi
: > "$root/.qv-install-test-namespace"
TMPDIR=/.qv-tmp chroot "$root" /bin/sh -c 'cd "$1" && shift && exec "$@"' sh "$cwd" "$@"
)sh";

struct Finished {
    int status = -1;
    std::string output;
};

// Runs a program with the given environment additions, collecting its
// output and error output together.
Finished run(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment = {}) {
    Finished finished;
    try {
        const auto ran = runProgram(arguments, {}, {ProgramErrors::withOutput, extraEnvironment});
        finished.status = ran.status;
        finished.output = ran.out;
    } catch (const std::system_error& error) {
        finished.output = arguments[0] + ": " + error.code().message();
    }
    return finished;
}

std::string currentTestFilter() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

}  // namespace

NamespaceSide installNamespaceSide() {
    const char* inside = std::getenv(kInsideVariable);
    if (inside == nullptr || std::string(inside) != "1") return NamespaceSide::outside;
    // The marker lies only in the overlay's upper layer, and "/" must be an
    // overlay: both together say that writes go to the namespace's tmpfs.
    if (!std::filesystem::exists(kMarker)) return NamespaceSide::unsafe;
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        // "<id> <parent> <dev> <root> <mount point> <options> ... - <type> <source> ..."
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        fields >> id >> parent >> device >> root >> mountPoint;
        if (mountPoint != "/") continue;
        const auto separator = line.find(" - ");
        if (separator != std::string::npos && line.compare(separator + 3, 8, "overlay ") == 0) {
            return NamespaceSide::inside;
        }
    }
    return NamespaceSide::unsafe;
}

NamespaceRun runCurrentTestInInstallNamespace() {
    NamespaceRun result;
    if (geteuid() != 0) {
        result.skipped = true;
        result.reason = "the install tests run the privileged command for real and need root";
        return result;
    }
    TempDir scratch;
    const auto probe = run({"unshare", "--mount", "--pid", "--fork", "/bin/true"});
    if (probe.status != 0) {
        result.skipped = true;
        result.reason = "unshare refused a private mount and PID namespace: " + probe.output;
        return result;
    }
    writeFile(scratch.path() / "setup.sh", kSetupScript);
    std::filesystem::create_directory(scratch.path() / "ns");
    const auto executable = std::filesystem::read_symlink("/proc/self/exe");
    const auto filter = currentTestFilter();
    const auto finished =
        run({"unshare", "--mount", "--pid", "--fork", "/bin/sh", (scratch.path() / "setup.sh").string(),
             (scratch.path() / "ns").string(), QV_BUILD_DIR, std::filesystem::current_path().string(),
             executable.string(), "--gtest_filter=" + filter, "--gtest_color=no"},
            {std::string(kInsideVariable) + "=1"});
    result.output = finished.output;
    // Passing needs the one test to have run and passed in there; an inner
    // run that found no test, or skipped it, is no pass.
    result.passed = finished.status == 0 && finished.output.find("[  PASSED  ] 1 test.") != std::string::npos &&
                    finished.output.find("[  SKIPPED ]") == std::string::npos;
    return result;
}

}  // namespace qvtest
