// The blob store: two fixed files, each holding one blob of the host in a
// keyless scrambled form. Scrambling inverts bits 0x11 of every byte and then
// rotates the blob right by the file's rotation count (R mod n positions);
// unscrambling rotates left and inverts the same bits. A file holds the
// scrambled bytes and nothing else, written and read in binary, so its size
// is the blob's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace scramble {

enum class BlobFile { a, b };

// Rotation count of each file: 5 for blob file A, 10 for blob file B.
std::size_t rotation_of(BlobFile file) noexcept;

// The keyless scramble, in place.
void scramble_blob(std::span<unsigned char> blob, std::size_t rotation) noexcept;
// The inverse of scramble_blob(): unscrambles `stored` into out[0..size), in
// one pass. `out` must not overlap `stored`.
void unscramble_blob(std::span<const unsigned char> stored, unsigned char* out,
                     std::size_t rotation) noexcept;

// Scrambles `data` in place and writes it as the whole content of `file`
// (created, or emptied). Only a regular file is written: when the name
// reaches anything else (a FIFO, a device, a directory) or cannot be opened,
// nothing happens at once - a FIFO without a reader is not waited for - and
// `data` is unchanged; an empty blob leaves an empty file. A name that is a
// symbolic link writes its target. The file is complete or absent: when a
// write or the close fails, it is cut to length 0 and removed (through a
// link, its target), and `data` holds the scrambled bytes all the same.
void write_blob(BlobFile file, std::span<unsigned char> data) noexcept;

// Reads `file`, unscrambles it into out[0..n) and returns n, the file's size.
// Returns 0 and leaves `out` untouched when the file is missing or empty, its
// size cannot be told or reaches 2 GiB, the work buffer cannot be taken, or
// fewer bytes arrive than its size. No capacity is checked: `out` must have
// room for the whole file.
int32_t read_blob(BlobFile file, unsigned char* out) noexcept;

}  // namespace scramble
