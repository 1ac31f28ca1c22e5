// The CoreFoundation stand-in: the object model, strings, UUIDs, URLs,
// bundles and property-list values, checked against what the platform does.

#include <CoreFoundation/CFPlugInCOM.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "BinaryPlist.h"
#include "CFTestSupport.h"
#include "DriverCopy.h"
#include "TempDir.h"

namespace qvtest {
namespace {

using CoreFoundation = BalancedCF;

// The caller owns the result and has to release it, usually through own(). Ill-formed UTF-8 gives
// null, which own() accepts, since a unique_ptr does not call its deleter for a null pointer.
CFStringRef makeString(const char* utf8) {
    return CFStringCreateWithCString(kCFAllocatorDefault, utf8, kCFStringEncodingUTF8);
}

// The length is passed explicitly, so the path needs no terminator. isDirectory is taken from the
// caller and takes part in equality: the same path as a file and as a directory makes two unequal
// URLs.
CFURLRef makeURL(const std::string& path, bool isDirectory = false) {
    return CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path.data()),
        static_cast<CFIndex>(path.size()), isDirectory);
}

std::string pathOf(CFURLRef url) {
    UInt8 buffer[PATH_MAX];
    if (!CFURLGetFileSystemRepresentation(url, true, buffer, sizeof buffer)) return "<none>";
    return reinterpret_cast<const char*>(buffer);
}

// The description follows the Copy rule and is released on return, after its text has been copied
// into the std::string. The object itself stays with the caller.
std::string describe(CFTypeRef cf) {
    auto description = own(CFCopyDescription(cf));
    return toStdString(description.get());
}

// These are the sixteen bytes of 443ABAB8-E7B3-491A-B985-BEB9187030DB in reading order. The tests
// use them to build a heap UUID that must equal the constant kAudioServerPlugInTypeUUID by value.
constexpr CFUUIDBytes kPlugInTypeBytes{0x44, 0x3A, 0xBA, 0xB8, 0xE7, 0xB3, 0x49, 0x1A,
                                       0xB9, 0x85, 0xBE, 0xB9, 0x18, 0x70, 0x30, 0xDB};

// ---- Object model ----

TEST_F(CoreFoundation, ImmortalObjectsSurviveAnyRetainAndRelease) {
    // The list covers the kinds of constant that code uses without owning them: a literal string,
    // both booleans, an allocator and a constant UUID. None may be destroyed by an unbalanced
    // release, since other code keeps the same pointer.
    const CFTypeRef immortals[] = {CFSTR("Virtual Microphone"), kCFBooleanTrue, kCFBooleanFalse,
                                   kCFAllocatorSystemDefault, IUnknownUUID};
    for (CFTypeRef object : immortals) {
        SCOPED_TRACE(describe(object));
        // The count is compared with itself later and not with a fixed number, because only its
        // stability matters here.
        const CFIndex count = CFGetRetainCount(object);
        EXPECT_EQ(CFRetain(object), object);
        CFRelease(object);
        // More releases than retains: the creator never owned a reference.
        CFRelease(object);
        CFRelease(object);
        EXPECT_EQ(CFGetRetainCount(object), count);
        // Zero is the type ID reported for a null pointer, so a live object has to report
        // something else.
        EXPECT_NE(CFGetTypeID(object), 0u);
    }
    EXPECT_EQ(toStdString(CFSTR("Virtual Microphone")), "Virtual Microphone");
}

TEST_F(CoreFoundation, HeapObjectsLiveUntilTheLastRelease) {
    // The counter is read first and compared relatively, so objects that already exist do not
    // disturb the test. The reference count then goes 1, 2, 1, 0, and the live count drops only at
    // the last step.
    const CFIndex before = QVLiveObjectCount();
    CFStringRef name = makeString("Studio");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(QVLiveObjectCount(), before + 1);
    EXPECT_EQ(CFGetRetainCount(name), 1);
    EXPECT_EQ(CFRetain(name), name);
    EXPECT_EQ(CFGetRetainCount(name), 2);
    CFRelease(name);
    EXPECT_EQ(QVLiveObjectCount(), before + 1);
    // Reading the text after the first release proves that the remaining reference keeps the
    // contents too, not just the counter.
    EXPECT_EQ(toStdString(name), "Studio");
    CFRelease(name);
    EXPECT_EQ(QVLiveObjectCount(), before);
}

