// Money set against a document moves with it, and only by the route that
// moves that money: receipts on sale bills, payments on purchases, notes on
// either. Over real HTTP, each link as one table of cases.
#include "shared_service.h"

#include <gtest/gtest.h>

#include <ctime>
#include <future>
#include <vector>

using namespace svctest;

namespace {

// Every test signs up a shop of its own, so balances, bill numbers and party names do not meet
// between tests although the service is shared.
class Allocations : public SharedService<Allocations> {};

// Gives "" when the answer has no such object or the object has no id, so a refused request yields
// an empty id instead of an exception.
std::string idIn(const Answer &a, const char *wrap) {
  return a.body.is_object() && a.body.contains(wrap) && a.body[wrap].is_object() ? a.body[wrap].value("_id", "") : "";
}

// One line of quantity 1 priced at the total, so the bill adds up whatever total is asked for.
json creditBill(const std::string &dolo, double total, json more = json::object()) {
  json b = {{"customerName", "Asha"}, {"customerPhone", "9811111111"}, {"paymentMethod", "credit"}, {"grandTotal", total},
            {"items", json::array({{{"productId", dolo}, {"productName", "Dolo"}, {"qty", 1}, {"price", total}}})}};
  // Replaces top-level keys whole: passing "items" swaps the entire list, it does not add a line.
  b.update(more);
  return b;
}

// The full amount is set against the one bill, so whatever the bill does not take shows as
// unallocated on the voucher.
json receipt(const std::string &bill, double amount) {
  return {{"direction", "received"}, {"partyName", "Asha"}, {"amount", amount}, {"method", "cash"},
          {"allocations", json::array({{{"kind", "invoice"}, {"bill", bill}, {"amount", amount}}})}};
}

// A purchase of one line of goods worth `goods` (no GST), paid `paid` in cash when filed.
json purchase(double goods, double paid, json more = json::object()) {
  // A distributor's bill number is his once: each purchase here is a bill of its own.
  static int bills = 0;
  // With `paid` at 0 the purchase is on credit with an empty payment list; above 0 it has one cash
  // payment of that amount. A first purchase of 560 is numbered M-560-1, a following one of 448
  // M-448-2.
  json p = {{"vendorName", "Mehta Pharma"}, {"billNo", "M-" + std::to_string(static_cast<int>(goods)) + "-" + std::to_string(++bills)},
            {"items", json::array({{{"productName", "Dolo"}, {"qty", 1}, {"unitPrice", goods}, {"gstRate", "0"}}})},
            {"subtotal", goods}, {"gst", 0}, {"grandTotal", goods}, {"paymentMethod", paid > 0 ? "cash" : "credit"},
            {"payments", paid > 0 ? json::array({{{"method", "cash"}, {"amount", paid}}}) : json::array()}};
  p.update(more);
  return p;
}

// A missing key or a value that is not a number reads as 0, so a check against 0 is also met by a
// field left out.
double figure(const json &doc, const char *key) {
  return doc.contains(key) && doc[key].is_number() ? doc[key].get<double>() : 0.0;
}

// What the receipts and payments of the shop hold free, as the voucher list reads it.
double heldOn(ServiceProcess &svc, const std::string &t, const std::string &party) {
  double held = 0;
  // The name goes into the address as it stands, so a caller has to encode spaces itself, as in
  // Mehta%20Pharma.
  const json list = svc.get("/api/payments?party=" + party, t).body.value("payments", json::array());
  for (const auto &p : list)
    held += figure(p, "unallocated");
  return held;
}

// The cash ledger's balance in the trial balance.
double cashInBooks(ServiceProcess &svc, const std::string &t) {
  const json tb = svc.get("/api/accounting/trial-balance", t).body["trialBalance"];
  double cash = 0;
  // Takes the plain cash ledger and every ledger whose key begins with "acct:". Debit less credit
  // makes money in positive: 1000 in and 560 out comes to 440.
  for (const auto &r : tb.value("rows", json::array()))
    if (r.value("key", "") == "mode:cash" || r.value("key", "").rfind("acct:", 0) == 0)
      cash += figure(r, "debit") - figure(r, "credit");
  return cash;
}

} // namespace

