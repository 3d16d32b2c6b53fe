// The store's own set-up over real HTTP: coupons and delivery charges as the
// checkout applies them, the shelf of categories refused by its faults,
// Razorpay keys refused whole, secrets never kept or logged in the clear, and
// prescriptions switched off taking those medicines off the store.
#include "shared_service.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace svctest;

namespace {

// The suite's own type as template argument gives it its own instantiation of the base class.
// Tests here stay apart by signing up their own shops under slugs used once in the suite, so a new
// test needs a fresh slug.
class StoreSetup : public SharedService<StoreSetup> {};

struct Open {
  Shop shop;
  std::string slug, dolo, alprax;
};

// A shop whose open store sells Dolo at 100 and takes prescriptions (Alprax is H1).
Open openStore(ServiceProcess &svc, const std::string &slug, json shipping = json::object()) {
  Open o{signUp(svc), slug, "", ""};
  const std::string &t = o.shop.access;
  // A price of 100 keeps the expected totals easy to work out. The quantity matches the single
  // batch's 500, far above what a test orders, so no case fails for lack of stock.
  auto med = [&](const char *name, const char *schedule) {
    json p = {{"name", name}, {"sellingPrice", 100}, {"mrp", 110}, {"gstRate", "12%"}, {"quantity", 500},
              {"extra", {{"app", "pharmacy"}, {"schedule", schedule}, {"batches", {{{"batchNo", "B1"}, {"expiryDate", "10/29"}, {"stock", 500}}}}}}};
    // get<std::string>() throws on null, so a refused product stops the test here and not later,
    // on a path with its id missing.
    return svc.post("/api/products", p, t).body["product"]["_id"].get<std::string>();
  };
  o.dolo = med("Dolo 650", "");
  o.alprax = med("Alprax 0.5", "H1");
  // 201 answers a first set-up; the same path answers 200 when a test later changes the settings.
  // Prescriptions must be on before Alprax goes on the store, since with them off that call gets
  // 409. The 40 is the rider's charge the delivery cases expect.
  EXPECT_EQ(svc.post("/api/store/setup", {{"slug", slug}, {"storeName", "City Medicos"}, {"sellsPrescription", true}, {"deliveryCharge", 40}}, t).status, 201);
  for (const auto &id : {o.dolo, o.alprax})
    EXPECT_EQ(svc.put("/api/store/products/" + id, {{"onStore", true}}, t).status, 200);
  EXPECT_EQ(svc.put("/api/store/toggle", json::object(), t).body["isActive"], true);
  if (!shipping.empty()) {
    Answer a = svc.put("/api/store/shipping", shipping, t);
    EXPECT_EQ(a.status, 200) << a.raw;
  }
  return o;
}

Answer checkout(ServiceProcess &svc, const Open &o, int qty, json extra = json::object()) {
  json body = {{"customerName", "Meena"}, {"customerPhone", "9876543210"}, {"address", "12 MG Road"}, {"pincode", "781001"},
               {"paymentMethod", "cod"}, {"items", {{{"productId", o.dolo}, {"qty", qty}}}}};
  // Each call is an order of its own, not the last one asked again.
  static int placed = 0;
  body["deliveryNotes"] = "order " + std::to_string(++placed);
  // This goes last so that a caller's keys win over the defaults. It replaces whole top-level
  // values: a pincode in extra takes the place of 781001, and a couponCode is simply added.
  body.update(extra);
  return svc.post("/storefront/api/" + o.slug + "/orders", body);
}

std::string addCoupon(ServiceProcess &svc, const Open &o, json c) {
  Answer a = svc.post("/api/store/coupons", c, o.shop.access);
  EXPECT_EQ(a.status, 201) << a.raw;
  return a.body["coupon"]["_id"];
}

TEST_F(StoreSetup, TheCheckoutAppliesACouponOnlyWhenItIsOnInDateAboveItsMinimumAndNotUsedUp) {
  Open o = openStore(svc(), "coupon-shop");
  const std::string &t = o.shop.access;
  addCoupon(svc(), o, {{"code", "CAP10"}, {"discountType", "percent"}, {"discountValue", 10}, {"maxDiscount", 25}, {"minOrderAmount", 0}});
  addCoupon(svc(), o, {{"code", "FLAT500"}, {"discountType", "flat"}, {"discountValue", 500}});
  addCoupon(svc(), o, {{"code", "MIN499"}, {"discountType", "flat"}, {"discountValue", 50}, {"minOrderAmount", 499}});
  const std::string once = addCoupon(svc(), o, {{"code", "ONCE"}, {"discountType", "flat"}, {"discountValue", 10}, {"usageLimit", 1}});
  const std::string off = addCoupon(svc(), o, {{"code", "OFF"}, {"discountType", "flat"}, {"discountValue", 10}});
  addCoupon(svc(), o, {{"code", "PAST"}, {"discountType", "flat"}, {"discountValue", 10}});
  ASSERT_EQ(svc().put("/api/store/coupons/" + off, {{"isActive", false}}, t).status, 200);
  // A coupon's last day can only pass with time: moved back in the file itself.
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(svc().dbFile().c_str(), &db), SQLITE_OK);
  // The service is still running on this file, so the update may meet its lock; SQLite then waits
  // up to 5000 ms instead of failing at once as busy.
  sqlite3_busy_timeout(db, 5000);
  // The row is found by collection and code, with no shop named, so PAST has to stay this test's
  // own code. sqlite3_exec also answers OK when no row matches; the PAST case below is what proves
  // the day was moved.
  ASSERT_EQ(sqlite3_exec(db, "UPDATE records SET doc = json_set(doc, '$.validTo', '2020-01-31') WHERE coll = 'store-coupons' AND json_extract(doc, '$.code') = 'PAST'", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  // A null words means the order is taken and its total is compared; otherwise the message is.
  // Totals leave out the delivery charge of 40: five units with MIN499 are 500 - 50 = 450, while
  // four are 400, under the minimum of 499, and are refused.
  struct Case { const char *code; int qty; int status; double total; const char *words; };
  const Case cases[] = {
      {"cap10", 5, 201, 475, nullptr},  // 10% of 500 is 50, capped at 25; typed in lower case
      {"FLAT500", 2, 201, 0, nullptr},  // at most the goods
      {"MIN499", 4, 409, 0, "The coupon MIN499 is for orders above ₹499.00."},
      {"MIN499", 5, 201, 450, nullptr},
      {"ONCE", 1, 201, 90, nullptr},
      {"ONCE", 1, 409, 0, "The coupon ONCE has been used up."},
      {"OFF", 1, 409, 0, "The coupon OFF is switched off."},
      {"PAST", 1, 409, 0, "The coupon PAST ended on 31-01-2020."},
      {"NOPE", 1, 404, 0, "There is no coupon NOPE on this store — check the code."},
  };
  // The rows run in order against one shop, and the order counts: the first ONCE order takes up
  // the coupon's single use, so the second is refused. ASSERT stops at a wrong status because
  // later rows may depend on it.
  for (const auto &c : cases) {
    Answer a = checkout(svc(), o, c.qty, {{"couponCode", c.code}});
    ASSERT_EQ(a.status, c.status) << c.code << ' ' << a.raw;
    if (c.words)
      EXPECT_EQ(a.body["message"], c.words);
    else
      EXPECT_EQ(a.body["order"]["total"], c.total) << c.code;
  }
  json listed = svc().get("/api/store/coupons", t).body["coupons"];
  for (const auto &c : listed) {
    if (c["_id"] == once) {
      // One, although ONCE was tried twice: a refused order must not count as a use.
      EXPECT_EQ(c["usedCount"], 1);
    }
  }
  // The order keeps the code and what it took off, for its page.
  json orders = svc().get("/api/store/orders?limit=200", t).body["orders"];
  // Without seen, the loop would pass unchecked if no order carried the code. The customer typed
  // cap10, so finding CAP10 also shows that the order keeps the coupon's own spelling.
  bool seen = false;
  for (const auto &ord : orders)
    if (ord["couponCode"] == "CAP10") {
      seen = true;
      EXPECT_EQ(ord["couponDiscount"], 25);
    }
  EXPECT_TRUE(seen);
  // A new coupon is refused a past day, a percentage over 100, a taken code.
  EXPECT_EQ(svc().post("/api/store/coupons", {{"code", "OLD"}, {"discountType", "flat"}, {"discountValue", 5}, {"validTo", "2020-01-01"}}, t).status, 400);
  EXPECT_EQ(svc().post("/api/store/coupons", {{"code", "BIG"}, {"discountType", "percent"}, {"discountValue", 101}}, t).status, 400);
  EXPECT_EQ(svc().post("/api/store/coupons", {{"code", "ONCE"}, {"discountType", "flat"}, {"discountValue", 5}}, t).status, 400);
}

TEST_F(StoreSetup, TheDeliveryChargeFollowsTheRidersPincodesTheCourierAndTheFreeLine) {
  struct Case { const char *name; json shipping; const char *pin; int qty; int status; double charge; };
  // The rows with this courier have no localPincodes, so nearness goes by its pickup pincode:
  // 781039 shares 781 with 781001 and pays the rider's 40, while 110001 pays the courier's 120 or
  // is refused. In the last row 3 units make 300, over the free line of 250, so the 120 becomes 0.
  const json courier = {{"enabled", true}, {"env", "mock"}, {"pickupPincode", "781001"}};
  const Case cases[] = {
      {"listed", {{"mode", "both"}, {"localPincodes", "781001, 781005"}}, "781005", 1, 201, 40},
      {"unlisted, no courier", {{"mode", "both"}, {"localPincodes", "781001 781005"}}, "781006", 1, 409, 0},
      {"same first three", {{"mode", "self"}, {"delhivery", courier}}, "781039", 1, 201, 40},
      {"beyond, courier on", {{"mode", "both"}, {"panIndia", true}, {"courierCharge", 120}, {"delhivery", courier}}, "110001", 1, 201, 120},
      {"beyond, courier off", {{"mode", "both"}, {"panIndia", false}, {"courierCharge", 120}, {"delhivery", courier}}, "110001", 1, 409, 0},
      {"free above", {{"mode", "both"}, {"panIndia", true}, {"courierCharge", 120}, {"freeAbove", 250}, {"delhivery", courier}}, "110001", 3, 201, 0},
  };
  int n = 0;
  for (const auto &c : cases) {
    // A new shop for each row keeps one row's shipping settings from carrying over to the next.
    Open o = openStore(svc(), "ship-" + std::to_string(++n), c.shipping);
    Answer a = checkout(svc(), o, c.qty, {{"pincode", c.pin}});
    ASSERT_EQ(a.status, c.status) << c.name << ' ' << a.raw;
    if (c.status == 201)
      EXPECT_EQ(a.body["order"]["deliveryCharge"], c.charge) << c.name;
    else
      EXPECT_EQ(a.body["message"], std::string("We do not deliver to ") + c.pin + ".") << c.name;
  }
  // Below the smallest order nothing is placed.
  Open o = openStore(svc(), "ship-min");
  // One Dolo makes 100 of goods, below the 150 set here, so the order stops at the minimum.
  ASSERT_EQ(svc().post("/api/store/setup", {{"slug", o.slug}, {"minOrderAmount", 150}}, o.shop.access).status, 200);
  Answer small = checkout(svc(), o, 1);
  EXPECT_EQ(small.status, 409);
  EXPECT_EQ(small.body["message"], "The smallest order on this store is ₹150.00 — add a little more.");
}

TEST_F(StoreSetup, TheShelfIsRefusedWholeForEachFault) {
  Open o = openStore(svc(), "shelf-shop");
  const std::string &t = o.shop.access;
  // Builds a sound category and then overwrites single keys from extra, so a row below breaks one
  // thing at a time.
  auto cat = [](const char *name, const char *slug, json extra = json::object()) {
    json c = {{"name", name}, {"slug", slug}, {"subcategories", json::array()}, {"productIds", json::array()}, {"subProducts", json::object()}};
    c.update(extra);
    return c;
  };
  // A sound shelf is saved first, so the end of the test can show that the refused saves left it
  // as it was.
  ASSERT_EQ(svc().put("/api/store/categories", {{"categories", {cat("Fever", "fever", {{"productIds", {o.dolo}}})}}}, t).status, 200);
  const json faults[] = {
      json::array({cat("", "blank")}),
      json::array({cat("Fever", "fever"), cat("fever", "fever-2")}),
      json::array({cat("Fever", "Fever Page")}),
      json::array({cat("Fever", "fever"), cat("Cold", "fever")}),
      json::array({cat("Fever", "fever", {{"subcategories", {"Tablets", "tablets"}}})}),
      json::array({cat("Fever", "fever", {{"productIds", {"someone-elses"}}})}),
  };
  for (const auto &f : faults) {
    Answer a = svc().put("/api/store/categories", {{"categories", f}}, t);
    EXPECT_EQ(a.status, 400) << f.dump();
    EXPECT_FALSE(a.body["message"].get<std::string>().empty());
  }
  // Another shop's medicine is not this shop's either.
  Open other = openStore(svc(), "shelf-other");
  EXPECT_EQ(svc().put("/api/store/categories", {{"categories", {cat("Fever", "fever", {{"productIds", {other.dolo}}})}}}, t).status, 400);
  json kept = svc().get("/api/store/categories", t).body["categories"];
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]["productIds"], json::array({o.dolo}));
}

