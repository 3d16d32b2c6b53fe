// The shop's double-entry books over real HTTP: a year of every kind of
// document posts balanced lines, the readings come from those lines, and the
// closing day refuses what it should.
#include "books_year.h"
#include "shared_service.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <map>
#include <set>

using namespace svctest;

namespace {

// Every test signs up a shop of its own through svc() and works only with that shop's token over
// HTTP. Exact figures such as RCT-0001, one open bill or a total of 3 hold because nothing else
// has been filed in that shop, so a request added in the middle of a test can shift the numbers
// expected after it.
class Books : public SharedService<Books> {};

// Rows of a query on the service's own database file, as text.
std::vector<std::vector<std::string>> rows(ServiceProcess &svc, const std::string &sql) {
  // Reads the service's own SQLite file beside the running service, so a test can see the stored
  // lines themselves and not only what an endpoint reports of them. Each value comes back as text,
  // whole numbers too: 118000 is "118000".
  sqlite3 *db = nullptr;
  std::vector<std::vector<std::string>> out;
  // Opened read only, so a query written here cannot change the books the service is working on.
  EXPECT_EQ(sqlite3_open_v2(svc.dbFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  // The service may hold a lock on the same file while it writes; SQLite then retries for up to
  // five seconds before it gives up as busy.
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt *st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  // When the SQL did not prepare, st is still null: the loop is passed over and the result is
  // empty, with the failure already reported by the EXPECT above.
  while (st && sqlite3_step(st) == SQLITE_ROW) {
    std::vector<std::string> r;
    for (int i = 0; i < sqlite3_column_count(st); i++) {
      // SQLite gives a null pointer for an SQL NULL, which becomes an empty string here. The text
      // belongs to the statement and lasts only until the next step, so it is copied into the row
      // at once.
      const unsigned char *t = sqlite3_column_text(st, i);
      r.push_back(t ? reinterpret_cast<const char *>(t) : "");
    }
    out.push_back(r);
  }
  // The statement has to go before the connection: sqlite3_close refuses to close while one is
  // still open. Finalizing a null statement does nothing.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

// Checks the same seeded year from three sides: the raw postings, the trial balance and the
// account balances. Then it deletes three documents and reads the statements. The order matters,
// as the closing figures are for the full year and the later counts are for the books after the
// deletions.
TEST_F(Books, AYearOfDocumentsPostsBalancedLinesAndTheReadingsAgree) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  ASSERT_EQ(svc().put("/api/profile", {{"gstin", "27AAPFU0939F1ZV"}}, t).status, 200) << "a registered shop, which claims its GST back";
  Year y = seedYear(svc(), t);

  // Every document posted, and each one's lines balance to the paisa.
  auto unbalanced = rows(svc(), "SELECT doc FROM postings WHERE ledger NOT LIKE 'memo:%' GROUP BY doc "
                             "HAVING SUM(debit) <> SUM(credit)");
  // Ledgers that begin with memo: are left out of the sum, so they need not balance. Debits and
  // credits are stored in whole paise, which lets the SQL compare them exactly, with no tolerance.
  EXPECT_EQ(unbalanced.size(), 0u);
  // Neither query names a shop, so both cover the whole database file. The count below is right
  // only while no other shop has posted in it.
  auto posted = rows(svc(), "SELECT COUNT(DISTINCT doc) FROM postings");
  // Each EMI's interest is an expense of its own: twelve more than were filed.
  EXPECT_EQ(std::stoul(posted[0][0]), y.docs.size() + 12);

  // The range is one Indian financial year, 1 April to 31 March, the year that seedYear fills.
  Answer tb = svc().get("/api/accounting/trial-balance?startDate=2025-04-01&endDate=2026-03-31", t);
  ASSERT_EQ(tb.status, 200) << tb.raw;
  const json &b = tb.body["trialBalance"];
  EXPECT_TRUE(b["balanced"].get<bool>());
  EXPECT_NEAR(b["totals"]["debit"].get<double>(), b["totals"]["credit"].get<double>(), 0.001);
  EXPECT_NEAR(b["totals"]["closingDr"].get<double>(), b["totals"]["closingCr"].get<double>(), 0.001);
  EXPECT_TRUE(b["stated"].get<bool>());
  // A closing figure is signed: a debit is positive and a credit negative, which is why sales,
  // purchase returns and loans are compared with a minus. A ledger that is not in the answer reads
  // as 0 through the map's brackets.
  std::map<std::string, double> closing;
  for (const auto &r : b["rows"])
    closing[r["key"]] = r["closing"].get<double>();

  // Sales are the bills less their GST; the opening bill is not a sale.
  double sales = 500 + 500;
  // Five bills a month, worth 1,000 to 1,004 before GST, make 5,010 a month and 60,120 a year;
  // with the two of 500 above, sales come to 61,120.
  for (int i = 0; i < 5; i++)
    sales += 12 * (1000.0 + i);
  EXPECT_NEAR(-closing["sales"], sales, 0.001);
  // Only the interest of each EMI is an expense, 900 a month and 10,800 for the year. The rest
  // comes off the loan, checked further down.
  EXPECT_NEAR(closing["exp:EMI"], 12 * 900, 0.001);
  // The notes post their own goods and GST; set against bills they move no money.
  EXPECT_NEAR(closing["sales-ret"], 2 * 100, 0.001);
  EXPECT_NEAR(-closing["purch-ret"], 500, 0.001);
  // Asked with count and not with brackets, since brackets would add the missing key and hide what
  // is being tested.
  EXPECT_EQ(closing.count("mode:credit_note") + closing.count("mode:debit_note"), 0u);

  // The balances come from another endpoint than the trial balance. The two are matched by key, an
  // account's ledger being "acct:" and its id, and must give the same figure for each account.
  Answer bal = svc().get("/api/accounts/balances", t);
  ASSERT_EQ(bal.status, 200) << bal.raw;
  ASSERT_EQ(bal.body["balances"].size(), 4u);
  for (const auto &a : bal.body["balances"]) {
    double opening = a["opening"], in = a["in"], out = a["out"], balance = a["balance"];
    std::string key = "acct:" + a["_id"].get<std::string>();
    if (a["kind"] == "loan") {
      // A loan runs the other way from cash or a bank: money going out of it adds to what is owed,
      // and money coming in pays it down.
      EXPECT_NEAR(balance, opening + out - in, 0.001);
      EXPECT_NEAR(-closing[key], balance, 0.001) << "a loan is owed: a credit";
    } else {
      EXPECT_NEAR(balance, opening + in - out, 0.001) << a["name"];
      EXPECT_NEAR(closing[key], balance, 0.001) << a["name"];
    }
  }
  // Cash: opening, the cash bills, the split's cash, credit bills' cash, receipts, the khata
  // advance, less transfers, electricity paid in cash and the refund of the credit note.
  double cash = 2500 + 12 * (1180 + 600 + 100 + 500 - 3000) + 1000 - 6 * 1180 + 590 - 118;
  // Worked through, the sum is 2,500 - 7,440 + 1,000 - 7,080 + 590 - 118 = -10,548. The seeded
  // drawer ends below zero, and its balance is expected to say so and not stop at nothing.
  for (const auto &a : bal.body["balances"]) {
    if (a["_id"] == y.cash) {
      EXPECT_NEAR(a["balance"].get<double>(), cash, 0.001);
    }
  }
  // Each EMI lowers the loan by 4,100, so 100,000 - 49,200 leaves 50,800 owed, shown as a credit
  // of -50,800.
  EXPECT_NEAR(closing["acct:" + y.loan], -(100000 - 12 * 4100), 0.001);

  // Deleting a document takes its lines with it, and the books still balance.
  auto linesOf = [&](const std::string &id) {
    // COUNT gives one row even when nothing matches, so the first cell is there to read. Going to
    // the table itself shows that the lines are gone and not merely left out of a report.
    return std::stoi(rows(svc(), "SELECT COUNT(*) FROM postings WHERE doc = '" + id + "'")[0][0]);
  };
  const struct { const char *path; std::string id; } gone[] = {
      {"/api/invoices/", y.lastBill}, {"/api/expenses/", y.rent}, {"/api/accounting/journal/", y.journal}};
  for (const auto &g : gone) {
    // The document must have lines before it is deleted, or finding none afterwards would prove
    // nothing.
    ASSERT_GT(linesOf(g.id), 0) << g.path;
    Answer d = svc().del(atVersion(svc(), g.path + g.id, t), t);
    ASSERT_EQ(d.status, 200) << g.path << d.raw;
    EXPECT_EQ(linesOf(g.id), 0) << g.path;
  }
  // No dates are given here, so the check is not held to the financial year.
  Answer after = svc().get("/api/accounting/trial-balance", t);
  EXPECT_TRUE(after.body["trialBalance"]["balanced"].get<bool>());

  // The statements read the same lines.
  Answer pnl = svc().get("/api/accounting/pnl?startDate=2025-04-01&endDate=2026-03-31", t);
  ASSERT_EQ(pnl.status, 200) << pnl.raw;
  // Counted after the deletions above, so y.lastBill is no longer among the bills.
  EXPECT_EQ(pnl.body["pnl"]["invoiceCount"], 61);
  EXPECT_EQ(pnl.body["pnl"]["returnCount"], 2);
  // With itc=0 the sheet reports no GST claim, although the shop has a GSTIN and was set up as one
  // that claims.
  Answer sheet = svc().get("/api/accounting/balance-sheet?itc=0", t);
  ASSERT_EQ(sheet.status, 200) << sheet.raw;
  EXPECT_EQ(sheet.body["balanceSheet"]["liabilities"]["gstClaims"], false);
  EXPECT_EQ(sheet.body["balanceSheet"]["cashSource"], "accounts");
  Answer flow = svc().get("/api/accounting/cashflow", t);
  ASSERT_EQ(flow.status, 200) << flow.raw;
  EXPECT_GT(flow.body["cashFlow"]["totalInflow"].get<double>(), 0);
}

// Follows one UPI receipt of 50 through two states of the shop. With no account it sits in the
// ledger of its mode; once a wallet account exists, the same receipt is read under that account.
TEST_F(Books, MoneyLandsInTheNamedAccountElseTheDefaultElseItsMode) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  Answer credit = svc().post("/api/invoices", sold(svc(), t, {{"grandTotal", 1180}, {"gst", 180}, {"paymentMethod", "credit"},
                                               {"customerName", "Ravi"}}), t);
  ASSERT_EQ(credit.status, 201);
  // Sorted by ledger name so that the lines can be compared as one list, whatever order they were
  // written in.
  auto lines = rows(svc(), "SELECT ledger, debit, credit FROM postings WHERE doc = '" +
                               credit.body["invoice"]["_id"].get<std::string>() + "' ORDER BY ledger");
  EXPECT_EQ(lines, (std::vector<std::vector<std::string>>{{"debtors", "118000", "0"}, {"gst-out", "0", "18000"},
                                                          {"sales", "0", "100000"}}))
      << "a credit bill: Dr debtors 1,180; Cr sales 1,000 and GST 180 (in paise)";
  ASSERT_EQ(svc().post("/api/invoices", sold(svc(), t, {{"grandTotal", 50}, {"paymentMethod", "upi"}}), t).status, 201);
  Answer tb = svc().get("/api/accounting/trial-balance", t);
  std::map<std::string, double> dr, cr;
  for (const auto &r : tb.body["trialBalance"]["rows"]) {
    dr[r["key"]] = r["debit"];
    cr[r["key"]] = r["credit"];
  }
  // The debit column is gross. The UPI bill of 50 passes through debtors although it was paid at
  // once, so debtors show 1,180 + 50 while only 1,180 is still owed. These figures are in rupees;
  // the postings read above are in paise.
  EXPECT_EQ(dr["debtors"], 1230);
  EXPECT_EQ(cr["sales"], 1050);
  EXPECT_EQ(cr["gst-out"], 180);
  EXPECT_EQ(dr["mode:wallet"], 50) << "no account yet: the mode's ledger";
  EXPECT_FALSE(tb.body["trialBalance"]["stated"].get<bool>());

  // The bank is made the default on purpose: the earlier UPI money must still go to the wallet,
  // the account that fits its mode, and not to the default.
  std::string bank = post(svc(), "/api/accounts", {{"name", "SBI"}, {"kind", "bank"}, {"isDefault", true}}, t, "account");
  std::string wallet = post(svc(), "/api/accounts", {{"name", "GPay"}, {"kind", "wallet"}}, t, "account");
  ASSERT_EQ(svc().post("/api/invoices", sold(svc(), t, {{"grandTotal", 20}, {"paymentMethod", "upi"}, {"account", bank}}), t).status, 201);
  tb = svc().get("/api/accounting/trial-balance", t);
  // Emptied before it is filled again; otherwise mode:wallet from the first reading would stay in
  // the map and the count below could not be 0.
  dr.clear();
  for (const auto &r : tb.body["trialBalance"]["rows"])
    dr[r["key"]] = r["debit"];
  // The account added later takes the money that only said its mode, without reposting.
  EXPECT_EQ(dr["acct:" + wallet], 50) << "UPI with no account named: the wallet";
  // This bill says upi as well, yet it names the bank. The named account wins over the one that
  // fits the mode.
  EXPECT_EQ(dr["acct:" + bank], 20) << "named: that account";
  EXPECT_EQ(dr.count("mode:wallet"), 0u);
  // The same flag was false while the shop had no account.
  EXPECT_TRUE(tb.body["trialBalance"]["stated"].get<bool>());
}

// The lock is tried on a new bill, on an old bill moved back and on an expense, then lifted to
// show that it alone stood in the way.
TEST_F(Books, ClosingTheBooksRefusesWhatIsDatedOnOrBeforeTheDay) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  std::string company = svc().get("/api/companies", t).body["companies"][0]["id"];
  // Filed in April while the books are open, so that there is a bill outside the closed period to
  // move back into it later. 06:30 UTC is noon in India.
  Answer late = svc().post("/api/invoices", sold(svc(), t, {{"grandTotal", 100}, {"date", "2026-04-02T06:30:00.000Z"}}), t);
  ASSERT_EQ(late.status, 201);
  std::string april = late.body["invoice"]["_id"];

  // Staff cannot close.
  Answer staff = svc().post("/api/staff", {{"name", "Ravi"}, {"phone", "9000000071"}, {"password", "pass1"},
                                          {"permissions", {"billing", "money_view", "payments"}}}, t);
  ASSERT_EQ(staff.status, 201);
  Answer in = svc().post("/api/staff/login", {{"ownerPhone", shop.phone}, {"staffPhone", "9000000071"}, {"password", "pass1"}});
  ASSERT_EQ(in.status, 200) << in.raw;
  // The staff member may bill, see money and take payments, and is still refused: none of these
  // permissions covers closing the books.
  EXPECT_EQ(svc().put("/api/companies/" + company, {{"booksLockedBefore", "2026-03-31"}}, in.body["accessToken"]).status, 403);

  // The day given is itself closed, whatever the "Before" in the field's name suggests: the cases
  // below refuse a bill dated 31 March.
  ASSERT_EQ(svc().put("/api/companies/" + company, {{"booksLockedBefore", "2026-03-31"}}, t).status, 200);
  EXPECT_EQ(svc().get("/api/companies", t).body["companies"][0]["booksLockedBefore"], "2026-03-31");

  struct Case { const char *at; int status; const char *why; };
  // The day is India's, five and a half hours ahead of UTC. 18:00 UTC is 23:30 the same evening
  // and refused; 19:00 UTC is 00:30 the next morning and let in. Cutting the day off the UTC text
  // would put both in March. A date without a time is taken as that day.
  const Case cases[] = {
      {"2026-03-31T18:00:00.000Z", 409, "23:30 on 31 March in India"},
      {"2026-03-31T19:00:00.000Z", 201, "00:30 on 1 April in India"},
      {"2026-03-15", 409, "a day in March"},
  };
  for (const auto &c : cases) {
    Answer a = svc().post("/api/invoices", sold(svc(), t, {{"grandTotal", 10}, {"date", c.at}}), t);
    EXPECT_EQ(a.status, c.status) << c.why << a.raw;
    // A refusal carries a fixed code for a program and a message that spells out the closing day
    // for a person.
    if (c.status == 409) {
      EXPECT_EQ(a.body["code"], "BOOKS_CLOSED");
      EXPECT_NE(a.body["message"].get<std::string>().find("31 March 2026"), std::string::npos) << a.raw;
    }
  }
  // The bill itself is dated in the open month, so the check has to look at the date it is being
  // moved to as well.
  Answer moved = svc().put("/api/invoices/" + april, versioned(svc(), "/api/invoices/" + april, t, {{"date", "2026-03-30T06:30:00.000Z"}}), t);
  EXPECT_EQ(moved.status, 409) << "moved back into the closed month";
  Answer expense = svc().post("/api/expenses", {{"title", "Rent"}, {"category", "Rent"}, {"amount", 10}, {"date", "2026-03-01"}}, t);
  EXPECT_EQ(expense.status, 409);

  // Null takes the lock off. The change that was refused above then goes through.
  ASSERT_EQ(svc().put("/api/companies/" + company, {{"booksLockedBefore", nullptr}}, t).status, 200);
  EXPECT_EQ(svc().put("/api/invoices/" + april, versioned(svc(), "/api/invoices/" + april, t, {{"date", "2026-03-30T06:30:00.000Z"}}), t).status, 200) << "reopened";
}

// Follows one credit bill of 1,000 as vouchers are made, altered and deleted against it, then the
// voucher numbers. The numbers checked depend on every voucher made earlier in the test.
TEST_F(Books, VouchersMoveBillsByTheDifferenceAndNumberInTheirSeries) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  Answer bill = svc().post("/api/invoices", sold(svc(), t, {{"grandTotal", 1000}, {"paymentMethod", "credit"}, {"customerName", "Asha"}}), t);
  std::string id = bill.body["invoice"]["_id"];
  // Asks the service afresh at each call, so it shows the bill as it stands after the last
  // voucher. A bill without creditPaid counts as 0.
  auto paid = [&] { return svc().get("/api/invoices/" + id, t).body["invoice"].value("creditPaid", 0.0); };
  // The amount received and the part set against the bill are given apart, so a case can claim
  // more than was received, or set nothing against the bill.
  auto receipt = [&](double amount, double against) {
    return json{{"direction", "received"}, {"partyKind", "customer"}, {"partyName", "Asha"}, {"amount", amount},
                {"method", "cash"}, {"allocations", json::array({{{"kind", "invoice"}, {"bill", id}, {"amount", against}}})}};
  };
  Answer first = svc().post("/api/payments", receipt(400, 400), t);
  ASSERT_EQ(first.status, 201) << first.raw;
  EXPECT_EQ(first.body["payment"]["voucherNo"], "RCT-0001");
  EXPECT_EQ(paid(), 400);
  std::string v = first.body["payment"]["_id"];
  // The payment shown on the bill names the voucher it came from.
  EXPECT_EQ(svc().get("/api/invoices/" + id, t).body["invoice"]["creditPayments"][0]["voucher"], v);
  // From 400 to 650 the bill gains only 250. Adding the new amount on top of the old would give
  // 1,050, more than the whole bill.
  ASSERT_EQ(svc().put("/api/payments/" + v, versioned(svc(), "/api/payments/" + v, t, receipt(650, 650)), t).status, 200);
  EXPECT_EQ(paid(), 650) << "moved by the difference";
  // The party is asked for as "asha" while the bill says "Asha", so letter case makes no
  // difference. What is due is 1,000 - 650 = 350.
  Answer open = svc().get("/api/payments/open-bills?party=asha&partyKind=customer", t);
  ASSERT_EQ(open.body["bills"].size(), 1u);
  EXPECT_EQ(open.body["bills"][0]["due"], 350);

