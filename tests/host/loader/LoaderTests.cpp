// The loader against bundles broken in each way it must survive: every
// broken bundle gets one line naming it and the reason, and a good bundle
// beside it still loads.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "DriverCopy.h"
#include "loader/PlugInLoader.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using qvtest::TempDir;
using qvtest::writeFile;

// These tests build bundle directories in a temporary directory, run halhost::loadPlugIns over it
// with a string stream, and compare the bundles returned and the text in the stream. A table row
// becomes a bundle on disk through makeBundle, with its property list put together by infoPlist
// and factory; other tests copy the built bundle and alter one part. A fault inside one bundle is
// expected as a line in the stream while loading goes on, but a fault in the directory itself is
// expected as an exception. Each case has its own temporary directory, so nothing carries over.
const fs::path kBuiltBundle = QV_DRIVER_BUNDLE_DIR;
const fs::path kFixturePlugIn = QV_FIXTURE_PLUGIN;
// Upper case matters here: the name-order test searches the built Info.plist for this exact text,
// and the expected reasons repeat it.
const std::string kPlugInType = "443ABAB8-E7B3-491A-B985-BEB9187030DB";
const std::string kFactoryID = "0F3C2B1A-5D6E-4F70-8192-A3B4C5D6E7F8";

// An Info.plist registering one factory; each part can be replaced.
std::string infoPlist(const std::string& executable, const std::string& factoryValueXml,
                      const std::string& typeID = kPlugInType) {
    // The factory UUID stands in two places that must agree: as a key holding the function name,
    // and in the array under the plug-in type. The value is inserted as raw XML, so a case can put
    // an integer where a string belongs.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
           "<key>CFBundleExecutable</key><string>" + executable + "</string>"
           "<key>CFPlugInFactories</key><dict><key>" + kFactoryID + "</key>" + factoryValueXml + "</dict>"
           "<key>CFPlugInTypes</key><dict><key>" + typeID + "</key><array><string>" + kFactoryID +
           "</string></array></dict></dict></plist>";
}
std::string factory(const std::string& name) { return "<string>" + name + "</string>"; }

// What makeBundle puts at Contents/MacOS/Code. With none the directory exists but stays empty.
enum class Code { builtDriver, fixture, notALibrary, none };

struct Fixture {
    const char* what;
    Code code;
    // Empty: no Info.plist at all.
    std::string plist;
    // Compared as the start of the text after the bundle's path, so a case can leave out a tail
    // that depends on the system, as "dlopen failed: " does.
    std::string reason;
};

// The bundle must not exist yet, since copy_file throws when its target is there. The code gets
// the name Code whatever its source, which is why the property lists in the table name that and
// not the driver's own file name.
void makeBundle(const fs::path& bundle, const Fixture& fixture) {
    fs::create_directories(bundle / "Contents/MacOS");
    const fs::path executable = bundle / "Contents/MacOS/Code";
    switch (fixture.code) {
        case Code::builtDriver: fs::copy_file(kBuiltBundle / "Contents/MacOS/QuorviaMicrophone", executable); break;
        case Code::fixture: fs::copy_file(kFixturePlugIn, executable); break;
        // A file has to be there under the expected name, or the case would end at the missing
        // executable and not get as far as dlopen.
        case Code::notALibrary: writeFile(executable, "#!/bin/sh\necho not a library\n"); break;
        case Code::none: break;
    }
    // An empty string leaves the file out altogether; an Info.plist that exists with no bytes is a
    // different case, made by the last test.
    if (!fixture.plist.empty()) writeFile(bundle / "Contents/Info.plist", fixture.plist);
}

