// Base64 blocks, a running-key byte scrambler and an exclusive lock file, shared by the
// colour databases for storing text fields as printable text and for guarding writes.
//
// The scrambler only hides text from a casual look: its key and constants belong to the
// callers' stored formats and must not be used to protect secrets.
#pragma once

#include <cstdint>

// Encodes one block of 1..3 bytes (unused input bytes zero) into 4 characters.
void b64_encode_block(const unsigned char in[3], int length, char out[4]);
// Decodes 4 characters into 3 bytes; a character outside the alphabet ("=" too) counts 255.
void b64_decode_block(const char in[4], unsigned char out[3]);

void scramble_bytes(const unsigned char *in, uint32_t length, unsigned char *out, uint16_t key, uint16_t multiplier,
                    uint16_t addend);
void unscramble_bytes(const unsigned char *in, uint32_t length, unsigned char *out, uint16_t key,
                      uint16_t multiplier, uint16_t addend);

// An exclusive lock file: while the record lives, no other lock_file_open of the same path
// (in this or another process) succeeds. The file is removed when the lock is closed; a
// file left behind by a process that died is taken over by the next opener.
struct lock_file_t {
    char path[256];
    int fd;
};

// Null when the path is null, 256 bytes or longer, or the lock is held or cannot be made.
lock_file_t *lock_file_open(const char *path);
// Releases the lock and removes its file; null is accepted. Returns 0.
int lock_file_close(lock_file_t *lock);
