// How far a loop has come, on one line of standard error rewritten in place;
// only when standard error is a terminal.
#pragma once

#include "loop/LoopRun.h"

namespace halhost {

class ProgressLine {
public:
    explicit ProgressLine(double sampleRate);
    // Clears the line it wrote.
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void show(const LoopProgress& progress);

private:
    double rate_;
    bool shown_;
    bool written_ = false;
};

}  // namespace halhost