// Follows one rule from three sides: what a bill claims about itself, what a receipt puts on it,
// and where that money goes when the bill shrinks or disappears.
TEST_F(Allocations, WhatWasCollectedOnABillIsWrittenByItsReceiptsAndGoesBackToThemAsAnAdvance) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  const std::string dolo = onShelf(svc(), t, "Dolo");
  Shop other = signUp(svc(), "Other Medicals");
  // Filed by the second shop with its own token and stock; it is used at the end, when the first
  // shop tries to put a receipt on it.
  const std::string theirs = idIn(svc().post("/api/invoices", creditBill(onShelf(svc(), other.access, "Dolo"), 80), other.access), "invoice");
  ASSERT_FALSE(theirs.empty());

  auto bill = [&](const std::string &id) { return svc().get("/api/invoices/" + id, t).body["invoice"]; };
  auto voucher = [&](const std::string &id) { return svc().get("/api/payments/" + id, t).body["payment"]; };

  // A bill's own POST and PUT say nothing of what was collected on it.
  struct Own { const char *what; json more; int status; double paid; const char *state; };
  // `paid` and `state` are what the bill reads back after filing. Claimed totals are ignored,
  // while 50 taken at the counter on a bill of 200 counts and makes it partial. Rows that are
  // refused stop at the status check, so their last two columns are not compared.
  const Own own[] = {
      {"a bare figure", {{"creditPaid", 5000}}, 201, 0, "unpaid"},
      {"paid with no receipt", {{"creditPaid", 200}, {"creditStatus", "paid"}}, 201, 0, "unpaid"},
      {"money at the counter", {{"creditPayments", json::array({{{"amount", 50}, {"method", "cash"}}})}}, 201, 50, "partial"},
      {"more at the counter than the bill", {{"creditPayments", json::array({{{"amount", 5000}, {"method", "cash"}}})}}, 400, 0, ""},
      {"a voucher it does not spend", {{"creditPayments", json::array({{{"amount", 20}, {"voucher", "x1"}}})}}, 400, 0, ""},
  };
  for (const auto &c : own) {
    Answer a = svc().post("/api/invoices", creditBill(dolo, 200, c.more), t);
    ASSERT_EQ(a.status, c.status) << c.what << ": " << a.raw;
    if (c.status != 201)
      continue;
    const std::string id = idIn(a, "invoice");
    EXPECT_DOUBLE_EQ(figure(bill(id), "creditPaid"), c.paid) << c.what;
    EXPECT_EQ(bill(id).value("creditStatus", ""), c.state) << c.what;
    // The PUT claims 200 collected on every row. The bill has to keep its earlier figure, 50 for
    // the counter row and 0 for the others.
    Answer put = svc().put("/api/invoices/" + id, versioned(svc(), "/api/invoices/" + id, t, {{"creditPaid", 200}, {"creditStatus", "paid"}}), t);
    ASSERT_EQ(put.status, 200) << put.raw;
    EXPECT_DOUBLE_EQ(figure(bill(id), "creditPaid"), c.paid) << c.what << ": the correction keeps what is on file";
  }

  // A ₹200 bill collected in full by a receipt, then corrected below it, then deleted.
  const std::string id = idIn(svc().post("/api/invoices", creditBill(dolo, 200), t), "invoice");
  const std::string paid = idIn(svc().post("/api/payments", receipt(id, 200), t), "payment");
  ASSERT_DOUBLE_EQ(figure(bill(id), "creditPaid"), 200);
  struct Step { const char *what; int status; double billPaid, held; };
  // Both steps work on the same bill in this order. On each row the two amounts make up the ₹200
  // received: 100 on the bill and 100 held, then 0 and 200.
  const Step steps[] = {
      {"corrected to 100", 200, 100, 100},
      {"deleted", 200, 0, 200},
  };
  for (const auto &s : steps) {
    Answer a = std::string(s.what) == "deleted"
                   ? svc().del(atVersion(svc(), "/api/invoices/" + id, t), t)
                   : svc().put("/api/invoices/" + id,
                               versioned(svc(), "/api/invoices/" + id, t,
                                         {{"grandTotal", 100}, {"subtotal", 100}, {"gst", 0}, {"items", json::array({{{"productId", dolo}, {"productName", "Dolo"}, {"qty", 1}, {"price", 100}}})}}),
                               t);
    ASSERT_EQ(a.status, s.status) << s.what << ": " << a.raw;
    if (std::string(s.what) != "deleted") {
      EXPECT_DOUBLE_EQ(figure(bill(id), "creditPaid"), s.billPaid);
      EXPECT_EQ(bill(id).value("creditStatus", ""), "paid");
    }
    // The free amount and the allocations are checked apart, so a change to one without the other
    // is caught. After the correction 100 is free and the allocations add up to 100; after the
    // deletion it is 200 and 0.
    const json v = voucher(paid);
    EXPECT_DOUBLE_EQ(figure(v, "unallocated"), s.held) << s.what;
    double placed = 0;
    for (const auto &al : v["allocations"])
      placed += figure(al, "amount");
    EXPECT_DOUBLE_EQ(placed, 200 - s.held) << s.what;
    // Adds up all of Asha's vouchers, and so far this receipt is the only one. The ₹80 receipt
    // further down leaves money free under the same name, so it has to stay after this loop.
    EXPECT_DOUBLE_EQ(heldOn(svc(), t, "Asha"), s.held) << s.what << ": the vouchers list shows the advance";
  }

  // Money taken at the counter has no voucher to go back to: the correction is refused, naming it.
  const std::string counter = idIn(svc().post("/api/invoices", creditBill(dolo, 200, {{"creditPayments", json::array({{{"amount", 150}, {"method", "cash"}}})}}), t), "invoice");
  Answer below = svc().put("/api/invoices/" + counter,
                           versioned(svc(), "/api/invoices/" + counter, t,
                                     {{"grandTotal", 100}, {"subtotal", 100}, {"gst", 0}, {"items", json::array({{{"productId", dolo}, {"productName", "Dolo"}, {"qty", 1}, {"price", 100}}})}}),
                           t);
  EXPECT_EQ(below.status, 409) << below.raw;
  EXPECT_EQ(below.body.value("code", ""), "COLLECTED");
  EXPECT_DOUBLE_EQ(figure(bill(counter), "grandTotal"), 200);

  // Another shop's bill takes nothing: the allocation is dropped and the money held.
  Answer foreign = svc().post("/api/payments", receipt(theirs, 80), t);
  ASSERT_EQ(foreign.status, 201) << foreign.raw;
  EXPECT_TRUE(foreign.body["payment"]["allocations"].empty()) << foreign.raw;
  EXPECT_DOUBLE_EQ(figure(foreign.body["payment"], "unallocated"), 80);
  // Read with the other shop's token, since the bill is filed under that shop.
  EXPECT_DOUBLE_EQ(figure(svc().get("/api/invoices/" + theirs, other.access).body["invoice"], "creditPaid"), 0);
}

