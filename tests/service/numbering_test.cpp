// Document numbers from the shop's counters, over real HTTP: the next number
// without taking it, a typed number, a number taken meanwhile, series of the
// shop's own, the counters' settings, and a medicine written from an old copy.
#include "shared_service.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <unistd.h>

using namespace svctest;

namespace {

// The fixture adds no members: its tests reach the service through svc(), which comes from
// SharedService instantiated on this very class. They sign up a new shop before filing, because
// the exact numbers expected below, INV-0001 first, hold only for a shop whose counters have not
// been used.
class Numbering : public SharedService<Numbering> {};

// One line of quantity 1 at price 30, so the grand total of 30 agrees with it. The merge is
// shallow: a key in `more` replaces the whole value, so passing "items" would drop the default
// line instead of adding to it.
json bill(const std::string &dolo, json more = json::object()) {
  json b = {{"items", json::array({{{"productId", dolo}, {"productName", "Dolo"}, {"qty", 1}, {"price", 30}}})}, {"grandTotal", 30}};
  b.update(more);
  return b;
}
// The answer must carry an invoice, since the lookup is on a const body and cannot add a missing
// key. Only a missing invoiceId turns into an empty string, which then fails the caller's
// comparison.
std::string numberOf(const Answer &a) { return a.body["invoice"].value("invoiceId", ""); }

TEST_F(Numbering, BillsAreNumberedFromTheShopsCounter) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  Answer peek = svc().get("/api/invoices/peek-number", t);
  ASSERT_EQ(peek.status, 200) << peek.raw;
  EXPECT_EQ(peek.body["invoiceNumber"], "INV-0001");
  EXPECT_EQ(peek.body["seq"], 1);
  // The second look has to give the same number as the first; the bill filed next then gets
  // INV-0001 too, which shows that neither look moved the counter.
  EXPECT_EQ(svc().get("/api/invoices/peek-number", t).body["invoiceNumber"], "INV-0001") << "a preview takes nothing";

  EXPECT_EQ(numberOf(svc().post("/api/invoices", bill(onShelf(svc(), t, "Dolo")), t)), "INV-0001");
  // The typed number is ahead of the counter: 1 is used, 5 is typed, so the next bill without a
  // number gets 6 and the numbers 2 to 4 are passed over.
  EXPECT_EQ(numberOf(svc().post("/api/invoices", bill(onShelf(svc(), t, "Dolo"), {{"invoiceId", "INV-0005"}}), t)), "INV-0005");
  EXPECT_EQ(numberOf(svc().post("/api/invoices", bill(onShelf(svc(), t, "Dolo")), t)), "INV-0006") << "the counter moves past a typed number";
  // A typed number outside the INV- pattern is kept and leaves the counter alone: the last number
  // was 6, and the next one handed out below is 7, not 8.
  EXPECT_EQ(numberOf(svc().post("/api/invoices", bill(onShelf(svc(), t, "Dolo"), {{"invoiceId", "OLD-7"}}), t)), "OLD-7");

  Answer taken = svc().post("/api/invoices", bill(onShelf(svc(), t, "Dolo"), {{"invoiceId", "INV-0005"}}), t);
  EXPECT_EQ(taken.status, 409);
  EXPECT_EQ(taken.body["message"], "Bill number INV-0005 is already used — type another number, or leave the box empty for the next one.");

  // A bill saved offline is filed under a new number where a typed one is refused. The refusal
  // above used nothing up, so it gets INV-0007, and `renumbered` names both numbers so the change
  // can be told.
  Answer offline = svc().post("/api/invoices", bill(onShelf(svc(), t, "Dolo"), {{"invoiceId", "INV-0005"}, {"offlineSaved", true}, {"clientRef", "nvq-a"}}), t);
  ASSERT_EQ(offline.status, 201) << offline.raw;
  EXPECT_EQ(numberOf(offline), "INV-0007");
  EXPECT_EQ(offline.body["renumbered"], json({{"was", "INV-0005"}, {"now", "INV-0007"}}));
  // The clientRef is the same as before, so no second bill is filed and no number taken. The
  // answer has no `renumbered` because nothing was changed this time.
  Answer again = svc().post("/api/invoices", bill(onShelf(svc(), t, "Dolo"), {{"invoiceId", "INV-0005"}, {"offlineSaved", true}, {"clientRef", "nvq-a"}}), t);
  EXPECT_EQ(numberOf(again), "INV-0007") << "the same filing sent again is the one on file";
  EXPECT_FALSE(again.body.contains("renumbered"));

