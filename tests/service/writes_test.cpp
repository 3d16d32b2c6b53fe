// Every write to a document meets the shop's rules at the service, whichever
// route it takes, over real HTTP: notes never rewritten, changes naming the
// copy they were read from, bills paid no more than they owe, closed books
// closed to every kind, money to the paisa, the import's corrections kept to
// its own bills.
#include "shared_service.h"

#include <gtest/gtest.h>

#include <ctime>
#include <future>
#include <thread>

using namespace svctest;

namespace {

// Every test signs up a shop of its own before anything else, and svc() is the one way the tests
// reach the service. Staff phones differ from test to test, so a new test should take a number not
// yet used here.
class Writes : public SharedService<Writes> {};

// A staff member holding `perms`, signed in: the access token.
std::string staffIn(ServiceProcess &svc, const Shop &shop, const std::string &phone, const json &perms) {
  // The owner's token adds the staff member, then the login names the shop by its owner's phone
  // together with the staff member's own phone and password. The checks are EXPECT rather than
  // ASSERT because an ASSERT cannot be used in a function that returns a value.
  Answer added = svc.post("/api/staff", {{"name", "S " + phone}, {"phone", phone}, {"password", "pass1"},
                                         {"permissions", perms}}, shop.access);
  EXPECT_EQ(added.status, 201) << added.raw;
  Answer in = svc.post("/api/staff/login", {{"ownerPhone", shop.phone}, {"staffPhone", phone}, {"password", "pass1"}});
  EXPECT_EQ(in.status, 200) << in.raw;
  return in.body.value("accessToken", "");
}

// Takes the first company listed, so the shop must already have one. The id is what the tests need
// to set booksLockedBefore.
std::string companyOf(ServiceProcess &svc, const std::string &t) {
  return svc.get("/api/companies", t).body["companies"][0]["_id"];
}

// A credit bill with nothing paid on it. Its single line has qty 1 at the bill's total, so the
// line and grandTotal agree.
json creditBill(const std::string &dolo, double total, json more = json::object()) {
  json b = {{"customerName", "Asha"}, {"customerPhone", "9811111111"}, {"paymentMethod", "credit"}, {"grandTotal", total},
            {"creditPaid", 0}, {"items", json::array({{{"productId", dolo}, {"productName", "Dolo"}, {"qty", 1}, {"price", total}}})}};
  // Keys in more replace the defaults at the top level: {"creditPaid", 40} takes the place of the
  // 0, and an items key would replace the whole array rather than add to it.
  b.update(more);
  return b;
}

// amount is the money received and onBill the part asked to go on the bill. They are separate so
// that a test can ask for more than the bill owes and see where the rest lands.
json receipt(const std::string &bill, double amount, double onBill) {
  return {{"direction", "received"}, {"partyName", "Asha"}, {"amount", amount}, {"method", "cash"},
          {"allocations", json::array({{{"kind", "invoice"}, {"bill", bill}, {"amount", onBill}}})}};
}

// Gives an empty string instead of throwing when the answer is not an object or lacks the wrapper,
// so a refused create shows up as a failed check further on.
std::string idIn(const Answer &a, const char *wrap) {
  return a.body.is_object() && a.body.contains(wrap) ? a.body[wrap].value("_id", "") : "";
}

} // namespace