TEST_F(Allocations, TwoCountersSpendingOneAdvanceAtOnceNeverSpendMoreThanItHolds) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  const std::string dolo = onShelf(svc(), t, "Dolo");
  // Sent without allocations, so the whole ₹100 is free to spend.
  Answer adv = svc().post("/api/payments", {{"direction", "received"}, {"partyName", "Asha"}, {"amount", 100}, {"method", "cash"}}, t);
  const std::string held = idIn(adv, "payment");
  // The voucher is named twice: `advanceFrom` spends it, and `creditPayments` records the same
  // amount on the bill. Naming it in `creditPayments` alone is refused, as the first test's table
  // shows. Both threads call this at once, which works because it only reads what it captures.
  auto spending = [&] {
    return creditBill(dolo, 100, {{"advanceFrom", json::array({{{"kind", "voucher"}, {"id", held}, {"amount", 100}}})},
                                  {"creditPayments", json::array({{{"amount", 100}, {"method", "cash"}, {"voucher", held}}})}});
  };
  // Each thread waits on this signal, so the two posts start as close together as possible. It has
  // to be a shared future, as a plain one is for a single waiter.
  std::promise<void> go;
  std::shared_future<void> start = go.get_future().share();
  // Declared after the values the threads use by reference. Futures from std::async wait for their
  // thread when destroyed, so the threads end before those values go.
  std::vector<std::future<Answer>> counters;
  for (int i = 0; i < 2; ++i)
    counters.push_back(std::async(std::launch::async, [&] {
      start.wait();
      return svc().post("/api/invoices", spending(), t);
    }));
  // Has to come before any get() below, or the threads would wait for the signal and the test for
  // the threads.
  go.set_value();
  // Which counter wins is left open; the counts only require one of each.
  int filed = 0, refused = 0;
  for (auto &c : counters) {
    const Answer a = c.get();
    (a.status == 201 ? filed : refused)++;
    // The code is checked too, so that a bill refused for some other reason does not pass as the
    // loser of the race.
    if (a.status != 201) {
      EXPECT_EQ(a.body.value("code", ""), "ADVANCE_USED") << a.raw;
    }
  }
  EXPECT_EQ(filed, 1);
  EXPECT_EQ(refused, 1);
  // One spend of 100 leaves 0; had both gone through, 200 would have been spent from an advance of
  // 100.
  EXPECT_DOUBLE_EQ(figure(svc().get("/api/payments/" + held, t).body["payment"], "unallocated"), 0);
}

