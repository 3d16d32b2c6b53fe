// A customer's money is one customer's, and every reading of it agrees:
// after each road that moves it, the party's standing, its ledger, its khata,
// the vouchers held for it and the trial balance give one figure.
#include "shared_service.h"

#include <gtest/gtest.h>

#include <functional>

using namespace svctest;

namespace {

// Runs customer-money scenarios against a running service and checks that its separate reports
// agree on what each customer owes. A table pairs each scenario, a function that posts bills,
// receipts, notes and corrections, with the dues and advance each person should end on. For each
// entry the loop signs up a new shop, runs the scenario, then gathers one person's figures with
// `readingsOf` and compares the expected total with the shop's trial balance through
// `debtorsInBooks`. The service process is shared by the suite, so the new shop is what keeps one
// scenario's money out of the next. A second test checks which login may spend an advance.
class Standing : public SharedService<Standing> {};

// A missing, null or non-numeric field reads as 0, so an expectation of 0 cannot tell an absent
// field from a zero one. Where that matters, test `contains` as well.
double figure(const json &doc, const char *key) {
  return doc.is_object() && doc.contains(key) && doc[key].is_number() ? doc[key].get<double>() : 0.0;
}

// Gives an empty id when the answer holds no such object, so a failed post shows up in the
// caller's status check instead of as a json exception here.
std::string idIn(const Answer &a, const char *wrap) {
  return a.body.is_object() && a.body.contains(wrap) && a.body[wrap].is_object() ? a.body[wrap].value("_id", "") : "";
}

// Some readings find a person by name, the khata by phone, and the standing by both, so both must
// differ between the people of one shop.
struct Person {
  std::string name, phone;
};

// These names and phones are joined into query strings and paths as they stand, without escaping,
// so keep them free of spaces and reserved characters.
const Person sita{"Sita", "9811100001"}, ravi{"Ravi", "9811100002"}, mohan{"Mohan", "9811100003"};

// What the shop, its ledgers and its screens' readings say of one person.
struct Readings {
  double balance = 0, billsDue = 0, advance = 0; // the standing
  double ledger = 0;                             // the standing's own ledger figure
  double partyLedger = 0;                        // the debtors ledger read for the party, advances with it
  double khataDue = 0;                           // what the khata's bill shadows still ask
  double vouchersHeld = 0;                       // receipts on account, as the vouchers list reads them
};

// Asks four endpoints for the same person and keeps each answer apart, so that a failing
// comparison names the report that disagrees.
Readings readingsOf(ServiceProcess &svc, const std::string &t, const Person &p) {
  Readings r;
  const json st = svc.get("/api/parties/standing?name=" + p.name + "&phone=" + p.phone, t).body["standing"];
  r.balance = figure(st, "balance");
  r.billsDue = figure(st, "billsDue");
  r.advance = figure(st, "advance");
  // Zero is a real expected balance, so a missing ledger figure must not read as 0. The impossible
  // -1e9 makes the comparison fail instead.
  r.ledger = st.contains("ledger") ? figure(st, "ledger") : -1e9;
  const json lv = svc.get("/api/accounting/ledger-vouchers?ledger=debtors&withAdvance=1&party=" + p.name, t).body;
  r.partyLedger = figure(lv.value("ledger", json::object()), "closing");
  // Entries without an `invoiceId` are left out, because this sum is compared with the dues on
  // bills and not with the net balance.
  for (const auto &e : svc.get("/api/khata/customer/" + p.phone, t).body.value("entries", json::array()))
    if (e.contains("invoiceId"))
      r.khataDue += figure(e, "balance");
  // Adds what each receipt has not set on a bill: a receipt of 150 with 122 set on a bill adds 28.
  // Payments given out are skipped.
  for (const auto &v : svc.get("/api/payments?party=" + p.name + "&partyKind=customer", t).body.value("payments", json::array()))
    if (v.value("direction", "") == "received")
      r.vouchersHeld += figure(v, "unallocated");
  return r;
}

// What the trial balance holds in debtors, customer advances with them.
double debtorsInBooks(ServiceProcess &svc, const std::string &t) {
  // Debit less credit, so advances lower the sum: one customer owing 200 and another with 100 held
  // come to 100.
  double sum = 0;
  for (const auto &r : svc.get("/api/accounting/trial-balance", t).body["trialBalance"].value("rows", json::array()))
    if (r.value("key", "") == "debtors" || r.value("key", "") == "cust-adv")
      sum += figure(r, "debit") - figure(r, "credit");
  return sum;
}

// `more` is merged last and replaces whole top-level keys: passing a `paymentMethod` turns the
// default credit bill into a cash one, and passing `items` would drop the line built here. One
// strip priced at `total` makes the line equal the grand total.
json billFor(const Person &p, const std::string &dolo, double total, json more = json::object()) {
  json b = {{"customerName", p.name}, {"customerPhone", p.phone}, {"paymentMethod", "credit"}, {"grandTotal", total},
            {"items", json::array({{{"productId", dolo}, {"productName", "Dolo"}, {"qty", 1}, {"price", total}}})}};
  b.update(more);
  return b;
}

// With no `bill` the receipt is on account and `on` is ignored. Nothing here compares `on` with
// the bill's due or its customer, which lets a scenario send an allocation that is too large or on
// someone else's bill.
json receiptFrom(const Person &p, double amount, const std::string &bill = {}, double on = 0) {
  json r = {{"direction", "received"}, {"partyName", p.name}, {"amount", amount}, {"method", "cash"}};
  if (!bill.empty())
    r["allocations"] = json::array({{{"kind", "invoice"}, {"bill", bill}, {"amount", on}}});
  return r;
}

// A correction's figures for one strip. Subtotal and GST are sent with the total so that the body
// does not mix new lines with figures of the old ones.
json lines(const std::string &dolo, double total) {
  return {{"grandTotal", total}, {"subtotal", total}, {"gst", 0},
          {"items", json::array({{{"productId", dolo}, {"productName", "Dolo"}, {"qty", 1}, {"price", total}}})}};
}

} // namespace

