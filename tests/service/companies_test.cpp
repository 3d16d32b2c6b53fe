// Several businesses under one login over real HTTP: records kept apart per
// business, staff and the lock record shared by the login, what only the owner
// may do, and the businesses that cannot be closed.
#include "shared_service.h"

#include <gtest/gtest.h>

using namespace svctest;

namespace {

// Each test signs up a shop of its own, so the lists and counts it checks hold only what it filed
// itself.
class Companies : public SharedService<Companies> {};

// A bill for one item at 30. The item's name doubles as a label that billNames reads back, which
// is how the tests tell which business a bill was filed in. The price and the total are set apart,
// so a test that changes one must change the other.
json bill(const std::string &id, const std::string &name) {
  return {{"items", json::array({{{"productId", id}, {"productName", name}, {"qty", 1}, {"price", 30}}})}, {"grandTotal", 30}};
}
// Reads the first item's name from each bill listed, so every bill in these tests needs at least
// one item. The names keep the order of the service's list.
std::vector<std::string> billNames(ServiceProcess &svc, const std::string &t) {
  std::vector<std::string> out;
  Answer list = svc.get("/api/invoices", t);
  for (const auto &b : list.body["invoices"])
    out.push_back(b["items"][0]["productName"]);
  return out;
}

// A staff member of the shop, signed in; their access token.
std::string staffToken(ServiceProcess &svc, const Shop &shop, const std::string &phone,
                       json perms) {
  // The login below uses the phone as the service answered it, not as it was passed in, because a
  // number may be filed in a shorter form than it was typed. An empty token comes back if the
  // login gives none.
  Answer made = svc.post("/api/staff", {{"name", "Ravi"}, {"phone", phone}, {"password", "pass1"},
                                        {"role", "staff"}, {"permissions", perms}}, shop.access);
  EXPECT_EQ(made.status, 201) << made.raw;
  Answer in = svc.post("/api/staff/login", {{"ownerPhone", shop.phone},
                                            {"staffPhone", made.body["staff"]["phone"]},
                                            {"password", "pass1"}});
  EXPECT_EQ(in.status, 200) << in.raw;
  return in.body.value("accessToken", "");
}

// Files one bill in each of two businesses, A and B, and switches between them with the same
// token. Bills, their numbers and the profile must follow the business in use, while staff must
// not.
TEST_F(Companies, EachBusinessKeepsItsOwnRecordsAndTheLoginsStaff) {
  Shop shop = signUp(svc(), "Asha Medicals");
  const std::string &t = shop.access;
  Answer first = svc().get("/api/companies", t);
  ASSERT_EQ(first.status, 200) << first.raw;
  ASSERT_EQ(first.body["companies"].size(), 1u);
  EXPECT_EQ(first.body["companies"][0]["name"], "Asha Medicals");
  EXPECT_EQ(first.body["companies"][0]["isPrimary"], true);
  std::string a = first.body["companies"][0]["id"];
  EXPECT_EQ(first.body["activeCompany"], a);

  // Filed before B exists, so that B's empty list further down proves something.
  ASSERT_EQ(svc().post("/api/invoices", bill(onShelf(svc(), t, "in A"), "in A"), t).status, 201);
  Answer made = svc().post("/api/companies", {{"name", "Shree Pharma"}, {"gstin", "27AAAAA0000A1Z5"},
                                              {"prefix", "SHR"}}, t);
  ASSERT_EQ(made.status, 201) << made.raw;
  std::string b = made.body["company"]["id"];
  EXPECT_EQ(made.body["company"]["numberingPharmacy"]["prefix"], "SHR");

  // The token is not renewed after the switch: the same one reads B from here on, so the business
  // in use is kept by the service and not carried in a new token.
  Answer on = svc().post("/api/companies/" + b + "/activate", json::object(), t);
  ASSERT_EQ(on.status, 200) << on.raw;
  EXPECT_EQ(on.body["activeCompany"], b);
  EXPECT_EQ(billNames(svc(), t), std::vector<std::string>{}) << "B starts empty";
  Answer inB = svc().post("/api/invoices", bill(onShelf(svc(), t, "in B"), "in B"), t);
  // B counts from 1 under its own prefix although A already holds a bill.
  EXPECT_EQ(inB.body["invoice"]["invoiceId"], "SHR0001") << inB.raw;
  EXPECT_EQ(svc().get("/api/profile", t).body["profile"]["shopName"], "Shree Pharma");
  EXPECT_EQ(billNames(svc(), t), std::vector<std::string>{"in B"});
  // Staff are the login's: one added in B is listed in A too.
  ASSERT_EQ(svc().post("/api/staff", {{"name", "Mona"}, {"phone", "+91 98765 43210"}, {"password", "pass1"}}, t).status, 201);

  ASSERT_EQ(svc().post("/api/companies/" + a + "/activate", json::object(), t).status, 200);
  EXPECT_EQ(billNames(svc(), t), std::vector<std::string>{"in A"}) << "a bill filed in B is never listed in A";
  std::string billB = inB.body["invoice"]["id"];
  // The answer is 404, not 403, so from A the bill looks as if it did not exist.
  EXPECT_EQ(svc().get("/api/invoices/" + billB, t).status, 404);
  EXPECT_EQ(svc().del("/api/invoices/" + billB, t).status, 404) << "nor reached from A";
  Answer staff = svc().get("/api/staff", t);
  ASSERT_EQ(staff.body["staff"].size(), 1u);
  // Typed as +91 98765 43210, which has twelve digits; the country code is dropped.
  EXPECT_EQ(staff.body["staff"][0]["phone"], "9876543210") << "filed as its last ten digits";
  EXPECT_EQ(svc().get("/api/profile", t).body["profile"]["shopName"], "Asha Medicals");
}

// Three businesses, one for each outcome of closing: a is refused as the first, b as the one in
// use, and c, being neither, closes. The staff checks afterwards rely on b still being the
// business in use.
TEST_F(Companies, ClosingAndWhatOnlyTheOwnerMayDo) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  std::string a = svc().get("/api/companies", t).body["companies"][0]["id"];
  std::string b = svc().post("/api/companies", {{"name", "Second"}}, t).body["company"]["id"];
  std::string c = svc().post("/api/companies", {{"name", "Third"}}, t).body["company"]["id"];