TEST_F(Allocations, APurchaseIsPaidNoMoreThanItsTotalAndWhatWasHandedOverStaysPaid) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  Shop other = signUp(svc(), "Other Medicals");
  auto read = [&](const std::string &id) { return svc().get("/api/purchases/" + id, t).body["purchase"]; };
  // Sends a single cash payment. An empty `day` leaves the date out of the request altogether,
  // which counts as today.
  auto pay = [&](const std::string &id, double amount, const std::string &day) {
    json leg = {{"amount", amount}, {"method", "cash"}};
    if (!day.empty())
      leg["date"] = day;
    return svc().post("/api/purchases/" + id + "/payment", {{"legs", json::array({leg})}}, t);
  };

  // Filing: paid at most the total.
  EXPECT_EQ(svc().post("/api/purchases", purchase(560, 5000), t).status, 400);
  // Here the 5000 is only a claim with no payment behind it. The purchase is filed and the claim
  // reads back as 0.
  EXPECT_EQ(svc().post("/api/purchases", purchase(560, 0, {{"paidAmount", 5000}, {"payments", json::array()}}), t).body["purchase"]["paidAmount"], 0);

  // Payments on the log: never past what it owes, on open days only.
  const std::string closed = istDay(-30), inside = istDay(-40);
  // Filed before the lock is set just below, so the purchase goes in while its date is still open.
  const std::string p448 = idIn(svc().post("/api/purchases", purchase(448, 0, {{"billDate", inside}, {"date", inside}}), t), "purchase");
  ASSERT_FALSE(p448.empty());
  ASSERT_EQ(svc().put("/api/companies/" + svc().get("/api/companies", t).body["companies"][0]["_id"].get<std::string>(),
                      {{"booksLockedBefore", closed}}, t).status, 200);
  struct Pay { const char *what; double amount; std::string day; int status; double paid; };
  // Rows run in order on one purchase, and `paid` is the figure after each. The second is one
  // paisa too much; the last comes when nothing is owed. A refused row has to leave the figure as
  // the row before it did.
  const Pay pays[] = {
      {"a payment dated inside the closed books", 100, inside, 409, 0},
      {"more than it owes", 448.01, "", 400, 0},
      {"what it owes, today", 448, "", 200, 448},
      {"one more on the paid purchase", 1000, "", 400, 448},
  };
  for (const auto &c : pays) {
    Answer a = pay(p448, c.amount, c.day);
    EXPECT_EQ(a.status, c.status) << c.what << ": " << a.raw;
    EXPECT_DOUBLE_EQ(figure(read(p448), "paidAmount"), c.paid) << c.what;
  }
  // A payment made today on a purchase of the closed month comes off again, today.
  Answer off = svc().del("/api/purchases/" + p448 + "/payments/0?amount=448", t);
  EXPECT_EQ(off.status, 200) << off.raw;
  // Another shop's purchase is not there.
  EXPECT_EQ(svc().post("/api/purchases/" + p448 + "/payment", {{"amount", 10}}, other.access).status, 404);

  // Ten counters paying one ₹448 purchase at once: one is taken.
  const std::string raced = idIn(svc().post("/api/purchases", purchase(448, 0), t), "purchase");
  std::promise<void> go;
  std::shared_future<void> start = go.get_future().share();
  std::vector<std::future<Answer>> counters;
  for (int i = 0; i < 10; ++i)
    counters.push_back(std::async(std::launch::async, [&] {
      start.wait();
      return pay(raced, 448, "");
    }));
  go.set_value();
  int taken = 0;
  // The comparison adds 1 for each payment taken and 0 for each one refused.
  for (auto &c : counters)
    taken += c.get().status == 200;
  EXPECT_EQ(taken, 1);
  EXPECT_DOUBLE_EQ(figure(read(raced), "paidAmount"), 448);

  // Corrected below what was paid, then deleted: the drawer never gets it back.
  const double cashBefore = cashInBooks(svc(), t);
  const std::string id = idIn(svc().post("/api/purchases", purchase(560, 560), t), "purchase");
  ASSERT_FALSE(id.empty());
  const double cashPaid = cashInBooks(svc(), t);
  EXPECT_DOUBLE_EQ(cashBefore - cashPaid, 560);
  // Lines, subtotal, total and payments are all sent again at 400, because a purchase is refused
  // when its figures do not match its lines.
  Answer lower = svc().put("/api/purchases/" + id,
                           versioned(svc(), "/api/purchases/" + id, t,
                                     {{"items", json::array({{{"productName", "Dolo"}, {"qty", 1}, {"unitPrice", 400}, {"gstRate", "0"}}})},
                                      {"subtotal", 400}, {"gst", 0}, {"grandTotal", 400}, {"paidAmount", 400},
                                      {"payments", json::array({{{"method", "cash"}, {"amount", 400}}})}}),
                           t);
  ASSERT_EQ(lower.status, 200) << lower.raw;
  EXPECT_DOUBLE_EQ(figure(read(id), "paidAmount"), 400);
  // 560 handed over less 400 still on the purchase. The raced payment is not in this sum, since it
  // stays on its own purchase.
  EXPECT_DOUBLE_EQ(heldOn(svc(), t, "Mehta%20Pharma"), 160) << "the ₹160 over is his advance";
  // The cash did leave the drawer, so the correction only moves it from the purchase to the
  // advance: 400 + 160 is still 560.
  EXPECT_DOUBLE_EQ(cashInBooks(svc(), t), cashPaid);
  Answer gone = svc().del(atVersion(svc(), "/api/purchases/" + id, t), t);
  ASSERT_EQ(gone.status, 200) << gone.raw;
  // The 160 already held and the 400 released by the deletion make up the full 560.
  EXPECT_DOUBLE_EQ(heldOn(svc(), t, "Mehta%20Pharma"), 560);
  EXPECT_DOUBLE_EQ(cashInBooks(svc(), t), cashPaid) << "no voucher of the payment lost";
}