TEST_F(CoreFoundation, NullAndMistypedArgumentsAreHarmless) {
    EXPECT_EQ(CFRetain(nullptr), nullptr);
    CFRelease(nullptr);
    EXPECT_EQ(CFGetTypeID(nullptr), 0u);
    // Null is not equal to anything, not even to another null, so callers cannot use CFEqual to
    // ask whether two references are both missing.
    EXPECT_FALSE(CFEqual(nullptr, nullptr));
    EXPECT_FALSE(CFEqual(CFSTR("a"), nullptr));
    EXPECT_EQ(CFCopyDescription(nullptr), nullptr);

    // The number has to stay owned for the whole test, because the string reference made from it
    // below is only a cast and holds no reference of its own.
    const auto number = [] { SInt32 v = 1; return own(CFNumberCreate(nullptr, kCFNumberSInt32Type, &v)); }();
    // A number posing as a string tests the type check inside each function. Every call below
    // should act as if it had been given no string: length 0, a null result or false.
    const auto asString = reinterpret_cast<CFStringRef>(number.get());
    EXPECT_EQ(CFStringGetLength(asString), 0);
    EXPECT_EQ(CFStringCreateCopy(nullptr, asString), nullptr);
    // The buffer starts with text in it, so the empty string expected after the failed call must
    // have been written by that call. A caller who ignores the result then reads "" and not stale
    // contents.
    char buffer[8] = "x";
    EXPECT_FALSE(CFStringGetCString(asString, buffer, sizeof buffer, kCFStringEncodingUTF8));
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(CFUUIDCreateFromString(nullptr, asString), nullptr);
    EXPECT_EQ(CFURLCreateCopyDeletingLastPathComponent(nullptr, reinterpret_cast<CFURLRef>(asString)),
              nullptr);
    EXPECT_EQ(CFBundleCreate(nullptr, nullptr), nullptr);
    EXPECT_EQ(CFBundleGetValueForInfoDictionaryKey(nullptr, CFSTR("a")), nullptr);
    EXPECT_EQ(CFArrayGetCount(reinterpret_cast<CFArrayRef>(asString)), 0);
    EXPECT_EQ(CFDictionaryGetValue(nullptr, CFSTR("a")), nullptr);
    EXPECT_FALSE(CFBooleanGetValue(reinterpret_cast<CFBooleanRef>(asString)));
    EXPECT_EQ(CFStringCreateWithFormat(nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(CFStringCreateWithCString(nullptr, nullptr, kCFStringEncodingUTF8), nullptr);
}

TEST_F(CoreFoundation, TypeIDsAreDistinctAndMatchTheObjects) {
    // A set drops duplicates, so ten entries from ten functions prove that no two types share an
    // ID.
    const std::set<CFTypeID> ids = {
        CFStringGetTypeID(), CFUUIDGetTypeID(),       CFURLGetTypeID(),   CFBundleGetTypeID(),
        CFNumberGetTypeID(), CFBooleanGetTypeID(),    CFArrayGetTypeID(), CFDictionaryGetTypeID(),
        CFDataGetTypeID(),   CFDateGetTypeID()};
    EXPECT_EQ(ids.size(), 10u);
    EXPECT_EQ(ids.count(0), 0u);

    auto string = own(makeString("x"));
    auto uuid = own(CFUUIDCreateFromUUIDBytes(nullptr, kPlugInTypeBytes));
    auto url = own(makeURL("/tmp"));
    double real = 1.5;
    auto number = own(CFNumberCreate(nullptr, kCFNumberDoubleType, &real));
    // A constant string and a heap string must report the same ID, otherwise a type check on a
    // value read from a bundle would depend on how the string was made.
    EXPECT_EQ(CFGetTypeID(CFSTR("x")), CFStringGetTypeID());
    EXPECT_EQ(CFGetTypeID(string.get()), CFStringGetTypeID());
    EXPECT_EQ(CFGetTypeID(uuid.get()), CFUUIDGetTypeID());
    EXPECT_EQ(CFGetTypeID(url.get()), CFURLGetTypeID());
    EXPECT_EQ(CFGetTypeID(number.get()), CFNumberGetTypeID());
    EXPECT_EQ(CFGetTypeID(kCFBooleanTrue), CFBooleanGetTypeID());
}

// Two different objects count as equal when their type and value agree. The integer 2 equals the
// real 2.0, because both are numbers, but the string "2" does not equal the number 2.
TEST_F(CoreFoundation, EqualityIsByValue) {
    SInt32 two = 2;
    double twoReal = 2.0;
    double twoAndAHalf = 2.5;
    auto intTwo = own(CFNumberCreate(nullptr, kCFNumberSInt32Type, &two));
    auto realTwo = own(CFNumberCreate(nullptr, kCFNumberDoubleType, &twoReal));
    auto realTwoAndAHalf = own(CFNumberCreate(nullptr, kCFNumberDoubleType, &twoAndAHalf));
    auto heapName = own(makeString("Virtual Microphone"));
    auto createdUUID = own(CFUUIDCreateFromUUIDBytes(nullptr, kPlugInTypeBytes));
    auto urlA = own(makeURL("/a/b"));
    // The doubled slash is dropped when the URL is made, so this URL and the one before it hold
    // the same path in separate objects. The directory below differs from them only in its flag.
    auto urlAAgain = own(makeURL("/a//b"));
    auto urlADirectory = own(makeURL("/a/b", true));

    struct Row {
        const char* name;
        CFTypeRef a;
        CFTypeRef b;
        bool equal;
    };
    const Row rows[] = {
        {"constant and heap string", CFSTR("Virtual Microphone"), heapName.get(), true},
        {"different strings", CFSTR("Virtual Microphone"), CFSTR("Virtual microphone"), false},
        {"string and its prefix", CFSTR("Virtual"), heapName.get(), false},
        {"created and constant UUID", createdUUID.get(), kAudioServerPlugInTypeUUID, true},
        {"different UUIDs", createdUUID.get(), kAudioServerPlugInDriverInterfaceUUID, false},
        {"integer and equal real", intTwo.get(), realTwo.get(), true},
        {"integer and other real", intTwo.get(), realTwoAndAHalf.get(), false},
        {"same path", urlA.get(), urlAAgain.get(), true},
        {"file and directory", urlA.get(), urlADirectory.get(), false},
        {"booleans", kCFBooleanTrue, kCFBooleanFalse, false},
        {"string and number", CFSTR("2"), intTwo.get(), false},
    };
    // Every pair is compared both ways round, because an implementation that dispatches on the
    // first argument's type could answer differently when the two are swapped. The cast turns the
    // returned Boolean, an unsigned char, into a bool.
    for (const Row& row : rows) {
        EXPECT_EQ(static_cast<bool>(CFEqual(row.a, row.b)), row.equal) << row.name;
        EXPECT_EQ(static_cast<bool>(CFEqual(row.b, row.a)), row.equal) << row.name;
    }
}

// ---- Strings ----

TEST_F(CoreFoundation, LengthCountsUTF16Units) {
    // The length is neither bytes nor characters. "日本" takes six bytes in UTF-8 but two units. The
    // microphone emoji lies above U+FFFF and needs a surrogate pair, so "a🎤b" counts 1 + 2 + 1 =
    // 4.
    const std::pair<const char*, CFIndex> rows[] = {
        {"", 0}, {"Mic", 3}, {"Mikrofon Ü", 10}, {"日本", 2}, {"🎤", 2}, {"a🎤b", 4},
    };
    for (const auto& [text, length] : rows) {
        auto string = own(makeString(text));
        ASSERT_NE(string, nullptr) << text;
        EXPECT_EQ(CFStringGetLength(string.get()), length) << text;
    }
    // The same text as a literal takes the constant-string path, which must count in the same way
    // as a heap string.
    EXPECT_EQ(CFStringGetLength(CFSTR("a🎤b")), 4);
}

TEST_F(CoreFoundation, CreateWithCStringRejectsIllFormedUTF8) {
    const std::pair<const char*, bool> rows[] = {
        {"plain", true},
        {"\xC3\xA9", true},              // é
        {"\xEF\xBF\xBF", true},          // U+FFFF
        {"\xF4\x8F\xBF\xBF", true},      // U+10FFFF, the last scalar value
        {"\xC0\xAF", false},             // overlong '/'
        {"\xE0\x80\xAF", false},         // overlong '/' in three bytes
        {"\xF0\x80\x80\xAF", false},     // overlong '/' in four bytes
        {"\xED\xA0\x80", false},         // surrogate U+D800
        {"\xF4\x90\x80\x80", false},     // U+110000
        {"\x80", false},                 // lone continuation byte
        {"\xE2\x82", false},             // truncated sequence
        {"a\xFF" "b", false},            // never a UTF-8 byte
    };
    for (const auto& [bytes, valid] : rows) {
        auto string = own(makeString(bytes));
        EXPECT_EQ(string != nullptr, valid) << testing::PrintToString(std::string(bytes));
        // Accepted input must also come back byte for byte. Swapping a character for a replacement
        // would pass the null check above but fail here.
        if (string) {
            EXPECT_EQ(toStdString(string.get()), bytes);
        }
    }
    EXPECT_EQ(CFStringCreateWithCString(nullptr, "abc", 0x0600), nullptr) << "unsupported encoding";
}

TEST_F(CoreFoundation, CompareOrdersByUTF16Units) {
    struct Row {
        const char* a;
        const char* b;
        CFStringCompareFlags options;
        CFComparisonResult expected;
    };
    // The flags matter only where letters differ in case: "MIC" sorts before "mic" because M is
    // 0x4D and m is 0x6D, and the case-insensitive flag makes them equal. A string that is a
    // prefix of the other sorts first, and é (0xE9) comes after z (0x7A) because no language rules
    // are applied.
    const Row rows[] = {
        {"a", "b", 0, kCFCompareLessThan},
        {"b", "a", 0, kCFCompareGreaterThan},
        {"Mic", "Mic", 0, kCFCompareEqualTo},
        {"Mic", "Microphone", 0, kCFCompareLessThan},
        {"", "a", 0, kCFCompareLessThan},
        {"B", "a", 0, kCFCompareLessThan},
        {"MIC", "mic", 0, kCFCompareLessThan},
        {"MIC", "mic", kCFCompareCaseInsensitive, kCFCompareEqualTo},
        {"b", "A", kCFCompareCaseInsensitive, kCFCompareGreaterThan},
        // U+FF61 sorts after U+1F3A4 in UTF-8 and code points, but its single
        // UTF-16 unit is greater than the high surrogate 0xD83C.
        {"\uFF61", "🎤", 0, kCFCompareGreaterThan},
        {"é", "z", 0, kCFCompareGreaterThan},
    };
    for (const Row& row : rows) {
        auto a = own(makeString(row.a));
        auto b = own(makeString(row.b));
        EXPECT_EQ(CFStringCompare(a.get(), b.get(), row.options), row.expected)
            << row.a << " vs " << row.b;
    }
}

TEST_F(CoreFoundation, GetCStringNeedsRoomForTheTerminator) {
    // Nine ASCII bytes and two for Ü make 11, so a buffer of 11 has no room for the terminator and
    // 12 is the smallest that works.
    CFStringRef name = CFSTR("Mikrofon Ü");  // 11 bytes
    char buffer[32];
    // The filler makes it visible how far a failed call wrote: the first byte becomes the
    // terminator and the second must still be an x.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_FALSE(CFStringGetCString(name, buffer, 11, kCFStringEncodingUTF8));
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], 'x') << "nothing written past the terminator";
    // With a size of zero there is no room even for a terminator, so the call has to fail without
    // relying on the buffer.
    EXPECT_FALSE(CFStringGetCString(name, buffer, 0, kCFStringEncodingUTF8));
    EXPECT_TRUE(CFStringGetCString(name, buffer, 12, kCFStringEncodingUTF8));
    EXPECT_STREQ(buffer, "Mikrofon Ü");
    // The bound assumes three UTF-8 bytes for each UTF-16 unit, so 10 units give 30, without a
    // terminator. A surrogate pair needs four bytes for two units and so stays within it.
    EXPECT_EQ(CFStringGetMaximumSizeForEncoding(CFStringGetLength(name), kCFStringEncodingUTF8), 30);
    // Three times half of LONG_MAX no longer fits in a CFIndex. The function must report that and
    // not return a wrapped size, which a caller might use for an allocation.
    EXPECT_EQ(CFStringGetMaximumSizeForEncoding(LONG_MAX / 2, kCFStringEncodingUTF8), kCFNotFound);
}

