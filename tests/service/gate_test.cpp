// The service's one gate for bills and their neighbours: each rule tried
// through every way a bill comes in (a new bill, a correction, the offline
// queue's replay, the import of past sales), refused with a sentence naming
// the field and nothing stored, and an honest write still filed.
#include "shared_service.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace svctest;

namespace {

class Gate : public SharedService<Gate> {};

enum class Way { New, Correction, Replay, Import };
const char *nameOf(Way w) {
  return w == Way::New ? "new" : w == Way::Correction ? "correction" : w == Way::Replay ? "replay" : "import";
}
const Way kWays[] = {Way::New, Way::Correction, Way::Replay, Way::Import};

struct Outcome {
  bool filed = false;
  int status = 0;
  std::string message, field, code;
  json bill;
};

// A shop with Dolo 650 (strip of 10, 12 % inside): B1 MRP 100 good to 12/27,
// BX MRP 100 expired 01/25.
struct Counter {
  ServiceProcess &svc;
  Shop shop = signUp(svc);
  std::string dolo;
  int n = 0;

  explicit Counter(ServiceProcess &s) : svc(s) {
    Answer made = svc.post("/api/products",
                           {{"name", "Dolo 650"}, {"mrp", 100}, {"gstRate", "12%"}, {"gstType", "include"}, {"quantity", 25},
                            {"extra", {{"unitsPerPack", 10},
                                       {"batches", {{{"batchNo", "B1"}, {"stock", 20}, {"mrp", 100}, {"expiryDate", "12/27"}},
                                                    {{"batchNo", "BX"}, {"stock", 5}, {"mrp", 100}, {"expiryDate", "01/25"}}}}}}},
                           shop.access);
    EXPECT_EQ(made.status, 201) << made.raw;
    dolo = made.body["product"].value("_id", "");
  }

  json line(json more = json::object()) const {
    json l = {{"productId", dolo}, {"productName", "Dolo 650"}, {"batchNumber", "B1"}, {"qty", 1}, {"price", 100},
              {"lineDiscount", 0}, {"gstType", "include"}, {"gstRate", "12%"}, {"mrp", 100}, {"total", 100}};
    l.update(more);
    return l;
  }
  // One strip of B1 at 100, its figures as the counter files them.
  json plain(json more = json::object()) const {
    json b = {{"items", {line()}}, {"subtotal", 89.29}, {"gst", 10.71}, {"grandTotal", 100}, {"roundOff", 0},
              {"discount", 0}, {"paymentMethod", "cash"}, {"app", "pharmacy"}};
    b.update(more);
    return b;
  }

  int billsOnFile() { return svc.get("/api/invoices?limit=1", shop.access).body.value("total", -1); }

