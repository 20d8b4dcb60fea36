// cm_secret.h -- sealing of the secrets the integration stores (passwords,
// cookies), with a key of the user's own.
//
// The key is 32 random bytes in CMI/.cmi_secret (mode 0600), made on the
// first seal. A sealed text is the base64url form (no padding) of
//
//   offset  size  field
//   0       12    nonce, random per seal
//   12      n     AES-256-GCM ciphertext of the n-byte secret
//   12+n    16    GCM tag (associated data "tolvane-cmi")
//
// so it holds no character that XML text would need escaped. Without the
// key (missing, unsafe, another user's) nothing opens: stored secrets then
// read as nothing stored. There is no built-in key. An empty secret seals
// to the empty text and back.
#pragma once

#include <string>

// 0, or 10001 when the key cannot be had or made.
int cm_secret_seal(const std::string& clear, std::string& sealed);
// 0, or 10001 when the text does not open with the user's key.
int cm_secret_open(const std::string& sealed, std::string& clear);