TEST_F(CoreFoundation, CreateCopyKeepsTheValue) {
    auto heap = own(makeString("Studio"));
    auto copy = own(CFStringCreateCopy(nullptr, heap.get()));
    auto constantCopy = own(CFStringCreateCopy(nullptr, CFSTR("Studio")));
    EXPECT_TRUE(CFEqual(copy.get(), heap.get()));
    EXPECT_TRUE(CFEqual(constantCopy.get(), heap.get()));
    // Releasing the original before the last check proves that the copy has a reference or
    // contents of its own. It must not point into an object that may be gone.
    heap.reset();
    EXPECT_EQ(toStdString(copy.get()), "Studio") << "the copy outlives the original";
}

TEST_F(CoreFoundation, FormatInsertsDescriptionsAndPercentSigns) {
    SInt32 fortyTwo = 42;
    double half = 0.5;
    auto intNumber = own(CFNumberCreate(nullptr, kCFNumberSInt32Type, &fortyTwo));
    auto realNumber = own(CFNumberCreate(nullptr, kCFNumberDoubleType, &half));
    auto heapName = own(makeString("Mikrofon Ü 🎤"));
    auto uuid = own(CFUUIDCreateFromUUIDBytes(nullptr, kPlugInTypeBytes));
    // The arguments travel through a C variadic call, which knows nothing about their types. Each
    // %@ takes one object reference, so the references passed must match the directives in number
    // and order.
    auto format = [](CFStringRef f, auto... args) {
        return own(CFStringCreateWithFormat(nullptr, nullptr, f, args...));
    };

    struct Row {
        Owned<CFStringRef> result;
        const char* expected;
    };
    // Each %@ is replaced by the object's description, and %% gives a single percent sign, so
    // "100%% %@%%%%" with "sure" becomes "100% sure%%". A null argument is written as "(null)" and
    // does not stop the formatting.
    Row rows[] = {
        {format(CFSTR("%@ Feed"), CFSTR("Virtual Microphone")), "Virtual Microphone Feed"},
        {format(CFSTR("%@ Feed"), heapName.get()), "Mikrofon Ü 🎤 Feed"},
        {format(CFSTR("→ %@ ←"), CFSTR("é")), "→ é ←"},
        {format(CFSTR("%@/%@"), intNumber.get(), realNumber.get()), "42/0.5"},
        {format(CFSTR("[%@]"), static_cast<CFTypeRef>(nullptr)), "[(null)]"},
        {format(CFSTR("%@ %@"), kCFBooleanTrue, uuid.get()),
         "true 443ABAB8-E7B3-491A-B985-BEB9187030DB"},
        {format(CFSTR("100%% %@%%%%"), CFSTR("sure")), "100% sure%%"},
        {format(CFSTR("%@%@"), CFSTR(""), CFSTR("")), ""},
        {format(CFSTR("no directive")), "no directive"},
    };
    for (const Row& row : rows) {
        ASSERT_NE(row.result, nullptr) << row.expected;
        EXPECT_EQ(toStdString(row.result.get()), row.expected);
    }
    // The result is counted in UTF-16 units like any other string: "Mikrofon Ü" has 10, the space
    // 1, the emoji 2 and " Feed" 5, which makes 18.
    EXPECT_EQ(CFStringGetLength(rows[1].result.get()), 18);
}

