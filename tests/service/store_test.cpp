// The online store over real HTTP: a storefront checkout taken to delivered
// files one bill and lowers each batch; back from delivered undoes both; a
// held order and a short batch are refused with nothing moved.
#include "shared_service.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <map>

using namespace svctest;

namespace {

// The suite gets its own instantiation of the base class. Each test signs up its own shop under a
// slug used once, which is why it can count bills and orders without meeting another test's.
class Store : public SharedService<Store> {};

// A shop with a store open on two medicines: one from two batches, one from one.
struct Open {
  Shop shop;
  std::string slug, dolo, amox;
};

json batchesOf(ServiceProcess &svc, const std::string &id, const std::string &token) {
  return svc.get("/api/products/" + id, token).body["product"]["extra"]["batches"];
}

// Gives -1 for a batch that is not in the list, so a lost batch cannot pass for one sold down to
// 0.
double stockOf(const json &batches, const std::string &no) {
  for (const auto &b : batches)
    if (b["batchNo"] == no)
      return b["stock"].get<double>();
  return -1;
}

// rx turns on two things together: Amoxyclav gets schedule H1 and the store sells prescriptions.
// Left off, Amoxyclav has a blank schedule and is ordered without a picture, like Dolo.
Open openStore(ServiceProcess &svc, const std::string &slug, bool rx = false) {
  Open o{signUp(svc), slug, "", ""};
  const std::string &t = o.shop.access;
  json dolo = {{"name", "Dolo 650"}, {"sellingPrice", 30}, {"mrp", 32}, {"gstRate", "12%"}, {"quantity", 20},
               {"extra", {{"app", "pharmacy"}, {"batches", {{{"batchNo", "D1"}, {"expiryDate", "10/28"}, {"stock", 20}, {"mrp", 32}, {"cost", 20}}}}}}};
  // A-NEW stands before A-OLD, so picking in list order and picking by expiry give different
  // results. A later test relies on A-OLD being at index 1. The quantity of 8 is both batches
  // together, 5 + 3, and the online price of 90 differs from the counter's 100.
  json amox = {{"name", "Amoxyclav 625"}, {"sellingPrice", 100}, {"mrp", 110}, {"gstRate", "12%"}, {"quantity", 8},
               {"extra", {{"app", "pharmacy"}, {"store", {{"price", 90}}}, {"schedule", rx ? "H1" : ""},
                          {"batches", {{{"batchNo", "A-NEW"}, {"expiryDate", "06/29"}, {"stock", 5}, {"cost", 60}},
                                       {{"batchNo", "A-OLD"}, {"expiryDate", "03/27"}, {"stock", 3}, {"cost", 55}}}}}}};
  o.dolo = svc.post("/api/products", dolo, t).body["product"]["_id"];
  o.amox = svc.post("/api/products", amox, t).body["product"]["_id"];
  Answer made = svc.post("/api/store/setup", {{"slug", slug}, {"storeName", "City Medicos"}, {"sellsPrescription", rx}, {"deliveryCharge", 40}}, t);
  EXPECT_EQ(made.status, 201) << made.raw;
  EXPECT_EQ(svc.put("/api/store/products/" + o.dolo, {{"onStore", true}}, t).status, 200);
  EXPECT_EQ(svc.put("/api/store/products/" + o.amox, {{"onStore", true}}, t).status, 200);
  EXPECT_EQ(svc.put("/api/store/toggle", json::object(), t).body["isActive"], true);
  return o;
}

// Places an order and returns it as the customer gets it, with its orderId and door code. By
// default it is 2 Dolo at 30 and 4 Amoxyclav at the online 90: 60 + 360 = 420 of goods. It expects
// 201, so tests that want a refusal post the order themselves.
json order(ServiceProcess &svc, const Open &o, json extra = json::object()) {
  json body = {{"customerName", "Meena"}, {"customerPhone", "98765 43210"}, {"address", "12 MG Road"}, {"pincode", "411001"},
               {"paymentMethod", "cod"}, {"items", {{{"productId", o.dolo}, {"qty", 2}}, {{"productId", o.amox}, {"qty", 4}}}}};
  // Each call is an order of its own, not the last one asked again.
  static int placed = 0;
  body["deliveryNotes"] = "order " + std::to_string(++placed);
  // Replaces whole top-level values: an items list in extra takes the place of both default lines
  // and is not added to them.
  body.update(extra);
  Answer a = svc.post("/storefront/api/" + o.slug + "/orders", body);
  EXPECT_EQ(a.status, 201) << a.raw;
  return a.body["order"];
}

// Asks for one step with the owner's token and returns the answer unchecked, since several tests
// want the step refused. The reason stays blank unless given, which matters for the steps that
// need one.
Answer move(ServiceProcess &svc, const Open &o, const std::string &id, const std::string &to, const std::string &reason = "") {
  return svc.put("/api/store/orders/" + id + "/status", {{"status", to}, {"reason", reason}, {"staffId", ""}, {"riderId", ""}}, o.shop.access);
}

// Lists the bills of the whole shop. A test's shop starts with none, so the size of this list is
// the number its own orders filed.
json bills(ServiceProcess &svc, const std::string &t) { return svc.get("/api/invoices", t).body["invoices"]; }

TEST_F(Store, DeliveredFilesOneBillAndLowersEachBatchAndBackUndoesBoth) {
  Open o = openStore(svc(), "city-medicos");
  const std::string &t = o.shop.access;
  const std::string id = order(svc(), o)["orderId"];
  json full = svc().get("/api/store/orders/" + id, t).body["order"];
  // Oldest expiry first: 3 from A-OLD, then 1 from A-NEW; the store's own price.
  EXPECT_EQ(full["items"][1]["picks"],
            json::array({{{"batchNo", "A-OLD"}, {"expiryDate", "03/27"}, {"qty", 3}}, {{"batchNo", "A-NEW"}, {"expiryDate", "06/29"}, {"qty", 1}}}));
  // 2 × 30 + 4 × 90 = 420. The delivery charge of 40 is not in the order's total; the bill further
  // down has it and comes to 460.
  EXPECT_EQ(full["total"], 420);
  EXPECT_EQ(full["otp"].get<std::string>().size(), 6u);

  for (const char *to : {"accepted", "packed", "out_for_delivery"})
    ASSERT_EQ(move(svc(), o, id, to).status, 200) << to;
  EXPECT_TRUE(bills(svc(), t).empty());
  Answer done = move(svc(), o, id, "delivered");
  ASSERT_EQ(done.status, 200) << done.raw;
  EXPECT_EQ(done.body["order"]["paymentStatus"], "paid");

  json filed = bills(svc(), t);
  ASSERT_EQ(filed.size(), 1u);
  EXPECT_EQ(filed[0]["grandTotal"], 460);
  EXPECT_EQ(filed[0]["invoiceId"], done.body["order"]["invoiceNo"]);
  EXPECT_EQ(filed[0]["items"].size(), 3u) << "one line per picked batch";
  // What was picked leaves the shelf: 3 - 3 = 0, 5 - 1 = 4 and 20 - 2 = 18. The medicine's own
  // quantity follows its batches, 8 - 4 = 4.
  EXPECT_EQ(stockOf(batchesOf(svc(), o.amox, t), "A-OLD"), 0);
  EXPECT_EQ(stockOf(batchesOf(svc(), o.amox, t), "A-NEW"), 4);
  EXPECT_EQ(stockOf(batchesOf(svc(), o.dolo, t), "D1"), 18);
  EXPECT_EQ(svc().get("/api/products/" + o.amox, t).body["product"]["quantity"], 4);

  // Back a step needs a reason; with one, the bill goes and the shelf is whole again.
  EXPECT_EQ(move(svc(), o, id, "out_for_delivery").status, 400);
  Answer back = move(svc(), o, id, "out_for_delivery", "Customer was out");
  ASSERT_EQ(back.status, 200) << back.raw;
  EXPECT_TRUE(bills(svc(), t).empty());
  EXPECT_EQ(stockOf(batchesOf(svc(), o.amox, t), "A-OLD"), 3);
  EXPECT_EQ(stockOf(batchesOf(svc(), o.amox, t), "A-NEW"), 5);
  EXPECT_EQ(stockOf(batchesOf(svc(), o.dolo, t), "D1"), 20);
  EXPECT_EQ(back.body["order"]["paymentStatus"], "pending");
  // The number of the removed bill has to go from the order too, which is then delivered a second
  // time below.
  EXPECT_FALSE(back.body["order"].contains("invoiceNo"));

  // Returned after delivery: a paid order's money is due back.
  ASSERT_EQ(move(svc(), o, id, "delivered").status, 200);
  Answer ret = move(svc(), o, id, "returned", "Wrong strength");
  ASSERT_EQ(ret.status, 200) << ret.raw;
  EXPECT_EQ(ret.body["order"]["refund"]["status"], "due");
  EXPECT_EQ(ret.body["order"]["refund"]["amount"], 460) << "the goods and the delivery charge, as the credit note gives back";
  EXPECT_EQ(bills(svc(), t).size(), 1u) << "a return keeps its bill; a credit note takes the goods back";
}

// Batches are picked when the order is placed and kept with it, and delivery holds to those picks.
// It wants 3 from A-OLD and is refused, even though A-NEW has enough to make up the difference.
TEST_F(Store, AShortBatchRefusesByNameAndNothingMoves) {
  Open o = openStore(svc(), "short-shelf");
  const std::string &t = o.shop.access;
  const std::string id = order(svc(), o)["orderId"];
  for (const char *to : {"accepted", "packed", "out_for_delivery"})
    ASSERT_EQ(move(svc(), o, id, to).status, 200);
  // The counter sold two of the old batch meanwhile.
  json p = svc().get("/api/products/" + o.amox, t).body["product"];
  // Index 1 is A-OLD, as openStore lists it. It goes from 3 to 1, and the quantity below from 8 to
  // 6 to match.
  p["extra"]["batches"][1]["stock"] = 1;
  ASSERT_EQ(svc().put("/api/products/" + o.amox, {{"extra", p["extra"]}, {"quantity", 6}}, t).status, 200);

  Answer refused = move(svc(), o, id, "delivered");
  EXPECT_EQ(refused.status, 409);
  EXPECT_NE(refused.body["message"].get<std::string>().find("Amoxyclav 625 batch A-OLD has only 1 left"), std::string::npos) << refused.raw;
  EXPECT_TRUE(bills(svc(), t).empty());
  // Dolo is the order's first line and had enough stock, so a delivery that lowered and kept one
  // line at a time would have taken its 2 before meeting the shortage.
  EXPECT_EQ(stockOf(batchesOf(svc(), o.dolo, t), "D1"), 20) << "the other medicine's batch is untouched";
  EXPECT_EQ(svc().get("/api/store/orders/" + id, t).body["order"]["orderStatus"], "out_for_delivery");
}

TEST_F(Store, AHeldOrderIsRefusedAcceptanceUntilItsPrescriptionIsApproved) {
  Open o = openStore(svc(), "rx-medicos", true);
  const std::string &t = o.shop.access;
  // Prescription medicines need a photo, and only a real picture passes.
  Answer bare = svc().post("/storefront/api/rx-medicos/orders",
                           {{"customerName", "Ravi"}, {"customerPhone", "9876500001"}, {"address", "4 Park St"},
                            {"items", {{{"productId", o.amox}, {"qty", 1}}}}});
  EXPECT_EQ(bare.status, 400);
  Answer svg = svc().post("/storefront/api/rx-medicos/orders",
                          {{"customerName", "Ravi"}, {"customerPhone", "9876500001"}, {"address", "4 Park St"},
                           {"items", {{{"productId", o.amox}, {"qty", 1}}}}, {"prescription", {{"images", {"data:image/png;base64,PHN2Zz48L3N2Zz4="}}}}});
  EXPECT_EQ(svg.status, 400) << "an SVG called a PNG";
  const std::string png = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
  const std::string id = order(svc(), o, {{"prescription", {{"images", {png}}}}})["orderId"];

  // A held order says why it waits, offers no next step and leaves cancelling as its one move.
  json held = svc().get("/api/store/orders/" + id, t).body["order"];
  EXPECT_EQ(held["hold"], "Check the prescription first");
  EXPECT_TRUE(held["next"].is_null());
  ASSERT_EQ(held["moves"].size(), 1u);
  EXPECT_EQ(held["moves"][0]["to"], "cancelled");
  // The moves list is what the shop is offered; asking for the step directly has to be refused as
  // well.
  Answer refused = move(svc(), o, id, "accepted");
  EXPECT_EQ(refused.status, 409);
  EXPECT_NE(refused.body["message"].get<std::string>().find("Check the prescription first"), std::string::npos);
  EXPECT_EQ(svc().get("/api/store/orders/" + id + "/prescription", t).body["prescription"]["images"][0], png);

  // A rejection needs a note, and a single space counts as none. The refused call leaves the
  // prescription undecided, so the next line can still approve it, with a blank note.
  EXPECT_EQ(svc().put("/api/store/orders/" + id + "/prescription", {{"status", "rejected"}, {"note", " "}}, t).status, 400);
  ASSERT_EQ(svc().put("/api/store/orders/" + id + "/prescription", {{"status", "approved"}, {"note", ""}}, t).status, 200);
  EXPECT_EQ(move(svc(), o, id, "accepted").status, 200);
}

// The token goes in once and is then looked for in the answer to the save, in the store's own view
// and in the lines the service wrote. In its place the shop is shown the hasToken flag.
TEST_F(Store, TheCourierTokenIsNeverAnsweredAndOnlyTestModeShips) {
  Open o = openStore(svc(), "courier-shop");
  const std::string &t = o.shop.access;
  const std::string secret = "dlv-token-5b1f9c";
  Answer kept = svc().put("/api/store/shipping", {{"delhivery", {{"enabled", true}, {"env", "live"}, {"token", secret}}}}, t);
  ASSERT_EQ(kept.status, 200) << kept.raw;
  EXPECT_EQ(kept.raw.find(secret), std::string::npos);
  EXPECT_EQ(svc().get("/api/store/my", t).raw.find(secret), std::string::npos);
  EXPECT_TRUE(svc().get("/api/store/my", t).body["store"]["shipping"]["delhivery"]["hasToken"].get<bool>());

  const std::string id = order(svc(), o)["orderId"];
  ASSERT_EQ(move(svc(), o, id, "accepted").status, 200);
  // This refusal must leave the order as it was: the same order ships a few lines down, once env
  // is changed to mock.
  Answer live = svc().post("/api/store/orders/" + id + "/ship", json::object(), t);
  EXPECT_EQ(live.status, 503);
  EXPECT_EQ(live.body["message"], "Delhivery cannot be reached from this computer — only test mode works here.");
  ASSERT_EQ(svc().put("/api/store/shipping", {{"delhivery", {{"env", "mock"}}}}, t).status, 200);
  Answer shipped = svc().post("/api/store/orders/" + id + "/ship", json::object(), t);
  ASSERT_EQ(shipped.status, 200) << shipped.raw;
  EXPECT_EQ(shipped.body["order"]["orderStatus"], "shipped");
  EXPECT_TRUE(shipped.body["shipment"]["mock"].get<bool>());
  ASSERT_EQ(svc().post("/api/store/orders/" + id + "/ship/cancel", json::object(), t).status, 200);
  // Cancelling the shipment puts the order at packed, not back at accepted, where it stood before
  // it was shipped.
  EXPECT_EQ(svc().get("/api/store/orders/" + id, t).body["order"]["orderStatus"], "packed");
  for (const auto &line : svc().lines())
    EXPECT_EQ(line.find(secret), std::string::npos) << "logged: " << line;
}

// ---- Riders ----
json oneDolo(const Open &o) { return {{"items", {{{"productId", o.dolo}, {"qty", 1}}}}}; }

// The answer lists the shop's riders, not just the new one, so the id is found by name; riders of
// one shop therefore need different names here. Without a match the id is blank.
std::string addRider(ServiceProcess &svc, const Open &o, const std::string &name, const std::string &phone, const std::string &pw = "secret1") {
  Answer a = svc.post("/api/store/riders", {{"name", name}, {"phone", phone}, {"password", pw}, {"vehicle", ""}}, o.shop.access);
  EXPECT_EQ(a.status, 201) << a.raw;
  for (const auto &r : a.body["riders"])
    if (r["name"] == name)
      return r["id"];
  return "";
}

// Login sends a phone and a password but no shop, so the tests give riders numbers that differ
// across the suite. A failed login becomes a blank string, which lets a test check that an old
// password has stopped working.
std::string riderLogin(ServiceProcess &svc, const std::string &phone, const std::string &pw) {
  Answer a = svc.post("/rider/api/login", {{"phone", phone}, {"password", pw}});
  return a.status == 200 ? a.body["token"].get<std::string>() : "";
}

json riderNamed(ServiceProcess &svc, const Open &o, const std::string &id) {
  Answer a = svc.get("/api/store/riders", o.shop.access);
  EXPECT_EQ(a.status, 200) << a.raw;
  for (const auto &r : a.body["riders"])
    if (r["id"] == id)
      return r;
  return nullptr;
}

TEST_F(Store, SwitchingARiderOffHandsBackOnlyTheOrdersNotCollected) {
  Open o = openStore(svc(), "rider-off");
  const std::string &t = o.shop.access;
  // Saved with a country code and spaces, while the login on the next line uses the bare ten
  // digits: both forms must lead to the same rider.
  const std::string rid = addRider(svc(), o, "Ravi", "+91 98111 22233");
  const std::string tok = riderLogin(svc(), "9811122233", "secret1");
  ASSERT_FALSE(tok.empty());
  std::vector<std::string> ids;
  // Three orders are accepted and given to one rider, and the first alone is collected afterwards.
  // That leaves ids[0] on its way and ids[1] and ids[2] still in the shop, which are the 2 handed
  // back later.
  for (int i = 0; i < 3; ++i) {
    ids.push_back(order(svc(), o, oneDolo(o))["orderId"]);
    ASSERT_EQ(move(svc(), o, ids.back(), "accepted").status, 200);
    ASSERT_EQ(svc().post("/api/store/orders/" + ids.back() + "/rider", {{"riderId", rid}}, t).status, 200);
  }
  ASSERT_EQ(svc().post("/rider/api/orders/" + ids[0] + "/collect", json::object(), tok).status, 200);
  EXPECT_EQ(riderNamed(svc(), o, rid)["holding"], 3);

  Answer off = svc().put("/api/store/riders/" + rid, {{"name", "Ravi"}, {"vehicle", ""}, {"active", false}}, t);
  ASSERT_EQ(off.status, 200) << off.raw;
  EXPECT_EQ(off.body["handedBack"], 2);
  const json kept = svc().get("/api/store/orders/" + ids[0], t).body["order"];
  EXPECT_EQ(kept["rider"]["id"], rid) << "on its way: stays";
  EXPECT_EQ(kept["riderNow"]["active"], false) << "the order tells the shop its rider is off now";
  EXPECT_FALSE(svc().get("/api/store/orders/" + ids[1], t).body["order"].contains("rider"));
  EXPECT_EQ(svc().post("/rider/api/orders/" + ids[0] + "/note", {{"text", "at the gate"}}, tok).status, 401) << "signed out at once";
  EXPECT_EQ(svc().post("/api/store/orders/" + ids[1] + "/rider", {{"riderId", rid}}, t).status, 409) << "an off rider is given nothing";
}

TEST_F(Store, AutomaticGivingPicksTheFewestInHandThenTheNearest) {
  Open o = openStore(svc(), "rider-auto");
  const std::string &t = o.shop.access;
  ASSERT_EQ(svc().put("/api/store/shipping", {{"location", {{"lat", 26.14}, {"lng", 91.78}}}}, t).status, 200);
  // Far is added first and goes on duty first, so handing out orders by who joined first would
  // fail the test.
  const std::string far = addRider(svc(), o, "Far", "9000000001"), near = addRider(svc(), o, "Near", "9000000002");
  const std::string tf = riderLogin(svc(), "9000000001", "secret1"), tn = riderLogin(svc(), "9000000002", "secret1");
  // Both riders share the shop's longitude, so latitude alone sets the distance: Far is 0.16 of a
  // degree away and Near 0.01.
  ASSERT_EQ(svc().put("/rider/api/duty", {{"onDuty", true}, {"lat", 26.30}, {"lng", 91.78}}, tf).status, 200);
  ASSERT_EQ(svc().put("/rider/api/duty", {{"onDuty", true}, {"lat", 26.15}, {"lng", 91.78}}, tn).status, 200);
  const std::string a = order(svc(), o, oneDolo(o))["orderId"], b = order(svc(), o, oneDolo(o))["orderId"];
  ASSERT_EQ(move(svc(), o, a, "accepted").status, 200);
  ASSERT_EQ(move(svc(), o, b, "accepted").status, 200);
  EXPECT_FALSE(svc().get("/api/store/orders/" + a, t).body["order"].contains("rider")) << "off: nothing given";

  // Switching this on also deals out the orders already waiting. For a, both riders hold 0, so
  // distance decides and Near gets it. For b, Near holds 1 and Far 0, so Far gets it although
  // further off.
  Answer on = svc().put("/api/store/riders-settings", {{"autoAssign", true}}, t);
  ASSERT_EQ(on.status, 200) << on.raw;
  EXPECT_EQ(on.body["given"], 2);
  EXPECT_EQ(svc().get("/api/store/orders/" + a, t).body["order"]["rider"]["id"], near) << "both at 0 in hand: the nearer";
  EXPECT_EQ(svc().get("/api/store/orders/" + b, t).body["order"]["rider"]["id"], far) << "then the one with fewer in hand";
  EXPECT_EQ(svc().get("/api/store/orders/" + b, t).body["order"]["rider"]["assignedBy"], "auto");
  // Each rider now holds one order, a tie again, so distance sends the third to Near.
  const std::string c = order(svc(), o, oneDolo(o))["orderId"];
  Answer accepted = move(svc(), o, c, "accepted");
  EXPECT_EQ(accepted.body["order"]["rider"]["id"], near) << "a newly accepted order goes out at once";
}

TEST_F(Store, TheDoorCodeIsCheckedAndAChangedPasswordEndsTheOldOne) {
  Open o = openStore(svc(), "rider-door");
  const std::string &t = o.shop.access;
  const std::string rid = addRider(svc(), o, "Asha", "7000000001");
  // A phone already in use is a conflict, 409. The number on the next line differs from it in the
  // first digit alone, 5 for 7, and is refused as a bad value, 400.
  EXPECT_EQ(svc().post("/api/store/riders", {{"name", "Dup"}, {"phone", "7000000001"}, {"password", "secret1"}}, t).status, 409);
  EXPECT_EQ(svc().post("/api/store/riders", {{"name", "Five"}, {"phone", "5000000001"}, {"password", "secret1"}}, t).status, 400);
  const std::string tok = riderLogin(svc(), "7000000001", "secret1");
  json placed = order(svc(), o, oneDolo(o));
  const std::string id = placed["orderId"];
  ASSERT_EQ(move(svc(), o, id, "accepted").status, 200);
  ASSERT_EQ(svc().post("/api/store/orders/" + id + "/rider", {{"riderId", rid}}, t).status, 200);
  ASSERT_EQ(svc().post("/rider/api/orders/" + id + "/collect", json::object(), tok).status, 200);
  std::string wrong = placed["otp"];
  // Makes a code that is sure to be wrong but still has the right form. The first digit goes up by
  // one and 9 turns to 0, so 412345 becomes 512345 and 912345 becomes 012345.
  wrong[0] = wrong[0] == '9' ? '0' : wrong[0] + 1;
  EXPECT_EQ(svc().post("/rider/api/orders/" + id + "/deliver", {{"otp", wrong}}, tok).status, 400);
  EXPECT_TRUE(bills(svc(), t).empty());
  Answer done = svc().post("/rider/api/orders/" + id + "/deliver", {{"otp", placed["otp"]}}, tok);
  ASSERT_EQ(done.status, 200) << done.raw;
  EXPECT_EQ(bills(svc(), t).size(), 1u);
  EXPECT_EQ(riderNamed(svc(), o, rid)["deliveredToday"], 1);

  // tok was opened with the old password and has not been logged out. The change must close both
  // ways in: a new login with the old password and this running session.
  ASSERT_EQ(svc().put("/api/store/riders/" + rid, {{"name", "Asha"}, {"vehicle", ""}, {"active", true}, {"password", "newpass9"}}, t).status, 200);
  EXPECT_EQ(riderLogin(svc(), "7000000001", "secret1"), "");
  EXPECT_EQ(svc().put("/rider/api/duty", {{"onDuty", true}}, tok).status, 401) << "the old session ended";
  EXPECT_NE(riderLogin(svc(), "7000000001", "newpass9"), "");
  EXPECT_FALSE(riderNamed(svc(), o, rid).contains("passHash"));
}

TEST_F(Store, ABulkPutOnLeavesPrescriptionMedicinesOffAndOnePlaceEach) {
  Open o = openStore(svc(), "bulk-rx");
  const std::string &t = o.shop.access;
  // These are schedule H1, and openStore ran without rx, so the shop does not sell prescription
  // medicines and the bulk call has something to skip.
  auto rxMed = [&](const std::string &name) {
    json m = {{"name", name}, {"sellingPrice", 50}, {"quantity", 5}, {"extra", {{"app", "pharmacy"}, {"schedule", "H1"}}}};
    return svc().post("/api/products", m, t).body["product"]["_id"].get<std::string>();
  };
  const std::string rx1 = rxMed("Alprax 0.5"), rx2 = rxMed("Tramadol 50");
  ASSERT_EQ(svc().put("/api/store/categories", {{"categories", {{{"name", "Fever"}, {"subcategories", {"Tablets"}}, {"productIds", json::array()}},
                                                               {{"name", "Pain"}, {"productIds", {o.dolo}}}}}}, t).status, 200);
  Answer bulk = svc().put("/api/store/products/bulk", {{"ids", {o.dolo, rx1, rx2}}, {"set", {{"onStore", true}, {"category", "Fever"}, {"sub", "Tablets"}}}}, t);
  ASSERT_EQ(bulk.status, 200) << bulk.raw;
  // One id is changed and two are counted as skipped, while the call still answers 200: medicines
  // that may not go on do not hold back the one that may.
  EXPECT_EQ(bulk.body["changed"], 1);
  EXPECT_EQ(bulk.body["skippedRx"], 2);
  const json on = bulk.body["selectedProductIds"];
  EXPECT_EQ(std::count(on.begin(), on.end(), json(rx1)) + std::count(on.begin(), on.end(), json(rx2)), 0);
  json tree = svc().get("/api/store/categories", t).body;
  EXPECT_EQ(tree["categories"][0]["productIds"], json::array({o.dolo}));
  EXPECT_EQ(tree["categories"][0]["subProducts"]["Tablets"], json::array({o.dolo}));
  EXPECT_EQ(tree["categories"][1]["productIds"], json::array()) << "out of every other category";
  // Amoxyclav is on the store but was put in no category. The two skipped medicines are missing
  // here because they are not on the store.
  EXPECT_EQ(tree["uncategorized"], json::array({o.amox}));
  Answer one = svc().get("/api/store/products/" + o.dolo, t);
  ASSERT_EQ(one.status, 200) << one.raw;
  EXPECT_EQ(one.body["product"]["category"], "Fever");
  EXPECT_EQ(one.body["product"]["sub"], "Tablets");
}

TEST_F(Store, ADeletedMedicineLeavesTheStoresListAndEveryCategory) {
  Open o = openStore(svc(), "deleted-med");
  const std::string &t = o.shop.access;
  ASSERT_EQ(svc().put("/api/store/categories", {{"categories", {{{"name", "Fever"}, {"subcategories", {"Tablets"}}, {"productIds", json::array()}}}}}, t).status, 200);
  // Dolo is placed and Amoxyclav is left unplaced, so deleting both tries the category's lists and
  // the list of unplaced medicines in one go.
  ASSERT_EQ(svc().put("/api/store/products/bulk", {{"ids", {o.dolo}}, {"set", {{"category", "Fever"}, {"sub", "Tablets"}}}}, t).status, 200);
  ASSERT_EQ(svc().del("/api/products/" + o.dolo, t).status, 200);
  ASSERT_EQ(svc().del("/api/products/" + o.amox, t).status, 200);
  const json st = svc().get("/api/store/my", t).body["store"];
  const json tree = svc().get("/api/store/categories", t).body;
  // Pairs a list with the words that name it in a failure. The lists are compared with an empty
  // array, so one that has gone missing altogether, and reads as null, fails too.
  struct Look {
    const char *where;
    json got;
  };
  for (const auto &l : {Look{"the store's list", st["selectedProductIds"]}, Look{"the category", tree["categories"][0]["productIds"]},
                        Look{"the sub-category", tree["categories"][0]["subProducts"]["Tablets"]}, Look{"the unplaced", tree["uncategorized"]}})
    EXPECT_EQ(l.got, json::array()) << l.where;
  Answer gone = svc().post("/storefront/api/" + o.slug + "/orders", {{"customerName", "Meena"}, {"customerPhone", "9876543210"}, {"address", "12 MG Road"},
                                                                    {"pincode", "411001"}, {"paymentMethod", "cod"}, {"items", oneDolo(o)["items"]}});
  EXPECT_EQ(gone.status, 409) << gone.raw;
}

TEST_F(Store, TheCountersOwnSaveKeepsTheStoresPartOfAMedicine) {
  Open o = openStore(svc(), "keep-store");
  const std::string &t = o.shop.access;
  ASSERT_EQ(svc().put("/api/store/products/bulk", {{"ids", {o.amox}}, {"set", {{"featured", true}}}}, t).status, 200);
  json p = svc().get("/api/products/" + o.amox, t).body["product"];
  json extra = p["extra"];
  extra.erase("store"); // a counter that never saw the store's part
  // extra is sent without its store key. If the service took it as a full replacement, the
  // featured flag and the online price of 90 would both be lost.
  Answer saved = svc().put("/api/products/" + o.amox, {{"name", "Amoxyclav 625 Duo"}, {"extra", extra}}, t);
  ASSERT_EQ(saved.status, 200) << saved.raw;
  json after = svc().get("/api/products/" + o.amox, t).body["product"]["extra"]["store"];
  EXPECT_EQ(after["featured"], true);
  EXPECT_EQ(after["price"], 90);
}

// ---- The design studio ----
std::string dataUrl(const std::string &type, const std::string &bytes) {
  // Encodes in Base64 by hand: three bytes make 24 bits, read as four 6-bit indexes into abc. The
  // bytes of GIF are 0x474946, which split into 17, 52, 37 and 6 and give R0lG. Empty input gives
  // just the prefix.
  std::string out;
  static const char *abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t i = 0;
  // Ends with none, one or two bytes left over. Adding 2 to i, and not taking 2 from the unsigned
  // size, keeps input shorter than two bytes from wrapping round to a huge limit.
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts matter where char is signed: a byte such as 0x89 from the PNG header would be
    // negative there and spoil the bits above it.
    const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    out += {abc[v >> 18 & 63], abc[v >> 12 & 63], abc[v >> 6 & 63], abc[v & 63]};
  }
  // One byte left fills two characters, and == makes up the group of four. Two bytes left fill
  // three characters and need one =. Input that divides by three takes neither branch.
  if (i + 1 == bytes.size()) {
    const unsigned v = (unsigned char)bytes[i] << 16;
    out += {abc[v >> 18 & 63], abc[v >> 12 & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    out += {abc[v >> 18 & 63], abc[v >> 12 & 63], abc[v >> 6 & 63], '='};
  }
  return "data:" + type + ";base64," + out;
}

TEST_F(Store, StorePicturesAreKeptUpTo2MBAndAGifAsItIs) {
  Open o = openStore(svc(), "pictures-shop");
  const std::string &t = o.shop.access;
  const std::string gif = std::string("GIF89a") + std::string(40, '\x01');
  Answer up = svc().post("/api/store/images", {{"imageData", dataUrl("image/gif", gif)}}, t);
  ASSERT_EQ(up.status, 201) << up.raw;
  const std::string ref = up.body["ref"];
  ASSERT_EQ(ref.rfind("local://", 0), 0u) << ref;
  Answer back = svc().get("/storefront/api/store/image/" + ref.substr(8));
  EXPECT_EQ(back.contentType, "image/gif");
  EXPECT_EQ(back.raw, gif);

  const std::string png = "\x89PNG\r\n\x1a\n";
  // 2097152 bytes, counted on the decoded picture and not on its Base64 text, which is about a
  // third longer. The filler is shortened by the PNG signature, so the first case lands exactly on
  // the cap and is taken, while one byte more gets 413.
  const size_t cap = 2 * 1024 * 1024;
  struct Case { std::string path; json body; int status; };
  // The last case sends bare Base64. With a blank type dataUrl starts with "data:;base64,", which
  // is 13 characters, and substr(13) cuts them off; the type travels in mimeType instead.
  const std::vector<Case> cases = {
      {"/api/store/images", {{"imageData", dataUrl("image/png", png + std::string(cap - png.size(), 'x'))}}, 201},
      {"/api/store/images", {{"imageData", dataUrl("image/png", png + std::string(cap + 1 - png.size(), 'x'))}}, 413},
      {"/api/store/images", {{"imageData", dataUrl("image/png", "<svg onload=alert(1)></svg>")}}, 400},
      {"/api/store/medicine-image", {{"id", o.dolo}, {"mimeType", "image/png"},
                                     {"imageData", dataUrl("", png + std::string(cap + 1 - png.size(), 'x')).substr(13)}}, 413},
  };
  for (const auto &c : cases)
    EXPECT_EQ(svc().post(c.path, c.body, t).status, c.status) << c.path << " " << c.body.dump().size();
  EXPECT_EQ(svc().get("/api/products/" + o.dolo, t).body["product"].value("imageUrl", ""), "") << "a refused picture leaves the medicine as it was";
}

TEST_F(Store, TheDesignIsKeptAndALinkThatRunsScriptIsRefused) {
  Open o = openStore(svc(), "design-shop");
  const std::string &t = o.shop.access;
  json themes = svc().get("/api/store/themes", t).body;
  ASSERT_FALSE(themes["themes"].empty());
  json design = themes["defaults"];
  design["nav"]["links"] = {{{"label", "Offers"}, {"href", "/category/offers"}}, {{"label", "Call"}, {"href", "https://wa.me/919876543210"}}};
  design["announcement"] = "दवाइयाँ घर तक";
  Answer saved = svc().put("/api/store/design", design, t);
  ASSERT_EQ(saved.status, 200) << saved.raw;

  // The rows try a script link, the same with a leading space and mixed case, a link starting with
  // //, which leads to another host, and a data: page. They are spread over the menu and the hero
  // button, so both places are shown to be checked.
  for (const auto &[path, href] : std::vector<std::pair<std::string, std::string>>{
           {"/nav/links/0/href", "javascript:alert(document.cookie)"}, {"/hero/ctaLink", " JavaScript:alert(1)"},
           {"/hero/ctaLink", "//evil.example/x"}, {"/nav/links/1/href", "data:text/html,<script>x</script>"}}) {
    // A fresh copy for each row, so one link is wrong at a time and the refusal can be put down to
    // it.
    json bad = design;
    bad[json::json_pointer(path)] = href;
    Answer refused = svc().put("/api/store/design", bad, t);
    EXPECT_EQ(refused.status, 400) << href;
    EXPECT_NE(refused.body.value("message", "").find("is not taken"), std::string::npos) << refused.raw;
  }
  const std::string pic = svc().post("/api/store/images", {{"imageData", dataUrl("image/gif", "GIF89a-----")}}, t).body["ref"];
  json banners = json::array();
  for (int i = 0; i < 11; ++i)
    banners.push_back({{"image", pic}, {"link", "/category/all"}});
  EXPECT_EQ(svc().put("/api/store/banners", {{"banners", banners}}, t).status, 400) << "at most 10";
  EXPECT_EQ(svc().put("/api/store/banners", {{"banners", {{{"image", pic}, {"link", "javascript:alert(1)"}}}}}, t).status, 400);
  EXPECT_EQ(svc().put("/api/store/banners", {{"banners", {{{"image", "javascript:alert(1)"}, {"link", ""}}}}}, t).status, 400);
  ASSERT_EQ(svc().put("/api/store/widgets", {{"widgets", {{{"name", "Best selling"}, {"productIds", {o.dolo}}, {"isActive", false}}}}}, t).status, 200);
  ASSERT_EQ(svc().put("/api/store/branding", {{"logo", pic}}, t).status, 200);

  json st = svc().get("/api/store/my", t).body["store"];
  EXPECT_EQ(st["design"], design) << "the refused ones changed nothing";
  EXPECT_FALSE(st.contains("banners"));
  EXPECT_EQ(st["widgets"][0]["isActive"], false);
  EXPECT_EQ(st["logo"], pic);
  EXPECT_FALSE(st.contains("appIcon")) << "only the one sent is changed";
}

// ---- What an online order picks, at what rate, and what its delivery bills ----
// One small shelf: Dolo from a batch that expired last month and a good one
// whose MRP is under the medicine's; Crocin kept by its quantity alone.
struct Shelf {
  Shop shop;
  std::string slug, dolo, crocin;
};

// A month counted from this one in India, written as the box prints it ("MM/YY").
std::string monthFromNow(int n) {
  // 19800 seconds is 5 hours 30 minutes, India's offset from UTC. Adding it before gmtime_r gives
  // the Indian calendar whatever zone the machine is set to.
  const std::time_t t = std::time(nullptr) + 19800;
  std::tm tm{};
  gmtime_r(&t, &tm);
  // Counts months from year 0, so crossing a year's end needs no special case. January 2027 with n
  // = -1 gives 2027 × 12 + 0 - 1 = 24323, which is month index 11 of 2026, printed as 12/26.
  const int m = (tm.tm_year + 1900) * 12 + tm.tm_mon + n;
  char b[8];
  std::snprintf(b, sizeof b, "%02d/%02d", m % 12 + 1, m / 12 % 100);
  return b;
}

// Dolo's quantity of 15 is both batches together, but the 5 in OLD are expired, so 10 can be sold.
// A later test edits NEW at index 1. Crocin has no batches, so its quantity of 50 is the whole
// record of its stock.
Shelf openShelf(ServiceProcess &svc, const std::string &slug) {
  Shelf s{signUp(svc), slug, "", ""};
  const std::string &t = s.shop.access;
  json dolo = {{"name", "Dolo 650"}, {"sellingPrice", 28}, {"mrp", 32}, {"gstRate", "12%"}, {"quantity", 15},
               {"extra", {{"app", "pharmacy"}, {"batches", {{{"batchNo", "OLD"}, {"expiryDate", monthFromNow(-1)}, {"stock", 5}, {"mrp", 32}},
                                                            {{"batchNo", "NEW"}, {"expiryDate", "01/29"}, {"stock", 10}, {"mrp", 30}}}}}}};
  json crocin = {{"name", "Crocin"}, {"sellingPrice", 20}, {"mrp", 25}, {"gstRate", "12%"}, {"quantity", 50}, {"extra", {{"app", "pharmacy"}}}};
  s.dolo = svc.post("/api/products", dolo, t).body["product"]["_id"];
  s.crocin = svc.post("/api/products", crocin, t).body["product"]["_id"];
  EXPECT_EQ(svc.post("/api/store/setup", {{"slug", slug}, {"storeName", "Shelf Medicos"}, {"deliveryCharge", 40}}, t).status, 201);
  for (const auto &id : {s.dolo, s.crocin})
    EXPECT_EQ(svc.put("/api/store/products/" + id, {{"onStore", true}}, t).status, 200);
  EXPECT_EQ(svc.put("/api/store/toggle", json::object(), t).body["isActive"], true);
  return s;
}

// A blank coupon counts as none. Unlike order(), this adds no running number to the body, so two
// orders for one shop should differ in their items.
Answer checkout(ServiceProcess &svc, const Shelf &s, const json &items, const std::string &coupon = "") {
  return svc.post("/storefront/api/" + s.slug + "/orders", {{"customerName", "Meena"}, {"customerPhone", "9876543210"}, {"address", "12 MG Road"},
                                                            {"pincode", "411001"}, {"paymentMethod", "cod"}, {"items", items}, {"couponCode", coupon}});
}

Answer deliver(ServiceProcess &svc, const Shelf &s, const std::string &id) {
  for (const char *to : {"accepted", "packed", "out_for_delivery"})
    EXPECT_EQ(svc.put("/api/store/orders/" + id + "/status", {{"status", to}}, s.shop.access).status, 200) << to;
  return svc.put("/api/store/orders/" + id + "/status", {{"status", "delivered"}}, s.shop.access);
}

TEST_F(Store, ACheckoutPicksOnlyWhatTheCounterWouldSellAndItsDeliveryBillsIt) {
  // Ids are known once a case's shop is open, so the table uses these two names and the loop turns
  // them into ids.
  const std::string d = "dolo", c = "crocin";
  struct Case {
    const char *what;
    json price; // Dolo's online price, when the case sets one
    std::vector<std::pair<std::string, int>> lines;
    int status;
    json billed; // [batch, qty, rate] a bill line
  };
  // NEW holds 10, so 11 is refused though the shelf has 15, and 6 + 6 = 12 is refused though
  // either line fits alone. For Crocin, 30 + 30 = 60 is over its 50. On price, 31.5 is under the
  // medicine's MRP of 32 but over NEW's 30, so 30 is billed; a price of 0 leaves the counter's 28.
  const std::vector<Case> cases = {
      {"the expired batch is passed over", nullptr, {{d, 2}}, 201, {{"NEW", 2, 28}}},
      {"only the expired batch would make it up", nullptr, {{d, 11}}, 409, nullptr},
      {"a medicine's lines are picked together", nullptr, {{d, 4}, {d, 4}}, 201, {{"NEW", 4, 28}, {"NEW", 4, 28}}},
      {"two lines short together", nullptr, {{d, 6}, {d, 6}}, 409, nullptr},
      {"kept by quantity alone", nullptr, {{c, 3}}, 201, {{"", 3, 20}}},
      {"by quantity, two lines short together", nullptr, {{c, 30}, {c, 30}}, 409, nullptr},
      {"an online price under the batch's MRP", 29.5, {{d, 1}}, 201, {{"NEW", 1, 29.5}}},
      {"an online price over the batch's MRP comes down to it", 31.5, {{d, 1}}, 201, {{"NEW", 1, 30}}},
      {"0 is the counter price", 0, {{d, 1}}, 201, {{"NEW", 1, 28}}},
  };
  int n = 0;
  for (const auto &k : cases) {
    SCOPED_TRACE(k.what);
    Shelf s = openShelf(svc(), "picks-" + std::to_string(n++));
    const std::string &t = s.shop.access;
    // Null means the case sets no price. 0 is a price to be sent like the others, so the test is
    // for null and not for zero.
    if (!k.price.is_null()) {
      ASSERT_EQ(svc().put("/api/store/products/" + s.dolo, {{"onStore", true}, {"price", k.price}}, t).status, 200);
    }
    json items = json::array();
    for (const auto &[med, qty] : k.lines)
      items.push_back({{"productId", med == d ? s.dolo : s.crocin}, {"qty", qty}});
    Answer placed = checkout(svc(), s, items);
    EXPECT_EQ(placed.status, k.status) << placed.raw;
    if (placed.status != 201) {
      EXPECT_EQ(placed.body["code"], "SHORT_STOCK");
      continue;
    }
    Answer done = deliver(svc(), s, placed.body["order"]["orderId"]);
    EXPECT_EQ(done.status, 200) << done.raw;
    json filed = bills(svc(), t);
    if (filed.size() != 1u)
      continue;
    json lines = json::array();
    // Sums the billed quantity by batch, with a blank key for a medicine without batches. Reading
    // a batch that was not billed gives 0, so the same checks serve both medicines: two lines of 4
    // leave NEW at 2, and a Crocin order leaves it at 10.
    std::map<std::string, double> taken;
    for (const auto &it : filed[0]["items"]) {
      lines.push_back({it["batchNumber"], it["qty"], it["price"]});
      taken[it["batchNumber"]] += it["qty"].get<double>();
    }
    EXPECT_EQ(lines, k.billed);
    // The shelf lowered by what was billed: each batch, and a batch-less medicine's quantity.
    const json dolo = batchesOf(svc(), s.dolo, t);
    EXPECT_EQ(stockOf(dolo, "OLD"), 5);
    EXPECT_EQ(stockOf(dolo, "NEW"), 10 - taken["NEW"]);
    EXPECT_EQ(svc().get("/api/products/" + s.crocin, t).body["product"]["quantity"], 50 - taken[""]);
  }
}

TEST_F(Store, OnlyExpiredStockLeftIsRefusedAtCheckoutAndABatchExpiredSinceTheOrderAtDelivery) {
  Shelf s = openShelf(svc(), "expired-since");
  const std::string &t = s.shop.access;
  // Placed while NEW is still good, so the order already holds its pick of 3 when the expiry
  // changes.
  const std::string id = checkout(svc(), s, {{{"productId", s.dolo}, {"qty", 3}}}).body["order"]["orderId"];
  // Meanwhile the good batch is found to have run out too: its expiry corrected to last month.
  json p = svc().get("/api/products/" + s.dolo, t).body["product"];
  p["extra"]["batches"][1]["expiryDate"] = monthFromNow(-1);
  ASSERT_EQ(svc().put("/api/products/" + s.dolo, {{"extra", p["extra"]}}, t).status, 200);

  // Both batches still have stock, 5 and 10, so the message has to give the expiry as the reason.
  Answer none = checkout(svc(), s, {{{"productId", s.dolo}, {"qty", 1}}});
  EXPECT_EQ(none.status, 409);
  EXPECT_EQ(none.body["message"], "Dolo 650 is out of stock: what is left on the shelf is past its expiry.");
  // The steps up to the door still work for the earlier order; the expiry stops it when the goods
  // would be billed.
  Answer refused = deliver(svc(), s, id);
  EXPECT_EQ(refused.status, 409);
  EXPECT_NE(refused.body.value("message", "").find("Dolo 650 batch NEW is past its expiry"), std::string::npos) << refused.raw;
  EXPECT_TRUE(bills(svc(), t).empty());
  EXPECT_EQ(stockOf(batchesOf(svc(), s.dolo, t), "NEW"), 10);
}

TEST_F(Store, TheOnlinePriceIsAFigureFromNothingToTheMrp) {
  Shelf s = openShelf(svc(), "online-price");
  const std::string &t = s.shop.access;
  // The values are over the MRP by a lot and by 0.01, finer than a paisa, below 0, not a number,
  // far too large, and null. A null price is refused too, while leaving the key out is fine, as
  // openShelf does.
  for (const json &bad : {json(500), json(32.01), json(0.001), json(-5), json("abc"), json(1e12), json(nullptr)}) {
    Answer a = svc().put("/api/store/products/" + s.dolo, {{"onStore", true}, {"price", bad}}, t);
    EXPECT_EQ(a.status, 400) << bad;
    EXPECT_EQ(a.body["fields"], json::array({"price"})) << a.raw;
  }
  EXPECT_EQ(svc().get("/api/store/products/" + s.dolo, t).body["product"]["store"].value("price", 0.0), 0) << "nothing refused was kept";
  // 32 is the medicine's own MRP and may be saved, although NEW's is 30; that lower limit comes in
  // when an order is priced.
  Answer top = svc().put("/api/store/products/" + s.dolo, {{"onStore", true}, {"price", 32}}, t);
  ASSERT_EQ(top.status, 200) << top.raw;
  EXPECT_EQ(top.body["product"]["store"]["price"], 32);
}

// The counter files a bill with a charge as GST inside the charge at the goods'
// rate; the order's own Bill shows the goods, their GST and the delivery apart.
TEST_F(Store, TheDeliveryChargeIsFiledAsTheCounterFilesACharge) {
  Shelf s = openShelf(svc(), "charge-filed");
  const std::string &t = s.shop.access;
  // 30 equals NEW's MRP, so the price is not brought down: 2 × 30 = 60, less the coupon's 5,
  // leaves 55 of goods.
  ASSERT_EQ(svc().put("/api/store/products/" + s.dolo, {{"onStore", true}, {"price", 30}}, t).status, 200);
  ASSERT_EQ(svc().post("/api/store/coupons", {{"code", "FIVE"}, {"discountType", "flat"}, {"discountValue", 5}}, t).status, 201);
  Answer placed = checkout(svc(), s, {{{"productId", s.dolo}, {"qty", 2}}}, "FIVE");
  ASSERT_EQ(placed.status, 201) << placed.raw;
  const std::string id = placed.body["order"]["orderId"];
  ASSERT_EQ(deliver(svc(), s, id).status, 200);
  const json bill = bills(svc(), t)[0];
  // ₹55 of goods and ₹40 of delivery, 12% inside both: 84.82 + 10.18 = 95.
  EXPECT_EQ(bill["subtotal"], 84.82);
  EXPECT_EQ(bill["gst"], 10.18);
  EXPECT_EQ(bill["discount"], 5);
  EXPECT_EQ(bill["grandTotal"], 95);
  EXPECT_EQ(bill["charges"], json::array({{{"name", "Delivery"}, {"amount", 40}, {"taxable", true}}}));
  // Its paper states the filed figures, the delivery's taxable value and GST among them.
  const json paper = svc().get("/api/store/orders/" + id + "/invoice", t).body["invoice"];
  EXPECT_EQ(json::array({paper["subtotal"], paper["gst"], paper["grandTotal"]}), json::array({84.82, 10.18, 95}));
  EXPECT_EQ(paper["goods"], json({{"amount", 55}, {"taxable", 49.11}, {"gst", 5.89}}));
  EXPECT_EQ(paper["delivery"], json({{"amount", 40}, {"taxable", 35.71}, {"gst", 4.29}}));
}

TEST_F(Store, TheStoresAmountsAreBoundedAndTheCouponsLastDayIsADay) {
  Shelf s = openShelf(svc(), "bounded");
  const std::string &t = s.shop.access;
  const json coupon = {{"code", "BIG"}, {"discountType", "flat"}, {"discountValue", 50}};
  // Takes the body by value, so coupon itself stays sound. Calls can be nested to set two keys, as
  // the last row does.
  auto with = [](json body, const char *key, const json &v) {
    body[key] = v;
    return body;
  };
  struct Case {
    std::string path;
    json body;
    const char *field; // refused naming it; none: taken
  };
  // Amounts fail for being too large or too small, or for a third decimal, usageLimit for not
  // being whole, and validTo for a day that is not in the calendar. The sound coupon comes last
  // with the same code, BIG, so it would meet a taken code if a refused row had been kept.
  const std::vector<Case> cases = {
      {"/api/store/setup", {{"slug", "bounded"}, {"deliveryCharge", 1e18}}, "deliveryCharge"},
      {"/api/store/setup", {{"slug", "bounded"}, {"deliveryCharge", 1e308}}, "deliveryCharge"},
      {"/api/store/setup", {{"slug", "bounded"}, {"deliveryCharge", 40.005}}, "deliveryCharge"},
      {"/api/store/setup", {{"slug", "bounded"}, {"minOrderAmount", 2e9}}, "minOrderAmount"},
      {"/api/store/setup", {{"slug", "bounded"}, {"deliveryCharge", 45.5}, {"minOrderAmount", 99.99}}, nullptr},
      {"/api/store/shipping", {{"courierCharge", 1e12}}, "courierCharge"},
      {"/api/store/shipping", {{"freeAbove", 499.999}}, "freeAbove"},
      {"/api/store/coupons", with(coupon, "discountValue", 1e308), "discountValue"},
      {"/api/store/coupons", with(coupon, "discountValue", 0.001), "discountValue"},
      {"/api/store/coupons", with(coupon, "maxDiscount", 1e18), "maxDiscount"},
      {"/api/store/coupons", with(coupon, "usageLimit", 2.5), "usageLimit"},
      {"/api/store/coupons", with(coupon, "validTo", "2099-13-45"), "validTo"},
      {"/api/store/coupons", with(coupon, "validTo", "2099-02-30"), "validTo"},
      {"/api/store/coupons", with(with(coupon, "validTo", "2099-02-28"), "minOrderAmount", 499.5), nullptr},
  };
  for (const auto &k : cases) {
    Answer a = k.path == "/api/store/shipping" ? svc().put(k.path, k.body, t) : svc().post(k.path, k.body, t);
    // A row with no field is to be taken; below 300 covers both the 200 of a changed set-up and
    // the 201 of a new coupon.
    if (!k.field) {
      EXPECT_LT(a.status, 300) << k.path << " " << k.body << " " << a.raw;
      continue;
    }
    EXPECT_EQ(a.status, 400) << k.path << " " << k.body;
    EXPECT_EQ(a.body["fields"], json::array({k.field})) << a.raw;
  }
  const json st = svc().get("/api/store/my", t).body["store"];
  EXPECT_EQ(json::array({st["deliveryCharge"], st["minOrderAmount"]}), json::array({45.5, 99.99}));
  EXPECT_EQ(svc().get("/api/store/coupons", t).body["coupons"].size(), 1u) << "only the sound coupon was kept";
}

} // namespace

namespace {

// ---- A delivered order's bill under the counter's rules.

// An order of 5 Dolo from D1 (20) taken to delivered: stock 15 and one bill.
std::pair<std::string, json> deliveredFive(ServiceProcess &svc, const Open &o) {
  // One line of 5 Dolo at 30, so 150 of goods and, with the delivery of 40, a bill of 190.
  json body = {{"customerName", "Ravi"}, {"customerPhone", "98765 43211"}, {"address", "3 Fort Rd"}, {"pincode", "411001"},
               {"paymentMethod", "cod"}, {"items", {{{"productId", o.dolo}, {"qty", 5}}}}};
  Answer placed = svc.post("/storefront/api/" + o.slug + "/orders", body);
  EXPECT_EQ(placed.status, 201) << placed.raw;
  const std::string id = placed.body["order"]["orderId"];
  for (const char *to : {"accepted", "packed", "out_for_delivery", "delivered"})
    EXPECT_EQ(move(svc, o, id, to).status, 200) << to;
  json filed = bills(svc, o.shop.access);
  EXPECT_EQ(filed.size(), 1u);
  EXPECT_EQ(stockOf(batchesOf(svc, o.dolo, o.shop.access), "D1"), 15);
  return {id, filed.empty() ? json::object() : filed[0]};
}

// A UTC day ("YYYY-MM-DD") some days from today.
std::string utcDay(int days = 0) {
  // The cast comes before the multiplication, so the seconds are worked out in time_t. A negative
  // number goes back in time: -40 is 3456000 seconds ago.
  const std::time_t now = std::time(nullptr) + static_cast<std::time_t>(days) * 86400;
  std::tm tm{};
  gmtime_r(&now, &tm);
  char day[16];
  std::strftime(day, sizeof day, "%Y-%m-%d", &tm);
  return day;
}

// A delivered order's bill is taken back by moving the order, as the step-back tests do. Deleting
// it at the counter would leave an order that says delivered with no bill behind it.
TEST_F(Store, TheCountersDeleteOfADeliveredOrdersBillIsRefusedAndMovesNothing) {
  Open o = openStore(svc(), "no-delete-here");
  const std::string &t = o.shop.access;
  auto [id, bill] = deliveredFive(svc(), o);
  Answer gone = svc().del(atVersion(svc(), "/api/invoices/" + bill["_id"].get<std::string>(), t), t);
  EXPECT_EQ(gone.status, 409) << gone.raw;
  EXPECT_NE(gone.raw.find("online order " + id), std::string::npos) << gone.raw;
  EXPECT_EQ(bills(svc(), t).size(), 1u);
  EXPECT_EQ(stockOf(batchesOf(svc(), o.dolo, t), "D1"), 15);
}

TEST_F(Store, AStepBackPutsBackWhatTheBillsLinesHoldAfterACorrectionAtTheCounter) {
  Open o = openStore(svc(), "corrected-back");
  const std::string &t = o.shop.access;
  auto [id, bill] = deliveredFive(svc(), o);
  // Corrected at the counter from 5 to 3; the counter put the 2 back itself.
  // (The taxable value and GST are left for the service to work from the lines.)
  json p = svc().get("/api/products/" + o.dolo, t).body["product"];
  p["extra"]["batches"][0]["stock"] = 17;
  ASSERT_EQ(svc().put("/api/products/" + o.dolo, {{"extra", p["extra"]}, {"quantity", 17}}, t).status, 200);
  json lines = bill["items"];
  lines[0]["qty"] = 3;
  lines[0]["total"] = 90;
  // The line is now 3 × 30 = 90, and with the delivery of 40 the bill comes to 130.
  Answer fixed = svc().put("/api/invoices/" + bill["_id"].get<std::string>(), {{"items", lines}, {"grandTotal", 130}, {"subtotal", nullptr}, {"gst", nullptr}, {"updatedAt", bill["updatedAt"]}}, t);
  ASSERT_EQ(fixed.status, 200) << fixed.raw;

  Answer back = move(svc(), o, id, "out_for_delivery", "Customer was out");
  ASSERT_EQ(back.status, 200) << back.raw;
  // 17 + 3 = 20: what goes back is the 3 on the corrected bill. Putting back the order's own 5
  // would give 22, two more than the batch began with.
  EXPECT_EQ(stockOf(batchesOf(svc(), o.dolo, t), "D1"), 20);
  EXPECT_TRUE(bills(svc(), t).empty());
  ASSERT_EQ(back.body["medicines"].size(), 1u) << "the console is handed the medicine it moved";
  EXPECT_EQ(stockOf(back.body["medicines"][0]["extra"]["batches"], "D1"), 20);
}

TEST_F(Store, AReturnAfterDeliveryFilesACreditNoteTodayKeepsTheBillAndPutsTheStockBackOnce) {
  Open o = openStore(svc(), "goods-came-back");
  const std::string &t = o.shop.access;
  auto [id, bill] = deliveredFive(svc(), o);
  // The bill sits in a month whose books are closed since: it stays there untouched.
  const std::string billDay = utcDay(-40) + "T06:30:00.000Z";
  ASSERT_EQ(svc().put("/api/invoices/" + bill["_id"].get<std::string>(), versioned(svc(), "/api/invoices/" + bill["_id"].get<std::string>(), t, {{"date", billDay}}), t).status, 200);
  const std::string company = svc().get("/api/companies", t).body["companies"][0]["id"];
  // The lock is set after the bill is re-dated: at 40 days old the bill lies behind a lock 30 days
  // back. The return must still go through, because what it files is dated today.
  ASSERT_EQ(svc().put("/api/companies/" + company, {{"booksLockedBefore", utcDay(-30)}}, t).status, 200);
  Answer ret = move(svc(), o, id, "returned", "Wrong strength");
  ASSERT_EQ(ret.status, 200) << ret.raw;
  // 15 + 5 = 20, and not 25: the return and its credit note put the stock back once between them.
  EXPECT_EQ(stockOf(batchesOf(svc(), o.dolo, t), "D1"), 20);
  json kept = bills(svc(), t);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]["returnStatus"], "full");
  EXPECT_EQ(kept[0]["date"], billDay);
  json notes = svc().get("/api/credit-notes", t).body["creditNotes"];
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]["originalInvoiceId"], kept[0]["invoiceId"]);
  EXPECT_EQ(notes[0]["date"].get<std::string>().substr(0, 10), utcDay());
  ASSERT_EQ(notes[0]["items"].size(), kept[0]["items"].size());
  EXPECT_EQ(notes[0]["items"][0]["qty"], 5);
  EXPECT_EQ(notes[0]["totalRefund"], 190) << "five strips at ₹30 and the ₹40 delivery";
}