TEST_F(Standing, EveryRoadThatMovesACustomersMoneyLeavesEveryReadingOnOneFigure) {
  // Holds what every scenario needs for its one shop: the service, the owner's token and the id of
  // the product sold. It refers to the service without owning it.
  struct Shopfront {
    ServiceProcess &svc;
    std::string t, dolo;
    // The status check is non-fatal, so after a failed post the scenario goes on with an empty id
    // and later checks fail too. Read the first failure.
    std::string bill(const Person &p, double total, json more = json::object()) {
      Answer a = svc.post("/api/invoices", billFor(p, dolo, total, std::move(more)), t);
      EXPECT_EQ(a.status, 201) << a.raw;
      return idIn(a, "invoice");
    }
    std::string receipt(json body) {
      Answer a = svc.post("/api/payments", body, t);
      EXPECT_EQ(a.status, 201) << a.raw;
      return idIn(a, "payment");
    }
    // Reads the bill's current version just before each write, so several corrections in a row do
    // not go stale. The answer comes back unjudged because some scenarios expect 409.
    Answer correct(const std::string &id, json body) {
      return svc.put("/api/invoices/" + id, versioned(svc, "/api/invoices/" + id, t, std::move(body)), t);
    }
    // Fetches the bill again, so checks see what was stored and not what a write answered.
    json read(const std::string &id) { return svc.get("/api/invoices/" + id, t).body["invoice"]; }
  };
  // Each road runs on a shop of its own and says what it refuses, and where
  // each person then stands: owed on bills, held for them.
  struct Expect {
    Person who;
    double billsDue, advance;
    double onNotes = 0; // of the advance, what credit notes hold
  };
  struct Road {
    const char *what;
    // An ASSERT inside a scenario leaves only that function. The loop still compares the readings
    // afterwards, so one broken step can give several failures.
    std::function<void(Shopfront &)> run;
    // List every customer left with a balance: their sum is compared with the whole shop's trial
    // balance. People expected at zero are listed to show that nothing moved to them.
    std::vector<Expect> then;
  };
  const Road roads[] = {
      {"a receipt above the due keeps the rest as the customer's advance",
       [](Shopfront &s) {
         // The allocation asks for 150 on a bill of 122. The bill takes 122 and 150 - 122 = 28
         // stays held.
         const std::string b = s.bill(sita, 122);
         s.receipt(receiptFrom(sita, 150, b, 150));
         EXPECT_EQ(s.read(b).value("creditStatus", ""), "paid");
       },
       {{sita, 0, 28}}},
      {"Ravi's receipt set against Mohan's bill sets nothing on it",
       [](Shopfront &s) {
         // Mohan still owes 200 and Ravi's 100 is held for him, so the trial balance should show
         // 200 - 100 = 100.
         const std::string b = s.bill(mohan, 200);
         s.receipt(receiptFrom(ravi, 100, b, 100));
         EXPECT_DOUBLE_EQ(figure(s.read(b), "creditPaid"), 0);
       },
       {{mohan, 200, 0}, {ravi, 0, 100}}},
      {"a receipt on a bill paid at the counter sets nothing on it",
       [](Shopfront &s) {
         const std::string b = s.bill(sita, 100, {{"paymentMethod", "cash"}});
         s.receipt(receiptFrom(sita, 100, b, 100));
         // Checks for the field itself, since `figure` would read 0 whether it was absent or zero.
         EXPECT_FALSE(s.read(b).contains("creditPaid"));
       },
       {{sita, 0, 100}}},
      {"a bill corrected below its receipt gives the excess back to it",
       [](Shopfront &s) {
         // The receipt of 200 covers the bill whole. At the new total of 120, 200 - 120 = 80 goes
         // back to the customer.
         const std::string b = s.bill(sita, 200);
         s.receipt(receiptFrom(sita, 200, b, 200));
         Answer a = s.correct(b, lines(s.dolo, 120));
         ASSERT_EQ(a.status, 200) << a.raw;
         // Compared as exact text, with the rupee sign and two decimals, so a change of wording or
         // number format fails here.
         EXPECT_EQ(a.body.value("said", ""), "₹80.00 held for Sita as an advance");
         EXPECT_FALSE(s.read(b).contains("_heldBack"));
       },
       {{sita, 0, 80}}},
      {"a collected bill keeps its customer",
       [](Shopfront &s) {
         const std::string b = s.bill(ravi, 300);
         s.receipt(receiptFrom(ravi, 100, b, 100));
         // Name and phone change together, a full move to Mohan. The refusal must leave 300 - 100
         // = 200 owed by Ravi and nothing by Mohan.
         Answer a = s.correct(b, {{"customerName", mohan.name}, {"customerPhone", mohan.phone}});
         EXPECT_EQ(a.status, 409) << a.raw;
         EXPECT_EQ(a.body.value("code", ""), "RECEIPT_ON_BILL");
         EXPECT_NE(a.body.value("message", "").find("take the receipt off the bill first"), std::string::npos) << a.raw;
       },
       {{ravi, 200, 0}, {mohan, 0, 0}}},
      {"a collected bill stays on the khata",
       [](Shopfront &s) {
         const std::string b = s.bill(sita, 200);
         s.receipt(receiptFrom(sita, 100, b, 100));
         EXPECT_EQ(s.correct(b, {{"paymentMethod", "cash"}}).status, 409);
       },
       {{sita, 100, 0}}},
      {"money taken at the counter on a khata bill is not moved to the drawer by a correction",
       [](Shopfront &s) {
         // The 40 arrives inside the bill itself and not as a separate receipt, leaving 60 due.
         // Both ways are tried on the same bill, so the first refusal must leave it as it was for
         // the second.
         const std::string b = s.bill(sita, 100, {{"creditPayments", json::array({{{"amount", 40}, {"method", "cash"}}})}});
         for (const char *way : {"cash", "upi"}) {
           Answer a = s.correct(b, {{"paymentMethod", way}});
           EXPECT_EQ(a.status, 409) << way << ": " << a.raw;
           EXPECT_EQ(a.body.value("code", ""), "COLLECTED") << way;
         }
       },
       {{sita, 60, 0}}},
      {"money taken in a correction is filed as a collection",
       [](Shopfront &s) {
         const std::string b = s.bill(sita, 61);
         json now = s.read(b);
         // The list sent is the one on file with the new payment added, not the new payment alone.
         // After it 61 - 30 = 31 stays due.
         json legs = now.value("creditPayments", json::array());
         legs.push_back({{"amount", 30}, {"method", "cash"}});
         Answer a = s.correct(b, {{"creditPayments", legs}, {"creditPaid", 30}});
         ASSERT_EQ(a.status, 200) << a.raw;
         EXPECT_DOUBLE_EQ(figure(s.read(b), "creditPaid"), 30);
         // Sent again as read, the same line is not taken twice.
         ASSERT_EQ(s.correct(b, {{"creditPayments", s.read(b)["creditPayments"]}}).status, 200);
       },
       {{sita, 31, 0}}},
      {"a bill paid out of the advance gives it back when deleted",
       [](Shopfront &s) {
         // A receipt on account. The bill spends 70 of its 72, leaving 2, and the delete must
         // bring it back to 72.
         const std::string adv = s.receipt(receiptFrom(sita, 72));
         // The method is cash but `paidAmount` is 0: the whole 70 comes from the voucher named in
         // `advanceFrom`.
         const std::string b = s.bill(sita, 70, {{"paymentMethod", "cash"}, {"paidAmount", 0},
                                                 {"advanceFrom", json::array({{{"kind", "voucher"}, {"id", adv}, {"amount", 70}}})}});
         ASSERT_EQ(s.svc.del(atVersion(s.svc, "/api/invoices/" + b, s.t), s.t).status, 200);
       },
       {{sita, 0, 72}}},
      {"a bill paid out of the advance corrected down gives the part above back",
       [](Shopfront &s) {
         const std::string adv = s.receipt(receiptFrom(sita, 72));
         const std::string b = s.bill(sita, 70, {{"paymentMethod", "cash"}, {"paidAmount", 0},
                                                 {"advanceFrom", json::array({{{"kind", "voucher"}, {"id", adv}, {"amount", 70}}})}});
         // At a total of 35 the bill may keep 35 of the advance, so 72 - 35 = 37 is held again.
         ASSERT_EQ(s.correct(b, lines(s.dolo, 35)).status, 200);
         EXPECT_DOUBLE_EQ(figure(s.read(b), "advance"), 35);
       },
       {{sita, 0, 37}}},
      {"a bill paid out of the advance corrected up takes the rest by its own way",
       [](Shopfront &s) {
         const std::string adv = s.receipt(receiptFrom(sita, 18));
         const std::string b = s.bill(sita, 18, {{"paymentMethod", "cash"}, {"paidAmount", 0},
                                                 {"advanceFrom", json::array({{{"kind", "voucher"}, {"id", adv}, {"amount", 18}}})}});
         // The advance of 18 is already used up, so the other 36 - 18 = 18 is counted as paid by
         // the bill's own method, cash.
         ASSERT_EQ(s.correct(b, lines(s.dolo, 36)).status, 200);
         EXPECT_DOUBLE_EQ(figure(s.read(b), "paidAmount"), 18);
       },
       {{sita, 0, 0}}},
      {"a correction spends more of the advance",
       [](Shopfront &s) {
         const std::string adv = s.receipt(receiptFrom(sita, 50));
         const std::string b = s.bill(sita, 18, {{"paymentMethod", "cash"}, {"paidAmount", 0},
                                                 {"advanceFrom", json::array({{{"kind", "voucher"}, {"id", adv}, {"amount", 18}}})}});
         json more = lines(s.dolo, 36);
         // States the whole amount to draw and not the addition: 36 replaces the earlier 18,
         // leaving 50 - 36 = 14.
         more["advanceFrom"] = json::array({{{"kind", "voucher"}, {"id", adv}, {"amount", 36}}});
         ASSERT_EQ(s.correct(b, more).status, 200);
         EXPECT_DOUBLE_EQ(figure(s.read(b), "paidAmount"), 0);
       },
       {{sita, 0, 14}}},
      {"a collected bill returned whole to the khata holds the note for the customer",
       [](Shopfront &s) {
         const std::string b = s.bill(sita, 300);
         s.receipt(receiptFrom(sita, 300, b, 300));
         // The bill's 300 stays collected and 300 is held for the customer. The explicit 0 for
         // `onNotes` means the vouchers list is expected to show all of it.
         Answer n = s.svc.post("/api/credit-notes", {{"invoiceId", b}, {"refundMethod", "credit"},
                                                     {"items", json::array({{{"productId", s.dolo}, {"productName", "Dolo"}, {"qty", 1}, {"price", 300}}})}}, s.t);
         ASSERT_EQ(n.status, 201) << n.raw;
         EXPECT_DOUBLE_EQ(figure(s.read(b), "creditPaid"), 300) << "never collected above its total";
       },
       {{sita, 0, 300, 0}}},
      {"a note's held money pays the customer's next bill, and comes back when that bill goes",
       [](Shopfront &s) {
         // A note of 100 pays 60 and then 30. Deleting the second bill returns the 30, so 100 - 60
         // = 40 stays, all of it on the note and none in the vouchers list.
         const std::string b = s.bill(sita, 100, {{"paymentMethod", "cash"}});
         Answer n = s.svc.post("/api/credit-notes", {{"invoiceId", b}, {"refundMethod", "credit"},
                                                     {"items", json::array({{{"productId", s.dolo}, {"productName", "Dolo"}, {"qty", 1}, {"price", 100}}})}}, s.t);
         ASSERT_EQ(n.status, 201) << n.raw;
         const std::string note = n.body["creditNote"].value("_id", "");
         const std::string next = s.bill(sita, 60, {{"paymentMethod", "cash"}, {"paidAmount", 0},
                                                    {"advanceFrom", json::array({{{"kind", "note"}, {"id", note}, {"amount", 60}}})}});
         const std::string gone = s.bill(sita, 30, {{"paymentMethod", "cash"}, {"paidAmount", 0},
                                                    {"advanceFrom", json::array({{{"kind", "note"}, {"id", note}, {"amount", 30}}})}});
         ASSERT_EQ(s.svc.del(atVersion(s.svc, "/api/invoices/" + gone, s.t), s.t).status, 200);
         // The note still holds 40 and Ravi asks for 10, so the refusal cannot come from a
         // shortage.
         EXPECT_EQ(s.svc.post("/api/invoices", billFor(ravi, s.dolo, 10, {{"paymentMethod", "cash"}, {"paidAmount", 0},
                                                     {"advanceFrom", json::array({{{"kind", "note"}, {"id", note}, {"amount", 10}}})}}), s.t).status, 409)
             << "Sita's note is not Ravi's money";
       },
       {{sita, 0, 40, 40}}},
      {"a bill is never paid out of another customer's advance, nor a supplier's payment",
       [](Shopfront &s) {
         const std::string ravis = s.receipt(receiptFrom(ravi, 100));
         // The supplier has the same name as the customer Sita, so matching on name alone would
         // wrongly accept this payment as her advance.
         const std::string paidOut = s.receipt({{"direction", "given"}, {"partyKind", "vendor"}, {"partyName", "Sita"}, {"amount", 100}, {"method", "cash"}});
         // Each voucher is for 100 and the bill asks for 60, so the amount gives no ground for
         // refusing.
         for (const std::string &from : {ravis, paidOut}) {
           Answer a = s.svc.post("/api/invoices", billFor(sita, s.dolo, 60, {{"paymentMethod", "cash"}, {"paidAmount", 0},
                                                                              {"advanceFrom", json::array({{{"kind", "voucher"}, {"id", from}, {"amount", 60}}})}}),
                                 s.t);
           EXPECT_EQ(a.status, 409) << a.raw;
           EXPECT_EQ(a.body.value("code", ""), "NOT_THEIR_ADVANCE") << a.raw;
         }
       },
       {{sita, 0, 0}, {ravi, 0, 100}}},
      {"a receipt set against bills keeps its party",
       [](Shopfront &s) {
         const std::string b = s.bill(ravi, 100);
         const std::string r = s.receipt(receiptFrom(ravi, 100, b, 100));
         Answer a = s.svc.put("/api/payments/" + r, versioned(s.svc, "/api/payments/" + r, s.t, {{"partyName", mohan.name}}), s.t);
         EXPECT_EQ(a.status, 409) << a.raw;
         EXPECT_EQ(a.body.value("code", ""), "VOUCHER_ON_BILLS");
       },
       {{ravi, 0, 0}, {mohan, 0, 0}}},
      {"the past-sales import cannot move a collected bill to another customer",
       [](Shopfront &s) {
         // `invoiceId` and `clientRef` stay the same in both imports, which makes the second an
         // update of the same bill and not a new one.
         json past = {{"invoiceId", "OLD-7"}, {"customerName", ravi.name}, {"customerPhone", ravi.phone}, {"paymentMethod", "credit"},
                      {"date", istDay(-3)}, {"clientRef", "old-7"},
                      {"items", json::array({{{"productName", "Dolo"}, {"qty", 1}, {"price", 200}, {"total", 200}}})}, {"grandTotal", 200}};
         ASSERT_EQ(s.svc.post("/api/import/vyapar", {{"invoices", json::array({past})}}, s.t).status, 200);
         // The shop is new and holds this one bill, so the first in the list is the imported one.
         const json filed = s.svc.get("/api/invoices?limit=10", s.t).body["invoices"][0];
         s.receipt(receiptFrom(ravi, 100, filed.value("_id", ""), 100));
         past["customerName"] = mohan.name;
         past["customerPhone"] = mohan.phone;
         Answer a = s.svc.post("/api/import/vyapar", {{"invoices", json::array({past})}, {"updateExisting", true}}, s.t);
         // The import as a whole answers 200 even when it refuses a bill, so the refusal is looked
         // for in the body.
         ASSERT_EQ(a.status, 200) << a.raw;
         EXPECT_NE(a.raw.find("take the receipt off the bill first"), std::string::npos) << a.raw;
       },
       {{ravi, 100, 0}, {mohan, 0, 0}}},
  };
  for (const auto &road : roads) {
    SCOPED_TRACE(road.what);
    Shop shop = signUp(svc());
    Shopfront s{svc(), shop.access, onShelf(svc(), shop.access, "Dolo")};
    road.run(s);
    double everyone = 0;
    for (const auto &e : road.then) {
      SCOPED_TRACE(e.who.name);
      const Readings r = readingsOf(svc(), s.t, e.who);
      // Positive means the customer owes the shop, negative that the shop holds their money: 0 due
      // with 28 held gives -28.
      const double balance = e.billsDue - e.advance;
      EXPECT_DOUBLE_EQ(r.billsDue, e.billsDue);
      EXPECT_DOUBLE_EQ(r.advance, e.advance);
      EXPECT_DOUBLE_EQ(r.balance, balance);
      EXPECT_DOUBLE_EQ(r.ledger, balance) << "the ledger's postings";
      EXPECT_DOUBLE_EQ(r.partyLedger, balance) << "the debtors ledger";
      EXPECT_DOUBLE_EQ(r.khataDue, e.billsDue) << "the khata";
      // The vouchers list leaves out money held on credit notes: with 40 held and all 40 on a
      // note, it should show 0.
      EXPECT_DOUBLE_EQ(r.vouchersHeld, e.advance - e.onNotes) << "the vouchers list";
      everyone += balance;
    }
    EXPECT_DOUBLE_EQ(debtorsInBooks(svc(), s.t), everyone) << "the trial balance";
  }
}

