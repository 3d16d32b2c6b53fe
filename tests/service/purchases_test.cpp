// Party cards filed twice and money paid against a filed purchase, over real HTTP.
#include "shared_service.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

using namespace svctest;

namespace {

// Drives the service over HTTP and checks both what it answers and what it has filed: vendor
// cards, purchases and their payments, product lookup and import, payment vouchers, app data and
// the posting of GST. The tests sign up their own shops and send that shop's access token, so
// totals and serials such as PUR-0001 start fresh. Inside a test the order of calls matters,
// because later expectations count what earlier posts left behind. Many checks read the record
// back with a GET, so that a right answer over a wrong filing still fails.
class Purchases : public SharedService<Purchases> {};

// The phone is sent even when it is blank, as an empty string and not as a missing field. Calls
// that give no type post a supplier.
json card(const std::string &name, const std::string &phone, const std::string &type = "supplier") {
  return {{"name", name}, {"phone", phone}, {"type", type}, {"app", "pharmacy"}};
}

// Files one card, then posts four variants of it. A match answers 200 with the first card's id,
// while a new party answers 201 with another id.
TEST_F(Purchases, ACardOfTheSameNameAndTypeIsTheOneOnFile) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  Answer first = svc().post("/api/vendors", card("Mehta Pharma", "98100 11111"), t);
  ASSERT_EQ(first.status, 201) << first.raw;
  std::string id = first.body["vendor"]["_id"];
  // A new card carries no "existing" key at all, not even a false one.
  EXPECT_FALSE(first.body.contains("existing"));

  // The rows run in order against the cards already on file. The blank phone has to come before
  // the row that files a second Mehta Pharma supplier, or it would agree with two cards and the
  // expected id would no longer be certain.
  struct Case { json body; bool same; const char *why; };
  const Case cases[] = {
      {card("  mehta PHARMA ", "9810011111"), true, "trimmed, any case, phones as digits"},
      {card("Mehta Pharma", ""), true, "a blank phone agrees with any"},
      {card("Mehta Pharma", "9999900000"), false, "another number is another party"},
      {card("Mehta Pharma", "9810011111", "customer"), false, "a customer is not the supplier"},
  };
  for (const auto &c : cases) {
    Answer a = svc().post("/api/vendors", c.body, t);
    if (c.same) {
      EXPECT_EQ(a.status, 200) << c.why;
      // The default of false makes a missing flag fail this check with its reason.
      EXPECT_EQ(a.body.value("existing", false), true) << c.why;
      EXPECT_EQ(a.body["vendor"]["_id"], id) << c.why;
    } else {
      EXPECT_EQ(a.status, 201) << c.why;
      EXPECT_NE(a.body["vendor"]["_id"], id) << c.why;
    }
  }
  Answer list = svc().get("/api/vendors?limit=1000", t);
  // The first card plus the two rows marked as not the same make 3; the two matched rows add
  // nothing.
  EXPECT_EQ(list.body["total"], 3);
  // Another shop's card of that name is not this shop's.
  Shop other = signUp(svc());
  // A blank phone matched in the first shop, so a 201 here shows that the search for a match stops
  // at the shop.
  EXPECT_EQ(svc().post("/api/vendors", card("Mehta Pharma", ""), other.access).status, 201);
}

