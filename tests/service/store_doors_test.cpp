// The store's public doors over real HTTP — the storefront's checkout and
// sign-up, the rider app: bodies bounded by field, checkouts and sign-ups
// limited per phone and per store with a wait, wrong passwords and door
// codes slowed by the shop's waits, a rider session ended when left unused,
// lookups by index; and the small rules beside them (blanks, " H ", links).
#include "shared_service.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sqlite3.h>

#include <chrono>
#include <set>
#include <thread>

using namespace svctest;

namespace {

// Drives the running service through its HTTP endpoints and checks what a shopper, a rider and the
// shop's console get back. Most tests share the fixture's service through svc(), so each opens its
// own store with openStore and uses slugs and phone numbers no other test there uses. The
// StoreDoorsLimited tests start a ServiceProcess of their own, because they set low limits on its
// command line. Requests go through svc's get, post and put, or through checkoutFrom when the
// caller's address or an order key matters. Two tests also open the service's SQLite file, one to
// age a session and one to read query plans.
class StoreDoors : public SharedService<StoreDoors> {};

// What openStore hands back: the signed-up shop, whose access token opens the /api calls, the slug
// its /storefront/api paths carry, and the ids of its two products.
struct Open {
  Shop shop;
  std::string slug, dolo, rx;
};

// An open store selling Dolo and, against a prescription, Alprax (H1).
Open openStore(ServiceProcess &svc, const std::string &slug) {
  Open o{signUp(svc), slug, "", ""};
  const std::string &t = o.shop.access;
  // Each entry carries a pointer into o, so the id the service gives a product lands straight in
  // o.dolo or o.rx. The first entry spells out std::tuple to fix the list's type; the second can
  // then be bare braces.
  for (auto [id, name, schedule] : {std::tuple{&o.dolo, "Dolo 650", ""}, {&o.rx, "Alprax 0.5", "H1"}}) {
    json p = {{"name", name}, {"sellingPrice", 10}, {"mrp", 12}, {"quantity", 1000},
              {"extra", {{"app", "pharmacy"}, {"schedule", schedule}, {"batches", {{{"batchNo", "B1"}, {"expiryDate", "10/29"}, {"stock", 1000}}}}}}};
    *id = svc.post("/api/products", p, t).body["product"]["_id"];
  }
  // EXPECT rather than ASSERT from here on: a fatal assertion returns without a value, so it can't
  // stand in a function that returns one. A failed step is reported and the caller still gets its
  // Open.
  EXPECT_EQ(svc.post("/api/store/setup", {{"slug", slug}, {"sellsPrescription", true}}, t).status, 201);
  EXPECT_EQ(svc.put("/api/store/products/" + o.dolo, {{"onStore", true}}, t).status, 200);
  EXPECT_EQ(svc.put("/api/store/products/" + o.rx, {{"onStore", true}}, t).status, 200);
  EXPECT_EQ(svc.put("/api/store/toggle", json::object(), t).body["isActive"], true);
  return o;
}

json orderBody(const Open &o, const std::string &phone, const json &extra = json::object()) {
  json b = {{"customerName", "Meena"}, {"customerPhone", phone}, {"address", "12 MG Road"}, {"pincode", "781001"},
            {"paymentMethod", "cod"}, {"items", {{{"productId", o.dolo}, {"qty", 1}}}}};
  // update replaces whole top-level keys and doesn't merge inside them: an extra "items" takes the
  // place of the Dolo line, it isn't added to it.
  b.update(extra);
  return b;
}

Answer checkout(ServiceProcess &svc, const Open &o, const std::string &phone, const json &extra = json::object()) {
  return svc.post("/storefront/api/" + o.slug + "/orders", orderBody(o, phone, extra));
}

// Builds a data URL whose decoded content is exactly size bytes: the eight-byte PNG signature,
// then filler. There is no real picture behind it. size must be at least 8, or the subtraction
// wraps round.
std::string png(size_t size) {
  std::string bytes = "\x89PNG\r\n\x1a\n" + std::string(size - 8, 'x');
  // The encoded length from libsodium counts the closing NUL, so 64 bytes need 89 here: 88
  // characters and the NUL. Going through c_str() below drops that NUL from the URL.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  return "data:image/png;base64," + std::string(out.c_str());
}

// Repeats a whole string, which std::string(n, c) can't do for a letter of several bytes. "द" is
// three bytes in UTF-8, so 150 of them are 450 bytes and show whether a bound counts characters or
// bytes.
std::string times(const std::string &s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += s;
  return out;
}

// True when a refusal lists the field under "fields". An answer without that list counts as naming
// nothing; the body has to be a JSON object, since value() throws on anything else.
bool names(const Answer &a, const std::string &field) {
  for (const auto &f : a.body.value("fields", json::array()))
    if (f == field)
      return true;
  return false;
}

TEST_F(StoreDoors, TheCheckoutAndSignUpTakeBoundedBodiesAndSayWhichFieldIsOver) {
  Open o = openStore(svc(), "doors-bounds");
  // big decodes to one byte more than 2 MB, the smallest photo that is over.
  const std::string mb(1 << 20, 'x'), photo = png(64), big = png(2 * 1024 * 1024 + 1);
  // The outer braces make an array of one line, the inner ones an object, because every pair in
  // them starts with a string.
  const json rxLine = {{{"productId", o.rx}, {"qty", 1}}};
  json lines = json::array(), six = json::array();
  for (int i = 0; i < 101; ++i)
    lines.push_back({{"productId", o.dolo}, {"qty", 1}});
  for (int i = 0; i < 6; ++i)
    six.push_back(photo);
  struct Case {
    const char *what;
    json extra;
    const char *field; // null: refused whole
    int status;
  };
  // Each case spoils one thing in a body that is otherwise good, so the field named can only be
  // that one: latitude 90.5 goes with a valid longitude, and -180.5 with a valid latitude. The
  // photo cases order o.rx, the product that needs a prescription.
  const Case cases[] = {
      {"a 1 MB name", {{"customerName", mb}}, "customerName", 400},
      {"a 1 MB address", {{"address", mb}}, "address", 400},
      {"a 1 MB PIN code", {{"pincode", std::string(1 << 20, '1')}}, "pincode", 400},
      {"a PIN code of seven digits", {{"pincode", "7810011"}}, "pincode", 400},
      {"a PIN code with a letter", {{"pincode", "78100O"}}, "pincode", 400},
      {"a landmark of 151 characters", {{"landmark", times("द", 151)}}, "landmark", 400},
      {"1 MB of delivery notes", {{"deliveryNotes", mb}}, "deliveryNotes", 400},
      {"a pin past the pole", {{"deliveryLocation", {{"lat", 90.5}, {"lng", 91.7}}}}, "deliveryLocation", 400},
      {"a pin round the world", {{"deliveryLocation", {{"lat", 26.1}, {"lng", -180.5}}}}, "deliveryLocation", 400},
      {"a pin in words", {{"deliveryLocation", {{"lat", "26.1"}, {"lng", 91.7}}}}, "deliveryLocation", 400},
      {"101 lines", {{"items", lines}}, "items", 400},
      {"six photos", {{"items", rxLine}, {"prescription", {{"images", six}}}}, "prescription", 400},
      {"a photo over 2 MB", {{"items", rxLine}, {"prescription", {{"images", {big}}}}}, nullptr, 413},
  };
  for (const auto &c : cases) {
    Answer a = checkout(svc(), o, "9811100001", c.extra);
    // The raw answer is cut to 300 characters so that a failure stays readable even if the answer
    // is long.
    EXPECT_EQ(a.status, c.status) << c.what << ": " << a.raw.substr(0, 300);
    if (c.field) {
      EXPECT_TRUE(names(a, c.field)) << c.what << ": " << a.raw.substr(0, 300);
    }
  }
  // At the bounds: counted in characters, not bytes; the pin at the edge; five photos.
  Answer edge = checkout(svc(), o, "9811100001",
                         {{"address", times("द", 300)}, {"landmark", times("द", 150)}, {"items", rxLine},
                          {"deliveryLocation", {{"lat", -90}, {"lng", 180}}}, {"prescription", {{"images", json::array({photo, photo, photo, photo, photo})}}}});
  // Fatal, because the steps after it need this order's id. The address here is 300 characters but
  // 900 bytes, so a bound counted in bytes would refuse it.
  ASSERT_EQ(edge.status, 201) << edge.raw.substr(0, 300);
  // The one order is the checkout at the bounds; the thirteen refused before it left no record.
  EXPECT_EQ(svc().get("/api/store/orders", o.shop.access).body["orders"].size(), 1u) << "nothing refused was filed";

  // A turned-down prescription sent again is bounded alike.
  const std::string id = edge.body["order"]["orderId"];
  // The shop turns the photos down first, which puts the order in the state where new ones are
  // sent.
  ASSERT_EQ(svc().put("/api/store/orders/" + id + "/prescription", {{"status", "rejected"}, {"note", "Blurred"}}, o.shop.access).status, 200);
  const std::string again = "/storefront/api/" + o.slug + "/orders/" + id + "/prescription";
  Answer many = svc().post(again, {{"customerPhone", "9811100001"}, {"images", six}});
  EXPECT_EQ(many.status, 400) << many.raw.substr(0, 300);
  // Here the photos sit at the top of the body, so the field named is "images", where the checkout
  // names "prescription".
  EXPECT_TRUE(names(many, "images"));
  EXPECT_EQ(svc().post(again, {{"customerPhone", "9811100001"}, {"images", {big}}}).status, 413);
  // Sent last on purpose: one good photo still goes through, so the two refusals before it did not
  // use up the chance to send again.
  EXPECT_EQ(svc().post(again, {{"customerPhone", "9811100001"}, {"images", {photo}}}).status, 200);

  // The sign-up alike.
  const std::string signUpAt = "/storefront/api/" + o.slug + "/customers";
  const json person = {{"name", "Meena"}, {"phone", "9811100002"}, {"email", "meena@example.in"}, {"address", "Zoo Road"}, {"pincode", "781005"},
                       {"password", "pw-123456"}};
  for (const auto &[field, value] : std::vector<std::pair<std::string, json>>{
           {"name", mb}, {"email", std::string(121, 'e')}, {"address", mb}, {"password", std::string(101, 'p')}, {"pincode", "7810"}}) {
    // A fresh copy each time, so one case's bad value doesn't carry over to the next.
    json b = person;
    b[field] = value;
    Answer a = svc().post(signUpAt, b);
    EXPECT_EQ(a.status, 400) << field << ": " << a.raw.substr(0, 300);
    EXPECT_TRUE(names(a, field)) << field;
  }
  // The same person unchanged is taken. That shows each refusal came from the one changed field,
  // and that no refused try had already registered this phone.
  EXPECT_EQ(svc().post(signUpAt, person).status, 201);
  EXPECT_EQ(svc().get("/api/store/customers", o.shop.access).body["customers"].size(), 1u);
}

TEST(StoreDoorsLimited, CheckoutsAndSignUpsPerPhoneAndPerStoreWaitWithRetryAfter) {
  // Two orders a phone and three a store in an "hour" of 36 ms seconds: about two minutes.
  ServiceProcess svc({"--door-per-phone", "2", "--door-per-store", "3", "--wait-unit-ms", "36"});
  Open o = openStore(svc, "doors-limited");
  // Each try differs in its notes: the very same body again is one order asked twice.
  ASSERT_EQ(checkout(svc, o, "9811100011", {{"deliveryNotes", "1"}}).status, 201);
  // The phone's second order, its last within the limit of two, and the store's second of three.
  ASSERT_EQ(checkout(svc, o, "9811100011", {{"deliveryNotes", "2"}}).status, 201);
  Answer phone = checkout(svc, o, "9811100011", {{"deliveryNotes", "3"}});
  EXPECT_EQ(phone.status, 429) << phone.raw;
  EXPECT_EQ(phone.body.value("code", ""), "TOO_MANY");
  // rfind with position 0 looks only at the start, so this checks the opening words and leaves the
  // length of the wait open.
  EXPECT_EQ(phone.body.value("message", "").rfind("Too many orders from this phone just now. Wait ", 0), 0u) << phone.raw;
  // atoi gives 0 for an empty or wordy header, so this also checks that a number of seconds came
  // at all.
  EXPECT_GT(std::atoi(phone.retryAfter.c_str()), 0) << "Retry-After: " << phone.retryAfter;
  // The whole window is 3600 units of 36 ms, 129.6 seconds, so no wait can be longer than 130 once
  // rounded up.
  EXPECT_LE(std::atoi(phone.retryAfter.c_str()), 130);
  // This is the store's third order. It passes only because the refused try before it was not
  // counted against the store: 2 taken + 1 refused + 1 would be four.
  ASSERT_EQ(checkout(svc, o, "9811100012").status, 201) << "another phone still orders";
  // A phone with no orders yet, so its own limit can't be the reason; the message has to be the
  // store's.
  Answer store = checkout(svc, o, "9811100013");
  EXPECT_EQ(store.status, 429) << store.raw;
  EXPECT_EQ(store.body.value("message", "").rfind("This store has taken too many orders just now. Wait ", 0), 0u) << store.raw;
  EXPECT_FALSE(store.retryAfter.empty());
  EXPECT_EQ(svc.get("/api/store/orders", o.shop.access).body["orders"].size(), 3u);

  // A refused order is not counted: a phone that asked for what is not sold still has its two.
  Open other = openStore(svc, "doors-other");
  EXPECT_EQ(checkout(svc, other, "9811100011", {{"items", {{{"productId", "no-such"}, {"qty", 1}}}}}).status, 409);
  EXPECT_EQ(checkout(svc, other, "9811100011").status, 201) << "each store counts its own";
  // The real proof that the refusal was not counted: with the 409 included this would be the
  // phone's third order, and the limit is two.
  EXPECT_EQ(checkout(svc, other, "9811100011", {{"deliveryNotes", "2"}}).status, 201);

  // Sign-ups have a count of their own. This store has already taken two orders, and three
  // sign-ups still fit under a limit of three.
  const std::string signUpAt = "/storefront/api/" + other.slug + "/customers";
  for (const char *phone : {"9811100021", "9811100022", "9811100023"})
    ASSERT_EQ(svc.post(signUpAt, {{"name", "Ravi"}, {"phone", phone}}).status, 201) << phone;
  Answer fourth = svc.post(signUpAt, {{"name", "Ravi"}, {"phone", "9811100024"}});
  EXPECT_EQ(fourth.status, 429) << fourth.raw;
  EXPECT_EQ(fourth.body.value("message", "").rfind("This store has taken too many sign-ups just now.", 0), 0u) << fourth.raw;
  EXPECT_FALSE(fourth.retryAfter.empty());
}

// A checkout over its own connection from the loopback address `from`, with
// the storefront's order key when given.
Answer checkoutFrom(ServiceProcess &svc, const Open &o, const std::string &from, const json &body, const std::string &key = {}) {
  // Written out first because Content-Length needs its size in bytes, which is what size() gives.
  const std::string text = body.dump();
  std::string req = "POST /storefront/api/" + o.slug + "/orders HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                    "Content-Type: application/json\r\nContent-Length: " + std::to_string(text.size()) + "\r\n";
  if (!key.empty())
    req += "Idempotency-Key: " + key + "\r\n";
  // The blank line ends the headers, so the key has to be added before it. The request leaves from
  // the address in `from`; on Linux all of 127.x.x.x is loopback, so one machine can play several
  // callers.
  return svc.rawRequest(req + "\r\n" + text, from);
}

// Counts orders as the shop's console lists them, so a test can see what was filed and not just
// what was answered.
size_t ordersOf(ServiceProcess &svc, const Open &o) { return svc.get("/api/store/orders", o.shop.access).body["orders"].size(); }

TEST(StoreDoorsLimited, OneAddressRotatingPhonesRunsOutWhileOtherCustomersStillOrder) {
  // The address limit of 3 is well under the store's 10, so the flood meets the address limit
  // first.
  ServiceProcess svc({"--door-per-address", "3", "--door-per-store", "10", "--wait-unit-ms", "36"});
  Open o = openStore(svc, "doors-flood");
  // One outsider, a new phone for every order.
  std::vector<int> flood;
  // Phones 9822200010 to 9822200021, no two alike, so no limit per phone can explain a refusal.
  for (int i = 0; i < 12; ++i)
    flood.push_back(checkoutFrom(svc, o, "127.0.0.2", orderBody(o, "98222000" + std::to_string(10 + i))).status);
  EXPECT_EQ(flood, std::vector<int>({201, 201, 201, 429, 429, 429, 429, 429, 429, 429, 429, 429}));
  Answer last = checkoutFrom(svc, o, "127.0.0.2", orderBody(o, "9822200099"));
  EXPECT_EQ(last.body.value("message", "").rfind("Too many orders from this network just now. Wait ", 0), 0u) << last.raw;
  // Real customers elsewhere are served, and the console holds only what the outsider got in.
  for (const auto &[from, phone] : {std::pair{"127.0.0.3", "9833300001"}, {"127.0.0.4", "9833300002"}}) {
    Answer a = checkoutFrom(svc, o, from, orderBody(o, phone));
    EXPECT_EQ(a.status, 201) << from << ": " << a.raw;
  }
  // Three from the flood and one from each of the two customers. Had the ten refused tries counted
  // towards the store's 10, those customers would have been turned away.
  EXPECT_EQ(ordersOf(svc, o), 5u);
}

TEST_F(StoreDoors, OneOrderAskedFiveTimesAtOnceIsFiledOnce) {
  Open o = openStore(svc(), "doors-replay");
  struct Case {
    const char *what;
    // How the five tries differ: by caller address, by carrying an order key at all, by a new key
    // each try, and by new notes each try.
    bool eachFromItsOwnAddress, keyed, keyEachTry, bodyEachTry;
    size_t orders;
  };
  // With a key, the key decides: one key is one order even when the notes change, and five keys
  // are five orders for one body. Without a key, the body and the caller's address together
  // decide.
  const Case cases[] = {
      {"the same body five times", false, false, false, false, 1},
      {"the same key, the notes retyped each time", false, true, false, true, 1},
      {"the same body under five keys", false, true, true, false, 5},
      {"five bodies differing in their notes", false, false, false, true, 5},
      {"the same body from five callers", true, false, false, false, 5},
  };
  int n = 0;
  for (const auto &c : cases) {
    // A new phone for each case, 9844400010 then 9844400011 and so on, keeps one case's order from
    // passing for a repeat of another's.
    const std::string phone = "98444000" + std::to_string(10 + n++);
    // The cases share a store, so each is measured by how many orders it adds.
    const size_t before = ordersOf(svc(), o);
    // Sized before the threads start: each writes only its own slot, so no lock is needed and
    // nothing is moved under them.
    std::vector<Answer> got(5);
    std::vector<std::thread> tries;
    for (int i = 0; i < 5; ++i)
      tries.emplace_back([&, i] {
        const std::string from = "127.0.1." + std::to_string(c.eachFromItsOwnAddress ? 10 + i : n);
        const json body = orderBody(o, phone, {{"deliveryNotes", c.bodyEachTry ? "try " + std::to_string(i) : "ring twice"}});
        const std::string key = !c.keyed ? "" : c.keyEachTry ? phone + "-" + std::to_string(i) : phone;
        got[i] = checkoutFrom(svc(), o, from, body, key);
      });
    // Every thread is joined before got is read, and before the variables they refer to go out of
    // scope.
    for (auto &t : tries)
      t.join();
    std::set<std::string> ids;
    for (const auto &a : got) {
      EXPECT_EQ(a.status, 201) << c.what << ": " << a.raw.substr(0, 300);
      // The answer is const here, and looking up a missing key in const JSON is undefined, so a
      // failed answer must not be asked for its order.
      if (a.status == 201)
        ids.insert(a.body["order"].value("orderId", ""));
    }
    // The set folds repeated ids into one. A repeat must be answered 201 with the first order's
    // id, not with an error.
    EXPECT_EQ(ids.size(), c.orders) << c.what << ": every ask answered with the order it made";
    EXPECT_EQ(ordersOf(svc(), o) - before, c.orders) << c.what;
  }
  // The phone, address and body are new and well formed, so the key of 101 characters is what gets
  // refused.
  Answer longKey = checkoutFrom(svc(), o, "127.0.1.99", orderBody(o, "9844400099"), std::string(101, 'k'));
  EXPECT_EQ(longKey.status, 400) << longKey.raw;
}

// Up to 12 tries of `body` at `path`: the answers' statuses.
std::vector<int> guesses(ServiceProcess &svc, const std::string &path, const json &body, const std::string &token = {}) {
  std::vector<int> out;
  // All twelve go out one after the other, with no pause for a wait and no stop at the first 429.
  for (int i = 0; i < 12; ++i)
    out.push_back(svc.post(path, body, token).status);
  return out;
}

// Adds a rider with the password riderIn signs in with, and returns the id of the first rider
// listed. That is the new one as long as the shop had none, so call it once for each store.
std::string addRider(ServiceProcess &svc, const Open &o, const std::string &phone) {
  Answer a = svc.post("/api/store/riders", {{"name", "Asha"}, {"phone", phone}, {"password", "secret1"}}, o.shop.access);
  EXPECT_EQ(a.status, 201) << a.raw;
  return a.body["riders"][0].value("id", "");
}

std::string riderIn(ServiceProcess &svc, const std::string &phone) {
  Answer a = svc.post("/rider/api/login", {{"phone", phone}, {"password", "secret1"}});
  EXPECT_EQ(a.status, 200) << a.raw;
  return a.body.value("token", "");
}

TEST_F(StoreDoors, RiderPasswordsAndDoorCodesMeetTheShopsWaits) {
  Open o = openStore(svc(), "doors-guesses");
  const std::string rid = addRider(svc(), o, "7000000101");
  // Signed in before the guessing starts: afterwards even the right password gets a 429, and the
  // delivery steps below need this token.
  const std::string tok = riderIn(svc(), "7000000101");

  // Four wrong passwords are free; then each waits longer, and while a wait lasts even the right one is not checked.
  std::vector<int> wrong = guesses(svc(), "/rider/api/login", {{"phone", "7000000101"}, {"password", "guess"}});
  // Five and not four: the guess after the free ones is still checked, and a 429 can come from the
  // sixth on.
  EXPECT_EQ(std::vector<int>(wrong.begin(), wrong.begin() + 5), std::vector<int>(5, 401));
  EXPECT_GT(std::count(wrong.begin(), wrong.end(), 429), 0);
  Answer right = svc().post("/rider/api/login", {{"phone", "7000000101"}, {"password", "secret1"}});
  EXPECT_EQ(right.status, 429) << right.raw;
  EXPECT_FALSE(right.retryAfter.empty());

  // Door codes count per order.
  Answer placed = checkout(svc(), o, "9811100031");
  ASSERT_EQ(placed.status, 201) << placed.raw;
  const std::string id = placed.body["order"]["orderId"], otp = placed.body["order"]["otp"];
  // The order has to be accepted, given to this rider and collected before a door code can be
  // tried on it.
  ASSERT_EQ(svc().put("/api/store/orders/" + id + "/status", {{"status", "accepted"}, {"reason", ""}}, o.shop.access).status, 200);
  ASSERT_EQ(svc().post("/api/store/orders/" + id + "/rider", {{"riderId", rid}}, o.shop.access).status, 200);
  ASSERT_EQ(svc().post("/rider/api/orders/" + id + "/collect", json::object(), tok).status, 200);
  std::string bad = otp;
  // Moves the first digit up by one, with 9 going to 0: 4711 becomes 5711 and 9711 becomes 0711.
  // The code stays all digits and of the same length, and is sure to be wrong.
  bad[0] = bad[0] == '9' ? '0' : bad[0] + 1;
  std::vector<int> codes = guesses(svc(), "/rider/api/orders/" + id + "/deliver", {{"otp", bad}}, tok);
  EXPECT_EQ(std::vector<int>(codes.begin(), codes.begin() + 5), std::vector<int>(5, 400));
  EXPECT_GT(std::count(codes.begin(), codes.end(), 429), 0);
  Answer door = svc().post("/rider/api/orders/" + id + "/deliver", {{"otp", otp}}, tok);
  EXPECT_EQ(door.status, 429) << door.raw;
  // The wording ties this wait to the order's codes and not to the rider's password guesses
  // earlier in the test.
  EXPECT_NE(door.body.value("message", "").find("wrong codes for this order"), std::string::npos) << door.raw;
  // Even the right code, given during a wait, must leave the order undelivered.
  EXPECT_EQ(svc().get("/api/store/orders/" + id, o.shop.access).body["order"]["orderStatus"], "out_for_delivery");
}

TEST_F(StoreDoors, AnUnknownPhoneMeetsTheSameWaitsAsARidersWrongPassword) {
  Open o = openStore(svc(), "doors-unknown");
  addRider(svc(), o, "7000000501");
  struct Case {
    const char *what, *phone;
  };
  std::vector<std::vector<int>> seen;
  // No test here adds a rider with 7000000599, which matters because the service is shared.
  for (const auto &c : {Case{"a rider's phone, a wrong password", "7000000501"}, Case{"a phone nobody has", "7000000599"}}) {
    seen.push_back(guesses(svc(), "/rider/api/login", {{"phone", c.phone}, {"password", "guess"}}));
    EXPECT_EQ(std::vector<int>(seen.back().begin(), seen.back().begin() + 5), std::vector<int>(5, 401)) << c.what;
    EXPECT_GT(std::count(seen.back().begin(), seen.back().end(), 429), 0) << c.what;
  }
  // Compares all twelve statuses in order, so a wait that began one try earlier for either phone
  // would fail here.
  EXPECT_EQ(seen[0], seen[1]) << "the answers do not tell a rider's phone from an unknown one";
}

// Moves the rider's sessions' last use back by `ms` in the file itself, as time would.
void ageSessions(ServiceProcess &svc, const std::string &rid, int64_t ms) {
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(svc.dbFile().c_str(), &db), SQLITE_OK);
  // The service has the same file open. Waiting up to five seconds for its lock avoids failing at
  // once with SQLITE_BUSY.
  sqlite3_busy_timeout(db, 5000);
  const std::string sql = "UPDATE records SET updated_ms = updated_ms - " + std::to_string(ms) +
                          " WHERE coll = 'rider-sessions' AND json_extract(doc, '$.riderId') = '" + rid + "'";
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  // Exactly one row: none would mean nothing was aged and the test proved nothing, and more would
  // mean the rider had a second session.
  EXPECT_EQ(sqlite3_changes(db), 1);
  sqlite3_close(db);
}