  // The part set against a bill may not exceed the money received. The comparison is fine enough
  // to catch one paisa, yet lets pass the tenth of a paisa tried next.
  EXPECT_EQ(svc().post("/api/payments", receipt(100, 100.01), t).status, 400) << "one paisa over";
  Answer second = svc().post("/api/payments", receipt(100, 100.001), t);
  EXPECT_EQ(second.status, 201) << "a tenth of a paisa is nothing";
  // The refused voucher used up no number: the next one made is 0002.
  EXPECT_EQ(second.body["payment"]["voucherNo"], "RCT-0002");
  ASSERT_EQ(svc().del(atVersion(svc(), "/api/payments/" + v, t), t).status, 200);
  // Taking away the 650 leaves only the second voucher's share. Compared with a tolerance because
  // that share was sent as 100.001.
  EXPECT_NEAR(paid(), 100, 0.001) << "the deleted voucher's share goes back";

  // Money given is numbered apart from money received, so its first voucher is 0001 although two
  // receipts came before it.
  Answer given = svc().post("/api/payments", {{"direction", "given"}, {"partyName", "Mehta"}, {"amount", 10}, {"method", "cash"}}, t);
  EXPECT_EQ(given.body["payment"]["voucherNo"], "PAY-0001");
  // A pad of 3 gives the number three digits: the first of this series is C2-001, where the main
  // series writes four.
  Answer series = svc().post("/api/numbering/receipt/series", {{"name", "Counter 2"}, {"prefix", "C2-"}, {"pad", 3}}, t);
  ASSERT_EQ(series.status, 201) << series.raw;
  json own = receipt(5, 0);
  // A voucher joins a series by its id; without one, as in the request after it, it falls in the
  // main series.
  own["series"] = series.body["series"]["id"];
  EXPECT_EQ(svc().post("/api/payments", own, t).body["payment"]["voucherNo"], "C2-001") << "its own series";
  // Follows RCT-0002: neither the deleted RCT-0001 nor the voucher of the other series moves the
  // main count.
  EXPECT_EQ(svc().post("/api/payments", receipt(5, 0), t).body["payment"]["voucherNo"], "RCT-0003") << "the main one goes on";
  Answer list = svc().get("/api/payments?direction=received&limit=1&page=1", t);
  // The three are RCT-0002, C2-001 and RCT-0003; RCT-0001 was deleted. The total counts every
  // match while limit=1 sends only one of them.
  EXPECT_EQ(list.body["total"], 3) << "the given voucher is left out";
  ASSERT_EQ(list.body["payments"].size(), 1u);
  EXPECT_EQ(list.body["payments"][0]["direction"], "received");
}