TEST_F(Writes, AFiledNoteIsNotRewrittenByAChange) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  // The clerk holds the keys for both kinds of note, so a refusal below comes from the note being
  // filed and not from a missing permission, which would answer 403.
  const std::string clerk = staffIn(svc(), shop, "9822000001", {"returns", "purchase", "billing"});
  Answer bill = svc().post("/api/invoices", sold(svc(), t, {{"customerName", "Asha"}, {"paymentMethod", "cash"}, {"grandTotal", 200},
                                             {"items", {{{"productId", onShelf(svc(), t, "Dolo 650")}, {"productName", "Dolo 650"},
                                                         {"qty", 2}, {"price", 100}, {"total", 200}}}}}), t);
  ASSERT_EQ(bill.status, 201) << bill.raw;
  // One returned line serves both notes. The bill sold 2 and this returns 1, which leaves one more
  // for the new credit note filed at the end.
  json back = {{"productName", "Dolo 650"}, {"price", 100}, {"qty", 1}, {"unit", "Strip"}, {"gstType", "include"}, {"gstRate", "12%"}};
  Answer cn = svc().post("/api/credit-notes", {{"invoiceId", idIn(bill, "invoice")}, {"items", {back}}, {"refundMethod", "cash"},
                                               {"restoreStock", false}}, t);
  ASSERT_EQ(cn.status, 201) << cn.raw;
  Answer dn = svc().post("/api/debit-notes", {{"vendorName", "Mehta Pharma"}, {"items", {back}}, {"reduceStock", false}}, t);
  ASSERT_EQ(dn.status, 201) << dn.raw;
  const std::string cnPath = "/api/credit-notes/" + idIn(cn, "creditNote"), dnPath = "/api/debit-notes/" + idIn(dn, "debitNote");

  struct Case { std::string path; json body; std::string token; const char *who; };
  // The second case names the note's current updatedAt and is refused all the same: a right
  // version does not open a filed note. The others leave it out and still get 409, not the 400
  // that a missing version brings on other documents.
  const Case cases[] = {
      {cnPath, {{"totalRefund", 500000000}}, t, "owner: the refund"},
      {cnPath, {{"creditNoteId", "CN-0009"}, {"updatedAt", cn.body["creditNote"]["updatedAt"]}}, t, "owner: the number, versioned"},
      {cnPath, {{"totalRefund", 1}}, clerk, "staff with the returns key"},
      {dnPath, {{"totalDebit", 1e9}}, t, "owner: a debit note's total"},
      {dnPath, {{"vendorName", "Someone Else"}}, clerk, "staff with the purchase key"},
  };
  for (const auto &c : cases) {
    // The whole document is kept and compared after the attempt, so a change to any field it shows
    // fails the check, not just to the field that was sent.
    const json before = svc().get(c.path, t).body;
    Answer a = svc().put(c.path, c.body, c.token);
    EXPECT_EQ(a.status, 409) << c.who << ": " << a.raw;
    EXPECT_EQ(a.body.value("code", ""), "NOTE_FILED") << c.who;
    EXPECT_EQ(a.body.value("message", ""), "A filed note is not changed — put it right with a new note.") << c.who;
    EXPECT_EQ(svc().get(c.path, t).body, before) << c.who << ": nothing written";
  }
  // The new note that puts it right is still filed.
  EXPECT_EQ(svc().post("/api/credit-notes", {{"invoiceId", idIn(bill, "invoice")}, {"items", {back}}, {"refundMethod", "cash"},
                                             {"restoreStock", false}}, clerk).status, 201);
}

TEST_F(Writes, AChangeOrDeleteNamesTheCopyItWasReadFrom) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  const std::string keys = staffIn(svc(), shop, "9822000002",
                                   {"billing", "edit_invoice", "delete_invoice", "purchase", "payments", "expenses", "parties", "parties_edit"});
  // This login can bill but has neither edit_invoice nor delete_invoice, the two keys that
  // separate it from the other one.
  const std::string biller = staffIn(svc(), shop, "9822000003", {"billing", "invoices"});

  // coll is the route's last part and wrap the key a single document comes under in an answer.
  // made files the document; change is a valid edit that leaves out updatedAt, so the same body
  // can be sent first without a version and then with one.
  struct Case { const char *coll, *wrap; json made; json change; };
  const Case cases[] = {
      {"invoices", "invoice", creditBill(onShelf(svc(), t, "Dolo"), 100), {{"customerName", "Asha K"}}},
      {"purchases", "purchase", {{"vendorName", "Mehta"}, {"billNo", "M-1"}, {"grandTotal", 50}, {"stockApplied", true}, {"items", json::array()}},
       {{"billNo", "M-2"}}},
      {"payments", "payment", {{"direction", "received"}, {"partyName", "Asha"}, {"amount", 20}, {"method", "cash"}}, {{"note", "fixed"}}},
      {"expenses", "expense", {{"title", "Tea"}, {"amount", 30}, {"category", "Food"}}, {{"title", "Tea and biscuits"}}},
      {"khata", "entry", {{"name", "Asha"}, {"phone", "9811111111"}, {"type", "you_will_get"}, {"amount", 40}}, {{"amount", 45}}},
  };
  for (const auto &c : cases) {
    // Pointers let the next line tell the owner from the staff by address. Each pass files its own
    // document and deletes it at the end, so the second writer starts from the same place as the
    // first.
    for (const std::string *who : {&t, &keys}) {
      const std::string side = who == &t ? "owner" : "staff with the keys";
      Answer made = svc().post(std::string("/api/") + c.coll, c.made, *who);
      ASSERT_EQ(made.status, 201) << c.coll << " " << made.raw;
      const std::string path = std::string("/api/") + c.coll + "/" + idIn(made, c.wrap);
      // The copy as filed. Its updatedAt is the version named in the first good change, and it
      // becomes the older copy once that change is through.
      const json filed = made.body[c.wrap];

      // Without a version the change is refused as a bad request that names updatedAt as the field
      // at fault; the delete after it is refused with the same status.
      Answer put = svc().put(path, c.change, *who);
      EXPECT_EQ(put.status, 400) << c.coll << " " << side << ": " << put.raw;
      EXPECT_EQ(put.body.value("fields", json::array()), json::array({"updatedAt"})) << c.coll;
      Answer del = svc().del(path, *who);
      EXPECT_EQ(del.status, 400) << c.coll << " " << side << ": " << del.raw;
      EXPECT_EQ(svc().get(path, t).body[c.wrap], filed) << c.coll << " " << side << ": nothing written";

      json named = c.change;
      named["updatedAt"] = filed["updatedAt"];
      Answer ok = svc().put(path, named, *who);
      ASSERT_EQ(ok.status, 200) << c.coll << " " << side << ": " << ok.raw;
      // This must come after the successful change: the change has given the document a new
      // updatedAt, so the one from filing no longer matches and the answer is 409. Were the two
      // the same, this delete would go through and the next one would find nothing.
      EXPECT_EQ(svc().del(path + "?updatedAt=" + filed["updatedAt"].get<std::string>(), *who).status, 409)
          << c.coll << ": a delete from the older copy";
      // The change's own answer carries the new version, so a delete can follow it without reading
      // the document again.
      Answer gone = svc().del(path + "?updatedAt=" + ok.body[c.wrap]["updatedAt"].get<std::string>(), *who);
      EXPECT_EQ(gone.status, 200) << c.coll << " " << side << ": " << gone.raw;
      EXPECT_EQ(svc().get(path, t).status, 404) << c.coll;
    }
  }
  // A login without the bill's keys changes and deletes nothing, version or not.
  Answer bill = svc().post("/api/invoices", creditBill(onShelf(svc(), t, "Dolo"), 100), t);
  const std::string path = "/api/invoices/" + idIn(bill, "invoice");
  const std::string at = bill.body["invoice"]["updatedAt"];
  // The current version is named here, so the 403 can only be about the missing key.
  EXPECT_EQ(svc().put(path, {{"grandTotal", 1}, {"updatedAt", at}}, biller).status, 403);
  EXPECT_EQ(svc().del(path + "?updatedAt=" + at, biller).status, 403);
  // One read covers both refusals: the bill is still there, and its total is still 100 and not 1.
  EXPECT_EQ(svc().get(path, t).body["invoice"]["grandTotal"], 100);
}

