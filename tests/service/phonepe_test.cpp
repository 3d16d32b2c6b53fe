// PhonePe payments kept once, listed by days, and put on bills, over real HTTP.
#include "shared_service.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <map>

using namespace svctest;

namespace {

// Runs the PhonePe endpoints of a live service process over HTTP, from syncing payment rows to
// listing them and putting them on invoices. Most tests sign up a new shop, sync made-up rows
// through row(), file bills, attach payments by their stored id, then read invoices, receipts and
// ledgers back to see what changed. Payments go in as paise and bills as rupees, so 15000 matches
// a bill of 150. Order matters where books are closed: bills and attachments that must lie inside
// the lock are made first, and the lock date is set after them.
class PhonePe : public SharedService<PhonePe> {};

// Counts back in whole 24-hour steps from the present moment and writes UTC with a Z, so
// daysAgo(3) keeps the current time of day. Callers that need a bare date cut the first ten
// characters.
std::string daysAgo(int days) {
  std::time_t t = std::time(nullptr) - days * 86400;
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
  return out;
}

// The amount is json rather than a number type so a test can send a fraction such as 250.5 as it
// stands. Left at their defaults, state and ago give a completed payment made just now.
json row(const std::string &id, json amount, const std::string &state = "COMPLETED", int ago = 0) {
  return {{"id", id}, {"amount", amount}, {"state", state}, {"at", daysAgo(ago)}, {"vpa", "ab.cd@ybl"}, {"app", "PhonePe"}};
}

// Files a UPI bill with no item lines and returns its _id; total is in rupees. The bill is already
// UPI, so attaching a payment to it need not change how it was paid.
std::string billOf(ServiceProcess &svc, const std::string &t, const std::string &who, double total) {
  Answer a = svc.post("/api/invoices", sold(svc, t, {{"customerName", who}, {"paymentMethod", "upi"}, {"grandTotal", total},
                                        {"items", json::array()}}), t);
  // EXPECT, not ASSERT: gtest's ASSERT macros return without a value and so cannot stand in a
  // function that returns a string.
  EXPECT_EQ(a.status, 201) << a.raw;
  return a.body["invoice"]["_id"];
}

// Turns PhonePe's reference into the stored _id, which is what the attach call takes as txnId. An
// unknown reference gives an empty string. The lookup is made afresh at each call, so it works
// after later syncs too.
std::string payment(ServiceProcess &svc, const std::string &t, const std::string &ref) {
  const Answer found = svc.get("/api/phonepe/transactions?ref=" + ref, t);
  return found.body["transactions"].empty() ? "" : found.body["transactions"][0].value("_id", "");
}

// Keeps the order of the answer, so comparing the result with a literal vector checks the sort
// order as well as the membership. The key is "rows" for a sync answer and "transactions" for a
// listing.
std::vector<std::string> refs(const Answer &a, const char *key) {
  std::vector<std::string> out;
  for (const auto &r : a.body[key]) out.push_back(r["externalId"]);
  return out;
}

TEST_F(PhonePe, EachReferenceKeptOnceAndUnreadableRowsSkipped) {
  const std::string t = signUp(svc()).access;
  // Six rows, two of them kept: T2 has a fraction of a paisa, the third an empty id, the fourth is
  // no object and T3 has no amount. T4 shows that a pending payment is still filed.
  json rows = {row("T1", 15000), row("T2", 250.5), row("", 100), json("junk"), {{"id", "T3"}}, row("T4", 99, "PENDING")};
  Answer first = svc().post("/api/phonepe/sync", {{"rows", rows}}, t);
  ASSERT_EQ(first.status, 200) << first.raw;
  // The bad rows leave the call at 200 and the good ones filed, answered in the order they were
  // sent.
  EXPECT_EQ(refs(first, "rows"), (std::vector<std::string>{"T1", "T4"}));
  EXPECT_EQ(first.body["rows"][0]["amountPaise"], 15000);
  EXPECT_EQ(first.body["rows"][0]["payerVpa"], "ab.cd@ybl");
  EXPECT_EQ(first.body["rows"][0]["invoice"], "");

  Answer again = svc().post("/api/phonepe/sync", {{"rows", rows}}, t);
  ASSERT_EQ(again.status, 200) << again.raw;
  EXPECT_EQ(again.body["rows"], json::array()) << "the same rows twice: nothing new the second time";
  // A reference repeated inside one batch is also answered once, not just one repeated across
  // calls.
  EXPECT_EQ(svc().post("/api/phonepe/sync", {{"rows", {row("T5", 1), row("T5", 2)}}}, t).body["rows"].size(), 1u);
  // A rows value that is not an array fails the whole request, unlike a bad row inside an array,
  // which is passed over.
  EXPECT_EQ(svc().post("/api/phonepe/sync", {{"rows", "T1"}}, t).status, 400);
}

TEST_F(PhonePe, ListedByDaysCompletedAndUnattachedNewestFirst) {
  const std::string t = signUp(svc()).access;
  // Ages of 10, 3 and 0 days sit on both sides of the 5-day window asked for below. The lower-case
  // "failed" is a state the completed filter must leave out.
  ASSERT_EQ(svc().post("/api/phonepe/sync", {{"rows", {row("OLD", 100, "COMPLETED", 10), row("MID", 200, "COMPLETED", 3),
                                                       row("NEW", 300), row("FAIL", 400, "failed")}}}, t).status, 200);
  std::string mid;
  const Answer listed = svc().get("/api/phonepe/transactions?days=5", t);
  for (const auto &r : listed.body["transactions"])
    if (r["externalId"] == "MID") mid = r["_id"];
  // MID is 200 paise, so its bill is for 2 rupees. Once attached it must drop out of the
  // unattached listing while staying in the others.
  ASSERT_EQ(svc().post("/api/phonepe/attach", {{"txnId", mid}, {"invoiceId", billOf(svc(), t, "Asha", 2)}}, t).status, 200);

  struct Case { const char *query; std::vector<std::string> want; };
  // The filters add up. From NEW, FAIL and MID, completed=1 drops FAIL, then unattached=1 drops
  // MID, leaving NEW; widening to 30 days brings OLD back at the end, as the oldest.
  for (const Case &c : std::vector<Case>{
           {"days=5", {"NEW", "FAIL", "MID"}},
           {"days=5&completed=1", {"NEW", "MID"}},
           {"days=5&completed=1&unattached=1", {"NEW"}},
           {"days=30&completed=1", {"NEW", "MID", "OLD"}},
       }) {
    Answer a = svc().get(std::string("/api/phonepe/transactions?") + c.query, t);
    ASSERT_EQ(a.status, 200) << a.raw;
    EXPECT_EQ(refs(a, "transactions"), c.want) << c.query;
  }
  // A day count that is not a number is refused rather than replaced by some default.
  EXPECT_EQ(svc().get("/api/phonepe/transactions?days=x", t).status, 400);
}

TEST_F(PhonePe, AttachMoveAndTakeOffKeepTheBillsReferenceRight) {
  const std::string t = signUp(svc()).access;
  Answer synced = svc().post("/api/phonepe/sync", {{"rows", {row("REF-A", 15000), row("REF-B", 15000)}}}, t);
  const std::string a = synced.body["rows"][0]["_id"], b = synced.body["rows"][1]["_id"];
  // Both bills are for 150 rupees, the amount of either payment, so nothing but the attachment
  // rules decides what happens below.
  const std::string one = billOf(svc(), t, "Asha", 150), two = billOf(svc(), t, "Ravi", 150);
  // Reads the bill again from the service at each call, so it shows what was stored and not what
  // the attach answer claimed. A bill with no transactionRef key reads as an empty string.
  auto refOf = [&](const std::string &bill) { return svc().get("/api/invoices/" + bill, t).body["invoice"].value("transactionRef", ""); };

  Answer on = svc().post("/api/phonepe/attach", {{"txnId", a}, {"invoiceId", one}}, t);
  ASSERT_EQ(on.status, 200) << on.raw;
  EXPECT_EQ(on.body["transactionRef"], "REF-A");
  EXPECT_EQ(on.body["transaction"]["invoice"], one);
  EXPECT_EQ(on.body["transaction"]["customerName"], "Asha");
  EXPECT_EQ(refOf(one), "REF-A");

  // Onto another bill only when asked to move it: else refused, naming the bill it is on.
  Answer stays = svc().post("/api/phonepe/attach", {{"txnId", a}, {"invoiceId", two}}, t);
  EXPECT_EQ(stays.status, 409) << stays.raw;
  EXPECT_EQ(stays.body["code"], "ON_ANOTHER_BILL");
  // The bill number in the refusal is compared with the one the first attach answered, so the user
  // is pointed to the bill that really holds the payment.
  EXPECT_NE(stays.body["message"].get<std::string>().find("already on bill " + on.body["transaction"]["invoiceNo"].get<std::string>()),
            std::string::npos) << stays.raw;
  // A refused move must leave both bills as they were: the first keeps REF-A and the second gains
  // nothing.
  EXPECT_EQ(refOf(one), "REF-A");
  EXPECT_EQ(refOf(two), "");
  // Moved: off the first bill, onto the second.
  ASSERT_EQ(svc().post("/api/phonepe/attach", {{"txnId", a}, {"invoiceId", two}, {"move", true}}, t).status, 200);
  EXPECT_EQ(refOf(one), "");
  EXPECT_EQ(refOf(two), "REF-A");

  // Another payment onto the second bill: the bill carries one reference, the first payment comes off.
  ASSERT_EQ(svc().post("/api/phonepe/attach", {{"txnId", b}, {"invoiceId", two}}, t).status, 200);
  EXPECT_EQ(refOf(two), "REF-B");
  // REF-A was never taken off by name; putting REF-B on the same bill pushed it out. It must be
  // listed as unattached again, or the payment would be lost to the shop.
  EXPECT_EQ(svc().get("/api/phonepe/transactions?days=1&unattached=1", t).body["transactions"][0]["_id"], a);

  // A null invoiceId is how a payment is taken off. The answer then has a null transactionRef,
  // while the payment's own invoice field goes back to an empty string, the same value a newly
  // synced row has.
  Answer off = svc().post("/api/phonepe/attach", {{"txnId", b}, {"invoiceId", nullptr}}, t);
  ASSERT_EQ(off.status, 200) << off.raw;
  EXPECT_TRUE(off.body["transactionRef"].is_null());
  EXPECT_EQ(off.body["transaction"]["invoice"], "");
  EXPECT_EQ(refOf(two), "");
  // An invoice id that does not exist answers 404, unlike null, which is a valid request to take
  // the payment off.
  EXPECT_EQ(svc().post("/api/phonepe/attach", {{"txnId", a}, {"invoiceId", "nope"}}, t).status, 404);
}

// Two counters of one shop: what one counter's window filed reaches the other
// when it asks with its own cursor, once, and again only when it changes.
TEST_F(PhonePe, EachCounterCatchesUpOnWhatAnotherCountersWindowFiledFromItsOwnCursor) {
  // Each answer returns a cursor that the next question must pass back. The test threads them in
  // order, from start to seen to again to moved; reusing an older cursor would tell the same row
  // twice.
  const std::string t = signUp(svc()).access;
  auto since = [&](const std::string &cursor) { return svc().get("/api/phonepe/transactions?days=1&changedSince=" + cursor, t); };
  // The word "now" in place of a cursor asks for a starting point: no rows come back, just a
  // cursor to go on from.
  Answer start = since("now");
  ASSERT_EQ(start.status, 200) << start.raw;
  ASSERT_TRUE(start.body["cursor"].is_string()) << start.raw;
  EXPECT_EQ(start.body["transactions"], json::array());
  ASSERT_EQ(svc().post("/api/phonepe/sync", {{"rows", {row("TWO-1", 15500)}}}, t).status, 200);   // counter A's window

  Answer seen = since(start.body["cursor"]);   // counter B
  EXPECT_EQ(refs(seen, "transactions"), (std::vector<std::string>{"TWO-1"}));
  Answer again = since(seen.body["cursor"]);
  EXPECT_EQ(again.body["transactions"], json::array()) << "told once";
  const std::string bill = billOf(svc(), t, "Asha", 155);
  // Attaching changes a payment already told, which is what must make it appear again for a cursor
  // taken after the first telling.
  ASSERT_EQ(svc().post("/api/phonepe/attach", {{"txnId", seen.body["transactions"][0]["_id"]}, {"invoiceId", bill}}, t).status, 200);
  Answer moved = since(again.body["cursor"]);
  ASSERT_EQ(refs(moved, "transactions"), (std::vector<std::string>{"TWO-1"}));
  EXPECT_EQ(moved.body["transactions"][0]["invoice"], bill) << "told again when it went on a bill";
}

TEST_F(PhonePe, ShopsApart) {
  // Two sign-ups in one service process make two shops whose data must not mix, although both use
  // the same store.
  const std::string mine = signUp(svc()).access, theirs = signUp(svc()).access;
  Answer synced = svc().post("/api/phonepe/sync", {{"rows", {row("SHARED", 500)}}}, mine);
  const std::string txn = synced.body["rows"][0]["_id"];
  EXPECT_EQ(svc().get("/api/phonepe/transactions?days=1", theirs).body["transactions"], json::array());
  // Both crossings are tried: the other shop naming this payment, then this shop naming the
  // other's bill. Each gives 404, the same answer as for an id that does not exist, so neither
  // learns that the record is there.
  EXPECT_EQ(svc().post("/api/phonepe/attach", {{"txnId", txn}, {"invoiceId", billOf(svc(), theirs, "X", 5)}}, theirs).status, 404);
  EXPECT_EQ(svc().post("/api/phonepe/attach", {{"txnId", txn}, {"invoiceId", billOf(svc(), theirs, "X", 5)}}, mine).status, 404)
      << "another shop's bill";
  // The same reference is the other shop's own payment, kept for it too.
  EXPECT_EQ(svc().post("/api/phonepe/sync", {{"rows", {row("SHARED", 500)}}}, theirs).body["rows"].size(), 1u);
}

// A table of state sequences for one reference. A later COMPLETED or FAILED replaces what was
// kept, while a later PENDING does not replace a final state. A step that changes nothing answers
// no row, which is what the 0 entries in answered stand for.
TEST_F(PhonePe, EachReferenceTakesPhonePesNewerStateButPendingNeverTakesBack) {
  const std::string t = signUp(svc()).access;
  struct Case {
    const char *ref;
    std::vector<const char *> states;
    std::vector<size_t> answered; // rows answered at each step
    const char *kept;
    bool listedPaid;
  };
  // S-Cc sends the same state in lower case: it counts as no change, so no row is answered and the
  // kept state stays in capitals. S-PFC shows that FAILED is not the end, since COMPLETED may
  // still follow it.
  const std::vector<Case> cases = {
      {"S-PC", {"PENDING", "COMPLETED"}, {1, 1}, "COMPLETED", true},
      {"S-CF", {"COMPLETED", "FAILED"}, {1, 1}, "FAILED", false},
      {"S-CP", {"COMPLETED", "PENDING"}, {1, 0}, "COMPLETED", true},
      {"S-FP", {"FAILED", "PENDING"}, {1, 0}, "FAILED", false},
      {"S-PP", {"PENDING", "PENDING"}, {1, 0}, "PENDING", false},
      {"S-Cc", {"COMPLETED", "completed"}, {1, 0}, "COMPLETED", true},
      {"S-PFC", {"PENDING", "FAILED", "COMPLETED"}, {1, 1, 1}, "COMPLETED", true},
  };
  for (const Case &c : cases) {
    for (size_t i = 0; i < c.states.size(); ++i) {
      // PhonePe's later rows may say another amount: the first one kept stands.
      Answer a = svc().post("/api/phonepe/sync", {{"rows", {row(c.ref, 15000 + static_cast<int>(i), c.states[i])}}}, t);
      ASSERT_EQ(a.status, 200) << a.raw;
      ASSERT_EQ(a.body["rows"].size(), c.answered[i]) << c.ref << " step " << i;
      if (c.answered[i]) {
        EXPECT_EQ(a.body["rows"][0]["state"], c.states[i]) << c.ref;
        EXPECT_EQ(a.body["rows"][0]["amountPaise"], 15000) << c.ref;
      }
    }
    std::string state;
    // One shop serves the whole table, so the listing also holds the references of earlier cases
    // and the wanted one is picked out by its externalId.
    const Answer listed = svc().get("/api/phonepe/transactions?days=1", t);
    for (const auto &r : listed.body["transactions"])
      if (r["externalId"] == c.ref) state = r["state"];
    EXPECT_EQ(state, c.kept) << c.ref;
    const auto paid = refs(svc().get("/api/phonepe/transactions?days=1&completed=1", t), "transactions");
    // Counting rather than searching also catches a reference listed twice. The comparison is by
    // text, since the list holds std::string values.
    EXPECT_EQ(std::count(paid.begin(), paid.end(), c.ref), c.listedPaid ? 1 : 0) << c.ref;
  }
  // One batch saying two things of one reference answers it once, as it stands after both.
  Answer both = svc().post("/api/phonepe/sync", {{"rows", {row("S-TWO", 500, "PENDING"), row("S-TWO", 500)}}}, t);
  ASSERT_EQ(both.body["rows"].size(), 1u) << both.raw;
  EXPECT_EQ(both.body["rows"][0]["state"], "COMPLETED");
}

TEST_F(PhonePe, OnlyACompletedPaymentStaysOnABill) {
  const std::string t = signUp(svc()).access;
  ASSERT_EQ(svc().post("/api/phonepe/sync", {{"rows", {row("F1", 15000), row("Q1", 15000, "PENDING")}}}, t).status, 200);
  const std::string bill = billOf(svc(), t, "Asha", 150);
  // Fetches the bill anew at each call, so the copy held in before and the later one in after are
  // two separate readings.
  auto billNow = [&] { return svc().get("/api/invoices/" + bill, t).body["invoice"]; };

  Answer pending = svc().post("/api/phonepe/attach", {{"txnId", payment(svc(), t, "Q1")}, {"invoiceId", bill}}, t);
  EXPECT_EQ(pending.status, 409) << pending.raw;
  EXPECT_EQ(pending.body["message"], "Only money that came in goes on a bill: this PhonePe payment is PENDING.");
  // Asks that the key be absent, which is stricter than reading it with a default: a refused
  // attach must not leave even an empty reference behind.
  EXPECT_FALSE(billNow().contains("transactionRef"));

  ASSERT_EQ(svc().post("/api/phonepe/attach", {{"txnId", payment(svc(), t, "F1")}, {"invoiceId", bill}}, t).status, 200);
  const json before = billNow();
  ASSERT_EQ(before["transactionRef"], "F1");
  // The payment is on the bill when PhonePe changes its word, so this sync does two things: it
  // stores the new state and detaches the payment. The bills it touched are reported under
  // takenOff.
  Answer failed = svc().post("/api/phonepe/sync", {{"rows", {row("F1", 15000, "FAILED")}}}, t);
  ASSERT_EQ(failed.status, 200) << failed.raw;
  EXPECT_EQ(failed.body["rows"][0]["invoice"], "") << "off the bill, as taking it off would";
  ASSERT_EQ(failed.body["takenOff"].size(), 1u);
  EXPECT_EQ(failed.body["takenOff"][0]["invoiceNo"], before["invoiceId"]);
  EXPECT_EQ(failed.body["takenOff"][0]["amountPaise"], 15000);
  const json after = billNow();
  EXPECT_FALSE(after.contains("transactionRef"));
  EXPECT_EQ(after["grandTotal"], before["grandTotal"]);
  EXPECT_EQ(after["paymentMethod"], "upi") << "the bill's payment stays as filed";
  // Failed, it is on no bill and goes on none.
  EXPECT_EQ(svc().post("/api/phonepe/attach", {{"txnId", payment(svc(), t, "F1")}, {"invoiceId", bill}}, t).status, 409);
}

// PhonePe's later word on a payment whose bill is inside closed books: the
// bill stays as filed, still naming the payment, and the answer says what
// PhonePe reported; a bill in open books lets it go.
TEST_F(PhonePe, ABillInsideClosedBooksKeepsItsPaymentWhateverPhonePeSaysLater) {
  const std::string t = signUp(svc()).access;
  // Cuts the timestamp to its first ten characters, the date, which is what the bill's date and
  // booksLockedBefore are given here.
  auto day = [](int ago) { return daysAgo(ago).substr(0, 10); };
  // billDaysAgo sets the bill's date, and closed says whether that date falls inside the lock set
  // later. The payments themselves are all dated today, so it is the age of the bill that
  // separates the cases.
  struct Case { const char *ref, *state; int billDaysAgo; bool closed; };
  const Case cases[] = {
      {"C-REF", "REFUNDED", 3, true},
      {"C-FAIL", "FAILED", 3, true},
      {"O-REF", "REFUNDED", 0, false},
  };
  // Bill ids by payment reference, filled while the books are open and read again in the second
  // loop after they close.
  std::map<std::string, std::string> bills;
  for (const Case &c : cases) {
    ASSERT_EQ(svc().post("/api/phonepe/sync", {{"rows", {row(c.ref, 15000)}}}, t).status, 200);
    Answer filed = svc().post("/api/invoices", sold(svc(), t, {{"customerName", "Asha"}, {"paymentMethod", "upi"}, {"grandTotal", 150},
                                                               {"date", day(c.billDaysAgo)}, {"items", json::array()}}), t);
    ASSERT_EQ(filed.status, 201) << filed.raw;
    bills[c.ref] = filed.body["invoice"]["_id"];
    ASSERT_EQ(svc().post("/api/phonepe/attach", {{"txnId", payment(svc(), t, c.ref)}, {"invoiceId", bills[c.ref]}}, t).status, 200);
  }
  const std::string company = svc().get("/api/companies", t).body["companies"][0]["_id"];
  // The lock is set at two days ago: bills dated three days ago fall inside it and today's bill
  // stays outside. It must come after the filing and attaching above, which act on those older
  // bills.
  ASSERT_EQ(svc().put("/api/companies/" + company, {{"booksLockedBefore", day(2)}}, t).status, 200);

  for (const Case &c : cases) {
    SCOPED_TRACE(c.ref);
    const json before = svc().get("/api/invoices/" + bills[c.ref], t).body["invoice"];
    Answer said = svc().post("/api/phonepe/sync", {{"rows", {row(c.ref, 15000, c.state)}}}, t);
    ASSERT_EQ(said.status, 200) << said.raw;
    const json after = svc().get("/api/invoices/" + bills[c.ref], t).body["invoice"];
    // The same news lands in one of two lists: onClosedBooks when the bill could not be changed,
    // takenOff when the payment was removed from it. Both carry the same fields, so the checks
    // below serve either case.
    const json &told = said.body[c.closed ? "onClosedBooks" : "takenOff"];
    ASSERT_EQ(told.size(), 1u) << said.raw;
    EXPECT_EQ(told[0]["state"], c.state);
    EXPECT_EQ(told[0]["invoiceNo"], before["invoiceId"]);
    EXPECT_EQ(told[0]["amountPaise"], 15000);
    // A payment must not be reported in both lists. A list that is absent passes as well as an
    // empty one, since a null json value has size 0.
    EXPECT_EQ(said.body[c.closed ? "takenOff" : "onClosedBooks"].size(), 0u);
    // Found again by its reference, whatever its day: PhonePe's state, and the bill it is on.
    const json kept = svc().get("/api/phonepe/transactions?ref=" + std::string(c.ref), t).body["transactions"];
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]["state"], c.state);
    if (c.closed) {
      // Compares the whole invoice, not just its reference, so any side change to a closed bill
      // would show.
      EXPECT_EQ(after, before) << "the closed bill stays as filed";
      EXPECT_EQ(kept[0]["invoice"], bills[c.ref]);
      // Taking it off by hand is refused as ever.
      EXPECT_EQ(svc().post("/api/phonepe/attach", {{"txnId", kept[0]["_id"]}, {"invoiceId", nullptr}}, t).status, 409);
    } else {
      EXPECT_FALSE(after.contains("transactionRef"));
      EXPECT_EQ(kept[0]["invoice"], "");
    }
  }
  // A reference nobody synced is an empty list, not an error, which is what lets payment() test
  // for empty.
  EXPECT_EQ(svc().get("/api/phonepe/transactions?ref=NONE", t).body["transactions"], json::array());
}