// A billing-only login sells, but spending a customer's advance is a
// collection: it needs the key a receipt needs.
TEST_F(Standing, SpendingAnAdvanceNeedsTheKeyACollectionNeeds) {
  // The owner takes the receipt, and the staff login made next holds the billing permission alone.
  Shop shop = signUp(svc());
  const std::string dolo = onShelf(svc(), shop.access, "Dolo");
  const std::string adv = idIn(svc().post("/api/payments", receiptFrom(sita, 50), shop.access), "payment");
  Answer made = svc().post("/api/staff", {{"name", "Kiran"}, {"phone", "9000012345"}, {"password", "pass1"},
                                          {"role", "staff"}, {"permissions", {"billing"}}}, shop.access);
  ASSERT_EQ(made.status, 201) << made.raw;
  const std::string staff = svc().post("/api/staff/login", {{"ownerPhone", shop.phone}, {"staffPhone", "9000012345"}, {"password", "pass1"}})
                                .body.value("accessToken", "");
  json spending = billFor(sita, dolo, 40, {{"paymentMethod", "cash"}, {"paidAmount", 0},
                                           {"advanceFrom", json::array({{{"kind", "voucher"}, {"id", adv}, {"amount", 40}}})}});
  EXPECT_EQ(svc().post("/api/invoices", spending, staff).status, 403);
  // Read with the owner's token: the refused bill must not have drawn any part of the 50.
  EXPECT_DOUBLE_EQ(figure(svc().get("/api/payments/" + adv, shop.access).body["payment"], "unallocated"), 50);
  // The same bill goes again without the advance, so that one key is what separates the 403 from
  // the 201.
  spending.erase("advanceFrom");
  EXPECT_EQ(svc().post("/api/invoices", spending, staff).status, 201) << "a plain sale still goes";
}
