// One ledger's vouchers and the parties' shares, over a seeded year: every
// figure agrees with the trial balance, a party's advance shows only when
// asked, and the ageing's bills add up to each customer's total.
#include "books_year.h"
#include "shared_service.h"

#include <gtest/gtest.h>

#include <map>

using namespace svctest;

namespace {

// Checks the accounting reports against one another over HTTP: ledger vouchers against the trial
// balance, party balances against their ledgers, and ageing bills against each party's total. Most
// tests seed or file documents in a newly signed-up shop, then read the same figures by two routes
// and compare them. Some start a second service on the same database file with --few-rows 0, so
// that both ways of reading a ledger's lines must give the same answer. The last test goes the
// other way and checks that amounts past the bound are refused and leave the books unchanged.
class Ledgers : public SharedService<Ledgers> {};

// Percent-encodes a value for a query string, byte by byte, so UTF-8 names pass through as well.
// The plus in +05:30 has to become %2B, since a bare plus in a query is commonly read as a space.
std::string enc(const std::string &s) {
  std::string out;
  // Taking each byte as unsigned matters twice: isalnum is undefined for negative values, and a
  // negative char would print as more than two hex digits.
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.')
      out += static_cast<char>(c);
    else {
      // Room for the percent sign, two hex digits and the closing null.
      char b[4];
      std::snprintf(b, sizeof b, "%%%02X", c);
      out += b;
    }
  }
  return out;
}

json ledgerOf(ServiceProcess &svc, const std::string &t, const std::string &query) {
  Answer a = svc.get("/api/accounting/ledger-vouchers?" + query, t);
  // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that returns
  // a value. A failed read is reported with its query, and the caller still carries on with
  // whatever came back.
  EXPECT_EQ(a.status, 200) << query << " " << a.raw;
  return a.body["ledger"];
}

} // namespace

TEST_F(Ledgers, EveryLedgerAndEveryPartyAgreesWithTheTrialBalance) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  seedYear(svc(), t);
  // The local start of each day, as the keyboard look asks; a period mid-year so that openings carry.
  const std::string qs = "startDate=" + enc("2025-07-01T00:00:00+05:30") + "&endDate=" + enc("2026-02-28T00:00:00+05:30");
  Answer tb = svc().get("/api/accounting/trial-balance?" + qs, t);
  ASSERT_EQ(tb.status, 200) << tb.raw;
  // Guards the loop below, which would pass without checking anything if the trial balance came
  // back empty.
  ASSERT_GT(tb.body["trialBalance"]["rows"].size(), 15u);
  for (const auto &row : tb.body["trialBalance"]["rows"]) {
    std::string key = row["key"];
    json l = ledgerOf(svc(), t, "ledger=" + enc(key) + "&" + qs);
    double debit = 0, credit = 0;
    // The rows are added up here independently, so the ledger's own totals are tested against its
    // vouchers and not only against the trial balance.
    for (const auto &v : l["rows"]) {
      debit += v["debit"].get<double>();
      credit += v["credit"].get<double>();
    }
    EXPECT_NEAR(l["opening"].get<double>(), row["opening"].get<double>(), 0.001) << key;
    EXPECT_NEAR(l["totals"]["debit"].get<double>(), debit, 0.001) << key;
    EXPECT_NEAR(l["totals"]["credit"].get<double>(), credit, 0.001) << key;
    // Balances are signed with debit as positive: an opening of 100 with 50 debited and 30
    // credited must close at 120, and a ledger in credit closes below zero.
    EXPECT_NEAR(l["opening"].get<double>() + debit - credit, l["closing"].get<double>(), 0.001) << key;
    EXPECT_NEAR(l["closing"].get<double>(), row["closing"].get<double>(), 0.001) << key;
  }

  // The parties add up to their ledger, and each party's own ledger (its advance with it) to its row.
  std::map<std::string, double> closing;
  for (const auto &row : tb.body["trialBalance"]["rows"])
    closing[row["key"]] = row["closing"].get<double>();
  for (std::string key : {"debtors", "creditors"}) {
    Answer pb = svc().get("/api/accounting/party-balances?ledger=" + key + "&" + qs, t);
    ASSERT_EQ(pb.status, 200) << pb.raw;
    double sum = 0;
    for (const auto &p : pb.body["parties"]["rows"]) {
      sum += p["closing"].get<double>();
      // withAdvance=1 is needed for the two to agree, because the party's row already counts money
      // paid on account, which the ledger leaves out unless asked.
      json l = ledgerOf(svc(), t, "ledger=" + key + "&party=" + enc(p["party"]) + "&withAdvance=1&" + qs);
      EXPECT_NEAR(l["closing"].get<double>(), p["closing"].get<double>(), 0.001) << key << " " << p["party"];
    }
    // Without at least one party, a zero sum could match a zero closing and the check would prove
    // nothing.
    EXPECT_GE(pb.body["parties"]["rows"].size(), 1u) << key;
    EXPECT_NEAR(sum, closing[key], 0.001) << key;
  }

  // A sale's row names the buyer and carries the other side of the bill.
  json sales = ledgerOf(svc(), t, "ledger=sales&" + qs);
  ASSERT_FALSE(sales["rows"].empty());
  const json &first = sales["rows"][0];
  EXPECT_EQ(first["particulars"], "Meena");
  EXPECT_EQ(first["vchType"], "Sales");
  EXPECT_EQ(first["source"]["type"], "Invoice");
  bool debtors = false;
  // The buyer has to appear by name among the detail lines, wherever in the list that line stands.
  for (const auto &d : first["detail"])
    debtors = debtors || d["name"] == "Meena";
  EXPECT_TRUE(debtors) << first.dump();
}

