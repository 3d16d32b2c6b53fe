// The vouchers and ledgers read what each document's last write left: an
// altered or deleted bill or voucher moves in them at once, and a database
// filed before the service kept its voucher heads reads exactly as before.
#include "books_year.h"
#include "shared_service.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>

using namespace svctest;

namespace {

// The test signs up a shop of its own on the service behind svc(), so its exact row counts hold
// whatever documents other shops have.
class Readings : public SharedService<Readings> {};

const std::string kDay = "startDate=2025-06-10&endDate=2025-06-10";

// A failed read is recorded with EXPECT, because gtest's fatal ASSERT cannot be used in a function
// that returns a value; the test goes on with whatever the body held.
json vouchers(ServiceProcess &svc, const std::string &t) {
  Answer a = svc.get("/api/accounting/vouchers?" + kDay, t);
  EXPECT_EQ(a.status, 200) << a.raw;
  return a.body["vouchers"];
}

// The party goes into the URL as given, so a name with a space has to come already
// percent-encoded, as "asha%20rao" does below.
json ledger(ServiceProcess &svc, const std::string &t, const std::string &party) {
  Answer a = svc.get("/api/accounting/ledger-vouchers?ledger=debtors&withAdvance=1&party=" + party + "&" + kDay, t);
  EXPECT_EQ(a.status, 200) << a.raw;
  return a.body["ledger"];
}

// The voucher of that document.
json of(const json &vouchers, const std::string &id) {
  for (const auto &v : vouchers)
    if (v["source"]["id"] == id)
      return v;
  // Null rather than an exception: indexing the returned null gives null again, so a missing
  // voucher shows up as a failed comparison in the test.
  return nullptr;
}

} // namespace

TEST_F(Readings, AnAlteredOrDeletedDocumentMovesInTheVouchersAndTheLedger) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  std::string bill = post(svc(), "/api/invoices", sold(svc(), t, {{"customerName", "Asha"}, {"invoiceId", "INV-7"}, {"grandTotal", 500},
                                                   {"gst", 0}, {"paymentMethod", "credit"}, {"date", "2025-06-10"}}), t, "invoice");
  std::string pay = post(svc(), "/api/payments", {{"direction", "received"}, {"partyKind", "customer"}, {"partyName", "Asha"},
                                                  {"amount", 200}, {"method", "cash"}, {"date", "2025-06-10"}}, t, "payment");
  ASSERT_EQ(ledger(svc(), t, "Asha")["rows"].size(), 2u);

  ASSERT_EQ(svc().put("/api/invoices/" + bill, versioned(svc(), "/api/invoices/" + bill, t, sold(svc(), t, {{"customerName", "Asha Rao"}, {"invoiceId", "INV-8"}, {"grandTotal", 650}})), t).status, 200);
  ASSERT_EQ(svc().put("/api/payments/" + pay, versioned(svc(), "/api/payments/" + pay, t, {{"partyName", "Asha Rao"}, {"amount", 250}}), t).status, 200);
  json v = vouchers(svc(), t);
  ASSERT_EQ(v.size(), 2u) << v;
  EXPECT_EQ(of(v, bill)["particulars"], "Asha Rao");
  EXPECT_EQ(of(v, bill)["vchNo"], "INV-8");
  EXPECT_EQ(of(v, bill)["debit"], 650);
  EXPECT_EQ(of(v, pay)["particulars"], "Asha Rao");
  EXPECT_EQ(of(v, pay)["credit"], 250);
  // Both documents carried "Asha" until the two edits, so a ledger that kept the old name would
  // still show rows here.
  EXPECT_EQ(ledger(svc(), t, "Asha")["rows"].size(), 0u);
  json moved = ledger(svc(), t, "asha%20rao");
  ASSERT_EQ(moved["rows"].size(), 2u) << moved;
  // Both rows fall on the same day and their order is not under test, so INV-8 may be in either.
  EXPECT_TRUE(moved["rows"][0]["vchNo"] == "INV-8" || moved["rows"][1]["vchNo"] == "INV-8") << moved;
  // 650 billed less 250 received; the first figures, 500 and 200, would have left 300.
  EXPECT_EQ(moved["closing"], 400);
  Answer pb = svc().get("/api/accounting/party-balances?ledger=debtors&" + kDay, t);
  ASSERT_EQ(pb.body["parties"]["rows"].size(), 1u) << pb.raw;
  EXPECT_EQ(pb.body["parties"]["rows"][0]["party"], "Asha Rao");

  ASSERT_EQ(svc().del(atVersion(svc(), "/api/invoices/" + bill, t), t).status, 200);
  v = vouchers(svc(), t);
  ASSERT_EQ(v.size(), 1u) << v;
  EXPECT_EQ(v[0]["source"]["id"], pay);
  ASSERT_EQ(svc().del(atVersion(svc(), "/api/payments/" + pay, t), t).status, 200);
  EXPECT_EQ(vouchers(svc(), t).size(), 0u);
  EXPECT_EQ(ledger(svc(), t, "asha%20rao")["rows"].size(), 0u);
}

TEST(ReadingsOfAnOlderDatabase, ReadAsTheyDidBeforeTheHeadsWereKept) {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/nurvo-old-books-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::filesystem::path dir = tmpl;
  const std::string db = (dir / "books.db").string();
  const std::string year = "startDate=2025-04-01&endDate=2026-03-31", half = "startDate=2025-09-01&endDate=2026-02-28";
  // The positions matter: before[0] and before[5] are checked by index below, so a read inserted
  // ahead of them shifts those checks.
  const std::vector<std::string> reads = {
      "/api/accounting/vouchers?startDate=2025-06-01&endDate=2025-06-30",
      "/api/accounting/vouchers?startDate=2025-09-01&endDate=2025-10-31",
      "/api/accounting/ledger-vouchers?ledger=debtors&" + half,
      "/api/accounting/ledger-vouchers?ledger=creditors&" + year,
      "/api/accounting/ledger-vouchers?ledger=debtors&party=meena&withAdvance=1&" + half,
      "/api/accounting/ledger-vouchers?ledger=creditors&party=Mehta%20Pharma&" + half,
      "/api/accounting/party-balances?ledger=debtors&" + half,
  };
  std::vector<std::string> before;
  std::string t;
  {
    // The scope ends the first service before the file is opened with sqlite3, since the
    // destructor waits for the process to exit.
    ServiceProcess svc({"--db", db});
    t = signUp(svc).access;
    seedYear(svc, t);
    for (const auto &r : reads) {
      Answer a = svc.get(r, t);
      ASSERT_EQ(a.status, 200) << r << " " << a.raw;
      before.push_back(a.raw);
    }
  }
  // Two empty answers would also be equal, so these checks make sure the reads found something to
  // compare.
  ASSERT_NE(before[0].find("\"Meena\""), std::string::npos) << before[0];
  ASSERT_NE(before[5].find("\"vchNo\":\"2025-10-09\""), std::string::npos) << before[5];
  // The database as the service left it before it kept the heads.
  sqlite3 *raw = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(raw, "DROP TABLE IF EXISTS doc_heads; DROP INDEX IF EXISTS postings_ledger;", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(raw);
  {
    ServiceProcess svc({"--db", db});
    // Whole raw answers are compared, so a changed field order fails as well as a changed amount.
    for (size_t i = 0; i < reads.size(); i++)
      EXPECT_EQ(svc.get(reads[i], t).raw, before[i]) << reads[i];
  }
  std::filesystem::remove_all(dir);
}
