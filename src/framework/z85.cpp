/*
 * Turns bytes into base-85 text and back, and draws a random key in that text form. Both
 * directions rest on one alphabet: encoding indexes it directly, decoding uses a reverse table
 * built from it at compile time. A bad length throws when encoding but gives nullopt when
 * decoding.
 */
#include "z85.h"

#include <array>
#include <stdexcept>

#include <sodium.h>

namespace nurvo::fw {

namespace {

constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
static_assert(kAlphabet.size() == 85);

constexpr std::array<int, 256> make_decoder() {
    std::array<int, 256> table{};
    // Zero cannot mark a foreign byte, as it is the value of the digit '0'.
    for (auto& v : table) v = -1;
    for (std::size_t i = 0; i < kAlphabet.size(); ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
    return table;
}
constexpr auto kDecoder = make_decoder();

} // namespace

std::string z85_encode(const Bytes& bytes) {
    if (bytes.size() % 4 != 0) throw std::invalid_argument("Z85 needs a multiple of 4 bytes");
    std::string out;
    out.reserve(bytes.size() / 4 * 5);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                              (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
        char group[5];
        // Remainders come out last digit first, so the group fills from the back: bytes 0, 0, 0,
        // 86 give "00011".
        for (int d = 4; d >= 0; --d) {
            group[d] = kAlphabet[value % 85];
            value /= 85;
        }
        out.append(group, 5);
    }
    return out;
}

std::optional<Bytes> z85_decode(std::string_view text) {
    if (text.size() % 5 != 0) return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 5 * 4);
    for (std::size_t i = 0; i < text.size(); i += 5) {
        std::uint64_t value = 0;  // 64 bits so an overflowing group is caught, not wrapped
        for (std::size_t d = 0; d < 5; ++d) {
            int digit = kDecoder[static_cast<unsigned char>(text[i + d])];
            if (digit < 0) return std::nullopt;
            value = value * 85 + static_cast<std::uint64_t>(digit);
        }
        // Five digits reach 85^5 - 1 = 4437053124, past the 32-bit limit of 4294967295, so "#####"
        // is refused although each character is valid.
        if (value > 0xFFFFFFFFu) return std::nullopt;
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
    return out;
}

std::string make_command_key() {
    // An already started library answers 1, so only a negative result is a failure.
    if (sodium_init() < 0) throw std::runtime_error("the system's random source could not be started");
    Bytes raw(16);
    randombytes_buf(raw.data(), raw.size());
    std::string key = z85_encode(raw);
    // A plain memset just before the buffer is freed could be optimised away.
    sodium_memzero(raw.data(), raw.size());
    return key;
}

} // namespace nurvo::fw
