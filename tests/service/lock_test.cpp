// The shop lock: only the owner's login reads its hash and salt; any login of
// the shop unlocks by typing the password, checked here with wrong tries
// slowed and then stopped; the owner still sets and changes it.
#include "service_process.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>

using namespace svctest;

namespace {

// The counter's stretched digest, as the owner's page writes it.
std::string sha256Hex(const std::string &text) {
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char *>(text.data()), text.size());
  char hex[2 * sizeof d + 1];
  sodium_bin2hex(hex, sizeof hex, d, sizeof d);
  return hex;
}
std::string digestOf(const std::string &salt, const std::string &password) {
  std::string x = sha256Hex(salt + ':' + password);
  for (int i = 1; i < 10000; ++i)
    x = sha256Hex(x + salt);
  return x;
}
json lockRecord(const std::string &password, const std::string &salt) {
  return {{"data", {{"v", 1}, {"hash", digestOf(salt, password)}, {"salt", salt}, {"onDelete", false},
                    {"onEdit", true}, {"onOpen", true}, {"at", "2026-01-05T10:00:00.000Z"}}}};
}

// A staff member of the shop, signed in; their access token.
std::string staffIn(ServiceProcess &svc, const Shop &shop, const std::string &phone) {
  Answer made = svc.post("/api/staff", {{"name", "S " + phone}, {"phone", phone}, {"password", "pass1"},
                                        {"permissions", {"billing"}}}, shop.access);
  EXPECT_EQ(made.status, 201) << made.raw;
  Answer in = svc.post("/api/staff/login", {{"ownerPhone", shop.phone}, {"staffPhone", phone}, {"password", "pass1"}});
  EXPECT_EQ(in.status, 200) << in.raw;
  return in.body.value("accessToken", "");
}

bool says(const Answer &a, const std::string &words) {
  return a.body.is_object() && a.body.value("message", "").find(words) != std::string::npos;
}

// The service's clock, moved on by the test through its --clock file.
class LockCheck : public ::testing::Test {
protected:
  LockCheck()
      : clock_(std::filesystem::temp_directory_path() / ("nurvo-lock-clock-" + std::to_string(::getpid()))),
        svc_({"--clock", clock_.string()}) {}
  ~LockCheck() override { std::filesystem::remove(clock_); }
  // Moves the service's time on by `seconds` from where it stands.
  void later(int64_t seconds) {
    ahead_ += seconds;
    const std::time_t t = std::time(nullptr) + ahead_;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char b[32];
    std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%S.000Z", &tm);
    std::ofstream(clock_, std::ios::trunc) << b << "\n";
  }
  Answer check(const std::string &password, const std::string &token) {
    return svc_.post("/api/lock/check", {{"password", password}}, token);
  }
  std::filesystem::path clock_;
  ServiceProcess svc_;
  int64_t ahead_ = 0;
};

} // namespace

TEST(LockRecord, AStaffLoginReadsOnlyWhatTheLockGuards) {
  ASSERT_GE(sodium_init(), 0);
  ServiceProcess svc;
  Shop shop = signUp(svc);
  const std::string staff = staffIn(svc, shop, "9855500001");
  ASSERT_EQ(svc.put("/api/appdata/ph_lock", lockRecord("4821", std::string(32, 'c')), shop.access).status, 200);

  const json seen = svc.get("/api/appdata/ph_lock", staff).body["data"];
  EXPECT_EQ(seen, json({{"v", 1}, {"on", true}, {"onDelete", false}, {"onEdit", true}, {"onOpen", true},
                        {"at", "2026-01-05T10:00:00.000Z"}}));
  const json whole = svc.get("/api/appdata/ph_lock", shop.access).body["data"];
  EXPECT_EQ(whole["hash"], digestOf(std::string(32, 'c'), "4821")) << "the owner's screens keep the whole record";
  EXPECT_EQ(whole["salt"], std::string(32, 'c'));

  // Switches missing from the record read as the lock means them; no lock reads as none.
  ASSERT_EQ(svc.put("/api/appdata/ph_lock", {{"data", {{"v", 1}, {"hash", "ab"}, {"salt", "cd"}}}}, shop.access).status, 200);
  EXPECT_EQ(svc.get("/api/appdata/ph_lock", staff).body["data"],
            json({{"v", 1}, {"on", true}, {"onDelete", true}, {"onEdit", true}, {"onOpen", false}, {"at", ""}}));
  ASSERT_EQ(svc.put("/api/appdata/ph_lock", {{"data", nullptr}}, shop.access).status, 200);
  EXPECT_EQ(svc.get("/api/appdata/ph_lock", staff).body["data"], nullptr);
  EXPECT_EQ(svc.put("/api/appdata/ph_lock", lockRecord("1111", std::string(32, 'd')), staff).status, 403);
  EXPECT_EQ(svc.get("/api/appdata/ph_lock", staff).body["data"], nullptr);
}