  // Another shop counts from its own 1.
  Shop other = signUp(svc());
  EXPECT_EQ(numberOf(svc().post("/api/invoices", bill(onShelf(svc(), other.access, "Dolo")), other.access)), "INV-0001");
}

TEST_F(Numbering, SeriesOfTheShopsOwnAndTheirSettings) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  // With pad 3 the counter value 41 is written as 041, and the prefix goes in front as given,
  // slash included.
  Answer made = svc().post("/api/invoices/series", {{"name", "Wholesale"}, {"prefix", "WS/"}, {"pad", 3}, {"next", 41}}, t);
  ASSERT_EQ(made.status, 201) << made.raw;
  std::string id = made.body["series"]["id"];
  EXPECT_EQ(made.body["series"]["preview"], "WS/041");
  EXPECT_EQ(numberOf(svc().post("/api/invoices", bill(onShelf(svc(), t, "Dolo"), {{"series", id}}), t)), "WS/041");
  // The bill above took 41, so the look at this series shows 42. Without the series parameter the
  // route answers for the main counter, as in the test before.
  Answer peek = svc().get("/api/invoices/peek-number?series=" + id, t);
  EXPECT_EQ(peek.body["invoiceNumber"], "WS/042");
  EXPECT_EQ(peek.body["series"], id);
  EXPECT_EQ(numberOf(svc().post("/api/invoices", bill(onShelf(svc(), t, "Dolo")), t)), "INV-0001") << "main keeps its own counter";

  Answer list = svc().get("/api/invoices/series", t);
  // The main counter is listed along with the shop's own series and comes first, so one made
  // series gives two entries. The positions used below depend on that order.
  ASSERT_EQ(list.body["series"].size(), 2u);
  EXPECT_EQ(list.body["series"][0]["main"], true);
  EXPECT_EQ(list.body["series"][1]["preview"], "WS/042");

  // A prefix of spaces alone counts as no prefix and is refused.
  EXPECT_EQ(svc().post("/api/invoices/series", {{"name", "No prefix"}, {"prefix", "  "}}, t).status, 400);
  EXPECT_EQ(svc().del("/api/invoices/series/" + id, t).status, 200);
  // A bill naming a removed series is refused outright. It does not fall back to the main counter,
  // which would put it under a number nobody chose.
  Answer retired = svc().post("/api/invoices", bill(onShelf(svc(), t, "Dolo"), {{"series", id}}), t);
  EXPECT_EQ(retired.status, 400);
  EXPECT_EQ(retired.body["message"], "The bill series Wholesale (WS/) is not there any more — choose another series for this bill.");

  // Settings out of range are brought to the nearest limit and saved, not refused: 25 letters are
  // cut to 20, a pad of 14 becomes 10, and a next of -3 becomes 1.
  Answer set = svc().put("/api/invoices/number-settings",
                         {{"prefix", std::string(25, 'P')}, {"pad", 14}, {"next", -3}}, t);
  ASSERT_EQ(set.status, 200) << set.raw;
  EXPECT_EQ(set.body["prefix"], std::string(20, 'P'));
  EXPECT_EQ(set.body["pad"], 10);
  EXPECT_EQ(set.body["next"], 1);
  // Purchases keep settings of their own, so the prefix just saved for invoices must not show
  // here.
  EXPECT_EQ(svc().get("/api/purchases/number-settings", t).body["prefix"], "PUR-");

  Answer docs = svc().get("/api/numbering", t);
  ASSERT_EQ(docs.body["docs"].size(), 5u);
  EXPECT_EQ(docs.body["docs"][0]["doc"], "estimate");
  EXPECT_EQ(docs.body["docs"][0]["series"][0]["preview"], "QT-0001");
  // No pad is sent, so the four digits seen in QT-0001 stay and 42 becomes 0042. Fields left out
  // of the request keep their values.
  EXPECT_EQ(svc().put("/api/numbering/estimate", {{"prefix", "EST-"}, {"next", 42}}, t).body["series"]["preview"], "EST-0042");
  EXPECT_EQ(svc().put("/api/numbering/nonsense", {{"prefix", "X"}}, t).status, 404);
}