// A debit note was worked out from the purchase it names, so as long as it stands the purchase
// keeps its figures and its place.
TEST_F(Allocations, APurchaseWithADebitNoteAgainstItIsNeitherCorrectedNorDeleted) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  const std::string id = idIn(svc().post("/api/purchases", purchase(1000, 0), t), "purchase");
  // `purchaseOrderId` ties the note to the purchase. It returns ₹100 of goods against a purchase
  // on which nothing was paid.
  Answer note = svc().post("/api/debit-notes", {{"vendorName", "Mehta Pharma"}, {"purchaseOrderId", id}, {"adjustDues", true},
                                                {"items", json::array({{{"productName", "Dolo"}, {"qty", 1}, {"price", 100}, {"gstType", "na"}}})}}, t);
  ASSERT_EQ(note.status, 201) << note.raw;
  const std::string path = "/api/purchases/" + id;
  struct Case { const char *what; int status; };
  // All three rows use the same purchase, so the refused deletion has to leave it in place for the
  // remark that follows. A remark changes no figure and is let through.
  const Case cases[] = {{"correct", 409}, {"delete", 409}, {"a remark only", 200}};
  for (const auto &c : cases) {
    const std::string what = c.what;
    Answer a = what == "delete" ? svc().del(atVersion(svc(), path, t), t)
               : what == "correct"
                   ? svc().put(path, versioned(svc(), path, t, {{"billNo", "M-2000"}}), t)
                   : svc().put(path, versioned(svc(), path, t, {{"remarks", "checked"}}), t);
    EXPECT_EQ(a.status, c.status) << c.what << ": " << a.raw;
    // Status 409 also answers other refusals, such as COLLECTED above, so the code tells that the
    // note was the reason.
    if (c.status == 409) {
      EXPECT_EQ(a.body.value("code", ""), "DEBIT_NOTE");
    }
  }
  EXPECT_EQ(svc().get(path, t).status, 200);
}

