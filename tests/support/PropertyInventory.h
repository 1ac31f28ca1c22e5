// Every property the driver publishes, as the tests expect it: object,
// selector, scope, size, whether it is settable, and its answer. Written
// once, and on purpose apart from the driver's own tables: the dispatch
// tests walk it for which properties exist, their sizes and settable flags,
// the answer tests for every value at every buffer size, and the property
// fuzzer takes its selectors from it.
//
// Answers are those of an initialised driver with no IO run open.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "DriverFacts.h"

namespace qvtest {

// The scope of a property that answers alike under every scope.
constexpr AudioObjectPropertyScope kAnyScope = 0;

// How an answer meets a buffer smaller than it.
enum class Rule {
    Fixed,      // the whole value or '!siz', nothing written
    WholeIDs,   // as many whole IDs as fit, perhaps none
    AllOrNone,  // the whole value, or success with nothing written
    Empty,      // a list that never holds anything
    Qualified,  // depends on the qualifier ('uidd'), tested on its own
};

struct Answer {
    Bytes bytes;
    // A string answer: its text, and whether the caller gets a reference.
    std::optional<std::string> text;
    bool retained = false;
};

struct Property {
    AudioObjectID object;
    AudioObjectPropertySelector selector;
    AudioObjectPropertyScope scope;
    // What GetPropertyDataSize reports: the whole answer.
    UInt32 size;
    bool settable;
    Rule rule;
    Answer answer;
    // The qualifier is a list of classes that filters the answer ('ownd'):
    // size and answer here are those with no class named, and the owned
    // objects' test asks with classes.
    bool filteredByClass = false;
};

const std::vector<Property>& propertyInventory();

// The property of `object` with `selector` under `scope`, if it has one.
std::optional<Property> findProperty(AudioObjectID object, AudioObjectPropertySelector selector,
                                     AudioObjectPropertyScope scope);

// Every selector some object has, each once.
std::vector<AudioObjectPropertySelector> inventorySelectors();

}  // namespace qvtest
