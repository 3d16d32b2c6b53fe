// The shop lock: its record is the owner's; every other login sees only what
// it guards, and a typed lock password is checked here, where wrong tries are
// counted and waited out as the account's passwords are.
#include "service.hpp"
#include "util.hpp"

#include <sodium.h>

#include <mutex>

namespace svc {

namespace {

constexpr int kRounds = 10000;

std::string hexOf(const unsigned char *bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

std::string sha256Hex(const std::string &text) {
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char *>(text.data()), text.size());
  return hexOf(d, sizeof d);
}

// The counter's stretched digest: SHA-256 of salt ":" password, then of the
// hex and the salt, 10,000 in all.
std::string lockDigest(const std::string &salt, const std::string &password) {
  std::string x = sha256Hex(salt + ':' + password);
  for (int i = 1; i < kRounds; ++i)
    x = sha256Hex(x + salt);
  return x;
}

bool counts(const json &rec) {
  auto has = [&](const char *k) {
    auto it = rec.find(k);
    return it != rec.end() && it->is_string() && !it->get<std::string>().empty();
  };
  return rec.is_object() && has("hash") && has("salt");
}

// The record as kept (an older counter wrote it as JSON text); null when no lock counts.
json lockRecord(const json &kept) {
  json rec = kept.is_string() ? json::parse(kept.get<std::string>(), nullptr, false) : kept;
  return counts(rec) ? rec : json(nullptr);
}

json readLock(Db &db, int64_t shop) {
  Stmt q(db.raw(), "SELECT data FROM appdata WHERE shop = ? AND key = 'ph_lock'");
  q.bind(1, shop);
  return q.step() ? lockRecord(json::parse(q.text(0), nullptr, false)) : json(nullptr);
}

} // namespace

json lockSwitches(const json &rec) {
  const json r = lockRecord(rec);
  if (r.is_null())
    return nullptr;
  // A switch left out reads as the lock means it: deletes and edits asked, opening not.
  auto flag = [&](const char *k, bool absent) {
    auto it = r.find(k);
    return it != r.end() && it->is_boolean() ? it->get<bool>() : absent;
  };
  auto at = r.find("at");
  return {{"v", 1},
          {"on", true},
          {"onDelete", flag("onDelete", true)},
          {"onEdit", flag("onEdit", true)},
          {"onOpen", flag("onOpen", false)},
          {"at", at != r.end() && at->is_string() ? *at : json("")}};
}

void Service::installLock(httplib::Server &server) {
  // Any login of the shop may unlock with the lock password; one count of
  // wrong tries for the whole shop, however many logins guess.
  post(server, "/api/lock/check", guarded([this](const httplib::Request &req,
                                                  httplib::Response &res) {
    Session s = session(req);
    json b = bodyObject(req);
    auto typed = b.find("password");
    if (typed == b.end() || !typed->is_string())
      refuseFields("Type the lock password.", {{"password", "Type the lock password."}});
    const std::vector<std::string> guards = {"lock:shop:" + std::to_string(s.shop)};
    // Tries are waited, checked and counted one after another under a hold of
    // their own; the database's lock is taken only to read and count, so the
    // digest's 10,000 rounds never hold up a bill being saved.
    static std::mutex tries;
    std::lock_guard<std::mutex> one(tries);
    json rec;
    {
      std::lock_guard<std::mutex> lock(db_.mutex());
      passwordWait(guards, "Too many wrong tries of the lock password.");
      rec = readLock(db_, s.shop);
    }
    if (rec.is_null()) {
      sendJson(res, 200, {{"ok", true}, {"on", false}});
      return;
    }
    const std::string want = rec["hash"].get<std::string>();
    const std::string got = lockDigest(rec["salt"].get<std::string>(), typed->get<std::string>());
    std::lock_guard<std::mutex> lock(db_.mutex());
    if (want.size() != got.size() || sodium_memcmp(want.data(), got.data(), got.size()) != 0)
      wrongPassword(guards, 400, "That is not the lock password.", "WRONG_LOCK_PASSWORD");
    passwordRight(guards);
    sendJson(res, 200, {{"ok", true}, {"on", true}});
  }));
}

} // namespace svc
