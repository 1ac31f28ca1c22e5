// Reading and comparing the version records of driver bundles.
#include <gtest/gtest.h>

#include "plugin/Driver.h"
#include "InstallerFixture.h"

namespace {

using qvtest::infoPlistXml;
using qvtest::InstallerFixture;

// One way a bundle can look on disk and the version that must be read from it.
struct ReadRow {
    std::string what;
    // How the bundle is made: an Info.plist text, or none / a plain file.
    enum class Shape { plist, binaryPlist, noInfoPlist, plainFile, rawFile } shape;
    // The text for Info.plist; the shapes noInfoPlist and plainFile do not use it.
    std::string content;
    // Empty means no version at all: a record with only one usable half is not returned in part.
    std::optional<Driver::Version> expected;
};

// The content is XML text for both shapes; the flag only picks the shape, and makeBundle is told
// from it whether to store the binary form.
ReadRow plistRow(std::string what, std::vector<std::pair<std::string, std::string>> entries,
                 std::optional<Driver::Version> expected, bool binary = false) {
    return {std::move(what), binary ? ReadRow::Shape::binaryPlist : ReadRow::Shape::plist,
            infoPlistXml(entries), std::move(expected)};
}

// A version needs both keys, and both values must be strings. An integer 57 or a real 2.1 is not
// converted, while an empty string counts as a value. Whatever cannot be read gives no version
// rather than an exception.
TEST(ReadVersion, FromFixtureBundles) {
    const std::pair<std::string, std::string> name{"CFBundleShortVersionString", "<string>2.1</string>"};
    const std::pair<std::string, std::string> build{"CFBundleVersion", "<string>57</string>"};
    const Driver::Version v21{"2.1", "57"};
    const std::vector<ReadRow> rows = {
        plistRow("XML", {name, build}, v21),
        plistRow("binary", {name, build}, v21, true),
        plistRow("no build", {name}, std::nullopt),
        plistRow("no name", {build}, std::nullopt),
        plistRow("no build, binary", {name}, std::nullopt, true),
        plistRow("build as a number", {name, {"CFBundleVersion", "<integer>57</integer>"}}, std::nullopt),
        plistRow("build as a number, binary", {name, {"CFBundleVersion", "<integer>57</integer>"}},
                 std::nullopt, true),
        plistRow("name as a real", {{"CFBundleShortVersionString", "<real>2.1</real>"}, build}, std::nullopt),
        plistRow("name as a date", {{"CFBundleShortVersionString", "<date>2024-01-01T00:00:00Z</date>"}, build},
                 std::nullopt),
        plistRow("empty strings are versions", {{"CFBundleShortVersionString", "<string></string>"},
                                                {"CFBundleVersion", "<string></string>"}},
                 Driver::Version{"", ""}),
        plistRow("non-ASCII kept as stored", {{"CFBundleShortVersionString", "<string>2.1 β</string>"}, build},
                 Driver::Version{"2.1 β", "57"}),
        {"no Info.plist", ReadRow::Shape::noInfoPlist, "", std::nullopt},
        {"a plain file in place of the bundle", ReadRow::Shape::plainFile, "", std::nullopt},
        {"top level is an array", ReadRow::Shape::rawFile,
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>2.1</string></array></plist>",
         std::nullopt},
        {"not a property list", ReadRow::Shape::rawFile, "CFBundleVersion = 57", std::nullopt},
        {"empty file", ReadRow::Shape::rawFile, "", std::nullopt},
        {"truncated binary", ReadRow::Shape::rawFile, "bplist00\xd2\x01\x02", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A new fixture for each row, so that no bundle of an earlier row lies at the same path.
        InstallerFixture fixture;
        const auto bundle = fixture.resources() / "QuorviaMicrophone.driver";
        switch (row.shape) {
            case ReadRow::Shape::plist:
            case ReadRow::Shape::binaryPlist:
                InstallerFixture::makeBundle(bundle, row.content, row.shape == ReadRow::Shape::binaryPlist);
                break;
            case ReadRow::Shape::noInfoPlist:
                // Leaves a bundle folder that exists but has no Info.plist in it.
                std::filesystem::create_directories(bundle / "Contents/MacOS");
                break;
            case ReadRow::Shape::plainFile:
                // The file holds a valid version record on purpose: it must not be read as one
                // when it stands where the bundle folder belongs.
                qvtest::writeFile(bundle, qvtest::versionPlistXml("2.1", "57"));
                break;
            case ReadRow::Shape::rawFile:
                qvtest::writeFile(bundle / "Contents/Info.plist", row.content);
                break;
        }
        EXPECT_EQ(Driver::readVersion(bundle), row.expected);
    }
}

// Having no path and having a path to nothing are answered alike, so callers need not check for
// existence first.
TEST(ReadVersion, NoBundleGivesNoVersion) {
    EXPECT_EQ(Driver::readVersion(std::nullopt), std::nullopt);
    EXPECT_EQ(Driver::readVersion(std::filesystem::path("/nonexistent/QuorviaMicrophone.driver")), std::nullopt);
}

// The same path is read three times while the disk changes under it. A result remembered by path
// would fail at the second or third reading.
TEST(ReadVersion, ReadsTheDiskAfresh) {
    InstallerFixture fixture;
    const auto bundle = fixture.carry("QuorviaMicrophone.driver", qvtest::versionPlistXml("1.0", "5"));
    EXPECT_EQ(Driver::readVersion(bundle), (Driver::Version{"1.0", "5"}));
    // Replaces the record in place; the bundle's path stays the same.
    qvtest::writeFile(bundle / "Contents/Info.plist", qvtest::versionPlistXml("1.1", "6"));
    EXPECT_EQ(Driver::readVersion(bundle), (Driver::Version{"1.1", "6"}));
    std::filesystem::remove_all(bundle);
    EXPECT_EQ(Driver::readVersion(bundle), std::nullopt);
}

// Name and build are compared separately and as text: swapping "1.0" and "5" makes a different
// version, and so does one trailing space. Only the Unicode form is evened out, so é as one code
// point equals e followed by U+0301, but not a plain e.
TEST(VersionEquality, ComparesNameAndBuildAsText) {
    struct Row {
        Driver::Version a, b;
        bool equal;
    };
    const std::vector<Row> rows = {
        {{"1.0", "5"}, {"1.0", "5"}, true},
        {{"1.0", "5"}, {"1.0", "6"}, false},
        {{"1.0", "5"}, {"1.1", "5"}, false},
        {{"1.0", "5"}, {"5", "1.0"}, false},
        {{"1.0", "5"}, {"1.0 ", "5"}, false},
        {{"1.0", ""}, {"1.0", ""}, true},
        // Composed and decomposed forms of one text are the same text.
        {{"caf\u00e9", "5"}, {"cafe\u0301", "5"}, true},
        {{"1.0", "\u00c5"}, {"1.0", "A\u030a"}, true},
        {{"caf\u00e9", "5"}, {"cafe", "5"}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.a.name + " (" + row.a.build + ") vs " + row.b.name + " (" + row.b.build + ")");
        // Checked in both directions, and != as the exact opposite, so that evening out only one
        // side's text would be noticed.
        EXPECT_EQ(row.a == row.b, row.equal);
        EXPECT_EQ(row.b == row.a, row.equal);
        EXPECT_EQ(row.a != row.b, !row.equal);
    }
}

}  // namespace
