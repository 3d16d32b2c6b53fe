// Credit and debit notes and the numbers of deleted bills, over real HTTP.
#include "shared_service.h"

#include <gtest/gtest.h>

using namespace svctest;

namespace {

class Returns : public SharedService<Returns> {};

// The price already holds its 12 % GST, and the total is plain price times quantity, before any
// discount on the bill.
json line(const std::string &id, const std::string &name, double price, double qty) {
  return {{"productId", id}, {"productName", name}, {"price", price}, {"qty", qty}, {"total", price * qty},
          {"gstType", "include"}, {"gstRate", "12%"}, {"costPrice", 30}};
}

// A line coming back carries no total and no paid price: what was paid for it is expected to be
// worked out from the bill.
json back(const std::string &id, const std::string &name, double price, double qty) {
  return {{"productId", id}, {"productName", name}, {"price", price}, {"qty", qty}, {"unit", "Strip"},
          {"gstType", "include"}, {"gstRate", "12%"}, {"batchNo", "B1"}, {"expiry", "06/28"}};
}

TEST_F(Returns, ACreditNoteCreditsWhatWasPaidAndMarksTheBill) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  const std::string p1 = onShelf(svc(), t, "Dolo 650"), p2 = onShelf(svc(), t, "Cetzine");
  // 200 of goods less a bill discount of 20: every unit was paid at 0.9 of its price.
  Answer bill = svc().post("/api/invoices", {{"customerName", "Asha"}, {"app", "pharmacy"}, {"paymentMethod", "credit"},
                                             {"discount", 20}, {"grandTotal", 180},
                                             {"items", {line(p1, "Dolo 650", 50, 2), line(p2, "Cetzine", 100, 1)}}}, t);
  ASSERT_EQ(bill.status, 201) << bill.raw;
  const std::string id = bill.body["invoice"]["_id"], number = bill.body["invoice"]["invoiceId"];

  Answer one = svc().post("/api/credit-notes", {{"invoiceId", id}, {"items", {back(p1, "Dolo 650", 50, 1)}},
                                                {"reason", "damaged"}, {"refundMethod", "credit"},
                                                {"restoreStock", false}, {"series", ""}, {"app", "pharmacy"}}, t);
  ASSERT_EQ(one.status, 201) << one.raw;
  const json &note = one.body["creditNote"];
  EXPECT_EQ(note["creditNoteId"], "CN-0001");
  EXPECT_EQ(note["originalInvoiceId"], number);
  EXPECT_EQ(note["customerName"], "Asha");
  // The bill took 180 for 200 of goods, so a unit priced 50 was paid at 50 × 180 / 200 = 45.
  EXPECT_DOUBLE_EQ(note["items"][0]["paidPrice"].get<double>(), 45);
  // The 45 has its 12 % inside: 45 / 1.12 = 40.18 before GST, and the 4.82 left over is the GST,
  // so the two parts add up to the refund exactly.
  EXPECT_DOUBLE_EQ(note["subtotal"].get<double>(), 40.18);
  EXPECT_DOUBLE_EQ(note["gst"].get<double>(), 4.82);
  EXPECT_DOUBLE_EQ(note["totalRefund"].get<double>(), 45);
  EXPECT_EQ(note["reason"], "damaged");

  json filed = svc().get("/api/invoices/" + id, t).body["invoice"];
  // A refund by credit settles the bill's dues instead of handing money back, so its 45 is filed
  // as a payment on the bill.
  EXPECT_DOUBLE_EQ(filed["creditPaid"].get<double>(), 45);
  EXPECT_EQ(filed["creditPayments"][0]["method"], "credit_note");
  EXPECT_EQ(filed["returnStatus"], "partial");

