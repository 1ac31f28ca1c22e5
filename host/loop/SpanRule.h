// Which rule a span of recorded input frames falls under, from the sequence
// stamps (io/IOClient.h) around the Feed's write of those frames and the
// microphone's read of them, and never from timing. The check
// (LoopVerifier.cpp) finds the spans and applies the rule frame by frame;
// this is the whole of what decides the rule, a pure function so that every
// combination of stamps can be tried on its own.
//
// A stamp is taken on one counter shared by both threads, so "a < b" means
// what a thread did before taking a happened before what the other did after
// taking b.
#pragma once

#include <cstdint>

namespace halhost {

enum class SpanRule {
    exact,          // written before the read began: must come back bit for bit
    silent,         // written after the read ended: must come back silent
    either,         // write and read overlapped: exact or silent
    gone,           // a ring later, written over before the read began: silent
    beingReplaced,  // a ring later, written over while being read: sample by
                    // sample the old frame, the new one or silence
    undecided       // the write's end is not known yet: decide later
};

struct SpanStamps {
    // The microphone's read: taken before its first call and after its last.
    uint64_t readBefore = 0;
    uint64_t readAfter = 0;
    // The Feed's write of the frames: it began after writeBegan and had
    // ended before writeEnded, 0 while the Feed has not said.
    uint64_t writeBegan = 0;
    uint64_t writeEnded = 0;
    // The Feed's write that reuses the frames' place in the ring, a ring's
    // length later, when that was played; its stamps likewise.
    bool rewritten = false;
    uint64_t rewriteBegan = 0;
    uint64_t rewriteEnded = 0;
};

// `final`: the Feed's facts are complete (both devices stopped); a write
// whose end is still unknown then overlapped the read.
constexpr SpanRule spanRule(const SpanStamps& s, bool final) {
    // A rewrite that began before the read ended decides alone: the frames
    // the read may have found are no longer only this write's.
    if (s.rewritten && s.rewriteBegan < s.readAfter) {
        return s.rewriteEnded != 0 && s.rewriteEnded < s.readBefore ? SpanRule::gone : SpanRule::beingReplaced;
    }
    if (s.writeEnded != 0 && s.writeEnded < s.readBefore) return SpanRule::exact;
    if (s.writeBegan > s.readAfter) return SpanRule::silent;
    if (s.writeEnded == 0 && !final) return SpanRule::undecided;
    return SpanRule::either;
}

}  // namespace halhost
