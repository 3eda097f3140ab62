// RAR 2.0 block cipher: 16-byte blocks, keyed from a password; the key words
// change after every block by that block's ciphertext, so blocks must pass
// through in stream order from the first byte of a member's packed data.
// Both directions read crc32Table: call crc32_init first.
#pragma once

#include <stdint.h>

void crypt_set_password(const char* password);
void crypt_encrypt_block(uint8_t* block);
void crypt_decrypt_block(uint8_t* block);

// The running key and substitution table, for tests and the archive writer.
struct CryptState {
    uint32_t key[4];
    uint8_t substitution[256];
};
extern CryptState cryptState;
