// Z85 (the ZeroMQ base-85 text encoding) and the run's command key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "types.h"

namespace nurvo::fw {

// Each 4-byte group, read big-endian, becomes 5 characters. Throws
// std::invalid_argument when the length is not a multiple of 4.
std::string z85_encode(const Bytes& bytes);
// nullopt when the length is not a multiple of 5 or a character is not Z85.
std::optional<Bytes> z85_decode(std::string_view text);

// 16 bytes of the system's cryptographic random source as 20 Z85 characters.
// Made anew at every start and kept only in memory. Throws when libsodium
// cannot start.
std::string make_command_key();

} // namespace nurvo::fw
