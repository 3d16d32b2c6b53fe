// The books read voucher by voucher over a month of every kind of document:
// each voucher balances, the month's vouchers add up to the trial balance,
// and a later collection or payment stands as a part of its document.
#include "shared_service.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace svctest;

namespace {

// Each test signs up its own shop and fills it afresh, so the exact lists and sums below are not
// disturbed by the other tests.
class Daybook : public SharedService<Daybook> {};

// Expects 201 and returns the id of the record under wrap, or an empty string when the answer has
// none. The failure is recorded but does not stop the seeding, so later checks may fail because of
// it.
std::string post(ServiceProcess &svc, const std::string &path, const json &body, const std::string &t, const char *wrap) {
  Answer a = svc.post(path, body, t);
  EXPECT_EQ(a.status, 201) << path << " " << a.raw;
  return a.body.contains(wrap) ? a.body[wrap].value("_id", "") : "";
}

// collected is Ravi's credit bill with 200 paid on it a week later, owing is his other credit
// bill, which gets no collection but a credit note, and payment is the 300 he pays without naming
// a bill.
struct Month {
  std::string cash, bank, collected, owing, payment;
};

// October 2026: bills of every way of paying, a credit bill collected later,
// a purchase paid later, expenses, vouchers, transfers, khata, notes, a
// journal entry and the owner's money.
Month seedMonth(ServiceProcess &svc, const std::string &t) {
  Month m;
  auto account = [&](json body) { return post(svc, "/api/accounts", body, t, "account"); };
  // A reference, so the assignment that follows also fills the Month returned at the end.
  std::string &cash = m.cash;
  // Both accounts open on 1 September, so their opening balances are not movements of October.
  // Each is the default of its kind: documents below that give only a method are expected in the
  // drawer or the bank.
  cash = account({{"name", "Drawer"}, {"kind", "cash"}, {"openingBalance", 2000}, {"openingDate", "2026-09-01"},
                              {"isDefault", true}});
  m.bank = account({{"name", "HDFC"}, {"kind", "bank"}, {"openingBalance", 50000}, {"openingDate", "2026-09-01"},
                    {"isDefault", true}});
  // Ten at 59 with 18% GST inside make 590, that is 500 and 90 of tax. The bills that use this
  // list must keep their totals in step with it.
  const json dolo = json::array({{{"productId", onShelf(svc, t, "Dolo")}, {"productName", "Dolo"}, {"qty", 10},
                                  {"price", 59}, {"gstRate", "18%"}, {"gstType", "include"}, {"costPrice", 40}}});
  // The goods that come back: two at 59, so a refund of 118.
  const json two = json::array({{{"productId", onShelf(svc, t, "Dolo")}, {"productName", "Dolo"}, {"qty", 2}, {"price", 59}, {"gstRate", "18%"}, {"gstType", "include"}}});
  for (const char *way : {"cash", "upi", "card"})
    post(svc, "/api/invoices", sold(svc, t, {{"customerName", "Meena"}, {"date", "2026-10-03T06:30:00.000Z"}, {"grandTotal", 590},
                                {"gst", 90}, {"paymentMethod", way}, {"items", dolo}}), t, "invoice");
  // Twenty at 59 make 1180, paid as 600 in cash and 580 by UPI.
  post(svc, "/api/invoices", sold(svc, t, {{"date", "2026-10-04T06:30:00.000Z"}, {"grandTotal", 1180}, {"gst", 180},
                              {"paymentMethod", "split"},
                              {"items", {{{"productId", onShelf(svc, t, "Dolo")}, {"productName", "Dolo"}, {"qty", 20}, {"price", 59}, {"gstRate", "18%"},
                                          {"gstType", "include"}, {"costPrice", 40}}}},
                              {"splitPayments", json::array({{{"method", "cash"}, {"amount", 600}},
                                                             {{"method", "upi"}, {"amount", 580}}})}}), t, "invoice");
  // The bill is dated the 5th and its collection the 12th. The gap matters, because the tests look
  // for the two as separate vouchers on their own days. After the 200, 390 is left owing.
  m.collected = post(svc, "/api/invoices", sold(svc, t, {{"customerName", "Ravi"}, {"date", "2026-10-05T06:30:00.000Z"}, {"grandTotal", 590},
                                            {"gst", 90}, {"paymentMethod", "credit"}, {"items", dolo},
                                            {"creditPayments", json::array({{{"method", "cash"}, {"amount", 200},
                                                                             {"date", "2026-10-12"}}})}}), t, "invoice");
  m.owing = post(svc, "/api/invoices", sold(svc, t, {{"customerName", "Ravi"}, {"date", "2026-10-06T06:30:00.000Z"}, {"grandTotal", 590},
                                        {"gst", 90}, {"paymentMethod", "credit"}, {"items", dolo}}), t, "invoice");
  // Filed with no payments, so the 1500 paid on the 20th stands apart from the purchase. The time
  // given, 18:30 UTC on the 6th, is midnight of the 7th at +05:30.
  std::string purchase = post(svc, "/api/purchases", {{"vendorName", "Mehta Pharma"}, {"billNo", "MP-77"},
                                                      {"billDate", "2026-10-06T18:30:00.000Z"}, {"grandTotal", 5600},
                                                      {"taxAmount", 600}, {"paymentMethod", "credit"}, {"payments", json::array()}},
                              t, "purchase");
  // Posted directly because this route answers 200, where the helper expects 201.
  Answer paid = svc.post("/api/purchases/" + purchase + "/payment",
                         {{"legs", json::array({{{"amount", 1500}, {"method", "bank"}, {"date", "2026-10-20"}}})}}, t);
  EXPECT_EQ(paid.status, 200) << paid.raw;
  post(svc, "/api/expenses", {{"title", "Rent"}, {"category", "Rent"}, {"amount", 8000}, {"paymentMethod", "bank transfer"},
                              {"date", "2026-10-10"}}, t, "expense");
  post(svc, "/api/expenses", {{"title", "Power"}, {"category", "Electricity"}, {"amount", 1180}, {"gst", true},
                              {"gstAmount", 180}, {"paymentMethod", "credit"}, {"date", "2026-10-11"}}, t, "expense");
  // It carries no allocations, so its receipt has the payment itself as its source and can be told
  // from the collection on a bill.
  m.payment = post(svc, "/api/payments", {{"direction", "received"}, {"partyKind", "customer"}, {"partyName", "Ravi"},
                                          {"amount", 300}, {"method", "cash"}, {"date", "2026-10-13"}}, t, "payment");
  post(svc, "/api/payments", {{"direction", "given"}, {"partyKind", "vendor"}, {"partyName", "Mehta Pharma"}, {"amount", 2000},
                              {"method", "cheque"}, {"date", "2026-10-14"}}, t, "payment");
  post(svc, "/api/accounts/transfers", {{"from", cash}, {"to", m.bank}, {"amount", 1000}, {"date", "2026-10-15"}}, t, "transfer");
  // Both khata entries fall on the 16th, so a test that looks one up by type and date must also
  // give the voucher type.
  post(svc, "/api/khata", {{"name", "Asha"}, {"phone", "9800011111"}, {"type", "you_will_get"}, {"amount", 300},
                           {"date", "2026-10-16"}}, t, "entry");
  post(svc, "/api/khata", {{"name", "Asha"}, {"phone", "9800011111"}, {"type", "you_will_give"}, {"amount", 500},
                           {"method", "cash"}, {"date", "2026-10-16"}}, t, "entry");
  // The bill was on credit but the refund is in cash, so 118 leaves the drawer.
  post(svc, "/api/credit-notes", {{"invoiceId", m.owing}, {"refundMethod", "cash"}, {"date", "2026-10-17"}, {"items", two}}, t,
       "creditNote");
  // Ten at 56 with 12% GST inside make 560, that is 500 and 60 of tax.
  post(svc, "/api/debit-notes", {{"vendorName", "Mehta Pharma"}, {"date", "2026-10-18"},
                                 {"items", json::array({{{"productName", "Dolo"}, {"qty", 10}, {"price", 56}, {"gstRate", "12%"},
                                                         {"gstType", "include"}}})}}, t, "debitNote");
  post(svc, "/api/accounting/journal", {{"date", "2026-10-19"}, {"narration", "Interest the bank credited"},
                                        {"lines", json::array({{{"ledger", "acct:" + m.bank}, {"debit", 410.25}},
                                                               {{"ledger", "other-income"}, {"credit", 410.25}}})}},
       t, "entry");
  // No account is named; the bank test expects the money in the default bank account.
  post(svc, "/api/accounting/capital", {{"type", "capital"}, {"amount", 20000}, {"date", "2026-10-21"}, {"method", "bank"}}, t,
       "entry");
  post(svc, "/api/accounting/capital", {{"type", "drawings"}, {"amount", 4000}, {"date", "2026-10-22"}}, t, "entry");
  // Outside the month: neither is read.
  post(svc, "/api/invoices", sold(svc, t, {{"grandTotal", 100}, {"date", "2026-09-30T06:30:00.000Z"}}), t, "invoice");
  post(svc, "/api/invoices", sold(svc, t, {{"grandTotal", 100}, {"date", "2026-11-01T06:30:00.000Z"}}), t, "invoice");
  return m;
}

// The plus sign of +05:30 is written %2B because a bare plus in a query can be read as a space.
// The month starts at 18:30 UTC on 30 September, twelve hours after the September bill.
const char *kOctober = "startDate=2026-10-01T00:00:00%2B05:30&endDate=2026-10-31T00:00:00%2B05:30";

// Adds up the lines of every voucher by ledger and compares the sums with the trial balance for
// the same range. Then it follows one credit bill through its sale and its later collection.
TEST_F(Daybook, AMonthOfVouchersBalancesAndAddsUpToTheTrialBalance) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  Month m = seedMonth(svc(), t);

