// The 2.0 member cipher, encrypting side: 16-byte blocks, 32 mixing steps,
// a running key that folds in every ciphertext block. The key is set up
// anew for each member from the password.
#pragma once
#include <cstddef>
#include <cstdint>

struct PackCipher {
    uint32_t key[4];
    uint8_t substitution[256];
};

void pack_crypt_set_password(PackCipher* cipher, const char* password);
void pack_crypt_encrypt_block(PackCipher* cipher, uint8_t block[16]);
// Inverse of the above; tests use it to check that both directions agree.
void pack_crypt_decrypt_block(PackCipher* cipher, uint8_t block[16]);
// Encrypts length bytes in place; length must be a multiple of 16.
void pack_crypt_encrypt(PackCipher* cipher, uint8_t* bytes, size_t length);