  // A name of blanks alone counts as no name.
  EXPECT_EQ(svc().post("/api/companies", {{"name", "  "}}, t).status, 400) << "a name is needed";
  EXPECT_EQ(svc().post("/api/companies", {{"name", "X"}, {"gstin", "123"}}, t).status, 400);
  EXPECT_EQ(svc().post("/api/companies/" + a + "/close", json::object(), t).body["message"],
            "The first business cannot be closed — everything from before the others were added belongs to it.");
  // b must be in use before its closing is tried, or the request would not meet the refusal being
  // tested.
  ASSERT_EQ(svc().post("/api/companies/" + b + "/activate", json::object(), t).status, 200);
  EXPECT_EQ(svc().post("/api/companies/" + b + "/close", json::object(), t).body["message"],
            "Switch to another business first, then close this one.");
  ASSERT_EQ(svc().post("/api/companies/" + c + "/close", json::object(), t).status, 200);
  // The names are gathered only so that a failure prints which businesses were left; the check is
  // that two remain of three.
  json names = json::array();
  Answer listed = svc().get("/api/companies", t);
  for (const auto &x : listed.body["companies"])
    names.push_back(x["name"]);
  EXPECT_EQ(names.size(), 2u) << names.dump();
  EXPECT_EQ(svc().post("/api/companies/" + c + "/activate", json::object(), t).status, 404)
      << "a closed business cannot be opened";
  // Only the city is sent, and the name must survive: fields left out of the update keep their
  // values.
  Answer put = svc().put("/api/companies/" + b, {{"city", "Pune"}}, t);
  EXPECT_EQ(put.body["company"]["city"], "Pune") << put.raw;
  EXPECT_EQ(put.body["company"]["name"], "Second");

