// The last loose figures and days: what a route takes is a figure, a day, an
// account and a number of the shop's own, whichever way it comes in; a
// distributor's bill and a payment on it are filed once, on their own day.
#include "shared_service.h"

#include <gtest/gtest.h>

using namespace svctest;

namespace {

class Figures : public SharedService<Figures> {};

double figure(const json &doc, const char *key) {
  return doc.is_object() && doc.contains(key) && doc[key].is_number() ? doc[key].get<double>() : 0.0;
}

std::string idIn(const Answer &a, const char *wrap) {
  return a.body.is_object() && a.body.contains(wrap) && a.body[wrap].is_object() ? a.body[wrap].value("_id", "") : "";
}

// What the books hold in cash, from the trial balance.
double cashInBooks(ServiceProcess &svc, const std::string &t) {
  double cash = 0;
  for (const auto &r : svc.get("/api/accounting/trial-balance", t).body["trialBalance"].value("rows", json::array()))
    if (r.value("key", "") == "mode:cash" || r.value("key", "").rfind("acct:", 0) == 0)
      cash += figure(r, "debit") - figure(r, "credit");
  return cash;
}

json purchaseOf(const std::string &billNo, double total, json more = json::object()) {
  json p = {{"vendorName", "Mehta Distributors"}, {"billNo", billNo}, {"billDate", istDay(-2)},
            {"items", json::array({{{"productName", "Dolo"}, {"qty", 1}, {"unitPrice", total}, {"gstRate", "0"}}})},
            {"subtotal", total}, {"gst", 0}, {"grandTotal", total}, {"paymentMethod", "credit"}};
  p.update(more);
  return p;
}

} // namespace

TEST_F(Figures, EachRouteTakesOnlyFiguresDaysAndAccountsOfTheShop) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  const std::string dolo = onShelf(svc(), t, "Dolo");
  Shop other = signUp(svc(), "Other Medicals");
  const std::string theirDrawer = idIn(svc().post("/api/accounts", {{"name", "Their drawer"}, {"kind", "cash"}}, other.access), "account");
  const std::string ourDrawer = idIn(svc().post("/api/accounts", {{"name", "Front drawer"}, {"kind", "cash"}}, t), "account");
  ASSERT_FALSE(theirDrawer.empty());
  ASSERT_FALSE(ourDrawer.empty());
  const std::string sold = idIn(svc().post("/api/invoices", {{"customerName", "Asha"}, {"paymentMethod", "cash"}, {"grandTotal", 100},
                                                              {"invoiceId", "INV-0010"},
                                                              {"items", json::array({{{"productId", dolo}, {"productName", "Dolo"}, {"qty", 2}, {"price", 50}}})}}, t),
                                "invoice");
  ASSERT_FALSE(sold.empty());
  auto bill = [&](json more) {
    json b = {{"customerName", "Asha"}, {"paymentMethod", "cash"}, {"grandTotal", 10},
              {"items", json::array({{{"productId", dolo}, {"productName", "Dolo"}, {"qty", 1}, {"price", 10}}})}};
    b.update(more);
    return b;
  };
  struct Case {
    const char *what, *path;
    json body;
    int status; // 0: anything but filed
    const char *field;
  };
  const Case cases[] = {
      {"an expense out of another shop's drawer", "/api/expenses",
       {{"category", "Rent"}, {"amount", 500}, {"method", "cash"}, {"account", theirDrawer}}, 400, "account"},
      {"an expense out of the shop's own drawer", "/api/expenses",
       {{"category", "Rent"}, {"amount", 500}, {"method", "cash"}, {"account", ourDrawer}}, 201, ""},
      {"a receipt into another shop's drawer", "/api/payments",
       {{"direction", "received"}, {"partyName", "Asha"}, {"amount", 50}, {"method", "cash"}, {"account", theirDrawer}}, 400, "account"},
      {"a receipt of nothing", "/api/payments", {{"direction", "received"}, {"partyName", "Asha"}, {"amount", 0}, {"method", "cash"}}, 400, "amount"},
      {"an expense of nothing", "/api/expenses", {{"category", "Rent"}, {"amount", 0}, {"method", "cash"}}, 400, "amount"},
      {"a journal line of 12abc", "/api/accounting/journal",
       {{"date", istDay(0)}, {"lines", json::array({{{"ledger", "capital"}, {"credit", "12abc"}}, {{"ledger", "mode:cash"}, {"debit", "12abc"}}})}}, 400, "lines.credit"},
      {"a return of a thousandth of a strip", "/api/credit-notes",
       {{"invoiceId", sold}, {"refundMethod", "cash"}, {"items", json::array({{{"productId", dolo}, {"productName", "Dolo"}, {"qty", 0.001}, {"price", 50}}})}}, 400, "items.qty"},
      {"a line of its own expiry long past, its batch not on the shelf", "/api/invoices",
       bill({{"items", json::array({{{"productId", dolo}, {"productName", "Dolo"}, {"qty", 1}, {"price", 10}, {"batchNumber", "ZZ9"}, {"expiry", "01/25"}}})}}),
       400, "items[0].expiry"},
      {"a split payment with a part on credit", "/api/invoices",
       bill({{"paymentMethod", "split"}, {"splitPayments", json::array({{{"method", "cash"}, {"amount", 6}}, {{"method", "credit"}, {"amount", 4}}})}}),
       400, "splitPayments[1].method"},
      {"a bill numbered with a non-breaking hyphen beside the real one", "/api/invoices", bill({{"invoiceId", "INV\u20110010"}}), 0, ""},
      {"a bill numbered with a full-width hyphen beside the real one", "/api/invoices", bill({{"invoiceId", "INV\uFF0D0010"}}), 0, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Answer a = svc().post(c.path, c.body, t);
    if (c.status == 0) {
      EXPECT_NE(a.status, 201) << a.raw;
      continue;
    }
    ASSERT_EQ(a.status, c.status) << a.raw;
    if (*c.field) {
      bool named = false;
      for (const auto &f : a.body.value("fields", json::array()))
        named = named || (f.is_string() && f.get<std::string>() == c.field);
      EXPECT_TRUE(named) << a.raw;
    }
  }
  // Nothing refused was numbered or posted: the expense of the shop's own drawer is the only money that moved.
  EXPECT_DOUBLE_EQ(cashInBooks(svc(), t), 100 - 500);
}

