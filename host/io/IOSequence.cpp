#include <atomic>

#include "io/IOClient.h"

namespace halhost {
namespace {

std::atomic<uint64_t> ioSequence{0};

}  // namespace

uint64_t takeIOSequence() {
    // Sequentially consistent: the read-modify-writes on one atomic form one
    // order, and each one carries what came before it on its thread to
    // every thread that takes a later stamp.
    return ioSequence.fetch_add(1, std::memory_order_seq_cst) + 1;
}

}  // namespace halhost
