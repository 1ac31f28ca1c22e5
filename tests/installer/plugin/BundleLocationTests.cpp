// Finding the carried and the installed driver bundle.
#include <gtest/gtest.h>

#include "plugin/Driver.h"
#include "InstallerFixture.h"

namespace {

using qvtest::InstallerFixture;

// The installed copy is sought under the carried bundle's name, so with nothing carried there is
// no name to look for, even though a driver lies in the HAL directory.
TEST(BundleLocations, NothingCarriedMeansNothingInstalled) {
    InstallerFixture fixture;
    // A bundle of the usual name in the HAL directory is not ours to see.
    InstallerFixture::makeBundle(fixture.hal() / "QuorviaMicrophone.driver", qvtest::versionPlistXml("1.0", "5"));
    qvtest::writeFile(fixture.resources() / "Notes.txt", "not a driver");
    // A comparison of the name's ending alone would take this one; it has no dot and so no
    // extension.
    qvtest::writeFile(fixture.resources() / "driver", "no extension");
    // A recursive search would find this bundle. Only direct entries of the resources directory
    // count.
    qvtest::writeFile(fixture.resources() / "Sub/Nested.driver/Contents/Info.plist", "below the top level");
    EXPECT_EQ(Driver::carriedURL(fixture.context()), std::nullopt);
    EXPECT_EQ(Driver::installedURL(fixture.context()), std::nullopt);
}

TEST(BundleLocations, NoResourcesDirectoryOrNoBundleAtAll) {
    InstallerFixture fixture;
    // A missing directory has to give an empty result; an exception from listing it would fail the
    // test.
    std::filesystem::remove_all(fixture.resources());
    EXPECT_EQ(Driver::carriedURL(fixture.context()), std::nullopt);
    // auto makes a copy, so the changed bundle path applies to this context alone.
    auto context = fixture.context();
    context.mainBundle = fixture.app() / "Missing.app";
    EXPECT_EQ(Driver::carriedURL(context), std::nullopt);
    EXPECT_EQ(Driver::installedURL(context), std::nullopt);
}

// The HAL directory goes through four stages: missing, holding another driver, holding the
// namesake, and emptied of it again. The carried bundle stays the same throughout.
TEST(BundleLocations, CarriedBundleAndItsInstalledCopy) {
    InstallerFixture fixture;
    const auto carried = fixture.carry("QuorviaMicrophone.driver");
    EXPECT_EQ(Driver::carriedURL(fixture.context()), carried);
    // The HAL directory does not exist yet.
    EXPECT_EQ(Driver::installedURL(fixture.context()), std::nullopt);

    // Another name in the HAL directory is not the installed copy.
    InstallerFixture::makeBundle(fixture.hal() / "Other.driver", qvtest::versionPlistXml("1.0", "5"));
    EXPECT_EQ(Driver::installedURL(fixture.context()), std::nullopt);

    // The installed version is older than anything a user would want, yet the copy is found: the
    // name decides, and the version is read separately.
    InstallerFixture::makeBundle(fixture.hal() / "QuorviaMicrophone.driver", qvtest::versionPlistXml("0.9", "1"));
    EXPECT_EQ(Driver::installedURL(fixture.context()), fixture.hal() / "QuorviaMicrophone.driver");
    // readVersion takes the optional path as it comes. 0.9 (1) can only come from the copy in the
    // HAL directory.
    EXPECT_EQ(Driver::readVersion(Driver::installedURL(fixture.context())), (Driver::Version{"0.9", "1"}));

    // Read afresh: a removal shows at once.
    std::filesystem::remove_all(fixture.hal() / "QuorviaMicrophone.driver");
    EXPECT_EQ(Driver::installedURL(fixture.context()), std::nullopt);
}

// Existence under the right name is enough to count as installed. A version is a separate
// question, and a plain file has no contents directory to read one from, so the path is set while
// the version is empty.
TEST(BundleLocations, PlainFileInTheHalDirectoryCountsAsInstalledWithoutVersion) {
    InstallerFixture fixture;
    fixture.carry("QuorviaMicrophone.driver");
    qvtest::writeFile(fixture.hal() / "QuorviaMicrophone.driver", "a file");
    const auto installed = Driver::installedURL(fixture.context());
    EXPECT_EQ(installed, fixture.hal() / "QuorviaMicrophone.driver");
    EXPECT_EQ(Driver::readVersion(installed), std::nullopt);
}

// The choice made among the carried bundles also fixes which name is looked for in the HAL
// directory; the two must never refer to different drivers.
TEST(BundleLocations, TwoCarriedBundlesUseTheFirstListedForBoth) {
    InstallerFixture fixture;
    // Listed by name off the Mac, so "Alpha" comes first whatever the
    // directory order.
    fixture.carry("Zulu.driver", qvtest::versionPlistXml("9.0", "9"));
    // Created second but first by name, and with the lower version, so neither the order of
    // creation nor the newest version can explain the choice.
    const auto first = fixture.carry("Alpha.driver", qvtest::versionPlistXml("1.0", "1"));
    EXPECT_EQ(Driver::carriedURL(fixture.context()), first);
    EXPECT_EQ(Driver::readVersion(Driver::carriedURL(fixture.context())), (Driver::Version{"1.0", "1"}));

    // Zulu is carried as well, but it was not chosen, so its copy in the HAL directory does not
    // count.
    InstallerFixture::makeBundle(fixture.hal() / "Zulu.driver", qvtest::versionPlistXml("9.0", "9"));
    EXPECT_EQ(Driver::installedURL(fixture.context()), std::nullopt);
    InstallerFixture::makeBundle(fixture.hal() / "Alpha.driver", qvtest::versionPlistXml("1.0", "1"));
    EXPECT_EQ(Driver::installedURL(fixture.context()), fixture.hal() / "Alpha.driver");
}

TEST(BundleLocations, CarriedBundleNamesAreTakenAsTheyAre) {
    InstallerFixture fixture;
    // Quotes, a command substitution, backticks, a semicolon, a line break, a backslash and
    // non-ASCII letters: a shell would alter or run parts of this name, and reading a listing line
    // by line would cut it in two.
    const std::string name = "It's \"$(x)\" `y`; z\n\\ Größe.driver";
    const auto carried = fixture.carry(name);
    EXPECT_EQ(Driver::carriedURL(fixture.context()), carried);
    InstallerFixture::makeBundle(fixture.hal() / name, qvtest::versionPlistXml("1.0", "5"));
    EXPECT_EQ(Driver::installedURL(fixture.context()), fixture.hal() / name);
}

// A carried path ending in "/" has an empty filename(); joined with the HAL
// directory it would name the directory itself, which exists, and removal
// would then take every other vendor's plug-in with it.
TEST(BundleLocations, TheNamesakeIsAlwaysAnEntryOfTheDirectory) {
    // The rows are worked out from the paths as text; neither directory has to exist where the
    // test runs.
    const std::filesystem::path hal = "/Library/Audio/Plug-Ins/HAL";
    const std::filesystem::path resources = "/Applications/Installer.app/Contents/Resources";
    // An empty namesake means that the path yields no name to look for.
    struct Row {
        std::filesystem::path bundle;
        std::optional<std::filesystem::path> namesake;
    };
    // Trailing slashes and "." parts are dropped until a real name is left, so
    // "QuorviaMicrophone.driver/./." still gives the driver. A ".." at the end is not resolved:
    // "QuorviaMicrophone.driver/.." gives nothing rather than "Resources". The root, "." and the
    // empty path have no name either.
    const std::vector<Row> rows = {
        {resources / "QuorviaMicrophone.driver", hal / "QuorviaMicrophone.driver"},
        {resources / "QuorviaMicrophone.driver/", hal / "QuorviaMicrophone.driver"},
        {resources / "QuorviaMicrophone.driver//", hal / "QuorviaMicrophone.driver"},
        {resources / "QuorviaMicrophone.driver/.", hal / "QuorviaMicrophone.driver"},
        {resources / "QuorviaMicrophone.driver/./", hal / "QuorviaMicrophone.driver"},
        {resources / "QuorviaMicrophone.driver/./.", hal / "QuorviaMicrophone.driver"},
        {"QuorviaMicrophone.driver/", hal / "QuorviaMicrophone.driver"},
        {resources / "QuorviaMicrophone.driver/..", std::nullopt},
        {resources / "../", std::nullopt},
        {"..", std::nullopt},
        {".", std::nullopt},
        {"./", std::nullopt},
        {"/", std::nullopt},
        {"//", std::nullopt},
        {"/.", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bundle.string());
        const auto namesake = Driver::namesakeIn(hal, row.bundle);
        // Paths compare part by part, so a result with a slash left at its end would not equal the
        // expected one.
        EXPECT_EQ(namesake, row.namesake);
        if (namesake) {
            // This alone would not be enough: the directory written with a slash at its end has
            // the same parent_path(). The comparison above rules that case out.
            EXPECT_EQ(namesake->parent_path(), hal);
        }
    }
}

TEST(BundleLocations, TheSystemContextIsTheRunningInstaller) {
    const auto& system = Driver::Context::system();
    EXPECT_EQ(system.halDirectory, std::filesystem::path("/Library/Audio/Plug-Ins/HAL"));
    // The temporary directory depends on the environment, so it is compared with the library's
    // answer and not with a fixed path.
    EXPECT_EQ(system.temporaryDirectory, std::filesystem::temp_directory_path());
    // Three levels above the executable, as in <name>.app/Contents/MacOS/<exe>.
    const auto executable = std::filesystem::read_symlink("/proc/self/exe");
    // Each parent_path() drops one part: /x/A.app/Contents/MacOS/tool becomes /x/A.app after
    // three.
    EXPECT_EQ(system.mainBundle, executable.parent_path().parent_path().parent_path());
}

}  // namespace
