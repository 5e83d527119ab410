#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The few cryptographic pieces the users store needs, over libsodium.

// `bytes` random bytes from the kernel (getrandom), in URL-safe base64 without padding.
std::string RandomText(std::size_t bytes);

// "sha256:" and the 64 lowercase hex digits of SHA-256 over `text`.
std::string TokenHash(std::string_view text);

// An Argon2id string with its own random salt and its parameters; none when it cannot be made
// (no memory for it).
std::optional<std::string> HashPassword(std::string_view password);
bool VerifyPassword(const std::string& hash, std::string_view password);