TEST_F(StoreDoors, ARiderSessionEndsWhenLeftUnusedForTheTokensLifetime) {
  Open o = openStore(svc(), "doors-aged");
  // Kept in 64 bits because 30 days are 2,592,000,000 ms, more than a 32-bit int holds.
  const int64_t day = 24LL * 3600 * 1000; // the service's tokens last 30 days unused
  const std::string kept = addRider(svc(), o, "7000000201");
  const std::string tok = riderIn(svc(), "7000000201");
  ageSessions(svc(), kept, 29 * day);
  ASSERT_EQ(svc().put("/rider/api/duty", {{"onDuty", true}}, tok).status, 200) << "29 days unused: still on";
  // If the request above had not renewed the session it would now be 58 days old and the next call
  // would fail.
  ageSessions(svc(), kept, 29 * day);
  ASSERT_EQ(svc().put("/rider/api/duty", {{"onDuty", true}}, tok).status, 200) << "the last use started the 30 days again";
  // One second past the 30 days, so the session is over the limit and not right on it.
  ageSessions(svc(), kept, 30 * day + 1000);
  Answer ended = svc().put("/rider/api/duty", {{"onDuty", true}}, tok);
  EXPECT_EQ(ended.status, 401) << ended.raw;
  EXPECT_EQ(ended.body.value("code", ""), "SIGNED_OUT");
  EXPECT_FALSE(riderIn(svc(), "7000000201").empty()) << "signing in again starts a new one";
}