// A reference sent on a create or a change is dropped without an error: the request succeeds and
// the field is left as it was. Callers cannot tell from the status that it was ignored, so the
// bill is read back after each write.
TEST_F(Writes, OnlyTheAttachPutsAPhonePeReferenceOnABill) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  Answer made = svc().post("/api/invoices", sold(svc(), t, {{"customerName", "Asha"}, {"paymentMethod", "upi"}, {"grandTotal", 150},
                                             {"transactionRef", "REF-X"}, {"items", json::array()}}), t);
  ASSERT_EQ(made.status, 201) << made.raw;
  EXPECT_FALSE(made.body["invoice"].contains("transactionRef")) << "a new bill carries none";
  const std::string path = "/api/invoices/" + idIn(made, "invoice");
  Answer put = svc().put(path, {{"transactionRef", "REF-X"}, {"updatedAt", made.body["invoice"]["updatedAt"]}}, t);
  ASSERT_EQ(put.status, 200) << put.raw;
  EXPECT_FALSE(svc().get(path, t).body["invoice"].contains("transactionRef")) << "a correction puts none on";

  // The payment's amount is in paise, so 15000 matches the bill's 150 rupees.
  ASSERT_EQ(svc().post("/api/phonepe/sync", {{"rows", {{{"id", "REF-A"}, {"amount", 15000}, {"state", "COMPLETED"},
                                                         {"vpa", "ab@ybl"}, {"app", "PhonePe"}}}}}, t).status, 200);
  // The shop has synced a single payment, so the first in the list is the one wanted. The attach
  // takes this _id, not the REF-A that PhonePe gave.
  std::string txn = svc().get("/api/phonepe/transactions?days=1", t).body["transactions"][0]["_id"];
  ASSERT_EQ(svc().post("/api/phonepe/attach", {{"txnId", txn}, {"invoiceId", idIn(made, "invoice")}}, t).status, 200);
  // Read again after the attach, so that the change below names the bill's present updatedAt and
  // is judged on its reference alone.
  json now = svc().get(path, t).body["invoice"];
  ASSERT_EQ(now["transactionRef"], "REF-A");
  ASSERT_EQ(svc().put(path, {{"transactionRef", "REF-B"}, {"updatedAt", now["updatedAt"]}}, t).status, 200);
  EXPECT_EQ(svc().get(path, t).body["invoice"]["transactionRef"], "REF-A") << "the attached reference stays";
}

