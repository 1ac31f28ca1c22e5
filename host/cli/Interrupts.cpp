#include "cli/Interrupts.h"

#include <csignal>
#include <cstring>

#include "sound/OutputFile.h"

namespace halhost {
namespace {

struct NamedSignal {
    int number;
    const char* name;
};

// Every signal whose default action ends the process and that a handler may
// catch; not the faults (SIGSEGV and the like), after which nothing is safe.
const NamedSignal kEndingSignals[] = {
    {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},     {SIGQUIT, "SIGQUIT"},   {SIGTERM, "SIGTERM"},
    {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"},   {SIGALRM, "SIGALRM"},   {SIGPIPE, "SIGPIPE"},
    {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"}, {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"},
#ifdef SIGPOLL
    {SIGPOLL, "SIGPOLL"},
#endif
#ifdef SIGPWR
    {SIGPWR, "SIGPWR"},
#endif
#ifdef SIGSTKFLT
    {SIGSTKFLT, "SIGSTKFLT"},
#endif
};

volatile std::sig_atomic_t firstSignal = 0;

// Declared first: a C-linkage handler has external linkage, and a Mac build
// warns about a definition without a prototype.
extern "C" void onEndingSignal(int signal);
extern "C" void onEndingSignal(int signal) {
    // Failed writes raise these again and again; they never insist.
    const bool raisedByWrite = signal == SIGPIPE || signal == SIGXFSZ;
    if (firstSignal == 0) {
        firstSignal = signal;
    } else if (!raisedByWrite) {
        removeTemporaryFileFromSignalHandler();
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
}

}  // namespace

InterruptCatcher::InterruptCatcher() {
    firstSignal = 0;
    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    sigemptyset(&action.sa_mask);
    for (const auto& [number, name] : kEndingSignals) {
        struct sigaction before {};
        sigaction(number, nullptr, &before);
        // A signal the user had ignored (nohup, trap '' HUP) stays ignored.
        // Not SIGPIPE: halhost ignores that one itself, so that lost output
        // is an error; here it ends the run like the others.
        if (before.sa_handler == SIG_IGN && number != SIGPIPE) continue;
        sigaction(number, &action, nullptr);
        previous_.emplace_back(number, before);
    }
}

InterruptCatcher::~InterruptCatcher() {
    for (const auto& [number, before] : previous_) sigaction(number, &before, nullptr);
}

int InterruptCatcher::received() const { return firstSignal; }

std::string signalName(int signal) {
    for (const auto& [number, name] : kEndingSignals) {
        if (number == signal) return name;
    }
    return "signal " + std::to_string(signal);
}

}  // namespace halhost