TEST_F(StoreSetup, KeysAreRefusedWholeAndNoSecretIsKeptOrLoggedInTheClear) {
  Open o = openStore(svc(), "pay-shop");
  const std::string &t = o.shop.access;
  const std::string token = "dlv-token-93c1ad", webhook = "whsec-77ab21f0", keySecret = "rzp-secret-4410bc";
  // This save turns online payment on, and the keys cannot be checked with Razorpay here. The
  // refusal must also drop the parts that have nothing to do with the keys: cod set to false and
  // the webhook secret, which is taken further down when sent without keys.
  Answer refused = svc().put("/api/store/payments", {{"paymentMethods", {{"cod", false}, {"online", true}}}, {"apiKey", "rzp_test_1"},
                                                     {"apiSecret", keySecret}, {"webhookSecret", webhook}}, t);
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.body["message"], "Razorpay cannot be reached from this computer — the keys were not checked or kept.");
  json p = svc().get("/api/store/payments", t).body["payments"];
  EXPECT_EQ(p["paymentMethods"], json({{"cod", true}, {"online", false}}));
  EXPECT_FALSE(p["hasKeys"].get<bool>());
  EXPECT_FALSE(p["hasWebhookSecret"].get<bool>()) << "nothing of a refused save is kept";

  Answer saved = svc().put("/api/store/payments", {{"paymentMethods", {{"cod", true}, {"online", false}}}, {"webhookSecret", webhook}}, t);
  ASSERT_EQ(saved.status, 200) << saved.raw;
  EXPECT_TRUE(saved.body["payments"]["hasWebhookSecret"].get<bool>());
  // Whatever stands before /storefront/ is cut off below, so the hook is posted to the service
  // under test.
  const std::string url = saved.body["payments"]["webhookUrl"];
  ASSERT_NE(url.find("/storefront/"), std::string::npos) << url;
  Answer hook = svc().post(url.substr(url.find("/storefront/")), json::object());
  EXPECT_EQ(hook.body["message"], "Razorpay is not connected on this computer.");
  ASSERT_EQ(svc().put("/api/store/shipping", {{"delhivery", {{"token", token}}}}, t).status, 200);

  // In SQLite's write-ahead mode recent commits can sit in the -wal file before they reach the
  // main one, so both are searched, along with the lines the service wrote.
  std::string everything = fileBytes(svc().dbFile()) + fileBytes(svc().dbFile().string() + "-wal");
  for (const auto &line : svc().lines())
    everything += line;
  // keySecret came in a save that was refused; it is searched for too, since a refused request
  // could still leave a trace.
  for (const auto &secret : {token, webhook, keySecret})
    EXPECT_EQ(everything.find(secret), std::string::npos) << secret;
  EXPECT_EQ(svc().get("/api/store/my", t).raw.find(webhook), std::string::npos);
}