TEST_F(Writes, AReceiptOrCollectionPutsOnABillNoMoreThanItOwes) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  const std::string cashier = staffIn(svc(), shop, "9822000004", {"payments", "edit_invoice", "invoices"});
  for (const std::string *who : {&t, &cashier}) {
    // A new bill for each writer, so both start from a due of 100.
    const std::string bill = idIn(svc().post("/api/invoices", creditBill(onShelf(svc(), t, "Dolo"), 100), t), "invoice");
    // Asks the service at each call, so the figure is what is stored and not what a payment's
    // answer claims.
    auto paid = [&] { return svc().get("/api/invoices/" + bill, t).body["invoice"]["creditPaid"].get<double>(); };
    // The first two figures are sent, the last three expected: what went on the bill, what is held
    // as an advance, and the bill's creditPaid afterwards. The rows run in order on one bill, and
    // the second relies on the first having cleared the due.
    struct Case { double amount, onBill, placed, held, creditPaid; };
    const Case cases[] = {
        {1000, 1000, 100, 900, 100},   // the bill takes its due, the rest is an advance
        {50, 50, 0, 50, 100},          // nothing owed: all of it is held
    };
    std::string first;
    for (const auto &c : cases) {
      Answer a = svc().post("/api/payments", receipt(bill, c.amount, c.onBill), *who);
      ASSERT_EQ(a.status, 201) << a.raw;
      if (first.empty())
        first = idIn(a, "payment");
      // The sum of what was really allocated. With the part held it makes up the money received:
      // 100 placed and 900 held for the 1000, then 0 and 50 for the 50.
      double placed = 0;
      for (const auto &al : a.body["payment"]["allocations"])
        placed += al["amount"].get<double>();
      EXPECT_DOUBLE_EQ(placed, c.placed) << a.raw;
      EXPECT_DOUBLE_EQ(a.body["payment"]["unallocated"].get<double>(), c.held);
      EXPECT_DOUBLE_EQ(paid(), c.creditPaid);
    }
    // The voucher corrected: still no more than the bill owes.
    json v = svc().get("/api/payments/" + first, t).body["payment"];
    // The same 1000 is sent again as a correction. The voucher's own 100 must come off before the
    // due is worked out and go back on once, so creditPaid stays 100 and does not grow to 200 or
    // drop to 0.
    json again = receipt(bill, 1000, 1000);
    again["updatedAt"] = v["updatedAt"];
    ASSERT_EQ(svc().put("/api/payments/" + first, again, *who).status, 200);
    EXPECT_DOUBLE_EQ(paid(), 100);
  }

  // A collection on the bill's log: at most what the bill owes with it taken off.
  json bill = creditBill(onShelf(svc(), t, "Dolo"), 100, {{"creditPaid", 40}, {"creditPayments", json::array({{{"id", "c1"}, {"amount", 40}, {"method", "cash"}}})}});
  const std::string id = idIn(svc().post("/api/invoices", bill, t), "invoice");
  const std::string path = "/api/invoices/" + id + "/collections/c1";
  struct Step { double amount; std::string token; int status; double creditPaid; };
  // The bill is 100 with a collection of 40 on it. Taking that off leaves 100 owed, so 100 is the
  // most the collection may become: 100.01 is refused and 100 passes. The limit is not the 60
  // still due. The last step shows that a collection can also be lowered. The order matters, as
  // each expected creditPaid builds on the step before.
  const Step steps[] = {{5000, t, 400, 40}, {100.01, cashier, 400, 40}, {100, cashier, 200, 100}, {60, t, 200, 60}};
  for (const auto &s : steps) {
    // A collection is changed without naming an updatedAt, unlike a change to the bill itself.
    Answer a = svc().put(path, {{"amount", s.amount}, {"method", "cash"}}, s.token);
    EXPECT_EQ(a.status, s.status) << s.amount << ": " << a.raw;
    if (s.status == 400) {
      EXPECT_EQ(a.body.value("fields", json::array()), json::array({"amount"}));
    }
    EXPECT_DOUBLE_EQ(svc().get("/api/invoices/" + id, t).body["invoice"]["creditPaid"].get<double>(), s.creditPaid);
  }
}

