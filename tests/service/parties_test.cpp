// Who a bill is for and how it is paid, over real HTTP: a customer's khata
// and loyalty worked out from the shop's bills, receipts and advances set
// against bills as they are filed, and a doctor's payout booked as an expense.
#include "shared_service.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>

using namespace svctest;

namespace {

// It takes all it has from SharedService, svc() included. Customers and suppliers such as Ravi and
// Mehta Pharma recur between tests, and signing up a shop in each one keeps their bills and
// balances apart.
class Parties : public SharedService<Parties> {};

// The total is also the price of the single line, so the bill adds up. Nothing is paid unless
// `more` says so, and its top-level keys replace the defaults: a paymentMethod of cash makes it a
// cash bill.
json creditBill(const std::string &dolo, const std::string &name, const std::string &phone, double total,
                json more = json::object()) {
  json b = {{"customerName", name}, {"customerPhone", phone}, {"paymentMethod", "credit"}, {"grandTotal", total},
            {"creditPaid", 0}, {"items", json::array({{{"productId", dolo}, {"productName", "Dolo"}, {"qty", 1}, {"price", total}}})}};
  b.update(more);
  return b;
}

// What the books hold as paid off a supplier's bill: the creditors' debits of its postings.
double creditorsPaid(ServiceProcess &svc, const std::string &doc) {
  // The figure is read straight from the service's database file, past its routes, so it tests the
  // postings and not what an answer says about them. The connection is read-only because the
  // service is still using the file.
  sqlite3 *db = nullptr;
  // If the query cannot be run this stays -1 and comes back as -0.01, which no expected amount
  // equals. A bill with no postings gives 0, so the two cases are told apart.
  double out = -1;
  EXPECT_EQ(sqlite3_open_v2(svc.dbFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  // The service may hold a lock while it writes; this waits up to five seconds for it instead of
  // failing at once.
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt *st = nullptr;
  std::string sql = "SELECT COALESCE(SUM(debit), 0) FROM postings WHERE ledger = 'creditors' AND doc = '" + doc + "'";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    out = sqlite3_column_double(st, 0);
  // The statement is released before the connection, because SQLite will not close a connection
  // with a statement still open. A null one, left by a failed prepare, is accepted.
  sqlite3_finalize(st);
  sqlite3_close(db);
  // Postings hold hundredths, so 50000 in the table is 500 in the amounts the routes use.
  return out / 100.0;
}

TEST_F(Parties, KhataAndLoyaltyComeFromTheShopsOwnBills) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  // This phone, the one on the next bill and the one on the advance are three spellings of one
  // number, with +91, with a leading 0 and bare. The khata and the points must bring them
  // together.
  ASSERT_EQ(svc().post("/api/invoices", creditBill(onShelf(svc(), t, "Dolo"), "Ravi", "+91 98765 43210", 250), t).status, 201);
  ASSERT_EQ(svc().post("/api/invoices", creditBill(onShelf(svc(), t, "Dolo"), "Ravi", "09876543210", 180, {{"paymentMethod", "cash"}, {"loyaltyPointsRedeemed", 1}}), t).status, 201);
  ASSERT_EQ(svc().post("/api/khata", {{"name", "Ravi"}, {"phone", "9876543210"}, {"type", "you_will_give"}, {"amount", 300}}, t).status, 201);
  // No phone is given, so this entry cannot be found by the number and has to turn up in the
  // search by name below.
  ASSERT_EQ(svc().post("/api/khata", {{"name", "Ravi"}, {"type", "you_will_get"}, {"amount", 40}}, t).status, 201);

  Answer mine = svc().get("/api/khata/customer/9876543210", t);
  ASSERT_EQ(mine.status, 200) << mine.raw;
  ASSERT_EQ(mine.body["entries"].size(), 2u) << "the advance and the credit bill's shadow; the cash bill has none";
  const json &shadow = mine.body["entries"][1];
  EXPECT_EQ(shadow["type"], "you_will_get");
  // The bill's entry keeps its full 250: the advance of 300 stands beside it as an entry of its
  // own and is not set off against it.
  EXPECT_EQ(shadow["balance"], 250);
  EXPECT_FALSE(shadow["invoiceId"].get<std::string>().empty());
  // The _nophone path looks up by name alone. The name is sent with a space in front and in lower
  // case, and still has to match Ravi.
  Answer byName = svc().get("/api/khata/customer/_nophone?name=%20ravi", t);
  ASSERT_EQ(byName.body["entries"].size(), 1u) << "udhaar noted under the name before the number was known";
  EXPECT_EQ(byName.body["entries"][0]["amount"], 40);

  // One point per ₹100 of every bill to the number, however it was written, less what was spent.
  Answer points = svc().get("/api/customers/loyalty/919876543210", t);
  ASSERT_EQ(points.status, 200) << points.raw;
  // Points are rounded down bill by bill: 250 gives 2 and 180 gives 1, less the 1 redeemed.
  // Rounding the sum of 430 instead would give 4 and leave 3.
  EXPECT_EQ(points.body["loyaltyPoints"], 2 + 1 - 1);
  EXPECT_EQ(svc().get("/api/customers/loyalty/12345", t).status, 400);

  Shop other = signUp(svc());
  EXPECT_EQ(svc().get("/api/khata/customer/9876543210", other.access).body["entries"].size(), 0u);
}

TEST_F(Parties, ReceiptsAndAdvancesAreSetAgainstBills) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  std::string older = svc().post("/api/invoices", creditBill(onShelf(svc(), t, "Dolo"), "Meena", "9822200002", 120), t).body["invoice"]["_id"];
  json receipt = {{"direction", "received"}, {"partyName", "Meena"}, {"partyKind", "customer"}, {"amount", 200}, {"method", "cash"},
                  {"allocations", json::array({{{"kind", "invoice"}, {"bill", older}, {"amount", 70}}})}};
  Answer filed = svc().post("/api/payments", receipt, t);
  ASSERT_EQ(filed.status, 201) << filed.raw;
  // Of the 200 received, 70 goes to the bill and 130 stays on account. That puts the bill of 120
  // at 70 paid, hence partial.
  EXPECT_EQ(filed.body["payment"]["unallocated"], 130);
  json bill = svc().get("/api/invoices/" + older, t).body["invoice"];
  EXPECT_EQ(bill["creditPaid"], 70);
  EXPECT_EQ(bill["creditStatus"], "partial");

  // A bill paid out of that money on account takes it off the receipt.
  std::string voucher = filed.body["payment"]["_id"];
  // The whole bill of 100 is paid from the receipt on file, named by its id. The 130 left on it
  // must drop to 30.
  json paid = creditBill(onShelf(svc(), t, "Dolo"), "Meena", "9822200002", 100, {{"advanceFrom", json::array({{{"kind", "voucher"}, {"id", voucher}, {"amount", 100}}})}});
  ASSERT_EQ(svc().post("/api/invoices", paid, t).status, 201);
  Answer listed = svc().get("/api/payments?party=meena&partyKind=customer&limit=500", t);
  // There is still one payment: using money on account changes the receipt it came from and writes
  // no new one, which would count the same money twice.
  ASSERT_EQ(listed.body["payments"].size(), 1u) << listed.raw;
  EXPECT_EQ(listed.body["payments"][0]["unallocated"], 30);
  EXPECT_EQ(svc().get("/api/payments?party=Somebody", t).body["payments"].size(), 0u);
}

TEST_F(Parties, ACollectionKeyedLaterIsOnTheBillOnTheDayItCame) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  // The bill is dated before both collections. Its 06:30 UTC is noon in India, which is five and a
  // half hours ahead.
  std::string bill = svc().post("/api/invoices", creditBill(onShelf(svc(), t, "Dolo"), "Farida", "9822200031", 2000, {{"date", "2025-12-01T06:30:00.000Z"}}), t)
                         .body["invoice"]["_id"];
  // Both keyed today: noon in India of the day each names.
  for (auto [amount, day] : {std::pair{1000, "2025-12-10"}, {600, "2025-12-12"}}) {
    json receipt = {{"direction", "received"}, {"partyName", "Farida"}, {"partyKind", "customer"}, {"amount", amount},
                    {"date", day}, {"method", "cash"}, {"allocations", json::array({{{"kind", "invoice"}, {"bill", bill}, {"amount", amount}}})}};
    ASSERT_EQ(svc().post("/api/payments", receipt, t).status, 201);
  }
  json got = svc().get("/api/invoices/" + bill, t).body["invoice"];
  // The log is copied into pairs so that one comparison covers the number of entries, their order,
  // the amounts and the times.
  std::vector<std::pair<double, std::string>> log;
  for (const auto &e : got["creditPayments"])
    log.push_back({e["amount"], e["at"]});
  EXPECT_EQ(log, (std::vector<std::pair<double, std::string>>{{1000, "2025-12-10T06:30:00.000Z"}, {600, "2025-12-12T06:30:00.000Z"}}));
  // The date is that of the latest collection, not of full payment: 1600 of the 2000 has come in.
  // It also has to be the day named on the receipt, not the day it was keyed.
  EXPECT_EQ(got["creditPaidAt"], "2025-12-12T06:30:00.000Z");
}

