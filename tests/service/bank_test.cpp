// The bank's statement against the books, one account's statement, and the
// ageing of dues, over real HTTP against the service's own records.
#include "shared_service.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <ctime>

using namespace svctest;

namespace {

// Drives the service over HTTP with a fresh shop per test: helpers file accounts, expenses and
// other papers, and the ids they return tie later requests to them. Most tests then import bank
// lines or ask for a report, and compare the JSON answers with sums worked out by hand or with a
// second report on the same money. Steps within a test build on each other, since a match, a
// deletion or an undone import changes what the next read shows. One test also edits the database
// file directly to set up a stored match that the requests here do not produce.
class Bank : public SharedService<Bank> {};

// The shop's day (India) n days before today, "YYYY-MM-DD", or as a bank writes it "DD/MM/YYYY".
std::string daysAgo(int n, bool bankForm = false) {
  // India is 330 minutes ahead of UTC, so shifting the clock and then reading it as UTC gives the
  // Indian day whatever the machine's time zone: 20:00 UTC on 1 March is already 2 March. There is
  // no daylight saving there, so n times 86,400 seconds is exactly n days.
  std::time_t t = std::time(nullptr) + 330 * 60 - static_cast<std::time_t>(n) * 86400;
  std::tm tm{};
  gmtime_r(&t, &tm);
  // Both forms take ten characters and the closing zero; the return copies them into a string
  // before the buffer goes.
  char out[16];
  std::strftime(out, sizeof out, bankForm ? "%d/%m/%Y" : "%Y-%m-%d", &tm);
  return out;
}

// Posts one record and hands back its id. A status other than 201 fails the test but does not stop
// it, because gtest's ASSERT macros cannot be used in a function that returns a value; the caller
// then goes on with whatever id came back.
std::string filed(ServiceProcess &svc, const std::string &path, const json &body, const std::string &t, const char *wrap) {
  Answer a = svc.post(path, body, t);
  EXPECT_EQ(a.status, 201) << path << " " << a.raw;
  // The check for the key comes first because value() throws on a null, which is what indexing an
  // absent key would give. Without the wrapper or an _id the result is an empty string.
  return a.body.contains(wrap) ? a.body[wrap].value("_id", "") : "";
}

// The opening day lies 400 days back, so a bill of 30 days ago counts on top of the opening and
// one of 500 days ago does not. Being the default matters where a card bill names no account and
// must still show up here.
std::string bankAccount(ServiceProcess &svc, const std::string &t, const char *name, double opening = 0) {
  return filed(svc, "/api/accounts", {{"name", name}, {"kind", "bank"}, {"openingBalance", opening},
                                      {"openingDate", daysAgo(400)}, {"isDefault", true}}, t, "account");
}

// The amount is given as a positive number; on the statement the same money is a negative line, so
// 100 here answers to -100 there.
std::string expense(ServiceProcess &svc, const std::string &t, const std::string &account, double amount, int ago) {
  return filed(svc, "/api/expenses", {{"title", "Charges"}, {"category", "Other"}, {"amount", amount},
                                      {"paymentMethod", "bank"}, {"account", account}, {"date", daysAgo(ago)}},
               t, "expense");
}

// Finds the first line with this signed amount, money out being negative, so a test needs distinct
// amounts to tell its lines apart. The pointer leads into the JSON passed in and is dead once that
// answer is replaced; null means no such line.
const json *lineOf(const json &lines, double amount) {
  for (const auto &l : lines)
    if (std::abs(l["amount"].get<double>() - amount) < 0.001)
      return &l;
  return nullptr;
}

// One statement run on the service's own database file, as an earlier version left it.
void writeDb(ServiceProcess &svc, const std::string &sql) {
  // A failed open leaves only this helper, since ASSERT returns from the function it stands in,
  // and the calling test carries on.
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(svc.dbFile().c_str(), &db), SQLITE_OK);
  // The service has the same file in use, so a lock may be held at this moment; SQLite then
  // retries for up to five seconds instead of failing at once as busy.
  sqlite3_busy_timeout(db, 5000);
  char *error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  // SQLite allocates the message, so it is released with SQLite's own call, and only after the
  // check above has printed it. Freeing null does nothing.
  sqlite3_free(error);
  sqlite3_close(db);
}

} // namespace

