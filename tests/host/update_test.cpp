// update_check and update_install against a feed and packages served on
// loopback, signed at run time by minisign with a key pair made for the run.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>

#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <numeric>
#include <sstream>
#include <thread>

// POSIX leaves this declaration to the program. posix_spawnp below is handed it, so the process
// standing in for the running program inherits the test's environment.
extern char** environ;

#include "harness.h"
#include "main/update_commands.h"

namespace nurvo::test {
namespace {

namespace fs = std::filesystem;
using fw::Json;

// A file that is missing or cannot be opened reads as an empty string rather than an error.
// Callers lean on that: mark_at turns it into null, and the wait on /proc takes it to mean that
// the process has gone.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Truncating an existing file keeps its mode, so the program set to owner_all in SetUp can be
// rewritten between rounds without setting its permissions again.
void spill(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string base64_of(const std::string& bytes) {
    // sodium_base64_encoded_len counts the terminating NUL: 3 bytes need 4 characters and give 5.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // Drops the NUL that sodium wrote, which would otherwise travel inside the JSON string as a
    // real character.
    out.resize(out.size() - 1);
    return out;
}

// Gives the wait status from std::system, not the exit code (on Linux an exit code of 1 comes back
// as 256), so callers compare it with 0 and nothing else.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Keeps the shell from splitting or expanding a path. The path itself must hold no single quote,
// which is true of the mkdtemp folder and the fixed names used here.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// A key pair of the run's own, made by minisign.
struct KeyPair {
    fs::path pub, key;
    // Encodes the whole .pub file, its comment line included, and not just the key line inside it.
    std::string public_b64() const { return base64_of(slurp(pub)); }
};

KeyPair make_key(const fs::path& dir, const std::string& name) {
    KeyPair k{dir / (name + ".pub"), dir / (name + ".key")};
    // -W makes a key without a password, since a prompt would hang the run. The failure is thrown
    // because gtest's ASSERT macros only work in functions returning void.
    if (run("minisign -G -W -p " + quoted(k.pub) + " -s " + quoted(k.key)) != 0) throw std::runtime_error("minisign -G");
    return k;
}

// The whole signature file of `bytes`, base64, its trusted comment naming
// `version` as the publishing script does; `legacy` signs the bytes
// themselves instead of their hash.
std::string sign(const KeyPair& k, const fs::path& dir, const std::string& bytes, bool legacy,
                 const std::string& version = "2.7.105") {
    fs::path file = dir / "to-sign", sig = dir / "to-sign.minisig";
    spill(file, bytes);
    // Every call reuses the same two file names, so the last signature is removed first and can
    // never be read back as the signature of the new bytes.
    fs::remove(sig);
    if (run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quoted(k.key) + " -m " + quoted(file) +
            " -t 'nurvo-pharmacy " + version + "'") != 0)
        throw std::runtime_error("minisign -S");
    return base64_of(slurp(sig));
}

// Stands in for the real starter: it notes the path it was asked to start and launches nothing, so
// a test can look at the folder as the install left it.
class Starts : public fw::updates::Starter {
public:
    std::vector<std::string> started;
    void start(const std::string& trial, const std::string&) override { started.push_back(trial); }
};

class UpdateTest : public ::testing::Test {
protected:
    // Stays empty when SetUp skips before making the folder, which is how TearDown knows there is
    // nothing to remove.
    fs::path dir;
    httplib::Server server;
    std::thread serving;
    int port = 0;
    // The server reads this at each request, so a test changes what is offered just by assigning
    // it between calls. A JSON string is sent as raw text, which lets a test serve a body that is
    // not JSON.
    Json feed;
    std::string package;
    bool package_found = true;
    bool with_length = true;
    // A package that stops coming half-way (held until the test ends), or
    // whose reader is told to stop once the first half has come.
    enum class Halfway { No, Stall, Stop } halfway = Halfway::No;
    // Guards `ending`, which the held package handler waits for on a server thread while the test
    // thread sets it in TearDown.
    std::mutex held;
    std::condition_variable let_go;
    bool ending = false;
    KeyPair key;
    fs::path exe;
    // Handed to use_update_target by address, so TearDown clears the target before this member is
    // destroyed.
    Starts starts;
    const std::string old_program = "#!/bin/sh\necho the running version\n";

