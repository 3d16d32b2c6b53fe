// Accounts: sign-up with a phone code, sign-in for the owner and for staff,
// renewal, password reset, and the bearer token behind every other path.
#include "guards.hpp"
#include "service.hpp"
#include "util.hpp"

#include <sodium.h>

#include <algorithm>

namespace svc {

namespace {

constexpr int64_t kCodeLifeMs = 5 * 60 * 1000;     // "good for five minutes"
constexpr int64_t kVerifiedForMs = 10 * 60 * 1000; // a checked phone, for sign-up
// The comparison in useCode runs with tries at 0 to 4. Once five wrong ones are stored, even the
// right code is refused and a new one has to be sent.
constexpr int kCodeTries = 5;
constexpr size_t kMinPassword = 6;

// Limits per phone, over an hour: codes sent, and wrong codes whatever code
// they were tried against (five tries per code alone would start again with
// every new code).
constexpr int64_t kCodeWindowSec = 3600;
constexpr int64_t kCodesPerWindow = 5;
// Two codes tried to their limit use this up (2 x 5 = 10), so a third code cannot be tried until
// the hour that opened with the first wrong one is over.
constexpr int64_t kWrongCodesPerWindow = 10;
// Wrong passwords, per account and per phone: four free, then a wait that
// doubles from 2 s, and from the tenth a stop of 15 minutes at each. The
// count lasts until a right password, or a day without a wrong one.
constexpr int64_t kFreeWrong = 4;
// Counts 5 to 9 wait 2, 4, 8, 16 and 32 seconds; the tenth jumps to 900. Handing over here also
// keeps the shift in wrongPassword small, however high the count climbs.
constexpr int64_t kStopAtWrong = 10;
// The waits given in seconds are multiplied by cfg_.waitUnitMs, not by a fixed 1000, so one
// setting scales them all together. The code lives at the top are plain milliseconds and do not
// scale.
constexpr int64_t kStopSec = 15 * 60;
constexpr int64_t kForgetSec = 24 * 3600;
constexpr size_t kMinStaffPassword = 4;

// One wording for an unknown, expired or already used token, so the answer does not tell these
// cases apart.
const char *kRunOut = "Your sign-in has run out — sign in again.";

std::string trimmed(std::string s) {
  // Takes unsigned char because std::isspace is undefined for negative values, which the bytes of
  // non-ASCII text can be where char is signed.
  auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
  // The reverse search stops at the last character that is not a space, and base() points just
  // past it. Text of spaces alone is already empty by now, and this erase then removes nothing.
  s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
  return s;
}

// A text member of the body: missing or null reads as empty; any other type
// is refused by name.
std::string text(const json &body, const char *key, bool trim = true) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null())
    return {};
  if (!it->is_string())
    refuseFields(std::string("\"") + key + "\" must be text.",
                 {{key, std::string("\"") + key + "\" must be text."}});
  return trim ? trimmed(it->get<std::string>()) : it->get<std::string>();
}

// A record without the flag, or with something other than a boolean in it, counts as active; an
// explicit false is what switches a login off.
bool isActive(const json &staffDoc) {
  auto it = staffDoc.find("isActive");
  return !(it != staffDoc.end() && it->is_boolean() && !it->get<bool>());
}

// Gives back an empty string for a missing header, another scheme or a prefix with nothing after
// it, which session() answers with NO_TOKEN. The match on the prefix is case-sensitive.
std::string bearer(const httplib::Request &req) {
  std::string h = req.get_header_value("Authorization");
  const std::string prefix = "Bearer ";
  if (h.size() <= prefix.size() || h.compare(0, prefix.size(), prefix) != 0)
    return {};
  return trimmed(h.substr(prefix.size()));
}

