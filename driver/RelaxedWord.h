// Relaxed atomic access to a plain 64-bit word, for memory that is declared
// as ordinary data (the ring's frames) but shared by two threads.
//
// std::atomic_ref would say this in standard words, but the C++ library of
// the Xcode versions that run on macOS 14 (libc++ before release 19) does not
// have it. The compilers' __atomic built-ins are what atomic_ref is made of in
// every library that has it; GCC and Clang both provide them, they compile to
// one plain load or store on x86-64 and arm64, and ThreadSanitizer sees them
// as atomic accesses.
#pragma once

#include <type_traits>

namespace qv {

template <class Word>
concept RelaxedWord = std::is_integral_v<Word> && sizeof(Word) == 8;

// Lock-free at the word's natural alignment on every target we build for; a
// target where it is not would make each access a library call that may lock.
static_assert(__atomic_always_lock_free(8, nullptr), "8-byte atomic accesses are lock-free");

// Relaxed: the caller orders these accesses by an acquire or release
// elsewhere; here each word only has to be read or written whole.
template <RelaxedWord Word>
inline Word loadRelaxed(const Word& word) {
    return __atomic_load_n(&word, __ATOMIC_RELAXED);
}

template <RelaxedWord Word>
inline void storeRelaxed(Word& word, Word value) {
    __atomic_store_n(&word, value, __ATOMIC_RELAXED);
}

}  // namespace qv
