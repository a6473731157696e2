/*
 * Hashes the bytes with libsodium's SHA-256 and returns the digest as lower-case hexadecimal text.
 */
#include "platform/text/digest.h"

#include <sodium.h>

namespace tv::text {

std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // Two digits per digest byte, plus the terminating null.
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

}  // namespace tv::text