TEST_F(Bank, ReadsBankFormsAndCountsOnlyEarlierImportsAsDuplicates) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  std::string acct = bankAccount(svc(), t, "SBI savings");
  const std::string path = "/api/accounts/" + acct + "/statement";

  // Each bank's way of writing a day and money: day, and signed rupees.
  const struct {
    json line;
    const char *day;
    // A debit column, a minus, brackets and "Dr" each come out negative; a credit column and "Cr"
    // come out positive. No amount repeats, because the lines are looked up by it below.
    double amount;
  } forms[] = {
      {{{"date", "01/04/2026"}, {"credit", "1,500.00"}}, "2026-04-01", 1500},
      {{{"date", "2026-04-02"}, {"amount", "-250"}}, "2026-04-02", -250},
      {{{"date", "03-Apr-26"}, {"debit", "₹ 1,200.50"}, {"credit", ""}}, "2026-04-03", -1200.5},
      {{{"date", "4 Apr 2026"}, {"amount", "(75.00)"}}, "2026-04-04", -75},
      {{{"date", "05.04.2026 10:42"}, {"amount", "90.00 Dr"}}, "2026-04-05", -90},
      {{{"date", "06/04/2026"}, {"amount", "Rs. 12 Cr"}}, "2026-04-06", 12},
  };
  json lines = json::array();
  for (const auto &f : forms)
    lines.push_back(f.line);
  // Two real, identical withdrawals in one file, and lines with no readable day or money.
  json same = {{"date", "07/04/2026"}, {"description", "ATM WDL"}, {"debit", "500.00"}};
  lines.push_back(same);
  lines.push_back(same);
  // February has no 31st, so this line has readable money but no real day; the next has a real day
  // but no number.
  lines.push_back({{"date", "31/02/2026"}, {"debit", "10"}});
  lines.push_back({{"date", "08/04/2026"}, {"debit", "nil"}});

  Answer first = svc().post(path, {{"lines", lines}}, t);
  ASSERT_EQ(first.status, 200) << first.raw;
  // Six forms and the two identical withdrawals make 8; the two unreadable lines are counted as
  // skipped and do not make the import fail.
  EXPECT_EQ(first.body["inserted"], 8);
  EXPECT_EQ(first.body["duplicates"], 0);
  EXPECT_EQ(first.body["skipped"], 2);
  ASSERT_TRUE(first.body["batch"].is_string());

  Answer read = svc().get(path, t);
  ASSERT_EQ(read.status, 200) << read.raw;
  // Whatever form a line came in, it must read back with its day as YYYY-MM-DD and its money as
  // one signed number.
  for (const auto &f : forms) {
    const json *l = lineOf(read.body["lines"], f.amount);
    ASSERT_TRUE(l) << f.line.dump();
    EXPECT_EQ((*l)["date"], f.day) << f.line.dump();
  }

  // The same file again files nothing; one more identical withdrawal than held is new.
  Answer again = svc().post(path, {{"lines", lines}}, t);
  ASSERT_EQ(again.status, 200) << again.raw;
  EXPECT_EQ(again.body["inserted"], 0);
  // Duplicates are counted, not just spotted: two withdrawals are held and two arrive, so neither
  // is new. The next import brings three against those two, which leaves one to insert.
  EXPECT_EQ(again.body["duplicates"], 8);
  EXPECT_EQ(again.body["skipped"], 2);
  Answer third = svc().post(path, {{"lines", {same, same, same}}}, t);
  EXPECT_EQ(third.body["inserted"], 1);
  EXPECT_EQ(third.body["duplicates"], 2);
}