// Walks through the refusals of the journal, the chart, transfers and expenses. Where it can, it
// sends nearly the same request twice, once refused and once accepted, so the refusal is tied to
// the one thing that changed.
TEST_F(Books, WhatTheBooksRefuse) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  std::string drawer = post(svc(), "/api/accounts", {{"name", "Drawer"}, {"kind", "cash"}}, t, "account");
  std::string loan = post(svc(), "/api/accounts", {{"name", "Loan"}, {"kind", "loan"}}, t, "account");
  Answer ledger = svc().post("/api/accounting/chart", {{"name", "Furniture"}, {"group", "asset"}}, t);
  ASSERT_EQ(ledger.status, 201) << ledger.raw;
  std::string furniture = ledger.body["ledger"]["_id"];
  // A line names its ledger by key: "acct:" and an id for a money account, "ledger:" and an id for
  // one the shop added, or a plain word such as other-income for a built-in one.
  auto line = [](const std::string &ledger, double dr, double cr) {
    return json{{"ledger", ledger}, {"debit", dr}, {"credit", cr}};
  };
  struct Case { json lines; const char *words; };
  // Each entry breaks one rule: a single line, sides a paisa apart, a ledger the journal will not
  // take, and an amount with no ledger.
  const Case cases[] = {
      {json::array({line("acct:" + drawer, 100, 0)}), "At least two lines — one debit, one credit."},
      {json::array({line("acct:" + drawer, 100, 0), line("other-income", 0, 99.99)}), "It does not balance — Dr ₹100.00, Cr ₹99.99."},
      {json::array({line("debtors", 100, 0), line("other-income", 0, 100)}), "Debtors and creditors"},
      {json::array({line("", 100, 0), line("other-income", 0, 100)}), "Pick a ledger for every line with an amount."},
  };
  for (const auto &c : cases) {
    Answer a = svc().post("/api/accounting/journal", {{"lines", c.lines}}, t);
    EXPECT_EQ(a.status, 400) << c.words;
    // rfind from position 0 asks whether the message begins with these words, so a case may give
    // just the opening of a longer message.
    EXPECT_EQ(a.body["message"].get<std::string>().rfind(c.words, 0), 0u) << a.raw;
  }
  // Furniture bought from the drawer: an entry that balances. It is sent again unchanged below, so
  // a later refusal comes from the state of the ledger and not from the entry.
  json good = json::array({line("ledger:" + furniture, 100, 0), line("acct:" + drawer, 0, 100.00)});
  Answer first = svc().post("/api/accounting/journal", {{"lines", good}}, t);
  ASSERT_EQ(first.status, 201);
  EXPECT_EQ(first.body["entry"]["voucherNo"], "JV-0001");
  Answer second = svc().post("/api/accounting/journal", {{"lines", good}}, t);
  EXPECT_EQ(second.body["entry"]["voucherNo"], "JV-0002");
  // Read a page at a time, newest first, with the whole count.
  std::set<std::string> seen;
  // The ids go into a set, so if both pages gave the same entry only one would be left and the
  // comparison below would fail.
  for (const char *page : {"1", "2"}) {
    Answer paged = svc().get(std::string("/api/accounting/journal?limit=1&page=") + page, t);
    ASSERT_EQ(paged.body["entries"].size(), 1u) << paged.raw;
    EXPECT_EQ(paged.body["total"], 2);
    seen.insert(paged.body["entries"][0]["_id"].get<std::string>());
  }
  EXPECT_EQ(seen, (std::set<std::string>{first.body["entry"]["_id"], second.body["entry"]["_id"]}));
  // A page past the end is an empty list, not an error.
  EXPECT_EQ(svc().get("/api/accounting/journal?limit=1&page=3", t).body["entries"].size(), 0u);
  ASSERT_EQ(svc().del("/api/accounting/journal/" + first.body["entry"]["_id"].get<std::string>(), t).status, 200);
  Answer third = svc().post("/api/accounting/journal", {{"lines", good}}, t);
  // One entry is left at this point, JV-0002. A number made from the count of entries, 1 + 1,
  // would repeat it.
  EXPECT_EQ(third.body["entry"]["voucherNo"], "JV-0003") << "never the number of an entry still standing";
  ASSERT_EQ(svc().del("/api/accounting/journal/" + third.body["entry"]["_id"].get<std::string>(), t).status, 200);
  // With the third entry deleted, the second still names the furniture ledger, and that one is
  // enough to keep it from being deleted.
  EXPECT_EQ(svc().del("/api/accounting/chart/" + furniture, t).status, 409) << "named on a journal line";
  // A ledger in use can still be closed: its old lines stay, and new entries on it are refused.
  ASSERT_EQ(svc().put("/api/accounting/chart/" + furniture, {{"active", false}}, t).status, 200);
  Answer closed = svc().post("/api/accounting/journal", {{"lines", good}}, t);
  EXPECT_EQ(closed.status, 400) << "a closed ledger";

  // An EMI: interest below the amount only, and it goes with its transfer.
  json emi = {{"from", drawer}, {"to", loan}, {"amount", 500}, {"interest", 500}};
  // Interest equal to the whole amount is refused, as nothing would be left to pay off the loan.
  EXPECT_EQ(svc().post("/api/accounts/transfers", emi, t).status, 400);
  emi["interest"] = 120;
  Answer moved = svc().post("/api/accounts/transfers", emi, t);
  ASSERT_EQ(moved.status, 201) << moved.raw;
  // The shop has filed no expense of its own yet, so the single one found is the interest of 120,
  // made by the transfer and tied to it by transferRef.
  json expenses = svc().get("/api/expenses", t).body["expenses"];
  ASSERT_EQ(expenses.size(), 1u);
  EXPECT_EQ(expenses[0]["transferRef"], moved.body["transfer"]["_id"]);
  EXPECT_EQ(expenses[0]["amount"], 120);
  ASSERT_EQ(svc().del("/api/accounts/transfers/" + moved.body["transfer"]["_id"].get<std::string>(), t).status, 200);
  EXPECT_EQ(svc().get("/api/expenses", t).body["expenses"].size(), 0u);

  // Snacks is not a category the service accepts; the same tea under Food goes through.
  EXPECT_EQ(svc().post("/api/expenses", {{"title", "Tea"}, {"category", "Snacks"}, {"amount", 40}}, t).status, 400);
  EXPECT_EQ(svc().post("/api/expenses", {{"title", "Tea"}, {"category", "Food"}, {"amount", 40}, {"date", "2026-08-04"}}, t).status, 201);
  // The same expense is looked for in its own month and in the next, which shows that the range
  // filters at both ends and not just by being present.
  Answer august = svc().get("/api/expenses?startDate=2026-08-01&endDate=2026-08-31&limit=500", t);
  EXPECT_EQ(august.body["expenses"].size(), 1u);
  EXPECT_EQ(svc().get("/api/expenses?startDate=2026-09-01&endDate=2026-09-30", t).body["expenses"].size(), 0u);
}

