/*
 * Turns frame counts into seconds by dividing by the rate, so 96000 frames at 48000 show as 2.0 s.
 */
#include "cli/ProgressLine.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace halhost {

ProgressLine::ProgressLine(double sampleRate) : rate_(sampleRate), shown_(isatty(STDERR_FILENO) == 1) {}

ProgressLine::~ProgressLine() {
    if (written_) std::cerr << "\r\033[K" << std::flush;
}

void ProgressLine::show(const LoopProgress& progress) {
    if (!shown_) return;
    char line[128];
    // The closing erase sequence removes what a longer earlier line would leave behind.
    std::snprintf(line, sizeof line, "\r  %.1f s / %.1f s recorded, %llu late cycles\033[K",
                  progress.framesRecorded / rate_, progress.framesExpected / rate_,
                  static_cast<unsigned long long>(progress.lateCycles));
    std::cerr << line << std::flush;
    written_ = true;
}

}  // namespace halhost