TEST_F(Bank, MatchesByItselfWithinThreeDaysSuggestsWhenUnsureAndUndoKeepsWhatWasRecorded) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  std::string acct = bankAccount(svc(), t, "HDFC current", 10000);
  // Two days before the bank line of ten days ago, so inside the three-day window, and the one
  // entry of 100 that is.
  std::string near = expense(svc(), t, acct, 100, 12);
  expense(svc(), t, acct, 100, 15); // five days before the line: too far
  // Two equal expenses on the line's own day leave nothing to choose between them, so the line
  // must stay open with both suggested.
  expense(svc(), t, acct, 250, 8);
  expense(svc(), t, acct, 250, 8);
  const std::string path = "/api/accounts/" + acct + "/statement";

  json lines = {{{"date", daysAgo(10, true)}, {"description", "SMS CHARGES"}, {"debit", "100.00"}, {"balance", "9,900.00"}},
                {{"date", daysAgo(8, true)}, {"description", "CHQ 1123"}, {"debit", "250.00"}},
                {{"date", daysAgo(5, true)}, {"description", "ACCOUNT KEEPING"}, {"debit", "59.00"}, {"balance", "9,591.00"}}};
  Answer in = svc().post(path, {{"lines", lines}}, t);
  ASSERT_EQ(in.status, 200) << in.raw;
  EXPECT_EQ(in.body["inserted"], 3);
  EXPECT_EQ(in.body["matched"], 1);
  // Copied out now because undoing this import, further down, needs its batch id after another
  // import has been filed.
  std::string batch = in.body["batch"];

  Answer read = svc().get(path, t);
  ASSERT_EQ(read.status, 200) << read.raw;
  const json &got = read.body["lines"];
  const json *hundred = lineOf(got, -100), *cheque = lineOf(got, -250), *keeping = lineOf(got, -59);
  ASSERT_TRUE(hundred && cheque && keeping);
  EXPECT_EQ((*hundred)["status"], "matched");
  // A match key is the collection's name, a colon and the record's id.
  EXPECT_EQ((*hundred)["match"]["key"], "expenses:" + near);
  EXPECT_EQ((*hundred)["match"]["by"], "auto");
  EXPECT_EQ((*cheque)["status"], "open");
  EXPECT_EQ((*cheque)["suggestions"].size(), 2u);
  // Nothing in the books is for 59, so there is nothing to suggest; this line is recorded as a new
  // expense later.
  EXPECT_TRUE((*keeping)["suggestions"].empty());
  // The statement's last balance against the books on the same day: 10,000 less 100, 250 and 250 then.
  const json &sum = read.body["summary"];
  EXPECT_NEAR(sum["statementBalance"].get<double>(), 9591, 0.001);
  EXPECT_EQ(sum["statementBalanceAt"], daysAgo(5));
  // The books stand at 9,300 and the statement at 9,591. Adding back the far 100 and one 250,
  // which the bank does not show, gives 9,650, and taking off the bank's 59 gives 9,591.
  EXPECT_NEAR(sum["bookBalance"].get<double>(), 10000 - 100 - 100 - 250 - 250, 0.001);
  // The 250 and the 59; a line with suggestions still counts as open until one is taken.
  EXPECT_EQ(sum["openLines"], 2);
  // Both 250s and the far 100 are in the books, not on the statement.
  EXPECT_EQ(read.body["book"].size(), 3u);

  // A hand match takes one suggestion; an entry of another amount is refused.
  std::string chequeLine = (*cheque)["_id"], keepingLine = (*keeping)["_id"];
  // The ids and this key are copied into strings because the pointers they come from lead into the
  // answer that is replaced further down.
  std::string pick = (*cheque)["suggestions"][0]["key"];
  // Tried on the 59 line first, while the 250 is still free, so the refusal comes from the amounts
  // differing and not from the entry being taken.
  EXPECT_EQ(svc().put("/api/accounts/statement/" + keepingLine + "/match", {{"key", pick}}, t).status, 409);
  EXPECT_EQ(svc().put("/api/accounts/statement/" + chequeLine + "/match", {{"key", pick}}, t).status, 200);

  // The line the books have nothing for becomes an expense paid from the account.
  Answer rec = svc().post("/api/accounts/statement/" + keepingLine + "/record",
                          {{"as", "expense"}, {"title", "Account keeping"}, {"category", "Other"}}, t);
  ASSERT_EQ(rec.status, 201) << rec.raw;
  // Drops the nine characters of "expenses:" to leave the bare id, needed at the end to show the
  // expense outlives its line.
  std::string recorded = rec.body["line"]["match"]["key"].get<std::string>().substr(9);

  // An entry deleted after matching leaves its line matched but stale.
  ASSERT_EQ(svc().del(atVersion(svc(), "/api/expenses/" + near, t), t).status, 200);
  read = svc().get(path, t);
  EXPECT_TRUE((*lineOf(read.body["lines"], -100))["stale"].get<bool>());
  EXPECT_EQ((*lineOf(read.body["lines"], -59))["match"]["by"], "recorded");
  EXPECT_FALSE((*lineOf(read.body["lines"], -59))["stale"].get<bool>());

  // Another import, then the first undone: only its lines go, the recorded expense stays.
  svc().post(path, {{"lines", {{{"date", daysAgo(1, true)}, {"credit", "40.00"}}}}}, t);
  Answer undo = svc().del(path + "/batch/" + batch, t);
  ASSERT_EQ(undo.status, 200) << undo.raw;
  // The three lines go whether matched by itself, matched by hand or recorded; the 40 credit from
  // the second import is the one left.
  EXPECT_EQ(undo.body["deleted"], 3);
  read = svc().get(path, t);
  EXPECT_EQ(read.body["lines"].size(), 1u);
  EXPECT_EQ(svc().get("/api/expenses/" + recorded, t).status, 200);
}