// A month of a small shop, worked by hand: HDFC opens on 1 December with
// ₹40,000; Alpha is owed ₹2,000 from before (30 November) and bills A-101 on
// 2 December (₹4,000 + ₹200 GST); ₹3,000 goes to Alpha by bank on 11 December,
// ₹2,000 against the opening and ₹1,000 against A-101.
TEST_F(Books, ASupplierPaymentIsInTheBooksOnTheDayItWasPaid) {
  // The payments carry their own date, and the bank's ledger, the cash flow and the balance sheet
  // must all place them by it and agree on what is left in the bank.
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  ASSERT_EQ(svc().put("/api/profile", {{"gstin", "27AAPFU0939F1ZV"}}, t).status, 200) << "a registered shop, which claims its GST back";
  std::string bank = post(svc(), "/api/accounts", {{"name", "HDFC"}, {"kind", "bank"}, {"openingBalance", 40000},
                                                   {"openingDate", "2026-12-01"}, {"isDefault", true}}, t, "account");
  // 18:30 UTC on 29 November is midnight in India as the 30th begins, so this bill falls before
  // the month under test. A-101 is dated in the same way, for 2 December.
  std::string opening = post(svc(), "/api/purchases", {{"vendorName", "Alpha"}, {"billNo", "OPENING"},
                                                       {"billDate", "2026-11-29T18:30:00.000Z"}, {"grandTotal", 2000},
                                                       {"paymentMethod", "credit"}, {"payments", json::array()}}, t, "purchase");
  std::string a101 = post(svc(), "/api/purchases", {{"vendorName", "Alpha"}, {"billNo", "A-101"},
                                                    {"billDate", "2026-12-01T18:30:00.000Z"}, {"subtotal", 4000}, {"gst", 200},
                                                    {"grandTotal", 4200}, {"paymentMethod", "credit"}, {"payments", json::array()}},
                             t, "purchase");
  // Each bill is paid through its own address, so the 3,000 that left the bank reaches the books
  // as two payments.
  for (auto [id, amount] : {std::pair{opening, 2000}, std::pair{a101, 1000}}) {
    Answer paid = svc().post("/api/purchases/" + id + "/payment",
                             {{"legs", json::array({{{"amount", amount}, {"method", "bank"}, {"account", bank},
                                                     {"date", "2026-12-11"}}})}}, t);
    ASSERT_EQ(paid.status, 200) << paid.raw;
  }
  const std::string december = "startDate=2026-12-01&endDate=2026-12-31";

  Answer ledger = svc().get("/api/accounting/account-ledger/" + bank + "?" + december, t);
  ASSERT_EQ(ledger.status, 200) << ledger.raw;
  const json &l = ledger.body["ledger"];
  // The account opens on the first day of the range, and its 40,000 is the opening figure, not a
  // movement of that day.
  EXPECT_EQ(l["opening"], 40000);
  std::vector<std::pair<std::string, double>> moved;
  for (const auto &r : l["rows"])
    moved.push_back({r["at"], r["out"]});
  EXPECT_EQ(moved, (std::vector<std::pair<std::string, double>>{{"2026-12-11", 2000}, {"2026-12-11", 1000}}));
  EXPECT_EQ(l["closing"], 37000) << "the bank by hand";

  for (const auto &a : svc().get("/api/accounts/balances", t).body["balances"]) {
    if (a["_id"] == bank) {
      EXPECT_EQ(a["balance"], 37000);
    }
  }
  Answer sheet = svc().get("/api/accounting/balance-sheet?" + december, t);
  ASSERT_EQ(sheet.status, 200) << sheet.raw;
  EXPECT_EQ(sheet.body["balanceSheet"]["assets"]["bankBalance"], 37000);
  // Owed to Alpha: 2,000 + 4,200 - 3,000 = 3,200, with the bill from before the month still
  // counted.
  EXPECT_EQ(sheet.body["balanceSheet"]["liabilities"]["vendorPayables"], 3200);
  EXPECT_EQ(sheet.body["balanceSheet"]["liabilities"]["gstInput"], 200) << "purchase GST filed as gst";
  Answer flow = svc().get("/api/accounting/cashflow?" + december, t);
  ASSERT_EQ(flow.status, 200) << flow.raw;
  // The two bank payments are added into one row for their method, and the supplier bills
  // themselves do not appear as money spent.
  EXPECT_EQ(flow.body["cashFlow"]["purchasesByMethod"], json::parse(R"([{"_id":"bank","total":3000}])"));
  Answer tb = svc().get("/api/accounting/trial-balance?" + december, t);
  EXPECT_TRUE(tb.body["trialBalance"]["balanced"].get<bool>());
}