TEST(PlugInLoader, ReportsEachBrokenBundleAndLoadsTheOthers) {
    const Fixture cases[] = {
        {"no Info.plist", Code::builtDriver, "", "no Contents/Info.plist"},
        {"malformed Info.plist", Code::builtDriver, "<?xml version=\"1.0\"?><plist><dict><key>CFBundle",
         "Contents/Info.plist is malformed or empty (not a property-list dictionary)"},
        {"no factory for the type", Code::builtDriver,
         infoPlist("Code", factory("QuorviaMicrophone_Create"), "00000000-1111-2222-3333-444444444444"),
         "CFPlugInTypes registers no factory for the audio server plug-in type " + kPlugInType},
        {"factory name not a string", Code::builtDriver, infoPlist("Code", "<integer>3</integer>"),
         "the CFPlugInFactories entry for factory " + kFactoryID + " is not a string"},
        {"factory UUID without a function", Code::builtDriver,
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>Code</string>"
         "<key>CFPlugInTypes</key><dict><key>" + kPlugInType + "</key><array><string>" + kFactoryID +
             "</string></array></dict></dict></plist>",
         "CFPlugInFactories has no function for factory " + kFactoryID},
        {"missing executable", Code::none, infoPlist("Code", factory("QuorviaMicrophone_Create")),
         "no executable Contents/MacOS/Code"},
        {"executable outside the bundle", Code::builtDriver,
         infoPlist("../../../B-Good.driver/Contents/MacOS/Code", factory("QuorviaMicrophone_Create")),
         "CFBundleExecutable \"../../../B-Good.driver/Contents/MacOS/Code\" is not a file name inside "
         "Contents/MacOS"},
        {"dlopen failure", Code::notALibrary, infoPlist("Code", factory("QuorviaMicrophone_Create")),
         "dlopen failed: "},
        {"missing symbol", Code::builtDriver, infoPlist("Code", factory("NoSuchFactory")),
         "the executable exports no factory function NoSuchFactory"},
        {"factory returning null", Code::fixture, infoPlist("Code", factory("Fixture_NullFactory")),
         "the factory Fixture_NullFactory returned null for the plug-in type"},
        {"QueryInterface failing", Code::fixture, infoPlist("Code", factory("Fixture_RefusingQueryInterface")),
         "QueryInterface for the driver interface answered 0x80000004"},
        {"Initialize failing", Code::fixture, infoPlist("Code", factory("Fixture_RefusingInitialize")),
         "Initialize answered 'nope'"},
        {"null slot in the driver table", Code::fixture, infoPlist("Code", factory("Fixture_NullSlot")),
         "the driver table's GetZeroTimeStamp slot is null"},
    };
    for (const auto& fixture : cases) {
        SCOPED_TRACE(fixture.what);
        TempDir hal;
        // The names put the broken bundle before the good one in loading order, so the good one
        // loads only if the loader carries on after a failure.
        const fs::path broken = hal.path() / "A-Broken.driver";
        makeBundle(broken, fixture);
        const fs::path good = hal.path() / "B-Good.driver";
        fs::copy(kBuiltBundle, good, fs::copy_options::recursive);

        std::ostringstream errors;
        const auto loaded = halhost::loadPlugIns(hal.path(), errors);

        // Stops the test on another count, because the next lines index the first element.
        ASSERT_EQ(loaded.size(), 1u);
        EXPECT_EQ(loaded[0].bundle, good);
        EXPECT_NE(loaded[0].driver, nullptr);
        const std::string line = errors.str();
        const std::string expectedStart = "cannot load " + broken.string() + ": " + fixture.reason;
        // rfind with position 0 can match only at the start, so this is a prefix test; the rest of
        // the line is free.
        EXPECT_EQ(line.rfind(expectedStart, 0), 0u) << line;
        // The first newline must also be the last character: in a line of 80 characters, at index
        // 79. A second message or a line break inside the reason would put it earlier.
        EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line: " << line;
        std::cout << "  " << fixture.what << ": " << line;
    }
}

TEST(PlugInLoader, LoadsDriverBundlesInNameOrderAndNothingElse) {
    TempDir hal;
    // Made in an order that is neither the expected one nor its reverse, so the result has to come
    // from sorting.
    for (const char* name : {"Zeta.driver", "alpha.driver", "Beta.driver"}) {
        fs::copy(kBuiltBundle, hal.path() / name, fs::copy_options::recursive);
    }
    // A complete, loadable bundle, so nothing but its extension can keep it out.
    fs::copy(kBuiltBundle, hal.path() / "NotAPlugIn.bundle", fs::copy_options::recursive);
    writeFile(hal.path() / "README.txt", "not a bundle");
    // Factory UUIDs are compared as UUIDs, whatever the case of their text.
    std::string plist = qvtest::builtInfoPlist();
    std::string lowerType = kPlugInType;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : lowerType) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The built Info.plist must contain the type in upper case: if find returned npos, replace
    // would throw std::out_of_range.
    plist.replace(plist.find(kPlugInType), kPlugInType.size(), lowerType);
    writeFile(hal.path() / "alpha.driver/Contents/Info.plist", plist);

    std::ostringstream errors;
    const auto loaded = halhost::loadPlugIns(hal.path(), errors);

    EXPECT_EQ(errors.str(), "");
    ASSERT_EQ(loaded.size(), 3u);
    // The order is by character code, capitals first: B is 0x42, Z is 0x5A and a is 0x61, so alpha
    // comes last.
    EXPECT_EQ(loaded[0].bundle.filename(), "Beta.driver");
    EXPECT_EQ(loaded[1].bundle.filename(), "Zeta.driver");
    EXPECT_EQ(loaded[2].bundle.filename(), "alpha.driver");
    // The factory's reference was dropped after QueryInterface: each plug-in
    // holds the host's one reference, so the next AddRef makes two.
    for (const auto& plugIn : loaded) EXPECT_EQ((*plugIn.driver)->AddRef(plugIn.driver), 2u) << plugIn.bundle;
}

