// Times, random ids, token digests and password hashing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace svc {

int64_t nowMs();
// Tests set the service's day: the clock then reads the moment written in
// `file` (an ISO time), running on from when the file was last written.
void setClockFile(const std::string &file);
// "2025-01-02T03:04:05.678Z"
std::string isoTime(int64_t ms);
// ISO-8601: a date, or a date and time with optional fraction and zone
// ("Z" or "+05:30"); no zone reads as UTC. Nothing when it is not one.
std::optional<int64_t> parseIsoTime(std::string_view text);

std::string randomHex(size_t bytes);
// A name as compared: lower case, blanks trimmed and runs of them made one.
std::string folded(const std::string &name);
// A person is their phone: its last ten digits.
std::string lastTen(const std::string &phone);
// Six digits, evenly drawn.
std::string randomCode();
// BLAKE2b digest of a secret, the only form in which it is stored.
std::string digest(std::string_view secret);
// The same keyed with a secret of the service: without the key a stored
// digest of a short secret (a six-digit code) cannot be tried out.
std::string keyedDigest(const std::string &key, std::string_view secret);
// The service's key in `file`, made (32 random bytes, mode 0600) when absent.
// Throws when it cannot be read or made, or is not a key.
std::string loadOrMakeKey(const std::string &file);

// MIN limits when NURVO_SERVICE_FAST_HASH=1 (tests), else INTERACTIVE.
void setFastHash(bool fast);
// Both run on threads of their own at a lower priority, two at a time, so
// that sign-ins never hold the workers that serve reads for long. When many
// are already waiting they throw PasswordsBusy at once.
struct PasswordsBusy {};
std::string hashPassword(std::string_view password);
bool checkPassword(const std::string &hash, std::string_view password);

bool isTenDigits(std::string_view s);

} // namespace svc