TEST_F(Allocations, APurchaseAndAKhataLineAreFiguresTheirLinesComeTo) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  struct Case { const char *what; const char *path; json body; int status; };
  // Purchase rows start from 560 of goods without GST and replace what they name. Honest: 500 + 12
  // % = 560. Landed costs: the price of 560 already holds the GST, so `gst` is 0 and the total
  // stays 560; 627.2 is 560 with 12 % added a second time, and is refused. Amounts finer than a
  // paisa, 560.004 and 40.005, are refused and not rounded.
  const Case cases[] = {
      {"a total of ₹1 for ₹560 of goods", "/api/purchases", purchase(560, 0, {{"grandTotal", 1}}), 400},
      {"a total of ₹560.004", "/api/purchases", purchase(560, 0, {{"grandTotal", 560.004}}), 400},
      {"1e9 strips on a line", "/api/purchases",
       purchase(560, 0, {{"items", json::array({{{"productName", "Dolo"}, {"qty", 1e9}, {"unitPrice", 1}, {"gstRate", "0"}}})}}), 400},
      {"GST not what the lines come to", "/api/purchases", purchase(560, 0, {{"gst", 100}}), 400},
      {"honest, rounded to the rupee", "/api/purchases",
       purchase(560, 0, {{"items", json::array({{{"productName", "Dolo"}, {"qty", 1}, {"unitPrice", 500}, {"gstRate", "12"}}})},
                         {"subtotal", 500}, {"gst", 60}, {"grandTotal", 560}}), 201},
      {"landed costs, GST already in them", "/api/purchases",
       purchase(560, 0, {{"items", json::array({{{"productName", "Dolo"}, {"qty", 1}, {"unitPrice", 560}, {"gstRate", "12%"}}})},
                         {"subtotal", 560}, {"gst", 0}, {"grandTotal", 560}}), 201},
      {"landed costs with a total above them", "/api/purchases",
       purchase(560, 0, {{"items", json::array({{{"productName", "Dolo"}, {"qty", 1}, {"unitPrice", 560}, {"gstRate", "12%"}}})},
                         {"subtotal", 560}, {"gst", 0}, {"grandTotal", 627.2}}), 400},
      {"a khata line of -₹100 crore", "/api/khata", {{"name", "Asha"}, {"phone", "9811111111"}, {"type", "you_will_get"}, {"amount", -1e9}}, 400},
      {"a khata line of ₹40.005", "/api/khata", {{"name", "Asha"}, {"phone", "9811111111"}, {"type", "you_will_get"}, {"amount", 40.005}}, 400},
      {"a khata line of ₹40", "/api/khata", {{"name", "Asha"}, {"phone", "9811111111"}, {"type", "you_will_get"}, {"amount", 40}}, 201},
  };
  // Purchases and khata lines share the loop because only the status is compared. `what` names the
  // row when one fails.
  for (const auto &c : cases) {
    Answer a = svc().post(c.path, c.body, t);
    EXPECT_EQ(a.status, c.status) << c.what << ": " << a.raw;
  }
}