// Pays one purchase in both accepted forms, a single amount and a list of legs, and follows the
// running paid amount from 100.1 to 300.11 to 450.11.
TEST_F(Purchases, PaymentsJoinThePurchasesLog) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  // The money paid at filing is given twice, as a total and as a log entry. That entry is
  // payments[0], so the payments made below land at 1 and 2.
  Answer filed = svc().post("/api/purchases", {{"vendorName", "Mehta Pharma"}, {"billNo", "A1"}, {"grandTotal", 1000},
                                               {"paidAmount", 100.1}, {"payments", json::array({{{"method", "cash"}, {"amount", 100.1}}})}}, t);
  ASSERT_EQ(filed.status, 201) << filed.raw;
  std::string id = filed.body["purchase"]["_id"];
  std::string path = "/api/purchases/" + id + "/payment";

  Answer one = svc().post(path, {{"amount", 200.005}, {"paymentMethod", "upi"}, {"note", "April"}, {"ref", "UTR9"}}, t);
  ASSERT_EQ(one.status, 200) << one.raw;
  // 100.1 + 200.005 is 300.105, which has to be kept as 300.11, with the half paisa going up.
  EXPECT_DOUBLE_EQ(one.body["purchase"]["paidAmount"].get<double>(), 300.11);
  // The request calls it paymentMethod, but the log entry names it method.
  EXPECT_EQ(one.body["purchase"]["payments"][1]["method"], "upi");
  EXPECT_EQ(one.body["purchase"]["payments"][1]["ref"], "UTR9");

  // Method, account and date belong to the leg, while the note stands beside the list and is
  // expected on the leg it files.
  Answer two = svc().post(path, {{"legs", json::array({{{"amount", 150}, {"method", "bank"}, {"account", "acc1"},
                                                        {"date", "2026-04-02"}}})}, {"note", "cheque"}}, t);
  ASSERT_EQ(two.status, 200) << two.raw;
  EXPECT_DOUBLE_EQ(two.body["purchase"]["paidAmount"].get<double>(), 450.11);
  const json &leg = two.body["purchase"]["payments"][2];
  EXPECT_EQ(leg["account"], "acc1");
  EXPECT_EQ(leg["date"], "2026-04-02");
  EXPECT_EQ(leg["note"], "cheque");
  EXPECT_EQ(svc().get("/api/purchases/" + id, t).body["purchase"]["paidAmount"], 450.11) << "filed, not only answered";

  // Neither a zero amount nor an empty list of legs counts as a payment. Both are refused with
  // 400, while an id that is not on file gives 404.
  EXPECT_EQ(svc().post(path, {{"amount", 0}}, t).status, 400);
  EXPECT_EQ(svc().post(path, {{"legs", json::array()}}, t).status, 400);
  EXPECT_EQ(svc().post("/api/purchases/nope/payment", {{"amount", 5}}, t).status, 404);
  Shop other = signUp(svc());
  EXPECT_EQ(svc().post(path, {{"amount", 5}}, other.access).status, 404) << "another shop's purchase is not there";
}

// Follows one serial through a peek, a filing, a replay of that filing and a correction.
TEST_F(Purchases, AFilingTakesTheNextSerialOnceAndKeepsIt) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  Answer peek = svc().get("/api/purchases/peek-number", t);
  ASSERT_EQ(peek.status, 200) << peek.raw;
  EXPECT_EQ(peek.body["purchaseNo"], "PUR-0001");
  EXPECT_EQ(svc().get("/api/purchases/peek-number", t).body["purchaseNo"], "PUR-0001") << "peeking takes none";

  // Kept in a variable because the same body, clientRef included, is posted twice. Its product id
  // is not one this shop has made, yet the filing is expected to succeed with stockApplied still
  // true.
  json body = {{"vendorName", "Mehta Pharma"}, {"billNo", "A1"}, {"grandTotal", 500}, {"stockApplied", true},
               {"clientRef", "ref-1"}, {"items", json::array({{{"productId", "nope"}, {"qty", 5}, {"unitPrice", 100}}})}};
  Answer first = svc().post("/api/purchases", body, t);
  ASSERT_EQ(first.status, 201) << first.raw;
  EXPECT_EQ(first.body["purchase"]["purchaseNo"], "PUR-0001");
  EXPECT_EQ(first.body["purchase"]["stockApplied"], true);
  Answer again = svc().post("/api/purchases", body, t);
  EXPECT_EQ(again.body["purchase"]["_id"], first.body["purchase"]["_id"]) << "a replayed filing files once";
  EXPECT_EQ(svc().get("/api/purchases?limit=10", t).body["total"], 1);
  // One filing and one replay move the counter by one. Had the replay taken a serial, this would
  // be PUR-0003.
  EXPECT_EQ(svc().get("/api/purchases/peek-number", t).body["purchaseNo"], "PUR-0002");

  std::string id = first.body["purchase"]["_id"];
  // Both fields travel in one correction to show that they are treated differently: the new billNo
  // is taken and the purchaseNo of "X" is ignored.
  Answer fixed = svc().put("/api/purchases/" + id, versioned(svc(), "/api/purchases/" + id, t, {{"billNo", "A1b"}, {"purchaseNo", "X"}}), t);
  ASSERT_EQ(fixed.status, 200) << fixed.raw;
  EXPECT_EQ(fixed.body["purchase"]["billNo"], "A1b");
  EXPECT_EQ(fixed.body["purchase"]["purchaseNo"], "PUR-0001") << "a correction keeps its serial";
  // Another shop numbers its own purchases.
  Shop other = signUp(svc());
  EXPECT_EQ(svc().post("/api/purchases", {{"billNo", "B"}}, other.access).body["purchase"]["purchaseNo"], "PUR-0001");
}