  // Staff work in the business in use and change none of them.
  std::string st = staffToken(svc(), shop, "9123456780", {"billing", "settings"});
  ASSERT_FALSE(st.empty());
  // Reading the list is open to staff. Switching, adding and editing are refused even though this
  // login holds the settings permission.
  EXPECT_EQ(svc().get("/api/companies", st).status, 200);
  EXPECT_EQ(svc().post("/api/companies/" + a + "/activate", json::object(), st).status, 403);
  EXPECT_EQ(svc().post("/api/companies", {{"name", "Mine"}}, st).status, 403);
  EXPECT_EQ(svc().put("/api/companies/" + b, {{"name", "Mine"}}, st).status, 403);
  ASSERT_EQ(svc().post("/api/invoices", bill(onShelf(svc(), t, "by staff"), "by staff"), st).status, 201);
  // Staff filed the bill and the owner's token lists it. Nothing else was filed in b, so the list
  // must hold exactly this one.
  EXPECT_EQ(billNames(svc(), t), std::vector<std::string>{"by staff"}) << "filed in the business in use";
}

TEST_F(Companies, OnlyTheOwnerWritesTheLockRecord) {
  Shop shop = signUp(svc());
  std::string st = staffToken(svc(), shop, "9000011111", {"billing", "settings"});
  // Filler text of one repeated letter. Only the salt is compared later, to show that the owner's
  // record was stored.
  json lock = {{"data", {{"v", 1}, {"hash", std::string(64, 'a')}, {"salt", std::string(32, 'b')}}}};
  Answer refused = svc().put("/api/appdata/ph_lock", lock, st);
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body["code"], "NO_PERMISSION");
  EXPECT_EQ(svc().get("/api/appdata/ph_lock", st).body["data"], nullptr) << "nothing was written";
  // The same login and the same route with another key, which shows that the refusal above belongs
  // to ph_lock and not to the route as a whole.
  EXPECT_EQ(svc().put("/api/appdata/ph_settings", {{"data", {{"paper", "a4"}}}}, st).status, 200)
      << "the settings stay open to a login holding settings";
  EXPECT_EQ(svc().put("/api/appdata/ph_lock", lock, shop.access).status, 200);
  // Written by the owner and read with the staff token: the login has one lock record, shared by
  // both.
  EXPECT_EQ(svc().get("/api/appdata/ph_lock", st).body["data"]["salt"], std::string(32, 'b'));
}

} // namespace

// Settings are the login's: a second business earns points at the rate the owner set.
TEST_F(Companies, LoyaltyInASecondBusinessGoesByTheLoginsRate) {
  Shop shop = signUp(svc(), "Rate Medicals");
  const std::string &t = shop.access;
  // The rate has to be saved while the first business is in use, before the second exists, or the
  // test would not show that it carries over.
  ASSERT_EQ(svc().put("/api/appdata/ph_settings", {{"data", {{"loyaltyPer", 10}}}}, t).status, 200);
  Answer made = svc().post("/api/companies", {{"name", "Rate Two"}, {"prefix", "RTW"}}, t);
  ASSERT_EQ(made.status, 201) << made.raw;
  ASSERT_EQ(svc().post("/api/companies/" + made.body["company"]["id"].get<std::string>() + "/activate",
                       json::object(), t).status, 200);
  json b = bill(onShelf(svc(), t, "Dolo"), "Dolo");
  b["customerPhone"] = "9876543210";
  // The total and the item's price are raised together from 30 to 100 so that the bill still adds
  // up.
  b["grandTotal"] = 100;
  b["items"][0]["price"] = 100;
  ASSERT_EQ(svc().post("/api/invoices", b, t).status, 201);
  Answer points = svc().get("/api/customers/loyalty/9876543210", t);
  ASSERT_EQ(points.status, 200) << points.raw;
  EXPECT_EQ(points.body["loyaltyPoints"], 10) << "one point per ₹10 of ₹100";
}