  // The bill through one way in; a correction corrects a plain bill filed first.
  Outcome file(Way way, json bill) {
    Outcome o;
    const std::string ref = "gate-" + std::to_string(++n);
    if (way == Way::Import) {
      json in = bill;
      if (!in.contains("invoiceId"))
        in["invoiceId"] = "PAST-" + std::to_string(n);
      in["clientRef"] = ref;
      Answer a = svc.post("/api/import/vyapar", {{"invoices", {in}}}, shop.access);
      o.status = a.status;
      o.filed = a.status == 200 && a.body["created"]["invoices"] == 1;
      if (a.body.contains("skipped") && !a.body["skipped"].empty())
        o.message = a.body["skipped"][0].get<std::string>();
      return o;
    }
    std::string id;
    json was;
    if (way == Way::Correction) {
      Answer first = svc.post("/api/invoices", plain({{"clientRef", ref + "-first"}}), shop.access);
      EXPECT_EQ(first.status, 201) << first.raw;
      was = first.body["invoice"];
      id = was.value("_id", "");
    } else {
      bill["clientRef"] = ref;
      if (way == Way::Replay)
        bill["offlineSaved"] = true;
    }
    const int before = billsOnFile();
    Answer a = way == Way::Correction ? svc.put("/api/invoices/" + id, versioned(svc, "/api/invoices/" + id, shop.access, bill), shop.access)
                                      : svc.post("/api/invoices", bill, shop.access);
    o.status = a.status;
    o.filed = a.status == 200 || a.status == 201;
    o.message = a.body.value("message", "");
    o.code = a.body.value("code", "");
    if (a.body.contains("errors") && !a.body["errors"].empty())
      o.field = a.body["errors"][0].value("field", "");
    o.bill = a.body.value("invoice", json());
    if (!o.filed) {
      EXPECT_EQ(billsOnFile(), before) << "a refused bill is not stored";
      if (way == Way::Correction) {
        json now = svc.get("/api/invoices/" + id, shop.access).body["invoice"];
        EXPECT_EQ(now.value("updatedAt", ""), was.value("updatedAt", "")) << "a refused correction changes nothing";
      }
    }
    return o;
  }
};

// Every way in refuses the bill and says why; an honest one is still filed.
void refusedEverywhere(Counter &c, const json &bill, const std::string &field, const std::string &words,
                       std::initializer_list<Way> ways = {Way::New, Way::Correction, Way::Replay, Way::Import}) {
  for (Way w : ways) {
    Outcome o = c.file(w, bill);
    EXPECT_FALSE(o.filed) << nameOf(w) << " " << bill.dump();
    EXPECT_NE(o.message.find(words), std::string::npos) << nameOf(w) << ": " << o.message;
    if (w != Way::Import) {
      EXPECT_GE(o.status, 400) << nameOf(w);
      EXPECT_LT(o.status, 500) << nameOf(w);
      EXPECT_EQ(o.field, field) << nameOf(w) << ": " << o.message;
    }
  }
}

void filedEverywhere(Counter &c, const json &bill,
                     std::initializer_list<Way> ways = {Way::New, Way::Correction, Way::Replay, Way::Import}) {
  for (Way w : ways) {
    Outcome o = c.file(w, bill);
    EXPECT_TRUE(o.filed) << nameOf(w) << " " << bill.dump() << " " << o.message;
  }
}

} // namespace

TEST_F(Gate, BillNumbersAreAlikeWhateverSpacesInvisibleCharactersOrCase) {
  Counter c(svc());
  ASSERT_TRUE(c.file(Way::New, c.plain({{"invoiceId", "INV-0018"}})).filed);
  struct Case {
    Way way;
    json more;
  };
  const Case taken[] = {
      {Way::New, {{"invoiceId", "INV-0018\t"}}},
      {Way::New, {{"invoiceId", "INV-0018\u00a0"}}},
      {Way::New, {{"invoiceId", "\u200bINV-0018"}}},
      {Way::New, {{"invoiceId", "inv-\u20600018"}}},
      {Way::New, {{"invoiceId", "INV-0018\u3000"}, {"docType", "OPENING"}}},
      {Way::Correction, {{"invoiceId", "INV-0018\ufeff"}}},
      {Way::Correction, {{"invoiceId", " inv-0018"}}},
      {Way::Import, {{"invoiceId", "INV-0018\u00a0"}}},
  };
  for (const Case &k : taken) {
    Outcome o = c.file(k.way, c.plain(k.more));
    EXPECT_FALSE(o.filed) << nameOf(k.way) << " " << k.more.dump();
    EXPECT_NE(o.message.find("already used"), std::string::npos) << o.message;
    if (k.way != Way::Import) {
      EXPECT_EQ(o.status, 409) << o.message;
    }
  }
  // The offline queue's bill is kept, under the next free number.
  Outcome replay = c.file(Way::Replay, c.plain({{"invoiceId", "INV-0018\u200d"}}));
  ASSERT_TRUE(replay.filed) << replay.message;
  EXPECT_NE(replay.bill.value("invoiceId", ""), "INV-0018");
  EXPECT_EQ(replay.bill.value("invoiceId", "").find("\u200d"), std::string::npos);

  // A correction keeps its own number however it is spaced, and takes a free one.
  Answer own = svc().post("/api/invoices", c.plain({{"invoiceId", "INV-0050"}}), c.shop.access);
  ASSERT_EQ(own.status, 201) << own.raw;
  const std::string path = "/api/invoices/" + own.body["invoice"].value("_id", "");
  Answer same = svc().put(path, versioned(svc(), path, c.shop.access, {{"invoiceId", " inv-0050\u200b"}}), c.shop.access);
  ASSERT_EQ(same.status, 200) << same.raw;
  EXPECT_EQ(same.body["invoice"]["invoiceId"], "INV-0050");
  Answer moved = svc().put(path, versioned(svc(), path, c.shop.access, {{"invoiceId", "INV-0051 "}}), c.shop.access);
  ASSERT_EQ(moved.status, 200) << moved.raw;
  EXPECT_EQ(moved.body["invoice"]["invoiceId"], "INV-0051");
}

