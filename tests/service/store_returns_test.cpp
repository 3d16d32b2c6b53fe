// Money and stock after an online order is billed and comes back, over real
// HTTP: the console reads a delivered order's bill as the counter left it;
// the refund due is what the credit note gives back and what the cash book pays
// out, and none is due when the bill was on the customer's khata; a bill with a note against it is neither deleted nor corrected by any
// path; a filed month is not rewritten by a later step back. The service's
// clock is set by the test through its --clock file.
#include "service_process.h"
#include "shared_service.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

using namespace svctest;

namespace {

class StoreReturns : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    clock_ = new std::filesystem::path(std::filesystem::temp_directory_path() / ("nurvo-clock-" + std::to_string(::getpid())));
    svc_ = new ServiceProcess({"--clock", clock_->string()});
  }
  static void TearDownTestSuite() {
    delete svc_;
    std::filesystem::remove(*clock_);
    delete clock_;
  }
  void SetUp() override { std::filesystem::remove(*clock_); }
  ServiceProcess &svc() { return *svc_; }
  // The service's day from now on, its clock running on from that moment.
  void today(const std::string &moment) {
    std::ofstream(*clock_, std::ios::trunc) << moment << "\n";
  }
  static inline ServiceProcess *svc_ = nullptr;
  static inline std::filesystem::path *clock_ = nullptr;
};

// A store selling Dolo at ₹30 (12% inside) from one batch of 40, delivery ₹40, coupon FIVE ₹5 off.
struct Shelf {
  Shop shop;
  std::string slug, dolo;
};

Shelf openShelf(ServiceProcess &svc, const std::string &slug) {
  Shelf s{signUp(svc), slug, ""};
  const std::string &t = s.shop.access;
  json dolo = {{"name", "Dolo 650"}, {"sellingPrice", 30}, {"mrp", 32}, {"gstRate", "12%"}, {"quantity", 40},
               {"extra", {{"app", "pharmacy"}, {"batches", {{{"batchNo", "D1"}, {"expiryDate", "10/29"}, {"stock", 40}, {"mrp", 32}, {"cost", 20}}}}}}};
  s.dolo = svc.post("/api/products", dolo, t).body["product"]["_id"];
  EXPECT_EQ(svc.post("/api/store/setup", {{"slug", slug}, {"storeName", "Return Medicos"}, {"deliveryCharge", 40}}, t).status, 201);
  EXPECT_EQ(svc.put("/api/store/products/" + s.dolo, {{"onStore", true}, {"price", 30}}, t).status, 200);
  EXPECT_EQ(svc.put("/api/store/toggle", json::object(), t).body["isActive"], true);
  EXPECT_EQ(svc.post("/api/store/coupons", {{"code", "FIVE"}, {"discountType", "flat"}, {"discountValue", 5}}, t).status, 201);
  return s;
}

Answer move(ServiceProcess &svc, const Shelf &s, const std::string &id, const std::string &to, const std::string &reason = "") {
  return svc.put("/api/store/orders/" + id + "/status", {{"status", to}, {"reason", reason}}, s.shop.access);
}

// An order of `qty` Dolo taken to delivered: its order id and its bill.
std::pair<std::string, json> delivered(ServiceProcess &svc, const Shelf &s, double qty, const std::string &coupon = "") {
  Answer placed = svc.post("/storefront/api/" + s.slug + "/orders",
                           {{"customerName", "Meena"}, {"customerPhone", "9876543210"}, {"address", "12 MG Road"}, {"pincode", "411001"},
                            {"paymentMethod", "cod"}, {"couponCode", coupon}, {"items", {{{"productId", s.dolo}, {"qty", qty}}}}});
  EXPECT_EQ(placed.status, 201) << placed.raw;
  const std::string id = placed.body["order"].value("orderId", "");
  Answer done;
  for (const char *to : {"accepted", "packed", "out_for_delivery", "delivered"})
    done = move(svc, s, id, to);
  EXPECT_EQ(done.status, 200) << done.raw;
  const std::string billId = done.body["order"].value("invoiceId", "");
  return {id, svc.get("/api/invoices/" + billId, s.shop.access).body["invoice"]};
}

double stockOf(ServiceProcess &svc, const Shelf &s) {
  return svc.get("/api/products/" + s.dolo, s.shop.access).body["product"]["extra"]["batches"][0]["stock"].get<double>();
}

