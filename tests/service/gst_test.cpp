// The period's GST summary over real HTTP, read off the books' postings.
#include "shared_service.h"

#include <gtest/gtest.h>

using namespace svctest;

namespace {

// Each test signs up its own shop, so its totals start from nothing, and gives it a GSTIN before
// anything is posted. Bills, purchases, notes and expenses then go in through the API, and one
// read of the summary is checked against sums worked out by hand. The first test covers the totals
// and the edges of the period, the second the split of purchase credit into IGST, CGST and SGST. A
// note must follow its bill or purchase, because it carries that document's id.
class Gst : public SharedService<Gst> {};

// The price already holds the tax: 112 at 12% is 100 plus 12. The total is price times qty with
// nothing added, so two strips come to 224, the grand total of the first bill.
json line(const std::string &id, const std::string &name, double price, double qty) {
  return {{"productId", id}, {"productName", name}, {"price", price}, {"qty", qty}, {"total", price * qty},
          {"gstType", "include"}, {"gstRate", "12%"}};
}

// A missing key throws here instead of reading as zero, and whole numbers such as 60 are converted
// to double for the comparisons.
double figure(const json &gst, const char *key) { return gst.at(key).get<double>(); }

TEST_F(Gst, TheSummaryIsTheBillsTaxLessNotesAgainstTheCreditOnPurchasesAndExpenses) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  ASSERT_EQ(svc().put("/api/profile", {{"gstin", "27AAPFU0939F1ZV"}}, t).status, 200) << "a registered shop, which claims its GST back";
  // Uses EXPECT because an ASSERT cannot return from a lambda that gives back a value. The body is
  // returned by value, so the invoice and the note picked out of it outlive the answer.
  auto post = [&](const std::string &path, const json &body) {
    Answer a = svc().post(path, body, t);
    EXPECT_EQ(a.status, 201) << path << " " << a.raw;
    return a.body;
  };
  // Two bills of May (one at 00:30 on 1 May, India time) and one of June, outside the period.
  json bill = post("/api/invoices", {{"paymentMethod", "cash"}, {"date", "2026-04-30T19:00:00.000Z"}, {"subtotal", 200},
                                     {"gst", 24}, {"grandTotal", 224}, {"items", {line(onShelf(svc(), t, "Dolo 650"), "Dolo 650", 112, 2)}}})["invoice"];
  // The bill states 6.01 of GST, while 12% worked back out of 56.01 is 6.00. The 30.01 expected
  // below is therefore 24 + 6.01 from the bills themselves; recomputing from the lines would give
  // 30.00.
  post("/api/invoices", {{"customerName", "Kavya"}, {"paymentMethod", "credit"}, {"date", "2026-05-20T06:30:00.000Z"},
                         {"subtotal", 50}, {"gst", 6.01}, {"grandTotal", 56.01}, {"items", {line(onShelf(svc(), t, "Cetzine"), "Cetzine", 56.01, 1)}}});
  post("/api/invoices", {{"paymentMethod", "cash"}, {"date", "2026-06-01T06:30:00.000Z"}, {"subtotal", 1000},
                         {"gst", 120}, {"grandTotal", 1120}, {"items", {line(onShelf(svc(), t, "Pan 40"), "Pan 40", 1120, 1)}}});
  json note = post("/api/credit-notes", {{"invoiceId", bill["_id"]}, {"refundMethod", "cash"}, {"restoreStock", false},
                                         {"date", "2026-05-21T06:30:00.000Z"},
                                         {"items", {line(onShelf(svc(), t, "Dolo 650"), "Dolo 650", 112, 1)}}})["creditNote"];
  // There are no item lines, so the 60 of tax can come only from taxAmount.
  post("/api/purchases", {{"vendorName", "Shree Pharma"}, {"billNo", "SP-1"}, {"billDate", "2026-05-02T00:00:00.000Z"},
                          {"grandTotal", 560}, {"taxAmount", 60}, {"paymentMethod", "credit"}, {"items", json::array()}});
  // One strip at 112 with tax inside gives back 12, which brings the purchase credit from 60 down
  // to 48.
  post("/api/debit-notes", {{"vendorName", "Shree Pharma"}, {"date", "2026-05-03T06:30:00.000Z"},
                            {"items", {{{"productName", "Dolo 650"}, {"qty", 1}, {"price", 112}, {"gstType", "include"},
                                        {"gstRate", 12}}}}});
  post("/api/expenses", {{"date", "2026-05-04T06:30:00.000Z"}, {"amount", 1180}, {"gst", true}, {"gstAmount", 180},
                         {"category", "Rent"}, {"paymentMethod", "cash"}});
  post("/api/expenses", {{"date", "2026-05-05T06:30:00.000Z"}, {"amount", 50}, {"category", "Food"}, {"paymentMethod", "cash"}});