// The list holds every state: a payment PhonePe later took back on a bill
// inside closed books is listed on the day PhonePe said so, on the bill it
// stands on, and names the credit note that puts it right once there is one
// dated on or after that day; a note of an earlier day does not.
TEST_F(PhonePe, ListsEveryStateOnTheBillEachStandsOnUntilACreditNotePutsItRight) {
  const std::string t = signUp(svc()).access;
  // noteAgo: the day of a credit note on the bill, in days before today (-1: none); yesterday's is
  // made before the books close and before PhonePe's word, today's after both.
  struct Case { const char *ref, *later; int paidDaysAgo; bool onBill; int noteAgo; bool putRight; };
  // L-REF is put right because its note is of today, the day the refund was reported. L-FAIL has a
  // note too, but of yesterday, so it must not count. L-DONE and L-FREE have no note, and L-FREE
  // is on no bill either.
  const Case cases[] = {
      {"L-DONE", nullptr, 0, true, -1, false},
      {"L-REF", "REFUNDED", 3, true, 0, true},
      {"L-FAIL", "FAILED", 3, true, 1, false},
      {"L-FREE", "FAILED", 0, false, -1, false},
  };
  std::map<std::string, json> bills;
  for (const Case &c : cases) {
    ASSERT_EQ(svc().post("/api/phonepe/sync", {{"rows", {row(c.ref, 6100, "COMPLETED", c.paidDaysAgo)}}}, t).status, 200);
    if (!c.onBill)
      continue;
    // 6100 paise is 61 rupees. No items are given here, unlike in the other tests, because the
    // credit note below copies the first line of the filed bill and needs one to be there.
    Answer filed = svc().post("/api/invoices", sold(svc(), t, {{"customerName", "Asha"}, {"paymentMethod", "upi"}, {"grandTotal", 61},
                                                               {"date", istDay(-c.paidDaysAgo)}}), t);
    ASSERT_EQ(filed.status, 201) << filed.raw;
    bills[c.ref] = filed.body["invoice"];
    ASSERT_EQ(svc().post("/api/phonepe/attach", {{"txnId", payment(svc(), t, c.ref)}, {"invoiceId", bills[c.ref]["_id"]}}, t).status, 200);
  }
  std::map<std::string, std::string> notes;
  // Called with 1 and then 0, so a noteAgo of -1 matches neither call and gets no note. An ASSERT
  // that fails in here leaves the lambda, not the test.
  auto notesOf = [&](int ago) {
    for (const Case &c : cases) {
      if (c.noteAgo != ago)
        continue;
      const json &line = bills[c.ref]["items"][0];
      Answer a = svc().post("/api/credit-notes", {{"invoiceId", bills[c.ref]["_id"]}, {"refundMethod", "cash"}, {"date", istDay(-ago)},
                                                  {"items", {{{"productId", line["productId"]}, {"productName", line["productName"]},
                                                              {"price", line["price"]}, {"qty", 1}}}}}, t);
      ASSERT_EQ(a.status, 201) << a.raw;
      notes[c.ref] = a.body["creditNote"]["creditNoteId"];
    }
  };
  notesOf(1);
  const std::string company = svc().get("/api/companies", t).body["companies"][0]["_id"];
  // Locked before two days ago: the bills of three days ago are closed, while yesterday's and
  // today's notes stay outside the lock.
  ASSERT_EQ(svc().put("/api/companies/" + company, {{"booksLockedBefore", istDay(-2)}}, t).status, 200);
  for (const Case &c : cases) {
    if (!c.later)
      continue;
    // The row is sent again with its old payment day and amount, so the state is the one thing
    // that is new. The day of the report is therefore the day of this call, not the day in the
    // row.
    ASSERT_EQ(svc().post("/api/phonepe/sync", {{"rows", {row(c.ref, 6100, c.later, c.paidDaysAgo)}}}, t).status, 200);
  }
  notesOf(0);

  // One day asked: the old payments come in on the day PhonePe reported them.
  const Answer listed = svc().get("/api/phonepe/transactions?days=1", t);
  ASSERT_EQ(listed.status, 200) << listed.raw;
  std::map<std::string, json> byRef;
  for (const auto &r : listed.body["transactions"])
    byRef[r["externalId"]] = r;
  // All four must appear though two were paid three days ago and the window is one day. Keying by
  // reference also means a duplicate could not make up for a missing one.
  ASSERT_EQ(byRef.size(), std::size(cases)) << listed.raw;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ref);
    // The listing and the lookup by reference must tell the same story, so the same checks run on
    // a row from each.
    for (const json &r : {byRef[c.ref], svc().get("/api/phonepe/transactions?ref=" + std::string(c.ref), t).body["transactions"][0]}) {
      EXPECT_EQ(r["state"], c.later ? c.later : "COMPLETED");
      EXPECT_EQ(r["invoiceNo"], c.onBill ? bills[c.ref]["invoiceId"] : json(""));
      // A payment that is not put right may lack the putRightBy key altogether, which reads here
      // as an empty string.
      EXPECT_EQ(r.value("putRightBy", ""), c.putRight ? notes[c.ref] : "");
    }
  }
  EXPECT_EQ(refs(svc().get("/api/phonepe/transactions?days=1&completed=1", t), "transactions"), std::vector<std::string>{"L-DONE"});
  ASSERT_EQ(svc().put("/api/companies/" + company, {{"booksLockedBefore", nullptr}}, t).status, 200);
}