TEST_F(Ledgers, ALedgerReadInOnePassAnswersAsOneReadDocumentByDocument) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  seedYear(svc(), t);
  // The same database, where every ledger's other sides come from one pass over the period's lines.
  ServiceProcess onePass({"--db", svc().dbFile().string(), "--few-rows", "0"});
  const std::string year = "startDate=2025-04-01&endDate=2026-03-31";
  // The start carries a time and offset while the end is a bare date, so both forms of bound are
  // compared between the two services.
  const std::string mid = "startDate=" + enc("2025-07-01T00:00:00+05:30") + "&endDate=2026-02-28";
  Answer tb = svc().get("/api/accounting/trial-balance?" + year, t);
  ASSERT_EQ(tb.status, 200) << tb.raw;
  int withRows = 0;
  for (const auto &row : tb.body["trialBalance"]["rows"])
    for (const std::string &when : {year, mid}) {
      const std::string q = "/api/accounting/ledger-vouchers?ledger=" + enc(row["key"]) + "&" + when;
      Answer a = svc().get(q, t), b = onePass.get(q, t);
      ASSERT_EQ(a.status, 200) << q << " " << a.raw;
      // Compares the raw text, so the order of rows, the order of fields and the printing of
      // numbers must match too, not just the values.
      EXPECT_EQ(a.raw, b.raw) << q;
      // Counts pairs of ledger and period that returned rows. The check after the loop then shows
      // that the matches weren't mostly between empty answers.
      withRows += !a.body["ledger"]["rows"].empty();
    }
  EXPECT_GT(withRows, 20);
}

TEST_F(Ledgers, AReceiptOnAccountShowsOnTheCustomersLedgerOnlyWithItsAdvance) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  post(svc(), "/api/invoices", sold(svc(), t, {{"customerName", "Ravi Kumar"}, {"date", day(5, 2)}, {"grandTotal", 1000}, {"gst", 0},
                                {"paymentMethod", "credit"}}), t, "invoice");
  // No allocations are sent, so the 400 isn't tied to the bill and stands as the customer's
  // advance.
  post(svc(), "/api/payments", {{"direction", "received"}, {"partyKind", "customer"}, {"partyName", "Ravi Kumar"},
                                {"amount", 400}, {"method", "cash"}, {"date", day(5, 9)}}, t, "payment");
  // Spelled in lower case with two spaces on purpose: the party must still be found as Ravi Kumar.
  const std::string qs = "startDate=2025-05-01&endDate=2025-05-31&party=" + enc("ravi  kumar");
  json without = ledgerOf(svc(), t, "ledger=debtors&" + qs);
  json with = ledgerOf(svc(), t, "ledger=debtors&withAdvance=1&" + qs);
  EXPECT_EQ(without["rows"].size(), 1u) << without.dump();
  EXPECT_NEAR(without["closing"].get<double>(), 1000, 0.001);
  // The receipt comes second, dated a week after the bill, and brings the closing from 1000 down
  // to 600.
  ASSERT_EQ(with["rows"].size(), 2u) << with.dump();
  EXPECT_EQ(with["rows"][1]["vchType"], "Receipt");
  EXPECT_NEAR(with["rows"][1]["credit"].get<double>(), 400, 0.001);
  EXPECT_NEAR(with["closing"].get<double>(), 600, 0.001);

  Answer pb = svc().get("/api/accounting/party-balances?ledger=debtors&startDate=2025-05-01&endDate=2025-05-31", t);
  ASSERT_EQ(pb.body["parties"]["rows"].size(), 1u) << pb.raw;
  // Compares the whole row, so an added or missing field fails as well. The 400 is counted here
  // without withAdvance being asked for.
  EXPECT_EQ(pb.body["parties"]["rows"][0], json({{"party", "Ravi Kumar"}, {"opening", 0.0}, {"debit", 1000.0},
                                                 {"credit", 400.0}, {"closing", 600.0}}));

  // A party narrows only the party ledgers; either key of the books opens both paths to staff.
  EXPECT_EQ(svc().get("/api/accounting/ledger-vouchers?ledger=sales&party=Ravi", t).status, 400);
  Answer added = svc().post("/api/staff", {{"name", "Asha"}, {"phone", "9000000081"}, {"password", "pass1"},
                                           {"permissions", {"reports"}}}, t);
  ASSERT_EQ(added.status, 201) << added.raw;
  // Staff sign in with the owner's phone beside their own. This login was given only the reports
  // permission, and that is enough for both accounting paths.
  Answer in = svc().post("/api/staff/login", {{"ownerPhone", shop.phone}, {"staffPhone", "9000000081"}, {"password", "pass1"}});
  ASSERT_EQ(in.status, 200) << in.raw;
  EXPECT_EQ(svc().get("/api/accounting/ledger-vouchers?ledger=debtors&" + qs, in.body["accessToken"]).status, 200);
  EXPECT_EQ(svc().get("/api/accounting/party-balances?ledger=debtors", in.body["accessToken"]).status, 200);
}