// sodium_memcmp takes the same time wherever the bytes differ, so timing does not show how much of
// a digest matched. It reads a.size() bytes from both sides, hence the length test first.
bool sameDigest(const std::string &a, const std::string &b) {
  return a.size() == b.size() &&
         sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

// "45 seconds", "15 minutes", "2 hours", rounded up.
std::string waitWords(int64_t seconds) {
  auto say = [](int64_t n, const char *unit) {
    return std::to_string(n) + ' ' + unit + (n == 1 ? "" : "s");
  };
  if (seconds < 60)
    return say(std::max<int64_t>(seconds, 1), "second");
  if (seconds < 3600)
    return say((seconds + 59) / 60, "minute");
  return say((seconds + 3599) / 3600, "hour");
}

// A key without a row reads as a default Guard, so callers need no separate case for a first try.
// Takes no lock: the caller already holds db_.mutex(), as it does for writeGuard.
Guard readGuard(Db &db, const std::string &key) {
  Stmt q(db.raw(), "SELECT count, at_ms, until_ms FROM guards WHERE key = ?");
  q.bind(1, key);
  return q.step() ? Guard{q.integer(0), q.integer(1), q.integer(2)} : Guard{};
}

// Overwrites all three values of the row, adding nothing to what is stored. The caller therefore
// has to read the guard, change it and write it back under one hold of the mutex.
void writeGuard(Db &db, const std::string &key, const Guard &g) {
  Stmt(db.raw(), "INSERT INTO guards (key, count, at_ms, until_ms) VALUES (?, ?, ?, ?) "
                 "ON CONFLICT (key) DO UPDATE SET count = excluded.count, "
                 "at_ms = excluded.at_ms, until_ms = excluded.until_ms")
      .bind(1, key).bind(2, g.count).bind(3, g.atMs).bind(4, g.untilMs).run();
}

namespace {

json tokenAnswer(const Tokens &t, json user) {
  return {{"accessToken", t.access},
          {"refreshToken", t.refresh},
          {"user", std::move(user)}};
}

} // namespace

const std::vector<std::string> &Service::permissionKeys() {
  static const std::vector<std::string> keys = {
      "billing",  "invoices", "edit_invoice", "delete_invoice", "returns",
      "quotations", "orders", "parties",      "parties_edit",   "items",
      "items_edit", "purchase", "stock",      "payments",       "expenses",
      "reports",  "payroll",  "staff",        "settings",       "money_view"};
  return keys;
}

// Makes an access and a refresh token that share one session value, which lets a renewal find and
// end both. The table keeps their digests; the raw tokens exist only in the returned value. An
// empty staffId marks the owner. The caller holds the mutex, and the handlers here also wrap the
// call in a Tx, so that both rows appear or neither does.
Tokens Service::issueTokens(int64_t shop, const std::string &staffId) {
  int64_t now = nowMs();
  // Expired rows of all shops are cleared here, at each sign-in or renewal. The lookups test
  // expires_ms themselves, so they do not depend on this having run.
  Stmt(db_.raw(), "DELETE FROM tokens WHERE expires_ms <= ?").bind(1, now).run();
  Tokens t{randomHex(32), randomHex(32)};
  const std::string session = randomHex(12);
  Stmt put(db_.raw(), "INSERT INTO tokens (hash, kind, shop, staff, expires_ms, session) "
                      "VALUES (?, ?, ?, ?, ?, ?)");
  put.bindBlob(1, digest(t.access)).bind(2, "access").bind(3, shop)
      .bind(4, staffId).bind(5, now + cfg_.accessTtlSec * 1000).bind(6, session).run();
  Stmt put2(db_.raw(), "INSERT INTO tokens (hash, kind, shop, staff, expires_ms, session) "
                       "VALUES (?, ?, ?, ?, ?, ?)");
  put2.bindBlob(1, digest(t.refresh)).bind(2, "refresh").bind(3, shop)
      .bind(4, staffId).bind(5, now + cfg_.refreshTtlSec * 1000).bind(6, session).run();
  return t;
}

// Ends the sessions of one person, not of the whole shop: with an empty staffId the owner's rows
// go, while staff rows, which carry an id, stay.
void Service::endSessions(int64_t shop, const std::string &staffId) {
  Stmt(db_.raw(), "DELETE FROM tokens WHERE shop = ? AND staff = ?")
      .bind(1, shop).bind(2, staffId).run();
}

// Refuses while any of the guards is still waiting and otherwise returns without changing
// anything. It has to run before checkPassword, or a right guess made during a wait would be
// accepted.
void Service::passwordWait(const std::vector<std::string> &keys, const char *tooMany) {
  const int64_t now = nowMs();
  int64_t until = 0;
  // The longest wait among the keys decides, so a guard that is free does not shorten one that is
  // not.
  for (const auto &k : keys)
    until = std::max(until, readGuard(db_, k).untilMs);
  if (until <= now)
    return;
  // The same wait goes out in two units: the words count in units of cfg_.waitUnitMs, the last
  // argument in real seconds. Both round up, so 1500 ms left becomes 2 seconds and a client that
  // waits that long is not refused again for being early.
  const int64_t left = until - now;
  refuseWait(429, std::string(tooMany) + " Wait " +
                      waitWords((left + cfg_.waitUnitMs - 1) / cfg_.waitUnitMs) +
                      ", then try again.",
             "TOO_MANY_TRIES", (left + 999) / 1000);
}

// Counts one wrong try on each key, then refuses. It must not return: the sign-in handlers go
// straight on to issuing tokens after the call. They also call it outside a Tx, because the
// refusal leaves as an exception and the new counts have to outlive it.
void Service::wrongPassword(const std::vector<std::string> &keys, int status,
                            const char *words, const char *code) {
  const int64_t now = nowMs();
  int64_t most = 0;
  for (const auto &k : keys) {
    Guard g = readGuard(db_, k);
    // atMs is the time of the latest wrong try, so each further one starts the day again. The code
    // guards use the same field differently, as the start of a fixed window.
    if (now - g.atMs > kForgetSec * cfg_.waitUnitMs)
      g = {};
    g.count += 1;
    g.atMs = now;
    int64_t waitSec = 0;
    // Tested first, so the shift below sees counts 5 to 9 only: 2 << 0 is 2 seconds at five, 2 <<
    // 4 is 32 at nine. Up to four, waitSec stays 0 and no wait is stored.
    if (g.count >= kStopAtWrong)
      waitSec = kStopSec;
    else if (g.count > kFreeWrong)
      waitSec = 2LL << (g.count - kFreeWrong - 1);
    g.untilMs = waitSec ? now + waitSec * cfg_.waitUnitMs : 0;
    writeGuard(db_, k, g);
    // Each key keeps its own count and wait, while the answer speaks of the longest. With an
    // account at 3 wrong tries and a phone at 6, the caller is told 4 seconds.
    most = std::max(most, waitSec);
  }
  // Within the free tries the refusal is the plain one, with no wait in it.
  if (!most)
    refuse(status, words, code);
  std::string message = std::string(words) +
                        (most >= kStopSec ? " That is too many wrong tries: wait "
                                          : " Wait ") +
                        waitWords(most) + " before the next try.";
  refuseWait(status, message, code,
             (most * cfg_.waitUnitMs + 999) / 1000);
}

// Removes the guards altogether, so the next wrong password counts as the first of four free ones
// again.
void Service::passwordRight(const std::vector<std::string> &keys) {
  for (const auto &k : keys)
    Stmt(db_.raw(), "DELETE FROM guards WHERE key = ?").bind(1, k).run();
}

// Mixing the phone into the keyed digest ties a stored code to its number: the same digits sent to
// two phones give different digests. sendCode and useCode both go through here, so the format
// cannot drift apart between them.
std::string Service::codeDigest(const std::string &phone, const std::string &code) {
  return keyedDigest(cfg_.key, phone + ':' + code);
}

// Builds the user object that sign-in, renewal and, by way of staffUser, staff requests rely on.
// Shop details come from the profile record where it has them and from the sign-up document
// otherwise. The caller holds the mutex, and inside a Tx the rows just written are already seen.
json Service::ownerUser(int64_t shop) {
  Stmt q(db_.raw(), "SELECT uid, phone, doc FROM shops WHERE id = ?");
  q.bind(1, shop);
  if (!q.step())
    refuse(401, kRunOut, "SESSION_EXPIRED");
  json acct = json::parse(q.text(2));
  json profile = profileOf(shop);
  // A profile value wins only if it is non-empty text; otherwise the account's value is used, and
  // failing that an empty string. The two keys can differ: invoiceEmail falls back to the
  // account's email.
  auto pick = [&](const char *profileKey, const char *acctKey) -> json {
    auto p = profile.find(profileKey);
    if (p != profile.end() && p->is_string() && !p->get<std::string>().empty())
      return *p;
    return acct.value(acctKey, "");
  };
  std::string uid = q.text(0);
  json shopName = pick("shopName", "shopName");
  json drug = pick("drugLicense", "drugLicense");
  // Several values go out under two names, such as id and _id or drugLicense and dlNo. Each pair
  // is filled from one variable, so the two cannot disagree.
  return {{"id", uid},
          {"_id", uid},
          {"name", acct.value("name", "")},
          {"shopName", shopName},
          {"businessName", shopName},
          {"phone", q.text(1)},
          {"address", pick("address", "address")},
          {"gstin", pick("gstin", "gstin")},
          {"drugLicense", drug},
          {"dlNo", drug},
          {"email", acct.value("email", "")},
          {"invoiceEmail", pick("invoiceEmail", "email")},
          {"website", acct.value("website", "")},
          {"role", "owner"}};
}

// Starts from the owner's object so that a staff login gets the shop's details, then puts the
// member's over it. id and phone remain the shop's; the member's own are in staffId and
// staffPhone. Refuses if the record is gone or switched off.
json Service::staffUser(int64_t shop, const std::string &staffId) {
  json user = ownerUser(shop);
  Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'staff' "
                    "AND id = ?");
  q.bind(1, shop).bind(2, staffId);
  if (!q.step())
    refuse(401, kRunOut, "SESSION_EXPIRED");
  json doc = json::parse(q.text(0));
  // Told apart from a sign-in that ran out: typing the password again cannot help.
  if (!isActive(doc))
    refuse(401, "This staff login has been switched off by the owner.",
           "STAFF_INACTIVE");
  user["role"] = "staff";
  user["staffId"] = staffId;
  // The person signed in is the staff member, not the owner whose shop it is.
  user["name"] = doc.value("name", json(""));
  user["staffName"] = user["name"];
  user["staffPhone"] = doc.value("phone", "");
  // Anything but an array is replaced by an empty one, so a malformed record grants no permissions
  // and callers can loop over the result.
  json perms = doc.value("permissions", json::array());
  user["permissions"] = perms.is_array() ? perms : json::array();
  return user;
}