// Anything but %@ and %% would be formatted in some way of the stand-in's
// own: it is refused with NULL and a line naming the directive (the
// fixture checks that no object is left behind).
TEST_F(CoreFoundation, FormatRefusesEveryOtherDirective) {
    struct Row {
        CFStringRef format;
        const char* refused;
    };
    // The quoted part ends at the first character that cannot follow the percent sign: "%5@" is
    // refused as "%5", and "100% sure" as a percent sign with a space. In "%%%" the first two form
    // a valid pair, so the third stands alone at the end. One bad directive refuses the whole
    // string, even after a valid %@.
    const Row rows[] = {
        {CFSTR("%d"), "\"%d\""},
        {CFSTR("%@ and %s"), "\"%s\""},
        {CFSTR("%5@"), "\"%5\""},
        {CFSTR("%l@"), "\"%l\""},
        {CFSTR("%-@"), "\"%-\""},
        {CFSTR("100% sure"), "\"% \""},
        {CFSTR("trailing %"), "\"%\""},
        {CFSTR("%%%"), "\"%\""},
    };
    for (const Row& row : rows) {
        const std::string text = toStdString(row.format);
        // Capturing starts just before the call and ends right after it, so the message belongs to
        // this row alone. Two arguments are passed because no format in the table has more than
        // two directives.
        testing::internal::CaptureStderr();
        CFStringRef result = CFStringCreateWithFormat(nullptr, nullptr, row.format, CFSTR("x"), CFSTR("y"));
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, nullptr) << text;
        EXPECT_NE(message.find(std::string("refused ") + row.refused), std::string::npos)
            << text << ": " << message;
        // The message must quote the complete format besides the refused directive, so that
        // someone reading the log can find the call it came from.
        EXPECT_NE(message.find("\"" + text + "\""), std::string::npos) << text << ": " << message;
    }
}

TEST_F(CoreFoundation, DescriptionsAreReadable) {
    auto heap = own(makeString("Studio"));
    auto description = own(CFCopyDescription(heap.get()));
    // The copy returns the same object with one more reference. Both owners release their own
    // share, so the fixture's count still balances.
    EXPECT_EQ(description.get(), heap.get()) << "a string describes itself";
    // The value is beyond the 32-bit range and negative, so a description that went through a
    // 32-bit integer would lose digits.
    SInt64 big = -1234567890123;
    auto number = own(CFNumberCreate(nullptr, kCFNumberSInt64Type, &big));
    EXPECT_EQ(describe(number.get()), "-1234567890123");
    // The directory flag adds the trailing slash to the URL's text. pathOf, in contrast, gives
    // such a path without the slash.
    auto url = own(makeURL("/Library/Audio", true));
    EXPECT_EQ(describe(url.get()), "file:///Library/Audio/");
}

// ---- Numbers ----

Owned<CFNumberRef> int32Number(SInt32 value) {
    // The address of the parameter is enough, because creating a number copies the value out of it
    // before the function returns.
    return own(CFNumberCreate(nullptr, kCFNumberSInt32Type, &value));
}
Owned<CFNumberRef> int64Number(SInt64 value) {
    return own(CFNumberCreate(nullptr, kCFNumberSInt64Type, &value));
}
Owned<CFNumberRef> realNumber(double value) {
    return own(CFNumberCreate(nullptr, kCFNumberFloat64Type, &value));
}

// Reads the number as getType and widens what it got to a double.
std::pair<double, bool> readNumber(CFNumberRef number, CFNumberType getType) {
    // The variable's size must match the requested type, because CFNumberGetValue writes through
    // an untyped pointer. The last branch therefore suits only types stored as a double; asking it
    // for a narrower type would leave part of the variable unset.
    if (getType == kCFNumberSInt32Type || getType == kCFNumberIntType) {
        SInt32 value = 0;
        const bool exact = CFNumberGetValue(number, getType, &value);
        return {value, exact};
    }
    if (getType == kCFNumberSInt64Type) {
        SInt64 value = 0;
        const bool exact = CFNumberGetValue(number, getType, &value);
        // Values beyond 2^53 may be rounded by this cast. The expected column is a double as well,
        // so both sides round in the same way.
        return {static_cast<double>(value), exact};
    }
    double value = 0;
    const bool exact = CFNumberGetValue(number, getType, &value);
    return {value, exact};
}

TEST_F(CoreFoundation, NumberGetValueReportsLossyConversions) {
    struct Row {
        const char* name;
        Owned<CFNumberRef> number;
        CFNumberType getType;
        double expected;
        bool exact;
    };
    // The function stores the nearest value it can and returns false when something was lost. 2^40
    // as an int32 clamps to 2147483647, and -2.75 is cut towards zero to -2. 2^53 + 1 has no exact
    // double and becomes 9007199254740992. NaN gives 0. A real without a fraction, such as 3.0,
    // converts exactly.
    const Row rows[] = {
        {"int32 as int64", int32Number(-7), kCFNumberSInt64Type, -7, true},
        {"int32 as double", int32Number(48000), kCFNumberDoubleType, 48000, true},
        {"int64 as int", int64Number(-40), kCFNumberIntType, -40, true},
        {"int64 beyond int32", int64Number(SInt64{1} << 40), kCFNumberSInt32Type, INT32_MAX, false},
        {"int64 beyond double", int64Number((SInt64{1} << 53) + 1), kCFNumberFloat64Type,
         9007199254740992.0, false},
        {"whole real as int32", realNumber(3.0), kCFNumberSInt32Type, 3, true},
        {"fraction truncates", realNumber(-2.75), kCFNumberSInt32Type, -2, false},
        {"huge real clamps", realNumber(1e300), kCFNumberSInt64Type, 9223372036854775807.0, false},
        {"NaN as int64", realNumber(std::nan("")), kCFNumberSInt64Type, 0, false},
    };
    for (const Row& row : rows) {
        ASSERT_NE(row.number, nullptr) << row.name;
        const auto [value, exact] = readNumber(row.number.get(), row.getType);
        EXPECT_EQ(value, row.expected) << row.name;
        EXPECT_EQ(exact, row.exact) << row.name;
    }
    SInt32 one = 1;
    EXPECT_EQ(CFNumberCreate(nullptr, 42, &one), nullptr) << "unsupported type";
    // Reading with an unsupported type must fail just as creating with one does, since the
    // function cannot know how many bytes to write.
    EXPECT_FALSE(CFNumberGetValue(rows[0].number.get(), 42, &one));
}