// A payment on a bill the shop deleted is free again: the delete frees it, and a
// payment left naming a gone bill (kept before deletes did) moves and comes off.
TEST_F(PhonePe, APaymentOnAGoneBillIsFree) {
  const std::string t = signUp(svc()).access;
  ASSERT_EQ(svc().post("/api/phonepe/sync", {{"rows", {row("D1", 15000), row("D2", 15000)}}}, t).status, 200);
  const std::string d1 = payment(svc(), t, "D1"), d2 = payment(svc(), t, "D2");
  const std::string gone = billOf(svc(), t, "Asha", 150), next = billOf(svc(), t, "Ravi", 150);
  ASSERT_EQ(svc().post("/api/phonepe/attach", {{"txnId", d1}, {"invoiceId", gone}}, t).status, 200);
  // The deletion goes through atVersion(), which is given the bill's path and yields the path used
  // for the delete. Nothing detaches D1 first: that must follow from the delete itself.
  ASSERT_EQ(svc().del(atVersion(svc(), "/api/invoices/" + gone, t), t).status, 200);
  EXPECT_EQ(refs(svc().get("/api/phonepe/transactions?days=1&unattached=1", t), "transactions"),
            (std::vector<std::string>{"D1", "D2"}));

  // D2 as a store kept before: it names a bill that is no more.
  sqlite3 *db = nullptr;
  // Writes to the store while the service is running, as no endpoint would leave a payment naming
  // a deleted bill. Without SQLITE_OPEN_CREATE a wrong path fails here rather than making a new
  // empty database.
  ASSERT_EQ(sqlite3_open_v2(svc().dbFile().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  // The service may hold a lock on the same file; this waits up to five seconds for it instead of
  // failing at once with SQLITE_BUSY.
  sqlite3_busy_timeout(db, 5000);
  // json_set changes the two named fields and leaves the rest of the stored document alone, so D2
  // remains a normal payment apart from its stale bill.
  const std::string sql = "UPDATE records SET doc = json_set(doc, '$.invoice', '" + gone +
                          "', '$.invoiceNo', 'INV-0001') WHERE id = '" + d2 + "'";
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  for (const std::string &txn : {d1, d2}) {
    // No move flag is sent. A payment on a living bill would be refused with 409 without it, so a
    // 200 shows that the gone bill no longer counts as holding the payment.
    Answer moved = svc().post("/api/phonepe/attach", {{"txnId", txn}, {"invoiceId", next}}, t);
    ASSERT_EQ(moved.status, 200) << moved.raw;
    EXPECT_EQ(moved.body["transaction"]["invoice"], next);
    // Taken off again at the end of each round, so the second payment also finds the next bill
    // empty.
    Answer off = svc().post("/api/phonepe/attach", {{"txnId", txn}, {"invoiceId", nullptr}}, t);
    ASSERT_EQ(off.status, 200) << off.raw;
    EXPECT_EQ(off.body["transaction"]["invoice"], "");
  }
}

// The shop's books as the chemist reads them: the money ledgers UPI and cash
// land on (the shop has no accounts of its own), and what Ravi owes, his
// advance counted.
struct Books {
  // In rupees. owed goes below zero when Ravi has paid more than he was billed: a 60 bill and a 90
  // payment give -30.
  double upi, cash, owed;
};

Books booksOf(ServiceProcess &svc, const std::string &t) {
  Answer tb = svc.get("/api/accounting/trial-balance", t);
  EXPECT_EQ(tb.status, 200) << tb.raw;
  // A ledger with no row in the trial balance reads as 0, because operator[] on the map creates
  // the missing entry with that value. The expected figures rely on this for modes a shop never
  // used.
  std::map<std::string, double> closing;
  for (const auto &r : tb.body["trialBalance"]["rows"]) closing[r["key"]] = r["closing"].get<double>();
  Answer ravi = svc.get("/api/accounting/ledger-vouchers?ledger=debtors&party=Ravi&withAdvance=1", t);
  EXPECT_EQ(ravi.status, 200) << ravi.raw;
  return {closing["mode:wallet"], closing["mode:cash"], ravi.body["ledger"]["closing"].get<double>()};
}

std::string withNo(std::string words, const std::string &no, const std::string &ref) {
  // Replaces each placeholder until none is left; a text without it passes through untouched. The
  // loop ends because the values put in, bill numbers and references, do not contain the
  // placeholder itself.
  for (auto [key, value] : {std::pair<std::string, std::string>{"{no}", no}, {"{ref}", ref}})
    for (size_t at; (at = words.find(key)) != std::string::npos;) words.replace(at, key.size(), value);
  return words;
}

// Put on a bill, a PhonePe payment is money in once: a khata bill collected
// by a UPI receipt of the payment's day, a cash bill moved to UPI; taken off,
// all of it undone; a receipt for what PhonePe paid refused. Each case in a
// shop of its own, so its books hold that bill alone.
TEST_F(PhonePe, APaymentOnABillIsMoneyInOnceInTheBooks) {
  // 40 in cash and 50 by UPI make up the 90 of the bill, the same as the payment, so the refusal
  // comes from the split and not from a differing amount.
  const json split = {{"paymentMethod", "split"}, {"splitPayments", {{{"method", "cash"}, {"amount", 40}}, {{"method", "upi"}, {"amount", 50}}}}};
  // The expected values describe the state after the last step, be that the attach, the taking off
  // or the extra receipt. Values below 0 in creditPaid and held switch those checks off or turn
  // them round.
  struct Case {
    const char *what;
    json bill;            // over a bill to Ravi
    double total;
    const char *then;     // after the attach: "off", "receipt" or nothing
    int status;           // of the last step
    const char *code;     // its refusal's, or nothing
    const char *words;    // what it says
    double creditPaid;    // below 0: not a khata bill
    const char *creditStatus, *method;
    double held;          // the receipt's unallocated part; below 0: no receipt
    Books books;
  };
  // Every payment is 90 rupees. On a khata bill of 120 it leaves 30 owed; on one of 60 it pays the
  // bill and holds 30, so the balance is -30. Where the attach is refused the books stay as the
  // bill made them, such as 100 in cash.
  const std::vector<Case> cases = {
      {"khata owing more", {{"paymentMethod", "credit"}}, 120, "", 200, "", "₹90.00 collected on {no} by PhonePe",
       90, "partial", "credit", 0, {90, 0, 30}},
      {"khata owing less", {{"paymentMethod", "credit"}}, 60, "", 200, "", "₹60.00 collected on {no} by PhonePe, ₹30.00 held for Ravi",
       60, "paid", "credit", 30, {90, 0, -30}},
      {"cash bill", {{"paymentMethod", "cash"}}, 90, "", 200, "", "{no} moved to UPI — ₹90.00 paid by PhonePe",
       -1, "", "upi", -1, {90, 0, 0}},
      {"cash bill of another amount", {{"paymentMethod", "cash"}}, 100, "", 409, "NOT_THE_BILLS_AMOUNT",
       "Bill {no} took ₹100.00 in cash and this PhonePe payment is ₹90.00 — only a payment of the same amount moves a "
       "cash bill to UPI. Put it on the bill it paid, or correct the bill first.",
       -1, "", "cash", -1, {0, 100, 0}},
      {"split bill", split, 90, "", 409, "SPLIT_BILL",
       "Bill {no} was paid part cash, part UPI at the counter — a PhonePe payment cannot go on it. Put this payment on "
       "the bill it paid, or correct the bill's payment first.", -1, "", "split", -1, {50, 40, 0}},
      {"khata, taken off", {{"paymentMethod", "credit"}}, 90, "off", 200, "", "PhonePe ₹90.00 taken off {no}",
       0, "unpaid", "credit", -1, {0, 0, 90}},
      {"cash bill, taken off", {{"paymentMethod", "cash"}}, 90, "off", 200, "", "PhonePe ₹90.00 taken off {no}",
       -1, "", "cash", -1, {0, 90, 0}},
      {"khata, then a cash receipt for it", {{"paymentMethod", "credit"}}, 90, "receipt", 409, "PAID_BY_PHONEPE",
       "{no} was paid ₹90.00 by PhonePe ({ref}) — nothing is owed on it.", 90, "paid", "credit", 0, {90, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string t = signUp(svc()).access;
    // The position of the case in the table ends the reference, giving T24120, T24121 and so on.
    // This needs c to be a reference into the vector; a copy would make the pointer subtraction
    // meaningless.
    const std::string ref = "T2412" + std::to_string(&c - cases.data());
    ASSERT_EQ(svc().post("/api/phonepe/sync", {{"rows", {row(ref, 9000)}}}, t).status, 200);
    // The case gives just the payment part of the bill; customer and total are laid over a copy,
    // so the table entry stays unchanged.
    json body = c.bill;
    body["customerName"] = "Ravi";
    body["grandTotal"] = c.total;
    Answer filed = svc().post("/api/invoices", sold(svc(), t, body), t);
    ASSERT_EQ(filed.status, 201) << filed.raw;
    const std::string bill = filed.body["invoice"]["_id"], no = filed.body["invoice"]["invoiceId"];

    Answer last = svc().post("/api/phonepe/attach", {{"txnId", payment(svc(), t, ref)}, {"invoiceId", bill}}, t);
    // Read from the first attach, before last is overwritten by a second step, since the receipt's
    // id is needed to show it is gone afterwards. A refused attach or a cash bill leaves it empty.
    const std::string receipt = last.body.contains("transaction") ? last.body["transaction"].value("receipt", "") : "";
    if (std::string(c.then) == "off") {
      ASSERT_EQ(last.status, 200) << last.raw;
      last = svc().post("/api/phonepe/attach", {{"txnId", payment(svc(), t, ref)}, {"invoiceId", nullptr}}, t);
    } else if (std::string(c.then) == "receipt") {
      ASSERT_EQ(last.status, 200) << last.raw;
      // Tries to collect in cash the same 90 that PhonePe already paid. If it were accepted the
      // books would show the money twice, once under UPI and once under cash.
      last = svc().post("/api/payments", {{"direction", "received"}, {"partyKind", "customer"}, {"partyName", "Ravi"}, {"amount", 90},
                                          {"method", "cash"}, {"allocations", {{{"kind", "invoice"}, {"bill", bill}, {"billNo", no}, {"amount", 90}}}}}, t);
    }
    ASSERT_EQ(last.status, c.status) << last.raw;
    EXPECT_EQ(last.body.value("code", ""), c.code);
    EXPECT_EQ(last.body["message"], withNo(c.words, no, ref));

    const json now = svc().get("/api/invoices/" + bill, t).body["invoice"];
    EXPECT_EQ(now["paymentMethod"], c.method);
    // Cash, UPI and split bills carry -1 here, as they have no credit to follow.
    if (c.creditPaid >= 0) {
      EXPECT_NEAR(now.value("creditPaid", 0.0), c.creditPaid, 0.001);
      EXPECT_EQ(now["creditStatus"], c.creditStatus);
    }
    const json kept = svc().get("/api/phonepe/transactions?ref=" + ref, t).body["transactions"][0];
    // A held of 0 still means a receipt exists, one fully used on the bill; a negative value means
    // there must be none. The receipt is dated today because the payment was synced as made just
    // now.
    if (c.held >= 0) {
      ASSERT_EQ(kept.value("receipt", ""), receipt);
      const json r = svc().get("/api/payments/" + receipt, t).body["payment"];
      EXPECT_NEAR(r["unallocated"].get<double>(), c.held, 0.001);
      EXPECT_EQ(r["method"], "upi");
      EXPECT_EQ(r["reference"], ref);
      EXPECT_EQ(r["date"], istDay(0));
    } else {
      EXPECT_FALSE(kept.contains("receipt")) << kept.dump();
      // Filled just where the attach filed a receipt and the payment was then taken off, so the
      // receipt itself must have been deleted and not merely unlinked.
      if (!receipt.empty()) {
        EXPECT_EQ(svc().get("/api/payments/" + receipt, t).status, 404) << "the receipt it filed is gone";
      }
    }
    const Books b = booksOf(svc(), t);
    EXPECT_NEAR(b.upi, c.books.upi, 0.001);
    EXPECT_NEAR(b.cash, c.books.cash, 0.001);
    EXPECT_NEAR(b.owed, c.books.owed, 0.001);
  }
}

// Taken off, a payment's receipt goes only while its money is still its own:
// not once its held part paid another bill, nor inside closed books. PhonePe
// saying the money never came takes it back wherever it went; a deleted bill
// frees its payment and the receipt goes with it.
TEST_F(PhonePe, ItsReceiptGoesOnlyWhileItsMoneyIsStillItsOwn) {
  struct Case {
    const char *what;
    const char *then;     // "off", "failed" or "delete"
    bool spent;           // the held ₹30.00 spent on a ₹50.00 khata bill first
    bool closed;          // the books closed after the attach, over the payment's day
    int status;
    const char *code;
    bool receiptStays;
    Books books;
  };
  // The payment is 90 on a bill of 60, so 30 is held. Spending it on a second bill of 50 leaves
  // 110 - 90 = 20 owed; if PhonePe then says it failed, the whole 110 is owed. A failure inside
  // closed books answers 200 but changes no ledger.
  const std::vector<Case> cases = {
      {"held part spent, taken off", "off", true, false, 409, "HELD_MONEY_SPENT", true, {90, 0, 20}},
      {"receipt in closed books, taken off", "off", false, true, 409, "BOOKS_CLOSED", true, {90, 0, -30}},
      {"held part spent, PhonePe says it failed", "failed", true, false, 200, "", false, {0, 0, 110}},
      {"receipt in closed books, PhonePe says it failed", "failed", false, true, 200, "", true, {90, 0, -30}},
      {"bill deleted", "delete", false, false, 200, "", false, {0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string t = signUp(svc()).access;
    const std::string ref = "T2413" + std::to_string(&c - cases.data());
    // Paid three days ago, so the receipt made at the attach belongs to that day and falls inside
    // the lock set later, while the bill, given no date, does not.
    ASSERT_EQ(svc().post("/api/phonepe/sync", {{"rows", {row(ref, 9000, "COMPLETED", 3)}}}, t).status, 200);
    Answer filed = svc().post("/api/invoices", sold(svc(), t, {{"customerName", "Ravi"}, {"paymentMethod", "credit"}, {"grandTotal", 60}}), t);
    ASSERT_EQ(filed.status, 201) << filed.raw;
    const std::string bill = filed.body["invoice"]["_id"];
    Answer on = svc().post("/api/phonepe/attach", {{"txnId", payment(svc(), t, ref)}, {"invoiceId", bill}}, t);
    ASSERT_EQ(on.status, 200) << on.raw;
    const std::string receipt = on.body["transaction"]["receipt"];
    std::string other;
    if (c.spent) {
      // The held 30 is named twice, as the source in advanceFrom and as a payment in
      // creditPayments, both by the receipt's id. That ties the second bill to this receipt and is
      // what makes its money no longer free.
      Answer spends = svc().post("/api/invoices", sold(svc(), t, {{"customerName", "Ravi"}, {"paymentMethod", "credit"}, {"grandTotal", 50},
          {"advanceFrom", {{{"kind", "voucher"}, {"id", receipt}, {"amount", 30}}}},
          {"creditPayments", {{{"amount", 30}, {"method", "upi"}, {"voucher", receipt}}}}}), t);
      ASSERT_EQ(spends.status, 201) << spends.raw;
      other = spends.body["invoice"]["invoiceId"];
    }
    const std::string company = svc().get("/api/companies", t).body["companies"][0]["_id"];
    if (c.closed) {
      ASSERT_EQ(svc().put("/api/companies/" + company, {{"booksLockedBefore", istDay(-2)}}, t).status, 200);
    }

    Answer last;
    if (std::string(c.then) == "off") {
      last = svc().post("/api/phonepe/attach", {{"txnId", payment(svc(), t, ref)}, {"invoiceId", nullptr}}, t);
    } else if (std::string(c.then) == "failed") {
      last = svc().post("/api/phonepe/sync", {{"rows", {row(ref, 9000, "FAILED", 3)}}}, t);
      // The outcome is named by list: with the receipt in closed books the news goes to
      // onClosedBooks, otherwise the payment is reported as takenOff.
      EXPECT_EQ(last.body[c.closed ? "onClosedBooks" : "takenOff"].size(), 1u) << last.raw;
    } else {
      last = svc().del(atVersion(svc(), "/api/invoices/" + bill, t), t);
    }
    ASSERT_EQ(last.status, c.status) << last.raw;
    EXPECT_EQ(last.body.value("code", ""), c.code);
    const std::string said = last.body.value("message", "");
    if (std::string(c.code) == "HELD_MONEY_SPENT") {
      EXPECT_EQ(said, "₹30.00 of PhonePe payment " + ref + " was held for Ravi and has since gone on bill " + other +
                          " — take it off that bill first, then take the payment off.");
    }
    if (std::string(c.code) == "BOOKS_CLOSED") {
      const std::string no = svc().get("/api/payments/" + receipt, t).body["payment"]["voucherNo"];
      // Finding the text at position 0 makes this a test of how the message begins. The receipt's
      // date follows and is not compared; the ending is checked apart.
      EXPECT_EQ(said.rfind("PhonePe payment " + ref + " was collected by receipt " + no + " of ", 0), 0u) << said;
      EXPECT_NE(said.find("inside the closed books — it stays where it is."), std::string::npos) << said;
    }
    EXPECT_EQ(svc().get("/api/payments/" + receipt, t).status, c.receiptStays ? 200 : 404);
    const json kept = svc().get("/api/phonepe/transactions?ref=" + ref, t).body["transactions"][0];
    // The payment must keep naming its receipt exactly as long as the receipt exists; a link to a
    // deleted one, or a receipt no payment names, would leave the two out of step.
    EXPECT_EQ(kept.value("receipt", ""), c.receiptStays ? receipt : "");
    if (c.closed) {
      ASSERT_EQ(svc().put("/api/companies/" + company, {{"booksLockedBefore", nullptr}}, t).status, 200);
    }
    const Books b = booksOf(svc(), t);
    EXPECT_NEAR(b.upi, c.books.upi, 0.001);
    EXPECT_NEAR(b.cash, c.books.cash, 0.001);
    EXPECT_NEAR(b.owed, c.books.owed, 0.001);
  }
}

// A payment of a day inside closed books collects no khata bill: nothing is filed, and the chemist is told how to collect it.
TEST_F(PhonePe, APaymentOfAClosedDayCollectsNoKhataBill) {
  const std::string t = signUp(svc()).access;
  // The payment is four days old and the lock is set at two days ago, so its day is closed
  // although the bill, filed now, is in open books. Collecting would need a receipt dated on the
  // payment's day.
  ASSERT_EQ(svc().post("/api/phonepe/sync", {{"rows", {row("T2415", 9000, "COMPLETED", 4)}}}, t).status, 200);
  Answer filed = svc().post("/api/invoices", sold(svc(), t, {{"customerName", "Ravi"}, {"paymentMethod", "credit"}, {"grandTotal", 90}}), t);
  ASSERT_EQ(filed.status, 201) << filed.raw;
  const std::string company = svc().get("/api/companies", t).body["companies"][0]["_id"];
  ASSERT_EQ(svc().put("/api/companies/" + company, {{"booksLockedBefore", istDay(-2)}}, t).status, 200);
  Answer on = svc().post("/api/phonepe/attach", {{"txnId", payment(svc(), t, "T2415")}, {"invoiceId", filed.body["invoice"]["_id"]}}, t);
  EXPECT_EQ(on.status, 409) << on.raw;
  EXPECT_EQ(on.body["code"], "BOOKS_CLOSED");
  EXPECT_NE(on.body.value("message", "").find(", inside the closed books, so it cannot collect bill " +
                                               filed.body["invoice"]["invoiceId"].get<std::string>() +
                                               " on that day. Collect the bill with a receipt dated today"), std::string::npos) << on.raw;
  // A refusal must leave nothing half done: the bill is still unpaid, no receipt was filed, and
  // the payment is on no bill and can be used later.
  EXPECT_EQ(svc().get("/api/invoices/" + filed.body["invoice"]["_id"].get<std::string>(), t).body["invoice"]["creditStatus"], "unpaid");
  EXPECT_EQ(svc().get("/api/payments", t).body["payments"], json::array());
  EXPECT_EQ(svc().get("/api/phonepe/transactions?ref=T2415", t).body["transactions"][0]["invoice"], "");
}

// A receipt naming a bill PhonePe paid and one still owing goes on the one owing.
TEST_F(PhonePe, AReceiptGoesOnlyOnWhatPhonePeLeftOwing) {
  const std::string t = signUp(svc()).access;
  ASSERT_EQ(svc().post("/api/phonepe/sync", {{"rows", {row("T2414", 9000)}}}, t).status, 200);
  // Files a credit bill for Ravi and returns the whole invoice, as the allocation lines need both
  // its id and its number.
  auto khata = [&](double total) {
    Answer a = svc().post("/api/invoices", sold(svc(), t, {{"customerName", "Ravi"}, {"paymentMethod", "credit"}, {"grandTotal", total}}), t);
    EXPECT_EQ(a.status, 201) << a.raw;
    return a.body["invoice"];
  };
  const json paid = khata(90), owing = khata(40);
  ASSERT_EQ(svc().post("/api/phonepe/attach", {{"txnId", payment(svc(), t, "T2414")}, {"invoiceId", paid["_id"]}}, t).status, 200);
  auto line = [](const json &bill, double amount) { return json{{"kind", "invoice"}, {"bill", bill["_id"]}, {"billNo", bill["invoiceId"]}, {"amount", amount}}; };
  // The receipt of 130 claims 90 on the bill PhonePe paid and 40 on the open one. The first line
  // is dropped and its 90 kept as unallocated. Unlike a receipt for a paid bill alone, which is
  // refused, this one is accepted.
  Answer r = svc().post("/api/payments", {{"direction", "received"}, {"partyKind", "customer"}, {"partyName", "Ravi"}, {"amount", 130},
                                          {"method", "cash"}, {"allocations", {line(paid, 90), line(owing, 40)}}}, t);
  ASSERT_EQ(r.status, 201) << r.raw;
  EXPECT_EQ(r.body["payment"]["allocations"], json::array({line(owing, 40)}));
  EXPECT_NEAR(r.body["payment"]["unallocated"].get<double>(), 90, 0.001) << "held for Ravi";
  EXPECT_EQ(svc().get("/api/invoices/" + owing["_id"].get<std::string>(), t).body["invoice"]["creditStatus"], "paid");
  // Still 90 and not 180: the cash receipt added nothing to the bill that was already settled.
  EXPECT_NEAR(svc().get("/api/invoices/" + paid["_id"].get<std::string>(), t).body["invoice"]["creditPaid"].get<double>(), 90, 0.001);
}

// The bills answer the latest first: by their date, then the last filed; every
// page in that one order.
TEST_F(PhonePe, BillsListTheLatestFirstPageByPage) {
  const std::string t = signUp(svc()).access;
  // Filed out of date order on purpose. B and D share one moment, so their place depends on filing
  // order: D was filed later and must come first.
  const std::vector<std::pair<const char *, const char *>> filed = {
      {"A", "2026-03-02T10:00:00.000Z"}, {"B", "2026-03-05T10:00:00.000Z"}, {"C", "2026-03-01T10:00:00.000Z"},
      {"D", "2026-03-05T10:00:00.000Z"}, {"E", ""}, {"F", "2026-03-04T10:00:00.000Z"}};
  for (const auto &[who, date] : filed) {
    json b = sold(svc(), t, {{"customerName", who}, {"grandTotal", 10}});
    // With an empty date the field is not sent with one from the table, which leaves the bill to
    // the date it gets on filing.
    if (*date) b["date"] = date;
    ASSERT_EQ(svc().post("/api/invoices", b, t).status, 201);
  }
  // E has no date: it stands at the moment it was filed, today.
  const std::vector<std::string> latest = {"E", "D", "B", "F", "A", "C"};
  std::vector<std::string> paged;
  // Six bills at two a page fill three pages. The fourth lies past the end and must still answer
  // 200 with the full total and add no bills, or the joined list would not match.
  for (int page = 1; page <= 4; ++page) {
    Answer a = svc().get("/api/invoices?limit=2&page=" + std::to_string(page), t);
    ASSERT_EQ(a.status, 200) << a.raw;
    EXPECT_EQ(a.body["total"], 6);
    for (const auto &b : a.body["invoices"]) paged.push_back(b["customerName"]);
  }
  EXPECT_EQ(paged, latest);
  std::vector<std::string> whole;
  // Without a limit the whole list comes in one answer, in the same order the pages gave when
  // joined.
  const Answer all = svc().get("/api/invoices", t);
  for (const auto &b : all.body["invoices"]) whole.push_back(b["customerName"]);
  EXPECT_EQ(whole, latest);
}

} // namespace