  // The rest back in cash, found by the bill's number: nothing left on it, nothing more off its dues.
  Answer rest = svc().post("/api/credit-notes", {{"invoiceId", number}, {"refundMethod", "cash"},
                                                 {"items", {back(p1, "Dolo 650", 50, 1), back("", "cetzine", 100, 1)}}}, t);
  // The Cetzine came back without a product id and in lower case, so acceptance shows it was found
  // on the bill by name.
  ASSERT_EQ(rest.status, 201) << rest.raw;
  EXPECT_EQ(rest.body["creditNote"]["creditNoteId"], "CN-0002");
  // 45 for the second Dolo and 90 for the Cetzine; with the 45 of the first note that makes the
  // 180 billed.
  EXPECT_DOUBLE_EQ(rest.body["creditNote"]["totalRefund"].get<double>(), 135);
  filed = svc().get("/api/invoices/" + id, t).body["invoice"];
  EXPECT_EQ(filed["returnStatus"], "full");
  EXPECT_DOUBLE_EQ(filed["creditPaid"].get<double>(), 45);

  struct Case { json body; int status; const char *why; };
  const Case refused[] = {
      {{{"invoiceId", "nope"}, {"items", {back(p1, "Dolo 650", 50, 1)}}}, 404, "a bill not on file"},
      {{{"invoiceId", id}, {"items", {back(p1, "Dolo 650", 49, 1)}}}, 400, "a price the bill does not have"},
      {{{"invoiceId", id}, {"items", {back(p1, "Dolo 650", 50, 0)}}}, 400, "nothing coming back"},
      {{{"items", {back(p1, "Dolo 650", 50, 1)}}}, 400, "no bill named"},
  };
  for (const auto &c : refused)
    EXPECT_EQ(svc().post("/api/credit-notes", c.body, t).status, c.status) << c.why;

  // One note a page, oldest first, puts CN-0002 on page 2 while total still counts both; it would
  // be higher had one of the refused requests been filed.
  Answer page2 = svc().get("/api/credit-notes?limit=1&page=2", t);
  ASSERT_EQ(page2.status, 200) << page2.raw;
  EXPECT_EQ(page2.body["total"], 2);
  EXPECT_EQ(page2.body["creditNotes"][0]["creditNoteId"], "CN-0002");
  Shop other = signUp(svc());
  EXPECT_EQ(svc().post("/api/credit-notes", {{"invoiceId", id}, {"items", {back(p1, "Dolo 650", 50, 1)}}},
                       other.access).status, 404) << "another shop's bill is not there";
  EXPECT_EQ(svc().get("/api/credit-notes", other.access).body["total"], 0);
}