TEST_F(Bank, AnAccountStatementClosesAtTheBalanceOnCashAndBank) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  std::string bank = bankAccount(svc(), t, "ICICI current", 20000);
  std::string loan = filed(svc(), "/api/accounts", {{"name", "Shop loan"}, {"kind", "loan"}, {"openingBalance", 50000},
                                                  {"openingDate", daysAgo(400)}}, t, "account");
  filed(svc(), "/api/invoices", sold(svc(), t, {{"customerName", "Ravi"}, {"paymentMethod", "card"}, {"grandTotal", 1180}, {"gst", 180},
                                 {"date", daysAgo(30)}}), t, "invoice");
  expense(svc(), t, bank, 300, 20);
  filed(svc(), "/api/accounts/transfers", {{"from", bank}, {"to", loan}, {"amount", 5000}, {"interest", 900},
                                           {"date", daysAgo(10)}}, t, "transfer");
  // Money that moved before the account's opening day is inside its stated opening.
  filed(svc(), "/api/invoices", sold(svc(), t, {{"customerName", "Old"}, {"paymentMethod", "card"}, {"grandTotal", 999},
                                 {"date", daysAgo(500)}}), t, "invoice");

  Answer bal = svc().get("/api/accounts/balances", t);
  ASSERT_EQ(bal.status, 200) << bal.raw;
  // Compares two reports with each other for each account listed, so the bank and the loan are
  // held to the same rule without typed-in balances.
  for (const auto &a : bal.body["balances"]) {
    Answer all = svc().get("/api/accounting/account-ledger/" + a["_id"].get<std::string>(), t);
    ASSERT_EQ(all.status, 200) << all.raw;
    const json &l = all.body["ledger"];
    EXPECT_NEAR(l["closing"].get<double>(), a["balance"].get<double>(), 0.001) << a["name"];
    EXPECT_EQ(l["account"]["liability"].get<bool>(), a["kind"] == "loan");
    // A period: its opening carries what came before, and each row's balance follows on.
    Answer part = svc().get("/api/accounting/account-ledger/" + a["_id"].get<std::string>() +
                                "?startDate=" + daysAgo(25) + "&endDate=" + daysAgo(0), t);
    // The period starts 25 days ago: the bill of 30 days ago is already in its opening, while the
    // expense and the transfer appear as rows.
    const json &p = part.body["ledger"];
    double run = p["opening"];
    for (const auto &r : p["rows"]) {
      // A loan's balance is what is owed, so money in lowers it: 5,000 in on 50,000 owed leaves
      // 45,000. For the other accounts money in raises the balance.
      run += a["kind"] == "loan" ? r["out"].get<double>() - r["in"].get<double>() : r["in"].get<double>() - r["out"].get<double>();
      EXPECT_NEAR(r["balance"].get<double>(), run, 0.001);
    }
    // The period ends today, so it must close at the same balance as the full ledger although it
    // starts from a different opening.
    EXPECT_NEAR(p["closing"].get<double>(), a["balance"].get<double>(), 0.001) << a["name"];
  }
  Answer bankRows = svc().get("/api/accounting/account-ledger/" + bank, t);
  const json &rows = bankRows.body["ledger"]["rows"];
  ASSERT_EQ(rows.size(), 4u); // the bill, the expense, the EMI and its interest
  // rfind from position 0 is a starts-with test. The bill is the oldest movement after the opening
  // day, so this also checks that rows run oldest first.
  EXPECT_EQ(rows[0]["what"].get<std::string>().rfind("Bill ", 0), 0u);
  // Still the stated 20,000: the 999 bill from before the opening day neither shows as a row nor
  // changes the opening.
  EXPECT_NEAR(bankRows.body["ledger"]["opening"].get<double>(), 20000, 0.001);
}