// Asks for products by a list of ids that mixes this shop's own with another shop's, a blank one
// and one that does not exist.
TEST_F(Purchases, MedicinesByIdsAreThisShopsOnly) {
  Shop shop = signUp(svc());
  Shop other = signUp(svc());
  // Uses EXPECT and not ASSERT because a fatal gtest assertion returns with no value, which does
  // not compile in a lambda that returns a string.
  auto med = [&](const Shop &s, const char *name) {
    Answer a = svc().post("/api/products", {{"name", name}, {"quantity", 3}}, s.access);
    EXPECT_EQ(a.status, 201) << a.raw;
    return a.body["product"]["_id"].get<std::string>();
  };
  std::string a = med(shop, "Dolo"), b = med(shop, "Pan"), c = med(shop, "Azee"), theirs = med(other, "Telma");
  // Five entries go in and two come back. The foreign, blank and unknown ids are dropped without
  // turning the whole request into an error.
  Answer got = svc().get("/api/products?ids=" + a + "," + theirs + ",," + b + ",missing&limit=10", shop.access);
  ASSERT_EQ(got.status, 200) << got.raw;
  EXPECT_EQ(got.body["byIds"], true);
  std::vector<std::string> names;
  for (const auto &p : got.body["products"])
    names.push_back(p["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Dolo", "Pan"}));
  // Three valid ids with a limit of 2 give two products, so the limit holds for a lookup by ids
  // too.
  EXPECT_EQ(svc().get("/api/products?ids=" + a + "," + b + "," + c + "&limit=2", shop.access).body["products"].size(), 2u);
}

// Gives a party 500 in advance, sets 120.5 of it against a purchase, and expects the list to show
// the 379.5 left over.
TEST_F(Purchases, APaymentVoucherShowsWhatIsStillFree) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  Answer given = svc().post("/api/payments", {{"partyName", "Mehta Pharma"}, {"partyKind", "vendor"}, {"direction", "given"},
                                              {"amount", 500}, {"note", "advance"}}, t);
  ASSERT_EQ(given.status, 201) << given.raw;
  std::string id = given.body["payment"]["_id"];
  Answer bought = svc().post("/api/purchases", {{"vendorName", "Mehta Pharma"}, {"billNo", "A1"}, {"grandTotal", 120.5}}, t);
  ASSERT_EQ(bought.status, 201) << bought.raw;
  // The allocation points at the purchase by its _id, so the purchase has to be filed first. The
  // billNo goes along with it and is read back from the voucher below.
  json alloc = json::array({{{"kind", "purchase"}, {"bill", bought.body["purchase"]["_id"]}, {"billNo", "A1"}, {"amount", 120.5}}});
  ASSERT_EQ(svc().put("/api/payments/" + id, versioned(svc(), "/api/payments/" + id, t, {{"allocations", alloc}}), t).status, 200);
  // The party is asked for in lower case with an encoded space, and must still find the voucher
  // written as "Mehta Pharma".
  Answer list = svc().get("/api/payments?party=mehta%20pharma&partyKind=vendor&limit=500", t);
  ASSERT_EQ(list.status, 200) << list.raw;
  ASSERT_EQ(list.body["payments"].size(), 1u);
  const json &p = list.body["payments"][0];
  EXPECT_EQ(p["direction"], "given");
  EXPECT_EQ(p["partyKind"], "vendor");
  EXPECT_DOUBLE_EQ(p["unallocated"].get<double>(), 379.5);
  EXPECT_EQ(p["allocations"][0]["billNo"], "A1");
  EXPECT_EQ(svc().get("/api/payments/" + id, t).body["payment"]["allocations"].size(), 1u);
}