TEST_F(Ledgers, TheAgeingsBillsAddUpAndDeletedNumbersKeepToTheirPeriod) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  seedYear(svc(), t);
  Answer ag = svc().get("/api/accounting/ageing?asOf=2026-03-31", t);
  ASSERT_EQ(ag.status, 200) << ag.raw;
  for (const char *side : {"receivables", "payables"}) {
    ASSERT_FALSE(ag.body["ageing"][side].empty()) << side;
    for (const auto &p : ag.body["ageing"][side]) {
      double sum = 0;
      std::string last;
      for (const auto &b : p["bills"]) {
        sum += b["due"].get<double>();
        // The dates are compared as text, which follows time order only while they share one
        // year-first format. The empty starting value sorts before any date, and bills with equal
        // dates are allowed.
        EXPECT_LE(last, b["at"].get<std::string>()) << "oldest first";
        last = b["at"];
      }
      EXPECT_NEAR(sum, p["total"].get<double>(), 0.001) << side << " " << p["name"];
    }
  }
  const json &meena = ag.body["ageing"]["receivables"][0];
  EXPECT_EQ(meena["bills"][0]["what"], "Credit bill");
  EXPECT_FALSE(meena["bills"][0]["ref"].get<std::string>().empty());

  // A bill settled by a voucher dated in May is paid as at May, whenever the voucher was filed.
  std::string may = post(svc(), "/api/invoices", sold(svc(), t, {{"customerName", "Kavya"}, {"date", day(5, 2)}, {"grandTotal", 400},
                                                  {"paymentMethod", "credit"}}), t, "invoice");
  post(svc(), "/api/payments", {{"direction", "received"}, {"partyKind", "customer"}, {"partyName", "Kavya"}, {"amount", 400},
                                {"method", "cash"}, {"date", day(5, 9)},
                                {"allocations", json::array({{{"kind", "invoice"}, {"bill", may}, {"amount", 400}}})}}, t, "payment");
  // The bill is dated 2 May and the voucher 9 May. As at the 8th Kavya still owes and is listed;
  // as at the 31st nothing is due and she must be gone.
  for (const auto &[asOf, owed] : {std::pair<std::string, bool>{day(5, 8), true}, {day(5, 31), false}}) {
    Answer a = svc().get("/api/accounting/ageing?asOf=" + asOf, t);
    bool listed = false;
    for (const auto &p : a.body["ageing"]["receivables"])
      listed = listed || p["name"] == "Kavya";
    EXPECT_EQ(listed, owed) << asOf;
  }

  // Two bills deleted, one in June and one in August: each period sees its own.
  std::string june = post(svc(), "/api/invoices", sold(svc(), t, {{"customerName", "X"}, {"date", day(6, 20)}, {"grandTotal", 50},
                                                   {"paymentMethod", "cash"}}), t, "invoice");
  // 20:00 UTC on 1 August is 01:30 on the 2nd at +05:30. The cases below therefore expect this
  // bill under 2 August and none under the 1st, which fails if days are cut in UTC.
  std::string aug = post(svc(), "/api/invoices", sold(svc(), t, {{"customerName", "Y"}, {"date", day(8, 1, "T20:00:00.000Z")},
                                                  {"grandTotal", 60}, {"paymentMethod", "cash"}}), t, "invoice");
  ASSERT_EQ(svc().del(atVersion(svc(), "/api/invoices/" + june, t), t).status, 200);
  ASSERT_EQ(svc().del(atVersion(svc(), "/api/invoices/" + aug, t), t).status, 200);
  // The periods go by the bill's own date. Both bills are deleted moments apart in this test, yet
  // June finds one of them and September onwards finds none.
  struct Case {
    const char *query;
    size_t count;
  } cases[] = {{"", 2}, {"?from=2025-06-01&to=2025-06-30", 1}, {"?from=2025-08-02&to=2025-08-02", 1},
               {"?from=2025-08-01&to=2025-08-01", 0}, {"?from=2025-09-01", 0}};
  for (const auto &c : cases) {
    Answer a = svc().get(std::string("/api/invoices/cancelled") + c.query, t);
    ASSERT_EQ(a.status, 200) << a.raw;
    EXPECT_EQ(a.body["cancelled"].size(), c.count) << c.query;
  }
  // A date with the right shape that isn't in the calendar is refused, not rolled on into March.
  EXPECT_EQ(svc().get("/api/invoices/cancelled?from=2025-02-30", t).status, 400);
}