  Answer got = svc().get(std::string("/api/accounting/vouchers?") + kOctober, t);
  ASSERT_EQ(got.status, 200) << got.raw;
  const json &vouchers = got.body["vouchers"];
  // Without a floor on the count, an empty list would pass the loop below unnoticed.
  ASSERT_GE(vouchers.size(), 20u);

  std::map<std::string, std::pair<int64_t, int64_t>> byKey; // ledger → debit, credit in paise
  std::map<std::string, int> types;
  std::string last;
  for (const auto &v : vouchers) {
    int64_t dr = 0, cr = 0, leadSide = 0;
    for (const auto &l : v["lines"]) {
      // Amounts become whole paise before they are added, 410.25 being 41025, so the sums can be
      // compared exactly with no rounding drift.
      int64_t d = std::llround(l["debit"].get<double>() * 100), c = std::llround(l["credit"].get<double>() * 100);
      dr += d;
      cr += c;
      byKey[l["ledger"]].first += d;
      byKey[l["ledger"]].second += c;
    }
    EXPECT_EQ(dr, cr) << v.dump();
    // At its top level a voucher gives its amount as either debit or credit, so the side is found
    // by which key is there.
    leadSide = v.contains("debit") ? std::llround(v["debit"].get<double>() * 100) : std::llround(v["credit"].get<double>() * 100);
    EXPECT_GT(leadSide, 0) << v.dump();
    std::string day = v["date"];
    // Dates written year first sort as plain text, and last starts empty, so the first voucher
    // passes.
    EXPECT_GE(day, last) << "oldest first";
    EXPECT_TRUE(day >= "2026-10-01" && day <= "2026-10-31") << day;
    last = day;
    types[v["vchType"]]++;
  }
  // Looking up a type that never came adds it with a count of 0, so a missing kind fails here
  // under its own name.
  for (const char *type : {"Sales", "Purchase", "Receipt", "Payment", "Contra", "Journal", "Credit Note", "Debit Note"})
    EXPECT_GT(types[type], 0) << type;

