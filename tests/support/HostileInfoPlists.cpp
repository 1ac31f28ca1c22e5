#include "HostileInfoPlists.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fcntl.h>
#include <stdexcept>

#include "BinaryPlist.h"
#include "DriverCopy.h"
#include "TempDir.h"

namespace qvtest {
namespace {

namespace fs = std::filesystem;

// Larger than any reader takes (1 MiB), and far beyond what fits in memory
// when it is read whole under a 1 GiB limit.
constexpr off_t kSparseSize = off_t{4} << 30;
constexpr size_t kOverTheCap = (size_t{1} << 20) + 1;

std::string withNesting(int depth, const std::string& open = "<array>") {
    std::string deep = "<key>Deep</key>";
    for (int i = 0; i < depth; ++i) deep += open;
    for (int i = 0; i < depth; ++i) deep += "</array>";
    return versionDictionaryXml(deep);
}

std::string asciiObject(const std::string& text) {
    std::string object;
    if (text.size() < 15) {
        object.push_back(static_cast<char>(0x50 | text.size()));
    } else {
        object.append("\x5F\x10");
        object.push_back(static_cast<char>(text.size()));
    }
    return object.append(text);
}

// Object index of the value of "Deep" in binaryVersionPlist: after the
// dictionary (0), its four keys (1-4) and three plain values (5-7).
constexpr uint64_t kDeepObject = 8;

// A binary version dictionary whose "Deep" value is deepObjects[0], the
// objects lying from kDeepObject on. References and offsets are 4 bytes.
std::string binaryVersionPlist(const std::vector<std::string>& deepObjects) {
    std::string dictionary = "\xD4";
    for (uint64_t i = 1; i <= 8; ++i) dictionary += bigEndian(i, 4);
    std::vector<std::string> objects = {
        dictionary,
        asciiObject("QVMicrophoneName"),
        asciiObject("CFBundleShortVersionString"),
        asciiObject("CFBundleVersion"),
        asciiObject("Deep"),
        asciiObject("x"),
        asciiObject("1.0"),
        asciiObject("1"),
    };
    objects.insert(objects.end(), deepObjects.begin(), deepObjects.end());
    return binaryPlistOf(objects);
}

// From kDeepObject on, `length` arrays of `width` references each to the next.
std::string binaryChain(int length, int width) {
    std::vector<std::string> objects;
    for (int i = 0; i < length; ++i) {
        std::string array(1, static_cast<char>(0xA0 | width));
        for (int k = 0; k < width; ++k) array += bigEndian(kDeepObject + i + 1, 4);
        objects.push_back(array);
    }
    objects.push_back("\xA0");
    return binaryVersionPlist(objects);
}

// A binary key holding U+0000, which libplist aborts on when it hands it out.
std::string binaryWithNulInKey() {
    std::string binary = toBinaryPlist(versionDictionaryXml("<key>Q\u00DCZ</key><string>y</string>"));
    const std::string key("\x63\x00Q\x00\xDC\x00Z", 7);  // three UTF-16 units
    const auto at = binary.find(key);
    if (at == std::string::npos) throw std::runtime_error("unexpected binary layout");
    binary[at + 6] = '\0';  // Z becomes U+0000
    return binary;
}

std::function<void(const fs::path&)> contents(std::string bytes) {
    return [bytes = std::move(bytes)](const fs::path& file) { writeFile(file, bytes); };
}

}  // namespace

std::string versionDictionaryXml(const std::string& extraEntries, const std::string& name) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>QVMicrophoneName</key><string>x</string>"
           "<key>CFBundleShortVersionString</key><string>" +
           name + "</string><key>CFBundleVersion</key><string>1</string>" + extraEntries + "</dict></plist>\n";
}

std::vector<InfoPlistShape> infoPlistShapes() {
    const std::string xml = versionDictionaryXml();
    return {
        {"XML", contents(xml), true},
        {"binary", contents(toBinaryPlist(xml)), true},
        {"XML nested 100 deep", contents(withNesting(100)), true},
        {"binary nested 100 deep", contents(binaryChain(100, 1)), true},
        {"binary sharing over 5 levels", contents(binaryChain(5, 2)), true},
        {"just under the size cap",
         contents(xml + std::string((size_t{1} << 20) - xml.size(), ' ')), true},

        // What stands in the file's place.
        {"a directory", [](const fs::path& file) { fs::create_directories(file); }, false},
        {"a named pipe",
         [](const fs::path& file) {
             if (mkfifo(file.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
         },
         false},
        {"a symbolic link to /dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); },
         false},
        {"a sparse 4 GiB file",
         [](const fs::path& file) {
             writeFile(file, versionDictionaryXml());
             if (truncate(file.c_str(), kSparseSize) != 0) throw std::runtime_error("truncate failed");
         },
         false},
        {"one byte over the size cap", contents(xml + std::string(kOverTheCap - xml.size(), ' ')), false},

        // Text that is not what it seems.
        {"a raw NUL in an XML string",
         contents(versionDictionaryXml("", std::string("1.0") + std::string(1, '\0') + "evil")),
         false},
        {"a raw NUL in CDATA",
         contents(versionDictionaryXml("<key>Notes</key><string><![CDATA[a" + std::string(1, '\0') +
                                       "b]]></string>")),
         false},
        {"invalid UTF-8 in a string", contents(versionDictionaryXml("<key>Notes</key><string>a\xFF</string>")),
         false},
        {"a surrogate by reference", contents(versionDictionaryXml("<key>Notes</key><string>&#xD800;</string>")),
         false},
        {"U+0000 inside a binary key", contents(binaryWithNulInKey()), false},

        // Structures libplist cannot survive.
        {"XML nested 65000 deep", contents(withNesting(65000)), false},
        {"XML nesting with closing tags in comments", contents(withNesting(30000, "<array><!--></array>-->")),
         false},
        {"binary nested 100000 deep", contents(binaryChain(100000, 1)), false},
        {"binary sharing over 40 levels", contents(binaryChain(40, 2)), false},
        {"binary reference cycle",
         contents(binaryVersionPlist({std::string("\xA1") + bigEndian(kDeepObject, 4)})), false},
    };
}

}  // namespace qvtest