TEST_F(Store, StepsOffDeliveredAskTheCountersKeysAndARefusalMovesNothing) {
  struct Case {
    const char *to, *key, *slug;
  };
  // The two ways off delivered ask for different permissions: a step back removes the bill and
  // needs delete_invoice, while a return files a credit note and needs returns.
  for (const Case c : {Case{"out_for_delivery", "delete_invoice", "keys-back"}, Case{"returned", "returns", "keys-returned"}}) {
    SCOPED_TRACE(c.to);
    Open o = openStore(svc(), c.slug);
    const std::string &t = o.shop.access;
    auto [id, bill] = deliveredFive(svc(), o);
    const std::string phone = nextPhone();
    // This staff member has settings, billing and edit_invoice but neither of the two keys in the
    // table, so both moves stop at the missing one.
    ASSERT_EQ(svc().post("/api/staff", {{"name", "Sunil"}, {"phone", phone}, {"password", "pass1"},
                                        {"permissions", {"settings", "billing", "edit_invoice"}}}, t).status, 201);
    Answer in = svc().post("/api/staff/login", {{"ownerPhone", o.shop.phone}, {"staffPhone", phone}, {"password", "pass1"}});
    ASSERT_EQ(in.status, 200) << in.raw;
    const std::string staff = in.body["accessToken"];
    // A reason is sent, so the refusal cannot be the 400 for a step without one.
    Answer refused = svc().put("/api/store/orders/" + id + "/status", {{"status", c.to}, {"reason", "Mistake"}}, staff);
    EXPECT_EQ(refused.status, 403) << refused.raw;
    EXPECT_NE(refused.raw.find(c.key), std::string::npos) << refused.raw;
    EXPECT_EQ(svc().get("/api/store/orders/" + id, t).body["order"]["orderStatus"], "delivered");
    EXPECT_EQ(bills(svc(), t).size(), 1u);
    EXPECT_TRUE(svc().get("/api/credit-notes", t).body["creditNotes"].empty());
    EXPECT_EQ(stockOf(batchesOf(svc(), o.dolo, t), "D1"), 15);
  }
}

} // namespace