// A bill is filed only in a series the shop keeps running, or in the Main
// one (no series); a correction that leaves its series as filed is taken
// even after that series was retired.
TEST_F(Gate, ABillNamesOnlyASeriesTheShopKeepsRunning) {
  Counter c(svc());
  auto series = [&](const char *name, const char *prefix) {
    Answer a = svc().post("/api/invoices/series", {{"name", name}, {"prefix", prefix}}, c.shop.access);
    EXPECT_EQ(a.status, 201) << a.raw;
    return a.body["series"].value("id", "");
  };
  const std::string wholesale = series("Wholesale", "WS/"), memo = series("Cash memo", "CM-");
  ASSERT_EQ(svc().del("/api/invoices/series/" + memo, c.shop.access).status, 200);
  const std::string notAnId = "\"series\" must be the id of one of the shop's bill series — choose a series for this "
                              "bill, or leave it empty for the Main series.";
  const std::pair<json, std::string> refused[] = {
      {"WS/", "This shop has no bill series \"WS/\" — choose one of its series for this bill, or leave it empty for the "
              "Main series."},
      {memo, "The bill series Cash memo (CM-) is not there any more — choose another series for this bill."},
      {42, notAnId},
      {{{"id", wholesale}}, notAnId},
  };
  for (const auto &[named, words] : refused)
    refusedEverywhere(c, c.plain({{"series", named}}), "series", words, {Way::New, Way::Correction, Way::Replay});
  for (const json &named : {json(wholesale), json(""), json(nullptr)})
    filedEverywhere(c, c.plain({{"series", named}}), {Way::New, Way::Correction, Way::Replay});

  // The import files past sales under their own numbers and carries no series.
  ASSERT_TRUE(c.file(Way::Import, c.plain({{"invoiceId", "PAST-77"}, {"series", "WS/"}})).filed);
  for (const json &b : svc().get("/api/invoices?limit=100", c.shop.access).body["invoices"]) {
    if (b.value("invoiceId", "") == "PAST-77") {
      EXPECT_FALSE(b.contains("series")) << b.dump();
    }
  }

  // A wholesale bill corrected after its series was retired keeps it.
  Outcome ws = c.file(Way::New, c.plain({{"series", wholesale}}));
  ASSERT_TRUE(ws.filed) << ws.message;
  ASSERT_EQ(svc().del("/api/invoices/series/" + wholesale, c.shop.access).status, 200);
  const std::string path = "/api/invoices/" + ws.bill.value("_id", "");
  Answer remark = svc().put(path, versioned(svc(), path, c.shop.access, {{"series", wholesale}, {"notes", "Delivered"}}),
                            c.shop.access);
  ASSERT_EQ(remark.status, 200) << remark.raw;
  EXPECT_EQ(remark.body["invoice"]["series"], wholesale);
}