    void SetUp() override {
        // GTEST_SKIP leaves SetUp early and the test body does not run, but TearDown still does.
        // That is why TearDown has to cope with no server thread and no folder.
        if (run("command -v minisign") != 0) GTEST_SKIP() << "minisign is not installed";
        char tmpl[] = "/tmp/nurvo-update-XXXXXX";
        dir = ::mkdtemp(tmpl);
        key = make_key(dir, "shop");
        // The program gets a folder to itself. Keys, signatures and other scratch files go in
        // `dir`, so counting the entries of `app` shows exactly what an update left there.
        fs::create_directory(dir / "app");
        exe = dir / "app" / "nurvo-pharmacy";
        spill(exe, old_program);
        fs::permissions(exe, fs::perms::owner_all);

        server.Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
            // get<std::string>() sends the text as it stands; dump() would wrap it in quotes and
            // make it valid JSON.
            res.set_content(feed.is_string() ? feed.get<std::string>() : feed.dump(), "application/json");
        });
        server.Get("/package", [this](const httplib::Request& req, httplib::Response& res) {
            // This runs on a server thread, where a failed EXPECT is still recorded against the
            // running test.
            EXPECT_EQ(req.get_header_value("Accept"), "application/octet-stream");
            if (!package_found) {
                res.status = 404;
                res.set_content("no such package", "text/plain");
            } else if (halfway != Halfway::No) {
                // The whole size is announced although only half is ever sent, so the client knows
                // that more is due and cannot take the first half for a complete package.
                res.set_content_provider(package.size(), "application/octet-stream",
                                         [this](size_t offset, size_t, httplib::DataSink& sink) {
                    const size_t half = package.size() / 2;
                    // The first call sends bytes up to the middle, 100000 of 200000. The provider
                    // is then called again with the offset at the half, and falls through to the
                    // wait.
                    if (offset < half) return sink.write(package.data() + offset, half - offset);
                    if (halfway == Halfway::Stop) fw::updates::stop_transfers();  // as Later does mid-download
                    std::unique_lock lock(held);
                    // Holds the connection open without sending, so the client has to end the
                    // transfer by itself, by its stall limit or by the stop. Returning false once
                    // the test ends makes the server drop the connection.
                    let_go.wait(lock, [this] { return ending; });
                    return false;
                });
            } else if (with_length) {
                res.set_content(package, "application/octet-stream");
            } else {  // chunked: no Content-Length
                res.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
                    if (offset < package.size()) {
                        // Pieces of 7000 bytes make a package of 200000 arrive as 28 full chunks
                        // and one of 4000, enough for the client to report progress more than
                        // once.
                        size_t n = std::min<size_t>(7000, package.size() - offset);
                        sink.write(package.data() + offset, n);
                    } else {
                        // Sends the closing chunk. Without a Content-Length it is the only sign
                        // that the body is complete.
                        sink.done();
                    }
                    return true;
                });
            }
        });
        port = server.bind_to_any_port("127.0.0.1");  // listening from here on: requests queue until served
        serving = std::thread([this] { server.listen_after_bind(); });
        host::use_update_target({exe.string(), &starts});
    }

    void TearDown() override {
        {
            // Changing the flag under the lock means a handler between testing it and going to
            // sleep cannot miss the wake-up. This comes before server.stop(), because the
            // listening thread waits for its handlers before it returns and join() would hang on a
            // held one.
            std::lock_guard lock(held);
            ending = true;
        }
        let_go.notify_all();
        // The stall limit outlives the fixture, so a test that shortened it would otherwise pass
        // its value on to the next one.
        fw::updates::set_stall_limit(std::chrono::seconds(60));
        host::use_update_target({});
        if (serving.joinable()) {
            while (!server.is_running()) std::this_thread::yield();  // stop() before the loop began would not end it
            server.stop();
            serving.join();
        }
        if (!dir.empty()) fs::remove_all(dir);
    }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }

    // A feed naming `version` with this platform's package, and its size when given.
    void publish(const std::string& version, const std::string& bytes, const std::string& signature,
                 std::optional<std::size_t> size = std::nullopt) {
        package = bytes;
        // The signature goes into the feed while the bytes go to the handler. A test can therefore
        // replace `package` after publishing and serve something other than what was signed.
        Json entry = {{"url", origin() + "/package"}, {"signature", signature}};
        if (size) entry["size"] = *size;
        feed = {{"version", version},
                {"notes", "- Faster search\n* Fixed the bill print"},
                {"pub_date", "2026-12-01T10:00:00Z"},
                {"platforms", {{"linux-x86_64", entry}}}};
    }

    // Keeps the built context and swaps only the feed address and the public key, so each test
    // chooses which key the program trusts. The server must already have its port, as the address
    // is made from it.
    std::unique_ptr<Harness> harness(const std::string& public_key) {
        auto d = config::build_context();
        d.updater.endpoints = {origin() + "/latest.json"};
        d.updater.public_key = public_key;
        return std::make_unique<Harness>(std::move(d));
    }

    // The events the counter's page heard.
    static std::vector<Delivered> heard(const Harness& h) {
        std::vector<Delivered> out;
        // Keeps the order of delivery, which the tests need in order to say that the done event
        // comes last.
        for (const auto& d : h.fake.delivered)
            if (d.window == "main") out.push_back(d);
        return out;
    }

    // Nothing but the running program in its folder.
    void expect_untouched(const Harness& h) {
        EXPECT_EQ(slurp(exe), old_program);
        EXPECT_TRUE(starts.started.empty());
        EXPECT_FALSE(h.fake.quit_called);
        // A trial program, a mark or a partial download left behind would raise the count above
        // one, whatever its name.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "app"), fs::directory_iterator()), 1);
    }
};