TEST_F(Bank, AgeingBandsWhatIsOwedAndWatchesMsmeSuppliersPast45Days) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  filed(svc(), "/api/invoices", sold(svc(), t, {{"customerName", "Meena"}, {"customerPhone", "9876500011"}, {"paymentMethod", "credit"},
                                 {"grandTotal", 1000}, {"creditPaid", 400}, {"date", daysAgo(100)},
                                 {"creditPayments", {{{"amount", 400}, {"method", "cash"}, {"at", daysAgo(3)}}}}}),
        t, "invoice");
  // Carries the same name and phone as the credit bill, so both dues must fall into one customer
  // row.
  filed(svc(), "/api/khata", {{"name", "Meena"}, {"phone", "9876500011"}, {"type", "you_will_get"}, {"amount", 80},
                              {"date", daysAgo(40)}}, t, "entry");
  // Written in small letters here and expected back in capitals below. The supplier filed next has
  // no such number and must stay off the MSME watch.
  std::string sup = filed(svc(), "/api/vendors", {{"name", "Shiva Pharma"}, {"type", "supplier"},
                                                  {"udyamNumber", "udyam-mh-01-0012345"}}, t, "vendor");
  filed(svc(), "/api/vendors", {{"name", "Big Distributors"}, {"type", "supplier"}}, t, "vendor");
  // One bill on each side of the 45-day limit. Spelling out the first pair's type lets the
  // compiler deduce the list, so the others can be plain braces.
  for (auto [ago, no] : {std::pair{50, "S-50"}, {40, "S-40"}})
    filed(svc(), "/api/purchases", {{"vendorName", "Shiva Pharma"}, {"vendorId", sup}, {"billNo", no}, {"grandTotal", 5000},
                                    {"paidAmount", 0}, {"billDate", daysAgo(ago)}}, t, "purchase");
  filed(svc(), "/api/purchases", {{"vendorName", "Big Distributors"}, {"billNo", "B-70"}, {"grandTotal", 700},
                                  {"paidAmount", 0}, {"billDate", daysAgo(70)}}, t, "purchase");

  Answer a = svc().get("/api/accounting/ageing?asOf=" + daysAgo(0), t);
  ASSERT_EQ(a.status, 200) << a.raw;
  const json &g = a.body["ageing"];
  ASSERT_EQ(g["receivables"].size(), 1u);
  const json &meena = g["receivables"][0];
  // The bill's 1,000 less the 400 collected, aged 100 days by the bill's own day, not by the
  // recent payment.
  EXPECT_NEAR(meena["b3"].get<double>(), 600, 0.001);
  EXPECT_NEAR(meena["b1"].get<double>(), 80, 0.001);
  EXPECT_NEAR(meena["total"].get<double>(), 680, 0.001);
  EXPECT_EQ(meena["oldest"], daysAgo(100));
  // 5,000 and 5,000 and 700. The 700, at 70 days, sits alone in its band.
  EXPECT_NEAR(g["totals"]["payable"]["total"].get<double>(), 10700, 0.001);
  EXPECT_NEAR(g["totals"]["payable"]["b2"].get<double>(), 700, 0.001);
  EXPECT_EQ(g["msme"]["known"], 1);
  ASSERT_EQ(g["msme"]["suppliers"].size(), 1u);
  const json &bills = g["msme"]["suppliers"][0]["bills"];
  // The 40-day bill is owed too, but is not past 45 days; the 70-day bill is, but its supplier has
  // no Udyam number.
  ASSERT_EQ(bills.size(), 1u);
  EXPECT_EQ(bills[0]["ref"], "S-50");
  EXPECT_EQ(bills[0]["days"], 50);
  EXPECT_EQ(g["msme"]["suppliers"][0]["udyam"], "UDYAM-MH-01-0012345");

  // As at an earlier day: what was dated later does not count, and what was collected later was still owed.
  Answer before = svc().get("/api/accounting/ageing?asOf=" + daysAgo(45), t);
  const json &b = before.body["ageing"];
  // On that day the bill was 55 days old, hence the lower band, and the 400 had not come in. The
  // 80 was dated five days later, so it is left out.
  EXPECT_NEAR(b["receivables"][0]["total"].get<double>(), 1000, 0.001);
  EXPECT_NEAR(b["receivables"][0]["b1"].get<double>(), 1000, 0.001);
  // The older 5,000 bill and the 700; the other 5,000 bill came later. The older one was only five
  // days old then, so the MSME list is empty.
  EXPECT_NEAR(b["totals"]["payable"]["total"].get<double>(), 5700, 0.001);
  EXPECT_TRUE(b["msme"]["suppliers"].empty());
}