TEST_F(Writes, TwoCountersCollectingOneDueAtOnceNeverTakeTheBillPastItsTotal) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  const std::string other = staffIn(svc(), shop, "9822000005", {"payments"});
  // Which request arrives first is up to the threads, and a single round might run them one after
  // the other, so the race is tried on eight fresh bills.
  for (int round = 0; round < 8; ++round) {
    const std::string bill = idIn(svc().post("/api/invoices", creditBill(onShelf(svc(), t, "Dolo"), 100), t), "invoice");
    // A starting gate: both threads wait on the one shared future, so their requests leave as
    // close together as possible.
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    auto counter = [&](const std::string &token) {
      // launch::async gives each counter a thread of its own. A deferred call would run inside
      // get(), one after the other, and there would be no race. The thread uses the bill and the
      // gate by reference, so both results must be collected before the round ends.
      return std::async(std::launch::async, [&, token] {
        start.wait();
        return svc().post("/api/payments", receipt(bill, 100, 100), token);
      });
    };
    auto a = counter(t), b = counter(other);
    go.set_value();
    const Answer one = a.get(), two = b.get();
    // The counter that comes second is not refused. Its money was taken, so its receipt is filed
    // too.
    ASSERT_EQ(one.status, 201) << one.raw;
    ASSERT_EQ(two.status, 201) << two.raw;
    json doc = svc().get("/api/invoices/" + bill, t).body["invoice"];
    EXPECT_DOUBLE_EQ(doc["creditPaid"].get<double>(), 100) << "round " << round;
    // The two took 200 between them and the bill owed 100, so 100 is left over. Adding the two
    // advances makes the check hold whichever counter won.
    EXPECT_DOUBLE_EQ(one.body["payment"]["unallocated"].get<double>() + two.body["payment"]["unallocated"].get<double>(), 100)
        << "the second counter's money is held as an advance";
  }
}

TEST_F(Writes, JournalOwnersEntriesAndKhataAreClosedWithTheBooks) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  const std::string keys = staffIn(svc(), shop, "9822000006", {"payments", "money_view", "parties", "parties_edit", "billing"});
  // The books close at 30 days ago: 40 days ago falls inside them and yesterday is still open.
  const std::string closed = istDay(-30), inside = istDay(-40), open = istDay(-1);
  // A bill and an entry filed while the books were open, dated inside what closes.
  const std::string oldBill = idIn(svc().post("/api/invoices", creditBill(onShelf(svc(), t, "Dolo"), 150, {{"date", inside}, {"paymentMethod", "upi"}}), t), "invoice");
  // Debit and credit are both 100, so the entry balances and a refusal below is about its date.
  // The same lines are used for each journal request here.
  json lines = json::array({{{"ledger", "drawings"}, {"debit", 100}, {"credit", 0}}, {{"ledger", "exp:Other"}, {"debit", 0}, {"credit", 100}}});
  Answer jv = svc().post("/api/accounting/journal", {{"lines", lines}, {"date", inside}}, t);
  ASSERT_EQ(jv.status, 201) << jv.raw;
  ASSERT_EQ(svc().post("/api/phonepe/sync", {{"rows", {{{"id", "REF-C"}, {"amount", 15000}, {"state", "COMPLETED"},
                                                         {"vpa", "ab@ybl"}, {"app", "PhonePe"}}}}}, t).status, 200);
  std::string txn = svc().get("/api/phonepe/transactions?days=1", t).body["transactions"][0]["_id"];
  // The books are closed only after the old bill and the journal entry are filed. Closed any
  // earlier, those two could not be filed with a date inside them.
  ASSERT_EQ(svc().put("/api/companies/" + companyOf(svc(), t), {{"booksLockedBefore", closed}}, t).status, 200);

  // path is where the entry is posted and list is where its kind is counted. Capital and drawings
  // share one route and differ by type.
  struct Case { const char *path, *list; json body; };
  const Case cases[] = {
      {"/api/accounting/journal", "/api/accounting/journal", {{"lines", lines}}},
      {"/api/accounting/capital", "/api/accounting/capital", {{"type", "drawings"}, {"amount", 500}}},
      {"/api/accounting/capital", "/api/accounting/capital", {{"type", "capital"}, {"amount", 500}}},
      {"/api/khata", "/api/khata", {{"name", "Asha"}, {"phone", "9811111111"}, {"type", "you_will_get"}, {"amount", 40}}},
  };
  // The lists come in three shapes: a bare array, an object with entries, and entries under
  // capital. The bare array is tested first because the other two look up keys by name. A new kind
  // of list with another shape needs a branch here.
  auto count = [&](const char *list) {
    json b = svc().get(list, t).body;
    if (b.is_array())
      return b.size();
    if (b.contains("entries"))
      return b["entries"].size();
    return b["capital"]["entries"].size();
  };
  for (const auto &c : cases) {
    for (const std::string *who : {&t, &keys}) {
      const size_t before = count(c.list);
      json dated = c.body;
      // The same body is sent twice with nothing but the date changed, so the refusal and the
      // success differ by the closed books alone.
      dated["date"] = inside;
      Answer a = svc().post(c.path, dated, *who);
      EXPECT_EQ(a.status, 409) << c.path << ": " << a.raw;
      EXPECT_EQ(a.body.value("code", ""), "BOOKS_CLOSED") << c.path;
      EXPECT_EQ(count(c.list), before) << c.path << ": nothing filed";
      dated["date"] = open;
      Answer ok = svc().post(c.path, dated, *who);
      EXPECT_EQ(ok.status, 201) << c.path << ": " << ok.raw;
      EXPECT_EQ(count(c.list), before + 1) << c.path;
    }
  }
  // An entry inside the closed books is neither changed nor deleted, nor moved into them.
  const std::string jvPath = "/api/accounting/journal/" + jv.body["entry"]["_id"].get<std::string>();
  // The new date is in the open, yet the change is refused, because the date the entry already has
  // counts as well.
  EXPECT_EQ(svc().put(jvPath, {{"lines", lines}, {"date", open}}, t).body.value("code", ""), "BOOKS_CLOSED");
  EXPECT_EQ(svc().del(jvPath, t).body.value("code", ""), "BOOKS_CLOSED");
  Answer fresh = svc().post("/api/accounting/journal", {{"lines", lines}, {"date", open}}, t);
  // The other way round: the entry stands in the open and the change would carry it into the
  // closed books.
  EXPECT_EQ(svc().put("/api/accounting/journal/" + idIn(fresh, "entry"), {{"lines", lines}, {"date", inside}}, t)
                .body.value("code", ""), "BOOKS_CLOSED");
  for (const auto &e : svc().get("/api/accounting/journal", t).body["entries"])
    if (e["_id"] == idIn(fresh, "entry")) {
      EXPECT_EQ(e["date"], open) << "the refused change moved nothing";
    }

  // A PhonePe payment is not put on a bill inside closed books; on a bill of today it is.
  Answer attach = svc().post("/api/phonepe/attach", {{"txnId", txn}, {"invoiceId", oldBill}}, t);
  EXPECT_EQ(attach.status, 409) << attach.raw;
  EXPECT_EQ(attach.body.value("code", ""), "BOOKS_CLOSED");
  // The refused attach left no reference on the old bill.
  EXPECT_FALSE(svc().get("/api/invoices/" + oldBill, t).body["invoice"].contains("transactionRef"));
  // With no date given this is a bill of today. The same payment is then attached to it, which
  // shows that the refused attempt did not use the payment up.
  const std::string today = idIn(svc().post("/api/invoices", creditBill(onShelf(svc(), t, "Dolo"), 150, {{"paymentMethod", "upi"}}), t), "invoice");
  EXPECT_EQ(svc().post("/api/phonepe/attach", {{"txnId", txn}, {"invoiceId", today}}, t).status, 200);
}