TEST_F(LockCheck, TheRightPasswordOpensWrongOnesAreSlowedThenStoppedForTheWholeShop) {
  ASSERT_GE(sodium_init(), 0);
  Shop shop = signUp(svc_);
  const std::string ravi = staffIn(svc_, shop, "9855500002");
  const std::string asha = staffIn(svc_, shop, "9855500003");
  EXPECT_EQ(check("anything", ravi).body, json({{"ok", true}, {"on", false}})) << "no lock: nothing to refuse";
  ASSERT_EQ(svc_.put("/api/appdata/ph_lock", lockRecord("4821", std::string(32, 'e')), shop.access).status, 200);

  EXPECT_EQ(check("4821", ravi).body, json({{"ok", true}, {"on", true}}));
  for (int i = 0; i < 4; ++i) {
    Answer wrong = check(std::to_string(1000 + i), i % 2 ? ravi : asha);
    EXPECT_EQ(wrong.status, 400) << "not 401: the sign-in itself is fine";
    EXPECT_EQ(wrong.body["code"], "WRONG_LOCK_PASSWORD");
    EXPECT_EQ(wrong.body["message"], "That is not the lock password.") << "free try " << i;
  }
  Answer fifth = check("1004", ravi);
  EXPECT_EQ(fifth.status, 400);
  EXPECT_EQ(fifth.body["message"], "That is not the lock password. Wait 2 seconds before the next try.");
  // While the wait lasts nothing is checked, the right password included, from any login of the shop.
  for (const std::string &who : {ravi, asha, shop.access}) {
    Answer held = check("4821", who);
    EXPECT_EQ(held.status, 429);
    EXPECT_EQ(held.body["code"], "TOO_MANY_TRIES");
    EXPECT_TRUE(says(held, "Too many wrong tries of the lock password. Wait ")) << held.raw;
  }
  later(3);
  EXPECT_EQ(check("4821", asha).status, 200) << "the right password works once the wait is over";
  EXPECT_EQ(check("0000", asha).body["message"], "That is not the lock password.") << "and the count starts again";

  // Ten wrong in a row: each wait longer, then a stop of 15 minutes.
  Answer last;
  for (int i = 1; i < 10; ++i) {
    later(60);
    last = check(std::to_string(2000 + i), ravi);
    ASSERT_EQ(last.status, 400) << i << " " << last.raw;
  }
  EXPECT_TRUE(says(last, "That is too many wrong tries: wait 15 minutes before the next try.")) << last.raw;
  later(14 * 60);
  EXPECT_EQ(check("4821", ravi).status, 429) << "ten thousand codes take ages at one a quarter hour";
  later(2 * 60);
  EXPECT_EQ(check("4821", ravi).status, 200);

  // The owner changes it: the old password no longer opens, the new one does.
  ASSERT_EQ(svc_.put("/api/appdata/ph_lock", lockRecord("पासवर्ड9", std::string(32, 'f')), shop.access).status, 200);
  EXPECT_EQ(check("4821", asha).status, 400);
  EXPECT_EQ(check("पासवर्ड9", asha).body, json({{"ok", true}, {"on", true}}));
  Answer none = svc_.post("/api/lock/check", json::object(), asha);
  EXPECT_EQ(none.status, 400);
  EXPECT_EQ(none.body["message"], "Type the lock password.");
  EXPECT_EQ(svc_.post("/api/lock/check", {{"password", "4821"}}).status, 401) << "only a login of the shop";
}