TEST_F(Gate, AnExpiredBatchIsNotSoldOnTheBillsOwnDay) {
  Counter c(svc());
  const json expired = c.plain({{"items", {c.line({{"batchNumber", "BX"}})}}});
  refusedEverywhere(c, expired, "items[0].batchNumber", "Batch BX expired 01/25 — it cannot be sold.");
  // Taken back is allowed; a bill made before the month ended is kept.
  json back = c.plain({{"items", {c.line({{"batchNumber", "BX"}, {"returned", true}, {"total", -100}})}},
                       {"subtotal", -89.29}, {"gst", -10.71}, {"grandTotal", -100}});
  for (Way w : {Way::New, Way::Correction, Way::Replay})
    EXPECT_TRUE(c.file(w, back).filed) << nameOf(w);
  json january = expired;
  january["date"] = "2025-01-20T10:00:00.000Z";
  for (Way w : {Way::New, Way::Replay, Way::Import})
    EXPECT_TRUE(c.file(w, january).filed) << nameOf(w);

  // The shop that switched the block off bills it.
  ASSERT_EQ(svc().put("/api/appdata/ph_settings", {{"data", {{"blockExpired", false}}}}, c.shop.access).status, 200);
  EXPECT_TRUE(c.file(Way::New, expired).filed);
}

TEST_F(Gate, ADateTheBooksCannotReadIsRefusedNamingTheField) {
  Counter c(svc());
  for (const char *day : {"10/11/2026", "garbage", "2026-02-30", "2026-11-10 later"})
    refusedEverywhere(c, c.plain({{"date", day}}), "date", "is not a date the books can read",
                      {Way::New, Way::Correction, Way::Replay, Way::Import});
  for (const char *day : {"2026-11-10", "2026-11-10T06:30:00.000Z"})
    filedEverywhere(c, c.plain({{"date", day}}));

  // Purchases and expenses alike.
  Answer purchase = svc().post("/api/purchases", {{"vendorName", "Mehta"}, {"billNo", "M1"}, {"billDate", "10/11/2026"},
                                                  {"grandTotal", 100}, {"items", json::array()}}, c.shop.access);
  EXPECT_EQ(purchase.status, 400) << purchase.raw;
  EXPECT_EQ(purchase.body["errors"][0].value("field", ""), "billDate");
  Answer expense = svc().post("/api/expenses", {{"amount", 50}, {"category", "Tea"}, {"date", "garbage"}}, c.shop.access);
  EXPECT_EQ(expense.status, 400) << expense.raw;
  EXPECT_EQ(svc().get("/api/purchases?limit=1", c.shop.access).body.value("total", -1), 0);
}

TEST_F(Gate, GstOnlyAtASlab) {
  Counter c(svc());
  for (const json &rate : {json("7%"), json(300), json("12.5")}) {
    json bill = c.plain({{"items", {c.line({{"gstRate", rate}})}}});
    refusedEverywhere(c, bill, "items[0].gstRate", "is not a GST slab");
  }
  filedEverywhere(c, c.plain({{"items", {c.line({{"gstRate", 0.25}})}}, {"subtotal", 99.75}, {"gst", 0.25}}));

  // A purchase's line, a medicine and the bulk list alike.
  Answer purchase = svc().post("/api/purchases", {{"vendorName", "Mehta"}, {"billNo", "M2"}, {"grandTotal", 100},
                                                  {"items", {{{"productName", "Dolo 650"}, {"qty", 1}, {"gstRate", 7}}}}},
                               c.shop.access);
  EXPECT_EQ(purchase.status, 400) << purchase.raw;
  EXPECT_EQ(svc().post("/api/products", {{"name", "Odd"}, {"gstRate", "7%"}}, c.shop.access).status, 400);
  EXPECT_EQ(svc().put("/api/products/" + c.dolo, {{"gstRate", 300}}, c.shop.access).status, 400);
  Answer bulk = svc().post("/api/products/bulk", {{"products", {{{"name", "Odd"}, {"gstRate", 7}},
                                                                {{"name", "Even"}, {"gstRate", 5}}}}}, c.shop.access);
  ASSERT_EQ(bulk.status, 200) << bulk.raw;
  EXPECT_EQ(bulk.body["count"], 1);
  ASSERT_EQ(bulk.body["refused"].size(), 1u);
  EXPECT_NE(bulk.body["refused"][0].value("reason", "").find("GST slab"), std::string::npos);
}

