// The national medicine list as the service keeps and answers it, and the
// medicine record (Product) the medicine form files under /api/products.
#include "service_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace svctest;

namespace {

namespace fs = std::filesystem;

// A small list in the shipped ten-column form, with the lines a list may hold
// that store nothing (an empty line, an empty name) and an older eight-field line.
const char *kList =
    "Dolo 650 Tablet\t30.91\tMicro Labs Ltd\tStrip\tTablet\t15\tParacetamol (650mg)\tstrip of 15 tablets\thttps://img.example/dolo.jpg\t1\n"
    "Dolo 500 Tablet\t20.0\tMicro Labs Ltd\tStrip\tTablet\t15\tParacetamol (500mg)\tstrip of 15 tablets\t\t1\n"
    "Dolopar 650 Suspension\t45.5\tMicro Labs Ltd\tBottle\tOral Suspension\t\tParacetamol (650mg/5ml)\tbottle of 60 ml Oral Suspension\t\t1\n"
    "Dolo 650 Tablet\t30.91\tMicro Labs Ltd\tStrip\tTablet\t15\tParacetamol (650mg)\tstrip of 15 tablets\t\t1\n"
    "\n"
    "\t12\tNameless Pharma\tStrip\tTablet\t10\tNothing (1mg)\tstrip of 10 tablets\t\t1\n"
    "Azithral 500 Tablet\t132.36\tAlembic Pharmaceuticals Ltd\tStrip\tTablet\t5\tAzithromycin (500mg)\tstrip of 5 tablets\thttps://img.example/azi.jpg\t1\n"
    "Glycomet 500 Tablet\t15.2\tUSV Ltd\tStrip\tTablet\t20\tMetformin (500mg)\tstrip of 20 tablets\t\t1\n"
    "Glycomet GP 1 Tablet\t98\tUSV Ltd\tStrip\tTablet\t15\tGlimepiride (1mg) + Metformin (500mg)\tstrip of 15 tablets\t\t1\n"
    "Metformin 850 Tablet\t21\tusv ltd\tStrip\tTablet\t10\tMetformin (850mg)\tstrip of 10 tablets\t\t\n"
    "Old Cough Syrup\tx\tAcme\t\t\t1\t\tbottle of 100 ml\n";

// A scratch directory that lives as long as the object and is removed with all it holds. Don't
// copy one: both copies would name the same directory, and the first destroyed would remove it
// under the other.
struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/nurvo-master-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    // With an error_code, remove_all reports a failure here instead of throwing out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path write(const std::string &name, const std::string &text) const {
    // The temporary stream closes at the end of this statement, so the text is on disk before a
    // service is given the path. An existing file of that name is replaced, and binary mode keeps
    // the bytes exactly as passed.
    std::ofstream(path / name, std::ios::binary) << text;
    return path / name;
  }
};

// The rows' names in the order answered. An answer without a `medicines` list, such as an error,
// gives an empty vector.
std::vector<std::string> names(const Answer &a) {
  std::vector<std::string> out;
  if (a.body.is_object() && a.body.contains("medicines"))
    for (const auto &m : a.body["medicines"])
      out.push_back(m["name"].get<std::string>());
  return out;
}