TEST_F(Writes, ReceiptsPaymentsAndExpensesAreMoneyToThePaisaAndNeverBelowNothing) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  const std::string keys = staffIn(svc(), shop, "9822000007", {"payments", "expenses"});
  const std::string biller = staffIn(svc(), shop, "9822000008", {"billing"});
  const std::string bill = idIn(svc().post("/api/invoices", creditBill(onShelf(svc(), t, "Dolo"), 100), t), "invoice");
  const json receiptOf = {{"direction", "received"}, {"partyName", "Asha"}, {"method", "cash"}};
  const json paymentOf = {{"direction", "given"}, {"partyName", "Mehta"}, {"method", "cash"}};
  const json expenseOf = {{"title", "Tea"}, {"category", "Food"}};
  // base is taken by value, so the shared receiptOf, paymentOf and expenseOf bodies stay as they
  // are from case to case.
  auto with = [](json base, const json &more) {
    base.update(more);
    return base;
  };
  // field is the single name the answer must give in fields, so a refusal for some other reason
  // does not pass.
  struct Case { const char *coll; json body; const char *field; };
  // Besides amounts below nothing, 100.004 and 12.345 have more than two decimals and 1e15 is too
  // large. In the allocation case the receipt's own amount of 10 is good, so the answer must name
  // allocations and not amount.
  const Case cases[] = {
      {"payments", with(receiptOf, {{"amount", -500}}), "amount"},
      {"payments", with(paymentOf, {{"amount", -1}}), "amount"},
      {"payments", with(receiptOf, {{"amount", 100.004}}), "amount"},
      {"payments", with(receiptOf, {{"amount", 1e15}}), "amount"},
      {"payments", with(receiptOf, {{"amount", 10}, {"allocations", {{{"kind", "invoice"}, {"bill", bill}, {"amount", -5}}}}}), "allocations"},
      {"expenses", with(expenseOf, {{"amount", -100}}), "amount"},
      {"expenses", with(expenseOf, {{"amount", 12.345}}), "amount"},
      {"expenses", with(expenseOf, {{"amount", 10}, {"gstAmount", -2}}), "gstAmount"},
  };
  for (const auto &c : cases) {
    for (const std::string *who : {&t, &keys}) {
      const std::string list = std::string("/api/") + c.coll;
      const auto before = svc().get(list, t).body["total"];
      Answer a = svc().post(list, c.body, *who);
      EXPECT_EQ(a.status, 400) << c.coll << " " << c.body.dump() << ": " << a.raw;
      EXPECT_EQ(a.body.value("fields", json::array()), json::array({c.field})) << a.raw;
      EXPECT_EQ(svc().get(list, t).body["total"], before) << "nothing filed";
      // The same bad body from a login without the key gets 403 and not 400: permission is judged
      // before the figures, so that login learns nothing about the body.
      EXPECT_EQ(svc().post(list, c.body, biller).status, 403) << "a login without the key";
    }
  }
  // A figure to the paisa is filed, and a correction is held to the same rule.
  Answer ok = svc().post("/api/expenses", with(expenseOf, {{"amount", 100.25}}), keys);
  ASSERT_EQ(ok.status, 201) << ok.raw;
  const std::string path = "/api/expenses/" + idIn(ok, "expense");
  // updatedAt is named so that the 400 comes from the amount; leaving it out would also give 400.
  Answer bad = svc().put(path, {{"amount", -100.25}, {"updatedAt", ok.body["expense"]["updatedAt"]}}, keys);
  EXPECT_EQ(bad.status, 400) << bad.raw;
  EXPECT_EQ(svc().get(path, t).body["expense"]["amount"], 100.25);
  // The refused allocation of -5 was aimed at this bill, and nothing of it reached creditPaid.
  EXPECT_DOUBLE_EQ(svc().get("/api/invoices/" + bill, t).body["invoice"]["creditPaid"].get<double>(), 0);
}