TEST_F(Numbering, AMedicineWrittenFromAnOlderCopyIsRefused) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  Answer made = svc().post("/api/products", {{"name", "Dolo"}, {"quantity", 10}}, t);
  std::string id = made.body["product"]["_id"];
  // This stamp stands for the copy both writers below start from. It is read once and kept, so the
  // second write still carries it after the first has changed the medicine.
  std::string seen = made.body["product"]["updatedAt"];
  Answer first = svc().put("/api/products/" + id, {{"quantity", 8}, {"updatedAt", seen}}, t);
  ASSERT_EQ(first.status, 200) << first.raw;
  // The write at quantity 8 gave the medicine a new stamp, so the same `seen` no longer matches.
  // The read that follows must show 8, not 9: a refused write leaves nothing behind.
  Answer stale = svc().put("/api/products/" + id, {{"quantity", 9}, {"updatedAt", seen}}, t);
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(stale.body["code"], "STALE");
  EXPECT_EQ(svc().get("/api/products/" + id, t).body["product"]["quantity"], 8);
  EXPECT_EQ(svc().put("/api/products/" + id, {{"quantity", 7}}, t).status, 200) << "a write naming no copy is taken as before";
}

// A deleted bill's number stays cancelled in the series: typed again it is
// refused as a live one is, and an offline bill carrying it is renumbered.
TEST_F(Numbering, ADeletedBillsNumberIsNotFiledAgain) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  Answer first = svc().post("/api/invoices", bill(onShelf(svc(), t, "Dolo")), t);
  ASSERT_EQ(numberOf(first), "INV-0001");
  // The steps below only mean something once the bill is really gone, so a failed delete ends the
  // test here.
  ASSERT_EQ(svc().del(atVersion(svc(), "/api/invoices/" + first.body["invoice"]["_id"].get<std::string>(), t), t).status, 200);

  Answer typed = svc().post("/api/invoices", bill(onShelf(svc(), t, "Dolo"), {{"invoiceId", "INV-0001"}}), t);
  EXPECT_EQ(typed.status, 409) << typed.raw;
  EXPECT_EQ(typed.body["message"], "Bill number INV-0001 belongs to a deleted bill and stays cancelled in the series — "
                                   "type another number, or leave the box empty for the next one.");
  // There is no clientRef this time: offlineSaved alone is enough for the bill to be renumbered.
  // The counter stood at 2, as the refused bill before it took no number.
  Answer offline = svc().post("/api/invoices", bill(onShelf(svc(), t, "Dolo"), {{"invoiceId", "INV-0001"}, {"offlineSaved", true}}), t);
  ASSERT_EQ(offline.status, 201) << offline.raw;
  EXPECT_EQ(offline.body["renumbered"], json({{"was", "INV-0001"}, {"now", "INV-0002"}}));
  // One deleted bill gives one entry; neither the refused attempt nor the renumbered bill adds
  // another.
  EXPECT_EQ(svc().get("/api/invoices/cancelled", t).body["cancelled"].size(), 1u);

  // Another shop's cancelled number is no concern of this one.
  Shop other = signUp(svc());
  EXPECT_EQ(numberOf(svc().post("/api/invoices", bill(onShelf(svc(), other.access, "Dolo"), {{"invoiceId", "INV-0001"}}), other.access)), "INV-0001");
}

