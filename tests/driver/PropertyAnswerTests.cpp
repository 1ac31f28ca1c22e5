// Every answer of GetPropertyData, one row per (object, selector, scope,
// buffer size). The rows come from the property inventory, through helpers
// named after the buffer rule each answer follows, each of which lays out
// the boundary sizes of that rule.
// Every row also runs under other elements and, unless it reads them, other
// scopes and qualifiers, which must not change the answer. The owned objects
// take only qualifiers that name no class or every class: what their classes
// filter out is the owned objects' own test.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <span>

#include <QuorviaPlatform/LiveObjects.h>

#include "PropertyCalls.h"
#include "PropertyInventory.h"

namespace qvtest {
namespace {

struct Row {
    AudioObjectID object;
    AudioObjectPropertySelector selector;
    AudioObjectPropertyScope scope;
    UInt32 bufferSize;
    OSStatus status;
    UInt32 sizeWritten;  // kUntouchedSize: left alone
    Answer value;        // of the first sizeWritten bytes
    bool filteredByClass = false;
};

std::string describe(const Row& row, AudioObjectPropertyScope scope, UInt32 element) {
    return "object " + std::to_string(row.object) + " " + describeCode(row.selector) + " scope " +
           describeCode(scope) + " element " + std::to_string(element) + " buffer " +
           std::to_string(row.bufferSize);
}

using Rows = std::vector<Row>;

Answer raw(Bytes bytes) { return {std::move(bytes), std::nullopt, false}; }

// Fixed: the whole value fits or the answer is '!siz' and nothing is written.
void fixed(const Property& p, Rows& rows) {
    for (UInt32 buffer : {0u, p.size / 2, p.size - 1}) {
        rows.push_back({p.object, p.selector, p.scope, buffer, kAudioHardwareBadPropertySizeError,
                        kUntouchedSize, raw({})});
    }
    for (UInt32 buffer : {p.size, p.size + 1, p.size + 64}) {
        rows.push_back({p.object, p.selector, p.scope, buffer, kAudioHardwareNoError, p.size, p.answer});
    }
}

// Whole IDs: every buffer size from 0 to past the whole list.
void wholeIDs(const Property& p, Rows& rows) {
    for (UInt32 buffer = 0; buffer <= p.size + 5; ++buffer) {
        const UInt32 fits = std::min(buffer / 4 * 4, p.size);
        rows.push_back({p.object, p.selector, p.scope, buffer, kAudioHardwareNoError, fits,
                        raw(Bytes(p.answer.bytes.begin(), p.answer.bytes.begin() + fits))});
    }
}

// All or none: short of the whole value, success with nothing written.
void allOrNone(const Property& p, Rows& rows) {
    for (UInt32 buffer : {0u, 1u, p.size - 1}) {
        rows.push_back({p.object, p.selector, p.scope, buffer, kAudioHardwareNoError, 0, raw({})});
    }
    for (UInt32 buffer : {p.size, p.size + 7}) {
        rows.push_back({p.object, p.selector, p.scope, buffer, kAudioHardwareNoError, p.size, p.answer});
    }
}

// Empty: nothing, whatever the buffer.
void empty(const Property& p, Rows& rows) {
    for (UInt32 buffer : {0u, 4u, 64u}) {
        rows.push_back({p.object, p.selector, p.scope, buffer, kAudioHardwareNoError, 0, raw({})});
    }
}

// Every answer of `object` in the inventory at the boundary sizes of its
// rule. 'uidd' answers from its qualifier and has its own test.
Rows rowsOf(AudioObjectID object) {
    Rows rows;
    for (const Property& property : propertyInventory()) {
        if (property.object != object) continue;
        const size_t before = rows.size();
        switch (property.rule) {
            case Rule::Fixed: fixed(property, rows); break;
            case Rule::WholeIDs: wholeIDs(property, rows); break;
            case Rule::AllOrNone: allOrNone(property, rows); break;
            case Rule::Empty: empty(property, rows); break;
            case Rule::Qualified: break;
        }
        for (size_t i = before; i < rows.size(); ++i) rows[i].filteredByClass = property.filteredByClass;
    }
    return rows;
}

// Qualifiers that no answer but 'uidd' and 'ownd' may look at.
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
        // No class (none given, too short for one, or no block) or the base
        // class of every object, unaligned.
        unsigned char baseClassUnaligned[5] = {};
        const UInt32 baseClass = code("aobj");
        std::memcpy(baseClassUnaligned + 1, &baseClass, sizeof baseClass);
        const Qualifier classQualifiers[] = {
            {0, nullptr}, {3, &someString}, {8, nullptr}, {4, baseClassUnaligned + 1}};
        const AudioObjectPropertyScope anyScopes[] = {kGlobal, kInput, kOutput, kPlayThrough,
                                                      code("zzzz")};
        const CFIndex liveBefore = QVLiveObjectCount();
        for (const Row& row : rows) {
            std::vector<AudioObjectPropertyScope> scopes{row.scope};
            if (row.scope == kAnyScope) scopes.assign(std::begin(anyScopes), std::end(anyScopes));
            for (AudioObjectPropertyScope scope : scopes) {
                for (UInt32 element : {0u, 1u, 0xFFFFFFFFu}) {
                    for (const Qualifier& qualifier :
                         row.filteredByClass ? std::span<const Qualifier>(classQualifiers)
                                             : std::span<const Qualifier>(qualifiers)) {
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

TEST_F(PropertyAnswerTest, PlugInAnswersAsTabled) { run(rowsOf(kPlugIn)); }

TEST_F(PropertyAnswerTest, MicrophoneDeviceAnswersAsTabled) { run(rowsOf(kMicrophone)); }

TEST_F(PropertyAnswerTest, FeedDeviceAnswersAsTabled) { run(rowsOf(kFeed)); }

TEST_F(PropertyAnswerTest, MicrophoneStreamAnswersAsTabled) { run(rowsOf(kMicrophoneStream)); }

TEST_F(PropertyAnswerTest, FeedStreamAnswersAsTabled) { run(rowsOf(kFeedStream)); }

}  // namespace
}  // namespace qvtest
