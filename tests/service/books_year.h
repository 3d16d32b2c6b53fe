// A year of every kind of document (April 2025 to March 2026) filed through
// the service, shared by the tests that read the books back.
#pragma once

#include "shared_service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace svctest {

// A day of the financial year 2025-26 (months 13 to 15 are January to March),
// with a time after it when asked.
inline std::string day(int month, int d, const char *time = "") {
  // Room for the longest text built here, 24 characters when a time such as T06:30:00.000Z follows
  // the date; snprintf would cut anything past 63 characters instead of overrunning.
  char out[64];
  // Counting past 12 lets one loop from 4 to 15 walk the year in order: 12 gives 2025-12, 13 gives
  // 2026-01 and 15 gives 2026-03. Months 1 to 3 would land in early 2025, before the year starts.
  int y = month <= 12 ? 2025 : 2026;
  int m = month <= 12 ? month : month - 12;
  std::snprintf(out, sizeof out, "%04d-%02d-%02d%s", y, m, d, time);
  return out;
}

// Files one document and returns its id, read from the record the answer holds under wrap. A
// refusal is recorded with EXPECT, since ASSERT cannot be used in a function that returns a value.
// When the record is missing the id comes back empty and the seeding runs on, so look at the first
// failure reported before any later one.
inline std::string post(ServiceProcess &svc, const std::string &path, const json &body, const std::string &t,
                 const char *wrap) {
  Answer a = svc.post(path, body, t);
  EXPECT_EQ(a.status, 201) << path << " " << a.raw;
  return a.body.contains(wrap) ? a.body[wrap].value("_id", "") : "";
}

// The ids a test needs to find the documents again. docs keeps them in the order they were filed
// and leaves out the four accounts. lastBill and rent are written over every month, so they end as
// the credit bill and the rent of March 2026.
struct Year {
  std::string cash, bank, wallet, loan;
  std::vector<std::string> docs;
  std::string lastBill, rent, journal;
};

