// The content scrambler: a keyed, reversible in-place transformation of a byte
// buffer. Scrambling XORs every complete key-length block except the one that
// holds the last byte with the key, inverts bit 0x10 of every byte after the
// first block, and then permutes the bytes: rotate left by one, swap adjacent
// pairs, swap the halves of every group of four. Unscrambling undoes the
// permutation and then applies the same two XOR masks again.
//
// Both work in place on exactly buf.size() bytes, in linear time, with no heap
// and no second buffer. An empty key or an empty buffer leaves buf untouched.
#pragma once

#include <span>

namespace scramble {

void scramble(std::span<unsigned char> buf, std::span<const unsigned char> key) noexcept;
void unscramble(std::span<unsigned char> buf, std::span<const unsigned char> key) noexcept;

}  // namespace scramble
