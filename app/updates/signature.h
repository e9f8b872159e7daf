// The check every downloaded archive passes before anything else reads it: an Ed25519 signature
// (libsodium) by the build's public key over the archive's exact bytes.
#pragma once

#include <string_view>

#include "base/error.h"

namespace kirova::app {

// True when `signature` decodes from base64 to an Ed25519 signature (64 bytes).
bool is_signature(std::string_view signature);

// Succeeds only when `signature` (base64) is `public_key`'s (base64, 32 bytes) over `bytes`.
base::Result<void> verify_signature(std::string_view bytes, std::string_view signature,
                                    std::string_view public_key);

}  // namespace kirova::app