// Files the same goods from suppliers placed in different ways. Within the shop's state the GST
// splits into CGST and SGST; from another state it is all IGST.
TEST_F(Purchases, APurchaseIsFiledWithTheTaxHeadsOfWhereItsSupplierIs) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  // The first two digits of a GSTIN are its state code, which gives this shop a state to compare
  // its suppliers with.
  ASSERT_EQ(svc().put("/api/profile", {{"gstin", "27AAPFU0939F1ZV"}}, t).status, 200) << "a shop in Maharashtra";
  // Files a supplier with a blank phone. Fields in "more" are laid over the basic card, so an
  // empty object leaves it with neither state nor GSTIN.
  auto cardOf = [&](const std::string &name, const json &more) {
    json body = card(name, "");
    body.update(more);
    Answer a = svc().post("/api/vendors", body, t);
    EXPECT_EQ(a.status, 201) << a.raw;
    return a.body["vendor"]["_id"].get<std::string>();
  };
  const std::string karnataka = cardOf("Bharat Distributors", {{"state", "Karnataka"}});
  cardOf("Goa Agencies", {{"gstNumber", "30AAACG1234K1Z5"}});
  cardOf("Pune Pharma", {{"state", "Maharashtra"}, {"gstNumber", "27AAACP1234K1Z5"}});
  // The card's state is what the shop wrote; a GSTIN of another state does not outvote it.
  cardOf("Border Traders", {{"state", "maharashtra"}, {"gstNumber", "29AAACB1234K1Z5"}});
  cardOf("Bare Card", json::object());
  // Three lines of 12% come to ₹12.01 of GST: halves of an odd paisa.
  const json lines = json::array({{{"productName", "Dolo 650"}, {"qty", 3}, {"unitPrice", 33.35}, {"gstRate", "12%"}}});

  // The amounts come from 3 × 33.35 = 100.05, of which 12% is 12.006, kept as 12.01. Split in two,
  // the odd paisa goes to CGST: 6.01 and 6.00.
  struct Case { const char *what; json who; bool inter; double igst, cgst, sgst; };
  const Case cases[] = {
      {"a local supplier, by name", {{"vendorName", "Pune Pharma"}}, false, 0, 6.01, 6.00},
      {"another state on the card, by its id", {{"vendorName", "Bharat Distributors"}, {"vendorId", karnataka}}, true, 12.01, 0, 0},
      {"another state on the card, by name in any case", {{"vendorName", " bharat  DISTRIBUTORS "}}, true, 12.01, 0, 0},
      {"another state by the card's GSTIN", {{"vendorName", "Goa Agencies"}}, true, 12.01, 0, 0},
      {"the card's state over its GSTIN's", {{"vendorName", "Border Traders"}}, false, 0, 6.01, 6.00},
      {"a card with no state or GSTIN", {{"vendorName", "Bare Card"}}, false, 0, 6.01, 6.00},
      {"no card at all", {{"vendorName", "Walk-in Wholesaler"}}, false, 0, 6.01, 6.00},
  };
  for (const auto &c : cases) {
    // The case's description doubles as the bill number, so no two of these purchases share one.
    json body = {{"billNo", c.what}, {"items", lines}};
    body.update(c.who);
    Answer a = svc().post("/api/purchases", body, t);
    ASSERT_EQ(a.status, 201) << c.what << ": " << a.raw;
    // Read back as filed, not only as answered.
    const json p = svc().get("/api/purchases/" + a.body["purchase"]["_id"].get<std::string>(), t).body["purchase"];
    // The total GST is the same in all the cases; only the heads it falls under change.
    EXPECT_DOUBLE_EQ(p["gst"].get<double>(), 12.01) << c.what;
    EXPECT_EQ(p["interState"], c.inter) << c.what;
    EXPECT_DOUBLE_EQ(p["igst"].get<double>(), c.igst) << c.what;
    EXPECT_DOUBLE_EQ(p["cgst"].get<double>(), c.cgst) << c.what;
    EXPECT_DOUBLE_EQ(p["sgst"].get<double>(), c.sgst) << c.what;
  }

  // A correction that names another supplier takes his heads.
  Answer local = svc().post("/api/purchases", {{"vendorName", "Pune Pharma"}, {"billNo", "C-1"}, {"items", lines}}, t);
  const std::string path = "/api/purchases/" + local.body["purchase"]["_id"].get<std::string>();
  // Only the supplier's name is sent. The lines stay as filed, so the IGST read back below shows
  // that the tax was split anew for the new supplier.
  Answer moved = svc().put(path, versioned(svc(), path, t, {{"vendorName", "Goa Agencies"}}), t);
  ASSERT_EQ(moved.status, 200) << moved.raw;
  EXPECT_DOUBLE_EQ(svc().get(path, t).body["purchase"]["igst"].get<double>(), 12.01);

  // A shop with no GSTIN has no state to compare: within the state.
  Shop bare = signUp(svc());
  // The same out-of-state supplier that gave IGST above, now on file with a shop that has given no
  // GSTIN.
  json far = card("Bharat Distributors", "");
  far["state"] = "Karnataka";
  ASSERT_EQ(svc().post("/api/vendors", far, bare.access).status, 201);
  Answer none = svc().post("/api/purchases", {{"vendorName", "Bharat Distributors"}, {"billNo", "N-1"}, {"items", lines}}, bare.access);
  ASSERT_EQ(none.status, 201) << none.raw;
  EXPECT_DOUBLE_EQ(none.body["purchase"]["igst"].get<double>(), 0);
  EXPECT_DOUBLE_EQ(none.body["purchase"]["cgst"].get<double>(), 6.01);
}