// Percent-encodes a query value byte by byte, so "old cough" goes out as old%20cough. The bytes
// are taken as unsigned because isalnum is undefined for negative values.
std::string enc(const std::string &s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_')
      out += static_cast<char>(c);
    else {
      // Room for the percent sign, two hex digits and the closing NUL.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// One service and one signed-up shop serve all the tests of this suite, which only read the list
// and so don't depend on each other's order.
class MasterList : public ::testing::Test {
protected:
  // The order matters: the list is written before the service is started on it, and signing up
  // needs the service running.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    svc_ = new ServiceProcess({"--master", dir_->write("list.tsv", kList).string()});
    shop_ = new Shop(signUp(*svc_));
  }
  // The service goes before the directory, so its list file is not removed while it still runs.
  static void TearDownTestSuite() {
    delete svc_;
    delete shop_;
    delete dir_;
  }
  Answer ask(const std::string &path) { return svc_->get(path, shop_->access); }
  Answer search(const std::string &q, int limit = 15) {
    return ask("/api/medicine-master?q=" + enc(q) + "&limit=" + std::to_string(limit));
  }
  // Static because googletest builds a new fixture object for each test, while these must last
  // through the suite.
  static TempDir *dir_;
  static ServiceProcess *svc_;
  static Shop *shop_;
};
TempDir *MasterList::dir_ = nullptr;
ServiceProcess *MasterList::svc_ = nullptr;
Shop *MasterList::shop_ = nullptr;

} // namespace

TEST_F(MasterList, RowsComeInTheMasterRowShape) {
  // Finds the eight-field line, whose price is "x", whose unit is empty and whose pack is 1. The
  // unit comes back as "Strip", the empty form stays as "", and salt, img and rx are left out
  // altogether.
  Answer a = search("old cough");
  ASSERT_EQ(a.status, 200);
  ASSERT_EQ(a.body["medicines"].size(), 1u);
  // Missing fields count as empty; a number that is not one is 0; a pack of one has no perPack.
  EXPECT_EQ(a.body["medicines"][0],
            json({{"name", "Old Cough Syrup"}, {"mrp", 0}, {"mfr", "Acme"}, {"unit", "Strip"},
                  {"form", ""}, {"packLabel", "bottle of 100 ml"}}));
  // The list has this name twice, once with a picture and once without; the single row allowed
  // must be the one with the picture.
  Answer dolo = search("dolo 650 tablet", 1);
  EXPECT_EQ(dolo.body["medicines"][0],
            json({{"name", "Dolo 650 Tablet"}, {"mrp", 30.91}, {"mfr", "Micro Labs Ltd"},
                  {"unit", "Strip"}, {"form", "Tablet"}, {"perPack", 15},
                  {"salt", "Paracetamol (650mg)"}, {"packLabel", "strip of 15 tablets"},
                  {"img", "https://img.example/dolo.jpg"}, {"rx", 1}}));
}

TEST_F(MasterList, SearchRanksLikeThePagesInAnyWordOrder) {
  // "dolo" also begins Dolopar, so that row belongs here, after the exact name. Dolo 500 is out
  // because 650 is nowhere in it.
  const std::vector<std::string> want = {"Dolo 650 Tablet", "Dolopar 650 Suspension"};
  EXPECT_EQ(names(search("dolo 650")), want);  // the same row from both lookups appears once
  EXPECT_EQ(names(search("650 dolo")), want);
  EXPECT_EQ(names(search("DOLO   650")), want);
  // The longest word is looked up, the rest must land somewhere in name, salt or company.
  EXPECT_EQ(names(search("metformin 500")),
            (std::vector<std::string>{"Glycomet 500 Tablet", "Glycomet GP 1 Tablet"}));
  // Two rows match by their salt and the third by its name; that third one spells its company "usv
  // ltd", so case must not count.
  EXPECT_EQ(names(search("metformin usv")).size(), 3u);
  // A word no index word starts with is never the one looked up; the rest still must land.
  EXPECT_EQ(names(search("glyco etformin")),
            (std::vector<std::string>{"Glycomet 500 Tablet", "Glycomet GP 1 Tablet"}));
  // Three different names hold paracetamol, so it is the limit that cuts the answer to two.
  EXPECT_EQ(names(search("paracetamol", 2)).size(), 2u);
  // Too short, or nothing lands: no rows. A slip in a long word is forgiven only when nothing matches.
  for (const char *q : {"", "pa", "do ", "zzzz", "dolo 999", "azx"})
    EXPECT_TRUE(names(search(q)).empty()) << q;
  EXPECT_EQ(names(search("azithrl")), std::vector<std::string>{"Azithral 500 Tablet"});
  // The dot has to stay inside the word: split there, 0 and 5 would each be found in "Dolo 500
  // Tablet".
  EXPECT_EQ(names(search("dolo 0.5")), (std::vector<std::string>{}));
}