// A number is the same bill's whatever its letters' case or the spaces around
// it: typed so, a live or a deleted bill's number is refused all the same.
TEST_F(Numbering, ANumberDifferingInCaseOrSpacesIsTaken) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  // Declared outside the loop so that the third bill can be deleted afterwards, leaving INV-0001
  // and INV-0002 live and INV-0003 cancelled. The cases below need both kinds.
  Answer last;
  for (int i = 0; i < 3; i++)
    last = svc().post("/api/invoices", bill(onShelf(svc(), t, "Dolo")), t);
  ASSERT_EQ(numberOf(last), "INV-0003");
  ASSERT_EQ(svc().del(atVersion(svc(), "/api/invoices/" + last.body["invoice"]["_id"].get<std::string>(), t), t).status, 200);

  // The message repeats the number without its outer spaces but in the case it was typed: "
  // inv-0003 " is reported as inv-0003, not as the INV-0003 on file.
  const struct { std::string typed, words; } cases[] = {
      {" inv-0003 ", "Bill number inv-0003 belongs to a deleted bill and stays cancelled in the series — "
                     "type another number, or leave the box empty for the next one."},
      {"inv-0002", "Bill number inv-0002 is already used — type another number, or leave the box empty for the next one."},
      {"  Inv-0001", "Bill number Inv-0001 is already used — type another number, or leave the box empty for the next one."},
  };
  for (const auto &c : cases) {
    Answer a = svc().post("/api/invoices", bill(onShelf(svc(), t, "Dolo"), {{"invoiceId", c.typed}}), t);
    EXPECT_EQ(a.status, 409) << c.typed << ": " << a.raw;
    EXPECT_EQ(a.body["message"], c.words) << c.typed;
  }
  // Three bills were filed and one deleted, which leaves two; a third here would mean one of the
  // refused bills was stored after all.
  EXPECT_EQ(svc().get("/api/invoices?limit=10", t).body["invoices"].size(), 2u) << "nothing more was filed";
  // An offline bill under such a number takes the next free one, as under the number itself.
  Answer offline = svc().post("/api/invoices", bill(onShelf(svc(), t, "Dolo"), {{"invoiceId", "inv-0002 "}, {"offlineSaved", true}}), t);
  ASSERT_EQ(offline.status, 201) << offline.raw;
  // Three numbers had been given out, so the next is 4. Deleting INV-0003 did not hand its number
  // back, and the refusals did not move the counter.
  EXPECT_EQ(numberOf(offline), "INV-0004");
  EXPECT_EQ(numberOf(svc().post("/api/invoices", bill(onShelf(svc(), t, "Dolo"), {{"invoiceId", "inv-0005"}}), t)), "inv-0005") << "a free number is kept as typed";
  // The lower-case inv-0005 still counts as number 5 of the series, so the counter goes on to 6
  // rather than offering 5 again.
  EXPECT_EQ(numberOf(svc().post("/api/invoices", bill(onShelf(svc(), t, "Dolo")), t)), "INV-0006") << "the counter passes it over";
}