// Writes one key through its version number, which guards against overwriting a change the writer
// has not seen.
TEST_F(Purchases, AppDataWrittenOverAnOlderReadIsRefused) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  const std::string path = "/api/appdata/ph_purchase_parked";
  Answer none = svc().get(path, t);
  ASSERT_EQ(none.status, 200) << none.raw;
  // A key not yet written reads as 200 with version 0, and the first write below names that 0.
  EXPECT_EQ(none.body["version"], 0);
  Answer one = svc().put(path, {{"data", json::array({"a"})}, {"version", 0}}, t);
  ASSERT_EQ(one.status, 200) << one.raw;
  int64_t v1 = one.body["version"];
  // The version answered by a write is the one a read gives, so a writer can go on from it without
  // reading again.
  EXPECT_EQ(svc().get(path, t).body["version"], v1);
  // Two counters read v1; the first write lands, the second is told to read again.
  Answer two = svc().put(path, {{"data", json::array({"a", "b"})}, {"version", v1}}, t);
  ASSERT_EQ(two.status, 200) << two.raw;
  EXPECT_GT(two.body["version"].get<int64_t>(), v1) << "every write moves the version, even in one millisecond";
  // Sends an empty list on purpose: had it landed, the read below would no longer show "a" and
  // "b".
  Answer late = svc().put(path, {{"data", json::array()}, {"version", v1}}, t);
  EXPECT_EQ(late.status, 409);
  EXPECT_EQ(late.body["code"], "STALE");
  EXPECT_EQ(svc().get(path, t).body["data"], json::array({"a", "b"})) << "the refused write changed nothing";
  EXPECT_EQ(svc().put(path, {{"data", json::array()}}, t).status, 200) << "a write naming no version replaces it whole";
  // A version that is not a number is refused, not taken as a write that names none.
  EXPECT_EQ(svc().put(path, {{"data", json::array()}, {"version", "x"}}, t).status, 400);
}


// A sheet of medicines, each with one batch of 10 on hand.
json sheetOf(int n) {
  json rows = json::array();
  for (int i = 1; i <= n; i++) {
    std::string no = std::to_string(i);
    // Odd rows carry a code and even rows a blank one, so an import of 11 has 6 medicines to match
    // by code and 5 to match by name and pack.
    rows.push_back({{"name", "Sheet Medicine " + no}, {"sku", i % 2 ? "SM-" + no : ""}, {"unit", "Strip"},
                    {"sellingPrice", 50}, {"mrp", 50}, {"quantity", 10},
                    {"extra", {{"app", "pharmacy"}, {"batches", {{{"batchNo", "B" + no}, {"expiryDate", "2028-01"}, {"stock", 10}, {"mrp", 50}}}}}}});
  }
  return {{"products", rows}};
}
// Each medicine's name and quantity on the shelf.
std::multimap<std::string, double> shelfOf(ServiceProcess &svc, const std::string &t) {
  // A multimap keeps both entries when a name is on file twice; a plain map would hide the very
  // duplicates the import test looks for.
  std::multimap<std::string, double> out;
  const Answer a = svc.get("/api/products?limit=1000", t);
  for (const auto &p : a.body["products"])
    out.emplace(p["name"].get<std::string>(), p.value("quantity", 0.0));
  return out;
}