// A package of some size, in several pieces: a real program of this
// computer's, with bytes after it as a bigger build would have.
std::string new_program() {
    std::string bytes = slurp("/bin/true");
    // A /bin/true of 35000 bytes is padded to 200000; one already above 199000 grows by 1000. The
    // padding follows the executable's own contents, so the file still begins as a real program.
    bytes.resize(std::max<std::size_t>(bytes.size() + 1000, 200000), '#');
    return bytes;
}

// Each case puts its own feed on the server and compares the whole answer, so an extra or missing
// field fails as well as a wrong version.
TEST_F(UpdateTest, CheckComparesTheFeedWithTheRunningVersion) {
    struct Case {
        const char* what;
        Json feed;
        Json answer;        // or null when it fails with `failure`
        std::string failure;
    };
    // The address points at port 1 and not at this test's server: a check has to answer from the
    // feed alone, with no package to be had.
    const Json entry = {{"linux-x86_64", {{"url", "http://127.0.0.1:1/p"}, {"signature", "c2ln"}}}};
    auto latest = [](const std::string& v, const std::string& notes) {
        return Json{{"available", false}, {"version", v}, {"notes", notes}, {"current", "2.7.104"}};
    };
    auto newer = [](const std::string& v, const std::string& notes) {
        return Json{{"available", true}, {"version", v}, {"notes", notes}, {"current", "2.7.104"}};
    };
    // When nothing newer is offered, the answer names the running version and drops the feed's
    // notes: a feed of 2.7.99 still answers 2.7.104. Versions compare number by number, so 2.10.0
    // beats 2.7.104 although it sorts lower as text.
    const std::vector<Case> cases = {
        {"same version", {{"version", "2.7.104"}, {"notes", "x"}, {"platforms", entry}}, latest("2.7.104", ""), ""},
        {"newer with notes", {{"version", "2.7.105"}, {"notes", "- one\n* two"}, {"platforms", entry}}, newer("2.7.105", "- one\n* two"), ""},
        {"newer without notes", {{"version", "2.8.0"}, {"platforms", entry}}, newer("2.8.0", ""), ""},
        {"2.7.99 is older than 2.7.104", {{"version", "2.7.99"}, {"platforms", entry}}, latest("2.7.104", ""), ""},
        {"2.10.0 is newer than 2.7.104", {{"version", "2.10.0"}, {"platforms", entry}}, newer("2.10.0", ""), ""},
        {"a pre-release is older than its release", {{"version", "2.7.104-rc.1"}, {"platforms", entry}}, latest("2.7.104", ""), ""},
        {"the next pre-release is newer", {{"version", "2.7.105-rc.1"}, {"platforms", entry}}, newer("2.7.105-rc.1", ""), ""},
        {"no entry for this platform", {{"version", "2.7.105"}, {"platforms", {{"windows-x86_64", entry["linux-x86_64"]}}}}, nullptr,
         "The update feed has no package for this computer (linux-x86_64)."},
        {"no signature", {{"version", "2.7.105"}, {"platforms", {{"linux-x86_64", {{"url", "http://127.0.0.1:1/p"}}}}}}, nullptr,
         "The update feed's package for linux-x86_64 has no signature."},
        {"not a version", {{"version", "soon"}, {"platforms", entry}}, nullptr,
         "The update feed's version \"soon\" does not read as a version."},
        {"not JSON", "<html>gateway</html>", nullptr, "Could not fetch a valid release JSON from the remote"},
    };
    auto hp = harness(key.public_b64());
    auto& h = *hp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        feed = c.feed;
        auto out = h.call("update_check");
        ASSERT_TRUE(out.settled);
        // A null answer marks a case that must fail, and then only the sentence is compared.
        if (c.answer.is_null()) {
            EXPECT_EQ(out.error(), c.failure);
        } else {
            EXPECT_TRUE(out.ok) << out.value.dump();
            EXPECT_EQ(out.value, c.answer);
        }
    }
    EXPECT_TRUE(heard(h).empty());
}