TEST_F(Figures, ADistributorsBillAndAPaymentOnItAreFiledOnceOnTheirOwnDay) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  const double cashBefore = cashInBooks(svc(), t);

  // A bare paid figure is a payment of the purchase's own day.
  Answer paid = svc().post("/api/purchases", purchaseOf("TD-77", 800, {{"paymentMethod", "cash"}, {"paidAmount", 500}}), t);
  ASSERT_EQ(paid.status, 201) << paid.raw;
  const json legs = paid.body["purchase"]["payments"];
  ASSERT_EQ(legs.size(), 1u);
  EXPECT_EQ(legs[0].value("date", ""), istDay(-2));
  EXPECT_DOUBLE_EQ(figure(paid.body["purchase"], "paidAmount"), 500);
  EXPECT_DOUBLE_EQ(cashBefore - cashInBooks(svc(), t), 500) << "the books post the cash the purchase says left";
  const std::string id = idIn(paid, "purchase");

  // The same bill again, however its number is typed, is the one on file.
  for (const char *again : {"TD-77", "td-77", "TD\u201177", " TD-77 "}) {
    Answer twice = svc().post("/api/purchases", purchaseOf(again, 800), t);
    EXPECT_EQ(twice.status, 409) << again << ": " << twice.raw;
    EXPECT_EQ(twice.body.value("code", ""), "PURCHASE_ON_FILE") << again;
  }
  EXPECT_EQ(svc().post("/api/purchases", purchaseOf("TD-77", 800, {{"vendorName", "Shah Pharma"}}), t).status, 201)
      << "another distributor's bill of the same number is his own";

  // A payment's day is a day; sent twice under one reference it is filed once.
  auto pay = [&](json leg, const std::string &ref) {
    json body = {{"legs", json::array({leg})}};
    if (!ref.empty())
      body["clientRef"] = ref;
    return svc().post("/api/purchases/" + id + "/payment", body, t);
  };
  for (const char *day : {"abc", "03/11/2026", "2026-11-03T25:00:00Z", "2026-02-30"}) {
    Answer a = pay({{"amount", 30}, {"method", "cash"}, {"date", day}}, "");
    EXPECT_EQ(a.status, 400) << day << ": " << a.raw;
    EXPECT_EQ(a.body.value("code", ""), "BAD_DATE") << day;
  }
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(pay({{"amount", 30}, {"method", "cash"}, {"date", istDay(-1)}}, "pay-30").status, 200);
  EXPECT_DOUBLE_EQ(figure(svc().get("/api/purchases/" + id, t).body["purchase"], "paidAmount"), 530);
  // The rest of the due, sent again after a lost answer, is answered as filed, not refused.
  for (int i = 0; i < 2; ++i) {
    Answer a = pay({{"amount", 270}, {"method", "cash"}}, "pay-rest");
    EXPECT_EQ(a.status, 200) << a.raw;
  }
  const json after = svc().get("/api/purchases/" + id, t).body["purchase"];
  EXPECT_DOUBLE_EQ(figure(after, "paidAmount"), 800);
  EXPECT_EQ(after["payments"][1].value("date", ""), istDay(-1)) << "kept as the day the books post it on";

  // Its edit takes a day too.
  Answer edit = svc().put("/api/purchases/" + id + "/payments/1", {{"was", {{"amount", 30}}}, {"amount", 30}, {"date", "03/11/2026"}}, t);
  EXPECT_EQ(edit.status, 400) << edit.raw;
  EXPECT_EQ(edit.body.value("code", ""), "BAD_DATE");
}
