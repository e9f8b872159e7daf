// Ed25519 verification through libsodium's detached signatures; keys and signatures travel as base64.
#include "updates/signature.h"

#include <sodium.h>

#include <optional>
#include <string>

namespace kirova::app {
namespace {

// Decodes standard base64 (whitespace ignored) of exactly `size` bytes.
std::optional<std::string> decode(std::string_view text, std::size_t size) {
  std::string bytes(size, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), " \t\r\n", &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || length != size) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

bool is_signature(std::string_view signature) { return decode(signature, crypto_sign_BYTES).has_value(); }

base::Result<void> verify_signature(std::string_view bytes, std::string_view signature,
                                    std::string_view public_key) {
  if (sodium_init() < 0) return base::fail("the signature library could not start");
  const auto key = decode(public_key, crypto_sign_PUBLICKEYBYTES);
  if (!key) return base::fail("the build's public key is not a base64 Ed25519 key");
  const auto sig = decode(signature, crypto_sign_BYTES);
  if (!sig) return base::fail("the feed gives no valid signature");
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig->data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                  reinterpret_cast<const unsigned char*>(key->data())) != 0) {
    return base::fail("the signature does not match the archive");
  }
  return {};
}

}  // namespace kirova::app