TEST_F(Parties, APayoutIsBookedAsAnExpenseAndGoesWithIt) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  Answer card = svc().post("/api/doctors", {{"name", "Dr B K Sen"}, {"commission", {{"pct", 10}, {"basis", "taxable"}}}}, t);
  ASSERT_EQ(card.status, 201) << card.raw;
  std::string id = card.body["doctor"]["_id"];
  // No mode is sent, and the payout is recorded as cash.
  Answer paid = svc().post("/api/doctors/" + id + "/payouts", {{"amount", 450.5}, {"period", "20260901-20260930"}}, t);
  ASSERT_EQ(paid.status, 201) << paid.raw;
  ASSERT_EQ(paid.body["doctor"]["payouts"].size(), 1u);
  EXPECT_EQ(paid.body["doctor"]["payouts"][0]["mode"], "cash");
  json expenses = svc().get("/api/expenses", t).body["expenses"];
  // The list holds exactly one expense, so the payout booked it once; nothing else in this shop
  // has filed any.
  ASSERT_EQ(expenses.size(), 1u);
  EXPECT_EQ(expenses[0]["category"], "Doctor commission");
  EXPECT_EQ(expenses[0]["amount"], 450.5);
  EXPECT_EQ(svc().post("/api/doctors/" + id + "/payouts", {{"amount", 0}}, t).status, 400);

  std::string pid = paid.body["doctor"]["payouts"][0]["id"];
  // Deleting the payout has to take its expense along, or the shop would go on showing money spent
  // that was never paid out. The second delete at the end finds nothing and gets 404.
  Answer undone = svc().del("/api/doctors/" + id + "/payouts/" + pid, t);
  ASSERT_EQ(undone.status, 200) << undone.raw;
  EXPECT_EQ(undone.body["doctor"]["payouts"].size(), 0u);
  EXPECT_EQ(svc().get("/api/expenses", t).body["expenses"].size(), 0u);
  EXPECT_EQ(svc().del("/api/doctors/" + id + "/payouts/" + pid, t).status, 404);
}