TEST_F(Gate, QuantitiesRatesAndMoneyStayWithinTheCountersBounds) {
  Counter c(svc());
  refusedEverywhere(c, c.plain({{"items", {c.line({{"qty", 1e9}})}}}), "items[0].qty", "outside what a bill takes");
  refusedEverywhere(c, c.plain({{"items", {c.line({{"price", 2e6}})}}}), "items[0].price", "outside what a bill takes");
  refusedEverywhere(c, c.plain({{"items", {c.line({{"price", 99.994}})}}}), "items[0].price", "not to the paisa");
  refusedEverywhere(c, c.plain({{"grandTotal", 100.004}}), "grandTotal", "not to the paisa",
                    {Way::New, Way::Correction, Way::Replay});
  filedEverywhere(c, c.plain({{"items", {c.line({{"qty", 3}, {"price", 9.95}, {"loose", true}, {"unitsPerPack", 10},
                                                 {"total", 29.85}})}},
                              {"subtotal", 26.65}, {"gst", 3.2}, {"grandTotal", 30}, {"roundOff", 0.15}}));
}

TEST_F(Gate, ABillsFiguresAreWhatItsLinesComeTo) {
  Counter c(svc());
  const std::initializer_list<Way> stated = {Way::New, Way::Correction, Way::Replay};
  struct Case {
    const char *what;
    json bill;
    const char *field;
    std::initializer_list<Way> ways;
    const char *words = "is not what its lines come to";
  };
  // (A past sale's sheet gives its lines and its total; its GST and round-off are worked by the import.)
  const Case wrong[] = {
      {"a strip at 100 filed as 1", c.plain({{"grandTotal", 1}}), "grandTotal", {Way::New, Way::Correction, Way::Replay, Way::Import}},
      {"GST 500 on 100", c.plain({{"gst", 500}}), "gst", stated},
      {"a taxable value of 10 on 100", c.plain({{"subtotal", 10}}), "subtotal", stated},
      {"a round-off of 5 on a bill not rounded", c.plain({{"roundOff", 5}}), "roundOff", stated,
       "is not its total less its lines"},
      {"99.50 rounded to 110", c.plain({{"items", {c.line({{"price", 99.5}, {"total", 99.5}})}}, {"subtotal", 88.84},
                                        {"gst", 10.66}, {"grandTotal", 110}, {"roundOff", 10.5}}), "grandTotal", stated},
  };
  for (const Case &k : wrong) {
    SCOPED_TRACE(k.what);
    refusedEverywhere(c, k.bill, k.field, k.words, k.ways);
  }
  Outcome said = c.file(Way::New, c.plain({{"grandTotal", 1}}));
  EXPECT_EQ(said.message, "The bill's total ₹1.00 is not what its lines come to (₹100.00). "
                          "Work the bill out again from its lines and save it.");

  // Two strips, three loose tablets, one strip taken back, 10 % off the bill,
  // a delivery charge, rounded to the rupee: as the counter works it.
  json honest = c.plain({{"items", {c.line({{"qty", 2}, {"total", 200}}),
                                    c.line({{"qty", 3}, {"price", 9.95}, {"loose", true}, {"unitsPerPack", 10}, {"total", 29.85}}),
                                    c.line({{"returned", true}, {"total", -100}})}},
                         {"discount", 12.99}, {"charges", {{{"name", "Delivery"}, {"amount", 20}, {"taxable", true}}}},
                         {"subtotal", 122.2}, {"gst", 14.66}, {"grandTotal", 137}, {"roundOff", 0.14}});
  filedEverywhere(c, honest, stated);
  // A past sale: the sheet's own line amounts, a loose and a returned line among them.
  json past = c.plain({{"items", {c.line({{"qty", 3}, {"price", 9.95}, {"loose", true}, {"unitsPerPack", 10}, {"total", 29.85}}),
                                  c.line({{"returned", true}, {"total", -100}}), c.line({{"qty", 2}, {"total", 200}})}},
                       {"subtotal", 129.85}, {"grandTotal", 129.85}});
  filedEverywhere(c, past, {Way::Import});
  // A bill that states no figures is given its lines' own.
  Outcome bare = c.file(Way::New, {{"items", {c.line()}}});
  ASSERT_TRUE(bare.filed) << bare.message;
  EXPECT_DOUBLE_EQ(bare.bill.value("grandTotal", 0.0), 100);
  EXPECT_DOUBLE_EQ(bare.bill.value("subtotal", 0.0), 89.29);
  EXPECT_DOUBLE_EQ(bare.bill.value("gst", 0.0), 10.71);
}