// A shop's own ledger keeps the group it sits Under in the keyboard look, made
// and altered; a way of paying's own ledger names its way.
TEST_F(Books, AChartLedgerKeepsItsGroupAndWhereItIsUnder) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  // Fetches the chart again at each call, so it shows what was stored and not what the last
  // request answered. A key that is not found gives a null, which matches no expected value.
  auto row = [&](const std::string &key) {
    Answer chart = svc().get("/api/accounting/chart", t);
    for (const auto &l : chart.body["ledgers"])
      if (l["key"] == key)
        return l;
    return json();
  };
  Answer made = svc().post("/api/accounting/chart", {{"name", "Shop Furniture"}, {"group", "asset"}, {"under", "Fixed Assets"}}, t);
  ASSERT_EQ(made.status, 201) << made.raw;
  EXPECT_EQ(made.body["ledger"]["under"], json("Fixed Assets"));
  std::string id = made.body["ledger"]["_id"], key = "ledger:" + id;
  json l = row(key);
  EXPECT_EQ(std::make_pair(l["group"], l["under"]), std::make_pair(json("asset"), json("Fixed Assets")));

  // Moved to an expense, the books read it there too.
  Answer altered = svc().put("/api/accounting/chart/" + id, {{"group", "expense"}, {"under", "Indirect Expenses"}}, t);
  ASSERT_EQ(altered.status, 200) << altered.raw;
  l = row(key);
  EXPECT_EQ(std::make_pair(l["group"], l["under"]), std::make_pair(json("expense"), json("Indirect Expenses")));
  // Gives the ledger a line of 100, so the trial balance has something to show under its group.
  // Each line leaves out the side it does not use.
  ASSERT_EQ(svc().post("/api/accounting/journal", {{"lines", json::array({{{"ledger", key}, {"debit", 100}},
                                                                           {{"ledger", "capital"}, {"credit", 100}}})}}, t).status, 201);
  // Stays null when no row has the key, so a ledger missing from the trial balance fails the check
  // below as well.
  json read;
  Answer tb = svc().get("/api/accounting/trial-balance", t);
  for (const auto &r : tb.body["trialBalance"]["rows"])
    if (r["key"] == key)
      read = r["group"];
  EXPECT_EQ(read, json("expense"));
  // The word furniture is not one of the groups. The row is read again afterwards to show that the
  // refused change left nothing behind.
  Answer nowhere = svc().put("/api/accounting/chart/" + id, {{"group", "furniture"}}, t);
  EXPECT_EQ(nowhere.status, 400) << nowhere.raw;
  EXPECT_EQ(row(key)["group"], json("expense")) << "a refused group changes nothing";
  // A name alone leaves both where they were.
  ASSERT_EQ(svc().put("/api/accounting/chart/" + id, {{"name", "Furniture"}}, t).status, 200);
  l = row(key);
  EXPECT_EQ(std::make_pair(l["group"], l["under"]), std::make_pair(json("expense"), json("Indirect Expenses")));

  // These ledgers are in the chart although this shop has made no money account.
  for (std::string mode : {"cash", "bank", "wallet"})
    EXPECT_EQ(row("mode:" + mode)["mode"], mode);
}