  Answer tb = svc().get(std::string("/api/accounting/trial-balance?") + kOctober, t);
  ASSERT_EQ(tb.status, 200) << tb.raw;
  std::map<std::string, std::pair<int64_t, int64_t>> period;
  for (const auto &r : tb.body["trialBalance"]["rows"]) {
    auto d = std::llround(r["debit"].get<double>() * 100), c = std::llround(r["credit"].get<double>() * 100);
    // The trial balance may list ledgers that did not move in the month, and the vouchers cannot
    // name those. They are dropped because comparing the maps compares their keys too.
    if (d || c)
      period[r["key"]] = {d, c};
  }
  EXPECT_EQ(byKey, period);

  // The credit bill: the sale on its day, its collection a week later as a receipt that is part of it.
  std::vector<json> ofBill;
  for (const auto &v : vouchers)
    if (v["source"]["id"] == m.collected)
      ofBill.push_back(v);
  // Stops the test before the indexing below if either voucher is missing. The list runs oldest
  // first, so 0 is the sale of the 5th and 1 the collection of the 12th.
  ASSERT_EQ(ofBill.size(), 2u);
  EXPECT_EQ(ofBill[0]["vchType"], "Sales");
  EXPECT_EQ(ofBill[0]["debit"], 590);
  EXPECT_FALSE(ofBill[0]["source"].contains("part"));
  EXPECT_EQ(ofBill[1]["vchType"], "Receipt");
  EXPECT_EQ(ofBill[1]["date"], "2026-10-12");
  EXPECT_EQ(ofBill[1]["particulars"], "Ravi");
  EXPECT_EQ(ofBill[1]["credit"], 200);
  EXPECT_EQ(ofBill[1]["source"]["type"], "Invoice");
  EXPECT_TRUE(ofBill[1]["source"].contains("part"));
  // Both vouchers share the bill's id as their source, so the key is what tells them apart.
  EXPECT_NE(ofBill[0]["key"], ofBill[1]["key"]);
}