TEST_F(MasterList, BrowseGivesPicturesFirstAndOneCompanyWhenAsked) {
  Answer all = ask("/api/medicine-master/browse?skip=0&limit=60");
  ASSERT_EQ(all.status, 200);
  std::vector<std::string> got = names(all);
  // Unlike search, browse counts the repeated Dolo 650 line as a row of its own.
  ASSERT_EQ(got.size(), 9u);  // every stored line: the nameless and empty ones are not rows
  EXPECT_EQ(got[0], "Dolo 650 Tablet");
  EXPECT_EQ(got[1], "Azithral 500 Tablet");
  // Skipping two passes the two rows with pictures; those without follow in the order of the file.
  EXPECT_EQ(names(ask("/api/medicine-master/browse?skip=2&limit=2")),
            (std::vector<std::string>{"Dolo 500 Tablet", "Dolopar 650 Suspension"}));
  // The company is matched with outer spaces and case ignored, so "USV Ltd" and "usv ltd" are one.
  EXPECT_EQ(names(ask("/api/medicine-master/browse?mfr=%20USV%20LTD%20")),
            (std::vector<std::string>{"Glycomet 500 Tablet", "Glycomet GP 1 Tablet", "Metformin 850 Tablet"}));
  EXPECT_TRUE(names(ask("/api/medicine-master/browse?skip=100")).empty());
}

TEST_F(MasterList, DetailsByTheNationalListKey) {
  // A row on the list with no details gives an empty object; a key not on the list gives null with
  // found false.
  EXPECT_EQ(ask("/api/medicine-master/details?k=dolo%20650%20tablet").body,
            json({{"found", true}, {"details", json::object()}}));
  // The key rule is applied to what is asked, so a name as written finds its row too.
  EXPECT_EQ(ask("/api/medicine-master/details?k=Dolo-650%20Tablet").body["found"], true);
  EXPECT_EQ(ask("/api/medicine-master/details?k=crocin").body,
            json({{"found", false}, {"details", nullptr}}));
  // Only spaces and a hyphen: the key rule leaves nothing to look up, which is a bad request and
  // not a medicine that wasn't found.
  Answer none = ask("/api/medicine-master/details?k=%20-%20");
  EXPECT_EQ(none.status, 400);
  EXPECT_EQ(none.body["fields"], json::array({"k"}));
}

TEST_F(MasterList, RefusesWithoutSignInAndExplainsBadNumbers) {
  for (const char *path : {"/api/medicine-master?q=dolo", "/api/medicine-master/browse",
                           "/api/medicine-master/details?k=dolo"})
    EXPECT_EQ(svc_->get(path).status, 401) << path;
  // Each path with the one field its refusal must name. "5x" must be refused whole, not read as 5.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"/api/medicine-master?q=dolo&limit=0", "limit"},
      {"/api/medicine-master?q=dolo&limit=ten", "limit"},
      {"/api/medicine-master/browse?skip=-1", "skip"},
      {"/api/medicine-master/browse?limit=5x", "limit"}};
  for (const auto &[path, field] : bad) {
    Answer a = ask(path);
    EXPECT_EQ(a.status, 400) << path;
    EXPECT_EQ(a.body["fields"], json::array({field})) << path;
    EXPECT_FALSE(a.body["message"].get<std::string>().empty());
  }
  EXPECT_LE(search("paracetamol", 100000).body["medicines"].size(), 500u);
}