TEST_F(Gate, ALooseLineIsHeldToItsShareOfTheMrpAsThePageHoldsIt) {
  Counter c(svc());
  std::ifstream in(std::string(NURVO_SOURCE_DIR) + "/tests/fixtures/mrp/loose-lines.json");
  const json table = json::parse(in);
  ASSERT_GE(table["cases"].size(), 10u);
  for (const json &k : table["cases"]) {
    Answer made = svc().post("/api/products", {{"name", "Strip"}, {"mrp", k["mrp"]}, {"gstRate", k["gstRate"]},
                                               {"gstType", k["gstType"]}, {"extra", {{"unitsPerPack", k["perPack"]}}}},
                             c.shop.access);
    ASSERT_EQ(made.status, 201) << made.raw;
    // The strip size comes from the medicine's record: the line names none.
    json line = {{"productId", made.body["product"]["_id"]}, {"productName", "Strip"}, {"qty", 1},
                 {"price", k["price"]}, {"loose", true}, {"gstType", k["gstType"]}, {"gstRate", k["gstRate"]}};
    Answer a = svc().post("/api/invoices", {{"items", {line}}}, c.shop.access);
    EXPECT_EQ(a.status == 201, k["within"].get<bool>()) << k.dump() << " " << a.raw;
    if (!k["within"].get<bool>()) {
      EXPECT_EQ(a.body.value("code", ""), "ABOVE_MRP") << a.raw;
    }
  }
}

TEST_F(Gate, EveryLineIsHeldToItsMrp) {
  Counter c(svc());
  struct Case {
    const char *what;
    json item;
  };
  const Case cases[] = {
      {"a tablet at a strip's price, the strip size left off", c.line({{"loose", true}, {"price", 100}})},
      {"a line taken back at ₹5,000", c.line({{"returned", true}, {"price", 5000}})},
  };
  for (const Case &k : cases) {
    Answer a = svc().post("/api/invoices", {{"items", {k.item}}}, c.shop.access);
    EXPECT_EQ(a.status, 400) << k.what << " " << a.raw;
    EXPECT_EQ(a.body.value("code", ""), "ABOVE_MRP") << k.what << " " << a.raw;
  }
}