TEST_F(StoreSetup, PrescriptionsOffTakeAnH1MedicineOffTheStoreAndOnLetsItBack) {
  Open o = openStore(svc(), "rx-shop");
  const std::string &t = o.shop.access;
  ASSERT_EQ(svc().post("/api/store/setup", {{"slug", o.slug}, {"sellsPrescription", false}}, t).status, 200);
  EXPECT_EQ(svc().get("/api/store/my", t).body["store"]["selectedProductIds"], json::array({o.dolo}));
  // Leaving the store's list is not enough: while prescriptions are off, the medicine's own call
  // must not put it back either.
  EXPECT_EQ(svc().put("/api/store/products/" + o.alprax, {{"onStore", true}}, t).status, 409);
  ASSERT_EQ(svc().post("/api/store/setup", {{"slug", o.slug}, {"sellsPrescription", true}}, t).status, 200);
  EXPECT_EQ(svc().put("/api/store/products/" + o.alprax, {{"onStore", true}}, t).status, 200);
  // The settings' own checks: a time is HH:MM, a number not below 0.
  EXPECT_EQ(svc().post("/api/store/setup", {{"slug", o.slug}, {"storeTimings", {{"open", "9am"}, {"close", "21:00"}}}}, t).status, 400);
  EXPECT_EQ(svc().post("/api/store/setup", {{"slug", o.slug}, {"deliveryCharge", -5}}, t).status, 400);
}

} // namespace