// ---- UUIDs ----

TEST_F(CoreFoundation, ConstantUUIDsAreInternedAndEqualByBytes) {
    // These comparisons are on pointers. Using the same constant twice must give the same object,
    // because code outside this test may compare such constants by address.
    EXPECT_EQ(kAudioServerPlugInTypeUUID, kAudioServerPlugInTypeUUID);
    EXPECT_NE(kAudioServerPlugInTypeUUID, kAudioServerPlugInDriverInterfaceUUID);
    // The allocator does not matter; IUnknownUUID names the system default.
    EXPECT_EQ(IUnknownUUID, CFUUIDGetConstantUUIDWithBytes(nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0,
                                                           0, 0, 0, 0, 0, 0x46));
    auto created = own(CFUUIDCreateFromUUIDBytes(nullptr, CFUUIDGetUUIDBytes(IUnknownUUID)));
    // A UUID created from the same bytes is a separate object that its creator owns. Comparing by
    // pointer therefore works only between constants, and everything else needs CFEqual.
    EXPECT_NE(created.get(), IUnknownUUID);
    EXPECT_TRUE(CFEqual(created.get(), IUnknownUUID));
    const CFUUIDBytes bytes = CFUUIDGetUUIDBytes(kAudioServerPlugInTypeUUID);
    EXPECT_EQ(std::memcmp(&bytes, &kPlugInTypeBytes, sizeof bytes), 0);
}

TEST_F(CoreFoundation, UUIDStringsRoundTrip) {
    // The input mixes upper and lower case. Parsing accepts both, while the text made from the
    // UUID is in capitals, so a round trip gives the same value but not necessarily the same
    // spelling.
    auto parsed = own(CFUUIDCreateFromString(nullptr, CFSTR("443abab8-E7B3-491a-b985-beb9187030db")));
    ASSERT_NE(parsed, nullptr);
    EXPECT_TRUE(CFEqual(parsed.get(), kAudioServerPlugInTypeUUID));
    auto text = own(CFUUIDCreateString(nullptr, parsed.get()));
    EXPECT_EQ(toStdString(text.get()), "443ABAB8-E7B3-491A-B985-BEB9187030DB");
}

TEST_F(CoreFoundation, MalformedUUIDStringsGiveNull) {
    // Most rows break one rule each: length, separator, dash position or digit. The last has the
    // 36 bytes a valid string has, 34 of them ASCII and two for Ü, so a check of the byte length
    // alone would let it through.
    const char* rows[] = {
        "",
        "443ABAB8E7B3491AB985BEB9187030DB",        // no dashes
        "443ABAB8-E7B3-491A-B985-BEB9187030D",     // one digit short
        "443ABAB8-E7B3-491A-B985-BEB9187030DBA",   // one digit long
        "443ABAB8-E7B3-491A-B985_BEB9187030DB",    // wrong separator
        "443ABAB-8E7B3-491A-B985-BEB9187030DB",    // dash misplaced
        "G43ABAB8-E7B3-491A-B985-BEB9187030DB",    // not hexadecimal
        "{443ABAB8-E7B3-491A-B985-BEB9187030DB}",  // braces
        " 43ABAB8-E7B3-491A-B985-BEB9187030DB",    // space for a digit
        "443ABAB8-E7B3-491A-B985-BEB9187030\xC3\x9C",  // non-ASCII, 36 bytes
    };
    for (const char* row : rows) {
        auto string = own(makeString(row));
        // The string itself must exist, otherwise the null below could come from a failed string
        // creation and say nothing about the UUID parser.
        ASSERT_NE(string, nullptr);
        EXPECT_EQ(CFUUIDCreateFromString(nullptr, string.get()), nullptr) << row;
    }
}

// ---- URLs ----

TEST_F(CoreFoundation, DeletingLastComponentWalksUpToTheRoot) {
    auto url = own(makeURL("/Library/Audio/Plug-Ins/HAL/Q.driver/Contents/MacOS/Q"));
    // Nine steps are expected for eight path components: the last one starts at the root and must
    // stay there. A loop that climbs until it finds something therefore needs a stop condition of
    // its own.
    const char* expected[] = {"/Library/Audio/Plug-Ins/HAL/Q.driver/Contents/MacOS",
                              "/Library/Audio/Plug-Ins/HAL/Q.driver/Contents",
                              "/Library/Audio/Plug-Ins/HAL/Q.driver",
                              "/Library/Audio/Plug-Ins/HAL",
                              "/Library/Audio/Plug-Ins",
                              "/Library/Audio",
                              "/Library",
                              "/",
                              "/"};
    for (const char* parent : expected) {
        // The parent is created from the old URL before the assignment releases that URL, so the
        // same variable can walk upwards without a leak or a dangling reference.
        url = own(CFURLCreateCopyDeletingLastPathComponent(nullptr, url.get()));
        ASSERT_NE(url, nullptr);
        EXPECT_EQ(pathOf(url.get()), parent);
        // The starting URL names a file, but every parent must carry the directory flag. The
        // comparison checks this, because equality includes the flag, whereas the path text alone
        // would not show it.
        auto directory = own(makeURL(parent, true));
        EXPECT_TRUE(CFEqual(url.get(), directory.get())) << "a parent is a directory";
    }
}

