// The register of scheduled supplies over real HTTP: a serial once given stays
// with its supply whichever route files, corrects or deletes the bill; a
// deleted bill's entries and a line taken off in a correction stay,
// cancelled; bills filed before the register was kept are entered in the
// order they were filed, and a medicine scheduled after it was sold brings
// those sales in at the end.
#include "shared_service.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <map>
#include <unistd.h>

using namespace svctest;

namespace {

class Register : public SharedService<Register> {};

// One entry as a Drug Inspector reads it: bill, medicine, schedule and serial, and "cancelled: why" when it is.
std::vector<std::string> readRegister(ServiceProcess &svc, const std::string &t) {
  Answer a = svc.get("/api/schedule-register", t);
  EXPECT_EQ(a.status, 200) << a.raw;
  std::vector<std::string> out;
  const json bills = a.body.value("bills", json::object());
  for (const auto &e : a.body.value("entries", json::array())) {
    // An entry either carries its bill or names it by billId among the answer's bills. An unknown
    // id falls back to an empty object, so the row starts with a blank number and fails the
    // comparison instead of throwing.
    const json bill = e.contains("bill") ? e["bill"] : bills.value(e.value("billId", ""), json::object());
    std::string row = bill.value("invoiceId", "") + " " + e["line"].value("productName", "") + " " + e.value("schedule", "") + "#" +
                      std::to_string(e.value("serial", 0));
    if (e.contains("cancelled"))
      row += " cancelled: " + e["cancelled"].value("why", "");
    out.push_back(row);
  }
  return out;
}

struct Shelf {
  std::string t, alprax, panto, crocin, zolpi;
};

// An empty schedule leaves the field out altogether, so the line itself says nothing and the
// medicine's record has to supply it.
json line(const std::string &id, const std::string &name, const std::string &batch = "B1", const std::string &schedule = "") {
  json l = {{"productId", id}, {"productName", name}, {"qty", 1}, {"price", 10}, {"batchNumber", batch}};
  if (!schedule.empty())
    l["schedule"] = schedule;
  return l;
}
json bill(const std::string &number, json items) {
  return {{"invoiceId", number}, {"paymentMethod", "cash"}, {"customerName", "Meera"}, {"customerAddress", "4 Lake Road"},
          {"doctorName", "Dr Iyer"}, {"items", std::move(items)}};
}
// Each line is worth 10 however it is made up, 2 at 5 or 1 at 10, so the total is 10 a line. The
// clientRef is built from the number, so importing the same number again refers to the same past
// sale.
json pastSale(const std::string &number, json items) {
  double total = 0;
  for (auto &l : items) {
    l["total"] = 10;
    total += 10;
  }
  return {{"invoiceId", number}, {"clientRef", "past-" + number}, {"paymentMethod", "cash"}, {"grandTotal", total}, {"items", items}};
}

// The schedule goes in extra.schedule, the field the last test sets later by its dotted name; an
// unscheduled medicine is posted with no extra at all.
std::string medicine(ServiceProcess &svc, const std::string &t, const std::string &name, const std::string &schedule) {
  json m = {{"name", name}, {"category", "General"}};
  if (!schedule.empty())
    m["extra"] = {{"schedule", schedule}};
  Answer a = svc.post("/api/products", m, t);
  EXPECT_EQ(a.status, 201) << a.raw;
  return a.body["product"].value("_id", "");
}

TEST_F(Register, ASerialStaysWithItsSupplyOverEveryRoute) {
  Shop shop = signUp(svc());
  Shelf s{shop.access, "", "", "", ""};
  const std::string &t = s.t;
  s.alprax = medicine(svc(), t, "Alprax 0.25", "H1");  // scheduled on its record
  s.panto = medicine(svc(), t, "Panto 40", "");        // scheduled on the line sold
  s.crocin = medicine(svc(), t, "Crocin", "");
  s.zolpi = medicine(svc(), t, "Zolpi 10", "X");
  std::map<std::string, std::string> ids;
  // The ASSERTs in these lambdas leave only the lambda, not the test, so later steps still run.
  // The id kept under the bill's number is what correct and remove build their paths from.
  auto file = [&](const std::string &no, json items) {
    Answer a = svc().post("/api/invoices", bill(no, std::move(items)), t);
    ASSERT_EQ(a.status, 201) << a.raw;
    ids[no] = a.body["invoice"].value("_id", "");
  };
  auto correct = [&](const std::string &no, json items) {
    const std::string path = "/api/invoices/" + ids[no];
    // Worked out before items is moved into the request; at 10 a line, three lines make 30.
    const double worth = 10.0 * static_cast<double>(items.size());
    Answer a = svc().put(path, versioned(svc(), path, t, {{"items", std::move(items)}, {"subtotal", worth}, {"gst", 0}, {"grandTotal", worth}}), t);
    ASSERT_EQ(a.status, 200) << a.raw;
  };
  auto remove = [&](const std::string &no) {
    ASSERT_EQ(svc().del(atVersion(svc(), "/api/invoices/" + ids[no], t), t).status, 200);
  };
  // A 200 does not by itself show that the sale was taken, since the answer lists skipped ones
  // separately.
  auto import = [&](json in, bool again) {
    Answer a = svc().post("/api/import/vyapar", {{"invoices", {std::move(in)}}, {"updateExisting", again}}, t);
    ASSERT_EQ(a.status, 200) << a.raw;
    ASSERT_EQ(a.body.value("skipped", json::array()).size(), 0u) << a.raw;
  };

  // The steps are a single history, run in order on one shop: each starts from the bills and
  // serials the ones before it left, and register_ is the whole register afterwards, not just what
  // the step added. A step put in the middle can change the expected rows of those that follow.
  const struct {
    const char *step;
    std::function<void()> route;
    std::vector<std::string> register_;
  } steps[] = {
      {"new bills, each schedule its own series",
       [&] {
         // Crocin has no schedule on its record or its line, so only Alprax is entered and this
         // bill gives one row.
         file("S-1", {line(s.alprax, "Alprax 0.25"), line(s.crocin, "Crocin")});
         // The schedule typed as "h1" joins the H1 series and takes H1#2 after the H1#1 of S-1,
         // while Zolpi starts its own series at X#1.
         file("S-2", {line(s.panto, "Panto 40", "P1", "h1"), line(s.zolpi, "Zolpi 10")});
         file("S-3", {line(s.alprax, "Alprax 0.25", "B2")});
       },
       {"S-1 Alprax 0.25 H1#1", "S-2 Panto 40 H1#2", "S-2 Zolpi 10 X#1", "S-3 Alprax 0.25 H1#3"}},
      {"a deleted bill's entries stay, cancelled, and no later one moves",
       [&] { remove("S-2"); },
       {"S-1 Alprax 0.25 H1#1", "S-2 Panto 40 H1#2 cancelled: deleted", "S-2 Zolpi 10 X#1 cancelled: deleted", "S-3 Alprax 0.25 H1#3"}},
      {"a correction adding an H1 line before the kept one enters it at the end",
       [&] { correct("S-1", {line(s.panto, "Panto 40", "P1", "H1"), line(s.crocin, "Crocin"), line(s.alprax, "Alprax 0.25")}); },
       {"S-1 Alprax 0.25 H1#1", "S-2 Panto 40 H1#2 cancelled: deleted", "S-2 Zolpi 10 X#1 cancelled: deleted", "S-3 Alprax 0.25 H1#3",
        "S-1 Panto 40 H1#4"}},
      {"a correction dropping an H1 line cancels its entry; its batch corrected keeps the other's",
       [&] { correct("S-1", {line(s.crocin, "Crocin"), line(s.alprax, "Alprax 0.25", "B9")}); },
       {"S-1 Alprax 0.25 H1#1", "S-2 Panto 40 H1#2 cancelled: deleted", "S-2 Zolpi 10 X#1 cancelled: deleted", "S-3 Alprax 0.25 H1#3",
        "S-1 Panto 40 H1#4 cancelled: corrected"}},
      {"a past sale brought in, named only, and corrected by its sheet",
       [&] {
         import(pastSale("OLD-7", {{{"productName", "ALPRAX 0.25"}, {"qty", 2}, {"price", 5}}}), false);
         import(pastSale("OLD-7", {{{"productName", "Zolpi 10"}, {"qty", 1}, {"price", 10}},
                                   {{"productName", "ALPRAX 0.25"}, {"qty", 2}, {"price", 5}}}), true);
       },
       {"S-1 Alprax 0.25 H1#1", "S-2 Panto 40 H1#2 cancelled: deleted", "S-2 Zolpi 10 X#1 cancelled: deleted", "S-3 Alprax 0.25 H1#3",
        "S-1 Panto 40 H1#4 cancelled: corrected", "OLD-7 ALPRAX 0.25 H1#5", "OLD-7 Zolpi 10 X#2"}},
      {"a bill after them all takes the next serial, none reused",
       [&] { file("S-4", {line(s.zolpi, "Zolpi 10"), line(s.alprax, "Alprax 0.25")}); },
       {"S-1 Alprax 0.25 H1#1", "S-2 Panto 40 H1#2 cancelled: deleted", "S-2 Zolpi 10 X#1 cancelled: deleted", "S-3 Alprax 0.25 H1#3",
        "S-1 Panto 40 H1#4 cancelled: corrected", "OLD-7 ALPRAX 0.25 H1#5", "OLD-7 Zolpi 10 X#2", "S-4 Zolpi 10 X#3",
        "S-4 Alprax 0.25 H1#6"}},
  };
  for (const auto &step : steps) {
    step.route();
    EXPECT_EQ(readRegister(svc(), t), step.register_) << step.step;
    // The second read must give the same rows, which catches a read that itself enters or
    // renumbers something.
    EXPECT_EQ(readRegister(svc(), t), step.register_) << step.step << ": read again";
  }

  // A correction that leaves the lines as they were (a payment taken) moves nothing.
  const std::string path = "/api/invoices/" + ids["S-3"];
  // No items are sent, and that must not be taken for a bill whose lines were all dropped, which
  // would cancel H1#3.
  ASSERT_EQ(svc().put(path, versioned(svc(), path, t, {{"customerAddress", "5 Lake Road"}}), t).status, 200);
  const auto after = readRegister(svc(), t);
  EXPECT_EQ(after, steps[std::size(steps) - 1].register_);
  Answer read = svc().get("/api/schedule-register", t);
  EXPECT_EQ(read.body["bills"][ids["S-3"]].value("customerAddress", ""), "5 Lake Road") << "a standing entry shows its bill as it is now";

  // Another shop counts from its own 1.
  Shop other = signUp(svc());
  // The same name and schedule as in the first shop, which has reached H1#6 by now, so a series
  // shared between shops would give H1#7 here.
  const std::string otherAlprax = medicine(svc(), other.access, "Alprax 0.25", "H1");
  ASSERT_EQ(svc().post("/api/invoices", bill("T-1", {line(otherAlprax, "Alprax 0.25")}), other.access).status, 201);
  EXPECT_EQ(readRegister(svc(), other.access), std::vector<std::string>{"T-1 Alprax 0.25 H1#1"});
}

// A file from before the register was kept: its bills are entered once, in
// the order they were filed (the same moment by number, 9 before 11), before
// any bill after them; a medicine scheduled after it was sold comes in at the end.
TEST(RegisterOnFile, BillsFromBeforeAreEnteredInFilingOrder) {
  // The process id keeps the directories of test runs going on at the same time apart.
  const auto dir = std::filesystem::temp_directory_path() / ("nurvo-register-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "shop.db").string();
  const std::vector<std::string> env = {"NURVO_SERVICE_ACCESS_TTL=86400"};
  std::string t, alprax, crocin;
  {
    ServiceProcess svc({"--db", file}, env);
    t = signUp(svc).access;
    alprax = medicine(svc, t, "Alprax 0.25", "H1");
    crocin = medicine(svc, t, "Crocin", "");
    // S-11 is filed ahead of S-9, so the order expected later cannot come from the order of these
    // posts.
    for (const char *no : {"S-11", "S-9", "S-12"})
      ASSERT_EQ(svc.post("/api/invoices", bill(no, {line(alprax, "Alprax 0.25")}), t).status, 201);
    // Crocin is unscheduled at this point, so S-13 stays out of the register until the medicine's
    // record is changed below.
    ASSERT_EQ(svc.post("/api/invoices", bill("S-13", {line(crocin, "Crocin")}), t).status, 201);
  }
  // As a service from before left it: S-11 and S-9 filed at one moment, no register kept.
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  // Dropping both tables removes the serials given above, and the shared createdAt leaves only the
  // number to order S-11 and S-9. Compared as text S-11 would come first, as '1' sorts before '9',
  // so the expected order needs the digits read as numbers.
  const char *before = "DROP TABLE register_lines; DROP TABLE register_books;"
                       "UPDATE records SET doc = json_set(doc, '$.createdAt', '2026-04-02T10:00:00.000Z') "
                       "WHERE coll = 'invoices' AND json_extract(doc, '$.invoiceId') IN ('S-11', 'S-9');";
  ASSERT_EQ(sqlite3_exec(db, before, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
  {
    ServiceProcess svc({"--db", file}, env);
    // This bill is filed before the register is read even once, so the older bills have to be in
    // place by then: S-14 is expected at H1#4, after their three.
    ASSERT_EQ(svc.post("/api/invoices", bill("S-14", {line(alprax, "Alprax 0.25")}), t).status, 201);
    EXPECT_EQ(readRegister(svc, t), (std::vector<std::string>{"S-9 Alprax 0.25 H1#1", "S-11 Alprax 0.25 H1#2", "S-12 Alprax 0.25 H1#3",
                                                              "S-14 Alprax 0.25 H1#4"}));
    const std::string path = "/api/products/" + crocin;
    // S-13 was filed before S-14 yet comes last, because serials already given may not move; as
    // the first entry under G it takes G#1.
    ASSERT_EQ(svc.put(path, versioned(svc, path, t, {{"extra.schedule", "G"}}), t).status, 200);
    const std::vector<std::string> later = {"S-9 Alprax 0.25 H1#1", "S-11 Alprax 0.25 H1#2", "S-12 Alprax 0.25 H1#3",
                                            "S-14 Alprax 0.25 H1#4", "S-13 Crocin G#1"};
    EXPECT_EQ(readRegister(svc, t), later);
    EXPECT_EQ(readRegister(svc, t), later) << "entered once";
  }
  std::filesystem::remove_all(dir);
}

} // namespace