// Rupees a document paid out of the cash book, read off the service's own postings.
double cashOut(ServiceProcess &svc, const std::string &doc) {
  sqlite3 *db = nullptr;
  double paise = 0;
  EXPECT_EQ(sqlite3_open_v2(svc.dbFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt *st = nullptr;
  const std::string sql = "SELECT COALESCE(SUM(credit) - SUM(debit), 0) FROM postings WHERE doc = ? AND method = 'cash'";
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK);
  sqlite3_bind_text(st, 1, doc.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(st) == SQLITE_ROW)
    paise = sqlite3_column_double(st, 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  return paise / 100;
}

json notesOf(ServiceProcess &svc, const Shelf &s) { return svc.get("/api/credit-notes", s.shop.access).body["creditNotes"]; }

// The bill corrected at the counter as the counter saves it: the first line
// at `qty` strips, its figures worked by the service, with `more` besides.
Answer correct(ServiceProcess &svc, const Shelf &s, const json &bill, double qty, json more = json::object()) {
  json lines = bill["items"];
  lines[0]["qty"] = qty;
  lines[0]["total"] = lines[0]["price"].get<double>() * qty;
  json body = {{"items", lines}, {"grandTotal", nullptr}, {"subtotal", nullptr}, {"gst", nullptr}, {"updatedAt", bill["updatedAt"]}};
  body.update(more);
  return svc.put("/api/invoices/" + bill["_id"].get<std::string>(), body, s.shop.access);
}

TEST_F(StoreReturns, TheConsoleReadsADeliveredOrdersBillAsTheCounterLeftIt) {
  struct Case {
    const char *name;
    double qty;       // strips ordered and delivered
    double fixedTo;   // the counter corrected the bill to this many; 0: not corrected
    bool khata;       // and put it on the customer's khata, nothing collected
    double noteQty;   // strips back at the counter on a cash credit note
    double billTotal; // what the bill says now, the ₹40 delivery in it
    double earned;    // the bill less its notes
    double toCollect;
  };
  const Case cases[] = {
      {"as delivered", 3, 0, false, 0, 130, 130, 0},
      {"corrected from 5 to 3", 5, 3, false, 0, 130, 130, 0},
      {"corrected from 5 to 2 and put on the khata", 5, 2, true, 0, 100, 100, 100},
      {"one strip back on a credit note", 3, 0, false, 1, 130, 100, 0},
  };
  int n = 0;
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    Shelf s = openShelf(svc(), "follows-" + std::to_string(n++));
    const std::string &t = s.shop.access;
    auto [id, bill] = delivered(svc(), s, k.qty);
    if (k.fixedTo > 0) {
      json more = k.khata ? json{{"paymentMethod", "credit"}, {"creditPaid", 0}} : json::object();
      Answer fixed = correct(svc(), s, bill, k.fixedTo, more);
      ASSERT_EQ(fixed.status, 200) << fixed.raw;
    }
    if (k.noteQty > 0) {
      Answer note = svc().post("/api/credit-notes", {{"invoiceId", bill["_id"]}, {"refundMethod", "cash"},
                                                     {"items", {{{"productId", s.dolo}, {"productName", "Dolo 650"}, {"price", 30}, {"qty", k.noteQty}}}}}, t);
      ASSERT_EQ(note.status, 201) << note.raw;
    }
    const json now = svc().get("/api/invoices/" + bill["_id"].get<std::string>(), t).body["invoice"];
    ASSERT_EQ(now["grandTotal"], k.billTotal) << now.dump();

    const json list = svc().get("/api/store/orders", t).body;
    EXPECT_EQ(list["summary"]["totalOrders"], 1);
    EXPECT_EQ(list["summary"]["totalRevenue"], k.earned) << "earned is the standing bill, not the order's own figure";

    const json order = svc().get("/api/store/orders/" + id, t).body["order"];
    ASSERT_TRUE(order.contains("bill")) << order.dump();
    const json &shown = order["bill"];
    EXPECT_EQ(shown["total"], k.billTotal);
    EXPECT_EQ(shown["toCollect"], k.toCollect);
    ASSERT_EQ(shown["lines"].size(), now["items"].size());
    EXPECT_EQ(shown["lines"][0]["qty"], now["items"][0]["qty"]) << "the bill's lines, not the order's";
    EXPECT_EQ(shown["lines"][0]["total"], now["items"][0]["total"]);
    EXPECT_EQ(shown["charges"], json::array({{{"name", "Delivery"}, {"amount", 40}}}));
    EXPECT_EQ(list["orders"][0]["bill"], shown) << "the list's copy reads the same bill";
  }
}

// A khata bill partly collected and then returned: the order's note summary
// says what was set against the bill and what is held for the customer, as
// the note records them; a note that does not say was all set against the bill.
TEST_F(StoreReturns, AReturnedKhataOrderSaysWhatWasSetAgainstTheBillAndWhatIsHeld) {
  Shelf s = openShelf(svc(), "held-back");
  const std::string &t = s.shop.access;
  auto [id, bill] = delivered(svc(), s, 2);
  const std::string billId = bill["_id"];
  Answer moved = svc().put("/api/invoices/" + billId, {{"paymentMethod", "credit"}, {"creditPaid", 0}, {"updatedAt", bill["updatedAt"]}}, t);
  ASSERT_EQ(moved.status, 200) << moved.raw;
  Answer paid = svc().post("/api/payments", {{"direction", "received"}, {"partyName", "Meena"}, {"amount", 60}, {"method", "cash"},
                                             {"allocations", {{{"kind", "invoice"}, {"bill", billId}, {"amount", 60}}}}}, t);
  ASSERT_EQ(paid.status, 201) << paid.raw;
  ASSERT_EQ(svc().get("/api/store/orders/" + id, t).body["order"]["bill"]["toCollect"], 40);

  Answer ret = move(svc(), s, id, "returned", "Not needed");
  ASSERT_EQ(ret.status, 200) << ret.raw;
  const json note = notesOf(svc(), s)[0];
  const double amount = note["totalRefund"];
  ASSERT_EQ(amount, 100);
  const json cn = svc().get("/api/store/orders/" + id, t).body["order"]["creditNote"];
  EXPECT_EQ(cn["refundMethod"], "credit");
  EXPECT_EQ(cn["amount"], amount);
  EXPECT_EQ(cn["setOnBill"], note.value("setOnBill", amount));
  EXPECT_EQ(cn["unallocated"], note.value("unallocated", 0.0));
  EXPECT_DOUBLE_EQ(cn["setOnBill"].get<double>() + cn["unallocated"].get<double>(), amount) << "the two parts make the note";
  EXPECT_EQ(cn["customerName"], "Meena");
}

TEST_F(StoreReturns, TheRefundDueIsWhatTheCreditNoteAndTheCashBookGiveBack) {
  struct Case {
    const char *name;
    double qty;
    const char *coupon;
    double correctedTo; // the counter corrected the bill to this many first; 0: not corrected
    double back;        // goods and delivery given back
    bool khata;         // the counter moved the bill to the customer's khata first
  };
  const Case cases[] = {
      {"whole order, coupon and delivery", 2, "FIVE", 0, 95, false},
      {"corrected at the counter from 5 to 3", 5, "", 3, 130, false},
      {"moved to the customer's khata", 2, "", 0, 100, true},
  };
  int n = 0;
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    Shelf s = openShelf(svc(), "refund-" + std::to_string(n++));
    const std::string &t = s.shop.access;
    auto [id, bill] = delivered(svc(), s, k.qty, k.coupon);
    if (k.khata) {
      Answer moved = svc().put("/api/invoices/" + bill["_id"].get<std::string>(),
                               {{"paymentMethod", "credit"}, {"creditPaid", 0}, {"updatedAt", bill["updatedAt"]}}, t);
      ASSERT_EQ(moved.status, 200) << moved.raw;
    }
    if (k.correctedTo > 0) {
      json lines = bill["items"];
      lines[0]["qty"] = k.correctedTo;
      lines[0]["total"] = 30 * k.correctedTo;
      Answer fixed = svc().put("/api/invoices/" + bill["_id"].get<std::string>(),
                               {{"items", lines}, {"grandTotal", 30 * k.correctedTo + 40}, {"subtotal", nullptr}, {"gst", nullptr},
                                {"updatedAt", bill["updatedAt"]}}, t);
      ASSERT_EQ(fixed.status, 200) << fixed.raw;
    }
    Answer ret = move(svc(), s, id, "returned", "Wrong strength");
    ASSERT_EQ(ret.status, 200) << ret.raw;
    const json notes = notesOf(svc(), s);
    ASSERT_EQ(notes.size(), 1u);
    const json &note = notes[0];
    EXPECT_EQ(note["totalRefund"], k.back);
    ASSERT_TRUE(note.contains("charges"));
    EXPECT_EQ(note["charges"][0]["name"], "Delivery");
    EXPECT_EQ(note["charges"][0]["amount"], 40);
    EXPECT_EQ(ret.body["order"]["creditNote"]["refundMethod"], k.khata ? "credit" : "cash") << "the order says where the money went";
    if (k.khata) {
      // Back on the khata: the bill owes nothing, no cash leaves the drawer, none is due.
      EXPECT_FALSE(ret.body["order"].contains("refund")) << ret.raw;
      EXPECT_DOUBLE_EQ(cashOut(svc(), note["_id"]), 0);
      const json after = svc().get("/api/invoices/" + bill["_id"].get<std::string>(), t).body["invoice"];
      EXPECT_EQ(after["creditPaid"], k.back);
      EXPECT_EQ(after["creditStatus"], "paid");
      EXPECT_EQ(svc().post("/api/store/orders/" + id + "/refund", {{"ref", "cash"}}, t).status, 409);
      continue;
    }
    EXPECT_EQ(ret.body["order"]["refund"]["amount"], k.back) << "the order owes back what the note gives";
    EXPECT_DOUBLE_EQ(cashOut(svc(), note["_id"]), k.back) << "the cash book pays out the same";

    Answer done = svc().post("/api/store/orders/" + id + "/refund", {{"ref", "cash"}}, t);
    ASSERT_EQ(done.status, 200) << done.raw;
    EXPECT_EQ(done.body["order"]["refund"]["amount"], k.back);
    EXPECT_EQ(done.body["order"]["refund"]["status"], "done");
    EXPECT_EQ(notesOf(svc(), s).size(), 1u) << "marking it refunded files nothing more";
  }
}