TEST_F(CoreFoundation, FileSystemPathsAreNormalised) {
    // A relative path is resolved against the current directory, so the expected value for "x/y"
    // has to be built at run time.
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Repeated slashes, single dots and a trailing slash are removed, since they do not change
    // which file is meant. "/a/../b" stays as it is, because if /a is a symbolic link, its parent
    // need not be the root.
    const std::pair<std::string, std::string> rows[] = {
        {"/a/b/c", "/a/b/c"},
        {"/a//b/./c/", "/a/b/c"},
        {"/", "/"},
        {"//", "/"},
        {"x/y", std::string(cwd) + "/x/y"},
        {"/a/../b", "/a/../b"},  // ".." stays: symbolic links make it unresolvable
    };
    for (const auto& [input, path] : rows) {
        auto url = own(makeURL(input));
        ASSERT_NE(url, nullptr) << input;
        EXPECT_EQ(pathOf(url.get()), path) << input;
    }
    auto dotDot = own(makeURL("/a/b/.."));
    auto parent = own(CFURLCreateCopyDeletingLastPathComponent(nullptr, dotDot.get()));
    // Removing the ".." would give /a/b, which is a child and not the parent. A second ".." is
    // appended instead, which climbs one level further in every case.
    EXPECT_EQ(pathOf(parent.get()), "/a/b/../..");

    // The length of 4 includes the zero byte in the middle. The file system would end the path
    // there, so the URL is refused and not silently shortened to "/a".
    const UInt8 withNul[] = {'/', 'a', 0, 'b'};
    EXPECT_EQ(CFURLCreateFromFileSystemRepresentation(nullptr, withNul, 4, false), nullptr);
    EXPECT_EQ(CFURLCreateFromFileSystemRepresentation(nullptr, withNul, 0, false), nullptr);
    EXPECT_EQ(CFURLCreateFromFileSystemRepresentation(nullptr, nullptr, 3, false), nullptr);
}

TEST_F(CoreFoundation, AppendingAndReadingBackPaths) {
    auto base = own(makeURL("/Library/Audio", true));
    auto appended = own(CFURLCreateCopyAppendingPathComponent(nullptr, base.get(), CFSTR("Plug-Ins"), true));
    EXPECT_EQ(pathOf(appended.get()), "/Library/Audio/Plug-Ins");
    // The directory flag given while appending shows up as the trailing slash. It belongs to the
    // new component and is not inherited from the base.
    EXPECT_EQ(describe(appended.get()), "file:///Library/Audio/Plug-Ins/");
    EXPECT_EQ(CFURLCreateCopyAppendingPathComponent(nullptr, base.get(), CFSTR(""), false), nullptr);

    UInt8 buffer[32];
    // "/Library/Audio/Plug-Ins" has 23 characters, so 23 bytes leave no room for the terminator
    // and 24 are just enough.
    EXPECT_FALSE(CFURLGetFileSystemRepresentation(appended.get(), true, buffer, 23));
    EXPECT_TRUE(CFURLGetFileSystemRepresentation(appended.get(), true, buffer, 24));
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), "/Library/Audio/Plug-Ins");
}

// ---- Bundles ----

const char kInfoPlistXML[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
    <key>CFBundleIdentifier</key><string>com.example.mic</string>
    <key>QVMicrophoneName</key><string>Mikrofon Ü</string>
    <key>CFPlugInDynamicRegistration</key><false/>
    <key>Enabled</key><true/>
    <key>Count</key><integer>-3</integer>
    <key>Rate</key><real>48000.5</real>
    <key>Blob</key><data>AAEC</data>
    <key>Built</key><date>2024-01-02T03:04:05Z</date>
    <key>CFPlugInTypes</key>
    <dict>
        <key>443ABAB8-E7B3-491A-B985-BEB9187030DB</key>
        <array><string>8A1D6C2E-3F47-4B9A-9C51-2E7D0B6F4A13</string><integer>7</integer></array>
    </dict>
</dict>
</plist>
)";

// A bundle directory whose Contents/Info.plist holds bytes (none when null).
std::filesystem::path makeBundle(const TempDir& dir, const std::string& name,
                                 const std::optional<std::string>& infoPlist) {
    const auto bundle = dir.path() / name;
    // Contents is created even when there is no Info.plist, so the bundle directory exists in both
    // cases and only the file's absence is tested.
    std::filesystem::create_directories(bundle / "Contents");
    if (infoPlist) writeFile(bundle / "Contents/Info.plist", *infoPlist);
    return bundle;
}

Owned<CFBundleRef> openBundle(const std::filesystem::path& path) {
    // The path must name an existing directory, otherwise the result is null. The URL is released
    // on return, so the bundle may not depend on the caller keeping it.
    auto url = own(makeURL(path.string(), true));
    return own(CFBundleCreate(nullptr, url.get()));
}

TEST_F(CoreFoundation, BundlesReadXMLAndBinaryInfoPlistsAlike) {
    TempDir dir;
    // Both bundles come from the same XML, one of them converted to the binary format first. Any
    // difference between the two dictionaries must therefore come from reading them.
    auto xml = openBundle(makeBundle(dir, "xml.driver", kInfoPlistXML));
    auto binary = openBundle(makeBundle(dir, "bin.driver", toBinaryPlist(kInfoPlistXML)));
    ASSERT_NE(xml, nullptr);
    ASSERT_NE(binary, nullptr);
    EXPECT_TRUE(CFEqual(CFBundleGetInfoDictionary(xml.get()), CFBundleGetInfoDictionary(binary.get())));
    // Only the top-level keys count, so the nested dictionary under CFPlugInTypes is a single
    // entry of the nine.
    EXPECT_EQ(CFDictionaryGetCount(CFBundleGetInfoDictionary(xml.get())), 9);

    for (CFBundleRef bundle : {xml.get(), binary.get()}) {
        // The key is released when the lambda returns, but the value stays valid because the
        // bundle owns it. The caller must not release it.
        auto value = [bundle](const char* key) {
            auto keyString = own(makeString(key));
            return CFBundleGetValueForInfoDictionaryKey(bundle, keyString.get());
        };
        CFTypeRef name = value("QVMicrophoneName");
        // The type is checked before the cast below, as a plist value can be of several types. The
        // assertion ends the test and does not let a wrong cast go on.
        ASSERT_EQ(CFGetTypeID(name), CFStringGetTypeID());
        EXPECT_EQ(toStdString(static_cast<CFStringRef>(name)), "Mikrofon Ü");
        // The booleans are compared by pointer: a plist's true and false must arrive as the two
        // shared constants and not as new objects.
        EXPECT_EQ(value("CFPlugInDynamicRegistration"), kCFBooleanFalse);
        EXPECT_EQ(value("Enabled"), kCFBooleanTrue);
        SInt32 count = 0;
        EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(value("Count")), kCFNumberSInt32Type, &count));
        EXPECT_EQ(count, -3);
        double rate = 0;
        EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(value("Rate")), kCFNumberDoubleType, &rate));
        EXPECT_EQ(rate, 48000.5);
        auto blob = static_cast<CFDataRef>(value("Blob"));
        ASSERT_EQ(CFDataGetLength(blob), 3);
        EXPECT_EQ(CFDataGetBytePtr(blob)[2], 2);
        EXPECT_EQ(describe(value("Built")), "2024-01-02 03:04:05 +0000");
        auto types = static_cast<CFDictionaryRef>(value("CFPlugInTypes"));
        auto factories = static_cast<CFArrayRef>(CFDictionaryGetValue(
            types, CFSTR("443ABAB8-E7B3-491A-B985-BEB9187030DB")));
        ASSERT_EQ(CFArrayGetCount(factories), 2);
        EXPECT_TRUE(CFEqual(CFArrayGetValueAtIndex(factories, 0),
                            CFSTR("8A1D6C2E-3F47-4B9A-9C51-2E7D0B6F4A13")));
        // The array has two entries, so index 2 is the first one past its end. It must give null
        // and not read beyond the storage.
        EXPECT_EQ(CFArrayGetValueAtIndex(factories, 2), nullptr);
        EXPECT_EQ(value("Missing"), nullptr);
    }
}