TEST_F(Ledgers, ADaysRowsStandInFilingOrderHoweverTheirBillsWereEditedSince) {
  // An edit files a bill's lines again, after those of bills filed later the same day: the rows
  // still stand as the bills were first filed, each read on the ledger and on the party's ledger,
  // with its lines read in one pass and document by document.
  struct Case {
    const char *name;
    std::vector<int> edited; // which of the day's three bills, in the order edited
  } cases[] = {{"none edited", {}}, {"the first edited", {0}}, {"the middle edited", {1}},
               {"each edited, the last first", {2, 1, 0}}};
  for (const auto &c : cases) {
    // Each case has its own shop, so bills from an earlier case can't turn up in this one's order.
    Shop shop = signUp(svc());
    const std::string &t = shop.access;
    auto bill = [&](const std::string &date, int amount) {
      return post(svc(), "/api/invoices", sold(svc(), t, {{"customerName", "Ravi"}, {"date", date}, {"grandTotal", amount}, {"gst", 0},
                                           {"paymentMethod", "credit"}}), t, "invoice");
    };
    // A braced list is evaluated from left to right, so the three bills are filed in the order
    // 100, 200, 300. The expected order depends on that.
    std::vector<std::string> day10 = {bill(day(6, 10), 100), bill(day(6, 10), 200), bill(day(6, 10), 300)};
    // Filed last but dated a day earlier, so it must come first: the date decides before the
    // filing order does.
    std::string day9 = bill(day(6, 9), 400);
    std::map<std::string, double> amount = {{day10[0], 100}, {day10[1], 200}, {day10[2], 300}, {day9, 400}};
    for (int i : c.edited) {
      // Each edit changes the amount by 1, so 100 becomes 101. A row that still showed the lines
      // from before the edit would fail the amount check below.
      amount[day10[i]] += 1;
      Answer e = svc().put("/api/invoices/" + day10[i], versioned(svc(), "/api/invoices/" + day10[i], t, sold(svc(), t, {{"grandTotal", amount[day10[i]]}})), t);
      ASSERT_EQ(e.status, 200) << c.name << " " << e.raw;
    }
    const std::vector<std::string> filed = {day9, day10[0], day10[1], day10[2]};
    ServiceProcess onePass({"--db", svc().dbFile().string(), "--few-rows", "0"});
    for (ServiceProcess *s : {&svc(), &onePass})
      for (const char *q : {"ledger=sales", "ledger=debtors&party=ravi"}) {
        json l = ledgerOf(*s, t, std::string(q) + "&startDate=2025-06-01&endDate=2025-06-30");
        std::vector<std::string> order;
        for (const auto &row : l["rows"]) {
          order.push_back(row["doc"]["id"]);
          // Sales and debtors carry a bill on opposite sides, so adding debit and credit gives its
          // amount on either ledger.
          EXPECT_NEAR(row["debit"].get<double>() + row["credit"].get<double>(), amount[order.back()], 0.001)
              << c.name << " " << q;
        }
        EXPECT_EQ(order, filed) << c.name << " " << q;
      }
  }
}