TEST_F(UpdateTest, AFeedNoServerAnswersFailsWithTheServicesSentence) {
    auto d = config::build_context();
    // Nothing is expected to listen on port 1, so the connection is refused at once. The sentence
    // is the same one a body that is not JSON gives.
    d.updater.endpoints = {"http://127.0.0.1:1/latest.json"};
    Harness h(std::move(d));
    EXPECT_EQ(h.call("update_check").error(), "Could not fetch a valid release JSON from the remote");
}

TEST_F(UpdateTest, InstallRefusesWhatIsNotNewerOrNotThere) {
    auto hp = harness(key.public_b64());
    auto& h = *hp;
    const std::string bytes = new_program();
    publish("2.7.104", bytes, sign(key, dir, bytes, false));
    EXPECT_EQ(h.call("update_install").error(), "Already on the latest version");
    EXPECT_TRUE(heard(h).empty());

    publish("2.7.105", bytes, sign(key, dir, bytes, false));
    // The feed is good and newer but its package is gone. The page hears no event at all, unlike a
    // package that arrives whole and then fails its signature.
    package_found = false;
    EXPECT_EQ(h.call("update_install").error(), "Download request failed with status: 404 Not Found");
    EXPECT_TRUE(heard(h).empty());
    expect_untouched(h);
}

TEST_F(UpdateTest, AGoodPackageInEitherFormReplacesTheProgramAndStartsIt) {
    // Both rounds share one folder, and the first ends with the new program in the old one's
    // place, so the program and the recorded starts are reset here.
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "signed over the bytes" : "signed over their hash");
        spill(exe, old_program);
        starts.started.clear();
        auto hp = harness(key.public_b64());
        auto& h = *hp;
        // The suffix makes the two packages differ, so a file left by the first round cannot pass
        // for the second one's.
        const std::string bytes = new_program() + (legacy ? "legacy" : "hashed");
        publish("2.7.105", bytes, sign(key, dir, bytes, legacy));

        auto out = h.call("update_install");
        ASSERT_TRUE(out.ok) << out.value.dump();
        // The new program is tried beside the old one, which keeps its place
        // until the new one is up, with the mark of the trial: which versions, and until when.
        const fs::path trial = fw::updates::trial_of(exe);
        EXPECT_EQ(slurp(exe), old_program);
        EXPECT_EQ(slurp(trial), bytes);
        EXPECT_TRUE(fs::status(trial).permissions() == fs::perms::owner_all) << "keeps the running one's mode";
        EXPECT_EQ(starts.started, std::vector<std::string>{trial.string()});
        EXPECT_TRUE(h.fake.quit_called);
        const Json mark = Json::parse(slurp(fw::updates::mark_of(exe)), nullptr, false);
        EXPECT_EQ(mark.value("state", ""), "trial");
        EXPECT_EQ(mark.value("from", ""), "2.7.104");
        EXPECT_EQ(mark.value("to", ""), "2.7.105");
        // The three are the old program, the one on trial and the mark.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "app"), fs::directory_iterator()), 3);
        fw::updates::started_up(exe.string());
        EXPECT_EQ(slurp(exe), old_program) << "the old program's own first screen ends no trial";
        EXPECT_EQ(fw::updates::place_of(trial), exe);
        // Which path is passed decides the outcome: the program's own path left everything alone
        // above, while the trial's path moves the new program into place and removes the mark.
        fw::updates::started_up(trial.string());
        EXPECT_EQ(slurp(exe), bytes) << "the new program at its first screen takes the place";
        EXPECT_FALSE(fs::exists(trial));
        EXPECT_FALSE(fs::exists(fw::updates::mark_of(exe))) << "the trial ends with the first screen up";

        auto events = heard(h);
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events.back().event, "update://done");
        EXPECT_TRUE(events.back().payload.is_null());
        std::size_t got = 0;
        // Goes through all events but the last, which is the done event. Writing i + 1 on the left
        // avoids subtracting from an unsigned size.
        for (std::size_t i = 0; i + 1 < events.size(); ++i) {
            EXPECT_EQ(events[i].event, "update://progress");
            EXPECT_EQ(events[i].payload["total"], bytes.size());
            got += events[i].payload["chunk"].get<std::size_t>();
        }
        // Each event carries the size of its own piece and not a running total, so the pieces have
        // to add up to the package.
        EXPECT_EQ(got, bytes.size());
    }
}