TEST_F(Parties, AnOpeningBillIsNumberedOutsideTheSeries) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  json ob = creditBill(onShelf(svc(), t, "Dolo"), "Old Dues", "", 1500, {{"docType", "OPENING"}, {"invoiceId", "OB-1234abcd"}});
  Answer a = svc().post("/api/invoices", ob, t);
  ASSERT_EQ(a.status, 201) << a.raw;
  EXPECT_EQ(a.body["invoice"]["invoiceId"], "OB-1234abcd");
  // The look comes after the opening bill and before the next one. Taken any later it would show
  // the number after the one to be compared. The raw text is kept because the check only searches
  // it for the number.
  std::string peek = svc().get("/api/invoices/peek-number", t).raw;
  Answer bill = svc().post("/api/invoices", creditBill(onShelf(svc(), t, "Dolo"), "Next", "", 10), t);
  EXPECT_NE(bill.body["invoice"]["invoiceId"], "OB-1234abcd");
  EXPECT_NE(peek.find(bill.body["invoice"]["invoiceId"].get<std::string>()), std::string::npos)
      << "the opening took no number of the series: " << peek;
}

TEST_F(Parties, PaymentsAndCollectionsAreCorrectedOnlyWhereTheyWereRead) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  std::string vid = svc().post("/api/vendors", {{"name", "Mehta Pharma"}, {"type", "supplier"}}, t).body["vendor"]["_id"];
  json buy = {{"vendorName", "Mehta Pharma"}, {"vendorId", vid}, {"billNo", "M-1"}, {"grandTotal", 1000}, {"paidAmount", 0},
              {"paymentMethod", "credit"}, {"stockApplied", true}, {"items", json::array()}};
  std::string pid = svc().post("/api/purchases", buy, t).body["purchase"]["_id"];
  // A purchase from somebody else, so that the filter by vendorId has something to leave out.
  // Without it a route that ignored the filter would pass as well.
  svc().post("/api/purchases", {{"vendorName", "Other"}, {"billNo", "X"}, {"grandTotal", 5}, {"items", json::array()}}, t);
  Answer mine = svc().get("/api/purchases?vendorId=" + vid + "&limit=300", t);
  ASSERT_EQ(mine.body["purchases"].size(), 1u) << mine.raw;

  ASSERT_EQ(svc().post("/api/purchases/" + pid + "/payment", {{"amount", 300}, {"paymentMethod", "cash"}}, t).status, 200);
  ASSERT_EQ(svc().post("/api/purchases/" + pid + "/payment", {{"amount", 200}, {"paymentMethod", "upi"}}, t).status, 200);
  EXPECT_DOUBLE_EQ(creditorsPaid(svc(), pid), 500) << "a payment is in the books when it is made";

  // Payments are addressed by their place in the log, counted from 0, so this is the 200 made
  // second. A place can come to mean another payment once the log changes, which is why the
  // request must also say what it expects to find there.
  const std::string one = "/api/purchases/" + pid + "/payments/1";
  // The cases run in order on one purchase, so the one that succeeds comes last. The first two
  // must leave 500 paid; the third replaces 200 by 250 and makes it 550.
  struct Case { json body; int status; double paid; } cases[] = {
      {{{"amount", 250}, {"method", "upi"}, {"was", {{"amount", 999}}}}, 409, 500},   // the log moved since it was read
      {{{"amount", 250}, {"method", "upi"}}, 400, 500},                               // no `was`: which payment?
      {{{"amount", 250}, {"method", "upi"}, {"was", {{"amount", 200}}}}, 200, 550},
  };
  for (const auto &c : cases) {
    Answer r = svc().put(one, c.body, t);
    EXPECT_EQ(r.status, c.status) << r.raw;
    json p = svc().get("/api/purchases/" + pid, t).body["purchase"];
    EXPECT_DOUBLE_EQ(p["paidAmount"].get<double>(), c.paid);
    // The helper adds up debits alone, so a correction has to replace the old posting. If it were
    // added beside the old one, the sum would be 750 instead of 550.
    EXPECT_DOUBLE_EQ(creditorsPaid(svc(), pid), c.paid);
  }
  EXPECT_EQ(svc().del("/api/purchases/" + pid + "/payments/0?amount=299", t).status, 409);
  // For a delete the expected amount goes in the query. With 299 it is refused; with 300 the first
  // payment goes and 550 falls to 250.
  ASSERT_EQ(svc().del("/api/purchases/" + pid + "/payments/0?amount=300", t).status, 200);
  json p = svc().get("/api/purchases/" + pid, t).body["purchase"];
  EXPECT_DOUBLE_EQ(p["paidAmount"].get<double>(), 250);
  EXPECT_EQ(p["payments"].size(), 1u);
  EXPECT_DOUBLE_EQ(creditorsPaid(svc(), pid), 250);

  // A customer's collection by its id; a line a voucher wrote is changed on the voucher.
  json bill = creditBill(onShelf(svc(), t, "Dolo"), "Asha", "9811111111", 1000, {{"creditPaid", 400}, {"creditPayments", json::array({{{"id", "c1"}, {"amount", 400}, {"method", "cash"}}})}});
  std::string bid = svc().post("/api/invoices", bill, t).body["invoice"]["_id"];
  // A collection is found by its id, not its place, and this correction is taken without a `was`.
  // Raising 400 to 450 leaves the bill of 1000 partly paid.
  Answer fixed = svc().put("/api/invoices/" + bid + "/collections/c1", {{"amount", 450}, {"method", "upi"}, {"remarks", "typo"}}, t);
  ASSERT_EQ(fixed.status, 200) << fixed.raw;
  EXPECT_EQ(fixed.body["invoice"]["creditPaid"], 450);
  EXPECT_EQ(fixed.body["invoice"]["creditStatus"], "partial");
  // 400 was the amount before the correction, so the delete speaks of an older state and is
  // refused. With 450 it goes through, and creditPaid returns to 0.
  EXPECT_EQ(svc().del("/api/invoices/" + bid + "/collections/c1?amount=400", t).status, 409);
  Answer gone = svc().del("/api/invoices/" + bid + "/collections/c1?amount=450", t);
  ASSERT_EQ(gone.status, 200) << gone.raw;
  EXPECT_EQ(gone.body["invoice"]["creditPaid"], 0);
  EXPECT_EQ(gone.body["invoice"]["creditStatus"], "unpaid");
  // The receipt puts a line of 100 into the bill's collection log, the only one there now that c1
  // is gone.
  svc().post("/api/payments", {{"direction", "received"}, {"partyName", "Asha"}, {"amount", 100}, {"method", "cash"},
                               {"allocations", json::array({{{"kind", "invoice"}, {"bill", bid}, {"amount", 100}}})}}, t);
  json log = svc().get("/api/invoices/" + bid, t).body["invoice"]["creditPayments"];
  ASSERT_EQ(log.size(), 1u);
  // The line is given a known id so that the path below can name it. The rest of it is written
  // back as read, and the refusal must still come, since the line belongs to the receipt.
  log[0]["id"] = "v-line";
  ASSERT_EQ(svc().put("/api/invoices/" + bid, versioned(svc(), "/api/invoices/" + bid, t, {{"creditPayments", log}}), t).status, 200);
  EXPECT_EQ(svc().del("/api/invoices/" + bid + "/collections/v-line", t).status, 409);
}