TEST_F(Bank, ASupplierPaymentOverSeveralPurchasesSitsOnItsOwnDaysAndMatchesTheBankLineOfItsSum) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  std::string bank = filed(svc(), "/api/accounts", {{"name", "Canara current"}, {"kind", "bank"}, {"openingBalance", 50000},
                                                    {"openingDate", "2025-04-01"}, {"isDefault", true}}, t, "account");
  // Files an unpaid purchase on credit, so what leaves the bank comes only from the payments made
  // below.
  auto bought = [&](const char *no, double total, const char *day) {
    return filed(svc(), "/api/purchases", {{"vendorName", "Shiva Pharma"}, {"billNo", no}, {"grandTotal", total},
                                           {"paidAmount", 0}, {"paymentMethod", "credit"}, {"billDate", day}, {"date", day}},
                 t, "purchase");
  };
  std::string opening = bought("OPENING", 2000, "2025-12-01"), a101 = bought("A-101", 1120, "2025-12-05"),
              a102 = bought("A-102", 1000, "2025-12-08");
  // Paid oldest first, one purchase after another: 3,000 on 11 Dec, 1,000 on 14 Dec.
  auto pay = [&](const std::string &purchase, double amount, const char *day) {
    // One leg per request, as a payment spread over purchases reaches the service. The ASSERT
    // below leaves just this lambda, not the test.
    Answer a = svc().post("/api/purchases/" + purchase + "/payment",
                          {{"legs", {{{"amount", amount}, {"method", "bank"}, {"account", bank}, {"date", day}}}}}, t);
    ASSERT_EQ(a.status, 200) << a.raw;
  };
  pay(opening, 2000, "2025-12-11");
  pay(a101, 1000, "2025-12-11");
  pay(a101, 120, "2025-12-14");
  // Leaves 120 of this purchase unpaid on purpose; it is paid after the matching to see whether
  // the matched lines hold.
  pay(a102, 880, "2025-12-14");

  // Each leg on its own day, and each day closes where the trial balance does.
  Answer ledger = svc().get("/api/accounting/account-ledger/" + bank + "?startDate=2025-12-01&endDate=2025-12-31", t);
  ASSERT_EQ(ledger.status, 200) << ledger.raw;
  std::vector<std::pair<std::string, double>> legs;
  for (const auto &r : ledger.body["ledger"]["rows"])
    legs.push_back({r["at"], r["out"]});
  // The vectors are compared in order, so the legs must also be listed in the order they were paid
  // within a day.
  EXPECT_EQ(legs, (std::vector<std::pair<std::string, double>>{
                      {"2025-12-11", 2000}, {"2025-12-11", 1000}, {"2025-12-14", 120}, {"2025-12-14", 880}}));
  // 50,000 less 3,000 is 47,000, and less the 1,000 of the later day 46,000.
  for (auto [day, closing] : {std::pair{"2025-12-11", 47000.0}, {"2025-12-14", 46000.0}}) {
    Answer upTo = svc().get("/api/accounting/account-ledger/" + bank + "?endDate=" + day, t);
    EXPECT_NEAR(upTo.body["ledger"]["closing"].get<double>(), closing, 0.001) << day;
    Answer tb = svc().get(std::string("/api/accounting/trial-balance?startDate=2025-04-01&endDate=") + day, t);
    // Stays 0 if the trial balance has no row for this account, which then fails the comparison
    // below.
    double books = 0;
    for (const auto &r : tb.body["trialBalance"]["rows"])
      if (r["key"] == "acct:" + bank)
        books = r["closing"];
    EXPECT_NEAR(books, closing, 0.001) << day;
  }

  // The bank writes each payment once. Newest first, the 1,000 could also be
  // A-101's 11 Dec leg until the 3,000 takes that: then it is offered, and matched by hand.
  const std::string path = "/api/accounts/" + bank + "/statement";
  json thousand = {{"date", "14/12/2025"}, {"description", "NEFT SHIVA PHARMA"}, {"debit", "1,000.00"}, {"balance", "46,000.00"}};
  json threeThousand = {{"date", "11/12/2025"}, {"description", "NEFT SHIVA PHARMA"}, {"debit", "3,000.00"}, {"balance", "47,000.00"}};
  Answer in = svc().post(path, {{"lines", {thousand, threeThousand}}}, t);
  ASSERT_EQ(in.status, 200) << in.raw;
  // 11 December is exactly three days before the 14th, so the 1,000 has two candidates when its
  // turn comes: that single leg, or 120 and 880 together. It is left open, and the 3,000 is
  // matched after it.
  EXPECT_EQ(in.body["matched"], 1);
  Answer read = svc().get(path + "?startDate=2025-12-01&endDate=2025-12-31", t);
  ASSERT_EQ(read.status, 200) << read.raw;
  const json *three = lineOf(read.body["lines"], -3000), *one = lineOf(read.body["lines"], -1000);
  ASSERT_TRUE(three && one);
  EXPECT_EQ((*three)["status"], "matched");
  EXPECT_EQ((*three)["match"]["at"], "2025-12-11");
  // The match covers 2,000 and 1,000 from two purchases, and its description joins both.
  EXPECT_EQ((*three)["match"]["what"], "Purchase OPENING + Purchase A-101");
  // Suggestions are worked out against what is still free: the 3,000 has used up the 11 December
  // leg, so one choice is left.
  ASSERT_EQ((*one)["suggestions"].size(), 1u) << read.raw;
  EXPECT_EQ((*one)["suggestions"][0]["at"], "2025-12-14");
  Answer hand = svc().put("/api/accounts/statement/" + (*one)["_id"].get<std::string>() + "/match",
                          {{"key", (*one)["suggestions"][0]["key"]}}, t);
  ASSERT_EQ(hand.status, 200) << hand.raw;
  // A leg of a payment matched already cannot be matched again on its own.
  Answer twice = svc().post(path, {{"lines", {{{"date", "11/12/2025"}, {"description", "DUP"}, {"debit", "2,000.00"}}}}}, t);
  // The 2,000 equals the first purchase's leg to the rupee and the day, but that leg already
  // belongs to the 3,000 line.
  EXPECT_EQ(twice.body["matched"], 0);

  // A later payment on a matched purchase leaves the matched lines as they were.
  Answer more = svc().post("/api/purchases/" + a102 + "/payment",
                           {{"legs", {{{"amount", 120}, {"method", "bank"}, {"account", bank}, {"date", "2025-12-16"}}}}}, t);
  ASSERT_EQ(more.status, 200) << more.raw;
  // Ends on the 15th to keep the 16 December payment out, as that one has no bank line and would
  // show among the unmatched book entries.
  read = svc().get(path + "?startDate=2025-12-01&endDate=2025-12-15", t);
  for (double amount : {-3000.0, -1000.0}) {
    const json *l = lineOf(read.body["lines"], amount);
    ASSERT_TRUE(l) << amount;
    EXPECT_EQ((*l)["status"], "matched") << amount;
    EXPECT_FALSE((*l)["stale"].get<bool>()) << amount;
  }
  EXPECT_TRUE(read.body["book"].empty()) << read.body["book"].dump();
  // Both come to 46,000, the balance printed on the 14 December line.
  EXPECT_NEAR(read.body["summary"]["statementBalance"].get<double>(), read.body["summary"]["bookBalance"].get<double>(), 0.001);

  // The same two lines in the bank's own order are matched by themselves.
  ASSERT_EQ(svc().del(path + "/batch/" + in.body["batch"].get<std::string>(), t).status, 200);
  in = svc().post(path, {{"lines", {threeThousand, thousand}}}, t);
  // Now the 3,000 takes the 11 December legs first, so the 1,000 meets a single candidate and
  // needs no hand.
  EXPECT_EQ(in.body["matched"], 2) << in.raw;
}