// Narrows the October vouchers by type and then by ledger, and checks which staff permissions open
// them.
TEST_F(Daybook, VouchersOfOneTypeOrLedgerAndWhoMayReadThem) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  Month m = seedMonth(svc(), t);

  Answer receipts = svc().get(std::string("/api/accounting/vouchers?") + kOctober + "&type=Receipt", t);
  ASSERT_EQ(receipts.status, 200) << receipts.raw;
  // Keeps one id for each type of source. That is enough while only one bill has a collection;
  // with a second, the later one would replace the first.
  std::map<std::string, std::string> sources; // source type → id
  for (const auto &v : receipts.body["vouchers"]) {
    EXPECT_EQ(v["vchType"], "Receipt") << v.dump();
    sources[v["source"]["type"]] = v["source"]["id"];
  }
  EXPECT_EQ(sources["Payment"], m.payment);
  EXPECT_EQ(sources["Invoice"], m.collected) << "the collection on a bill";
  // count on a map says only that the key is present, not how many receipts there were.
  EXPECT_EQ(sources.count("CapitalEntry"), 1u);
  EXPECT_EQ(sources.count("Khata"), 1u);

  Answer bank = svc().get(std::string("/api/accounting/vouchers?") + kOctober + "&ledger=acct:" + m.bank, t);
  ASSERT_EQ(bank.status, 200) << bank.raw;
  // Each voucher is reduced to its type and date. The whole list is compared, so its order is
  // checked as well, and so are repeats such as the UPI and card bills of the 3rd.
  std::vector<std::string> through;
  for (const auto &v : bank.body["vouchers"])
    through.push_back(v["vchType"].get<std::string>() + " " + v["date"].get<std::string>());
  // The UPI and card bills (no wallet: UPI lands in the bank), the split's UPI, the rent, the cheque, the transfer in, the interest, the purchase's payment, the capital.
  EXPECT_EQ(through, (std::vector<std::string>{"Sales 2026-10-03", "Sales 2026-10-03", "Sales 2026-10-04",
                                               "Payment 2026-10-10", "Payment 2026-10-14",
                                               "Contra 2026-10-15", "Journal 2026-10-19", "Payment 2026-10-20",
                                               "Receipt 2026-10-21"}));

  // A date that is not written year first is refused, not passed over.
  EXPECT_EQ(svc().get("/api/accounting/vouchers?startDate=1-10-2026", t).status, 400);

  struct Case { const char *phone; json keys; int status; };
  // Either reports or money_view is enough alone, and billing is not. Each phone is different
  // because staff sign in by it within one shop.
  const Case cases[] = {{"9000000081", {"billing"}, 403}, {"9000000082", {"reports"}, 200}, {"9000000083", {"money_view"}, 200}};
  for (const auto &c : cases) {
    ASSERT_EQ(svc().post("/api/staff", {{"name", "Staff"}, {"phone", c.phone}, {"password", "pass1"}, {"permissions", c.keys}}, t)
                  .status, 201);
    Answer in = svc().post("/api/staff/login", {{"ownerPhone", shop.phone}, {"staffPhone", c.phone}, {"password", "pass1"}});
    ASSERT_EQ(in.status, 200) << in.raw;
    EXPECT_EQ(svc().get(std::string("/api/accounting/vouchers?") + kOctober, in.body["accessToken"]).status, c.status)
        << c.keys.dump();
  }
}