TEST_F(StoreReturns, ABillWithACreditNoteIsNeitherDeletedNorCorrectedByAnyPath) {
  Shelf s = openShelf(svc(), "noted-bills");
  const std::string &t = s.shop.access;
  // A store bill returned whole; a counter bill with one strip of two back; a
  // delivered store bill with one strip back at the counter.
  auto [returnedOrder, storeBill] = delivered(svc(), s, 5);
  ASSERT_EQ(move(svc(), s, returnedOrder, "returned", "Not needed").status, 200);
  Answer counter = svc().post("/api/invoices", {{"customerName", "Asha"}, {"paymentMethod", "cash"}, {"grandTotal", 60},
                                                {"items", {{{"productId", s.dolo}, {"productName", "Dolo 650"}, {"price", 30}, {"qty", 2},
                                                            {"total", 60}, {"gstType", "include"}, {"gstRate", "12%"}}}}}, t);
  ASSERT_EQ(counter.status, 201) << counter.raw;
  auto [keptOrder, keptBill] = delivered(svc(), s, 1);
  for (const json *b : {&counter.body["invoice"], &keptBill})
    ASSERT_EQ(svc().post("/api/credit-notes", {{"invoiceId", (*b)["_id"]}, {"refundMethod", "cash"},
                                               {"items", {{{"productId", s.dolo}, {"productName", "Dolo 650"}, {"price", 30}, {"qty", 1}}}}}, t).status, 201);
  const json notes = notesOf(svc(), s);
  ASSERT_EQ(notes.size(), 3u);
  const double stock = stockOf(svc(), s);
  const json gstBefore = svc().get("/api/accounting/gst-summary", t).body;

  auto fresh = [&](const json &b) { return svc().get("/api/invoices/" + b["_id"].get<std::string>(), t).body["invoice"]; };
  struct Case {
    const char *name;
    json bill;
    std::function<Answer()> ask;
  };
  auto del = [&](const json &b) {
    return [&, b] { return svc().del(atVersion(svc(), "/api/invoices/" + b["_id"].get<std::string>(), t), t); };
  };
  auto correct = [&](const json &b) {
    return [&, b] {
      json now = fresh(b);
      json lines = now["items"];
      lines[0]["qty"] = 4;
      return svc().put("/api/invoices/" + b["_id"].get<std::string>(), {{"items", lines}, {"updatedAt", now["updatedAt"]}}, t);
    };
  };
  const Case cases[] = {
      {"store bill returned, deleted", storeBill, del(storeBill)},
      {"store bill returned, corrected", storeBill, correct(storeBill)},
      {"counter bill with a note, deleted", counter.body["invoice"], del(counter.body["invoice"])},
      {"counter bill with a note, corrected", counter.body["invoice"], correct(counter.body["invoice"])},
      {"delivered store bill with a note, stepped back", keptBill, [&] { return move(svc(), s, keptOrder, "out_for_delivery", "Customer was out"); }},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    const json before = fresh(k.bill);
    Answer a = k.ask();
    EXPECT_EQ(a.status, 409) << a.raw;
    EXPECT_EQ(a.body.value("code", ""), "CREDIT_NOTE") << a.raw;
    std::string note;
    for (const auto &n : notes)
      if (n["invoiceId"] == k.bill["_id"])
        note = n["creditNoteId"];
    ASSERT_FALSE(note.empty());
    EXPECT_NE(a.raw.find("credit note " + note), std::string::npos) << "the refusal names the note: " << a.raw;
    EXPECT_EQ(fresh(k.bill), before) << "the bill stands as it was";
  }
  EXPECT_EQ(stockOf(svc(), s), stock) << "no stock came back a second time";
  EXPECT_EQ(svc().get("/api/accounting/gst-summary", t).body, gstBefore);
  EXPECT_EQ(svc().get("/api/store/orders/" + keptOrder, t).body["order"]["orderStatus"], "delivered");
}