// An Info.plist in another encoding than plain UTF-8 is read as
// CoreFoundation reads it: by its byte-order mark, UTF-16 by its first
// character, or by the encoding its XML declaration names.
TEST(PlugInLoader, ReadsAnInfoPlistInAnyEncodingCoreFoundationReads) {
    const std::string plist = qvtest::builtInfoPlist();
    // The cases below depend on this opening: the ISO-8859-1 one replaces the first "UTF-8" in the
    // text, which must be the one in the declaration. The UTF-16 ones keep the declaration, so
    // their bytes contradict it and have to win.
    ASSERT_EQ(plist.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << plist.substr(0, 60);
    // Widens each byte to two, which is right for ASCII text only: '<' (0x3C) becomes 00 3C
    // big-endian and 3C 00 little-endian.
    const auto utf16 = [](const std::string& text, bool bigEndian) {
        std::string wide;
        for (const char c : text) {
            // The braces build a string of two characters; a string literal holding the zero would
            // be cut off at it.
            wide += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
        }
        return wide;
    };
    std::string latin1 = plist;
    latin1.replace(latin1.find("UTF-8"), 5, "ISO-8859-1");
    // Steps over the six characters of "<dict>", so the new key and value become the first entry
    // of the dictionary.
    const size_t dict = latin1.find("<dict>") + 6;
    // 0xA9 and 0xE9 are whole characters in ISO-8859-1 but malformed as UTF-8 here, so a reader
    // that ignored the declaration would fail on them.
    latin1.insert(dict, "<key>Comment</key><string>\xA9 caf\xE9</string>");
    const std::pair<const char*, std::string> cases[] = {
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + plist},
        {"UTF-16 little-endian with a byte-order mark", "\xFF\xFE" + utf16(plist, false)},
        {"UTF-16 big-endian with a byte-order mark", "\xFE\xFF" + utf16(plist, true)},
        {"UTF-16 little-endian without a byte-order mark", utf16(plist, false)},
        {"ISO-8859-1, as its declaration says", latin1},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        TempDir hal;
        fs::copy(kBuiltBundle, hal.path() / "QuorviaMicrophone.driver", fs::copy_options::recursive);
        writeFile(hal.path() / "QuorviaMicrophone.driver/Contents/Info.plist", bytes);
        std::ostringstream errors;
        const auto loaded = halhost::loadPlugIns(hal.path(), errors);
        EXPECT_EQ(errors.str(), "");
        EXPECT_EQ(loaded.size(), 1u);
    }
}

TEST(PlugInLoader, AMissingOrUnusableDirectoryIsAnErrorNamingIt) {
    TempDir scratch;
    writeFile(scratch.path() / "file", "x");
    for (const auto& [directory, reason] : std::vector<std::pair<fs::path, std::string>>{
             {scratch.path() / "missing", "No such file or directory"},
             {scratch.path() / "file", "is not a directory"}}) {
        std::ostringstream errors;
        try {
            halhost::loadPlugIns(directory, errors);
            // Reached only when nothing was thrown; without it a loader that accepted the
            // directory would pass.
            ADD_FAILURE() << directory << " was accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(directory.string()), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(reason), std::string::npos) << error.what();
        }
    }
}

// An Info.plist that the screened reader will not open says why: its kind
// (through a link too) or its size, not "malformed".
TEST(PlugInLoader, SaysWhatKindOfInfoPlistItCannotRead) {
    struct Case {
        const char* what;
        // Gets a path where nothing exists yet, in a Contents directory that does. It returns void
        // because the ASSERT macros used in some of these functions need that.
        std::function<void(const fs::path& infoPlist)> make;
        std::string reason;
    };
    const Case cases[] = {
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         "Contents/Info.plist is a named pipe (FIFO), not a file"},
        {"a directory", [](const fs::path& p) { fs::create_directory(p); }, "Contents/Info.plist is a directory, not a file"},
        {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         "Contents/Info.plist is a device (a link to /dev/zero), not a file"},
        {"over the size cap",
         [](const fs::path& p) {
             // Begins with a valid property list, so that the size is what must be reported.
             // truncate then extends it with zeros to 2^20 + 1 = 1048577 bytes, one over 1024 KiB.
             writeFile(p, qvtest::builtInfoPlist());
             ASSERT_EQ(truncate(p.c_str(), (1 << 20) + 1), 0);
         },
         "Contents/Info.plist is 1048577 bytes, more than the 1024 KiB an Info.plist may have"},
        {"empty", [](const fs::path& p) { writeFile(p, ""); },
         "Contents/Info.plist is malformed or empty (not a property-list dictionary)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir hal;
        const fs::path bundle = hal.path() / "Odd.driver";
        // No executable is put in, so the fault in Info.plist has to be reported ahead of the
        // missing code.
        fs::create_directories(bundle / "Contents/MacOS");
        c.make(bundle / "Contents/Info.plist");
        std::ostringstream errors;
        // Opening a FIFO for reading in blocking mode waits for a writer, and /dev/zero never
        // ends, so a loader that simply read the file would hang here and not fail.
        EXPECT_TRUE(halhost::loadPlugIns(hal.path(), errors).empty());
        // The whole text is compared, newline included, so a second line or an added detail fails
        // too.
        EXPECT_EQ(errors.str(), "cannot load " + bundle.string() + ": " + c.reason + "\n");
    }
}

}  // namespace