  Answer a = svc().get("/api/accounting/gst-summary?startDate=2026-05-01&endDate=2026-05-31", t);
  ASSERT_EQ(a.status, 200) << a.raw;
  const json &g = a.body["gst"];
  // Taken from the note as the service answered it, so the checks below test that the summary
  // agrees with the note, whatever rounding the note used.
  const double noteGst = note["gst"].get<double>();
  EXPECT_DOUBLE_EQ(figure(g, "outputGstBilled"), 30.01) << "the bills' own gst, the one of 00:30 on 1 May included";
  EXPECT_DOUBLE_EQ(figure(g, "salesReturnGst"), noteGst);
  EXPECT_EQ(g["salesReturnCount"], 1);
  EXPECT_NEAR(figure(g, "outputGst"), 30.01 - noteGst, 1e-9);
  EXPECT_DOUBLE_EQ(figure(g, "purchaseGstBilled"), 60);
  EXPECT_DOUBLE_EQ(figure(g, "purchaseReturnGst"), 12);
  EXPECT_DOUBLE_EQ(figure(g, "purchaseGst"), 48);
  EXPECT_DOUBLE_EQ(figure(g, "expenseGst"), 180);
  EXPECT_EQ(g["expenseCount"], 1) << "only the expense that carried GST";
  // 48 from purchases and 180 from the expense.
  EXPECT_DOUBLE_EQ(figure(g, "inputGst"), 228);
  // The credit is larger than the tax on sales, so the expected figure is below zero: it is
  // carried as a negative, not cut off at 0. The tolerance absorbs the rounding of the
  // subtractions.
  EXPECT_NEAR(figure(g, "netPayable"), 30.01 - noteGst - 228, 1e-9);

  // No period is everything; a day that is not a day is refused.
  EXPECT_DOUBLE_EQ(figure(svc().get("/api/accounting/gst-summary", t).body["gst"], "outputGstBilled"), 150.01);
  // The day comes first here, unlike the year-first dates used above, and it must give a 400
  // instead of being ignored and read as no period.
  EXPECT_EQ(svc().get("/api/accounting/gst-summary?startDate=1-5-2026", t).status, 400);
}

TEST_F(Gst, TheCreditOnPurchasesIsByTheHeadsTheyWereFiledUnderLessWhatWentBack) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  ASSERT_EQ(svc().put("/api/profile", {{"gstin", "27AAPFU0939F1ZV"}}, t).status, 200);
  ASSERT_EQ(svc().post("/api/vendors", {{"name", "Bharat Distributors"}, {"type", "supplier"}, {"state", "Karnataka"}}, t).status, 201);
  // The rate is before tax, and 12% goes on top: 10 at 100 is 1000 plus 120. The vendor's name
  // doubles as the bill number, which keeps the two bills apart.
  auto buy = [&](const std::string &who, double rate) {
    Answer a = svc().post("/api/purchases", {{"vendorName", who}, {"billNo", who}, {"billDate", "2026-05-02T00:00:00.000Z"},
                                             {"items", {{{"productName", "Dolo 650"}, {"qty", 10}, {"unitPrice", rate}, {"gstRate", "12%"}}}}}, t);
    EXPECT_EQ(a.status, 201) << a.raw;
    return a.body["purchase"];
  };
  const json far = buy("Bharat Distributors", 100);   // ₹120 of IGST
  buy("Pune Pharma", 50.05);                            // ₹60.06 within the state
  // One strip of the inter-state bill goes back: ₹12 comes off its IGST.
  Answer back = svc().post("/api/debit-notes", {{"vendorName", "Bharat Distributors"}, {"purchaseOrderId", far["_id"]},
                                                {"date", "2026-05-03T06:30:00.000Z"},
                                                {"items", {{{"productName", "Dolo 650"}, {"qty", 1}, {"price", 112}, {"gstType", "include"}, {"gstRate", 12}}}}}, t);
  ASSERT_EQ(back.status, 201) << back.raw;
  EXPECT_DOUBLE_EQ(back.body["debitNote"]["igst"].get<double>(), 12) << "the note goes back under its purchase's head";

  // A copy, since the answer it is taken from is gone at the end of this statement.
  const json g = svc().get("/api/accounting/gst-summary?startDate=2026-05-01&endDate=2026-05-31", t).body["gst"];
  // 120 + 60.06 - 12. The three heads below add up to the same figure: 108 + 30.03 + 30.03.
  EXPECT_DOUBLE_EQ(figure(g, "purchaseGst"), 168.06);
  EXPECT_DOUBLE_EQ(figure(g, "purchaseIgst"), 108);
  // Half of the 60.06 from the purchase within the state. The returned strip leaves this head
  // alone, as its 12 came off the IGST.
  EXPECT_DOUBLE_EQ(figure(g, "purchaseCgst"), 30.03);
  EXPECT_DOUBLE_EQ(figure(g, "purchaseSgst"), 30.03);
}

} // namespace