// Imports one sheet again in sequence, then from two threads at once, and compares the shelf each
// time with the one left by a single import.
TEST_F(Purchases, ASheetSentTwiceOrByTwoComputersAtOnceKeepsOneCopyOfEachMedicine) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  Answer first = svc().post("/api/products/bulk", sheetOf(11), t);
  ASSERT_EQ(first.status, 200) << first.raw;
  EXPECT_EQ(first.body["count"], 11);
  const auto once = shelfOf(svc(), t);
  ASSERT_EQ(once.size(), 11u);

  Answer again = svc().post("/api/products/bulk", sheetOf(11), t);
  ASSERT_EQ(again.status, 200) << again.raw;
  // "count" holds only the rows added; rows matched to a medicine on file are listed under
  // "updated".
  EXPECT_EQ(again.body["count"], 0) << "nothing added the second time";
  EXPECT_EQ(again.body["updated"].size(), 11u);
  EXPECT_EQ(shelfOf(svc(), t), once) << "each medicine once, its batch's stock replaced, not added to";

  // What the sheet is matched on: the code first, then the name with its pack.
  struct Case { json row; bool same; const char *why; };
  // Row 1 of the sheet has the code SM-1, so it is found even when renamed. Rows 2 and 4 have no
  // code, which leaves the name and pack to decide.
  const Case cases[] = {
      {{{"name", "Sheet Med 1 renamed"}, {"sku", "sm-1"}, {"unit", "Strip"}}, true, "the same code under another name"},
      {{{"name", "  sheet MEDICINE 2 "}, {"unit", "strip"}}, true, "the same name and pack in any case"},
      {{{"name", "Sheet Medicine 4"}, {"unit", "Bottle"}}, false, "the same name in another pack"},
  };
  for (const auto &c : cases) {
    Answer a = svc().post("/api/products/bulk", {{"products", {c.row}}}, t);
    ASSERT_EQ(a.status, 200) << a.raw;
    EXPECT_EQ(a.body["count"], c.same ? 0 : 1) << c.why;
    EXPECT_EQ(a.body["updated"].size(), c.same ? 1u : 0u) << c.why;
  }
  auto now = shelfOf(svc(), t);
  // The 11 from the sheet plus the Bottle pack make 12. The renamed row changed the name on file
  // and added no medicine.
  EXPECT_EQ(now.size(), 12u);
  EXPECT_EQ(now.count("Sheet Med 1 renamed"), 1u);
  EXPECT_EQ(now.find("Sheet Med 1 renamed")->second, 10) << "a row with no batch leaves the count on file";
  // A stock sheet with no batch numbers, sent three times, states the shelf three times.
  const json unnumbered = {{"products", {{{"name", "Loose Stock"}, {"unit", "Strip"}, {"quantity", 5},
                                          {"extra", {{"batches", {{{"batchNo", ""}, {"stock", 5}}}}}}}}}};
  // The first post adds the medicine and the next two find it again. Adding up the stock would end
  // at 15 instead of 5.
  for (int i = 0; i < 3; i++)
    ASSERT_EQ(svc().post("/api/products/bulk", unnumbered, t).status, 200);
  const auto loose = shelfOf(svc(), t);
  ASSERT_EQ(loose.count("Loose Stock"), 1u);
  EXPECT_EQ(loose.find("Loose Stock")->second, 5) << "the batch with no number replaced, not added to";

  // Two computers importing the same sheet at the same moment.
  Shop other = signUp(svc());
  // Each thread fills its own answer, and both are read only after the joins, so no lock is
  // needed.
  Answer a, b;
  std::thread one([&] { a = svc().post("/api/products/bulk", sheetOf(11), other.access); });
  std::thread two([&] { b = svc().post("/api/products/bulk", sheetOf(11), other.access); });
  // Both joins come before the first ASSERT, because leaving the test with a thread still joinable
  // would terminate the process.
  one.join();
  two.join();
  ASSERT_EQ(a.status, 200) << a.raw;
  ASSERT_EQ(b.status, 200) << b.raw;
  // How the 11 added rows divide between the two answers depends on timing, so only their sum is
  // checked.
  EXPECT_EQ(a.body["count"].get<int>() + b.body["count"].get<int>(), 11);
  EXPECT_EQ(shelfOf(svc(), other.access), once);
}