TEST_F(Returns, ADebitNoteComesOffTheSuppliersUnpaidBillsTheNamedOneFirst) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  // A paid purchase is filed with one cash payment and an unpaid one with an empty list, which is
  // why the note's own payment is looked for at payments[1] on B7. A refusal is recorded with
  // EXPECT, since this lambda returns the id.
  auto purchase = [&](const std::string &vendor, const std::string &billNo, const std::string &day, double total, double paid,
                      json items = json::array()) {
    Answer a = svc().post("/api/purchases", {{"vendorName", vendor}, {"billNo", billNo}, {"billDate", day},
                                             {"grandTotal", total}, {"paidAmount", paid}, {"items", items},
                                             {"payments", paid > 0 ? json::array({{{"method", "cash"}, {"amount", paid}}}) : json::array()}}, t);
    EXPECT_EQ(a.status, 201) << a.raw;
    return a.body["purchase"]["_id"].get<std::string>();
  };
  // The supplier is written three ways in this test, with different case, a doubled space and
  // outer spaces; the amounts below come out only if all of them count as one supplier.
  const std::string older = purchase("Mehta Pharma", "A1", "2026-01-05T00:00:00Z", 300, 0);
  // 4 Dolo at 100 and a Cetzine at 50, 12 % on top: 504, 404 of it paid.
  const std::string named = purchase("mehta  pharma", "B7", "2026-02-01T00:00:00Z", 504, 404,
                                     {{{"productName", "Dolo 650"}, {"qty", 4}, {"unitPrice", 100}, {"gstRate", "12"}},
                                      {{"productName", "Cetzine"}, {"qty", 1}, {"unitPrice", 50}, {"gstRate", "12"}}});
  // This is the oldest of the three bills and wholly unpaid, so taking dues by date alone, without
  // regard to the supplier, would reduce it.
  const std::string elsewhere = purchase("Shah Traders", "S1", "2025-12-01T00:00:00Z", 1000, 0);

  // 2 × 100 before GST at 12 % on top, and 56 with its GST inside: 250 + 30.
  json items = {{{"productName", "Dolo 650"}, {"qty", 2}, {"price", 100}, {"gstType", "exclude"}, {"gstRate", "12%"}},
                {{"productName", "Cetzine"}, {"qty", 1}, {"price", 56}, {"gstType", "include"}, {"gstRate", 12}}};
  Answer a = svc().post("/api/debit-notes", {{"adjustDues", true}, {"vendorName", " Mehta Pharma "}, {"items", items},
                                             {"reason", "expired"}, {"purchaseOrderId", named}, {"reduceStock", false}}, t);
  ASSERT_EQ(a.status, 201) << a.raw;
  const json &note = a.body["debitNote"];
  EXPECT_EQ(note["debitNoteId"], "DN-0001");
  // The note shows the supplier's own bill number, although the request named the purchase by its
  // id.
  EXPECT_EQ(note["originalPurchaseId"], "B7");
  // The Dolo gives 200 with 24 GST on top; the Cetzine's 56 splits into 56 / 1.12 = 50 and 6 GST.
  EXPECT_DOUBLE_EQ(note["subtotal"].get<double>(), 250);
  EXPECT_DOUBLE_EQ(note["gst"].get<double>(), 30);
  EXPECT_DOUBLE_EQ(note["totalDebit"].get<double>(), 280);
  // B7 takes the 504 − 404 = 100 still due on it and A1 the other 180, so the whole 280 finds a
  // due to come off.
  EXPECT_DOUBLE_EQ(a.body["adjusted"].get<double>(), 280);

  auto paid = [&](const std::string &id) { return svc().get("/api/purchases/" + id, t).body["purchase"]; };
  EXPECT_DOUBLE_EQ(paid(named)["paidAmount"].get<double>(), 504) << "the named bill first";
  EXPECT_EQ(paid(named)["payments"][1]["method"], "debit_note") << "after the cash paid when it was filed";
  EXPECT_DOUBLE_EQ(paid(older)["paidAmount"].get<double>(), 180) << "then his oldest";
  EXPECT_DOUBLE_EQ(paid(elsewhere)["paidAmount"].get<double>(), 0) << "another supplier's bills are his own";

  // Against no bill, and more than is still due: only the 120 left comes off.
  Answer b = svc().post("/api/debit-notes", {{"adjustDues", true}, {"vendorName", "Mehta Pharma"}, {"items", {items[0]}}}, t);
  // The one Dolo line is worth 200 plus 24 GST, 224 in all, but B7 is settled and A1 has only 300
  // − 180 = 120 open. The note is still accepted; what is capped is the adjustment.
  ASSERT_EQ(b.status, 201) << b.raw;
  // With no bill named the key is left out, not filed empty.
  EXPECT_FALSE(b.body["debitNote"].contains("purchaseOrderId"));
  EXPECT_DOUBLE_EQ(b.body["adjusted"].get<double>(), 120);
  EXPECT_EQ(svc().post("/api/debit-notes", {{"vendorName", " "}, {"items", items}}, t).status, 400);
  EXPECT_EQ(svc().post("/api/debit-notes", {{"vendorName", "Mehta Pharma"}, {"items", items}, {"purchaseOrderId", "nope"}}, t).status, 404);

  Answer list = svc().get("/api/debit-notes?limit=500", t);
  // Two notes from four requests: the blank supplier and the unknown purchase filed nothing.
  EXPECT_EQ(list.body["debitNotes"].size(), 2u);
}