TEST_F(StoreReturns, AStepBackOnceTheBillsMonthHasEndedIsRefusedAndTheMonthStays) {
  struct Case {
    const char *deliveredAt, *steppedAt;
    int status; // 200: stepped back; 409: refused, sent to Returned
  };
  const Case cases[] = {
      {"2026-11-27T06:00:00.000Z", "2026-12-17T06:00:00.000Z", 409},
      // 23:00 on 30 November is 04:30 on 1 December in the shop's calendar: one month.
      {"2026-11-30T23:00:00.000Z", "2026-12-17T06:00:00.000Z", 200},
      {"2026-12-02T06:00:00.000Z", "2026-12-17T06:00:00.000Z", 200},
  };
  int n = 0;
  for (const auto &k : cases) {
    SCOPED_TRACE(k.deliveredAt);
    today(k.deliveredAt);
    Shelf s = openShelf(svc(), "month-" + std::to_string(n++));
    const std::string &t = s.shop.access;
    auto [id, bill] = delivered(svc(), s, 2);
    ASSERT_EQ(stockOf(svc(), s), 38);
    const std::string month = "?startDate=" + std::string(k.deliveredAt).substr(0, 8) + "01&endDate=" + std::string(k.deliveredAt).substr(0, 8) + "30";
    const json filed = svc().get("/api/accounting/gst-summary" + month, t).body["gst"];
    today(k.steppedAt);
    Answer back = move(svc(), s, id, "out_for_delivery", "Customer was out");
    EXPECT_EQ(back.status, k.status) << back.raw;
    if (k.status == 200) {
      EXPECT_EQ(stockOf(svc(), s), 40);
      continue;
    }
    EXPECT_EQ(back.body.value("code", ""), "MONTH_FILED");
    EXPECT_NE(back.raw.find("\\\"Returned\\\""), std::string::npos) << "the shop is sent to Returned: " << back.raw;
    EXPECT_EQ(svc().get("/api/accounting/gst-summary" + month, t).body["gst"], filed) << "the filed month is untouched";
    EXPECT_EQ(stockOf(svc(), s), 38);
    EXPECT_EQ(svc().get("/api/invoices/" + bill["_id"].get<std::string>(), t).status, 200);
    // Returned instead: a note dated today, the goods back once.
    Answer ret = move(svc(), s, id, "returned", "Customer was out");
    ASSERT_EQ(ret.status, 200) << ret.raw;
    EXPECT_EQ(notesOf(svc(), s)[0]["date"].get<std::string>().substr(0, 10), std::string(k.steppedAt).substr(0, 10));
    EXPECT_EQ(stockOf(svc(), s), 40);
  }
}