TEST_F(UpdateTest, WithoutALengthEveryEventSaysTotalNull) {
    auto hp = harness(key.public_b64());
    auto& h = *hp;
    with_length = false;
    const std::string bytes = new_program();
    publish("2.7.105", bytes, sign(key, dir, bytes, false));
    ASSERT_TRUE(h.call("update_install").ok);
    auto events = heard(h);
    // More than two events means at least two progress events before the done event, so the null
    // total is checked on more than a single piece.
    ASSERT_GT(events.size(), 2u) << "several pieces";
    std::size_t got = 0;
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        EXPECT_TRUE(events[i].payload["total"].is_null());
        got += events[i].payload["chunk"].get<std::size_t>();
    }
    EXPECT_EQ(got, bytes.size());
    EXPECT_EQ(slurp(fw::updates::trial_of(exe)), bytes);
}

TEST_F(UpdateTest, ABadlySignedPackageIsNeitherWrittenNorStarted) {
    const std::string bytes = new_program();
    const std::string good = sign(key, dir, bytes, false);
    KeyPair other = make_key(dir, "other");

    // The signature file with its trusted comment edited.
    std::string file;
    {
        std::string text;
        // Decoded text is shorter than its base64, so the encoded length is room enough. It is cut
        // to the real length below.
        text.resize(good.size());
        std::size_t len = 0;
        sodium_base642bin(reinterpret_cast<unsigned char*>(text.data()), text.size(), good.data(), good.size(), nullptr, &len,
                          nullptr, sodium_base64_VARIANT_ORIGINAL);
        text.resize(len);
        auto at = text.find("\ntrusted comment: ");  // not the untrusted one above it
        ASSERT_NE(at, std::string::npos);
        // The search text is 18 characters long with its newline, so the x lands at the start of
        // the comment's value. The signature over the package stays valid and only the one
        // covering the comment breaks.
        text.insert(at + 18, "x");
        file = base64_of(text);
    }
    std::string changed = bytes;
    // Flips one bit and keeps the length, so only the signature can tell the difference.
    changed[100] ^= 1;

    struct Case {
        const char* what;
        std::string served, signature, public_key, failure;
    };
    const std::vector<Case> cases = {
        {"one byte changed", changed, good, key.public_b64(), "The update does not match its signature. Nothing was installed."},
        {"another key", bytes, sign(other, dir, bytes, false), key.public_b64(),
         "The update was signed with another key than this program's. Nothing was installed."},
        {"edited trusted comment", bytes, file, key.public_b64(),
         "The update's signed comment does not match its signature. Nothing was installed."},
        {"empty key", bytes, good, "", "This program holds no usable update key, so no update can be trusted. Nothing was installed."},
        {"a key that is not one", bytes, good, base64_of("untrusted comment: x\nnot a key\n"),
         "This program holds no usable update key, so no update can be trusted. Nothing was installed."},
        {"a signature that is not one", bytes, "bm90IGEgc2lnbmF0dXJl", key.public_b64(),
         "The update's signature cannot be read. Nothing was installed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto hp = harness(c.public_key);
        auto& h = *hp;
        publish("2.7.105", bytes, c.signature);
        package = c.served;
        EXPECT_EQ(h.call("update_install").error(), c.failure);
        auto events = heard(h);
        ASSERT_FALSE(events.empty());
        // The done event tells of the finished download, not of an install: it is heard even
        // though the signature is then refused.
        EXPECT_EQ(events.back().event, "update://done");
        expect_untouched(h);
    }
}

TEST_F(UpdateTest, AFolderItCannotWriteChangesNothing) {
    const std::string bytes = new_program();
    auto hp = harness(key.public_b64());
    auto& h = *hp;
    publish("2.7.105", bytes, sign(key, dir, bytes, false));
    // A "folder" that is a file: no one, not even root, can write in it.
    spill(dir / "app" / "blocked", "");
    // The path runs through a regular file, so creating anything there fails whatever the user's
    // rights are. Changed permissions would not stop root.
    host::use_update_target({(dir / "app" / "blocked" / "nurvo-pharmacy").string(), &starts});
    auto out = h.call("update_install");
    EXPECT_EQ(out.error(), "The program's folder can be changed only by whoever installed the program, so ask them to update it.");
    EXPECT_TRUE(heard(h).empty()) << "said before a byte is fetched";
    // expect_untouched does not fit here, because the `blocked` file makes a second entry in the
    // folder.
    EXPECT_TRUE(starts.started.empty());
    EXPECT_FALSE(h.fake.quit_called);
    EXPECT_EQ(slurp(exe), old_program);
}

TEST_F(UpdateTest, WhatCannotBeInstalledSaysSoPlainlyAndChangesNothing) {
    // Cuts the wait for the stalled case to 300 ms. The sentence still speaks of a minute, as its
    // wording does not follow the limit.
    fw::updates::set_stall_limit(std::chrono::milliseconds(300));
    const std::string program = new_program();
    std::string gzip;
    {
        spill(dir / "notes.txt", std::string(5000, 'n'));
        // The archive is properly signed further down, so it passes the signature and is refused
        // only for not being a program.
        ASSERT_EQ(run("gzip -kf " + quoted(dir / "notes.txt")), 0);
        gzip = slurp(dir / "notes.txt.gz");
    }
    struct Case {
        const char* what;
        // `feed_version` is what the feed offers and `signed_version` what the trusted comment
        // names. Setting them apart shows that a validly signed old build cannot be passed off as
        // a newer one.
        std::string feed_version, signed_version, bytes;
        std::optional<std::size_t> size;
        Halfway halfway;
        // With a length, the excess over the feed's size can be seen in the response header.
        // Without one it shows only by counting the bytes as they come, so the size limit has a
        // case for each.
        bool length;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"a body that stops coming", "2.7.105", "2.7.105", program, std::nullopt, Halfway::Stall, true,
         "The download stalled: nothing came from the server for a minute, so it was stopped."},
        {"stopped mid-download", "2.7.105", "2.7.105", program, std::nullopt, Halfway::Stop, true, "The download was stopped."},
        {"a signed file that is no program", "2.7.105", "2.7.105", gzip, std::nullopt, Halfway::No, true,
         "The update is not a program this computer can run. Nothing was installed."},
        {"an older build under a newer version", "2.7.999", "2.7.100", program, std::nullopt, Halfway::No, true,
         "The update is signed as another version than the one offered. Nothing was installed."},
        {"a length over the feed's size", "2.7.105", "2.7.105", program, program.size() - 10, Halfway::No, true,
         "The update is larger than its feed says. Nothing was installed."},
        {"more bytes than the feed's size, no length", "2.7.105", "2.7.105", program, program.size() - 10, Halfway::No,
         false, "The update is larger than its feed says. Nothing was installed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto hp = harness(key.public_b64());
        auto& h = *hp;
        publish(c.feed_version, c.bytes, sign(key, dir, c.bytes, false, c.signed_version), c.size);
        halfway = c.halfway;
        with_length = c.length;
        auto out = h.call("update_install");
        const std::string said = out.error();
        EXPECT_EQ(said, c.failure);
        EXPECT_TRUE(said.ends_with("."));
        // Keeps byte counts and the names of partial files out of what the user reads. A version
        // such as 2.7.105 passes, having no four digits in a row, while 200000 would not.
        EXPECT_FALSE(std::regex_search(said, std::regex("[0-9]{4,}|\\.new-"))) << said;
        expect_untouched(h);
    }
}

// Waits for a condition, a short while at a time, up to a ceiling that only a
// fault reaches.
template <class Check>
bool eventually(Check check) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The condition is tried before the first sleep, so one that already holds costs no time. The
    // steady clock keeps a change of the system time from stretching or cutting the wait.
    while (!check()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

Json mark_at(const fs::path& exe) {
    Json j = Json::parse(slurp(fw::updates::mark_of(exe)), nullptr, false);
    // Null stands for a missing mark as well as an unreadable one. Looking up a field in it gives
    // null, so a comparison fails plainly instead of throwing.
    return j.is_discarded() ? Json(nullptr) : j;
}

// A new version that never says it is ready, run by the real watcher after
// a stand-in for the old program has ended: the old program is back within
// the limit, says what happened once, and the version is not taken again
// when the chemist puts it off.
TEST_F(UpdateTest, ANewVersionThatIsNotUpInTimeGivesTheOldOneBack) {
    const std::string stand_in = slurp(NURVO_STAND_IN);
    ASSERT_TRUE(fw::updates::is_program(fw::Bytes(stand_in.begin(), stand_in.end())));
    struct Case {
        const char* what;
        const char* how;
    };
    const std::vector<Case> cases = {
        {"hangs without a window", "hang"},
        {"ends at once", "end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path ran = dir / "old-ran", pids = dir / "stand-in.pid";
        // Both files are signs that something ran. Left from the round before, they would satisfy
        // this round's waits at once.
        fs::remove(ran);
        fs::remove(pids);
        // The old program, put back and started, says so in a file.
        spill(exe, "#!/bin/sh\necho back >> " + quoted(ran) + "\n");
        fs::permissions(exe, fs::perms::owner_all);
        const std::string old_bytes = slurp(exe);
        ::setenv("NURVO_STAND_IN", c.how, 1);
        ::setenv("NURVO_STAND_IN_PID", pids.c_str(), 1);
        fw::updates::set_start_limit(std::chrono::milliseconds(400));

        // The running program: a process that ends when the test says.
        pid_t running = 0;
        const char* sleeper[] = {"sleep", "600", nullptr};
        ASSERT_EQ(::posix_spawnp(&running, "sleep", nullptr, nullptr, const_cast<char**>(sleeper), environ), 0);
        // The real watcher takes the place of the recorder here, tied to the sleeping process: it
        // may start the new version only after that process has ended.
        fw::updates::AfterExitStarter watcher(running);
        host::use_update_target({exe.string(), &watcher});

        auto hp = harness(key.public_b64());
        auto& h = *hp;
        publish("2.7.105", stand_in, sign(key, dir, stand_in, false));
        auto out = h.call(Call{"update_install", {{"offer", "first"}}});
        ASSERT_TRUE(out.ok) << out.value.dump();
        EXPECT_EQ(slurp(exe), old_bytes);
        EXPECT_EQ(slurp(fw::updates::trial_of(exe)), stand_in);
        EXPECT_EQ(mark_at(exe)["state"], "trial");
        EXPECT_EQ(mark_at(exe)["to"], "2.7.105");
        EXPECT_FALSE(fs::exists(ran)) << "nothing starts before the running program ends";

        ::kill(running, SIGTERM);
        ::waitpid(running, nullptr, 0);
        // The old program is a script that writes this file, so its presence proves that it was
        // run and not merely left in place. The sleeper was reaped above, since a killed child
        // keeps its pid as a zombie until it is waited for.
        ASSERT_TRUE(eventually([&] { return fs::exists(ran); })) << "the old program started again";
        EXPECT_EQ(slurp(exe), old_bytes);
        EXPECT_FALSE(fs::exists(fw::updates::trial_of(exe)));
        // The stand-in ran, and nothing of it is left running.
        const std::string pid = slurp(pids);
        ASSERT_FALSE(pid.empty());
        EXPECT_TRUE(eventually([&] {
            const std::string state = slurp("/proc/" + std::to_string(std::stoi(pid)) + "/stat");
            // In /proc the state letter follows the name in brackets, as in "1234 (name) Z". A
            // zombie has ended and only waits to be reaped, so it counts as gone, as does a file
            // that no longer reads.
            return state.empty() || state.find(") Z") != std::string::npos;
        }));

        // The program put back reads the mark once, in the chemist's words.
        auto said = h.call("update_put_back");
        ASSERT_TRUE(said.ok) << said.value.dump();
        EXPECT_EQ(said.value, (Json{{"failed", "2.7.105"},
                                    {"kept", "2.7.104"},
                                    {"sentence", "Version 2.7.105 could not start on this computer, so 2.7.104 was put "
                                                 "back. Nothing was changed."}}));
        EXPECT_TRUE(h.call("update_put_back").value.is_null()) << "said once";
        EXPECT_FALSE(fs::exists(fw::updates::mark_of(exe)));
    }
    ::unsetenv("NURVO_STAND_IN");
    ::unsetenv("NURVO_STAND_IN_PID");
    // The start limit is shared by the whole run and TearDown does not restore it, so it is put
    // back here.
    fw::updates::set_start_limit(std::chrono::minutes(2));
}

// With no watcher left (a power cut, or the limit passed while no one
// watched), whatever starts the program starts the old one, never moved,
// which ends the trial and says so; a trial still in time is waited for.
TEST_F(UpdateTest, TheNextStartEndsAnOverdueTrialAndClearsWhatAnUpdateLeft) {
    using fw::updates::Trial;
    struct Case {
        const char* what;
        std::function<void(Json&)> change;  // the trial's mark as the next start finds it
        bool keep_trial;
        Trial found;
        bool said;
    };
    // Milliseconds since the epoch on the system clock, the measure the mark's `until` is compared
    // in. A value of now - 1 is therefore already past.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    // Only an overdue trial whose program is still there is reported. An unreadable mark or a
    // missing trial program is cleared without a word, and a trial within its time is left alone.
    const std::vector<Case> cases = {
        {"within its time, on the same start of the computer", [](Json&) {}, true, Trial::Live, false},
        {"past its time", [&](Json& m) { m["until"] = now - 1; }, true, Trial::None, true},
        {"the computer started over", [](Json& m) { m["boot"] = "another start"; }, true, Trial::None, true},
        {"a mark that does not read", [](Json& m) { m = "half a mark"; }, true, Trial::None, false},
        {"nothing left on trial", [&](Json& m) { m["until"] = now - 1; }, false, Trial::None, false},
    };
    const std::string bytes = new_program();
    const fs::path trial = fw::updates::trial_of(exe);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        spill(exe, old_program);
        auto hp = harness(key.public_b64());
        auto& h = *hp;
        publish("2.7.105", bytes, sign(key, dir, bytes, false));
        ASSERT_TRUE(h.call("update_install").ok);
        ASSERT_EQ(slurp(trial), bytes);
        Json mark = mark_at(exe);
        c.change(mark);
        // A mark turned into a string is written without quotes, so the file holds text that does
        // not parse as JSON.
        spill(fw::updates::mark_of(exe), mark.is_string() ? mark.get<std::string>() : mark.dump());
        if (!c.keep_trial) fs::remove(trial);
        // Partial downloads: one whose writer is gone, one still being written.
        const fs::path left = dir / "app" / ".nurvo-pharmacy.new-0a0a", writing = dir / "app" / ".nurvo-pharmacy.new-0b0b";
        spill(left, "half");
        spill(writing, "half");
        const int writer = ::open(writing.c_str(), O_RDONLY);
        // The lock is what tells a download in progress from an abandoned one. flock belongs to
        // the open file and not to the process, so it holds even against another open made by this
        // same test.
        ASSERT_EQ(::flock(writer, LOCK_EX), 0);

        // Asked for the trial's own path, the call must not end the trial. The next line would
        // otherwise find nothing live in the first case.
        EXPECT_EQ(fw::updates::settle_at_start(trial.string()), Trial::None) << "the new version itself goes on";
        EXPECT_EQ(fw::updates::settle_at_start(exe.string()), c.found);
        EXPECT_EQ(slurp(exe), old_program) << "the program in its place was never moved";
        // Whatever the reason the trial is over, its program goes; it stays only while the trial
        // is live.
        EXPECT_EQ(fs::exists(trial), c.found == Trial::Live);
        EXPECT_FALSE(fs::exists(left));
        EXPECT_TRUE(fs::exists(writing));
        ::close(writer);
        fs::remove(writing);
        auto said = h.call("update_put_back");
        ASSERT_TRUE(said.ok);
        if (c.said)
            EXPECT_EQ(said.value["sentence"],
                      "Version 2.7.105 could not start on this computer, so 2.7.104 was put back. Nothing was changed.");
        else
            EXPECT_TRUE(said.value.is_null());
        // A new version coming up after its trial was ended stays out.
        fw::updates::started_up(trial.string());
        // Only the live trial can still finish and take the place. In the other cases the trial's
        // program is gone, so the late call must leave the old one where it is.
        EXPECT_EQ(slurp(exe), c.found == Trial::Live ? bytes : old_program);
        // Leaves no mark for the next round, whichever way this one ended.
        fs::remove(fw::updates::mark_of(exe));
    }
}

TEST_F(UpdateTest, AnInstallAskedAfterLaterOfTheSameOfferDoesNotBegin) {
    const std::string bytes = new_program();
    auto hp = harness(key.public_b64());
    auto& h = *hp;
    publish("2.7.105", bytes, sign(key, dir, bytes, false));
    // The stop comes first, with no install under way, so the offer's name has to be remembered
    // for the install that follows.
    ASSERT_TRUE(h.call(Call{"update_stop", {{"offer", "offer-1"}}}).ok);
    EXPECT_EQ(h.call(Call{"update_install", {{"offer", "offer-1"}}}).error(),
              "Later was chosen for this update, so it was not installed.");
    EXPECT_TRUE(heard(h).empty()) << "nothing fetched";
    expect_untouched(h);
    // Another offer (the next box) installs.
    auto out = h.call(Call{"update_install", {{"offer", "offer-2"}}});
    // The feed and version are the same as before, which shows that Later holds for the offer and
    // not for the version.
    ASSERT_TRUE(out.ok) << out.value.dump();
    EXPECT_EQ(slurp(fw::updates::trial_of(exe)), bytes);
}

// Later pressed while an install was still reading the feed: its download,
// begun after, ends at once, and its partial file goes.
TEST_F(UpdateTest, AStopBeforeTheDownloadBeginsEndsIt) {
    const std::string bytes = new_program();
    package = bytes;
    // The count is taken before the stop, as an install does when it is asked for. The download
    // compares against it and so notices a stop that came before its first byte.
    const auto asked = fw::updates::stops_so_far();
    fw::updates::stop_transfers();
    {
        // Owns the partial file beside the program. The inner block ends its life before the
        // folder is counted below, so the count shows whether the file was cleared away.
        fw::updates::Fresh fresh(exe.string());
        try {
            // Calls the download directly, so no feed is needed. The server would deliver the
            // whole package, which leaves the earlier stop as the reason for it to end.
            fw::updates::download(origin() + "/package", fresh, 1 << 30, [](std::size_t, std::optional<std::uint64_t>) {},
                                  asked);
            ADD_FAILURE() << "the download went on";
        } catch (const fw::updates::UpdateError& e) {
            EXPECT_STREQ(e.what(), "The download was stopped.");
        }
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "app"), fs::directory_iterator()), 1);
}

} // namespace
} // namespace nurvo::test