// Compares two separate readings of the same money: what the vouchers say moved, and each
// account's own ledger. Then it checks selected vouchers field by field.
TEST_F(Daybook, EachVouchersMoneyIsWhatTheCashAndBankBooksSayDayByDay) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  Month m = seedMonth(svc(), t);
  Answer got = svc().get(std::string("/api/accounting/vouchers?") + kOctober, t);
  ASSERT_EQ(got.status, 200) << got.raw;
  const json &vouchers = got.body["vouchers"];
  auto paise = [](const json &v) { return std::llround(v.get<double>() * 100); };

  // The vouchers' money, ledger by ledger and day by day, beside each money account's own book.
  std::map<std::string, std::map<std::string, int64_t>> moved; // ledger → day → in less out
  for (const auto &v : vouchers)
    for (const auto &h : v["money"]) {
      // The cash flag must be true for the drawer and false for every other ledger.
      EXPECT_EQ(h["cash"], h["ledger"] == "acct:" + m.cash) << v.dump();
      // In less out, to match the ledger's debit less credit below, since a debit on a money
      // account is money coming in.
      moved[h["ledger"]][v["date"]] += paise(h["in"]) - paise(h["out"]);
    }
  for (const std::string &acct : {m.cash, m.bank}) {
    Answer book = svc().get(std::string("/api/accounting/ledger-vouchers?ledger=acct:") + acct + "&" + kOctober, t);
    ASSERT_EQ(book.status, 200) << book.raw;
    std::map<std::string, int64_t> days;
    for (const auto &r : book.body["ledger"]["rows"])
      days[r["date"]] += paise(r["debit"]) - paise(r["credit"]);
    // A day whose movements cancel to 0 might be present on one side and absent on the other,
    // which would fail the comparison, so such days are dropped from both.
    std::erase_if(days, [](const auto &d) { return d.second == 0; });
    std::erase_if(moved["acct:" + acct], [](const auto &d) { return d.second == 0; });
    EXPECT_EQ(moved["acct:" + acct], days) << acct;
  }

  // A few rows as the day book shows them: when, the document's number, the party, the money.
  auto row = [&](const std::string &type, const std::string &date, const std::string &vchType = "") -> json {
    // Takes the first voucher that matches. The voucher type matters only when given, as for the
    // two khata entries that share a day.
    for (const auto &v : vouchers)
      if (v["source"]["type"] == type && v["date"] == date && (vchType.empty() || v["vchType"] == vchType))
        return v;
    // ASSERT cannot be used in a lambda that returns a value, so the miss is recorded here and an
    // empty object is returned.
    ADD_FAILURE() << type << " " << date;
    return json::object();
  };
  // Fetched ahead of the table because two of its cases need this bill's number: the sale itself
  // and the money collected on it a week later.
  const json bill = row("Invoice", "2026-10-05");
  const std::string billNo = bill.value("vchNo", "");
  ASSERT_FALSE(billNo.empty());
  // What one voucher should show. number may be just the start of the expected number, and money
  // lists the accounts in the order the voucher gives them.
  struct Case {
    json v;
    std::string moment, number, party;
    std::vector<std::string> money; // each account's name, in, out, in rupees
  };
  // The refund is two strips at 59, so 118 out of the drawer. The transfer names the receiving
  // account first and then the one that paid.
  const Case cases[] = {
      {bill, "2026-10-05T06:30:00.000Z", billNo, "Ravi", {}},
      // Money paid later names its bill; filed with its day alone, it has no time.
      {row("Invoice", "2026-10-12"), "", billNo, "Ravi", {"Drawer 200 0"}},
      {row("CreditNote", "2026-10-17"), "", "CN-", "Ravi", {"Drawer 0 118"}},
      {row("Khata", "2026-10-16", "Journal"), "", "", "Asha", {}},
      {row("Khata", "2026-10-16", "Receipt"), "", "", "Asha", {"Drawer 500 0"}},
      {row("AccountTransfer", "2026-10-15"), "", "", "", {"HDFC 1000 0", "Drawer 0 1000"}},
      {row("Expense", "2026-10-10"), "", "", "", {"HDFC 0 8000"}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.v["moment"], c.moment) << c.v.dump();
    // A number given whole, or its series' start; none where the document has none.
    const std::string number = c.v["number"];
    // The empty case needs its own check because an empty start would match any number. Otherwise
    // only as many characters as were given are compared, so CN- matches the start of the credit
    // note's number.
    if (c.number.empty())
      EXPECT_EQ(number, "") << c.v.dump();
    else
      EXPECT_EQ(number.substr(0, c.number.size()), c.number) << c.v.dump();
    EXPECT_EQ(c.v["party"], c.party) << c.v.dump();
    std::vector<std::string> money;
    // The division drops any paise, which is fine here because the cases listed are all in whole
    // rupees.
    for (const auto &h : c.v["money"])
      money.push_back(h["name"].get<std::string>() + " " + std::to_string(paise(h["in"]) / 100) + " " +
                      std::to_string(paise(h["out"]) / 100));
    EXPECT_EQ(money, c.money) << c.v.dump();
  }
}