TEST_F(Gate, AMedicinesMrpAndStockAreFiguresAShelfCanHold) {
  Counter c(svc());
  const json bad[] = {
      {{"name", "Neg"}, {"mrp", -10}},
      {{"name", "Heap"}, {"quantity", 1e15}},
      {{"name", "Hole"}, {"quantity", -2e7}},
      {{"name", "Batch"}, {"extra", {{"batches", {{{"batchNo", "Z"}, {"mrp", -1}, {"stock", 1}}}}}}},
      {{"name", "Batch"}, {"extra", {{"batches", {{{"batchNo", "Z"}, {"mrp", 10}, {"stock", 1e15}}}}}}},
  };
  for (const json &p : bad) {
    EXPECT_EQ(svc().post("/api/products", p, c.shop.access).status, 400) << p.dump();
    json put = p;
    put.erase("name");
    EXPECT_EQ(svc().put("/api/products/" + c.dolo, put, c.shop.access).status, 400) << p.dump();
  }
  Answer bulk = svc().post("/api/products/bulk", {{"products", bad}}, c.shop.access);
  EXPECT_EQ(bulk.body["count"], 0) << bulk.raw;
}

TEST_F(Gate, ANoteIsNeverDatedBeforeItsBill) {
  Counter c(svc());
  Answer bill = svc().post("/api/invoices", c.plain({{"date", "2026-11-05"}}), c.shop.access);
  ASSERT_EQ(bill.status, 201) << bill.raw;
  Answer purchase = svc().post("/api/purchases", {{"vendorName", "Mehta"}, {"billNo", "M9"}, {"billDate", "2026-11-10"},
                                                  {"grandTotal", 100},
                                                  {"items", {{{"productId", c.dolo}, {"productName", "Dolo 650"}, {"qty", 1},
                                                              {"unitPrice", 100}, {"gstRate", "0"}}}}}, c.shop.access);
  ASSERT_EQ(purchase.status, 201) << purchase.raw;
  const json back = {{"productId", c.dolo}, {"productName", "Dolo 650"}, {"price", 100}, {"qty", 1}};
  struct Case {
    std::string path, day;
    json body;
    int status;
    std::string words;
  };
  const Case cases[] = {
      {"/api/credit-notes", "2026-11-01", {{"invoiceId", bill.body["invoice"]["_id"]}, {"items", {back}}}, 400,
       "is dated 5 November 2026"},
      {"/api/credit-notes", "2026-11-05", {{"invoiceId", bill.body["invoice"]["_id"]}, {"items", {back}}}, 201, ""},
      {"/api/debit-notes", "2026-11-01",
       {{"vendorName", "Mehta"}, {"purchaseOrderId", purchase.body["purchase"]["_id"]}, {"items", {back}}}, 400,
       "is dated 10 November 2026"},
      {"/api/debit-notes", "2026-11-12",
       {{"vendorName", "Mehta"}, {"purchaseOrderId", purchase.body["purchase"]["_id"]}, {"items", {back}}}, 201, ""},
  };
  for (const Case &k : cases) {
    json body = k.body;
    body["date"] = k.day;
    Answer a = svc().post(k.path, body, c.shop.access);
    EXPECT_EQ(a.status, k.status) << k.path << " " << k.day << " " << a.raw;
    if (k.status == 400) {
      EXPECT_NE(a.body.value("message", "").find(k.words), std::string::npos) << a.raw;
      EXPECT_EQ(a.body["errors"][0].value("field", ""), "date");
    }
  }
  EXPECT_EQ(svc().get("/api/credit-notes?limit=1", c.shop.access).body.value("total", -1), 1);
  EXPECT_EQ(svc().get("/api/debit-notes?limit=1", c.shop.access).body.value("total", -1), 1);
}

