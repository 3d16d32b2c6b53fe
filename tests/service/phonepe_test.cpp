// PhonePe payments kept once, listed by days, and put on bills, over real HTTP.
#include "shared_service.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <map>

using namespace svctest;

namespace {

class PhonePe : public SharedService<PhonePe> {};

std::string daysAgo(int days) {
  std::time_t t = std::time(nullptr) - days * 86400;
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
  return out;
}

json row(const std::string &id, json amount, const std::string &state = "COMPLETED", int ago = 0) {
  return {{"id", id}, {"amount", amount}, {"state", state}, {"at", daysAgo(ago)}, {"vpa", "ab.cd@ybl"}, {"app", "PhonePe"}};
}

std::string billOf(ServiceProcess &svc, const std::string &t, const std::string &who, double total) {
  Answer a = svc.post("/api/invoices", sold(svc, t, {{"customerName", who}, {"paymentMethod", "upi"}, {"grandTotal", total},
                                        {"items", json::array()}}), t);
  EXPECT_EQ(a.status, 201) << a.raw;
  return a.body["invoice"]["_id"];
}

std::string payment(ServiceProcess &svc, const std::string &t, const std::string &ref) {
  const Answer listed = svc.get("/api/phonepe/transactions?days=1", t);
  for (const auto &r : listed.body["transactions"])
    if (r["externalId"] == ref) return r["_id"];
  return "";
}

std::vector<std::string> refs(const Answer &a, const char *key) {
  std::vector<std::string> out;
  for (const auto &r : a.body[key]) out.push_back(r["externalId"]);
  return out;
}

TEST_F(PhonePe, EachReferenceKeptOnceAndUnreadableRowsSkipped) {
  const std::string t = signUp(svc()).access;
  json rows = {row("T1", 15000), row("T2", 250.5), row("", 100), json("junk"), {{"id", "T3"}}, row("T4", 99, "PENDING")};
  Answer first = svc().post("/api/phonepe/sync", {{"rows", rows}}, t);
  ASSERT_EQ(first.status, 200) << first.raw;
  EXPECT_EQ(refs(first, "rows"), (std::vector<std::string>{"T1", "T4"}));
  EXPECT_EQ(first.body["rows"][0]["amountPaise"], 15000);
  EXPECT_EQ(first.body["rows"][0]["payerVpa"], "ab.cd@ybl");
  EXPECT_EQ(first.body["rows"][0]["invoice"], "");

  Answer again = svc().post("/api/phonepe/sync", {{"rows", rows}}, t);
  ASSERT_EQ(again.status, 200) << again.raw;
  EXPECT_EQ(again.body["rows"], json::array()) << "the same rows twice: nothing new the second time";
  EXPECT_EQ(svc().post("/api/phonepe/sync", {{"rows", {row("T5", 1), row("T5", 2)}}}, t).body["rows"].size(), 1u);
  EXPECT_EQ(svc().post("/api/phonepe/sync", {{"rows", "T1"}}, t).status, 400);
}

TEST_F(PhonePe, ListedByDaysCompletedAndUnattachedNewestFirst) {
  const std::string t = signUp(svc()).access;
  ASSERT_EQ(svc().post("/api/phonepe/sync", {{"rows", {row("OLD", 100, "COMPLETED", 10), row("MID", 200, "COMPLETED", 3),
                                                       row("NEW", 300), row("FAIL", 400, "failed")}}}, t).status, 200);
  std::string mid;
  const Answer listed = svc().get("/api/phonepe/transactions?days=5", t);
  for (const auto &r : listed.body["transactions"])
    if (r["externalId"] == "MID") mid = r["_id"];
  ASSERT_EQ(svc().post("/api/phonepe/attach", {{"txnId", mid}, {"invoiceId", billOf(svc(), t, "Asha", 2)}}, t).status, 200);

  struct Case { const char *query; std::vector<std::string> want; };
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
  EXPECT_EQ(svc().get("/api/phonepe/transactions?days=x", t).status, 400);
}

TEST_F(PhonePe, AttachMoveAndTakeOffKeepTheBillsReferenceRight) {
  const std::string t = signUp(svc()).access;
  Answer synced = svc().post("/api/phonepe/sync", {{"rows", {row("REF-A", 15000), row("REF-B", 15000)}}}, t);
  const std::string a = synced.body["rows"][0]["_id"], b = synced.body["rows"][1]["_id"];
  const std::string one = billOf(svc(), t, "Asha", 150), two = billOf(svc(), t, "Ravi", 150);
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
  EXPECT_NE(stays.body["message"].get<std::string>().find("already on bill " + on.body["transaction"]["invoiceNo"].get<std::string>()),
            std::string::npos) << stays.raw;
  EXPECT_EQ(refOf(one), "REF-A");
  EXPECT_EQ(refOf(two), "");
  // Moved: off the first bill, onto the second.
  ASSERT_EQ(svc().post("/api/phonepe/attach", {{"txnId", a}, {"invoiceId", two}, {"move", true}}, t).status, 200);
  EXPECT_EQ(refOf(one), "");
  EXPECT_EQ(refOf(two), "REF-A");

  // Another payment onto the second bill: the bill carries one reference, the first payment comes off.
  ASSERT_EQ(svc().post("/api/phonepe/attach", {{"txnId", b}, {"invoiceId", two}}, t).status, 200);
  EXPECT_EQ(refOf(two), "REF-B");
  EXPECT_EQ(svc().get("/api/phonepe/transactions?days=1&unattached=1", t).body["transactions"][0]["_id"], a);

  Answer off = svc().post("/api/phonepe/attach", {{"txnId", b}, {"invoiceId", nullptr}}, t);
  ASSERT_EQ(off.status, 200) << off.raw;
  EXPECT_TRUE(off.body["transactionRef"].is_null());
  EXPECT_EQ(off.body["transaction"]["invoice"], "");
  EXPECT_EQ(refOf(two), "");
  EXPECT_EQ(svc().post("/api/phonepe/attach", {{"txnId", a}, {"invoiceId", "nope"}}, t).status, 404);
}

// Two counters of one shop: what one counter's window filed reaches the other
// when it asks with its own cursor, once, and again only when it changes.
TEST_F(PhonePe, EachCounterCatchesUpOnWhatAnotherCountersWindowFiledFromItsOwnCursor) {
  const std::string t = signUp(svc()).access;
  auto since = [&](const std::string &cursor) { return svc().get("/api/phonepe/transactions?days=1&changedSince=" + cursor, t); };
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
  ASSERT_EQ(svc().post("/api/phonepe/attach", {{"txnId", seen.body["transactions"][0]["_id"]}, {"invoiceId", bill}}, t).status, 200);
  Answer moved = since(again.body["cursor"]);
  ASSERT_EQ(refs(moved, "transactions"), (std::vector<std::string>{"TWO-1"}));
  EXPECT_EQ(moved.body["transactions"][0]["invoice"], bill) << "told again when it went on a bill";
}

TEST_F(PhonePe, ShopsApart) {
  const std::string mine = signUp(svc()).access, theirs = signUp(svc()).access;
  Answer synced = svc().post("/api/phonepe/sync", {{"rows", {row("SHARED", 500)}}}, mine);
  const std::string txn = synced.body["rows"][0]["_id"];
  EXPECT_EQ(svc().get("/api/phonepe/transactions?days=1", theirs).body["transactions"], json::array());
  EXPECT_EQ(svc().post("/api/phonepe/attach", {{"txnId", txn}, {"invoiceId", billOf(svc(), theirs, "X", 5)}}, theirs).status, 404);
  EXPECT_EQ(svc().post("/api/phonepe/attach", {{"txnId", txn}, {"invoiceId", billOf(svc(), theirs, "X", 5)}}, mine).status, 404)
      << "another shop's bill";
  // The same reference is the other shop's own payment, kept for it too.
  EXPECT_EQ(svc().post("/api/phonepe/sync", {{"rows", {row("SHARED", 500)}}}, theirs).body["rows"].size(), 1u);
}

TEST_F(PhonePe, EachReferenceTakesPhonePesNewerStateButPendingNeverTakesBack) {
  const std::string t = signUp(svc()).access;
  struct Case {
    const char *ref;
    std::vector<const char *> states;
    std::vector<size_t> answered; // rows answered at each step
    const char *kept;
    bool listedPaid;
  };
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
    const Answer listed = svc().get("/api/phonepe/transactions?days=1", t);
    for (const auto &r : listed.body["transactions"])
      if (r["externalId"] == c.ref) state = r["state"];
    EXPECT_EQ(state, c.kept) << c.ref;
    const auto paid = refs(svc().get("/api/phonepe/transactions?days=1&completed=1", t), "transactions");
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
  auto billNow = [&] { return svc().get("/api/invoices/" + bill, t).body["invoice"]; };

  Answer pending = svc().post("/api/phonepe/attach", {{"txnId", payment(svc(), t, "Q1")}, {"invoiceId", bill}}, t);
  EXPECT_EQ(pending.status, 409) << pending.raw;
  EXPECT_EQ(pending.body["message"], "Only money that came in goes on a bill: this PhonePe payment is PENDING.");
  EXPECT_FALSE(billNow().contains("transactionRef"));

  ASSERT_EQ(svc().post("/api/phonepe/attach", {{"txnId", payment(svc(), t, "F1")}, {"invoiceId", bill}}, t).status, 200);
  const json before = billNow();
  ASSERT_EQ(before["transactionRef"], "F1");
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
  auto day = [](int ago) { return daysAgo(ago).substr(0, 10); };
  struct Case { const char *ref, *state; int billDaysAgo; bool closed; };
  const Case cases[] = {
      {"C-REF", "REFUNDED", 3, true},
      {"C-FAIL", "FAILED", 3, true},
      {"O-REF", "REFUNDED", 0, false},
  };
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
  ASSERT_EQ(svc().put("/api/companies/" + company, {{"booksLockedBefore", day(2)}}, t).status, 200);

  for (const Case &c : cases) {
    SCOPED_TRACE(c.ref);
    const json before = svc().get("/api/invoices/" + bills[c.ref], t).body["invoice"];
    Answer said = svc().post("/api/phonepe/sync", {{"rows", {row(c.ref, 15000, c.state)}}}, t);
    ASSERT_EQ(said.status, 200) << said.raw;
    const json after = svc().get("/api/invoices/" + bills[c.ref], t).body["invoice"];
    const json &told = said.body[c.closed ? "onClosedBooks" : "takenOff"];
    ASSERT_EQ(told.size(), 1u) << said.raw;
    EXPECT_EQ(told[0]["state"], c.state);
    EXPECT_EQ(told[0]["invoiceNo"], before["invoiceId"]);
    EXPECT_EQ(told[0]["amountPaise"], 15000);
    EXPECT_EQ(said.body[c.closed ? "takenOff" : "onClosedBooks"].size(), 0u);
    // Found again by its reference, whatever its day: PhonePe's state, and the bill it is on.
    const json kept = svc().get("/api/phonepe/transactions?ref=" + std::string(c.ref), t).body["transactions"];
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]["state"], c.state);
    if (c.closed) {
      EXPECT_EQ(after, before) << "the closed bill stays as filed";
      EXPECT_EQ(kept[0]["invoice"], bills[c.ref]);
      // Taking it off by hand is refused as ever.
      EXPECT_EQ(svc().post("/api/phonepe/attach", {{"txnId", kept[0]["_id"]}, {"invoiceId", nullptr}}, t).status, 409);
    } else {
      EXPECT_FALSE(after.contains("transactionRef"));
      EXPECT_EQ(kept[0]["invoice"], "");
    }
  }
  EXPECT_EQ(svc().get("/api/phonepe/transactions?ref=NONE", t).body["transactions"], json::array());
}

