// The store's public doors — the storefront's checkout and sign-up, the rider
// app — reached without the shop's sign-in: each finds its store, rider or
// session by an index rather than by reading every shop's records, takes a
// bounded body, and is limited in number per caller's address, per phone and
// per store; an order asked twice is answered once.
#include "books.hpp"
#include "guards.hpp"
#include "service.hpp"
#include "store_rules.hpp"
#include "util.hpp"

#include <sodium.h>

#include <cmath>
#include <map>
#include <mutex>
#include <initializer_list>
#include <regex>

namespace svc {

using books::str;
using namespace store;

namespace {

constexpr size_t kLinesMax = 100; // medicines in one order

struct Cap {
  const char *field;
  size_t most;
  const char *label;
};

void capped(const json &body, std::initializer_list<Cap> caps) {
  for (const auto &c : caps)
    if (charsOf(str(body, c.field)) > c.most)
      refuseField(c.field, std::string(c.label) + " takes at most " + std::to_string(c.most) + " characters — shorten it.");
}

// An empty or absent PIN passes, so this settles only the form and not whether one is needed. The
// whole text has to match and the first digit can't be 0: 781001 passes, while 081001 and 7810011
// are refused.
void pinOk(const json &body) {
  static const std::regex pin("[1-9][0-9]{5}");
  const std::string p = str(body, "pincode");
  if (!p.empty() && !std::regex_match(p, pin))
    refuseField("pincode", "A PIN code is six digits, like 781001.");
}

// Only the number of photos is bounded here, not their size, and a value that is not an array
// passes.
void photosBounded(const json &list, const char *field) {
  if (list.is_array() && list.size() > kPhotosMax)
    refuseField(field, "Send at most " + std::to_string(kPhotosMax) + " photos of the prescription.");
}

} // namespace

void store::checkoutBounds(const json &body) {
  capped(body, {{"customerName", 100, "Your name"}, {"customerPhone", 20, "The phone number"}, {"address", 300, "The address"},
                {"landmark", 150, "The landmark"}, {"city", 80, "The town"}, {"state", 80, "The state"},
                {"deliveryNotes", 300, "The delivery notes"}, {"couponCode", 40, "The coupon code"}});
  pinOk(body);
  const json items = body.value("items", json::array());
  if (items.is_array() && items.size() > kLinesMax)
    refuseField("items", "An order takes at most " + std::to_string(kLinesMax) + " medicines — place the rest as another order.");
  if (body.contains("deliveryLocation") && !body["deliveryLocation"].is_null()) {
    const json &l = body["deliveryLocation"];
    // The order of the tests matters: reading a key that a const json object lacks is undefined,
    // so `contains` has to come before `l[k]`. The limits are inclusive: a latitude of 90 passes
    // and 90.5 does not.
    auto within = [&](const char *k, double most) {
      return l.is_object() && l.contains(k) && l[k].is_number() && std::isfinite(l[k].get<double>()) && std::fabs(l[k].get<double>()) <= most;
    };
    if (!within("lat", 90) || !within("lng", 180))
      refuseField("deliveryLocation", "The map pin needs a latitude within ±90 and a longitude within ±180 — drop the pin again.");
    if (l.contains("accuracy") && l["accuracy"].is_number() && !(std::isfinite(l["accuracy"].get<double>()) && l["accuracy"].get<double>() >= 0))
      refuseField("deliveryLocation", "The map pin's accuracy is a number of metres, 0 or more.");
    if (charsOf(str(l, "from")) > 20)
      refuseField("deliveryLocation", "The map pin's source takes at most 20 characters.");
  }
  if (body.contains("prescription") && body["prescription"].is_object())
    photosBounded(body["prescription"].value("images", json()), "prescription");
}

namespace {

// A sent key holds for an hour; the same body only for a few seconds, since a
// customer may well order the same again later in the day.
constexpr int64_t kKeyHoldsMs = 3600 * 1000, kBodyHoldsMs = 15 * 1000;
constexpr size_t kSentKeyMax = 100;

struct Kept {
  int64_t untilMs;
  json answer;
};
// Guards `replays`, which lives in this process's memory alone: a restart forgets the answers
// held.
std::mutex replayMu;
std::map<std::string, Kept> replays;

} // namespace

// The firm and the caller are part of the key, so one sent key used at two stores or by two
// callers never shares an answer. Without a sent key the body's own text stands in, and the letter
// "k" or "b" records which was used.
std::string store::orderReplayKey(int64_t firm, const std::string &from, const std::string &sentKey, const json &body) {
  if (charsOf(sentKey) > kSentKeyMax)
    refuse(400, "The order's key takes at most " + std::to_string(kSentKeyMax) + " characters.", "BAD_KEY");
  const std::string what = sentKey.empty() ? "body:" + body.dump() : "key:" + sentKey;
  unsigned char h[crypto_generichash_BYTES];
  crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char *>(what.data()), what.size(), nullptr, 0);
  // The hex needs two characters a byte, and `sodium_bin2hex` also writes a closing NUL: 32 bytes
  // take 65 characters, and `pop_back` then drops the NUL so that it does not end up inside the
  // key.
  std::string hex(sizeof h * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), h, sizeof h);
  hex.pop_back();
  return std::to_string(firm) + "|" + from + "|" + (sentKey.empty() ? "b" : "k") + hex;
}