TEST_F(CoreFoundation, BundleOwnsTheValuesItHandsOut) {
    TempDir dir;
    const auto path = makeBundle(dir, "Q.driver", kInfoPlistXML);
    auto bundle = openBundle(path);
    // A value read from the bundle is only borrowed, so it is copied while the bundle is alive.
    // Keeping the borrowed pointer would leave it dangling after the reset below.
    auto name = own(CFStringCreateCopy(
        nullptr, static_cast<CFStringRef>(
                     CFBundleGetValueForInfoDictionaryKey(bundle.get(), CFSTR("QVMicrophoneName")))));
    auto url = own(CFBundleCopyBundleURL(bundle.get()));
    bundle.reset();
    EXPECT_EQ(toStdString(name.get()), "Mikrofon Ü");
    EXPECT_EQ(pathOf(url.get()), path.string());
}

// A binary plist whose dictionary key holds U+0000: libplist aborts the
// process when it hands such a key out.
std::string binaryWithNulInKey() {
    // The Ü keeps the second key from being stored as ASCII, so the writer must use two bytes for
    // each character. Only then is there a unit that can be turned into U+0000 without changing
    // the key's length.
    std::string binary = toBinaryPlist(
        "<plist version=\"1.0\"><dict><key>QVMicrophoneName</key><string>x</string>"
        "<key>QÜZ</key><string>y</string></dict></plist>");
    // The length is given because the literal contains zero bytes and would otherwise end after
    // its first byte. The marker comes first, then three big-endian units, which puts the low byte
    // of Z at offset 6.
    const std::string key("\x63\x00Q\x00\xDC\x00Z", 7);  // three UTF-16 units
    const auto at = binary.find(key);
    // If the key is not found, the offset would be meaningless and the write below would go
    // outside the string, so a changed layout stops the test with a clear reason.
    if (at == std::string::npos) throw std::runtime_error("unexpected binary layout");
    binary[at + 6] = '\0';  // Z becomes U+0000
    return binary;
}

TEST_F(CoreFoundation, UnreadableInfoPlistsGiveAnEmptyInfoDictionary) {
    const std::string binary = toBinaryPlist(kInfoPlistXML);
    const std::string xml = kInfoPlistXML;
    struct Row {
        const char* name;
        std::optional<std::string> contents;
    };
    // Each row is either not a complete property list, has no dictionary at the top or holds text
    // that is not valid Unicode. One bad string empties the whole dictionary, so callers do not
    // see a partly read file. The truncated binary loses bytes of the trailer at its end, without
    // which the objects cannot be located.
    const Row rows[] = {
        {"missing", std::nullopt},
        {"empty", ""},
        {"truncated XML", xml.substr(0, xml.size() / 2)},
        {"truncated binary", binary.substr(0, binary.size() - 10)},
        {"binary header only", binary.substr(0, 8)},
        {"not a property list", "Virtual Microphone"},
        {"array at the top", "<plist version=\"1.0\"><array><string>a</string></array></plist>"},
        {"string at the top", "<plist version=\"1.0\"><string>QVMicrophoneName</string></plist>"},
        {"invalid UTF-8 in a string",
         "<plist version=\"1.0\"><dict><key>QVMicrophoneName</key><string>a\xFF</string></dict></plist>"},
        {"U+0000 inside a binary key", binaryWithNulInKey()},
        {"surrogate by reference",
         "<plist version=\"1.0\"><dict><key>QVMicrophoneName</key><string>&#xD800;</string></dict></plist>"},
    };
    TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The row's name also serves as the directory's name, so the names must differ from each
        // other and contain no slash.
        auto bundle = openBundle(makeBundle(dir, row.name, row.contents));
        // An unreadable Info.plist does not make the bundle itself fail. Code that needs to know
        // has to look at the values, not at whether the bundle could be opened.
        ASSERT_NE(bundle, nullptr);
        EXPECT_EQ(CFBundleGetValueForInfoDictionaryKey(bundle.get(), CFSTR("QVMicrophoneName")), nullptr);
        EXPECT_EQ(CFDictionaryGetCount(CFBundleGetInfoDictionary(bundle.get())), 0);
    }

    // Info.plist as a directory, and as a named pipe that must not block.
    const auto asDirectory = makeBundle(dir, "directory", std::nullopt);
    std::filesystem::create_directories(asDirectory / "Contents/Info.plist");
    const auto asPipe = makeBundle(dir, "pipe", std::nullopt);
    // Opening a pipe for reading normally waits until someone opens it for writing, which does not
    // happen here. A reader that does not check the kind of file first would hang the test.
    ASSERT_EQ(mkfifo((asPipe / "Contents/Info.plist").c_str(), 0600), 0);
    for (const auto& path : {asDirectory, asPipe}) {
        auto bundle = openBundle(path);
        ASSERT_NE(bundle, nullptr) << path;
        EXPECT_EQ(CFDictionaryGetCount(CFBundleGetInfoDictionary(bundle.get())), 0) << path;
    }
}

// ---- Hostile property lists ----