// A payment on a bill the shop deleted is free again: the delete frees it, and a
// payment left naming a gone bill (kept before deletes did) moves and comes off.
TEST_F(PhonePe, APaymentOnAGoneBillIsFree) {
  const std::string t = signUp(svc()).access;
  ASSERT_EQ(svc().post("/api/phonepe/sync", {{"rows", {row("D1", 15000), row("D2", 15000)}}}, t).status, 200);
  const std::string d1 = payment(svc(), t, "D1"), d2 = payment(svc(), t, "D2");
  const std::string gone = billOf(svc(), t, "Asha", 150), next = billOf(svc(), t, "Ravi", 150);
  ASSERT_EQ(svc().post("/api/phonepe/attach", {{"txnId", d1}, {"invoiceId", gone}}, t).status, 200);
  ASSERT_EQ(svc().del(atVersion(svc(), "/api/invoices/" + gone, t), t).status, 200);
  EXPECT_EQ(refs(svc().get("/api/phonepe/transactions?days=1&unattached=1", t), "transactions"),
            (std::vector<std::string>{"D1", "D2"}));

  // D2 as a store kept before: it names a bill that is no more.
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(svc().dbFile().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  const std::string sql = "UPDATE records SET doc = json_set(doc, '$.invoice', '" + gone +
                          "', '$.invoiceNo', 'INV-0001') WHERE id = '" + d2 + "'";
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  for (const std::string &txn : {d1, d2}) {
    Answer moved = svc().post("/api/phonepe/attach", {{"txnId", txn}, {"invoiceId", next}}, t);
    ASSERT_EQ(moved.status, 200) << moved.raw;
    EXPECT_EQ(moved.body["transaction"]["invoice"], next);
    Answer off = svc().post("/api/phonepe/attach", {{"txnId", txn}, {"invoiceId", nullptr}}, t);
    ASSERT_EQ(off.status, 200) << off.raw;
    EXPECT_EQ(off.body["transaction"]["invoice"], "");
  }
}

// The bills answer the latest first: by their date, then the last filed; every
// page in that one order.
TEST_F(PhonePe, BillsListTheLatestFirstPageByPage) {
  const std::string t = signUp(svc()).access;
  const std::vector<std::pair<const char *, const char *>> filed = {
      {"A", "2026-03-02T10:00:00.000Z"}, {"B", "2026-03-05T10:00:00.000Z"}, {"C", "2026-03-01T10:00:00.000Z"},
      {"D", "2026-03-05T10:00:00.000Z"}, {"E", ""}, {"F", "2026-03-04T10:00:00.000Z"}};
  for (const auto &[who, date] : filed) {
    json b = sold(svc(), t, {{"customerName", who}, {"grandTotal", 10}});
    if (*date) b["date"] = date;
    ASSERT_EQ(svc().post("/api/invoices", b, t).status, 201);
  }
  // E has no date: it stands at the moment it was filed, today.
  const std::vector<std::string> latest = {"E", "D", "B", "F", "A", "C"};
  std::vector<std::string> paged;
  for (int page = 1; page <= 4; ++page) {
    Answer a = svc().get("/api/invoices?limit=2&page=" + std::to_string(page), t);
    ASSERT_EQ(a.status, 200) << a.raw;
    EXPECT_EQ(a.body["total"], 6);
    for (const auto &b : a.body["invoices"]) paged.push_back(b["customerName"]);
  }
  EXPECT_EQ(paged, latest);
  std::vector<std::string> whole;
  const Answer all = svc().get("/api/invoices", t);
  for (const auto &b : all.body["invoices"]) whole.push_back(b["customerName"]);
  EXPECT_EQ(whole, latest);
}

} // namespace