TEST_F(Writes, ThePastSalesImportCorrectsOnlyTheBillsItFiled) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  const std::string biller = staffIn(svc(), shop, "9822000009", {"billing", "invoices"});
  // This login may import past sales but, as the calls below show, not correct them.
  const std::string stock = staffIn(svc(), shop, "9822000010", {"items", "items_edit", "invoices"});
  // The counter bill carries a clientRef, so a row of a sheet can name it by number and by
  // reference alike, the closest match a sheet could make.
  Answer counter = svc().post("/api/invoices", creditBill(onShelf(svc(), t, "Dolo"), 100, {{"clientRef", "counter-1"}, {"paymentMethod", "cash"}}), t);
  ASSERT_EQ(counter.status, 201) << counter.raw;
  const std::string counterNo = counter.body["invoice"]["invoiceId"];
  const std::string counterPath = "/api/invoices/" + idIn(counter, "invoice");
  // A row as the sheet would hold it. number is the bill's printed number and ref its clientRef;
  // the cases below mix the two from different bills.
  auto row = [](const std::string &number, const std::string &ref, double total) {
    return json{{"invoiceId", number}, {"clientRef", ref}, {"customerName", "Old Customer"}, {"paymentMethod", "cash"},
                {"grandTotal", total}, {"subtotal", total}, {"date", "2026-01-10"},
                {"items", {{{"productName", "Dolo 650"}, {"qty", 1}, {"price", total}, {"total", total}}}}};
  };
  auto sheet = [](bool correct, const json &rows) { return json{{"updateExisting", correct}, {"invoices", rows}}; };

  // A login that may only bill imports nothing; one without the correcting key corrects nothing.
  EXPECT_EQ(svc().post("/api/import/vyapar", sheet(false, json::array({row("V-1", "sheet-1", 200)})), biller).status, 403);
  EXPECT_EQ(svc().post("/api/import/vyapar", sheet(true, json::array({row(counterNo, "counter-1", 1)})), biller).status, 403);
  EXPECT_EQ(svc().post("/api/import/vyapar", sheet(true, json::array({row(counterNo, "counter-1", 1)})), stock).status, 403);
  // Files the import's own bill, V-1 with sheet-1. The second case and the final correction both
  // need it to be there already.
  Answer in = svc().post("/api/import/vyapar", sheet(false, json::array({row("V-1", "sheet-1", 200)})), stock);
  ASSERT_EQ(in.status, 200) << in.raw;
  EXPECT_EQ(in.body["created"]["invoices"], 1);

  struct Case { json row; const char *why; };
  // The first row names the counter bill by both number and reference, with a total of 1 that
  // would show if it were written. The second finds the import's own bill by reference but asks
  // for a number the counter bill already has.
  const Case cases[] = {
      {row(counterNo, "counter-1", 1), "a bill made at the counter"},
      {row(counterNo, "sheet-1", 200), "the import's bill renamed to the counter bill's number"},
  };
  // The whole list is kept, so a changed total, a new number or an extra bill would each show in
  // the comparison.
  json bills = svc().get("/api/invoices", t).body["invoices"];
  for (const auto &c : cases) {
    // The owner sends these, so permission is not in question. The import still answers 200 and
    // reports the row under skipped, so the counts have to be read, not just the status.
    Answer a = svc().post("/api/import/vyapar", sheet(true, json::array({c.row})), t);
    ASSERT_EQ(a.status, 200) << a.raw;
    EXPECT_EQ(a.body["created"]["updated"], 0) << c.why;
    EXPECT_EQ(a.body["skipped"].size(), 1u) << c.why << ": " << a.raw;
    EXPECT_EQ(svc().get("/api/invoices", t).body["invoices"], bills) << c.why << ": nothing written";
  }
  EXPECT_EQ(svc().get(counterPath, t).body["invoice"]["grandTotal"], 100);
  // Its own bill, under its own number, is corrected.
  Answer fixed = svc().post("/api/import/vyapar", sheet(true, json::array({row("V-1", "sheet-1", 250)})), t);
  ASSERT_EQ(fixed.status, 200) << fixed.raw;
  EXPECT_EQ(fixed.body["created"]["updated"], 1) << fixed.raw;
}