TEST(MasterFile, LoadedOnceAndAgainOnlyWhenTheFileChanges) {
  TempDir dir;
  // A named database outside the services' own lifetimes, so that the second and third can find
  // what the first one loaded.
  const std::string db = (dir.path / "kept.db").string();
  fs::path list = dir.write("list.tsv", kList);
  {
    // The inner scope ends this service before the next one opens the same database.
    ServiceProcess first({"--master", list.string(), "--db", db});
    EXPECT_TRUE(first.waitLine("medicine list: 9 rows loaded", 0));
  }
  {
    ServiceProcess again({"--master", list.string(), "--db", db});
    EXPECT_TRUE(again.waitLine("medicine list: 9 rows, as loaded before", 0));
  }
  // Same path with new content, so the change has to be noticed in the file itself and not by its
  // name.
  dir.write("list.tsv", "Crocin Advance Tablet\t20\tGSK\tStrip\tTablet\t15\tParacetamol (500mg)\tstrip of 15 tablets\t\t1\n");
  ServiceProcess changed({"--master", list.string(), "--db", db});
  EXPECT_TRUE(changed.waitLine("medicine list: 1 rows loaded", 0));
  Shop shop = signUp(changed);
  EXPECT_EQ(names(changed.get("/api/medicine-master?q=crocin", shop.access)),
            std::vector<std::string>{"Crocin Advance Tablet"});
  // The new list replaces the old rows; it is not added to them.
  EXPECT_TRUE(names(changed.get("/api/medicine-master?q=dolo", shop.access)).empty());
}

TEST(MasterFile, TheShippedGzipFileLoads) {
  ServiceProcess svc({"--master", NURVO_SOURCE_DIR "/web/data/master.tsv.gz"});
  auto line = svc.waitLine("medicine list: ", 0);
  ASSERT_TRUE(line);
  // The number of rows is left out on purpose of the check, so the shipped list can change size
  // without breaking it.
  EXPECT_NE(line->find(" rows loaded"), std::string::npos) << *line;
  Shop shop = signUp(svc);
  EXPECT_EQ(names(svc.get("/api/medicine-master?q=augmentin%20625&limit=1", shop.access)),
            std::vector<std::string>{"Augmentin 625 Duo Tablet"});
}

// What the service says on its way out, and how it ends.
std::pair<int, std::string> startFails(const TempDir &dir, const fs::path &list) {
  // popen hands back standard output only, so standard error is joined to it to catch the reason
  // wherever it is printed.
  std::string cmd = std::string(NURVO_SERVICE_BIN) + " --port 0 --db '" + (dir.path / "x.db").string() +
                    "' --master '" + list.string() + "' 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  size_t n;
  // Reads until the command closes its output, so call this only with a list that stops the start;
  // a service that stayed up would hold the test here.
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, n);
  int status = pclose(p);
  // pclose gives a wait status, not an exit code. A service ended by a signal has no exit code and
  // comes back as -1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(MasterFile, AMissingOrBrokenFileStopsTheStartWithAReason) {
  TempDir dir;
  auto [absentRc, absent] = startFails(dir, dir.path / "absent.tsv.gz");
  EXPECT_EQ(absentRc, 2);
  EXPECT_NE(absent.find("absent.tsv.gz is not a file"), std::string::npos) << absent;
  // The length is given because the fourth byte is NUL, where a plain C string would end. The
  // bytes open like a gzip header, so the file fails while being unpacked, with exit code 1
  // against 2 for an absent one.
  auto [brokenRc, broken] = startFails(dir, dir.write("broken.tsv.gz", std::string("\x1f\x8b\x08\x00garbage", 12)));
  EXPECT_EQ(brokenRc, 1);
  EXPECT_NE(broken.find("broken.tsv.gz is not a whole gzip file"), std::string::npos) << broken;
  EXPECT_THROW(ServiceProcess({"--master", (dir.path / "absent.tsv.gz").string()}), std::runtime_error);
}