// November 2026: a credit bill and its credit note, a purchase paid in two
// later payments, a purchase rounded up by 50 paise, and goods sent back by
// debit note. The shelf on 1 November held 100 strips at ₹48: ₹4,800 at cost.
TEST_F(Daybook, EachVoucherGoesByItsOwnNumberAndTheShelfOpensAsItStood) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  ASSERT_EQ(svc().put("/api/profile", {{"gstin", "27AAPFU0939F1ZV"}}, t).status, 200) << "a registered shop, which claims its GST back";
  const std::string nov = "startDate=2026-11-01T00:00:00%2B05:30&endDate=2026-11-30T00:00:00%2B05:30";
  // Ten sold at a cost of 48 each, the same cost as the opening lot. With 2 returned later, the
  // cost of goods sold is 8 times 48, or 384.
  const std::string bill = post(svc(), "/api/invoices", sold(svc(), t, {{"customerName", "Ravi Kumar"}, {"date", "2026-11-02T06:30:00.000Z"},
      {"grandTotal", 590}, {"gst", 90}, {"paymentMethod", "credit"},
      {"items", json::array({{{"productId", onShelf(svc(), t, "Dolo")}, {"productName", "Dolo"}, {"qty", 10}, {"price", 59},
                              {"gstRate", "18%"}, {"gstType", "include"}, {"costPrice", 48}}})}}), t, "invoice");
  // 100 strips at 50 come to 5000, plus 600 of GST. The date given is midnight of 5 November at
  // +05:30, which is why the supplier's ledger below expects the 5th.
  const std::string gp = post(svc(), "/api/purchases", {{"vendorName", "Ganesh Pharma"}, {"billNo", "GP-101"},
      {"billDate", "2026-11-04T18:30:00.000Z"}, {"subtotal", 5000}, {"gst", 600}, {"grandTotal", 5600},
      {"paymentMethod", "credit"}, {"payments", json::array()}}, t, "purchase");
  // Two separate requests, so that each payment gets a voucher on its own day. Only a method is
  // given, and the money is read back below from the ledger mode:cash.
  for (const auto &[day, amount] : std::vector<std::pair<std::string, int>>{{"2026-11-10", 2000}, {"2026-11-28", 1000}}) {
    Answer paid = svc().post("/api/purchases/" + gp + "/payment",
                             {{"legs", json::array({{{"amount", amount}, {"method", "cash"}, {"date", day}}})}}, t);
    ASSERT_EQ(paid.status, 200) << paid.raw;
  }
  // 750 and 37.50 of GST make 787.50, and the 0.50 of rounding brings it to 788. That half rupee
  // must end in round-off and not in the cost of the goods.
  post(svc(), "/api/purchases", {{"vendorName", "Medi Distributors"}, {"billNo", "MD-7"}, {"billDate", "2026-11-11T18:30:00.000Z"},
      {"subtotal", 750}, {"gst", 37.5}, {"roundOff", 0.5}, {"grandTotal", 788}, {"paymentMethod", "credit"},
      {"payments", json::array()}}, t, "purchase");
  const std::string cn = post(svc(), "/api/credit-notes", {{"invoiceId", bill}, {"refundMethod", "credit"}, {"date", "2026-11-18"},
      {"restoreStock", false}, {"items", json::array({{{"productName", "Dolo"}, {"qty", 2}, {"price", 59}, {"gstRate", "18%"},
                                                       {"gstType", "include"}}})}}, t, "creditNote");
  // Two at 56 come to 112, that is 100 for the goods and 12 of GST. The 100 returns in the opening
  // stock sum at the end.
  const std::string dn = post(svc(), "/api/debit-notes", {{"vendorName", "Ganesh Pharma"}, {"date", "2026-11-20"},
      {"items", json::array({{{"productName", "Dolo"}, {"qty", 2}, {"price", 56}, {"gstRate", "12%"}, {"gstType", "include"}}})}},
      t, "debitNote");
  // The shelf now: the first lot's 100 less 10 sold and 2 back, GP-101's 100 at ₹50 less the 2 sent back, MD-7's 10 at ₹75.
  ASSERT_EQ(svc().post("/api/products", {{"name", "Dolo"}, {"extra", {{"app", "pharmacy"}, {"batches", json::array({
      {{"batchNo", "B1"}, {"expiryDate", "10/29"}, {"stock", 92}, {"cost", 48}},
      {{"batchNo", "B2"}, {"expiryDate", "10/29"}, {"stock", 98}, {"cost", 50}},
      {{"batchNo", "B3"}, {"expiryDate", "10/29"}, {"stock", 10}, {"cost", 75}}})}}}}, t).status, 201);

  Answer day = svc().get("/api/accounting/vouchers?" + nov, t);
  ASSERT_EQ(day.status, 200) << day.raw;
  std::map<std::string, std::string> numberOf; // document → its number in the Day Book
  std::vector<json> payments;
  for (const auto &v : day.body["vouchers"]) {
    // The payments carry the purchase's id as their source but no number of their own. Kept in the
    // map, they would replace GP-101 with an empty string.
    if (v["source"]["id"] == gp && v["vchType"] == "Payment")
      payments.push_back(v);
    else
      numberOf[v["source"]["id"]] = v["vchNo"];
  }
  EXPECT_EQ(numberOf[gp], "GP-101");
  // rfind with position 0 can match only at the very start, so this checks the prefix.
  EXPECT_EQ(numberOf[cn].rfind("CN-", 0), 0u) << numberOf[cn];
  EXPECT_EQ(numberOf[dn].rfind("DN-", 0), 0u) << numberOf[dn];

  // Every ledger a note touches names it by the Day Book's number, never by its bill's id.
  struct Ledger { std::string query, doc; };
  // Three ledgers for each note: the party, the returns and the GST. The gst-in row depends on the
  // GSTIN saved at the start, which lets the shop claim its GST back.
  const Ledger notes[] = {{"ledger=debtors&party=Ravi%20Kumar", cn}, {"ledger=sales-ret", cn}, {"ledger=gst-out", cn},
                          {"ledger=creditors&party=Ganesh%20Pharma", dn}, {"ledger=purch-ret", dn}, {"ledger=gst-in", dn}};
  for (const auto &c : notes) {
    Answer l = svc().get("/api/accounting/ledger-vouchers?" + c.query + "&" + nov, t);
    ASSERT_EQ(l.status, 200) << l.raw;
    size_t seen = 0;
    for (const auto &r : l.body["ledger"]["rows"])
      if (r["source"]["id"] == c.doc) {
        EXPECT_EQ(r["vchNo"], numberOf[c.doc]) << c.query;
        seen++;
      }
    // Exactly one row: a missing note would otherwise pass the loop with nothing compared, and a
    // doubled one would go unnoticed.
    EXPECT_EQ(seen, 1u) << c.query;
  }

  // The two payments on GP-101: each a part of it, with no number of its own, the purchase named in the narration.
  ASSERT_EQ(payments.size(), 2u) << day.raw;
  for (const auto &v : payments) {
    EXPECT_EQ(v["vchNo"], "") << v;
    EXPECT_EQ(v["narration"], "Agst Ref: GP-101") << v;
    EXPECT_TRUE(v["source"].contains("part")) << v;
  }
  // The payments are read from both of their sides, the cash they came out of and the supplier
  // they went to.
  for (const std::string query : {"ledger=mode:cash", "ledger=creditors&party=Ganesh%20Pharma"}) {
    Answer l = svc().get("/api/accounting/ledger-vouchers?" + query + "&" + nov, t);
    ASSERT_EQ(l.status, 200) << l.raw;
    std::vector<std::string> got;
    // Date, type, number, part and narration joined by single spaces. An empty field leaves two
    // spaces in a row, so the gaps in the expected strings are part of the check.
    for (const auto &r : l.body["ledger"]["rows"])
      if (r["source"]["id"] == gp)
        got.push_back(r["date"].get<std::string>() + " " + r["vchType"].get<std::string>() + " " + r["vchNo"].get<std::string>() +
                      " " + r["source"].value("part", "") + " " + r["narration"].get<std::string>());
    std::vector<std::string> want = {"2026-11-10 Payment  payment Agst Ref: GP-101", "2026-11-28 Payment  payment Agst Ref: GP-101"};
    // The purchase itself was on credit, so it stands in the supplier's ledger, ahead of its
    // payments, but not in the cash one.
    if (query != "ledger=mode:cash")
      want.insert(want.begin(), "2026-11-05 Purchase GP-101  ");
    EXPECT_EQ(got, want) << query;
  }

  // Opening stock worked back from the month: the shelf now, plus what the goods sold cost, less what came in.
  Answer tb = svc().get("/api/accounting/trial-balance?" + nov, t);
  Answer pnl = svc().get("/api/accounting/pnl?" + nov, t);
  ASSERT_EQ(tb.status, 200) << tb.raw;
  ASSERT_EQ(pnl.status, 200) << pnl.raw;
  std::map<std::string, int64_t> closing;
  for (const auto &r : tb.body["trialBalance"]["rows"])
    closing[r["key"]] = std::llround(r["closing"].get<double>() * 100);
  const int64_t shelf = std::llround(tb.body["trialBalance"]["memo"]["closingStock"].get<double>() * 100);
  const int64_t cogs = std::llround(pnl.body["pnl"]["cogs"].get<double>() * 100);
  // In paise: 92 at 48 is 4416, 98 at 50 is 4900 and 10 at 75 is 750, together ₹10,066.
  EXPECT_EQ(shelf, 1006600);
  EXPECT_EQ(cogs, 38400) << "10 sold at ₹48, 2 of them back";
  // 5000 from GP-101 and 750 from MD-7, both without GST.
  EXPECT_EQ(closing["purch"], 575000) << "the goods of both purchases, not MD-7's rounding";
  EXPECT_EQ(closing["round-off"], 50);
  // The return's closing balance is negative, being a credit, so subtracting it adds the 100 back:
  // 10066 + 384 - 5750 + 100 = 4800, the 100 strips at 48 that were there on 1 November.
  EXPECT_EQ(shelf + cogs - closing["purch"] - closing["purch-ret"], 480000);
}

} // namespace
