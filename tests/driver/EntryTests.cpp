// The plug-in's entry as the audio server meets it: the factory, the
// IUnknown operations and the device-management calls, all through the
// exported factory and the driver's table.

#include <gtest/gtest.h>

#include <vector>

#include "DriverCopy.h"

namespace {

using qvtest::DriverCopy;

// Expected both for a driver reference that fails the identity check and for an object ID that the
// device calls do not accept.
constexpr OSStatus kBadObject = kAudioHardwareBadObjectError;
constexpr OSStatus kUnsupported = kAudioHardwareUnsupportedOperationError;

// A driver reference that is not the driver's: a pointer to a pointer to a
// perfectly good table, so only the identity check can refuse it.
struct ForeignDriver {
    // ref() hands out the address of this member, so the ForeignDriver must outlive each call that
    // uses the reference. The address differs from the driver's own, while the table behind it is
    // the real one.
    AudioServerPlugInDriverInterface* table;
    explicit ForeignDriver(AudioServerPlugInDriverInterface& real) : table(&real) {}
    AudioServerPlugInDriverRef ref() { return &table; }
};

CFUUIDBytes bytesOf(CFUUIDRef uuid) { return CFUUIDGetUUIDBytes(uuid); }

// The casts to const void* only bring differently typed function pointers into one array, so that
// a single loop can compare them with null. Nothing is called through them.
TEST(PlugInEntry, TableHasAReservedSlotAndAllOperations) {
    DriverCopy copy;
    const auto& table = copy.table();
    EXPECT_EQ(table._reserved, nullptr);
    const void* slots[] = {
        reinterpret_cast<const void*>(table.QueryInterface),
        reinterpret_cast<const void*>(table.AddRef),
        reinterpret_cast<const void*>(table.Release),
        reinterpret_cast<const void*>(table.Initialize),
        reinterpret_cast<const void*>(table.CreateDevice),
        reinterpret_cast<const void*>(table.DestroyDevice),
        reinterpret_cast<const void*>(table.AddDeviceClient),
        reinterpret_cast<const void*>(table.RemoveDeviceClient),
        reinterpret_cast<const void*>(table.PerformDeviceConfigurationChange),
        reinterpret_cast<const void*>(table.AbortDeviceConfigurationChange),
        reinterpret_cast<const void*>(table.HasProperty),
        reinterpret_cast<const void*>(table.IsPropertySettable),
        reinterpret_cast<const void*>(table.GetPropertyDataSize),
        reinterpret_cast<const void*>(table.GetPropertyData),
        reinterpret_cast<const void*>(table.SetPropertyData),
        reinterpret_cast<const void*>(table.StartIO),
        reinterpret_cast<const void*>(table.StopIO),
        reinterpret_cast<const void*>(table.GetZeroTimeStamp),
        reinterpret_cast<const void*>(table.WillDoIOOperation),
        reinterpret_cast<const void*>(table.BeginIOOperation),
        reinterpret_cast<const void*>(table.DoIOOperation),
        reinterpret_cast<const void*>(table.EndIOOperation),
    };
    for (const void* slot : slots) EXPECT_NE(slot, nullptr);
}

// The allocator does not change the answer: both calls must give the same pointer, the one the
// copy reports as its driver.
TEST(PlugInEntry, FactoryAnswersOnlyThePlugInType) {
    DriverCopy copy;
    auto factory = copy.factory();
    void* first = factory(kCFAllocatorDefault, kAudioServerPlugInTypeUUID);
    void* second = factory(kCFAllocatorSystemDefault, kAudioServerPlugInTypeUUID);
    EXPECT_EQ(first, static_cast<void*>(copy.driver()));
    EXPECT_EQ(second, first);

    // Equal by bytes, not by object: a UUID made afresh is accepted too.
    CFUUIDRef fresh =
        CFUUIDCreateFromUUIDBytes(kCFAllocatorDefault, bytesOf(kAudioServerPlugInTypeUUID));
    EXPECT_EQ(factory(kCFAllocatorDefault, fresh), first);
    CFRelease(fresh);

    // Interface IDs are refused here although QueryInterface grants them; the plug-in type is the
    // reverse, accepted by the factory and refused by QueryInterface.
    EXPECT_EQ(factory(kCFAllocatorDefault, kAudioServerPlugInDriverInterfaceUUID), nullptr);
    EXPECT_EQ(factory(kCFAllocatorDefault, IUnknownUUID), nullptr);
    EXPECT_EQ(factory(kCFAllocatorDefault, nullptr), nullptr);

    // The factory takes no reference: the first AddRef moves 1 to 2.
    EXPECT_EQ(copy.table().AddRef(copy.driver()), 2u);
}

struct QueryCase {
    const char* what;
    CFUUIDBytes interfaceID;
    HRESULT status;
    // Decides two expectations at once: what the out pointer holds afterwards, and whether the
    // reference count has gone up.
    bool handsOutDriver;
};

TEST(PlugInEntry, QueryInterface) {
    const CFUUIDBytes other = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0,
                               0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    const QueryCase cases[] = {
        {"IUnknown", bytesOf(IUnknownUUID), S_OK, true},
        {"driver interface", bytesOf(kAudioServerPlugInDriverInterfaceUUID), S_OK, true},
        {"plug-in type", bytesOf(kAudioServerPlugInTypeUUID), E_NOINTERFACE, false},
        {"another interface", other, E_NOINTERFACE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so the count starts at 1 again and a reference granted in
        // one case cannot shift the next one's numbers.
        DriverCopy copy;
        // Neither null nor the driver, so a refusal that leaves the out pointer alone can be told
        // from one that clears it. It is only compared, never dereferenced.
        void* sentinel = reinterpret_cast<void*>(0x5A5A);
        void* out = sentinel;
        EXPECT_EQ(copy.table().QueryInterface(copy.driver(), c.interfaceID, &out), c.status);
        EXPECT_EQ(out, c.handsOutDriver ? static_cast<void*>(copy.driver()) : sentinel);
        // The count was 1; a granted interface holds one more reference.
        EXPECT_EQ(copy.table().AddRef(copy.driver()), c.handsOutDriver ? 3u : 2u);
    }
}

TEST(PlugInEntry, QueryInterfaceRefusesNullOutAndForeignDriver) {
    DriverCopy copy;
    auto& table = copy.table();
    const CFUUIDBytes driverInterface = bytesOf(kAudioServerPlugInDriverInterfaceUUID);
    // The status for a null out pointer is the same bad-object error as for a foreign driver, not
    // a COM-style pointer error.
    EXPECT_EQ(table.QueryInterface(copy.driver(), driverInterface, nullptr), kBadObject);

    ForeignDriver foreign(table);
    void* out = nullptr;
    EXPECT_EQ(table.QueryInterface(foreign.ref(), driverInterface, &out), kBadObject);
    EXPECT_EQ(table.QueryInterface(nullptr, driverInterface, &out), kBadObject);
    EXPECT_EQ(out, nullptr);
    // Three calls were refused above, so this AddRef answers 2 only if the count is still at its
    // initial 1.
    EXPECT_EQ(table.AddRef(copy.driver()), 2u) << "refused calls must not count";
}

// The count runs 1, 2, 1, 0, 0, 0, 1. The two releases at zero must neither wrap nor be
// remembered: if they were stored as a debt, the last AddRef would not answer 1.
TEST(PlugInEntry, ReleaseStopsAtZeroAndAddRefStartsAgain) {
    DriverCopy copy;
    auto& table = copy.table();
    auto* driver = copy.driver();
    EXPECT_EQ(table.AddRef(driver), 2u);
    EXPECT_EQ(table.Release(driver), 1u);
    EXPECT_EQ(table.Release(driver), 0u);
    EXPECT_EQ(table.Release(driver), 0u);
    EXPECT_EQ(table.Release(driver), 0u);
    EXPECT_EQ(table.AddRef(driver), 1u);
}

TEST(PlugInEntry, ForeignReferencesChangeNothing) {
    DriverCopy copy;
    auto& table = copy.table();
    ForeignDriver foreign(table);
    // AddRef and Release answer a count rather than a status, so a refusal shows as 0. Initialize
    // returns a status and can report the bad object.
    EXPECT_EQ(table.AddRef(foreign.ref()), 0u);
    EXPECT_EQ(table.Release(foreign.ref()), 0u);
    EXPECT_EQ(table.AddRef(nullptr), 0u);
    EXPECT_EQ(table.Release(nullptr), 0u);
    EXPECT_EQ(table.Initialize(foreign.ref(), nullptr), kBadObject);
    // The real driver's count is still 1 before this call, so neither the foreign nor the null
    // references reached it.
    EXPECT_EQ(table.AddRef(copy.driver()), 2u);
}

TEST(PlugInEntry, DeviceManagementStatuses) {
    DriverCopy copy;
    copy.initialize();
    auto& table = copy.table();
    auto* driver = copy.driver();
    ForeignDriver foreign(table);
    // In order: client ID, process ID, native-endian flag and bundle ID, which is left null.
    const AudioServerPlugInClientInfo client{7, 1234, true, nullptr};

    using Call = OSStatus (*)(AudioServerPlugInDriverInterface&, AudioServerPlugInDriverRef,
                              AudioObjectID, const AudioServerPlugInClientInfo*);
    // Captureless lambdas convert to the plain function pointer type, which also fixes their auto
    // parameters. The two configuration-change entries ignore the client, so for them the
    // null-client check below simply repeats the call.
    const std::pair<const char*, Call> calls[] = {
        {"AddDeviceClient",
         [](auto& t, auto d, AudioObjectID o, auto* c) { return t.AddDeviceClient(d, o, c); }},
        {"RemoveDeviceClient",
         [](auto& t, auto d, AudioObjectID o, auto* c) { return t.RemoveDeviceClient(d, o, c); }},
        {"PerformDeviceConfigurationChange",
         [](auto& t, auto d, AudioObjectID o, auto*) {
             return t.PerformDeviceConfigurationChange(d, o, 42, nullptr);
         }},
        {"AbortDeviceConfigurationChange",
         [](auto& t, auto d, AudioObjectID o, auto*) {
             return t.AbortDeviceConfigurationChange(d, o, 42, nullptr);
         }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        for (AudioObjectID object : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(object);
            // Only objects 2 and 4 are accepted; 0, the neighbouring IDs and the largest 32-bit
            // value are all bad objects. The literal 0 is the no-error status.
            const OSStatus expected = (object == 2 || object == 4) ? 0 : kBadObject;
            EXPECT_EQ(call(table, driver, object, &client), expected);
            // A null client gives the same status as a real one: the object alone decides.
            EXPECT_EQ(call(table, driver, object, nullptr), expected);
            // The driver reference counts even when the object is good: with object 2 the real
            // driver answers 0, the foreign one a bad object.
            EXPECT_EQ(call(table, foreign.ref(), object, &client), kBadObject);
        }
    }

    // Preset to a value that a write would be likely to change, so the check for 99 shows the
    // refused call left it alone.
    AudioObjectID created = 99;
    EXPECT_EQ(table.CreateDevice(driver, nullptr, &client, &created), kUnsupported);
    // Unlike the calls above, a foreign reference gets the unsupported status here, not a bad
    // object, and the null arguments make no difference.
    EXPECT_EQ(table.CreateDevice(foreign.ref(), nullptr, nullptr, nullptr), kUnsupported);
    EXPECT_EQ(created, 99u);
    // Objects 2 and 4, which the calls above accept, cannot be destroyed either; they get the same
    // answer as 0.
    for (AudioObjectID object : {0u, 2u, 4u}) {
        EXPECT_EQ(table.DestroyDevice(driver, object), kUnsupported);
        EXPECT_EQ(table.DestroyDevice(foreign.ref(), object), kUnsupported);
    }
}

}  // namespace