// Turns the bearer token into the shop, business, person and permissions that a request acts with.
// It locks db_.mutex() itself, and a std::mutex cannot be taken twice by one thread, so handlers
// call it before taking the lock.
Session Service::session(const httplib::Request &req) {
  std::string token = bearer(req);
  if (token.empty())
    refuse(401, "Sign in first.", "NO_TOKEN");
  std::lock_guard<std::mutex> lock(db_.mutex());
  // The test on kind keeps a refresh token from being used as an access token: both sit in the
  // same table and differ in that column.
  Stmt q(db_.raw(), "SELECT t.shop, t.staff, s.uid FROM tokens t "
                    "JOIN shops s ON s.id = t.shop "
                    "WHERE t.hash = ? AND t.kind = 'access' AND t.expires_ms > ?");
  q.bindBlob(1, digest(token)).bind(2, nowMs());
  if (!q.step())
    refuse(401, kRunOut, "SESSION_EXPIRED");
  Session s;
  s.shop = q.integer(0);
  s.shopUid = q.text(2);
  s.staffId = q.text(1);
  // The shop's current business is the starting value; placeSession, last in line, may replace it
  // with the one the request names.
  s.firm = firmOf(s.shop);
  if (s.isStaff()) {
    // The staff record is read afresh on each request, so switching a login off or changing its
    // permissions takes effect at the next call, without waiting for the token to expire.
    json user = staffUser(s.shop, s.staffId);
    for (const auto &k : user["permissions"])
      if (k.is_string())
        s.permissions.push_back(k.get<std::string>());
    s.personId = s.staffId;
    s.personName = user["name"].is_string() ? user["name"].get<std::string>() : "";
  }
  placeSession(req, s);
  return s;
}

