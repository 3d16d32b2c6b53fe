// Times, random ids, token digests and password hashing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace svc {

int64_t nowMs();
// "2025-01-02T03:04:05.678Z"
std::string isoTime(int64_t ms);
// ISO-8601: a date, or a date and time with optional fraction and zone
// ("Z" or "+05:30"); no zone reads as UTC. Nothing when it is not one.
std::optional<int64_t> parseIsoTime(std::string_view text);

std::string randomHex(size_t bytes);
// Six digits, evenly drawn.
std::string randomCode();
// BLAKE2b digest of a secret, the only form in which it is stored.
std::string digest(std::string_view secret);

// MIN limits when NURVO_SERVICE_FAST_HASH=1 (tests), else INTERACTIVE.
void setFastHash(bool fast);
// Both run outside the database lock; a few at a time bounds memory.
std::string hashPassword(std::string_view password);
bool checkPassword(const std::string &hash, std::string_view password);

bool isTenDigits(std::string_view s);

} // namespace svc