TEST_F(Writes, TheBooksCloseUpToYesterdayAtMost) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  const std::string path = "/api/companies/" + companyOf(svc(), t);
  // Today, tomorrow and a day far ahead. Today is refused too, since closing it would stop the
  // day's own bills.
  for (int days : {0, 1, 400}) {
    Answer a = svc().put(path, {{"booksLockedBefore", istDay(days)}}, t);
    EXPECT_EQ(a.status, 400) << days << ": " << a.raw;
    EXPECT_EQ(a.body.value("message", ""), "The books can only be closed up to yesterday");
    // The field has never been set at this point, so its absence proves that nothing was stored.
    // The date that is accepted must therefore come after this loop.
    EXPECT_FALSE(svc().get("/api/companies", t).body["companies"][0].contains("booksLockedBefore"));
  }
  ASSERT_EQ(svc().put(path, {{"booksLockedBefore", istDay(-1)}}, t).status, 200);
  EXPECT_EQ(svc().get("/api/companies", t).body["companies"][0]["booksLockedBefore"], istDay(-1));
  EXPECT_EQ(svc().post("/api/invoices", creditBill(onShelf(svc(), t, "Dolo"), 100), t).status, 201) << "today's bills are still made";
}

TEST_F(Writes, AnOnlinePriceGoesNoHigherThanItsHighestBatchMrp) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  // The product's own mrp is 35 but its one batch is marked 25, so the two possible limits give
  // different answers.
  json med = {{"name", "Pan 40"}, {"sellingPrice", 20}, {"mrp", 35}, {"gstRate", "12%"}, {"quantity", 10},
              {"extra", {{"app", "pharmacy"}, {"batches", {{{"batchNo", "P1"}, {"expiryDate", "01/29"}, {"stock", 10}, {"mrp", 25}}}}}}};
  const std::string id = idIn(svc().post("/api/products", med, t), "product");
  ASSERT_EQ(svc().post("/api/store/setup", {{"slug", "highest-batch"}, {"storeName", "Batch Medicos"}, {"deliveryCharge", 40}}, t).status, 201);
  // 35 would pass if the product's mrp were the limit, and 25.01 is one paisa over the batch's.
  // Both are refused, and the message quotes the limit in rupees to two decimals.
  for (double price : {35.0, 25.01}) {
    Answer a = svc().put("/api/store/products/" + id, {{"onStore", true}, {"price", price}}, t);
    EXPECT_EQ(a.status, 400) << price << ": " << a.raw;
    EXPECT_EQ(a.body.value("fields", json::array()), json::array({"price"}));
    EXPECT_NE(a.body.value("message", "").find("₹25.00"), std::string::npos) << a.raw;
  }
  // A price equal to the batch's MRP is allowed: the limit itself is included.
  Answer ok = svc().put("/api/store/products/" + id, {{"onStore", true}, {"price", 25}}, t);
  ASSERT_EQ(ok.status, 200) << ok.raw;
  EXPECT_EQ(ok.body["product"]["store"]["price"], 25);
}