TEST_F(Returns, ADeletedBillLeavesItsNumberForTheReports) {
  Shop shop = signUp(svc());
  const std::string p1 = onShelf(svc(), shop.access, "Dolo 650");
  Answer bill = svc().post("/api/invoices", {{"customerName", "Ravi"}, {"date", "2026-03-05T07:00:00Z"}, {"grandTotal", 99.5},
                                             {"items", {line(p1, "Dolo 650", 49.75, 2)}}}, shop.access);
  ASSERT_EQ(bill.status, 201) << bill.raw;
  EXPECT_EQ(svc().get("/api/invoices/cancelled", shop.access).body["cancelled"].size(), 0u);
  ASSERT_EQ(svc().del(atVersion(svc(), "/api/invoices/" + bill.body["invoice"]["_id"].get<std::string>(), shop.access), shop.access).status, 200);
  json gone = svc().get("/api/invoices/cancelled", shop.access).body["cancelled"];
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0]["number"], bill.body["invoice"]["invoiceId"]);
  EXPECT_EQ(gone[0]["kind"], "invoice");
  // The bill's own date is kept apart from the time of deletion, so the entry can be placed in the
  // period the bill belonged to.
  EXPECT_EQ(gone[0]["date"], "2026-03-05T07:00:00Z");
  EXPECT_EQ(gone[0]["party"], "Ravi");
  EXPECT_DOUBLE_EQ(gone[0]["amount"].get<double>(), 99.5);
  EXPECT_TRUE(gone[0]["deletedAt"].is_string());
  Shop other = signUp(svc());
  EXPECT_EQ(svc().get("/api/invoices/cancelled", other.access).body["cancelled"].size(), 0u);
}

// A 4-strip bill at ₹30 with 2 already back: 3 more would pay ₹150 on a ₹120 bill.
TEST_F(Returns, NoBillComesBackBeyondWhatItSold) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  const std::string p1 = onShelf(svc(), t, "Dolo 650");
  Answer bill = svc().post("/api/invoices", {{"customerName", "Asha"}, {"paymentMethod", "cash"}, {"grandTotal", 120},
                                             {"items", {line(p1, "Dolo 650", 30, 4)}}}, t);
  ASSERT_EQ(bill.status, 201) << bill.raw;
  const std::string id = bill.body["invoice"]["_id"], number = bill.body["invoice"]["invoiceId"];
  // Returns the answer unchecked, because accepted and refused quantities both go through it.
  auto note = [&](double qty) {
    return svc().post("/api/credit-notes", {{"invoiceId", id}, {"refundMethod", "cash"}, {"items", {back(p1, "Dolo 650", 30, qty)}}}, t);
  };
  ASSERT_EQ(note(2).status, 201);
  Answer over = note(3);
  EXPECT_EQ(over.status, 400) << over.raw;
  // The limit is what was sold less what earlier notes took back, 4 − 2 = 2, and the message names
  // the medicine, the bill and the quantity that would be accepted.
  EXPECT_EQ(over.body["message"], "Dolo 650: only 2 of it is left to return on bill " + number +
                                      " — earlier notes took the rest back. Return 2 or less.");
  EXPECT_EQ(svc().get("/api/credit-notes", t).body["creditNotes"].size(), 1u) << "nothing filed";
  // The refusal must leave the bill alone too: a count raised before the check would read 5 here.
  EXPECT_EQ(svc().get("/api/invoices/" + id, t).body["invoice"]["items"][0]["returnedQty"], 2);
  // Exactly what is left is accepted: 2 + 2 reaches the 4 sold, which makes the return full.
  Answer rest = note(2);
  ASSERT_EQ(rest.status, 201) << rest.raw;
  EXPECT_EQ(svc().get("/api/invoices/" + id, t).body["invoice"]["returnStatus"], "full");
  // A quantity below one unit is refused as well, so a fraction cannot slip past a limit of zero.
  EXPECT_EQ(note(0.5).status, 400) << "nothing left at all";
}

} // namespace