// What the medicine form files: the whole Product with its batches, read back
// by id, changed whole, one key of `extra` alone, and found by `since`.
TEST(Products, TheMedicineRecordRoundTrips) {
  ServiceProcess svc;
  Shop shop = signUp(svc);
  // Zero, null, an empty string and a key the form doesn't know are all here because each must
  // come back as sent, not dropped or filled in.
  json product = {
      {"name", "Dolo 650 Tablet"}, {"brand", "Micro Labs"}, {"sellingPrice", 0},
      {"purchasePrice", 21.5}, {"mrp", 30.91}, {"gstType", "include"}, {"gstRate", "5%"},
      {"hsnCode", "3004"}, {"sku", "D650"}, {"barcode", "8901"}, {"unit", "Strip"},
      {"category", "Medicine"}, {"minStock", nullptr}, {"quantity", 16},
      {"extra", {{"app", "pharmacy"}, {"salt", "Paracetamol 650mg"}, {"schedule", ""},
                 {"scheme", nullptr}, {"unitsPerPack", 15}, {"looseUnit", "Tab"},
                 {"batches", json::array({{{"batchNo", "B1"}, {"expiryDate", "06/27"}, {"exp", "06/27"},
                                           {"expiry", "06/27"}, {"stock", 11}, {"free", 1}, {"mrp", 30.91},
                                           {"cost", 21.5}},
                                          {{"batchNo", "B2"}, {"expiryDate", "01/28"}, {"exp", "01/28"},
                                           {"expiry", "01/28"}, {"stock", 5}, {"free", 0}, {"mrp", 31},
                                           {"cost", 22}}})},
                 {"keptByAnotherClient", {{"x", 1}}}}}};
  Answer made = svc.post("/api/products", product, shop.access);
  ASSERT_EQ(made.status, 201);
  const std::string id = made.body["product"]["_id"];
  json filed = made.body["product"];
  // Checks only the keys that were sent, since the service adds its own, such as _id.
  for (const auto &[k, v] : product.items())
    EXPECT_EQ(filed[k], v) << k;
  EXPECT_EQ(svc.get("/api/products/" + id, shop.access).body["product"], filed);

  // A sale elsewhere moved stock; the form's whole write replaces `extra` whole.
  json extra = filed["extra"];
  extra["batches"][0]["stock"] = 9;
  // Keys taken out here must be gone after the write; if the service merged `extra` instead of
  // replacing it, they would come back.
  extra.erase("unitsPerPack");
  extra.erase("looseUnit");
  Answer put = svc.put("/api/products/" + id, {{"quantity", 14}, {"extra", extra}}, shop.access);
  ASSERT_EQ(put.status, 200);
  EXPECT_EQ(put.body["product"]["extra"], extra);
  // The write didn't send the name, so at the top level what is not sent is kept.
  EXPECT_EQ(put.body["product"]["name"], "Dolo 650 Tablet");
  const std::string changedAt = put.body["product"]["updatedAt"];

  // A dotted key sets that one entry inside `extra` and leaves the batches and the rest as they
  // were.
  Answer codes = svc.put("/api/products/" + id, {{"extra.barcodes", json::array({"8902", "8903"})}}, shop.access);
  json want = extra;
  want["barcodes"] = json::array({"8902", "8903"});
  EXPECT_EQ(codes.body["product"]["extra"], want);

  ASSERT_EQ(svc.post("/api/products", {{"name", "Other"}}, shop.access).status, 201);
  Answer since = svc.get("/api/products?app=pharmacy&since=" + changedAt, shop.access);
  // Both count: Dolo was written again by the barcodes change after this time, and Other was filed
  // after it.
  EXPECT_EQ(since.body["total"], 2);
  // Pages count from 1, so with one row a page the second holds Other, which is listed for
  // pharmacy though it was filed without an `app`.
  Answer page = svc.get("/api/products?app=pharmacy&limit=1&page=2", shop.access);
  ASSERT_EQ(page.body["products"].size(), 1u);
  EXPECT_EQ(page.body["products"][0]["name"], "Other");
  EXPECT_EQ(svc.get("/api/products/nope", shop.access).status, 404);
}