// Null means no answer is held. Expired entries are swept out before the search, which keeps the
// map from growing without end and means an answer past its time is never found.
json store::orderReplay(const std::string &key) {
  std::lock_guard<std::mutex> lock(replayMu);
  const int64_t now = nowMs();
  for (auto it = replays.begin(); it != replays.end();)
    it = it->second.untilMs <= now ? replays.erase(it) : std::next(it);
  auto it = replays.find(key);
  return it == replays.end() ? json(nullptr) : it->second.answer;
}

// The time runs from the answer, not from the asking, and a later lookup does not prolong it.
void store::orderAnswered(const std::string &key, const json &answer) {
  std::lock_guard<std::mutex> lock(replayMu);
  // Needs a key made by `orderReplayKey`. The search runs from the end because the hex after the
  // last bar holds no bar, whatever the caller's part contains: "7|caller|k9f" gives "k".
  const bool sent = key[key.rfind('|') + 1] == 'k';
  replays[key] = {nowMs() + (sent ? kKeyHoldsMs : kBodyHoldsMs), answer};
}

// Photos sent again stand at the top of the body, where checkout has them inside `prescription`.
void store::photosAgainBounds(const json &body) { photosBounded(body.value("images", json()), "images"); }

void store::signUpBounds(const json &body) {
  capped(body, {{"name", 100, "Your name"}, {"phone", 20, "The phone number"}, {"email", 120, "The e-mail"},
                {"address", 300, "The address"}, {"landmark", 150, "The landmark"}, {"password", 100, "The password"}});
  pinOk(body);
}

void Service::storeIndexes() {
  std::lock_guard<std::mutex> lock(db_.mutex());
  // Partial indexes hold only the rows of their kind: SQLite keeps them on
  // every write, and builds them here for the rows already filed.
  db_.exec(R"sql(
    CREATE INDEX IF NOT EXISTS records_store_slug ON records(json_extract(doc, '$.slug')) WHERE coll = 'store';
    CREATE INDEX IF NOT EXISTS records_rider_phone ON records(json_extract(doc, '$.phone')) WHERE coll = 'store-riders';
    CREATE INDEX IF NOT EXISTS records_rider_session ON records(json_extract(doc, '$.riderId')) WHERE coll = 'rider-sessions';
    CREATE INDEX IF NOT EXISTS records_customer_phone
      ON records(shop, json_extract(doc, '$.phone')) WHERE coll = 'store-customers';
  )sql");
}

// The query repeats the condition and the expression of `records_store_slug`; if either is changed
// alone, SQLite can't use that index. `firm` may be null, and is left untouched when no store has
// the slug.
json Service::storeAt(const std::string &slug, int64_t *firm) {
  Stmt q(db_.raw(), "SELECT shop, doc FROM records WHERE coll = 'store' AND json_extract(doc, '$.slug') = ?");
  q.bind(1, slug);
  if (!q.step())
    return nullptr;
  if (firm)
    *firm = q.integer(0);
  return json::parse(q.text(1));
}

void Service::doorLimit(const std::string &door, int64_t firm, const std::string &from, const std::string &phone) {
  // The window is 3600 wait units: one hour when a unit is 1000 ms, and shorter in proportion with
  // a smaller unit.
  const int64_t now = nowMs(), window = 3600 * cfg_.waitUnitMs;
  struct Count {
    std::string key;
    int64_t most;
    Guard g;
  };
  // The caller's address first: a phone number costs nothing to change.
  Count counts[] = {{door + ":from:" + std::to_string(firm) + ":" + from, cfg_.doorPerAddress, {}},
                    {door + ":phone:" + std::to_string(firm) + ":" + phone, cfg_.doorPerPhone, {}},
                    {door + ":store:" + std::to_string(firm), cfg_.doorPerStore, {}}};
  const Count *full = nullptr;
  int64_t left = 0;
  for (auto &c : counts) {
    c.g = readGuard(db_, c.key);
    // The window is fixed, not sliding: once it has run out the count starts again from zero at
    // this try.
    if (now - c.g.atMs >= window)
      c.g = {0, now, 0};
    // Of the limits that are full, the one with the longest wait is named, so the caller is not
    // sent back too early. With the phone full for 600 more seconds and the store for 1500, the
    // store is named; a tie keeps the earlier.
    if (c.g.count >= c.most && c.g.atMs + window - now > left) {
      left = c.g.atMs + window - now;
      full = &c;
    }
  }
  if (full) {
    const std::string what = door == "signup" ? "sign-ups" : "orders";
    // `full` points into `counts`, so its position tells which limit it is: the order of the array
    // and of these phrases must stay in step.
    const std::string why = full == &counts[0]   ? "Too many " + what + " from this network just now"
                            : full == &counts[1] ? "Too many " + what + " from this phone just now"
                                                 : "This store has taken too many " + what + " just now";
    // Both waits round up, so neither ends before the window does. The words count wait units and
    // the last figure real seconds: 25000 ms left with a 10 ms unit is 2500 units, but 25 seconds.
    refuseWait(429, why +
                        ". Wait " + waitWords((left + cfg_.waitUnitMs - 1) / cfg_.waitUnitMs) + ", then try again.",
               "TOO_MANY", (left + 999) / 1000);
  }
  // Counted only after all three limits were checked. `atMs` stays as it was, so further tries
  // within a window do not lengthen it.
  for (auto &c : counts) {
    c.g.count += 1;
    writeGuard(db_, c.key, c.g);
  }
}

} // namespace svc