TEST_F(Parties, DuplicateCardsMergeAndComeBack) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  auto card = [&](const std::string &name, const std::string &phone) {
    return svc().post("/api/vendors", {{"name", name}, {"type", "supplier"}, {"phone", phone}, {"state", "Kerala"}}, t)
        .body["vendor"]["_id"].get<std::string>();
  };
  // The names differ only in case and in the number of spaces, and each card has its own phone.
  // That makes them one group of likely duplicates, but not a certain one.
  std::string a = card("Mehta Pharma", "9800000003"), b = card("mehta  pharma", "9800000001"), c = card("MEHTA PHARMA", "9800000002");
  ASSERT_TRUE(a != b && b != c && a != c);
  // Counting across all vendors gives each purchase a bill number of its own, including the two
  // filed for the same card.
  int bills = 0;
  auto buy = [&](const std::string &vid, const std::string &name) {
    return svc().post("/api/purchases", {{"vendorName", name}, {"vendorId", vid}, {"billNo", "B" + vid.substr(0, 4) + "-" + std::to_string(++bills)},
                                         {"grandTotal", 100}, {"items", json::array()}}, t).body["purchase"]["_id"].get<std::string>();
  };
  // One purchase goes to a, two to b and none to c. That is why b is suggested as the card to
  // keep, and why the merge later moves just one.
  buy(a, "Mehta Pharma");
  buy(b, "mehta  pharma");
  buy(b, "mehta  pharma");

  Answer d = svc().get("/api/vendors/duplicates?type=supplier", t);
  ASSERT_EQ(d.status, 200) << d.raw;
  ASSERT_EQ(d.body["groups"].size(), 1u);
  // This refers into the body of `d`, so `d` has to stay as it is while the group is checked.
  const json &g = d.body["groups"][0];
  EXPECT_FALSE(g["sure"].get<bool>()) << "two different phones";
  EXPECT_EQ(g["reasons"][0], "different phone numbers");
  EXPECT_EQ(g["keep"], b) << "the card with most on it";
  EXPECT_EQ(g["records"].size(), 3u);

  // Cards that are not surely the same are merged only when forced. The refusal must change
  // nothing, as the forced merge that follows still finds both cards and the purchase to move.
  EXPECT_EQ(svc().post("/api/vendors/merge", {{"keep", b}, {"merge", json::array({a, c})}, {"force", false}}, t).status, 409);
  Answer m = svc().post("/api/vendors/merge", {{"keep", b}, {"merge", json::array({a, c})}, {"force", true}}, t);
  ASSERT_EQ(m.status, 200) << m.raw;
  EXPECT_EQ(m.body["moved"]["purchases"], 1);
  // Two purchases were on b already and the one from a joins them; c had none to bring.
  EXPECT_EQ(svc().get("/api/purchases?vendorId=" + b, t).body["purchases"].size(), 3u);
  EXPECT_EQ(svc().get("/api/vendors/" + a, t).status, 404);
  Answer list = svc().get("/api/vendors/merges?limit=10", t);
  ASSERT_EQ(list.body["merges"].size(), 1u);
  // Two names, one for each card merged away.
  EXPECT_EQ(list.body["merges"][0]["names"].size(), 2u);

  Answer u = svc().post("/api/vendors/merge/" + m.body["merge"].get<std::string>() + "/undo", json::object(), t);
  ASSERT_EQ(u.status, 200) << u.raw;
  EXPECT_EQ(u.body["restored"], 2);
  // The undo has to sort out which purchases came from where: the one of a goes back under its own
  // name, and the two that were b's from the start stay.
  EXPECT_EQ(svc().get("/api/purchases?vendorId=" + a, t).body["purchases"][0]["vendorName"], "Mehta Pharma");
  EXPECT_EQ(svc().get("/api/purchases?vendorId=" + b, t).body["purchases"].size(), 2u);
  // The merge stays in the list after it is undone, now with a time in undoneAt. That lets the
  // second undo be refused with 409.
  EXPECT_FALSE(svc().get("/api/vendors/merges", t).body["merges"][0]["undoneAt"].get<std::string>().empty());
  EXPECT_EQ(svc().post("/api/vendors/merge/" + m.body["merge"].get<std::string>() + "/undo", json::object(), t).status, 409);
}