// A purchase of ₹200 + 12% posts its GST as credit where the business claims it
// back, and into the goods' cost where it cannot: the answer the counter costs by.
TEST_F(Purchases, APurchasesGstIsCreditOnlyWhereTheBusinessClaimsIt) {
  const std::string gstin = "27AAPFU0939F1ZV";
  // The GSTIN can be given in three places: the business record, the profile or the settings. An
  // empty value skips that step below, and "claims" is the expected outcome.
  struct Case { const char *why; std::string record, profile; json settings; bool claims; };
  const Case cases[] = {
      {"no GSTIN anywhere", "", "", json::object(), false},
      {"a GSTIN on the business record only", gstin, "", json::object(), true},
      {"a GSTIN in the settings only", "", "", {{"gstin", gstin}}, true},
      {"a GSTIN on the profile only", "", gstin, json::object(), true},
      {"a GSTIN, but the composition scheme chosen", gstin, "", {{"gstScheme", "composition"}}, false},
      {"the regular scheme chosen before the GSTIN is typed", "", "", {{"gstScheme", "regular"}}, true},
  };
  for (const auto &c : cases) {
    // A new shop for each case keeps one case's GSTIN, scheme and balances out of the next.
    Shop shop = signUp(svc());
    const std::string &t = shop.access;
    if (!c.record.empty()) {
      // A shop has a company right after sign-up. Its key here is "id", not the "_id" of the other
      // records.
      const std::string id = svc().get("/api/companies", t).body["companies"][0]["id"];
      ASSERT_EQ(svc().put("/api/companies/" + id, {{"gstin", c.record}}, t).status, 200) << c.why;
    }
    if (!c.profile.empty()) {
      ASSERT_EQ(svc().put("/api/profile", {{"gstin", c.profile}}, t).status, 200) << c.why;
    }
    if (!c.settings.empty()) {
      ASSERT_EQ(svc().put("/api/appdata/ph_settings", {{"data", c.settings}}, t).status, 200) << c.why;
    }
    Answer a = svc().post("/api/purchases", {{"vendorName", "Shah Pharma"}, {"billNo", "SP-1"}, {"billDate", "2026-05-02"},
                                             {"paymentMethod", "credit"},
                                             {"items", {{{"productName", "Dolo 650"}, {"qty", 10}, {"unitPrice", 20}, {"gstRate", "12%"}}}}}, t);
    ASSERT_EQ(a.status, 201) << c.why << " " << a.raw;
    Answer tb = svc().get("/api/accounting/trial-balance", t);
    ASSERT_EQ(tb.status, 200) << tb.raw;
    // Reading a key that is not in the map gives 0, so a trial balance with no gst-in row passes
    // as a zero balance.
    std::map<std::string, double> closing;
    for (const auto &r : tb.body["trialBalance"]["rows"])
      closing[r["key"]] = r["closing"].get<double>();
    // 10 × 20 is 200 and its 12% is 24. Claimed, that is 200 in purch and 24 in gst-in; not
    // claimed, 224 in purch and 0 in gst-in.
    EXPECT_DOUBLE_EQ(closing["purch"], c.claims ? 200 : 224) << c.why;
    EXPECT_DOUBLE_EQ(closing["gst-in"], c.claims ? 24 : 0) << c.why;
    EXPECT_DOUBLE_EQ(svc().get("/api/accounting/gst-summary", t).body["gst"]["purchaseGst"].get<double>(), c.claims ? 24 : 0) << c.why;
  }
}

} // namespace