TEST_F(Bank, AMatchFiledWhileAPurchasesPaymentsSatOnItsFirstDayStaysMatched) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  std::string bank = bankAccount(svc(), t, "Axis current", 10000);
  std::string bought = filed(svc(), "/api/purchases", {{"vendorName", "Om Agencies"}, {"billNo", "OM-7"}, {"grandTotal", 800},
                                                      {"paidAmount", 0}, {"paymentMethod", "credit"}, {"billDate", "2025-12-01"}},
                             t, "purchase");
  // Two payments on different days that together make the 800 of the bank line below.
  for (auto [amount, day] : {std::pair{500.0, "2025-12-11"}, {300.0, "2025-12-12"}})
    ASSERT_EQ(svc().post("/api/purchases/" + bought + "/payment",
                         {{"legs", {{{"amount", amount}, {"method", "bank"}, {"account", bank}, {"date", day}}}}}, t).status, 200);
  const std::string path = "/api/accounts/" + bank + "/statement";
  Answer in = svc().post(path, {{"lines", {{{"date", "12/12/2025"}, {"description", "CHQ 4411"}, {"debit", "800.00"}}}}}, t);
  ASSERT_EQ(in.status, 200) << in.raw;
  // Read after both payments, so the match written below carries the purchase's present updatedAt.
  Answer purchase = svc().get("/api/purchases/" + bought, t);
  // The match as it was filed when the purchase was one entry of both payments on 11 Dec.
  json match = {{"key", "purchases:" + bought}, {"what", "Purchase OM-7"}, {"docType", "Purchase"}, {"at", "2025-12-11"},
                {"by", "hand"}, {"amount", -800}, {"updatedAt", purchase.body["purchase"]["updatedAt"]}};
  // json() makes SQLite store the match as an object; without it the field would hold plain text.
  // The batch picks out the one line just imported. The match sits in a single-quoted literal, so
  // a value with an apostrophe would break the statement.
  writeDb(svc(), "UPDATE records SET doc = json_set(doc, '$.status', 'matched', '$.match', json('" + match.dump() +
                     "')) WHERE coll = 'bank-lines' AND json_extract(doc, '$.batch') = '" + in.body["batch"].get<std::string>() + "'");

  Answer read = svc().get(path, t);
  ASSERT_EQ(read.status, 200) << read.raw;
  const json *l = lineOf(read.body["lines"], -800);
  ASSERT_TRUE(l);
  // The stored key names the whole purchase and a single day, yet it must still hold for both
  // payments: 500 and 300 make its 800.
  EXPECT_EQ((*l)["status"], "matched");
  EXPECT_FALSE((*l)["stale"].get<bool>());
  // An empty list shows that the one match accounts for both legs, the 12 December one included.
  EXPECT_TRUE(read.body["book"].empty()) << read.body["book"].dump();
}
