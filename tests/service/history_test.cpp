// One medicine's history: documents paired with the stock ledger, over real HTTP.
#include "shared_service.h"

#include <gtest/gtest.h>

using namespace svctest;

namespace {

// Files purchases, sales and stock writes for a medicine over HTTP, then reads its item history
// and checks which change in stock each document is paired with. A document and its stock write
// are separate requests here, so a test can leave the second one out and see what the history
// says. setStock makes the stock writes, while figure and kinds turn the returned rows into one
// line of text to compare. Each test signs up a shop first, because the later requests need its
// token.
class History : public SharedService<History> {};

// Writes the medicine's stock as the counter does: read, then put with the version read.
void setStock(ServiceProcess &svc, const std::string &id, double qty, const std::string &token, const std::string &ref = {}) {
  json now = svc.get("/api/products/" + id, token).body["product"];
  json body = {{"quantity", qty}, {"updatedAt", now["updatedAt"]}};
  if (!ref.empty()) {
    // The new ref goes in front and the refs already on the product are sent back after it, so the
    // list put is the whole list. Without a ref, stockMoves is left out of the body.
    json moves = json::array({ref});
    for (const auto &m : now.value("stockMoves", json::array()))
      moves.push_back(m);
    body["stockMoves"] = moves;
  }
  Answer a = svc.put("/api/products/" + id, body, token);
  ASSERT_EQ(a.status, 200) << a.raw;
}

// Cuts to five characters rather than rounding to a number of decimals: 10.5 gives 10.50, 2 gives
// 2.000 and -0.5 gives -0.50. Expected strings need the same cut.
std::string figure(const json &v) { return std::to_string(v.get<double>()).substr(0, 5); }

// Each row as kind:change, with =after where the shelf recorded it.
std::string kinds(const json &rows) {
  std::string out;
  for (const auto &r : rows) {
    if (!out.empty())
      out += ' ';
    out += r["kind"].get<std::string>();
    out += ':';
    out += figure(r["change"]);
    if (r.contains("after")) {
      out += '=';
      out += figure(r["after"]);
    }
  }
  return out;
}

TEST_F(History, DocumentsArePairedWithTheStockTheyMovedAndTheRestIsByHand) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  Answer med = svc().post("/api/products", {{"name", "Dolo 650"}, {"unit", "Strip"}, {"quantity", 0}}, t);
  ASSERT_EQ(med.status, 201) << med.raw;
  const std::string id = med.body["product"]["_id"];
  const std::string other = svc().post("/api/products", {{"name", "Cetzine"}, {"quantity", 5}}, t).body["product"]["_id"];

  // Ten bought and two free come to 12, the figure the next stock write puts on the shelf.
  ASSERT_EQ(svc().post("/api/purchases", {{"vendorName", "Mehta Pharma"}, {"billNo", "A1"}, {"grandTotal", 200},
                                          {"items", {{{"productId", id}, {"productName", "Dolo 650"}, {"qty", 10}, {"free", 2},
                                                      {"unitPrice", 20}, {"total", 200}, {"batchNo", "B7"}}}}}, t).status, 201);
  setStock(svc(), id, 12, t);
  json sale = {{"app", "pharmacy"}, {"paymentMethod", "cash"}, {"customerName", "Asha"}, {"clientRef", "s-1"}, {"grandTotal", 120},
               {"items", {{{"productId", id}, {"productName", "Dolo 650"}, {"qty", 3}, {"price", 30}, {"total", 90}},
                          {{"productId", other}, {"productName", "Cetzine"}, {"qty", 1}, {"price", 30}, {"total", 30}}}}};
  ASSERT_EQ(svc().post("/api/invoices", sale, t).status, 201);
  // The ref joins the bill's clientRef, s-1, to the medicine's id. The other stock writes in this
  // test carry no ref, so their rows are paired without one.
  setStock(svc(), id, 9, t, "mv:s-1:" + id);
  // A cut strip, named only by its medicine's name as past sales brought in name it: half a strip off the shelf.
  Answer past = svc().post("/api/import/vyapar", {{"invoices", {{{"invoiceId", "OLD-1"}, {"paymentMethod", "cash"}, {"grandTotal", 15},
                                         {"items", {{{"productName", " dolo  650"}, {"qty", 5}, {"loose", true}, {"looseUnit", "Tab"},
                                                     {"unitsPerPack", 10}, {"packQty", 0.5}, {"price", 3}, {"total", 15}}}}}}}}, t);
  ASSERT_EQ(past.body["created"]["invoices"], 1) << past.raw;
  setStock(svc(), id, 8.5, t);
  // A bill whose stock write never landed, then a count by hand.
  ASSERT_EQ(svc().post("/api/invoices", {{"app", "pharmacy"}, {"paymentMethod", "cash"}, {"grandTotal", 30},
                                         {"items", {{{"productId", id}, {"productName", "Dolo 650"}, {"qty", 1}, {"price", 30}, {"total", 30}}}}}, t).status, 201);
  // The last stock written was 8.5, so 10.5 reads as 2 added by hand; the strip just billed leaves
  // no trace in the stock.
  setStock(svc(), id, 10.5, t);