TEST_F(StoreReturns, ACancelledOrderGivesItsCouponUseBackAndAReasonOfWideSpacesIsNone) {
  Shelf s = openShelf(svc(), "coupon-back");
  const std::string &t = s.shop.access;
  auto used = [&] { return svc().get("/api/store/coupons", t).body["coupons"][0]["usedCount"]; };
  Answer placed = svc().post("/storefront/api/" + s.slug + "/orders",
                             {{"customerName", "Meena"}, {"customerPhone", "9876543210"}, {"address", "12 MG Road"}, {"pincode", "411001"},
                              {"paymentMethod", "cod"}, {"couponCode", "FIVE"}, {"items", {{{"productId", s.dolo}, {"qty", 2}}}}});
  ASSERT_EQ(placed.status, 201) << placed.raw;
  const std::string id = placed.body["order"]["orderId"];
  ASSERT_EQ(used(), 1);
  for (const char *blank : {"", "   ", "\u00a0", "\u2003\u2003", " \u00a0\u2002\u3000 "}) {
    Answer a = move(svc(), s, id, "cancelled", blank);
    EXPECT_EQ(a.status, 400) << "[" << blank << "] " << a.raw;
  }
  EXPECT_EQ(used(), 1);
  Answer done = move(svc(), s, id, "cancelled", "\u00a0Customer asked\u2003");
  ASSERT_EQ(done.status, 200) << done.raw;
  EXPECT_EQ(done.body["order"]["statusHistory"].back()["note"], "Customer asked");
  EXPECT_EQ(used(), 0) << "the coupon's use is given back";
}

} // namespace