TEST_F(Gate, ALineMustNameAMedicineOfThisShop) {
  Counter c(svc());
  auto medicine = [&](const Shop &shop, json p) {
    Answer made = svc().post("/api/products", p, shop.access);
    EXPECT_EQ(made.status, 201) << made.raw;
    return made.body["product"].value("_id", "");
  };
  // The shop's own goods without an MRP: a carry bag, on the shelf as a General item.
  const std::string bag = medicine(c.shop, {{"name", "Carry bag"}, {"category", "General"}, {"sellingPrice", 100},
                                            {"gstRate", "12%"}, {"gstType", "include"}});
  const std::string elsewhere = medicine(signUp(svc()), {{"name", "Dolo 650"}, {"mrp", 500}});
  const std::string gone = medicine(c.shop, {{"name", "Crocin"}, {"mrp", 500}});
  ASSERT_EQ(svc().del(atVersion(svc(), "/api/products/" + gone, c.shop.access), c.shop.access).status, 200);

  // Each refused line is the plain bill's one line, its figures as they were, naming what is not there.
  struct Case {
    const char *what;
    json line;
    const char *words;
    bool pastSalesToo;
  };
  json bare = c.line();
  bare.erase("productId");
  const Case refused[] = {
      {"a made-up id", c.line({{"productId", "p1"}}), "is not on this shop's shelf", true},
      {"another shop's medicine", c.line({{"productId", elsewhere}}), "is not on this shop's shelf", true},
      {"a deleted medicine", c.line({{"productId", gone}}), "is not on this shop's shelf", true},
      {"no id", c.line({{"productId", json()}}), "names no medicine", false},
      {"no id at all", bare, "names no medicine", false},
  };
  for (const Case &k : refused) {
    SCOPED_TRACE(k.what);
    const json bill = c.plain({{"items", {k.line}}});
    if (k.pastSalesToo)
      refusedEverywhere(c, bill, "items[0].productId", k.words);
    else
      refusedEverywhere(c, bill, "items[0].productId", k.words, {Way::New, Way::Correction, Way::Replay});
  }
  Outcome said = c.file(Way::New, c.plain({{"items", {c.line({{"productId", "p1"}})}}}));
  EXPECT_EQ(said.code, "NOT_ON_SHELF");
  EXPECT_EQ(said.message.rfind("Line 1 (Dolo 650): ", 0), 0u) << said.message;

  // The shop's General item at its own price, and a medicine at its MRP, file every way.
  filedEverywhere(c, c.plain({{"items", {c.line({{"productId", bag}, {"productName", "Carry bag"}, {"batchNumber", ""},
                                                 {"mrp", json()}})}}}));
  filedEverywhere(c, c.plain());
  // Past sales name their medicines by name only: kept, still held to the MRP they carry.
  json named = bare;
  EXPECT_TRUE(c.file(Way::Import, c.plain({{"items", {named}}})).filed);
  named["mrp"] = 90;
  EXPECT_FALSE(c.file(Way::Import, c.plain({{"items", {named}}})).filed);

  // A bill whose medicine was deleted since is still corrected; its line re-priced is not.
  const std::string later = medicine(c.shop, {{"name", "Pan 40"}, {"mrp", 100}});
  Answer bill = svc().post("/api/invoices", c.plain({{"items", {c.line({{"productId", later}, {"batchNumber", ""}})}}}),
                           c.shop.access);
  ASSERT_EQ(bill.status, 201) << bill.raw;
  ASSERT_EQ(svc().del(atVersion(svc(), "/api/products/" + later, c.shop.access), c.shop.access).status, 200);
  const std::string path = "/api/invoices/" + bill.body["invoice"].value("_id", "");
  json kept = bill.body["invoice"];
  kept["remarks"] = "paid later";
  EXPECT_EQ(svc().put(path, versioned(svc(), path, c.shop.access, kept), c.shop.access).status, 200);
  json repriced = kept;
  repriced["items"][0]["price"] = 90;
  repriced["items"][0]["total"] = 90;
  repriced.update({{"subtotal", 80.36}, {"gst", 9.64}, {"grandTotal", 90}});
  Answer a = svc().put(path, versioned(svc(), path, c.shop.access, repriced), c.shop.access);
  EXPECT_EQ(a.status, 400) << a.raw;
  EXPECT_EQ(a.body.value("code", ""), "NOT_ON_SHELF") << a.raw;
}