TEST_F(Allocations, ABillsGstHalvesRoundOffAndLinesAreItsOwn) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  const std::string dolo = onShelf(svc(), t, "Dolo");
  // The price includes GST: 100 / 1.12 = 89.29, leaving 10.71. Those are the subtotal and GST the
  // bill below sends.
  const json strip = {{"productId", dolo}, {"productName", "Dolo"}, {"qty", 1}, {"price", 100}, {"gstType", "include"}, {"gstRate", 12}};
  // A copy of the same line, so quantity 0 is the one thing wrong with it.
  json none = strip;
  none["qty"] = 0;
  // Starts from a bill that adds up, and each row replaces only the keys it is about.
  auto bill = [&](json more = json::object()) {
    json b = {{"customerName", "Asha"}, {"paymentMethod", "cash"}, {"items", json::array({strip})}, {"grandTotal", 100},
              {"subtotal", 89.29}, {"gst", 10.71}};
    b.update(more);
    return b;
  };
  struct Case { const char *what; json body; int status; double cgst, sgst, igst; };
  // The split is worked out from the sale, whatever halves were sent. Half of 10.71 is 5.355, so
  // each half is rounded to 5.36; an inter-state sale carries the undivided 10.71 as IGST. Refused
  // rows stop before the amounts are compared, so their zeros are placeholders.
  const Case cases[] = {
      {"halves sent as ₹999 each", bill({{"cgst", 999}, {"sgst", 999}}), 201, 5.36, 5.36, 0},
      {"a local sale sent with IGST", bill({{"igst", 10.71}, {"cgst", 0}, {"sgst", 0}}), 201, 5.36, 5.36, 0},
      {"an inter-state sale", bill({{"interState", true}, {"placeOfSupply", "29"}}), 201, 0, 0, 10.71},
      {"₹110 for a strip of ₹100", bill({{"grandTotal", 110}, {"roundOff", 10}}), 400, 0, 0, 0},
      {"₹101 for a strip of ₹100", bill({{"grandTotal", 101}, {"roundOff", 1}}), 400, 0, 0, 0},
      {"one line of quantity 0", bill({{"items", json::array({none})}, {"grandTotal", 0}, {"subtotal", 0}, {"gst", 0}}), 400, 0, 0, 0},
      {"no line at all", bill({{"items", json::array()}, {"grandTotal", 0}, {"subtotal", 0}, {"gst", 0}}), 400, 0, 0, 0},
  };
  // Counts the rows that were filed, three with this table, for the check on the bill number at
  // the end.
  int filed = 0;
  for (const auto &c : cases) {
    Answer a = svc().post("/api/invoices", c.body, t);
    ASSERT_EQ(a.status, c.status) << c.what << ": " << a.raw;
    if (c.status != 201)
      continue;
    filed++;
    const json &inv = a.body["invoice"];
    EXPECT_DOUBLE_EQ(figure(inv, "cgst"), c.cgst) << c.what;
    EXPECT_DOUBLE_EQ(figure(inv, "sgst"), c.sgst) << c.what;
    EXPECT_DOUBLE_EQ(figure(inv, "igst"), c.igst) << c.what;
  }
  // A refused bill took no number of the series: the next bill follows the last filed.
  const std::string next = svc().post("/api/invoices", bill(), t).body["invoice"].value("invoiceId", "");
  // Compares the last digit only, which works while the count stays below ten. Three filed makes
  // this number 4; had the four refused bills used numbers, it would end in 8. A new row that is
  // filed counts itself.
  EXPECT_EQ(next.substr(next.size() - 1), std::to_string(filed + 1)) << next;
}

