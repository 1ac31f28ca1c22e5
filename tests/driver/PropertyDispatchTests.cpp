// Which properties each object has, their sizes and which are settable, the
// order in which the property calls check their arguments, the UID lookup
// and the running state.

#include <QuorviaPlatform/LiveObjects.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <set>

#include "PropertyCalls.h"
#include "PropertyInventory.h"

namespace qvtest {
namespace {

// The sweep below asks for each selector under each of these, so a property that exists in one
// scope only must be refused in the others.
const AudioObjectPropertyScope kScopes[] = {kGlobal, kInput, kOutput, kPlayThrough};

// Every selector any object has, plus well-known ones none of ours has.
std::set<AudioObjectPropertySelector> probedSelectors() {
    // Built from the inventory, so a property added there is probed on every object without a
    // change here. The set drops repeats, which keeps a selector that several objects share to one
    // probe.
    const std::vector<AudioObjectPropertySelector> ours = inventorySelectors();
    std::set<AudioObjectPropertySelector> selectors(ours.begin(), ours.end());
    // These include the wildcard selector '****' and the two extreme values, none of which may
    // match a property by accident.
    selectors.insert({code("cust"), code("piid"), code("rsrc"), code("icon"), code("lmod"),
                      code("lchn"), code("iden"), code("snum"), code("fwvn"), code("capp"),
                      code("fsiz"), code("****"), code("zzzz"), 0u, 0xFFFFFFFFu});
    return selectors;
}

// Every object, ours or not, asked for every probed selector under every
// scope, through the four calls that report on a property's existence.
TEST(PropertyInventoryTest, ObjectsHaveExactlyTheTabledPropertiesSizesAndSettableFlags) {
    DriverCopy copy;
    copy.initialize();
    PropertyCalls calls{copy};
    CFStringRef someString = CFSTR("anything");
    // The IDs that are not ours include 0, the unknown object, and values at the ends of the
    // signed and unsigned ranges. They must be answered like a known object that lacks the
    // property.
    for (AudioObjectID object : {0u, kPlugIn, kMicrophone, kMicrophoneStream, kFeed, kFeedStream, 6u, 7u,
                                 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        for (AudioObjectPropertySelector selector : probedSelectors()) {
            for (AudioObjectPropertyScope scope : kScopes) {
                // The inventory is the only source of expectations here: an entry means the calls
                // must succeed with its size and settable flag, no entry means they must all
                // refuse.
                const std::optional<Property> property = findProperty(object, selector, scope);
                // Element 3 is not part of the lookup above, so the answers must be the same as if
                // the main element had been named.
                const AudioObjectPropertyAddress address = at(selector, scope, 3);
                const std::string where = "object " + std::to_string(object) + " " +
                                          describeCode(selector) + " " + describeCode(scope);
                EXPECT_EQ(calls.has(object, address), property.has_value()) << where;

                // Neither true nor false, so a flag the driver left alone can be told from one it
                // set.
                Boolean settable = 0x5A;
                UInt32 size = kUntouchedSize;
                UInt32 sizeWithQualifier = kUntouchedSize;
                // The calls are made before the branch on purpose: both outcomes are judged on the
                // same calls with the same preset out-values.
                const OSStatus settableStatus = calls.settable(object, address, &settable);
                const OSStatus sizeStatus = calls.dataSize(object, address, &size);
                // A qualifier that changes no size: a string for all but the
                // owned objects, whose qualifier names classes; there the base
                // class, which every owned object has.
                const UInt32 baseClass = code("aobj");
                // Owned objects read their qualifier as a list of class IDs. The bytes of a string
                // reference would name classes that match nothing and shrink the size, so these
                // rows get a real class instead.
                const bool classes = property && property->filteredByClass;
                const OSStatus qualifiedSizeStatus =
                    classes ? calls.dataSize(object, address, &sizeWithQualifier, 4, &baseClass)
                            : calls.dataSize(object, address, &sizeWithQualifier, 8, &someString);
                if (property) {
                    EXPECT_EQ(settableStatus, kAudioHardwareNoError) << where;
                    EXPECT_EQ(settable, property->settable) << where;
                    EXPECT_EQ(sizeStatus, kAudioHardwareNoError) << where;
                    EXPECT_EQ(size, property->size) << where;
                    EXPECT_EQ(qualifiedSizeStatus, kAudioHardwareNoError) << where;
                    EXPECT_EQ(sizeWithQualifier, property->size) << where;
                } else {
                    // A refused call must report the unknown property and also leave its out-value
                    // at the preset, as a client may read the variable without looking at the
                    // status.
                    EXPECT_EQ(settableStatus, kAudioHardwareUnknownPropertyError) << where;
                    EXPECT_EQ(settable, 0x5A) << where;
                    EXPECT_EQ(sizeStatus, kAudioHardwareUnknownPropertyError) << where;
                    EXPECT_EQ(size, kUntouchedSize) << where;
                    // Reading and setting are tried only where the property is absent. The sweep
                    // therefore never changes a setting, and the content of real answers is not
                    // judged here.
                    const DataResult data = calls.data(object, address, 64);
                    EXPECT_EQ(data.status, kAudioHardwareUnknownPropertyError) << where;
                    EXPECT_EQ(data.sizeWritten, kUntouchedSize) << where;
                    EXPECT_TRUE(data.nothingBeyondSize) << where;
                    EXPECT_EQ(calls.set(object, address, Bytes(8)),
                              kAudioHardwareUnknownPropertyError)
                        << where;
                }
            }
        }
    }
}

// The out-values of one call, preset so that a write shows.
struct Outs {
    // The 64 bytes are the largest size the cases below state, and the guard follows them, so all
    // 80 bytes are compared. One changed byte, flag or size makes untouched() false.
    Boolean settable = 0x5A;
    UInt32 size = kUntouchedSize;
    Bytes buffer = Bytes(64 + kGuardLength, kGuardByte);
    bool untouched() const {
        return settable == 0x5A && size == kUntouchedSize &&
               std::all_of(buffer.begin(), buffer.end(), [](UInt8 b) { return b == kGuardByte; });
    }
};

// One call with deliberately bad arguments. Where a row has two things wrong at once, the expected
// status tells which check has to come first.
struct OrderCase {
    const char* name;
    // Receives the out-values fresh for its row; a row that tests a missing out-pointer passes
    // null and ignores them.
    std::function<OSStatus(Outs&)> call;
    OSStatus expected;
};

// A foreign driver is refused before anything else, a missing address or
// out-pointer before an unknown property, and an unknown property before
// the call's own work; none of them writes anything.
TEST(PropertyCheckOrderTest, ChecksRunInOrderAndFailuresWriteNothing) {
    DriverCopy copy;
    copy.initialize();
    auto& t = copy.table();
    const AudioServerPlugInDriverRef own = copy.driver();
    // The same function table as our own driver, reached through another pointer. The driver can
    // tell the two apart only by comparing the reference itself, since everything behind it is
    // identical.
    AudioServerPlugInDriverInterface* otherTable = &copy.table();
    const AudioServerPlugInDriverRef foreign = &otherTable;  // looks like a driver, is not ours
    static const AudioObjectPropertyAddress rate = at(code("nsrt"));
    static const AudioObjectPropertyAddress unknown = at(code("cust"));
    // The controls list is an empty answer that needs no room. It is used to show that a null
    // buffer is refused even when the stated size is 0 and nothing would be written.
    static const AudioObjectPropertyAddress controls = at(code("ctrl"));
    const Float64 value = 48000.0;
    // A typed null, so that the table below can pass a missing address by name.
    const AudioObjectPropertyAddress* none = nullptr;

    // The rows go call by call. For example, a foreign driver with no address must give the bad
    // object error, which proves the driver check precedes the address check; no out-pointer with
    // an unknown property must give the illegal operation error, which proves the pointer check
    // precedes the lookup. The lambdas capture locals by reference, so the table must not outlive
    // this test.
    const std::vector<OrderCase> cases = {
        {"settable: foreign driver, no address", [&](Outs& o) { return t.IsPropertySettable(foreign, kMicrophone, 0, none, &o.settable); }, kAudioHardwareBadObjectError},
        {"settable: foreign driver", [&](Outs& o) { return t.IsPropertySettable(foreign, kMicrophone, 0, &rate, &o.settable); }, kAudioHardwareBadObjectError},
        {"settable: no address", [&](Outs& o) { return t.IsPropertySettable(own, kMicrophone, 0, none, &o.settable); }, kAudioHardwareIllegalOperationError},
        {"settable: no out, unknown property", [&](Outs&) { return t.IsPropertySettable(own, kMicrophone, 0, &unknown, nullptr); }, kAudioHardwareIllegalOperationError},
        {"settable: no out, unknown object", [&](Outs&) { return t.IsPropertySettable(own, 9, 0, &rate, nullptr); }, kAudioHardwareIllegalOperationError},
        {"settable: unknown property", [&](Outs& o) { return t.IsPropertySettable(own, kMicrophone, 0, &unknown, &o.settable); }, kAudioHardwareUnknownPropertyError},
        {"size: foreign driver", [&](Outs& o) { return t.GetPropertyDataSize(foreign, kMicrophone, 0, &rate, 0, nullptr, &o.size); }, kAudioHardwareBadObjectError},
        {"size: no address", [&](Outs& o) { return t.GetPropertyDataSize(own, kMicrophone, 0, none, 0, nullptr, &o.size); }, kAudioHardwareIllegalOperationError},
        {"size: no out, unknown property", [&](Outs&) { return t.GetPropertyDataSize(own, kMicrophone, 0, &unknown, 0, nullptr, nullptr); }, kAudioHardwareIllegalOperationError},
        {"size: unknown object", [&](Outs& o) { return t.GetPropertyDataSize(own, 0, 0, &rate, 0, nullptr, &o.size); }, kAudioHardwareUnknownPropertyError},
        {"data: foreign driver, no buffer", [&](Outs& o) { return t.GetPropertyData(foreign, kMicrophone, 0, &rate, 0, nullptr, 64, &o.size, nullptr); }, kAudioHardwareBadObjectError},
        {"data: no address", [&](Outs& o) { return t.GetPropertyData(own, kMicrophone, 0, none, 0, nullptr, 64, &o.size, o.buffer.data()); }, kAudioHardwareIllegalOperationError},
        {"data: no size out", [&](Outs& o) { return t.GetPropertyData(own, kMicrophone, 0, &rate, 0, nullptr, 64, nullptr, o.buffer.data()); }, kAudioHardwareIllegalOperationError},
        {"data: no buffer", [&](Outs& o) { return t.GetPropertyData(own, kMicrophone, 0, &rate, 0, nullptr, 64, &o.size, nullptr); }, kAudioHardwareIllegalOperationError},
        {"data: no buffer, unknown property", [&](Outs& o) { return t.GetPropertyData(own, kMicrophone, 0, &unknown, 0, nullptr, 64, &o.size, nullptr); }, kAudioHardwareIllegalOperationError},
        {"data: no buffer, empty property", [&](Outs& o) { return t.GetPropertyData(own, kMicrophone, 0, &controls, 0, nullptr, 0, &o.size, nullptr); }, kAudioHardwareIllegalOperationError},
        {"data: unknown property", [&](Outs& o) { return t.GetPropertyData(own, kMicrophone, 0, &unknown, 0, nullptr, 64, &o.size, o.buffer.data()); }, kAudioHardwareUnknownPropertyError},
        {"set: foreign driver", [&](Outs&) { return t.SetPropertyData(foreign, kMicrophone, 0, &rate, 0, nullptr, 8, &value); }, kAudioHardwareBadObjectError},
        {"set: no address", [&](Outs&) { return t.SetPropertyData(own, kMicrophone, 0, none, 0, nullptr, 8, &value); }, kAudioHardwareIllegalOperationError},
        {"set: no data", [&](Outs&) { return t.SetPropertyData(own, kMicrophone, 0, &rate, 0, nullptr, 8, nullptr); }, kAudioHardwareIllegalOperationError},
        {"set: no data, unknown property", [&](Outs&) { return t.SetPropertyData(own, kMicrophone, 0, &unknown, 0, nullptr, 8, nullptr); }, kAudioHardwareIllegalOperationError},
        {"set: no data, plug-in", [&](Outs&) { return t.SetPropertyData(own, kPlugIn, 0, &unknown, 0, nullptr, 0, nullptr); }, kAudioHardwareIllegalOperationError},
        {"set: unknown object", [&](Outs&) { return t.SetPropertyData(own, 6, 0, &rate, 0, nullptr, 8, &value); }, kAudioHardwareUnknownPropertyError},
    };
    for (const OrderCase& c : cases) {
        // Fresh for every row, so a write by one call cannot be blamed on the next.
        Outs outs;
        EXPECT_EQ(c.call(outs), c.expected) << c.name;
        EXPECT_TRUE(outs.untouched()) << c.name;
    }
    // HasProperty returns a flag and no status, so it cannot be a row above. The last of the three
    // calls succeeds with the same address, which shows that the two refusals come from the
    // foreign driver and the missing address.
    EXPECT_FALSE(t.HasProperty(foreign, kMicrophone, 0, &rate));
    EXPECT_FALSE(t.HasProperty(own, kMicrophone, 0, none));
    EXPECT_TRUE(t.HasProperty(own, kMicrophone, 0, &rate));
}

// 'uidd' on the plug-in: the qualifier is one string reference, compared
// exactly with the two device UIDs.
struct UIDCase {
    // Names the row in failure messages only; it plays no part in the call.
    const char* name;
    // Stated to the driver independently of what the qualifier holds, so a row can claim 0, 4 or
    // 16 bytes while the reference behind it stays valid.
    UInt32 qualifierSize;
    std::optional<std::string> uid;  // nullopt: a null reference
    // Passes no qualifier block at all, which is an error. A block holding a null reference is a
    // different case: it is well formed and simply matches no device.
    bool nullQualifier;
    UInt32 bufferSize;
    OSStatus status;
    // 0 means that no device has the UID, which is still a successful answer. Rows with an error
    // status do not use this field.
    UInt32 device;  // when the status is 0
};

TEST(TranslateUIDTest, QualifierNamesTheDeviceExactly) {
    DriverCopy copy;
    copy.initialize();
    PropertyCalls calls{copy};
    const std::string prefix = QV_UID_PREFIX;
    const std::string microphone = prefix + ".virtualmicrophone";
    // The microphone's UID in capitals, to show that the comparison minds case. The cast to
    // unsigned char is needed because toupper is undefined for negative values.
    std::string shouted = microphone;
    for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::vector<UIDCase> cases = {
        {"microphone", 8, microphone, false, 4, kAudioHardwareNoError, kMicrophone},
        {"feed", 8, prefix + ".virtualmicrophone.feed", false, 4, kAudioHardwareNoError, kFeed},
        {"feed, roomy buffer", 8, prefix + ".virtualmicrophone.feed", false, 64, kAudioHardwareNoError, kFeed},
        {"model", 8, prefix + ".virtualmicrophone.model", false, 4, kAudioHardwareNoError, 0},
        {"other case", 8, shouted, false, 4, kAudioHardwareNoError, 0},
        {"trailing space", 8, microphone + " ", false, 4, kAudioHardwareNoError, 0},
        {"prefix only", 8, prefix, false, 4, kAudioHardwareNoError, 0},
        {"empty", 8, std::string(), false, 4, kAudioHardwareNoError, 0},
        {"null reference", 8, std::nullopt, false, 4, kAudioHardwareNoError, 0},
        {"buffer too small", 8, microphone, false, 3, kAudioHardwareBadPropertySizeError, 0},
        {"no buffer size", 8, microphone, false, 0, kAudioHardwareBadPropertySizeError, 0},
        {"4-byte qualifier", 4, microphone, false, 4, kAudioHardwareBadPropertySizeError, 0},
        {"16-byte qualifier", 16, microphone, false, 4, kAudioHardwareBadPropertySizeError, 0},
        {"no qualifier size", 0, microphone, false, 4, kAudioHardwareBadPropertySizeError, 0},
        {"no qualifier", 8, microphone, true, 4, kAudioHardwareBadPropertySizeError, 0},
    };
    // Taken before the loop and compared after it, so an object that a lookup creates and keeps
    // shows up as a difference.
    const CFIndex liveBefore = QVLiveObjectCount();
    for (const UIDCase& c : cases) {
        // A string of its own, equal to the driver's by content only.
        CFStringRef uid = c.uid ? CFStringCreateWithCString(nullptr, c.uid->c_str(),
                                                            kCFStringEncodingUTF8)
                                : nullptr;
        // The lookup only borrows the string, so the count has to be the same after the call, on
        // failure as well as on success.
        const CFIndex retained = uid ? CFGetRetainCount(uid) : 0;
        // With one element, a driver that read all of the 16 bytes it was told of would run past
        // the array.
        CFStringRef qualifier[2] = {uid, uid};  // room for the 16-byte case
        // The address of the array is passed, not the string: the qualifier is the memory that
        // holds the reference.
        const DataResult result = calls.data(kPlugIn, at(code("uidd")), c.bufferSize, c.qualifierSize,
                                             c.nullQualifier ? nullptr : qualifier);
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_TRUE(result.nothingBeyondSize) << c.name;
        // The data is cut to the size written, so this comparison also checks that exactly one
        // 4-byte ID came back, even into the 64-byte buffer.
        if (c.status == kAudioHardwareNoError) {
            EXPECT_EQ(result.data, u32(c.device)) << c.name;
        } else {
            // With the marker still in place, the check above covers the buffer from its first
            // byte, so together they show that a failed lookup wrote nothing.
            EXPECT_EQ(result.sizeWritten, kUntouchedSize) << c.name;
        }
        if (uid) {
            EXPECT_EQ(CFGetRetainCount(uid), retained) << c.name;
            CFRelease(uid);
        }
    }
    EXPECT_EQ(QVLiveObjectCount(), liveBefore);
}

// 'ownd' with a qualifier of classes: only the owned objects whose class, or
// a class it derives from, is named. Devices and streams both derive from
// 'aobj'. The size call and the answer agree on every row.
TEST(OwnedObjectsTest, QualifierClassesFilterTheOwnedObjects) {
    DriverCopy copy;
    copy.initialize();
    PropertyCalls calls{copy};
    // No classes means no filter, and then every owned object in the scope is expected. With
    // classes, an object is listed if it matches any of them, and scope and class must both fit:
    // the microphone's stream is a stream, yet asking for 'astr' under the output scope gives
    // none.
    struct Row {
        AudioObjectID object;
        AudioObjectPropertyScope scope;
        std::vector<UInt32> classes;
        std::vector<UInt32> ids;
    };
    const std::vector<Row> rows = {
        {kPlugIn, kGlobal, {}, {kMicrophone, kFeed}},
        {kPlugIn, kGlobal, {code("adev")}, {kMicrophone, kFeed}},
        {kPlugIn, kGlobal, {code("aobj")}, {kMicrophone, kFeed}},
        {kPlugIn, kGlobal, {code("astr")}, {}},
        {kPlugIn, kGlobal, {code("abox")}, {}},
        {kPlugIn, kGlobal, {code("aplg")}, {}},
        {kPlugIn, kGlobal, {code("actl"), code("astr"), code("adev")}, {kMicrophone, kFeed}},
        {kMicrophone, kGlobal, {code("astr")}, {kMicrophoneStream}},
        {kMicrophone, kInput, {code("aobj")}, {kMicrophoneStream}},
        {kMicrophone, kGlobal, {code("actl")}, {}},
        {kMicrophone, kGlobal, {code("adev")}, {}},
        {kMicrophone, kOutput, {code("astr")}, {}},
        {kFeed, kGlobal, {code("actl"), code("astr")}, {kFeedStream}},
        {kFeed, kOutput, {code("astr")}, {kFeedStream}},
        {kFeed, kGlobal, {code("actl")}, {}},
        {kMicrophoneStream, kGlobal, {code("aobj")}, {}},
        {kFeedStream, kGlobal, {code("astr")}, {}},
    };
    // Lays values end to end as 4-byte IDs. It builds both the qualifier and the expected answer,
    // so the order of the IDs in a row matters.
    const auto listed = [](const std::vector<UInt32>& values) {
        Bytes bytes;
        for (UInt32 value : values) bytes = bytes + u32(value);
        return bytes;
    };
    for (const Row& row : rows) {
        std::string where = "object " + std::to_string(row.object) + " " + describeCode(row.scope) + " {";
        for (UInt32 named : row.classes) where += " " + describeCode(named);
        where += " }";
        // One byte more than the classes: a part of a class ID names none.
        Bytes qualifier = listed(row.classes);
        // Three classes make 13 bytes, of which the driver must read three whole IDs and ignore
        // the last byte.
        qualifier.push_back(0xFF);
        // Without classes the added byte must not be sent either: the unfiltered row passes a null
        // pointer and size 0.
        const void* qualifierData = row.classes.empty() ? nullptr : qualifier.data();
        const auto qualifierSize = static_cast<UInt32>(row.classes.empty() ? 0 : qualifier.size());
        const AudioObjectPropertyAddress address = at(code("ownd"), row.scope);

        // The size call gets the same qualifier as the read, because a client sizes its buffer by
        // it. For the two devices it must say 8, and 0 when the filter leaves nothing.
        UInt32 size = kUntouchedSize;
        EXPECT_EQ(calls.dataSize(row.object, address, &size, qualifierSize, qualifierData), kAudioHardwareNoError)
            << where;
        EXPECT_EQ(size, row.ids.size() * 4) << where;
        // 64 bytes hold more than the longest list here, so a short answer can only come from the
        // filter and not from lack of room.
        const DataResult result = calls.data(row.object, address, 64, qualifierSize, qualifierData);
        EXPECT_EQ(result.status, kAudioHardwareNoError) << where;
        EXPECT_EQ(result.data, listed(row.ids)) << where;
        EXPECT_TRUE(result.nothingBeyondSize) << where;
    }
}

// Needs StartIO and StopIO from the device clock. Each device's running
// state follows its own IO runs only.
TEST(DeviceIsRunningTest, FollowsEachDevicesIORunsThroughStartIO) {
    DriverCopy copy;
    copy.initialize();
    PropertyCalls calls{copy};
    auto& t = copy.table();
    // A failed read is reported here and also counts as not running, because its data cannot equal
    // the 4-byte 1.
    auto running = [&](AudioObjectID device) {
        const DataResult result = calls.data(device, at(code("goin")), 4);
        EXPECT_EQ(result.status, kAudioHardwareNoError);
        return result.data == u32(1);
    };
    // The two flags are the state expected of both devices after the action, so each step also
    // shows that the other device was left alone.
    struct Step {
        const char* action;
        AudioObjectID device;
        bool microphoneRunning, feedRunning;
    };
    // The feed is started twice and therefore runs until its second stop: after the first one a
    // run is still open and the state stays 1. The microphone stops in between, while the feed has
    // two runs open, and must go idle on its own.
    const Step steps[] = {
        {"start", kMicrophone, true, false}, {"start", kFeed, true, true},
        {"start", kFeed, true, true},        {"stop", kMicrophone, false, true},
        {"stop", kFeed, false, true},        {"stop", kFeed, false, false},
    };
    EXPECT_FALSE(running(kMicrophone));
    EXPECT_FALSE(running(kFeed));
    for (const Step& step : steps) {
        const std::string where = std::string(step.action) + " " + std::to_string(step.device);
        const bool start = std::string(step.action) == "start";
        // Later steps count on the runs opened by earlier ones, so a refused call ends the test
        // instead of making every following state look wrong.
        ASSERT_EQ(start ? t.StartIO(copy.driver(), step.device, 0)
                        : t.StopIO(copy.driver(), step.device, 0),
                  kAudioHardwareNoError)
            << where;
        EXPECT_EQ(running(kMicrophone), step.microphoneRunning) << where;
        EXPECT_EQ(running(kFeed), step.feedRunning) << where;
    }
}

}  // namespace
}  // namespace qvtest