  Answer h = svc().get("/api/stock/item-history?productId=" + id, t);
  ASSERT_EQ(h.status, 200) << h.raw;
  const json &rows = h.body["rows"];
  // Newest first. The second row has no =after because no stock write belongs to that bill.
  EXPECT_EQ(kinds(rows), "manual:2.000=10.50 sale:0.000 sale:-0.50=8.500 sale:-3.00=9.000 purchase:12.00=12.00");
  EXPECT_FALSE(rows[1]["stockMoved"].get<bool>()) << "a bill whose stock never moved says so";
  EXPECT_TRUE(rows[2]["byName"].get<bool>());
  EXPECT_EQ(rows[2]["qty"], 5);
  EXPECT_EQ(rows[2]["unit"], "Tab");
  EXPECT_EQ(rows[3]["party"], "Asha");
  EXPECT_EQ(rows[4]["doc"], "PurchaseOrder");
  EXPECT_EQ(rows[4]["docNo"], "A1");
  EXPECT_EQ(rows[4]["batch"], "B7");
  EXPECT_EQ(rows[4]["party"], "Mehta Pharma");
  const json &totals = h.body["totals"];
  EXPECT_DOUBLE_EQ(totals["bought"].get<double>(), 12);
  // Sold counts what was billed, 3 + 0.5 + 1, including the strip whose stock never moved.
  EXPECT_DOUBLE_EQ(totals["sold"].get<double>(), 4.5);
  EXPECT_DOUBLE_EQ(totals["byHand"].get<double>(), 2);
  EXPECT_DOUBLE_EQ(h.body["product"]["quantity"].get<double>(), 10.5);
  EXPECT_EQ(h.body["product"]["unit"], "Strip");
  EXPECT_FALSE(h.body["capped"].get<bool>());

  // The other medicine on the same bill: its opening stock and the sale whose stock was never written.
  json theirs = svc().get("/api/stock/item-history?productId=" + other, t).body;
  // Cetzine was created with 5 and never passed to setStock. Dolo 650, created with 0, shows no
  // opening row above.
  EXPECT_EQ(kinds(theirs["rows"]), "sale:0.000 opening:5.000=5.000");
}

TEST_F(History, DatesBoundTheRowsAndBadAsksAreRefused) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  const std::string id = svc().post("/api/products", {{"name", "Pan 40"}, {"quantity", 4}}, t).body["product"]["_id"];
  setStock(svc(), id, 6, t);
  // The opening 4 and the change to 6 make the two rows that the date bounds below then shut out.
  EXPECT_EQ(svc().get("/api/stock/item-history?productId=" + id, t).body["rows"].size(), 2u);
  EXPECT_EQ(svc().get("/api/stock/item-history?productId=" + id + "&from=2999-01-01", t).body["rows"].size(), 0u);
  EXPECT_EQ(svc().get("/api/stock/item-history?productId=" + id + "&to=2000-01-01", t).body["rows"].size(), 0u);
  EXPECT_EQ(svc().get("/api/stock/item-history?productId=" + id + "&from=yesterday", t).status, 400);
  EXPECT_EQ(svc().get("/api/stock/item-history", t).status, 400);
  EXPECT_EQ(svc().get("/api/stock/item-history?productId=nope", t).status, 404);
  Shop stranger = signUp(svc());
  EXPECT_EQ(svc().get("/api/stock/item-history?productId=" + id, stranger.access).status, 404) << "another shop's medicine is not there";
}

} // namespace