// Whatever route leaves a number on a bill, the series finds it there, and a
// number a bill moved off is free again; a file kept before bills carried
// their numbers folded finds them all the same once the service starts on it.
TEST(NumbersOnFile, EveryRouteLeavesItsNumberWhereTheSeriesFindsIt) {
  // The process id in the name keeps two runs at the same time from working on one database file.
  const auto dir = std::filesystem::temp_directory_path() / ("nurvo-numbers-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "shop.db").string();
  const std::vector<std::string> env = {"NURVO_SERVICE_ACCESS_TTL=86400"};
  // Both are set in the first block and used by the lambdas, which hold them by reference, so
  // `filed`, `imported` and `checked` must not be called before that. They stay valid across
  // restarts because the shop and its medicine are in the file.
  std::string t, dolo;
  // It checks with EXPECT because an ASSERT returns without a value, which a lambda returning json
  // cannot do. A failed filing gives an empty object, so callers read an empty id instead of
  // hitting an exception.
  auto filed = [&](ServiceProcess &svc, json more) {
    Answer a = svc.post("/api/invoices", bill(dolo, more), t);
    EXPECT_EQ(a.status, 201) << more.dump() << " " << a.raw;
    return a.body.value("invoice", json::object());
  };
  // The clientRef is the same in both calls, which is what ties them to one bill: the first files
  // it as R-IMP-WAS, the second, with updateExisting, moves it to R-IMP. The skipped list is
  // checked as well, since a status of 200 does not show that the bill went in.
  auto imported = [&](ServiceProcess &svc, const std::string &number, bool correct) {
    json in = bill(dolo, {{"invoiceId", number}, {"clientRef", "past-1"}, {"date", "2026-04-02"}});
    in["items"][0]["total"] = 30;
    Answer a = svc.post("/api/import/vyapar", {{"invoices", {in}}, {"updateExisting", correct}}, t);
    EXPECT_EQ(a.status, 200) << a.raw;
    EXPECT_EQ(a.body.value("skipped", json::array()).size(), 0u) << a.raw;
  };
  {
    // The block bounds the life of this service, so it is gone before another one is started on
    // the same file.
    ServiceProcess svc({"--db", file}, env);
    Shop shop = signUp(svc);
    t = shop.access;
    dolo = onShelf(svc, t, "Dolo");
    filed(svc, {{"invoiceId", "R-NEW"}});
    filed(svc, {{"invoiceId", "R-REPLAY"}, {"offlineSaved", true}, {"clientRef", "queued-1"}});
    filed(svc, {{"invoiceId", "OB-R1"}, {"docType", "OPENING"}, {"customerName", "Ravi"}});
    // Filed under one number and then edited to another, so that R-CORR must be found afterwards
    // and R-CORR-WAS must be free.
    const json moved = filed(svc, {{"invoiceId", "R-CORR-WAS"}});
    const std::string path = "/api/invoices/" + moved.value("_id", "");
    Answer c = svc.put(path, versioned(svc, path, t, {{"invoiceId", "R-CORR"}}), t);
    ASSERT_EQ(c.status, 200) << c.raw;
    imported(svc, "R-IMP-WAS", false);
    imported(svc, "R-IMP", true);
    const json gone = filed(svc, {{"invoiceId", "R-DEL"}});
    ASSERT_EQ(svc.del(atVersion(svc, "/api/invoices/" + gone.value("_id", ""), t), t).status, 200);
  }
  const struct {
    std::string typed, words;
  } taken[] = {{"r-new", "is already used"},         {"r-replay", "is already used"}, {"ob-r1", "is already used"},
               {"r-corr", "is already used"},        {"r-imp", "is already used"},
               {"r-del", "belongs to a deleted bill"}};
  // The number gets a space in front and a zero-width space behind, which trimming plain spaces
  // would miss. Refused bills store nothing, so the same list can be run against the file twice.
  auto checked = [&](ServiceProcess &svc, const char *when) {
    for (const auto &k : taken) {
      Answer a = svc.post("/api/invoices", bill(dolo, {{"invoiceId", " " + k.typed + "\u200b"}}), t);
      EXPECT_EQ(a.status, 409) << when << " " << k.typed << ": " << a.raw;
      // Only a part of the message is compared, as the full text also contains the number. A
      // missing message reads as empty and fails the check.
      EXPECT_NE(a.body.value("message", "").find(k.words), std::string::npos) << when << " " << a.raw;
    }
  };
  {
    ServiceProcess svc({"--db", file}, env);
    checked(svc, "as filed:");
  }
  // The file as a service from before the folded numbers left it.
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  // The index has to go first, because SQLite will not drop a column that an index still uses.
  ASSERT_EQ(sqlite3_exec(db, "DROP INDEX records_number_key; ALTER TABLE records DROP COLUMN number_key", nullptr, nullptr, nullptr),
            SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
  {
    // With the column gone, these checks pass only if the service works the folded numbers out
    // again from the stored bills when it starts.
    ServiceProcess svc({"--db", file}, env);
    checked(svc, "from before:");
    // Numbers a bill moved off are free again.
    EXPECT_EQ(numberOf(svc.post("/api/invoices", bill(dolo, {{"invoiceId", "r-corr-was"}}), t)), "r-corr-was");
    EXPECT_EQ(numberOf(svc.post("/api/invoices", bill(dolo, {{"invoiceId", "R-IMP-WAS"}}), t)), "R-IMP-WAS");
  }
  std::filesystem::remove_all(dir);
}

} // namespace
