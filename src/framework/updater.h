// The updater plug-in's service: the release feed, the package download with
// progress, its minisign signature, and putting the new executable in place.
// The server is whatever address it is given and starting the new program is
// a Starter, so tests plant both.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "types.h"

namespace nurvo::fw::updates {

// This program's entry in a feed's "platforms".
inline constexpr const char* kPlatform = "linux-x86_64";

// One sentence ready for the page.
struct UpdateError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Release {
    std::string version;
    std::string notes;      // "" when the feed has none
    std::string url;        // the package for this platform
    std::string signature;  // base64 of the whole minisign signature file
};

// Negative, zero or positive as a is older, the same or newer than b; nullopt
// when either does not read as major.minor.patch[-pre-release][+build].
std::optional<int> compare_versions(const std::string& a, const std::string& b);

// Reads the feed; the release when it names a version newer than `current`,
// else nullopt. Throws UpdateError.
std::optional<Release> check(const std::string& feed_url, const std::string& current);

// The package's bytes; `progress` hears each piece as it arrives with the
// length the answer gave (nullopt when none). Throws UpdateError.
using Progress = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;
Bytes download(const std::string& url, const Progress& progress);

// Throws UpdateError unless `signature_b64` (the signature file) checks the
// package against `public_key_b64` (the public key file).
void verify(const Bytes& package, const std::string& signature_b64, const std::string& public_key_b64);

// Starts a program; throws UpdateError when it cannot.
class Starter {
public:
    virtual ~Starter() = default;
    virtual void start(const std::string& executable) = 0;
};

// Starts it once this process has ended, so the new program does not find
// the old one still holding the data folder.
class AfterExitStarter : public Starter {
public:
    void start(const std::string& executable) override;
};

// Writes the package beside `executable` in a file of its own, renames it
// over the executable in one step and starts it. Throws UpdateError, leaving
// the executable as it was when the new file could not be put in place.
void install(const Bytes& package, const std::string& executable, Starter& starter);

} // namespace nurvo::fw::updates