// October of a small shop, worked by hand: the drawer opens with ₹5,000;
// goods worth ₹2,000 (+ ₹240 GST) are bought on credit and ₹250 of them sent
// back; two cash bills sell ₹1,000 (+ ₹120 GST) of goods that cost ₹500; rent
// ₹1,500 is paid in cash. In November one more cash bill (₹100 + ₹12, cost
// ₹50) and ₹200 of electricity in cash.
TEST_F(Books, AMonthHasOneResultAndTheBalanceSheetIsToday) {
  // Holds two kinds of reading against each other: the profit and trial balance keep to the month
  // asked for, while the balance sheet gives today's position even when asked for October.
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  std::string drawer = post(svc(), "/api/accounts", {{"name", "Drawer"}, {"kind", "cash"}, {"openingBalance", 5000},
                                                     {"openingDate", "2026-10-01"}, {"isDefault", true}}, t, "account");
  post(svc(), "/api/purchases", {{"vendorName", "Mehta Pharma"}, {"billNo", "P1"}, {"billDate", "2026-10-05"},
                                 {"subtotal", 2000}, {"gst", 240}, {"grandTotal", 2240}, {"paymentMethod", "credit"},
                                 {"payments", json::array()}}, t, "purchase");
  // Five at 56 with 12% GST inside come to 280, which is 250 of goods and 30 of GST.
  post(svc(), "/api/debit-notes", {{"vendorName", "Mehta Pharma"}, {"date", "2026-10-08"}, {"adjustDues", true},
                                   {"items", json::array({{{"productName", "Dolo"}, {"qty", 5}, {"price", 56}, {"gstRate", "12%"},
                                                           {"gstType", "include"}}})}}, t, "debitNote");
  // Each piece sells at 112 with 12 of GST inside and cost 50, so a sale of 4 brings 448 in cash:
  // 400 of revenue, 48 of GST, and 200 as the cost of the goods.
  auto sale = [&](const char *day, int qty) {
    post(svc(), "/api/invoices", sold(svc(), t, {{"customerName", "Walk-in"}, {"date", day}, {"paymentMethod", "cash"},
                                  {"grandTotal", 112 * qty}, {"gst", 12 * qty},
                                  {"items", json::array({{{"productId", onShelf(svc(), t, "Dolo")}, {"productName", "Dolo"},
                                                          {"qty", qty}, {"price", 112}, {"gstRate", "12%"},
                                                          {"gstType", "include"}, {"costPrice", 50}}})}}), t, "invoice");
  };
  sale("2026-10-10", 4);
  sale("2026-10-12", 6);
  post(svc(), "/api/expenses", {{"title", "Rent"}, {"category", "Rent"}, {"amount", 1500}, {"paymentMethod", "cash"},
                                {"date", "2026-10-15"}}, t, "expense");
  // The November sale and expense lie outside the month asked for; they are here to show which
  // readings take them in.
  sale("2026-11-05", 1);
  post(svc(), "/api/expenses", {{"title", "Electricity"}, {"category", "Electricity"}, {"amount", 200},
                                {"paymentMethod", "cash"}, {"date", "2026-11-06"}}, t, "expense");
  const std::string october = "startDate=2026-10-01&endDate=2026-10-31";

  // Revenue 1,000 less the goods sold at cost, 500, less rent, 1,500.
  Answer pnl = svc().get("/api/accounting/pnl?" + october, t);
  ASSERT_EQ(pnl.status, 200) << pnl.raw;
  EXPECT_EQ(pnl.body["pnl"]["netProfit"], -1000);
  Answer tb = svc().get("/api/accounting/trial-balance?" + october, t);
  ASSERT_EQ(tb.status, 200) << tb.raw;
  const json &b = tb.body["trialBalance"];
  // The 2,000 of expenses is 500 for the goods that were sold and 1,500 of rent. The goods bought,
  // 2,000 less the 250 sent back, are not counted as an expense of the month.
  EXPECT_EQ(b["period"], json::parse(R"({"income":1000,"expenses":2000,"profit":-1000})"));
  EXPECT_TRUE(b["balanced"].get<bool>());
  EXPECT_EQ(b["totals"]["debit"], b["totals"]["credit"]);

  // Asked for October, the sheet is today's: the drawer as Cash & bank has it, November's GST in.
  double held = 0;
  Answer balances = svc().get("/api/accounts/balances", t);
  for (const auto &a : balances.body["balances"])
    if (a["_id"] == drawer)
      held = a["balance"];
  // 5,000 + 448 + 672 - 1,500 + 112 - 200 = 4,532, with November's sale and electricity included.
  EXPECT_EQ(held, 5000.0 + 448 + 672 - 1500 + 112 - 200);
  Answer sheet = svc().get("/api/accounting/balance-sheet?" + october, t);
  ASSERT_EQ(sheet.status, 200) << sheet.raw;
  EXPECT_EQ(sheet.body["balanceSheet"]["assets"]["cashInHand"], held);
  // October alone would give 48 + 72 = 120; the 12 of the November bill makes it 132.
  EXPECT_EQ(sheet.body["balanceSheet"]["liabilities"]["gstOutput"], 48 + 72 + 12);
}

} // namespace