// Past what a line of the counter can be worth (99,999 at ₹10,00,000), a figure
// is refused with a sentence by every way that files money, and nothing is
// filed; at the bound it is taken.
TEST_F(Ledgers, AnAmountPastTheCountersBoundIsRefusedByEveryWayIn) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  // The bound is 99,99,90,00,000, the figure the refusal quotes. At that size a double still holds
  // steps far finer than a paisa, so most + 0.01 really is a different number from most.
  const double huge = 1e40, most = 99999.0 * 1000000.0;
  const std::string dolo = onShelf(svc(), t, "Dolo 650");
  auto bill = [&dolo](double v) {
    return json{{"customerName", "Walk-in"}, {"paymentMethod", "cash"}, {"subtotal", v}, {"grandTotal", v},
                {"items", json::array({{{"productId", dolo}, {"productName", "Dolo 650"}, {"qty", 1}, {"price", v}, {"total", v}}})}};
  };
  // An ordinary bill gives the correction below something to edit, and gives the before and after
  // comparison something to hold.
  Answer kept = svc().post("/api/invoices", bill(100), t);
  ASSERT_EQ(kept.status, 201) << kept.raw;
  const std::string keptId = kept.body["invoice"]["_id"];
  const std::string words = "An amount above ₹99,99,90,00,000 is not taken — type the figure again.";
  // Each entry is a label for failures, then the method and path in one string, then the body to
  // send.
  const std::vector<std::pair<std::string, std::pair<std::string, json>>> ways = {
      {"a bill", {"POST /api/invoices", bill(huge)}},
      {"a bill just past the bound", {"POST /api/invoices", bill(most + 0.01)}},
      {"a bill corrected", {"PUT /api/invoices/" + keptId, bill(huge)}},
      {"a purchase", {"POST /api/purchases", {{"vendorName", "Bengal Pharma"}, {"billNo", "B-1"}, {"grandTotal", huge},
                                              {"subtotal", huge}, {"paymentMethod", "credit"}, {"items", json::array()}}}},
      {"an expense", {"POST /api/expenses", {{"title", "Rent"}, {"category", "Rent"}, {"amount", huge}, {"paymentMethod", "cash"}}}},
      {"a journal entry", {"POST /api/accounting/journal", {{"lines", json::array({{{"ledger", "capital"}, {"credit", huge}},
                                                                                  {{"ledger", "drawings"}, {"debit", huge}}})}}}},
      {"a money account's opening", {"POST /api/accounts", {{"name", "Huge Bank"}, {"kind", "bank"}, {"openingBalance", huge}}}},
  };
  const std::vector<std::pair<std::string, std::string>> lists = {
      {"/api/invoices?limit=50", "invoices"}, {"/api/purchases?limit=50", "purchases"},
      {"/api/expenses?limit=50", "expenses"}, {"/api/accounting/journal", "entries"}, {"/api/accounts", "accounts"}};
  // Reads every list that the refused requests could have added to. Entries are kept whole, so a
  // change inside the kept bill would show as well as an extra document.
  auto filed = [&] {
    std::vector<json> out;
    for (const auto &[path, key] : lists)
      out.push_back(svc().get(path, t).body[key]);
    return out;
  };
  const std::vector<json> before = filed();
  for (const auto &[what, way] : ways) {
    const auto &[line, body] = way;
    const std::string method = line.substr(0, line.find(' ')), path = line.substr(line.find(' ') + 1);
    // A correction goes through versioned first, as the edits in the test above do, so the refusal
    // checked here is the one for the amount.
    Answer a = method == "POST" ? svc().post(path, body, t) : svc().put(path, versioned(svc(), path, t, body), t);
    EXPECT_EQ(a.status, 400) << what << " " << a.raw;
    // The exact sentence is compared, so a 400 given for some other reason doesn't pass.
    EXPECT_EQ(a.body.value("message", ""), words) << what;
  }
  // Nothing of it was filed: the ₹100 bill stands as it was.
  EXPECT_EQ(filed(), before);
  // Shows that the lists were really read: two empty snapshots would also have been equal.
  EXPECT_EQ(before[0].size(), 1u);
  // At the bound itself the figure is taken: the counter's most strips at its highest rate.
  json atMost = bill(most);
  // bill() puts the whole sum on one strip. Splitting it into 99,999 strips at 10,00,000 keeps the
  // same total while quantity and rate each stay at the counter's own limit.
  atMost["items"][0]["qty"] = 99999;
  atMost["items"][0]["price"] = 1000000;
  EXPECT_EQ(svc().post("/api/invoices", atMost, t).status, 201);
}