// A year of every kind of document, April to March.
inline Year seedYear(ServiceProcess &svc, const std::string &t) {
  Year y;
  auto account = [&](json body) { return post(svc, "/api/accounts", body, t, "account"); };
  y.cash = account({{"name", "Counter drawer"}, {"kind", "cash"}, {"openingBalance", 2500}, {"openingDate", day(4, 1)},
                    {"isDefault", true}});
  y.bank = account({{"name", "HDFC current"}, {"kind", "bank"}, {"openingBalance", 40000}, {"openingDate", day(4, 1)},
                    {"isDefault", true}});
  y.wallet = account({{"name", "PhonePe"}, {"kind", "wallet"}, {"openingBalance", 0}, {"openingDate", day(4, 1)}});
  y.loan = account({{"name", "Shop loan"}, {"kind", "loan"}, {"openingBalance", 100000}, {"openingDate", day(4, 1)}});
  // Whatever goes through here also lands in docs. A month files 12 documents, so with the opening
  // bill before the loop and the 11 filed after it, docs ends with 156 ids.
  auto file = [&](const std::string &path, const json &body, const char *wrap) {
    std::string id = post(svc, path, body, t, wrap);
    y.docs.push_back(id);
    return id;
  };
  file("/api/invoices", sold(svc, t, {{"docType", "OPENING"}, {"customerName", "Old Dues"}, {"paymentMethod", "credit"},
                              {"grandTotal", 750}, {"date", day(4, 1)}}), "invoice");
  // Credit has to stay last: the customer's payment further down is allocated to lastBill, which
  // must be the month's credit bill.
  const char *ways[] = {"cash", "upi", "card", "split", "credit"};
  for (int m = 4; m <= 15; m++) {
    for (int i = 0; i < 5; i++) {
      // Ten at 118 with 18% GST inside make 1180, that is 1000 and 180 of tax. The extra i rupees
      // give each of the month's five bills its own total, 1180 to 1184, while the tax stays the
      // same.
      json bill = {{"customerName", "Meena"}, {"date", day(m, 3 + i, "T06:30:00.000Z")}, {"grandTotal", 1180 + i},
                   {"gst", 180}, {"paymentMethod", ways[i]},
                   {"items", json::array({{{"productId", onShelf(svc, t, "Dolo")}, {"productName", "Dolo"}, {"qty", 10},
                                           {"price", 118}, {"gstRate", "18%"}, {"gstType", "include"}, {"costPrice", 70.5}}})}};
      // The rupees past 1180 are a carry bag, outside GST.
      if (i > 0)
        bill["items"].push_back({{"productId", onShelf(svc, t, "Carry bag")}, {"productName", "Carry bag"}, {"qty", i},
                                 {"price", 1}, {"gstType", "na"}});
      // The split bill is the fourth, i = 3, so its total is 1183 and the two parts, 600 and 583,
      // must add up to that. Moving split within ways means changing these amounts.
      if (std::string(ways[i]) == "split")
        bill["splitPayments"] = json::array({{{"method", "cash"}, {"amount", 600}},
                                             {{"method", "upi"}, {"amount", 583}, {"account", y.wallet}}});
      // The credit bill totals 1184. With 100 paid on it here and 500 allocated to it by the
      // payment below, 584 is left owing each month.
      if (std::string(ways[i]) == "credit")
        bill["creditPayments"] = json::array({{{"method", "cash"}, {"amount", 100}}});
      y.lastBill = file("/api/invoices", bill, "invoice");
    }
    // 18:30 UTC is midnight at +05:30, so a bill dated the 9th this way belongs to the 10th in
    // India. Of the 5600, 1000 is paid at once and 2000 by the cheque below, leaving 2600.
    std::string purchase = file("/api/purchases", {{"vendorName", "Mehta Pharma"}, {"billNo", day(m, 9)},
                                                   {"billDate", day(m, 9, "T18:30:00.000Z")}, {"grandTotal", 5600},
                                                   {"taxAmount", 600}, {"paidAmount", 1000},
                                                   {"payments", json::array({{{"method", "bank"}, {"amount", 1000}}})}},
                                "purchase");
    y.rent = file("/api/expenses", {{"title", "Rent"}, {"category", "Rent"}, {"amount", 8000}, {"paymentMethod", "bank transfer"},
                           {"date", day(m, 10)}}, "expense");
    // Odd months pay in cash and even ones on credit, six of each over the year.
    file("/api/expenses", {{"title", "Electricity"}, {"category", "Electricity"}, {"amount", 1180}, {"gst", true},
                           {"gstRate", 18}, {"gstAmount", 180}, {"paymentMethod", m % 2 ? "cash" : "credit"},
                           {"date", day(m, 11)}}, "expense");
    // The allocation names the purchase by id, so that purchase has to be filed first.
    file("/api/payments", {{"direction", "given"}, {"partyKind", "vendor"}, {"partyName", "Mehta Pharma"}, {"amount", 2000},
                           {"method", "cheque"}, {"date", day(m, 12)},
                           {"allocations", json::array({{{"kind", "purchase"}, {"bill", purchase}, {"amount", 2000}}})}},
         "payment");
    file("/api/payments", {{"direction", "received"}, {"partyKind", "customer"}, {"partyName", "Meena"}, {"amount", 500},
                           {"method", "cash"}, {"date", day(m, 13)},
                           {"allocations", json::array({{{"kind", "invoice"}, {"bill", y.lastBill}, {"amount", 500}}})}},
         "payment");
    file("/api/accounts/transfers", {{"from", y.cash}, {"to", y.bank}, {"amount", 3000}, {"date", day(m, 14)}}, "transfer");
    file("/api/accounts/transfers", {{"from", y.bank}, {"to", y.loan}, {"amount", 5000}, {"interest", 900},
                                     {"date", day(m, 15)}}, "transfer");
  }
  // Money coming in from a supplier, the reverse of the monthly cheques, with no allocation to tie
  // it to a bill.
  file("/api/payments", {{"direction", "received"}, {"partyKind", "vendor"}, {"partyName", "Mehta Pharma"},
                         {"amount", 250}, {"method", "upi"}, {"date", day(8, 20)}}, "payment");
  // This entry names no method, while the next one is in cash. The day book tests expect the first
  // kind as a journal that moves no money and the second as a receipt into the drawer.
  file("/api/khata", {{"name", "Meena"}, {"phone", "9800011111"}, {"type", "you_will_get"}, {"amount", 300},
                      {"date", day(6, 2)}}, "entry");
  file("/api/khata", {{"name", "Meena"}, {"phone", "9800011111"}, {"type", "you_will_give"}, {"amount", 1000},
                      {"method", "cash"}, {"date", day(6, 3)}}, "entry");
  // Goods back: two strips of a bill paid in cash, refunded in cash; two of a
  // credit bill set against what it owes; and goods sent back to the supplier,
  // set against his bills.
  const json dolo = json::array({{{"productId", onShelf(svc, t, "Dolo")}, {"productName", "Dolo"}, {"qty", 10},
                                  {"price", 59}, {"gstRate", "18%"}, {"gstType", "include"}, {"costPrice", 40}}});
  // Two at 59 come to 118, of which 18 is GST. Against a bill of 590 that leaves 472.
  const json two = json::array({{{"productName", "Dolo"}, {"qty", 2}, {"price", 59}, {"gstRate", "18%"}, {"gstType", "include"}}});
  std::string paid = file("/api/invoices", {{"customerName", "Meena"}, {"date", day(9, 4)}, {"grandTotal", 590}, {"gst", 90},
                                            {"paymentMethod", "cash"}, {"items", dolo}}, "invoice");
  file("/api/credit-notes", {{"invoiceId", paid}, {"refundMethod", "cash"}, {"date", day(9, 5)}, {"items", two}}, "creditNote");
  std::string owed = file("/api/invoices", {{"customerName", "Meena"}, {"date", day(9, 6)}, {"grandTotal", 590}, {"gst", 90},
                                            {"paymentMethod", "credit"}, {"items", dolo}}, "invoice");
  file("/api/credit-notes", {{"invoiceId", owed}, {"refundMethod", "credit"}, {"date", day(9, 7)}, {"items", two}}, "creditNote");
  file("/api/debit-notes", {{"vendorName", "Mehta Pharma"}, {"date", day(10, 5)}, {"adjustDues", true},
                            {"items", json::array({{{"productName", "Dolo"}, {"qty", 10}, {"price", 56}, {"gstRate", "12%"},
                                                    {"gstType", "include"}}})}},
       "debitNote");
  // Both lines carry 410.25 so the entry balances, and the odd paise keep the books from being
  // tested on whole rupees alone. A money account's ledger is named by acct: and its id.
  y.journal = file("/api/accounting/journal", {{"date", day(12, 31)}, {"narration", "Interest the bank credited"},
                                   {"lines", json::array({{{"ledger", "acct:" + y.bank}, {"debit", 410.25}},
                                                          {{"ledger", "other-income"}, {"credit", 410.25}}})}},
       "entry");
  file("/api/accounting/capital", {{"type", "capital"}, {"amount", 50000}, {"date", day(4, 2)}, {"method", "bank"},
                                   {"account", y.bank}}, "entry");
  file("/api/accounting/capital", {{"type", "drawings"}, {"amount", 4000}, {"date", day(11, 2)}}, "entry");
  return y;
}

} // namespace svctest
