/*
 * Builds the table of expected answers as one flat vector, with rows told apart by object,
 * selector and scope. Small builders (fixed, text, ids, allOrNone, empty) set a row's rule and
 * size, and settable and filteredByClass adjust a finished row. The per-object functions gather
 * rows, build joins them, and propertyInventory keeps the result. findProperty and
 * inventorySelectors both scan that one table, so a row added to an object's list reaches them
 * without further work.
 */
#include "PropertyInventory.h"

#include <algorithm>

namespace qvtest {
namespace {

// Functions rather than constants: the fuzzer builds the inventory while
// globals are initialised, in an order across files that nothing fixes.
std::string uid(const char* suffix) { return std::string(QV_UID_PREFIX) + suffix; }
std::string microphoneName() { return QV_MICROPHONE_NAME; }
// A constexpr pointer is set at compile time, so it is ready during global initialisation without
// being a function.
constexpr const char* kManufacturer = "Tessoray Studios";

// 40 bytes: an 8-byte rate, then eight 32-bit words, in which 2 channels of 32 bits give the 8
// bytes of a frame.
Bytes streamFormat() { return f64(48000.0) + u32s({code("lpcm"), 9, 8, 1, 8, 2, 32, 0}); }
// Lowest and highest rate are the same, so the range holds 48000 alone.
Bytes sampleRateRange() { return f64(48000.0) + f64(48000.0); }
// Two channels, left and right, with no coordinates.
Bytes stereoLayout() {
    const Bytes noCoordinates = f32(0) + f32(0) + f32(0);
    // Three header words, the last counting the channel entries, then two entries of two words and
    // three floats: 12 + 2 * 20 = 52 bytes.
    return u32s({0, 0, 2}) + u32s({1, 0}) + noCoordinates + u32s({2, 0}) + noCoordinates;
}
// A string is answered by reference, so its size is that of a pointer, however long the text is.
constexpr UInt32 kStringSize = sizeof(CFStringRef);

// The char[5] parameter takes a literal of exactly four characters and its terminator, so shorter
// codes are padded with a space, as in "uid ".
Property fixed(AudioObjectID object, const char (&selector)[5], Bytes value,
               AudioObjectPropertyScope scope = kAnyScope) {
    // Measured first, because the value is moved into the row below.
    const auto size = static_cast<UInt32>(value.size());
    return {object, code(selector), scope, size, false, Rule::Fixed, {std::move(value), std::nullopt, false}};
}

// The bytes stay empty here; it is the presence of text that marks a string answer.
Property text(AudioObjectID object, const char (&selector)[5], std::string value, bool retained = false) {
    return {object, code(selector), kAnyScope, kStringSize, false, Rule::Fixed, {{}, std::move(value), retained}};
}

// An empty list gives a row of size 0 under the same rule, which streamLists uses for the scopes
// that lack the stream.
Property ids(AudioObjectID object, AudioObjectPropertySelector selector, std::initializer_list<UInt32> list,
             AudioObjectPropertyScope scope = kAnyScope) {
    Bytes bytes = u32s(list);
    const auto size = static_cast<UInt32>(bytes.size());
    return {object, selector, scope, size, false, Rule::WholeIDs, {std::move(bytes), std::nullopt, false}};
}

Property ids(AudioObjectID object, const char (&selector)[5], std::initializer_list<UInt32> list,
             AudioObjectPropertyScope scope = kAnyScope) {
    return ids(object, code(selector), list, scope);
}

// For example, the "nsr#" range is 16 bytes, so a buffer of 8 is expected to bring success and no
// data.
Property allOrNone(AudioObjectID object, const char (&selector)[5], Bytes value) {
    const auto size = static_cast<UInt32>(value.size());
    return {object, code(selector), kAnyScope, size, false, Rule::AllOrNone, {std::move(value), std::nullopt, false}};
}

Property empty(AudioObjectID object, const char (&selector)[5]) {
    return {object, code(selector), kAnyScope, 0, false, Rule::Empty, {}};
}

// Takes and returns the row by value, so that it can wrap a builder call inside an initialiser
// list.
Property settable(Property property) {
    property.settable = true;
    return property;
}

Property filteredByClass(Property property) {
    property.filteredByClass = true;
    return property;
}

using Properties = std::vector<Property>;

void append(Properties& all, Properties more) { all.insert(all.end(), more.begin(), more.end()); }

// The "uidd" row is written out in full because no builder makes Rule::Qualified; it carries a
// size but no answer.
Properties plugIn() {
    return {
        fixed(kPlugIn, "bcls", u32(code("aobj"))),
        fixed(kPlugIn, "clas", u32(code("aplg"))),
        fixed(kPlugIn, "stdv", u32(0)),
        filteredByClass(ids(kPlugIn, "ownd", {kMicrophone, kFeed})),
        text(kPlugIn, "lmak", kManufacturer),
        ids(kPlugIn, "dev#", {kMicrophone, kFeed}),
        {kPlugIn, code("uidd"), kAnyScope, sizeof(AudioObjectID), false, Rule::Qualified, {}},
        empty(kPlugIn, "box#"),
        fixed(kPlugIn, "uidb", u32(0)),
        empty(kPlugIn, "clk#"),
        fixed(kPlugIn, "uidc", u32(0)),
    };
}

// What both devices have alike.
Properties device(AudioObjectID device) {
    // A selector whose answer differs between the devices, such as "hidn", must stay out of this
    // list: these rows come first in the table and findProperty returns the first match.
    return {
        fixed(device, "bcls", u32(code("aobj"))),
        fixed(device, "clas", u32(code("adev"))),
        fixed(device, "stdv", u32(kPlugIn)),
        text(device, "lmak", kManufacturer),
        empty(device, "ctrl"),
        text(device, "muid", uid(".virtualmicrophone.model")),
        fixed(device, "tran", u32(code("virt"))),
        ids(device, "akin", {kMicrophone, kFeed}),
        fixed(device, "clkd", u32(code("QVqv"))),
        fixed(device, "livn", u32(1)),
        fixed(device, "goin", u32(0)),  // no IO run is open
        fixed(device, "sflt", u32(0)),
        fixed(device, "ltnc", u32(0)),
        fixed(device, "saft", u32(0)),
        settable(fixed(device, "nsrt", f64(48000.0))),
        allOrNone(device, "nsr#", sampleRateRange()),
        fixed(device, "dch2", u32s({1, 2})),
        fixed(device, "srnd", stereoLayout()),
        fixed(device, "ring", u32(16384)),
        fixed(device, "cstb", u32(1)),
    };
}

// A device's stream lists hold its stream in the global scope and in its
// own direction.
Properties streamLists(AudioObjectID device, AudioObjectID stream, AudioObjectPropertyScope direction,
                       AudioObjectPropertyScope otherDirection) {
    Properties lists;
    for (AudioObjectPropertySelector selector : {code("ownd"), code("stm#")}) {
        // For the microphone, the lists hold kMicrophoneStream under kGlobal and kInput, and are
        // empty under kOutput and kPlayThrough.
        Properties rows = {ids(device, selector, {stream}, kGlobal), ids(device, selector, {stream}, direction),
                           ids(device, selector, {}, otherDirection), ids(device, selector, {}, kPlayThrough)};
        // Both selectors give the same lists, but only the owned objects are filtered by class.
        for (Property& row : rows) row.filteredByClass = selector == code("ownd");
        append(lists, rows);
    }
    return lists;
}

Properties microphone() {
    Properties all = device(kMicrophone);
    append(all, streamLists(kMicrophone, kMicrophoneStream, kInput, kOutput));
    append(all, {
        text(kMicrophone, "lnam", microphoneName(), true),
        text(kMicrophone, "uid ", uid(".virtualmicrophone")),
        fixed(kMicrophone, "hidn", u32(0)),
        // The default input device, never the default output.
        fixed(kMicrophone, "dflt", u32(1), kGlobal),
        fixed(kMicrophone, "dflt", u32(1), kInput),
        fixed(kMicrophone, "dflt", u32(0), kOutput),
        fixed(kMicrophone, "dflt", u32(1), kPlayThrough),
    });
    return all;
}

Properties feed() {
    Properties all = device(kFeed);
    // The directions are swapped against the microphone's, so the feed's stream is listed under
    // kOutput.
    append(all, streamLists(kFeed, kFeedStream, kOutput, kInput));
    append(all, {
        text(kFeed, "lnam", microphoneName() + " Feed", true),
        text(kFeed, "uid ", uid(".virtualmicrophone.feed")),
        fixed(kFeed, "hidn", u32(1)),
        fixed(kFeed, "dflt", u32(0)),
    });
    return all;
}

// Only owner, direction and terminal differ between the two streams. The ranged formats are a
// format followed by a rate range, 40 + 16 = 56 bytes.
Properties stream(AudioObjectID stream, AudioObjectID owner, UInt32 direction, const char (&terminal)[5]) {
    return {
        fixed(stream, "bcls", u32(code("aobj"))),
        fixed(stream, "clas", u32(code("astr"))),
        fixed(stream, "stdv", u32(owner)),
        filteredByClass(empty(stream, "ownd")),
        fixed(stream, "ltnc", u32(0)),
        fixed(stream, "sact", u32(1)),
        fixed(stream, "sdir", u32(direction)),
        fixed(stream, "term", u32(code(terminal))),
        fixed(stream, "schn", u32(1)),
        settable(fixed(stream, "sfmt", streamFormat())),
        settable(fixed(stream, "pft ", streamFormat())),
        allOrNone(stream, "sfma", streamFormat() + sampleRateRange()),
        allOrNone(stream, "pfta", streamFormat() + sampleRateRange()),
    };
}

Properties build() {
    Properties all = plugIn();
    append(all, microphone());
    append(all, feed());
    append(all, stream(kMicrophoneStream, kMicrophone, 1, "micr"));
    append(all, stream(kFeedStream, kFeed, 0, "spkr"));
    return all;
}

}  // namespace

const std::vector<Property>& propertyInventory() {
    // Built on the first call, once even if threads race, so a global's initialiser in another
    // file can already use it.
    static const Properties all = build();
    return all;
}

// A kAnyScope row matches whatever scope is asked for, others only their own: "dflt" of kFeed has
// one row for all scopes, while kMicrophone under kOutput reaches the row holding 0. The result is
// a copy.
std::optional<Property> findProperty(AudioObjectID object, AudioObjectPropertySelector selector,
                                     AudioObjectPropertyScope scope) {
    for (const Property& property : propertyInventory()) {
        if (property.object == object && property.selector == selector &&
            (property.scope == kAnyScope || property.scope == scope)) {
            return property;
        }
    }
    return std::nullopt;
}

// Selectors come in order of first appearance; "bcls" has a row for each of the five objects but
// is returned once.
std::vector<AudioObjectPropertySelector> inventorySelectors() {
    std::vector<AudioObjectPropertySelector> selectors;
    for (const Property& property : propertyInventory()) {
        if (std::find(selectors.begin(), selectors.end(), property.selector) == selectors.end()) {
            selectors.push_back(property.selector);
        }
    }
    return selectors;
}

}  // namespace qvtest
