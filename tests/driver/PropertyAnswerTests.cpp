// Every answer of GetPropertyData, one row per (object, selector, scope,
// buffer size). The rows come from helpers named after the buffer rule the
// answer follows, each of which lays out the boundary sizes of that rule.
// Every row also runs under other elements and, unless it reads them, other
// scopes and qualifiers, which must not change the answer.

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include <QuorviaPlatform/LiveObjects.h>

#include "PropertyCalls.h"

namespace qvtest {
namespace {

constexpr AudioObjectID kPlugIn = 1, kMicrophone = 2, kMicrophoneStream = 3, kFeed = 4,
                        kFeedStream = 5;

// Scope of a row that must answer the same under any scope.
constexpr AudioObjectPropertyScope kAnyScope = 0;

struct Expected {
    Bytes bytes;
    // A string answer: its text, and whether the caller gets a reference.
    std::optional<std::string> text;
    bool retained = false;
};

Expected raw(Bytes bytes) { return {std::move(bytes), std::nullopt, false}; }

struct Row {
    AudioObjectID object;
    AudioObjectPropertySelector selector;
    AudioObjectPropertyScope scope;
    UInt32 bufferSize;
    OSStatus status;
    UInt32 sizeWritten;  // kUntouchedSize: left alone
    Expected value;      // of the first sizeWritten bytes
};

std::string describe(const Row& row, AudioObjectPropertyScope scope, UInt32 element) {
    return "object " + std::to_string(row.object) + " " + describeCode(row.selector) + " scope " +
           describeCode(scope) + " element " + std::to_string(element) + " buffer " +
           std::to_string(row.bufferSize);
}

using Rows = std::vector<Row>;

// Fixed: the whole value fits or the answer is '!siz' and nothing is written.
Rows fixed(AudioObjectID object, const char (&selector)[5], Expected value,
           AudioObjectPropertyScope scope = kAnyScope) {
    const UInt32 size = value.text ? 8 : static_cast<UInt32>(value.bytes.size());
    Rows rows;
    for (UInt32 buffer : {0u, size / 2, size - 1}) {
        rows.push_back({object, code(selector), scope, buffer, kAudioHardwareBadPropertySizeError,
                        kUntouchedSize, raw({})});
    }
    for (UInt32 buffer : {size, size + 1, size + 64}) {
        rows.push_back({object, code(selector), scope, buffer, kAudioHardwareNoError, size, value});
    }
    return rows;
}

Rows fixed(AudioObjectID object, const char (&selector)[5], Bytes value,
           AudioObjectPropertyScope scope = kAnyScope) {
    return fixed(object, selector, raw(std::move(value)), scope);
}

Expected text(std::string text) { return {{}, std::move(text), false}; }
Expected retainedText(std::string text) { return {{}, std::move(text), true}; }

// Whole IDs: every buffer size from 0 to past the whole list.
Rows wholeIDs(AudioObjectID object, const char (&selector)[5], std::vector<UInt32> ids,
              AudioObjectPropertyScope scope = kAnyScope) {
    Rows rows;
    for (UInt32 buffer = 0; buffer <= 4 * ids.size() + 5; ++buffer) {
        const size_t count = std::min<size_t>(buffer / 4, ids.size());
        Bytes bytes;
        for (size_t i = 0; i < count; ++i) bytes = bytes + u32(ids[i]);
        rows.push_back({object, code(selector), scope, buffer, kAudioHardwareNoError,
                        static_cast<UInt32>(4 * count), raw(bytes)});
    }
    return rows;
}

// All or none: short of the whole value, success with nothing written.
Rows allOrNone(AudioObjectID object, const char (&selector)[5], Bytes value) {
    const UInt32 size = static_cast<UInt32>(value.size());
    Rows rows;
    for (UInt32 buffer : {0u, 1u, size - 1}) {
        rows.push_back({object, code(selector), kAnyScope, buffer, kAudioHardwareNoError, 0, raw({})});
    }
    for (UInt32 buffer : {size, size + 7}) {
        rows.push_back({object, code(selector), kAnyScope, buffer, kAudioHardwareNoError, size, raw(value)});
    }
    return rows;
}

// Empty: nothing, whatever the buffer.
Rows empty(AudioObjectID object, const char (&selector)[5]) {
    Rows rows;
    for (UInt32 buffer : {0u, 4u, 64u}) {
        rows.push_back({object, code(selector), kAnyScope, buffer, kAudioHardwareNoError, 0, raw({})});
    }
    return rows;
}

Rows concat(std::initializer_list<Rows> parts) {
    Rows all;
    for (const Rows& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

const std::string kPrefix = QV_UID_PREFIX;
const std::string kMicrophoneName = QV_MICROPHONE_NAME;

const Bytes kStreamFormat = f64(48000.0) + u32s({code("lpcm"), 9, 8, 1, 8, 2, 32, 0});
const Bytes kSampleRateRange = f64(48000.0) + f64(48000.0);
const Bytes kNoCoordinates = f32(0) + f32(0) + f32(0);
const Bytes kStereoLayout = u32s({0, 0, 2}) + u32s({1, 0}) + kNoCoordinates + u32s({2, 0}) +
                            kNoCoordinates;

Rows plugInRows() {
    return concat({
        fixed(kPlugIn, "bcls", u32(code("aobj"))),
        fixed(kPlugIn, "clas", u32(code("aplg"))),
        fixed(kPlugIn, "stdv", u32(0)),
        wholeIDs(kPlugIn, "ownd", {2, 4}),
        wholeIDs(kPlugIn, "dev#", {2, 4}),
        fixed(kPlugIn, "lmak", text("Tessoray Studios")),
        empty(kPlugIn, "box#"),
        empty(kPlugIn, "clk#"),
        fixed(kPlugIn, "uidb", u32(0)),
        fixed(kPlugIn, "uidc", u32(0)),
    });
}

// What both devices answer alike.
Rows sharedDeviceRows(AudioObjectID device) {
    return concat({
        fixed(device, "bcls", u32(code("aobj"))),
        fixed(device, "clas", u32(code("adev"))),
        fixed(device, "stdv", u32(1)),
        fixed(device, "lmak", text("Tessoray Studios")),
        empty(device, "ctrl"),
        fixed(device, "muid", text(kPrefix + ".virtualmicrophone.model")),
        fixed(device, "tran", u32(code("virt"))),
        wholeIDs(device, "akin", {2, 4}),
        fixed(device, "clkd", u32(code("QVqv"))),
        fixed(device, "livn", u32(1)),
        fixed(device, "goin", u32(0)),  // no IO run is open
        fixed(device, "sflt", u32(0)),
        fixed(device, "ltnc", u32(0)),
        fixed(device, "saft", u32(0)),
        fixed(device, "nsrt", f64(48000.0)),
        allOrNone(device, "nsr#", kSampleRateRange),
        fixed(device, "dch2", u32s({1, 2})),
        fixed(device, "srnd", kStereoLayout),
        fixed(device, "ring", u32(16384)),
        fixed(device, "cstb", u32(1)),
    });
}

Rows microphoneRows() {
    return concat({
        sharedDeviceRows(kMicrophone),
        fixed(kMicrophone, "lnam", retainedText(kMicrophoneName)),
        fixed(kMicrophone, "uid ", text(kPrefix + ".virtualmicrophone")),
        fixed(kMicrophone, "hidn", u32(0)),
        wholeIDs(kMicrophone, "ownd", {3}, kGlobal),
        wholeIDs(kMicrophone, "ownd", {3}, kInput),
        wholeIDs(kMicrophone, "ownd", {}, kOutput),
        wholeIDs(kMicrophone, "ownd", {}, kPlayThrough),
        wholeIDs(kMicrophone, "stm#", {3}, kGlobal),
        wholeIDs(kMicrophone, "stm#", {3}, kInput),
        wholeIDs(kMicrophone, "stm#", {}, kOutput),
        wholeIDs(kMicrophone, "stm#", {}, kPlayThrough),
        fixed(kMicrophone, "dflt", u32(1), kGlobal),
        fixed(kMicrophone, "dflt", u32(1), kInput),
        fixed(kMicrophone, "dflt", u32(0), kOutput),
        fixed(kMicrophone, "dflt", u32(1), kPlayThrough),
    });
}

Rows feedRows() {
    return concat({
        sharedDeviceRows(kFeed),
        fixed(kFeed, "lnam", retainedText(kMicrophoneName + " Feed")),
        fixed(kFeed, "uid ", text(kPrefix + ".virtualmicrophone.feed")),
        fixed(kFeed, "hidn", u32(1)),
        wholeIDs(kFeed, "ownd", {5}, kGlobal),
        wholeIDs(kFeed, "ownd", {}, kInput),
        wholeIDs(kFeed, "ownd", {5}, kOutput),
        wholeIDs(kFeed, "ownd", {}, kPlayThrough),
        wholeIDs(kFeed, "stm#", {5}, kGlobal),
        wholeIDs(kFeed, "stm#", {}, kInput),
        wholeIDs(kFeed, "stm#", {5}, kOutput),
        wholeIDs(kFeed, "stm#", {}, kPlayThrough),
        fixed(kFeed, "dflt", u32(0)),
    });
}

Rows streamRows(AudioObjectID stream, UInt32 owner, UInt32 direction, const char (&terminal)[5]) {
    return concat({
        fixed(stream, "bcls", u32(code("aobj"))),
        fixed(stream, "clas", u32(code("astr"))),
        fixed(stream, "stdv", u32(owner)),
        empty(stream, "ownd"),
        fixed(stream, "ltnc", u32(0)),
        fixed(stream, "sact", u32(1)),
        fixed(stream, "sdir", u32(direction)),
        fixed(stream, "term", u32(code(terminal))),
        fixed(stream, "schn", u32(1)),
        fixed(stream, "sfmt", kStreamFormat),
        fixed(stream, "pft ", kStreamFormat),
        allOrNone(stream, "sfma", kStreamFormat + kSampleRateRange),
        allOrNone(stream, "pfta", kStreamFormat + kSampleRateRange),
    });
}

// Qualifiers that no answer but 'uidd' may look at.
struct Qualifier {
    UInt32 size;
    const void* data;
};

class PropertyAnswerTest : public ::testing::Test {
protected:
    void SetUp() override {
        copy.initialize();
        // The names as the driver holds them, and their retain counts when
        // nobody but the driver holds them.
        for (AudioObjectID device : {kMicrophone, kFeed}) {
            CFStringRef name = calls.string(device, code("lnam"));
            ASSERT_NE(name, nullptr);
            CFRelease(name);
            names[device] = {name, CFGetRetainCount(name)};
        }
    }

    void expectNamesUnretained(const std::string& where) {
        for (const auto& [device, name] : names) {
            EXPECT_EQ(CFGetRetainCount(name.first), name.second) << where;
        }
    }

    void run(const Rows& rows) {
        CFStringRef someString = CFSTR("com.example.device");
        const Qualifier qualifiers[] = {{0, nullptr}, {8, &someString}, {3, nullptr}};
        const AudioObjectPropertyScope anyScopes[] = {kGlobal, kInput, kOutput, kPlayThrough,
                                                      code("zzzz")};
        const CFIndex liveBefore = QVLiveObjectCount();
        for (const Row& row : rows) {
            std::vector<AudioObjectPropertyScope> scopes{row.scope};
            if (row.scope == kAnyScope) scopes.assign(std::begin(anyScopes), std::end(anyScopes));
            for (AudioObjectPropertyScope scope : scopes) {
                for (UInt32 element : {0u, 1u, 0xFFFFFFFFu}) {
                    for (const Qualifier& qualifier : qualifiers) {
                        check(row, scope, element, qualifier);
                    }
                }
            }
        }
        EXPECT_EQ(QVLiveObjectCount(), liveBefore);
    }

    void check(const Row& row, AudioObjectPropertyScope scope, UInt32 element,
               const Qualifier& qualifier) {
        const std::string where = describe(row, scope, element);
        const DataResult result = calls.data(row.object, at(row.selector, scope, element),
                                             row.bufferSize, qualifier.size, qualifier.data);
        EXPECT_EQ(result.status, row.status) << where;
        EXPECT_EQ(result.sizeWritten, row.sizeWritten) << where;
        EXPECT_TRUE(result.nothingBeyondSize) << where;
        if (result.status == kAudioHardwareNoError && row.value.text) {
            CFStringRef string = stringIn(result.data);
            EXPECT_EQ(toStdString(string), *row.value.text) << where;
            if (row.value.retained && string != nullptr) {
                EXPECT_EQ(CFGetRetainCount(string), names.at(row.object).second + 1) << where;
                CFRelease(string);
            }
        } else if (result.status == kAudioHardwareNoError) {
            EXPECT_EQ(result.data, row.value.bytes) << where;
        }
        expectNamesUnretained(where);
    }

    DriverCopy copy;
    PropertyCalls calls{copy};
    std::map<AudioObjectID, std::pair<CFStringRef, CFIndex>> names;
};

TEST_F(PropertyAnswerTest, PlugInAnswersAsTabled) { run(plugInRows()); }

TEST_F(PropertyAnswerTest, MicrophoneDeviceAnswersAsTabled) { run(microphoneRows()); }

TEST_F(PropertyAnswerTest, FeedDeviceAnswersAsTabled) { run(feedRows()); }

TEST_F(PropertyAnswerTest, MicrophoneStreamAnswersAsTabled) {
    run(streamRows(kMicrophoneStream, kMicrophone, 1, "micr"));
}

TEST_F(PropertyAnswerTest, FeedStreamAnswersAsTabled) {
    run(streamRows(kFeedStream, kFeed, 0, "spkr"));
}

}  // namespace
}  // namespace qvtest
