// PhonePe payments kept once, listed by days, and put on bills, over real HTTP.
#include "shared_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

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
  Answer a = svc.post("/api/invoices", {{"customerName", who}, {"paymentMethod", "upi"}, {"grandTotal", total},
                                        {"items", json::array()}}, t);
  EXPECT_EQ(a.status, 201) << a.raw;
  return a.body["invoice"]["_id"];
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

  // Moved: off the first bill, onto the second.
  ASSERT_EQ(svc().post("/api/phonepe/attach", {{"txnId", a}, {"invoiceId", two}}, t).status, 200);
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

} // namespace
