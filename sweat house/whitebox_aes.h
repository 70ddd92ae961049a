#pragma once
// AES-128 decryption of one 16-byte block under a key that exists only folded into the
// decryptor's keyed lookup functions. Reads the 16 bytes at `in`, each once, before it
// writes the 16 bytes at `out`, each once; so `out` may equal or overlap `in`.
// Safe to call from many threads at once: it keeps and shares nothing writable.
#include <cstdint>

void whitebox_aes_decryptor(const uint8_t *in, uint8_t *out);