TEST_F(StoreDoors, ThePublicLookupsReadAnIndexNotEveryShopsRecords) {
  openStore(svc(), "doors-plans"); // the service has opened its file and made what it keeps
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(svc().dbFile().c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  // The plans are read for these texts as written here, so a lookup that changes in the service
  // has to be changed here too for the test to keep its meaning.
  const char *lookups[] = {
      "SELECT shop, doc FROM records WHERE coll = 'store' AND json_extract(doc, '$.slug') = ?",
      "SELECT shop, doc FROM records WHERE coll = 'store-riders' AND json_extract(doc, '$.phone') = ?",
      "SELECT shop FROM records WHERE coll = 'store-riders' AND json_extract(doc, '$.phone') = ? AND id <> ?",
      "DELETE FROM records WHERE coll = 'rider-sessions' AND json_extract(doc, '$.riderId') = ?",
      "SELECT 1 FROM records WHERE shop = ? AND coll = 'store-customers' AND json_extract(doc, '$.phone') = ?",
  };
  for (const char *sql : lookups) {
    sqlite3_stmt *st = nullptr;
    // The placeholders can stay unbound, since EXPLAIN QUERY PLAN describes how the statement
    // would run without running it.
    ASSERT_EQ(sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + std::string(sql)).c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
    std::string plan;
    // Column 3 of each plan row is the readable detail, such as a SEARCH with its index or a SCAN.
    while (sqlite3_step(st) == SQLITE_ROW)
      plan += std::string(reinterpret_cast<const char *>(sqlite3_column_text(st, 3))) + "; ";
    sqlite3_finalize(st);
    EXPECT_EQ(plan.find("SCAN"), std::string::npos) << sql << " → " << plan;
    // The records_ prefix matters: an index SQLite makes by itself for a key is named
    // sqlite_autoindex_ and would not match.
    EXPECT_NE(plan.find("USING INDEX records_"), std::string::npos) << sql << " → " << plan;
    EXPECT_EQ(plan.find("records_list"), std::string::npos) << "not every row of the shop: " << sql << " → " << plan;
  }
  sqlite3_close(db);
}

TEST_F(StoreDoors, BlanksAScheduleWithSpacesPicturesLinksAndAnotherShopsRider) {
  Open o = openStore(svc(), "doors-small");
  const std::string &t = o.shop.access;
  // A reason or a rejection of white space alone says nothing.
  Answer placed = checkout(svc(), o, "9811100041", {{"items", {{{"productId", o.rx}, {"qty", 1}}}}, {"prescription", {{"images", {png(64)}}}}});
  ASSERT_EQ(placed.status, 201) << placed.raw;
  const std::string id = placed.body["order"]["orderId"];
  // The note is there and not empty, so only a check that strips white space finds it blank. The
  // order was placed while the store still took prescriptions, which the test turns off further
  // down.
  EXPECT_EQ(svc().put("/api/store/orders/" + id + "/prescription", {{"status", "rejected"}, {"note", "\t\n\r"}}, t).status, 400);
  EXPECT_EQ(svc().put("/api/store/orders/" + id + "/status", {{"status", "cancelled"}, {"reason", "\t\n\r\v\f "}}, t).status, 400);
  EXPECT_EQ(checkout(svc(), o, "9811100041", {{"customerName", "\r\n\t"}}).status, 400);
  EXPECT_EQ(checkout(svc(), o, "9811100041", {{"address", " \r\n"}}).status, 400);

  // " H " is schedule H, as the page reads it: kept off a store that takes no prescriptions.
  ASSERT_EQ(svc().post("/api/store/setup", {{"slug", o.slug}, {"sellsPrescription", false}}, t).status, 200);
  // Compared with its blanks left on, " H " would not equal "H", and the medicine could be listed
  // like any other.
  json h = {{"name", "Zolfresh 10"}, {"sellingPrice", 40}, {"quantity", 5}, {"extra", {{"app", "pharmacy"}, {"schedule", " H "}}}};
  const std::string zol = svc().post("/api/products", h, t).body["product"]["_id"];
  EXPECT_EQ(svc().put("/api/store/products/" + zol, {{"onStore", true}}, t).status, 409);

  // Pictures are pictures of the store's, links carry no quote or bracket, and the footer keeps only its own fields.
  json design = svc().get("/api/store/themes", t).body["defaults"];
  struct Case {
    const char *what;
    // A JSON pointer to the value to replace, such as /hero/ctaLink for ctaLink inside hero.
    const char *path;
    json value;
  };
  const Case refused[] = {
      {"a picture behind the top that runs script", "/tokens/headerImage", "javascript:alert(1)"},
      {"a link that ends its attribute", "/nav/links", {{{"label", "Offers"}, {"href", "https://shop.example/\"onmouseover=\"alert(1)"}}}},
      {"a link that opens a tag", "/hero/ctaLink", "/offers<script>"},
      {"a link with a single quote", "/hero/ctaLink", "/offers'x"},
  };
  for (const auto &c : refused) {
    json bad = design;
    bad[json::json_pointer(c.path)] = c.value;
    EXPECT_EQ(svc().put("/api/store/design", bad, t).status, 400) << c.what;
  }
  json withFooterLinks = design;
  withFooterLinks["tokens"]["headerImage"] = "http://127.0.0.1:4000/storefront/api/store/image/ab12cd34";
  // Unlike the cases above, this script link doesn't get the design refused: the footer has no
  // such field, so the save succeeds and the links are dropped.
  withFooterLinks["footer"]["links"] = {{{"label", "x"}, {"href", "javascript:alert(1)"}}};
  ASSERT_EQ(svc().put("/api/store/design", withFooterLinks, t).status, 200);
  // Read back from the store, because the 200 alone doesn't show what was kept.
  json kept = svc().get("/api/store/my", t).body["store"]["design"];
  EXPECT_FALSE(kept["footer"].contains("links")) << kept["footer"].dump();
  EXPECT_EQ(kept["tokens"]["headerImage"], withFooterLinks["tokens"]["headerImage"]);
  // The picture has the same form as the one accepted for a category below, which leaves the quote
  // in the link as the reason.
  EXPECT_EQ(svc().put("/api/store/banners", {{"banners", {{{"image", "local://ab12cd34ef"}, {"link", "/x\"y"}}}}}, t).status, 400);
  json cat = {{"name", "Fever"}, {"slug", "fever"}, {"image", "javascript:alert(1)"}, {"productIds", json::array()}};
  EXPECT_EQ(svc().put("/api/store/categories", {{"categories", {cat}}}, t).status, 400);
  // Only the picture changes between the two saves, so it was the reason for the 400.
  cat["image"] = "local://ab12cd34ef";
  EXPECT_EQ(svc().put("/api/store/categories", {{"categories", {cat}}}, t).status, 200);

  // A number riding for another shop is refused, saying so.
  addRider(svc(), o, "7000000301");
  Open other = openStore(svc(), "doors-small-2");
  // Posted directly because addRider expects a 201. The two shops have separate accounts, so the
  // clash is found across shops.
  Answer taken = svc().post("/api/store/riders", {{"name", "Ravi"}, {"phone", "7000000301"}, {"password", "secret1"}}, other.shop.access);
  EXPECT_EQ(taken.status, 409);
  EXPECT_NE(taken.body.value("message", "").find("of another shop"), std::string::npos) << taken.raw;
}

} // namespace
