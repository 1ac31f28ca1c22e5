// The rule a span of recorded input frames falls under, over the ways the
// stamps of the Feed's write, the microphone's read and a write a ring later
// can lie. The read is taken between stamps 10 and 20 throughout.

#include <gtest/gtest.h>

#include <cstdint>

#include "loop/SpanRule.h"

namespace {

using halhost::SpanRule;
using halhost::SpanStamps;
using halhost::spanRule;

constexpr uint64_t kNotYet = 0;

struct Case {
    const char* what;
    uint64_t writeBegan;
    uint64_t writeEnded;
    bool rewritten;
    uint64_t rewriteBegan;
    uint64_t rewriteEnded;
    bool final;
    SpanRule expected;
};

const Case kCases[] = {
    // The write alone.
    {"written and ended before the read began", 3, 5, false, 0, 0, false, SpanRule::exact},
    {"ended at once before the read began", 8, 9, false, 0, 0, true, SpanRule::exact},
    {"ended after the read began, began before", 5, 12, false, 0, 0, false, SpanRule::either},
    {"wholly inside the read", 12, 15, false, 0, 0, false, SpanRule::either},
    {"began inside the read, ended after it", 15, 25, false, 0, 0, false, SpanRule::either},
    {"began after the read ended", 25, 30, false, 0, 0, false, SpanRule::silent},
    {"began after the read ended, end not known", 25, kNotYet, false, 0, 0, false, SpanRule::silent},
    {"began before the read ended, end not known", 5, kNotYet, false, 0, 0, false, SpanRule::undecided},
    {"began inside the read, end not known", 15, kNotYet, false, 0, 0, false, SpanRule::undecided},
    {"end never known, facts final", 5, kNotYet, false, 0, 0, true, SpanRule::either},
    {"ended right at the read's first stamp is not before it", 3, 10, false, 0, 0, false, SpanRule::either},
    {"began right at the read's last stamp is not after it", 20, 22, false, 0, 0, false, SpanRule::either},
    // A write a ring later that began after the read ended changes nothing.
    {"rewrite after the read, frames exact", 3, 5, true, 25, 30, false, SpanRule::exact},
    {"rewrite after the read, end not known", 3, 5, true, 25, kNotYet, false, SpanRule::exact},
    {"rewrite at the read's last stamp", 3, 5, true, 20, 22, false, SpanRule::exact},
    {"rewrite after the read, write undecided", 5, kNotYet, true, 25, kNotYet, false, SpanRule::undecided},
    // A write a ring later that began before the read ended decides alone.
    {"rewrite ended before the read began", 1, 2, true, 3, 5, false, SpanRule::gone},
    {"rewrite ended at the read's first stamp", 1, 2, true, 3, 10, false, SpanRule::beingReplaced},
    {"rewrite overlaps the read", 1, 2, true, 5, 15, false, SpanRule::beingReplaced},
    {"rewrite inside the read", 1, 2, true, 12, 15, false, SpanRule::beingReplaced},
    {"rewrite began in the read, end not known", 1, 2, true, 15, kNotYet, false, SpanRule::beingReplaced},
    {"rewrite began before, end not known, final", 1, 2, true, 5, kNotYet, true, SpanRule::beingReplaced},
    {"rewrite gone though the write's end is not known", 1, kNotYet, true, 3, 5, false, SpanRule::gone},
};

SpanStamps stampsOf(const Case& c) {
    SpanStamps stamps;
    stamps.readBefore = 10;
    stamps.readAfter = 20;
    stamps.writeBegan = c.writeBegan;
    stamps.writeEnded = c.writeEnded;
    stamps.rewritten = c.rewritten;
    stamps.rewriteBegan = c.rewriteBegan;
    stamps.rewriteEnded = c.rewriteEnded;
    return stamps;
}

TEST(SpanRuleTest, EachLieOfTheStampsHasItsRule) {
    for (const Case& c : kCases) {
        EXPECT_EQ(spanRule(stampsOf(c), c.final), c.expected) << c.what;
    }
}

// Final facts (both devices stopped) only settle a write whose end is still
// unknown: it overlapped the read.
TEST(SpanRuleTest, FinalFactsTurnOnlyTheUndecidedIntoEither) {
    for (const Case& c : kCases) {
        if (c.final) continue;
        EXPECT_EQ(spanRule(stampsOf(c), true), c.expected == SpanRule::undecided ? SpanRule::either : c.expected)
            << c.what;
    }
}

}  // namespace