// Decides which business the request works in. X-Held-In takes precedence over X-Company and is
// strict: an unknown or closed business is an error. With X-Company those cases quietly leave
// s.firm as session() set it. The caller holds the mutex and has filled in the shop and the
// person, which the staff test below depends on.
void Service::placeSession(const httplib::Request &req, Session &s) {
  const std::string heldIn = req.get_header_value("X-Held-In");
  const std::string named = heldIn.empty() ? req.get_header_value("X-Company") : heldIn;
  if (named.empty())
    return;
  // Looked up by shop as well as id, so naming a business of another shop counts as not found.
  Stmt q(db_.raw(), "SELECT firm, active, closed, doc FROM companies WHERE shop = ? AND id = ?");
  q.bind(1, s.shop).bind(2, named);
  const bool found = q.step();
  const bool closed = found && q.integer(2) != 0;
  const std::string name = found ? json::parse(q.text(3)).value("name", std::string()) : "";
  if (!heldIn.empty()) {
    // Work saved on a computer while the line was down: filed in the business
    // it was made in, whichever the login stands in now.
    if (!found)
      refuse(409, "This was saved on a computer in a business this login no longer has — it cannot be filed.",
             "COMPANY_GONE");
    if (closed)
      refuse(409, "This was saved in " + name + ", which has been closed — open that business again to file it.",
             "COMPANY_CLOSED");
    s.firm = q.integer(0);
    // The owner sends a staff member's held work under that member's name;
    // a staff login's work is always its own.
    const std::string by = req.get_header_value("X-Made-By");
    if (!s.isStaff() && !by.empty()) {
      // Again limited to this shop's staff. An id that matches nobody leaves the person as it was,
      // and the work is still filed.
      Stmt st(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'staff' AND id = ?");
      st.bind(1, s.shop).bind(2, by);
      if (st.step()) {
        s.personId = by;
        s.personName = json::parse(st.text(0)).value("name", std::string());
      }
    }
    return;
  }
  // An active business needs no change here, because the value already in s.firm stands.
  if (!found || closed || q.integer(1) != 0)
    return;
  // A counter still standing in a business the login has moved out of: its
  // copies (medicines, numbers) are that business's, so a write is refused
  // with where the shop is now, and the counter follows. Reads answer in the
  // business its copies are of, so it never shows two businesses at once.
  const std::string &path = req.path;
  // rfind with position 0 is a starts-with test. Besides reads, the company, sign-in and renewal
  // paths are let through; refusing those would leave a counter unable to sign in or to follow the
  // move.
  const bool free = req.method == "GET" || path.rfind("/api/companies", 0) == 0 ||
                    path.rfind("/api/auth/", 0) == 0 || path.rfind("/api/staff/login", 0) == 0 ||
                    path.rfind("/api/staff/refresh", 0) == 0;
  if (!free) {
    // Looked up just for the message; without a named active business it says "another business".
    Stmt a(db_.raw(), "SELECT id, doc FROM companies WHERE shop = ? AND active = 1 AND closed = 0");
    a.bind(1, s.shop);
    std::string now = a.step() ? json::parse(a.text(1)).value("name", std::string()) : "";
    refuse(409,
           "This shop is now working in " + (now.empty() ? std::string("another business") : now) +
               " — it was changed on another computer or the phone. This counter moves to it.",
           "COMPANY_MOVED");
  }
  s.firm = q.integer(0);
}

// The owner passes whatever the key. A staff login passes when its list holds at least one of the
// alternatives, compared whole, so "parties" does not match "parties_edit".
bool holdsKey(const Session &s, const std::string &keys) {
  if (!s.isStaff())
    return true;
  // "a|b": a read that more than one screen makes; any of their keys opens it.
  for (size_t at = 0; at <= keys.size();) {
    // find gives npos when no bar is left, and min turns that into the end of the string. For
    // "reports|billing|staff" the pieces start at 0, 8 and 16; then at becomes 22, past the size
    // of 21, and the loop ends.
    size_t bar = std::min(keys.find('|', at), keys.size());
    if (std::find(s.permissions.begin(), s.permissions.end(), keys.substr(at, bar - at)) != s.permissions.end())
      return true;
    at = bar + 1;
  }
  return false;
}

// An empty key means that any signed-in person may go on. When the key lists alternatives, the
// refusal names the first of them alone.
void Service::requireKey(const Session &s, const std::string &key) {
  if (key.empty() || holdsKey(s, key))
    return;
  const std::string first = key.substr(0, key.find('|'));
  throw Refusal{403,
                "This staff login does not hold the permission \"" + first +
                    "\" that this needs.",
                "NO_PERMISSION",
                {first},
                {}};
}

// Stores a fresh code for this phone and purpose and then hands it out. Takes the mutex itself, so
// it is called without it. A refused request neither counts as sent nor disturbs the code already
// stored.
void Service::sendCode(const std::string &phone, const std::string &purpose) {
  std::string code = randomCode();
  {
    std::lock_guard<std::mutex> lock(db_.mutex());
    const int64_t now = nowMs(), window = kCodeWindowSec * cfg_.waitUnitMs;
    Guard sent = readGuard(db_, "send:" + phone);
    // The window is fixed, not sliding: atMs stays at the first code of the hour. Five codes from
    // 10:00 on mean that a request at 10:20 is told to wait 40 minutes, and at 11:00 the count
    // starts again.
    if (now - sent.atMs >= window)
      sent = {0, now, 0};
    if (sent.count >= kCodesPerWindow) {
      const int64_t left = sent.atMs + window - now;
      refuseWait(429, "Too many codes have been sent to this phone. Wait " +
                          waitWords((left + cfg_.waitUnitMs - 1) / cfg_.waitUnitMs) +
                          ", then ask for a new one.",
                 "TOO_MANY_CODES", (left + 999) / 1000);
    }
    sent.count += 1;
    writeGuard(db_, "send:" + phone, sent);
    // There is one row per phone and purpose, so a new code replaces the old one at once and
    // starts with no tries. It also sets verified_until_ms back to 0: asking for another sign-up
    // code withdraws an earlier confirmation.
    Stmt(db_.raw(),
         "INSERT INTO codes (phone, purpose, code_hash, expires_ms, tries, "
         "verified_until_ms) VALUES (?, ?, ?, ?, 0, 0) "
         "ON CONFLICT (phone, purpose) DO UPDATE SET code_hash = excluded.code_hash, "
         "expires_ms = excluded.expires_ms, tries = 0, verified_until_ms = 0")
        .bind(1, phone).bind(2, purpose).bindBlob(3, codeDigest(phone, code))
        .bind(4, nowMs() + kCodeLifeMs).run();
  }
  // No SMS or WhatsApp gateway here: the console is where the code goes.
  console_.line("code for " + phone + ": " + code);
}

// Checks a code and spends it, returning only if it matched. It locks the mutex itself, so callers
// must not hold it. The limit per phone comes first, then expiry, then the tries of this code, and
// the digest is compared last. A right code leaves the count per phone as it is.
void Service::useCode(const std::string &phone, const std::string &purpose,
                      const std::string &code) {
  std::lock_guard<std::mutex> lock(db_.mutex());
  const int64_t now = nowMs(), window = kCodeWindowSec * cfg_.waitUnitMs;
  Guard wrong = readGuard(db_, "code:" + phone);
  if (now - wrong.atMs >= window)
    wrong = {0, now, 0};
  if (wrong.count >= kWrongCodesPerWindow) {
    const int64_t left = wrong.atMs + window - now;
    refuseWait(429, "Too many wrong codes were tried for this phone. Wait " +
                        waitWords((left + cfg_.waitUnitMs - 1) / cfg_.waitUnitMs) +
                        ", then ask for a new code.",
               "TOO_MANY_TRIES", (left + 999) / 1000);
  }
  // A sign-up code already spent has a NULL hash and is not found here, so it cannot be used a
  // second time while the phone still counts as confirmed.
  Stmt q(db_.raw(), "SELECT code_hash, expires_ms, tries FROM codes "
                    "WHERE phone = ? AND purpose = ? AND code_hash IS NOT NULL");
  q.bind(1, phone).bind(2, purpose);
  if (!q.step() || q.integer(1) <= nowMs())
    refuse(400, "That code has run out — ask for a new one.", "CODE_EXPIRED");
  if (q.integer(2) >= kCodeTries)
    refuse(400, "Too many wrong codes — ask for a new one.", "CODE_EXPIRED");
  if (!sameDigest(q.text(0), codeDigest(phone, code))) {
    // Both counts are written before the throw and outside a transaction, so the refusal does not
    // take them back.
    Stmt(db_.raw(), "UPDATE codes SET tries = tries + 1 WHERE phone = ? AND purpose = ?")
        .bind(1, phone).bind(2, purpose).run();
    wrong.count += 1;
    writeGuard(db_, "code:" + phone, wrong);
    throw Refusal{400, "That code did not match.", "WRONG_CODE", {},
                  {{"otp", "That code did not match."}}};
  }
  if (purpose == "signup") {
    // Spent, but the phone stays confirmed for a while for the sign-up.
    Stmt(db_.raw(), "UPDATE codes SET code_hash = NULL, verified_until_ms = ? "
                    "WHERE phone = ? AND purpose = ?")
        .bind(1, nowMs() + kVerifiedForMs).bind(2, phone).bind(3, purpose).run();
  } else {
    // For other purposes the row goes completely: the caller acts on the code at once, and there
    // is no later step to keep a confirmation for.
    Stmt(db_.raw(), "DELETE FROM codes WHERE phone = ? AND purpose = ?")
        .bind(1, phone).bind(2, purpose).run();
  }
}

// Registers the account paths. The handlers run after this function has returned, so they capture
// the helper lambdas and message pointers by value; references to these locals would dangle.
void Service::installAuth(httplib::Server &server) {
  auto needPhone = [](const std::string &phone, const char *field) {
    if (!isTenDigits(phone))
      refuseFields("That is not a 10-digit phone number.",
                   {{field, "That is not a 10-digit phone number."}});
  };
  // Returns false and leaves both outputs untouched when no shop has the phone. It locks and
  // releases the mutex itself, so it may not be called under the lock, and what it found can have
  // changed by the time a handler locks again.
  auto shopByPhone = [this](const std::string &phone, int64_t &id,
                            std::string &hash) {
    std::lock_guard<std::mutex> lock(db_.mutex());
    Stmt q(db_.raw(), "SELECT id, pass_hash FROM shops WHERE phone = ?");
    q.bind(1, phone);
    if (!q.step())
      return false;
    id = q.integer(0);
    hash = q.text(1);
    return true;
  };
  const char *noAccount = "No account is registered on this number.";
  const char *exists = "An account with this phone number already exists.";

  post(server, "/api/auth/signup-otp", guarded([=, this](const httplib::Request &req,
                                                        httplib::Response &res) {
    json b = bodyObject(req);
    std::string phone = text(b, "phone");
    needPhone(phone, "phone");
    int64_t id;
    std::string hash;
    // Asked before sending, so a number that already has an account does not use up one of its
    // codes for the hour.
    if (shopByPhone(phone, id, hash))
      refuse(409, exists, "ACCOUNT_EXISTS");
    sendCode(phone, "signup");
    sendJson(res, 200, {{"ok", true}, {"message", "Code sent."}});
  }));

  post(server, "/api/auth/verify-signup-otp",
              guarded([=, this](const httplib::Request &req, httplib::Response &res) {
                json b = bodyObject(req);
                std::string phone = text(b, "phone");
                needPhone(phone, "phone");
                useCode(phone, "signup", text(b, "otp"));
                sendJson(res, 200, {{"ok", true}, {"verified", true}});
              }));

  post(server, "/api/auth/signup", guarded([=, this](const httplib::Request &req,
                                                    httplib::Response &res) {
    json b = bodyObject(req);
    // Faults are gathered so that a form can mark them all in one answer; the first also serves as
    // the overall message.
    std::vector<std::pair<std::string, std::string>> bad;
    std::string shopName = text(b, "shopName"), name = text(b, "name"),
                phone = text(b, "phone"), password = text(b, "password", false);
    if (shopName.empty())
      bad.push_back({"shopName", "The shop needs a name."});
    if (name.empty())
      bad.push_back({"name", "Your own name is needed for the account."});
    if (!isTenDigits(phone))
      bad.push_back({"phone", "That is not a 10-digit phone number."});
    if (password.size() < kMinPassword)
      bad.push_back({"password", "Use at least six characters for the password."});
    json acct = {{"name", name}, {"shopName", shopName}};
    // These are optional, so only a wrong type is a fault. text() reports it by throwing, and its
    // single field entry is moved into the list here instead of ending the check.
    for (const char *k : {"email", "address", "gstin", "drugLicense", "app"}) {
      try {
        acct[k] = text(b, k);
      } catch (const Refusal &r) {
        bad.push_back(r.fields.front());
      }
    }
    if (!bad.empty())
      refuseFields(bad.front().second, bad);
    {
      int64_t id;
      std::string hash;
      if (shopByPhone(phone, id, hash))
        refuse(409, exists, "ACCOUNT_EXISTS");
    }
    // Hashing is done before the lock is taken, so other requests can use the database meanwhile.
    std::string passHash = hashPassword(password);

    std::lock_guard<std::mutex> lock(db_.mutex());
    Stmt v(db_.raw(), "SELECT verified_until_ms FROM codes WHERE phone = ? "
                      "AND purpose = 'signup'");
    v.bind(1, phone);
    // Covers no code sent, a code sent but not yet checked (the value is 0) and a confirmation
    // older than ten minutes.
    if (!v.step() || v.integer(0) <= nowMs())
      refuse(400, "This phone number is not verified — send a code and check it first.",
             "NOT_VERIFIED");
    Tx tx(db_);
    // The earlier look was made under a lock since released, and another sign-up may have finished
    // during the hashing. This one holds until the commit.
    Stmt dup(db_.raw(), "SELECT 1 FROM shops WHERE phone = ?");
    dup.bind(1, phone);
    if (dup.step())
      refuse(409, exists, "ACCOUNT_EXISTS");
    int64_t now = nowMs();
    std::string uid = randomHex(12);
    Stmt(db_.raw(), "INSERT INTO shops (uid, phone, pass_hash, doc, created_ms) "
                    "VALUES (?, ?, ?, ?, ?)")
        .bind(1, uid).bind(2, phone).bind(3, passHash).bind(4, acct.dump())
        .bind(5, now).run();
    // Has to be read before the profile is inserted, since that insert on the same connection
    // would replace the value.
    int64_t shop = sqlite3_last_insert_rowid(db_.raw());
    // The shop's profile starts as what it signed up with.
    std::string pid = randomHex(12);
    json profile = {{"_id", pid},
                    {"id", pid},
                    {"shopName", shopName},
                    {"address", acct["address"]},
                    {"invoicePhone", phone},
                    {"invoiceEmail", acct["email"]},
                    {"gstin", acct["gstin"]},
                    {"drugLicense", acct["drugLicense"]},
                    {"createdAt", isoTime(now)},
                    {"updatedAt", isoTime(now)}};
    Stmt(db_.raw(), "INSERT INTO records (shop, coll, id, doc, created_ms, updated_ms) "
                    "VALUES (?, 'profile', ?, ?, ?, ?)")
        .bind(1, shop).bind(2, pid).bind(3, profile.dump()).bind(4, now)
        .bind(5, now).run();
    // Part of the same transaction, so the confirmation is used up only if the account really
    // comes into being.
    Stmt(db_.raw(), "DELETE FROM codes WHERE phone = ? AND purpose = 'signup'")
        .bind(1, phone).run();
    Tokens t = issueTokens(shop, "");
    json user = ownerUser(shop);
    // The answer is sent after the commit, so a client does not receive tokens whose rows were
    // never kept.
    tx.commit();
    sendJson(res, 201, tokenAnswer(t, user));
  }));

  post(server, "/api/auth/login", guarded([=, this](const httplib::Request &req,
                                                   httplib::Response &res) {
    json b = bodyObject(req);
    std::string phone = text(b, "phone"), password = text(b, "password", false);
    int64_t shop;
    std::string hash;
    if (!shopByPhone(phone, shop, hash))
      refuse(404, noAccount, "NO_ACCOUNT");
    // Two counts side by side: one for the account and one for the number that was typed.
    // passwordWait, wrongPassword and passwordRight must all be given the same keys.
    const std::vector<std::string> guards = {"pw:shop:" + std::to_string(shop),
                                             "pw:phone:" + phone};
    {
      // While a wait lasts, no password is even checked.
      std::lock_guard<std::mutex> lock(db_.mutex());
      passwordWait(guards);
    }
    // Runs without the mutex, like the hashing at sign-up. That is why the lock is taken
    // separately before it, for a failure and for a success.
    if (!checkPassword(hash, password)) {
      std::lock_guard<std::mutex> lock(db_.mutex());
      wrongPassword(guards, 401, "Wrong password.");
    }
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    passwordRight(guards);
    Tokens t = issueTokens(shop, "");
    json user = ownerUser(shop);
    tx.commit();
    sendJson(res, 200, tokenAnswer(t, user));
  }));

  // A refresh token is good once: it is deleted as it is used.
  auto renew = [this](const httplib::Request &req, httplib::Response &res,
                      bool staff) {
    json b = bodyObject(req);
    std::string token = text(b, "refreshToken");
    if (token.empty())
      refuse(401, kRunOut, "SESSION_EXPIRED");
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    Stmt q(db_.raw(), "SELECT shop, staff, session FROM tokens WHERE hash = ? AND "
                      "kind = 'refresh' AND expires_ms > ?");
    q.bindBlob(1, digest(token)).bind(2, nowMs());
    // An empty staff column means an owner's token, so this refuses an owner's token on the staff
    // path and a staff token on the owner's. It comes before the deletes, so a token sent to the
    // wrong path is not used up.
    if (!q.step() || q.text(1).empty() == staff)
      refuse(401, kRunOut, "SESSION_EXPIRED");
    int64_t shop = q.integer(0);
    std::string staffId = q.text(1), session = q.text(2);
    // The renewal replaces the whole session: its access token ends too.
    Stmt(db_.raw(), "DELETE FROM tokens WHERE hash = ?").bindBlob(1, digest(token)).run();
    // Without this test, an empty session value would match every row that also has an empty one,
    // and so end sign-ins that have nothing to do with this token.
    if (!session.empty())
      Stmt(db_.raw(), "DELETE FROM tokens WHERE session = ?").bind(1, session).run();
    // Can refuse, for instance when the staff login is switched off. New tokens are made only
    // after it has passed.
    json user = staff ? staffUser(shop, staffId) : ownerUser(shop);
    Tokens t = issueTokens(shop, staffId);
    tx.commit();
    sendJson(res, 200, tokenAnswer(t, user));
  };
  post(server, "/api/auth/refresh",
              guarded([renew](const httplib::Request &req, httplib::Response &res) {
                renew(req, res, false);
              }));
  post(server, "/api/staff/refresh",
              guarded([renew](const httplib::Request &req, httplib::Response &res) {
                renew(req, res, true);
              }));

  post(server, "/api/auth/forgot-password-whatsapp",
              guarded([=, this](const httplib::Request &req, httplib::Response &res) {
                json b = bodyObject(req);
                std::string phone = text(b, "phone");
                needPhone(phone, "phone");
                int64_t shop;
                std::string hash;
                if (!shopByPhone(phone, shop, hash))
                  refuse(404, noAccount, "NO_ACCOUNT");
                sendCode(phone, "reset");
                sendJson(res, 200, {{"ok", true}, {"message", "Code sent on WhatsApp."}});
              }));

  post(server, "/api/auth/reset-password",
              guarded([=, this](const httplib::Request &req, httplib::Response &res) {
                json b = bodyObject(req);
                std::string phone = text(b, "phone"), otp = text(b, "otp"),
                            password = text(b, "newPassword", false);
                needPhone(phone, "phone");
                // Checked before the code is used, so a password that is too short does not cost
                // the caller the code.
                if (password.size() < kMinPassword)
                  refuseFields("At least 6 characters for the new password.",
                               {{"newPassword", "At least 6 characters for the new password."}});
                int64_t shop;
                std::string hash;
                if (!shopByPhone(phone, shop, hash))
                  refuse(404, noAccount, "NO_ACCOUNT");
                std::string passHash = hashPassword(password);
                // Spends the code and takes the lock by itself, so it stands before the lock
                // below. The new hash is ready by then, which leaves only the database work to do
                // after the code is gone.
                useCode(phone, "reset", otp);
                std::lock_guard<std::mutex> lock(db_.mutex());
                Tx tx(db_);
                Stmt(db_.raw(), "UPDATE shops SET pass_hash = ? WHERE id = ?")
                    .bind(1, passHash).bind(2, shop).run();
                // Whoever held the old password holds no session now; the
                // phone's owner, proven by the code, starts afresh.
                endSessions(shop, "");
                // A wait earned by guessing at the old password ends with it, so the owner can
                // sign in with the new one straight away.
                passwordRight({"pw:shop:" + std::to_string(shop), "pw:phone:" + phone});
                tx.commit();
                sendJson(res, 200, {{"ok", true}, {"message", "Password changed."}});
              }));

  // Confirms the password of an owner who is already signed in and issues no tokens. It shares the
  // account's count with the login path, so wrong tries in either place add up.
  post(server, "/api/auth/check-password",
              guarded([this](const httplib::Request &req, httplib::Response &res) {
                Session s = session(req);
                if (s.isStaff())
                  refuse(403, "Only the owner can do this.", "OWNER_ONLY");
                json b = bodyObject(req);
                std::string password = text(b, "password", false);
                std::string hash;
                {
                  std::lock_guard<std::mutex> lock(db_.mutex());
                  Stmt q(db_.raw(), "SELECT pass_hash FROM shops WHERE id = ?");
                  q.bind(1, s.shop);
                  if (q.step())
                    hash = q.text(0);
                }
                const std::vector<std::string> guards = {"pw:shop:" + std::to_string(s.shop)};
                {
                  std::lock_guard<std::mutex> lock(db_.mutex());
                  passwordWait(guards);
                }
                // Not 401: that would read as a sign-in that has run out.
                if (!checkPassword(hash, password)) {
                  std::lock_guard<std::mutex> lock(db_.mutex());
                  wrongPassword(guards, 400, "That is not the account password.");
                }
                {
                  std::lock_guard<std::mutex> lock(db_.mutex());
                  passwordRight(guards);
                }
                sendJson(res, 200, {{"ok", true}});
              }));

  // Who works here as the bill and its reports name them: names and
  // commission only, for whoever makes or reads bills. Phones, keys and
  // passwords stay the Staff screen's.
  server.Get("/api/staff/names", guarded([this](const httplib::Request &req,
                                               httplib::Response &res) {
    Session s = session(req);
    // Any one of the three is enough for a staff login; the owner passes without them.
    requireKey(s, "reports|billing|staff");
    std::lock_guard<std::mutex> lock(db_.mutex());
    json list = json::array();
    Stmt q(db_.raw(), "SELECT id, doc FROM records WHERE shop = ? AND coll = 'staff' ORDER BY seq");
    q.bind(1, s.shop);
    while (q.step()) {
      json d = json::parse(q.text(1));
      // Members who are switched off are listed too, with isActive false, so that older bills can
      // still be given a name.
      list.push_back({{"_id", q.text(0)},
                      {"id", q.text(0)},
                      {"name", d.value("name", json(""))},
                      {"commission", d.value("commission", json(0))},
                      {"isActive", isActive(d)}});
    }
    sendJson(res, 200, {{"success", true}, {"staff", list}});
  }));

  // Finds the shop by the owner's phone and then the member by their own phone within that shop.
  // The password is checked against the member's secret, not the owner's hash.
  post(server, "/api/staff/login", guarded([=, this](const httplib::Request &req,
                                                    httplib::Response &res) {
    json b = bodyObject(req);
    std::string ownerPhone = text(b, "ownerPhone"),
                staffPhone = text(b, "staffPhone"),
                password = text(b, "password", false);
    int64_t shop;
    std::string ownerHash;
    if (!shopByPhone(ownerPhone, shop, ownerHash))
      refuse(404, "No shop is registered on that number.", "NO_ACCOUNT");
    std::string staffId, secret;
    bool active = true;
    {
      std::lock_guard<std::mutex> lock(db_.mutex());
      Stmt q(db_.raw(), "SELECT id, doc, secret FROM records WHERE shop = ? AND "
                        "coll = 'staff' AND json_extract(doc, '$.phone') = ?");
      q.bind(1, shop).bind(2, staffPhone);
      if (!q.step())
        refuse(404, "Nobody with that phone number works at this shop.", "NO_ACCOUNT");
      staffId = q.text(0);
      active = isActive(json::parse(q.text(1)));
      secret = q.text(2);
    }
    // Comes before the password check, so trying a login that is switched off adds nothing to the
    // wrong-password counts.
    if (!active)
      refuse(403, "This staff login has been switched off by the owner.",
             "STAFF_INACTIVE");
    // The phone key has the same form as in the owner's login, so a number used for both has one
    // shared count there.
    const std::vector<std::string> guards = {"pw:staff:" + staffId,
                                             "pw:phone:" + staffPhone};
    {
      std::lock_guard<std::mutex> lock(db_.mutex());
      passwordWait(guards);
    }
    if (!checkPassword(secret, password)) {
      std::lock_guard<std::mutex> lock(db_.mutex());
      wrongPassword(guards, 401, "Wrong password.");
    }
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    passwordRight(guards);
    Tokens t = issueTokens(shop, staffId);
    // Reads the record again under this lock: a member removed or switched off while the password
    // was being checked is refused here, before the tokens just issued are committed.
    json user = staffUser(shop, staffId);
    tx.commit();
    sendJson(res, 200, tokenAnswer(t, user));
  }));
}

} // namespace svc