std::string nestedXML(int depth, const std::string& open = "<array>") {
    // A readable name comes before the deep value, so the tests can tell whether the list was
    // refused as a whole: the name must vanish along with the nesting.
    std::string xml = "<plist version=\"1.0\"><dict><key>QVMicrophoneName</key><string>x</string>"
                      "<key>Deep</key>";
    // The opening text can be replaced. With "<array><!--></array>-->" every real opening tag is
    // followed by a closing tag inside a comment, so a check that merely counts tags sees depth 1,
    // 0, 1, 0 while the parser goes one level deeper each time.
    for (int i = 0; i < depth; ++i) xml += open;
    for (int i = 0; i < depth; ++i) xml += "</array>";
    return xml + "</dict></plist>";
}

// A binary plist {QVMicrophoneName = x; Deep = object 4}, followed by the
// given raw objects from 4 on. References and offsets are four bytes wide.
std::string binaryWithDeepValue(const std::vector<std::string>& deepObjects) {
    // Object 0 is a dictionary with two entries, which lists both key references first and then
    // both values: 1 and 2, then 3 and 4. The name's length does not fit in the marker byte and
    // follows as 0x10, which is 16. "Deep" is a separate literal because D and e are hexadecimal
    // digits and would be read as part of the escape.
    std::vector<std::string> objects = {
        "\xD2" + bigEndian(1, 4) + bigEndian(2, 4) + bigEndian(3, 4) + bigEndian(4, 4),
        std::string("\x5F\x10\x10", 3) + "QVMicrophoneName",
        "\x54" "Deep",
        "\x51x",
    };
    // The first given object becomes number 4, which is where the dictionary's second value
    // points. At least one must be given, or that reference leads nowhere.
    objects.insert(objects.end(), deepObjects.begin(), deepObjects.end());
    return binaryPlistOf(objects);
}

// Objects 4, 5, ...: each an array of `width` references to the next one.
std::string binaryChain(int length, int width) {
    std::vector<std::string> objects;
    for (int i = 0; i < length; ++i) {
        // The marker holds the count in its low four bits, and 15 there means that a longer count
        // follows, so width has to stay below 15.
        std::string array(1, static_cast<char>(0xA0 | width));
        // Object 4 + i refers to object 5 + i, width times over. With width 2 each level doubles
        // the copies: 5 levels give 32 of the last array, while 40 levels would give 2^40 from a
        // file of a few hundred bytes.
        for (int k = 0; k < width; ++k) array += bigEndian(4 + i + 1, 4);
        objects.push_back(array);
    }
    // An empty array ends the chain, so the last reference points to a real object and the file is
    // well formed. Only its depth or its sharing can be the reason for a refusal.
    objects.push_back("\xA0");
    return binaryWithDeepValue(objects);
}

// Runs work on a thread with the stack a secondary thread gets by default on
// the Mac (512 KiB): the audio server reads plug-ins' Info.plists on its own
// threads, not on a main thread's 8 MiB.
template <class Work>
void onSecondaryThreadStack(Work work) {
    // The size is set explicitly so that the test does not depend on the system's default stack,
    // which may be large enough to hide a recursion that is too deep.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 512 * 1024);
    pthread_t thread;
    // A lambda without captures converts to the plain function pointer that pthread_create needs.
    // The work therefore travels through the untyped argument and is cast back inside.
    auto run = [](void* argument) -> void* {
        (*static_cast<Work*>(argument))();
        return nullptr;
    };
    // The assertion returns early if the thread could not be made, since joining a thread that was
    // not created is undefined. Because it returns without a value, this helper has to be void.
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &work), 0);
    // Waiting here keeps the work and everything it captured by reference alive for as long as the
    // thread uses it.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// libplist parses and frees by recursion and copies shared objects once per
// reference: unchecked, these end the process or exhaust memory. Each stays
// below the size limit for an Info.plist.
TEST_F(CoreFoundation, HostilePropertyListsAreRefusedWhole) {
    struct Row {
        const char* name;
        std::string contents;
        bool readable;
    };
    // The readable rows show that moderate nesting and sharing still work, so refusing everything
    // would not pass. In the cycle, object 4 is an array whose only entry is object 4 itself, so
    // following it would not end.
    const Row rows[] = {
        {"XML nested 100 deep", nestedXML(100), true},
        {"XML nested 65000 deep", nestedXML(65000), false},
        {"XML nesting with closing tags in comments", nestedXML(30000, "<array><!--></array>-->"),
         false},
        {"binary nested 100 deep", binaryChain(100, 1), true},
        {"binary nested 100000 deep", binaryChain(100000, 1), false},
        {"binary sharing over 5 levels", binaryChain(5, 2), true},
        {"binary sharing over 40 levels", binaryChain(40, 2), false},
        {"binary reference cycle", binaryWithDeepValue({"\xA1" + bigEndian(4, 4)}), false},
    };
    TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The limit used here is 1048576 bytes. The XML nested 65000 deep takes 15 bytes a level,
        // about 975000, so it passes and can be refused only for its structure. Raising a depth
        // may break this.
        ASSERT_LT(row.contents.size(), 1u << 20);
        const auto path = makeBundle(dir, row.name, row.contents);
        // The bundle is opened, read and released inside the lambda, so freeing the parsed values
        // runs on the small stack as well. An assertion that fails in there leaves only the
        // lambda, and the loop goes on.
        onSecondaryThreadStack([&] {
            auto bundle = openBundle(path);
            ASSERT_NE(bundle, nullptr);
            const CFTypeRef name =
                CFBundleGetValueForInfoDictionaryKey(bundle.get(), CFSTR("QVMicrophoneName"));
            EXPECT_EQ(name != nullptr, row.readable);
            // A readable list has two entries, the name and the deep value. A refused one must
            // have none, not just lack the deep one.
            EXPECT_EQ(CFDictionaryGetCount(CFBundleGetInfoDictionary(bundle.get())),
                      row.readable ? 2 : 0);
        });
    }
}

TEST_F(CoreFoundation, BundleNeedsAnExistingDirectory) {
    TempDir dir;
    writeFile(dir.path() / "file.driver", "not a directory");
    // Both URLs are made with the directory flag set, so the flag alone must not be enough. The
    // refusal has to come from looking at the disk, where one path is absent and the other is an
    // ordinary file.
    for (const auto& path : {dir.path() / "absent.driver", dir.path() / "file.driver"}) {
        auto url = own(makeURL(path.string(), true));
        EXPECT_EQ(CFBundleCreate(nullptr, url.get()), nullptr) << path;
    }
}

}  // namespace
}  // namespace qvtest