// Covers the case of a request sent again because its answer was lost: the shop must not end up
// with two refunds, entries or transfers.
TEST_F(Allocations, ANoteOrEntrySentTwiceIsFiledOnceAndAWholeLineBackRefundsWhatItCharged) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  const std::string dolo = onShelf(svc(), t, "Dolo");
  // A whole cut line: 7 tablets at ₹9.50, GST 12 % inside.
  json cut = {{"productId", dolo}, {"productName", "Dolo"}, {"qty", 7}, {"price", 9.5}, {"loose", true},
              {"unitsPerPack", 10}, {"gstType", "include"}, {"gstRate", 12}};
  // No total is sent, so the service works it out: 7 tablets at 9.50 come to 66.50. A price for a
  // loose line is per tablet, not per pack of 10.
  Answer sale = svc().post("/api/invoices", {{"customerName", "Asha"}, {"paymentMethod", "cash"}, {"items", json::array({cut})}}, t);
  ASSERT_EQ(sale.status, 201) << sale.raw;
  const std::string bill = idIn(sale, "invoice");
  ASSERT_DOUBLE_EQ(figure(sale.body["invoice"], "grandTotal"), 66.5);
  // The transfer row needs two accounts to move money between, so they are made before the table
  // that uses their ids.
  const std::string cash = svc().post("/api/accounts", {{"name", "Drawer"}, {"kind", "cash"}}, t).body["account"].value("_id", "");
  const std::string bank = svc().post("/api/accounts", {{"name", "SBI"}, {"kind", "bank"}}, t).body["account"].value("_id", "");
  struct Case { const char *what, *path, *wrap, *list; json body; };
  // `wrap` is the key the answer holds its document under. It also goes into the reference, so
  // each row has a reference of its own.
  const Case cases[] = {
      {"credit note", "/api/credit-notes", "creditNote", "/api/credit-notes",
       {{"invoiceId", bill}, {"refundMethod", "cash"}, {"items", json::array({{{"productId", dolo}, {"productName", "Dolo"}, {"qty", 7}, {"price", 9.5}}})}}},
      {"debit note", "/api/debit-notes", "debitNote", "/api/debit-notes",
       {{"vendorName", "Mehta Pharma"}, {"items", json::array({{{"productName", "Dolo"}, {"qty", 1}, {"price", 50}, {"gstType", "na"}}})}}},
      {"journal entry", "/api/accounting/journal", "entry", "/api/accounting/journal",
       {{"lines", json::array({{{"ledger", "drawings"}, {"debit", 100}, {"credit", 0}}, {{"ledger", "exp:Other"}, {"debit", 0}, {"credit", 100}}})}}},
      {"transfer", "/api/accounts/transfers", "transfer", "/api/accounts/transfers", {{"from", cash}, {"to", bank}, {"amount", 500}}},
  };
  for (const auto &c : cases) {
    json body = c.body;
    // The reference is what marks two sends as the same request. It is added once and the same
    // body is posted twice.
    body["clientRef"] = std::string("ref-") + c.wrap;
    // The first post has been answered before the second is sent, as initialisers in one
    // declaration run left to right. This is a repeat, not a race.
    Answer one = svc().post(c.path, body, t), two = svc().post(c.path, body, t);
    ASSERT_EQ(one.status, 201) << c.what << ": " << one.raw;
    // The repeat is answered 201 like the first, so a counter that sends again sees success and
    // not an error.
    ASSERT_EQ(two.status, 201) << c.what << ": " << two.raw;
    EXPECT_EQ(idIn(one, c.wrap), idIn(two, c.wrap)) << c.what << ": the second send answers the first";
    if (std::string(c.what) == "credit note") {
      const json &n = one.body["creditNote"];
      EXPECT_DOUBLE_EQ(figure(n, "totalRefund"), 66.5) << n.dump();
      // 66.50 with 12 % inside splits into 59.375 and 7.125. Rounding both up would give 59.38 +
      // 7.13 = 66.51, a paisa more than was charged. The small tolerance is for adding two
      // decimals in floating point.
      EXPECT_NEAR(figure(n, "subtotal") + figure(n, "gst"), 66.5, 1e-9) << n.dump();
    }
  }
}
