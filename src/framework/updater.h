// The updater plug-in's service: the release feed, the package download with
// progress, its minisign signature, and putting the new executable in place.
// The server is whatever address it is given and starting the new program is
// a Starter, so tests plant both.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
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
    std::optional<std::uint64_t> size;  // the package's length as the feed gives it
};

// No package is larger than this, whatever a feed or an answer says.
inline constexpr std::uint64_t kPackageCeiling = 512ull << 20;

// Ends the transfer running now (its call fails with "The download was
// stopped."); a transfer begun later runs as usual.
void stop_transfers();
// Which stop is the last so far: a transfer given it ends at any stop after.
std::uint64_t stops_so_far();
// How long a transfer may receive nothing before it fails: a minute, unless a test plants less.
void set_stall_limit(std::chrono::milliseconds limit);

// Negative, zero or positive as a is older, the same or newer than b; nullopt
// when either does not read as major.minor.patch[-pre-release][+build].
std::optional<int> compare_versions(const std::string& a, const std::string& b);

// Reads the feed; the release when it names a version newer than `current`,
// else nullopt. Throws UpdateError.
std::optional<Release> check(const std::string& feed_url, const std::string& current);

// The file the new version is written to, beside the executable, made before
// the download so that a folder which cannot take it says so at once. Removed
// unless installed.
class Fresh {
public:
    explicit Fresh(const std::string& executable);
    ~Fresh();
    Fresh(const Fresh&) = delete;
    Fresh& operator=(const Fresh&) = delete;
    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }
    Bytes read() const;  // what was written so far
    void close();        // synced and closed; throws UpdateError
    void installed() { path_.clear(); }

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

// Writes the package into `into`; `progress` hears each piece as it arrives
// with the length the answer gave (nullopt when none). More than `bound`
// bytes, said or sent, is refused. Throws UpdateError.
// A stop after `since` ends it, even one that came before it began.
using Progress = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;
void download(const std::string& url, Fresh& into, std::uint64_t bound, const Progress& progress,
              std::uint64_t since = stops_so_far());

// Throws UpdateError unless `signature_b64` (the signature file) checks the
// package against `public_key_b64` (the public key file); answers the
// signature's trusted comment.
std::string verify(const Bytes& package, const std::string& signature_b64, const std::string& public_key_b64);

// True when the bytes are a program this computer runs: an x86-64 Linux executable.
bool is_program(const Bytes& package);

// The new version under trial: a file beside the program, started from there.
// The program's own file stays the old program until the new one reaches its
// first screen, so whatever starts the program after a power cut or a new
// version that cannot run at all starts a program that works.
std::filesystem::path trial_of(const std::filesystem::path& executable);
// The program's file for a running one: itself, or the file a trial is for.
std::filesystem::path place_of(const std::filesystem::path& running);

// The mark an update leaves beside the program: the two versions and, while
// the new one is on trial, the computer's start and the moment by which the
// new one must reach its first screen. Read by the next start of the program.
std::filesystem::path mark_of(const std::filesystem::path& executable);

// How long a new version has to reach its first screen: two minutes, unless a test plants less.
void set_start_limit(std::chrono::milliseconds limit);
std::chrono::milliseconds start_limit();

// Starts a program; throws UpdateError when it cannot.
class Starter {
public:
    virtual ~Starter() = default;
    // `trial` is the new version's file: once up it takes the place of
    // `place`; should it end, or not be up in time, it goes and the program
    // in `place` (the old one) starts.
    virtual void start(const std::string& trial, const std::string& place) = 0;
};

// Starts it once the process `after` has ended (this one unless told), so the
// new program does not find the old one still holding the data folder, and
// watches it until it is up, for at most the start limit.
class AfterExitStarter : public Starter {
public:
    explicit AfterExitStarter(int after = 0) : after_(after) {}
    void start(const std::string& trial, const std::string& place) override;

private:
    int after_;
};

// Marks the trial of version `to` over `from`, puts the written file beside
// `executable` as its trial and starts it. Throws UpdateError, leaving the
// executable as it was.
void install(Fresh& fresh, const std::string& executable, Starter& starter, const std::string& from,
             const std::string& to);

// Called by a running program at its first screen (the lock question, sign-in
// or the counter): a new version on trial takes the program's place.
void started_up(const std::string& running);

// What a start finds of the last update.
enum class Trial {
    None,  // nothing on trial, or it ended here: go on
    Live,  // another start's new version still has time to come up: wait for it
};
// First thing at a start of the program in `running`: partial downloads no
// process writes are removed; a trial past its time, or from before the
// computer started over, is ended and marked put back (the program in its
// place never stopped being the old one).
Trial settle_at_start(const std::string& running);

// A new version that could not start and the one put back in its place,
// answered once to the program put back.
struct PutBack {
    std::string failed, kept;
};
std::optional<PutBack> take_put_back(const std::string& executable);

} // namespace nurvo::fw::updates