TEST_F(Parties, TheCardSuggestedToKeepIsTheOneTheBillsAreFor) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  auto card = [&](const std::string &name, json more) {
    json c = {{"name", name}, {"type", "customer"}};
    c.update(more);
    Answer a = svc().post("/api/vendors", c, t);
    EXPECT_EQ(a.status, 201) << a.raw;
    return a.body["vendor"].value("_id", std::string());
  };
  // Bills carry the customer's name and phone, never a card's id.
  std::string bare = card("Ravi Kumar", json::object());
  // The three cards share a name but for case and spacing. This one has only a phone and the next
  // only a GST number, so a bill can be tied to a card by one or the other.
  std::string phoned = card("ravi  kumar", {{"phone", "9876500001"}});
  std::string firm = card("RAVI   KUMAR", {{"gstNumber", "27AAPFU0939F1ZV"}});
  for (const char *phone : {"+91 98765 00001", "09876500001", "9876500001"})
    ASSERT_EQ(svc().post("/api/invoices", creditBill(onShelf(svc(), t, "Dolo"), "Ravi Kumar", phone, 100), t).status, 201);
  // There is no phone on this bill, only the GST number, which is on one card alone and so decides
  // it.
  ASSERT_EQ(svc().post("/api/invoices", creditBill(onShelf(svc(), t, "Dolo"), "Ravi Kumar", "", 100, {{"customerGstin", "27AAPFU0939F1ZV"}}), t).status, 201);
  ASSERT_EQ(svc().post("/api/invoices", creditBill(onShelf(svc(), t, "Dolo"), "Ravi Kumar", "", 100), t).status, 201);
  // This bill and the one before it fit no single card: one has just the shared name, the other a
  // phone that none of the cards has. Counting them by name would credit all three.
  ASSERT_EQ(svc().post("/api/invoices", creditBill(onShelf(svc(), t, "Dolo"), "Ravi Kumar", "9999999999", 100), t).status, 201);

  Answer d = svc().get("/api/vendors/duplicates?type=customer", t);
  ASSERT_EQ(d.status, 200) << d.raw;
  ASSERT_EQ(d.body["groups"].size(), 1u);
  const json &g = d.body["groups"][0];
  // The phoned card has three bills, the firm one and the bare card none. The bare card was made
  // first, so choosing by age would give a different answer.
  EXPECT_EQ(g["keep"], phoned) << "the card with the most bills, not the first card";
  std::map<std::string, json> uses;
  // Filing the uses by card id makes the checks independent of the order of the records. A card
  // missing from the group would read as null, which is not equal to the empty object expected for
  // the bare one.
  for (const auto &r : g["records"])
    uses[r["_id"].get<std::string>()] = r["uses"];
  EXPECT_EQ(uses[phoned], json({{"bills", 3}}));
  EXPECT_EQ(uses[firm], json({{"bills", 1}})) << d.raw;
  EXPECT_EQ(uses[bare], json::object()) << "a bill naming only the name, or another number, is no one card's";
}

} // namespace
