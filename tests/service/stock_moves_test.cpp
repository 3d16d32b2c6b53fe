// A medicine's stock moved for a document under the key that files it: a
// staff login that may bill moves its own bill's stock, once per move, and
// nothing else of the medicine, of another shop or of a document it may not file.
#include "shared_service.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace svctest;

namespace {

// Checks which logins may change a product's stock count on behalf of a bill, credit note,
// purchase or debit note, and by how much. Each test signs up a shop, files documents, then writes
// the product with a `stockFor` naming the document and a move reference, and reads the shelf back
// with the owner's token. Filing a document here leaves the count alone; the later product write
// is what moves it. The case tables with accepted moves run in order on one shelf, so a row's
// expected count depends on the rows before it. The service is shared by the suite, and new shops
// keep the tests apart.
class StockMoves : public SharedService<StockMoves> {};

// A staff member of the shop holding `perms`, signed in: their access token.
std::string staffIn(ServiceProcess &svc, const Shop &shop, const json &perms) {
  // The login needs the owner's phone as well as the staff member's. The status checks are
  // non-fatal, so on failure an empty token comes back and the caller's requests fail after it.
  const std::string phone = nextPhone();
  Answer added = svc.post("/api/staff", {{"name", "Sita"}, {"phone", phone}, {"password", "pass1"},
                                         {"permissions", perms}}, shop.access);
  EXPECT_EQ(added.status, 201) << added.raw;
  Answer in = svc.post("/api/staff/login", {{"ownerPhone", shop.phone}, {"staffPhone", phone}, {"password", "pass1"}});
  EXPECT_EQ(in.status, 200) << in.raw;
  return in.body.value("accessToken", "");
}

// The count and the single batch B1 start equal, and the moves below keep the count at the sum of
// the batches. The returned record also gives callers the `updatedAt` and `extra` they later
// compare or send back.
json product(ServiceProcess &svc, const std::string &token, const std::string &name, double stock) {
  Answer a = svc.post("/api/products", {{"name", name}, {"mrp", 100}, {"quantity", stock},
                                        {"extra", {{"salt", "Pantoprazole"},
                                                   {"batches", {{{"batchNo", "B1"}, {"expiryDate", "12/27"},
                                                                 {"mrp", 100}, {"stock", stock}}}}}}}, token);
  EXPECT_EQ(a.status, 201) << a.raw;
  return a.body["product"];
}

// A plain bill: `qty` strips of batch B1 at 100.
json bill(ServiceProcess &svc, const std::string &token, const json &p, double qty, const std::string &ref) {
  // Price times quantity with no GST, so subtotal and total are equal. The line names batch B1,
  // which is the batch a move for this bill may change, and `ref` lets a later move name the bill
  // without its id.
  const double total = 100 * qty;
  Answer a = svc.post("/api/invoices", {{"clientRef", ref}, {"date", "2026-12-10"}, {"paymentMethod", "cash"},
                                        {"subtotal", total}, {"grandTotal", total}, {"gst", 0},
                                        {"items", {{{"productId", p["_id"]}, {"productName", p["name"]}, {"qty", qty},
                                                    {"price", 100}, {"mrp", 100}, {"batchNumber", "B1"},
                                                    {"gstType", "na"}, {"total", total}}}}}, token);
  EXPECT_EQ(a.status, 201) << a.raw;
  return a.body["invoice"];
}

// The sale's move as the counter writes it: the count and the batch lowered.
json soldBody(double left, const json &forDoc) {
  // `left` is the count after the move, not the amount moved: selling 2 of 20 sends 18. It goes
  // into the whole and the batch alike. `forDoc` may be one document or an array of them.
  return {{"quantity", left},
          {"extra", {{"salt", "Pantoprazole"},
                     {"batches", {{{"batchNo", "B1"}, {"expiryDate", "12/27"}, {"mrp", 100}, {"stock", left}}}}}},
          {"stockFor", forDoc}};
}

// Reads with the owner's token, so the check does not depend on what the staff login under test
// may see.
json stockOf(ServiceProcess &svc, const Shop &shop, const json &p) {
  Answer a = svc.get("/api/products/" + p["_id"].get<std::string>(), shop.access);
  EXPECT_EQ(a.status, 200) << a.raw;
  return a.body["product"];
}

// The write naming the copy of the medicine on file now, as every client sends it.
json onCopy(ServiceProcess &svc, const Shop &shop, const json &p, json body) {
  // Takes the version at the moment of sending, so a refusal in a case using this is about the
  // move itself and not about a stale copy.
  body["updatedAt"] = stockOf(svc, shop, p)["updatedAt"];
  return body;
}

} // namespace

// Every case is refused, so the shelf stays at 20 and the cases do not depend on their order.
TEST_F(StockMoves, AMoveForAnotherShopOrAForbiddenDocumentOrBeyondStockIsRefused) {
  Shop shop = signUp(svc());
  Shop other = signUp(svc(), "Other Medicals");
  const std::string sita = staffIn(svc(), shop, {"billing", "items"});
  const json pan = product(svc(), shop.access, "Pan 40", 20);
  const json dolo = product(svc(), shop.access, "Dolo 650", 20);
  // The other shop has a product of the same name and a bill of the same size, so what sets the
  // two bills apart is the shop that owns them.
  const json mine = bill(svc(), sita, pan, 2, "sale-1");
  const json theirs = bill(svc(), other.access, product(svc(), other.access, "Pan 40", 20), 2, "sale-1b");
  const std::string panPath = "/api/products/" + pan["_id"].get<std::string>();
  const std::string doloPath = "/api/products/" + dolo["_id"].get<std::string>();
  const json mineFor = {{"coll", "invoices"}, {"id", mine["_id"]}, {"move", "mv:sale-1:pan"}};
  // The four bodies below keep the right count of 18 for a sale of 2 from 20, and each changes one
  // other thing. That change is then the sole ground for refusal.
  json renamed = soldBody(18, mineFor);
  renamed["name"] = "Pan 40 DSR";
  json repriced = soldBody(18, mineFor);
  repriced["extra"]["batches"][0]["mrp"] = 5;
  json resalted = soldBody(18, mineFor);
  resalted["extra"]["salt"] = "Chalk";
  json newBatch = soldBody(18, mineFor);
  // The added batch holds 100 strips while the whole stays at 18, so the write tries to bring in
  // goods that the bill does not name.
  newBatch["extra"]["batches"].push_back({{"batchNo", "Z9"}, {"mrp", 500}, {"stock", 100}});

  struct Case {
    const char *what;
    std::string path;
    json body;
    int status;
    const char *code;
  };
  const Case cases[] = {
      {"no document named: the medicine's own key", panPath, {{"quantity", 18}}, 403, "NO_PERMISSION"},
      {"another shop's bill", panPath, soldBody(18, {{"coll", "invoices"}, {"id", theirs["_id"]}, {"move", "m1"}}), 404, "NOT_FOUND"},
      {"another shop's bill by its reference", panPath, soldBody(18, {{"coll", "invoices"}, {"id", "sale-1b"}, {"move", "m2"}}), 404, "NOT_FOUND"},
      {"a document kind the login may not file", panPath, soldBody(18, {{"coll", "credit-notes"}, {"id", mine["_id"]}, {"move", "m3"}}), 403, "NO_PERMISSION"},
      {"a purchase, not the login's to file", panPath, soldBody(18, {{"coll", "purchases"}, {"id", "x"}, {"move", "m4"}}), 403, "NO_PERMISSION"},
      {"a kind of document that moves no stock", panPath, soldBody(18, {{"coll", "expenses"}, {"id", mine["_id"]}, {"move", "m5"}}), 400, "INVALID_FIELDS"},
      {"no move reference", panPath, soldBody(18, {{"coll", "invoices"}, {"id", mine["_id"]}}), 400, "INVALID_FIELDS"},
      {"moves sent together, one of them another shop's bill", panPath,
       soldBody(18, {mineFor, {{"coll", "invoices"}, {"id", theirs["_id"]}, {"move", "m7"}}}), 404, "NOT_FOUND"},
      {"a medicine not on the bill", doloPath, soldBody(18, {{"coll", "invoices"}, {"id", mine["_id"]}, {"move", "m6"}}), 403, "NOT_ON_DOCUMENT"},
      {"the name changed too", panPath, renamed, 403, "NOT_STOCK"},
      {"a batch's MRP changed too", panPath, repriced, 403, "NOT_STOCK"},
      {"the salt changed too", panPath, resalted, 403, "NOT_STOCK"},
      {"a batch the bill does not carry", panPath, newBatch, 403, "NOT_STOCK"},
  };
  for (const auto &c : cases) {
    // The version must belong to the product in the path. The comparison picks it, as one case
    // writes to the second product.
    Answer a = svc().put(c.path, onCopy(svc(), shop, c.path == panPath ? pan : dolo, c.body), sita);
    EXPECT_EQ(a.status, c.status) << c.what << ": " << a.raw;
    EXPECT_EQ(a.body.value("code", ""), c.code) << c.what << ": " << a.raw;
  }
  for (const json &p : {pan, dolo}) {
    const json now = stockOf(svc(), shop, p);
    EXPECT_EQ(now["quantity"], 20) << p["name"] << ": nothing refused may move the shelf";
    EXPECT_EQ(now["name"], p["name"]);
    // Compares the whole of `extra` with the record as created, so a changed salt, MRP or batch
    // list would show even with the count right.
    EXPECT_EQ(now["extra"], p["extra"]) << p["name"];
    // A refused move must not be recorded either, because a recorded reference makes a later send
    // count as a repeat.
    EXPECT_FALSE(now.contains("stockMoves")) << now.dump();
  }
}

// The cases are a sequence on one shelf: the sale takes 20 to 18, the correction puts one back for
// 19, and the second bill's strip makes 18 again. Repeats in between send other counts and must
// change nothing.
TEST_F(StockMoves, AStaffLoginMovesItsOwnBillsStockOncePerMove) {
  Shop shop = signUp(svc());
  const std::string sita = staffIn(svc(), shop, {"billing", "edit_invoice", "items"});
  const json pan = product(svc(), shop.access, "Pan 40", 20);
  const json sale = bill(svc(), sita, pan, 2, "sale-2");
  const json later = bill(svc(), sita, pan, 1, "sale-3");
  const std::string path = "/api/products/" + pan["_id"].get<std::string>();

  struct Case {
    const char *what;
    // One document or an array of several, as the last two cases use.
    json forDoc;
    double sent;     // the count the write carries
    double expected; // the count the shelf holds after it
  };
  // The counter names its bill by id; the offline queue by the bill's own reference.
  const Case cases[] = {
      {"the sale, naming the bill's id", {{"coll", "invoices"}, {"id", sale["_id"]}, {"move", "mv:sale-2:pan"}}, 18, 18},
      {"the same sale sent again", {{"coll", "invoices"}, {"id", sale["_id"]}, {"move", "mv:sale-2:pan"}}, 16, 18},
      {"the same sale replayed by reference", {{"coll", "invoices"}, {"id", "sale-2"}, {"move", "mv:sale-2:pan"}}, 16, 18},
      {"a correction, a move of its own", {{"coll", "invoices"}, {"id", "sale-2"}, {"move", "cx:1:pan"}}, 19, 19},
      {"the correction sent again", {{"coll", "invoices"}, {"id", sale["_id"]}, {"move", "cx:1:pan"}}, 20, 19},
      // The offline queue sends a medicine's moves of several bills in one write.
      {"two bills' moves together, one of them made already",
       {{{"coll", "invoices"}, {"id", "sale-2"}, {"move", "mv:sale-2:pan"}}, {{"coll", "invoices"}, {"id", "sale-3"}, {"move", "mv:sale-3:pan"}}},
       18, 18},
      {"both sent together again",
       {{{"coll", "invoices"}, {"id", "sale-2"}, {"move", "mv:sale-2:pan"}}, {{"coll", "invoices"}, {"id", later["_id"]}, {"move", "mv:sale-3:pan"}}},
       10, 18},
  };
  // Starts from the version given when the product was created, which is what a counter that read
  // it before the sale would hold.
  std::string version = pan["updatedAt"];
  for (const auto &c : cases) {
    json body = soldBody(c.sent, c.forDoc);
    body["updatedAt"] = version; // a replay may carry a copy older than the move it repeats
    Answer a = svc().put(path, body, sita);
    // A repeat is answered with 200 and not an error. It sends 16, as if 2 more had been sold from
    // 18, and the shelf must still read 18.
    EXPECT_EQ(a.status, 200) << c.what << ": " << a.raw;
    const json now = stockOf(svc(), shop, pan);
    EXPECT_EQ(now["quantity"], c.expected) << c.what;
    EXPECT_EQ(now["extra"]["batches"][0]["stock"], c.expected) << c.what;
    const json moves = now.value("stockMoves", json::array());
    // Wraps a single document in an array so that one loop serves both forms. Each reference must
    // be on record exactly once, also after a repeat or when sent along with another bill's move.
    for (const auto &f : c.forDoc.is_array() ? c.forDoc : json::array({c.forDoc}))
      EXPECT_EQ(std::count(moves.begin(), moves.end(), f["move"]), 1) << c.what << ": " << moves.dump();
    // `stockFor` is an instruction to the service and must not be stored as a field of the
    // product.
    EXPECT_FALSE(now.contains("stockFor")) << c.what;
    // The version is renewed when the shelf holds the count that was sent. After a repeat the
    // earlier one is kept, so the correction goes out with the version read after the first sale.
    if (c.sent == c.expected)
      version = now["updatedAt"];
  }
}

// A move worked out from a copy of the medicine older than the one on file
// (its batch's details written since, as a purchase's delete writes them) is
// sent back to be read again, never refused for good; redone from the copy on
// file it is taken.
TEST_F(StockMoves, AMoveWorkedFromAnOlderCopyIsReadAgainAndRedone) {
  Shop shop = signUp(svc());
  const std::string sita = staffIn(svc(), shop, {"billing"});
  const json pan = product(svc(), shop.access, "Pan 40", 20);
  const json sale = bill(svc(), sita, pan, 2, "sale-4");
  const std::string path = "/api/products/" + pan["_id"].get<std::string>();
  // Starts from the product's own `extra` so that the salt and the batch's other fields survive
  // the owner's write.
  json restocked = pan["extra"];
  restocked["batches"][0]["stock"] = 30;
  // Adds a field the batch did not have, so the copy on file differs from the old one in more than
  // its count.
  restocked["batches"][0]["expiry"] = "12/27";
  Answer owner = svc().put(path, {{"quantity", 30}, {"extra", restocked}, {"updatedAt", pan["updatedAt"]}}, shop.access);
  // Fatal, because the rest of the test needs the shelf at 30 and the new version in this answer.
  ASSERT_EQ(owner.status, 200) << owner.raw;

  const json forSale = {{"coll", "invoices"}, {"id", sale["_id"]}, {"move", "mv:sale-4:pan"}};
  // Worked from the old 20, this says 18 while the shelf holds 30. Taking it would lose the 10
  // strips added since, along with the new batch field.
  json old = soldBody(18, forSale);
  old["updatedAt"] = pan["updatedAt"];
  Answer stale = svc().put(path, old, sita);
  EXPECT_EQ(stale.status, 409) << stale.raw;
  // The code matters as much as the status: `STALE` tells the client to read again, while a 403
  // such as `NOT_STOCK` would mean the move itself is wrong.
  EXPECT_EQ(stale.body.value("code", ""), "STALE") << stale.raw;
  EXPECT_EQ(stockOf(svc(), shop, pan)["quantity"], 30) << "nothing moved";

  // Works from the owner's batch data and version: 30 - 2 = 28. It uses the same move reference as
  // the refused try, which shows that the refusal did not use the reference up.
  json redone = {{"quantity", 28}, {"extra", restocked}, {"updatedAt", owner.body["product"]["updatedAt"]}, {"stockFor", forSale}};
  redone["extra"]["batches"][0]["stock"] = 28;
  Answer moved = svc().put(path, redone, sita);
  EXPECT_EQ(moved.status, 200) << moved.raw;
  EXPECT_EQ(stockOf(svc(), shop, pan)["extra"]["batches"][0]["stock"], 28);
}

// A move taken under the document's key is sized by the document's lines:
// a sale takes at most what it sold, a put back at most what it took, once,
// batch by batch; a login that may edit medicines is not held to it.
TEST_F(StockMoves, AMoveIsNoMoreThanItsDocumentsLines) {
  Shop shop = signUp(svc());
  const std::string sita = staffIn(svc(), shop, {"billing", "delete_invoice", "items"});
  // Two batches, 20 and 5, with the whole at 25, so that a wrong move in one batch can be hidden
  // by the other in the sum.
  Answer made = svc().post("/api/products", {{"name", "Pan 40"}, {"mrp", 100}, {"quantity", 25},
                                             {"extra", {{"batches", {{{"batchNo", "B1"}, {"expiryDate", "12/27"}, {"mrp", 100}, {"stock", 20}},
                                                                     {{"batchNo", "B2"}, {"expiryDate", "12/27"}, {"mrp", 100}, {"stock", 5}}}}}}},
                                    shop.access);
  ASSERT_EQ(made.status, 201) << made.raw;
  const json pan = made.body["product"];
  const json one = bill(svc(), sita, pan, 1, "one-a");
  // These two bills are named by reference alone, in the cases that send two moves in one write.
  bill(svc(), sita, pan, 1, "one-b");
  bill(svc(), sita, pan, 1, "one-c");
  const std::string path = "/api/products/" + pan["_id"].get<std::string>();
  // Names the bill by its reference and not its id. References starting with `mv` take stock here
  // and those with `rs` put it back, but the direction comes from the counts sent.
  auto moveFor = [](const char *ref, const char *move) { return json{{"coll", "invoices"}, {"id", ref}, {"move", move}}; };

  struct Case {
    const char *what;
    // Picks the token: the owner's when true, otherwise the staff login's.
    bool owner;
    json forDoc;
    double b1, b2;   // the batches' counts the write carries; the whole is their sum
    int status;
    double expected; // B1 on the shelf after it
  };
  // The second case sends -980 and 1004, which sum to 24, the right whole after selling one of 25,
  // so a check of the sum alone would pass it. The four refusals use `mv:a` and the fifth case
  // still succeeds with it. Later, 17 asks for 3 strips off against 2 sold and is refused, while
  // 18 is taken.
  const Case cases[] = {
      {"a bill of one strip taking a thousand", false, moveFor("one-a", "mv:a"), -980, 5, 400, 20},
      {"the whole right but a batch taking a thousand", false, moveFor("one-a", "mv:a"), -980, 1004, 400, 20},
      {"a sale putting stock on instead", false, moveFor("one-a", "mv:a"), 21, 5, 400, 20},
      {"a batch the bill does not name moved", false, moveFor("one-a", "mv:a"), 20, 4, 400, 20},
      {"the sale's own strip", false, moveFor("one-a", "mv:a"), 19, 5, 200, 19},
      {"the same move again", false, moveFor("one-a", "mv:a"), 18, 5, 200, 19},
      {"the bill put back", false, moveFor("one-a", "rs:a"), 20, 5, 200, 20},
      {"put back again under another reference", false, moveFor("one-a", "rs:a2"), 21, 5, 400, 20},
      {"two bills' moves together, more than both sold", false, json::array({moveFor("one-b", "mv:b"), moveFor("one-c", "mv:c")}), 17, 5, 400, 20},
      {"two bills' moves together", false, json::array({moveFor("one-b", "mv:b"), moveFor("one-c", "mv:c")}), 18, 5, 200, 18},
      {"the owner, who may edit medicines, is not held to the lines", true, moveFor("one-a", "fix:a"), 50, 5, 200, 50},
  };
  for (const auto &c : cases) {
    // The whole is worked out from the two batches, so a case cannot fail merely because its count
    // and batches disagree.
    const json body = {{"quantity", c.b1 + c.b2},
                       {"extra", {{"batches", {{{"batchNo", "B1"}, {"expiryDate", "12/27"}, {"mrp", 100}, {"stock", c.b1}},
                                               {{"batchNo", "B2"}, {"expiryDate", "12/27"}, {"mrp", 100}, {"stock", c.b2}}}}}},
                       {"stockFor", c.forDoc}};
    Answer a = svc().put(path, onCopy(svc(), shop, pan, body), c.owner ? shop.access : sita);
    EXPECT_EQ(a.status, c.status) << c.what << ": " << a.raw;
    // Every 400 in this table is about quantity, so one code covers them all.
    if (c.status == 400) {
      EXPECT_EQ(a.body.value("code", ""), "BEYOND_DOCUMENT") << c.what << ": " << a.raw;
    }
    const json now = stockOf(svc(), shop, pan);
    EXPECT_EQ(now["extra"]["batches"][0]["stock"], c.expected) << c.what;
    // No case may change B2, not even the one that tries to take a strip from it.
    EXPECT_EQ(now["extra"]["batches"][1]["stock"], 5) << c.what;
    // B2 stays at 5, so the whole must be B1's expected count plus 5, also after a refusal.
    EXPECT_EQ(now["quantity"], c.expected + 5) << c.what;
  }
}

// A credit note only puts back, and no more than its lines hold.
TEST_F(StockMoves, ACreditNotePutsBackNoMoreThanItsLines) {
  Shop shop = signUp(svc());
  // The login holds the returns permission, so what is tested here is the size of the put-back and
  // not the right to make it.
  const std::string bina = staffIn(svc(), shop, {"billing", "returns", "items"});
  const json pan = product(svc(), shop.access, "Pan 40", 20);
  const json sold = bill(svc(), shop.access, pan, 2, "cn-sale");
  // The bill sold 2 strips but the note returns 1, so the limit must come from the note. With
  // `restoreStock` false the note leaves the shelf at 20 and the put-back is left to the product
  // write.
  Answer note = svc().post("/api/credit-notes", {{"invoiceId", sold["_id"]}, {"refundMethod", "cash"}, {"restoreStock", false},
                                                 {"items", {{{"productId", pan["_id"]}, {"productName", "Pan 40"}, {"qty", 1},
                                                             {"price", 100}, {"batchNumber", "B1"}, {"gstType", "na"}}}}}, bina);
  ASSERT_EQ(note.status, 201) << note.raw;
  const json forNote = {{"coll", "credit-notes"}, {"id", note.body["creditNote"]["_id"]}, {"move", "nt:1"}};
  const std::string path = "/api/products/" + pan["_id"].get<std::string>();
  struct Case {
    const char *what;
    double sent;
    const char *move;
    int status;
    double expected;
  };
  // From 20, sending 1020 asks for 1000 back and 19 would take one off; both are refused. The
  // note's strip makes 21. A second reference asking for 22 is refused because the note's one
  // strip is already back.
  const Case cases[] = {
      {"a thousand back for a note of one strip", 1020, "nt:1", 400, 20},
      {"a note taking stock instead", 19, "nt:1", 400, 20},
      {"the note's strip back", 21, "nt:1", 200, 21},
      {"back again under another reference", 22, "nt:2", 400, 21},
  };
  for (const auto &c : cases) {
    // Works on a copy, so that replacing the move reference does not carry over into the next
    // case.
    json forDoc = forNote;
    forDoc["move"] = c.move;
    // `soldBody` writes whatever count it is given, so it serves for raising stock as well as
    // lowering it.
    Answer a = svc().put(path, onCopy(svc(), shop, pan, soldBody(c.sent, forDoc)), bina);
    EXPECT_EQ(a.status, c.status) << c.what << ": " << a.raw;
    EXPECT_EQ(stockOf(svc(), shop, pan)["quantity"], c.expected) << c.what;
  }
}

// A login that may buy but not edit medicines puts its purchase's goods on the
// shelf under the purchase's key, a new batch too, once and no more than bought.
TEST_F(StockMoves, APurchaseMovesItsOwnGoodsUnderItsKey) {
  Shop shop = signUp(svc());
  const std::string ravi = staffIn(svc(), shop, {"purchase", "items"});
  const json pan = product(svc(), shop.access, "Pan 40", 20);
  // Ten bought and 2 free make 12 strips for the shelf, though the money covers ten: 10 × 50 =
  // 500. Batch B7 is not on the product yet.
  Answer bought = svc().post("/api/purchases", {{"vendorName", "Mehta Pharma"}, {"billNo", "MP-1"}, {"billDate", "2026-12-10"},
                                                {"subtotal", 500}, {"gst", 0}, {"grandTotal", 500}, {"paymentMethod", "credit"},
                                                {"items", {{{"productId", pan["_id"]}, {"productName", "Pan 40"}, {"qty", 10}, {"free", 2},
                                                            {"unitPrice", 50}, {"total", 500}, {"batchNo", "B7"}, {"expiryDate", "12/28"},
                                                            {"mrp", 100}, {"gstRate", "0%"}}}}}, ravi);
  ASSERT_EQ(bought.status, 201) << bought.raw;
  const std::string path = "/api/products/" + pan["_id"].get<std::string>();
  struct Case {
    const char *what;
    // B1 is sent unchanged at 20, so this number is the whole movement.
    double b7;   // the new batch's count the write carries
    const char *move;
    int status;
    double expected; // the whole on the shelf after it
  };
  // The first write is refused and leaves 20. The second brings 20 + 12 = 32. The third repeats
  // `pu:1` with 24 and is answered 200 without effect, while the same 24 under `pu:2` is a new
  // move of 12 more and is refused.
  const Case cases[] = {
      {"a thousand in for twelve bought", 1000, "pu:1", 400, 20},
      {"the twelve bought, free ones with them, in a new batch", 12, "pu:1", 200, 32},
      {"the same move again", 24, "pu:1", 200, 32},
      {"in again under another reference", 24, "pu:2", 400, 32},
  };
  for (const auto &c : cases) {
    // B7 goes with the expiry and MRP of the purchase line, so the count is the one thing that can
    // be wrong with it.
    const json body = {{"quantity", 20 + c.b7},
                       {"extra", {{"salt", "Pantoprazole"},
                                  {"batches", {{{"batchNo", "B1"}, {"expiryDate", "12/27"}, {"mrp", 100}, {"stock", 20}},
                                               {{"batchNo", "B7"}, {"expiryDate", "12/28"}, {"mrp", 100}, {"stock", c.b7}}}}}},
                       {"stockFor", {{"coll", "purchases"}, {"id", bought.body["purchase"]["_id"]}, {"move", c.move}}}};
    Answer a = svc().put(path, onCopy(svc(), shop, pan, body), ravi);
    EXPECT_EQ(a.status, c.status) << c.what << ": " << a.raw;
    EXPECT_EQ(stockOf(svc(), shop, pan)["quantity"], c.expected) << c.what;
  }
}

// Every kind of document moves stock by its own act under its own keys: its
// own move (a bill's goods off; a credit note's, a purchase's on; a debit
// note's off) and its undoing are different acts. A move writes counts only:
// a batch keeps its MRP, cost and expiry as on file, and a new batch comes
// only from a purchase line with that line's figures. Whatever is refused
// stores nothing and says why.
TEST_F(StockMoves, EachDocumentMovesItsGoodsByItsOwnActAndKey) {
  Shop shop = signUp(svc());
  // This login and the ones below hold different permissions, so each refusal can be tied to one
  // missing right. None of them is given a permission to edit medicines.
  const std::string counter = staffIn(svc(), shop, {"billing", "items"}); // the shop's "staff" preset
  const std::string billingOnly = staffIn(svc(), shop, {"billing"});
  const std::string deleter = staffIn(svc(), shop, {"billing", "delete_invoice"});
  const std::string returns = staffIn(svc(), shop, {"returns"});
  const std::string buyer = staffIn(svc(), shop, {"purchase"});
  const json pan = product(svc(), shop.access, "Pan 40", 20);
  const std::string path = "/api/products/" + pan["_id"].get<std::string>();
  // The table needs three bills: one whose stock is already off, one still to be moved, and one
  // filed by the counter login itself, because whose bill it is decides who may move it.
  const json owners = bill(svc(), shop.access, pan, 2, "own-1");
  const json ownersNext = bill(svc(), shop.access, pan, 1, "own-2");
  const json counters = bill(svc(), counter, pan, 1, "ctr-1");
  // The owner's counter took its first bill's two strips off: the shelf holds 18.
  json ownMove = soldBody(18, {{"coll", "invoices"}, {"id", owners["_id"]}, {"move", "mv:own-1"}});
  ASSERT_EQ(svc().put(path, onCopy(svc(), shop, pan, ownMove), shop.access).status, 200);
  // The note returns one of the two strips on the owner's first bill. It also stands against that
  // bill later, when the test tries to delete it.
  Answer note = svc().post("/api/credit-notes", {{"invoiceId", owners["_id"]}, {"refundMethod", "cash"}, {"restoreStock", false},
                                                 {"items", {{{"productId", pan["_id"]}, {"productName", "Pan 40"}, {"qty", 1},
                                                             {"price", 100}, {"batchNumber", "B1"}, {"gstType", "na"}}}}}, returns);
  ASSERT_EQ(note.status, 201) << note.raw;
  // The line's MRP is 90 while the product's own is 100, so the later check can tell whether the
  // new batch took its figures from the line.
  Answer bought = svc().post("/api/purchases", {{"vendorName", "Mehta Pharma"}, {"billNo", "MP-9"}, {"billDate", "2026-12-10"},
                                                {"subtotal", 500}, {"gst", 0}, {"grandTotal", 500}, {"paymentMethod", "credit"},
                                                {"items", {{{"productId", pan["_id"]}, {"productName", "Pan 40"}, {"qty", 10},
                                                            {"unitPrice", 50}, {"total", 500}, {"batchNo", "B7"}, {"expiryDate", "12/28"},
                                                            {"mrp", 90}, {"gstRate", "0%"}}}}}, buyer);
  ASSERT_EQ(bought.status, 201) << bought.raw;
  // Sends back one strip of B1, the old batch, so its move lowers a count that is already on file.
  Answer sentBack = svc().post("/api/debit-notes", {{"vendorName", "Mehta Pharma"}, {"date", "2026-12-11"},
                                                    {"items", {{{"productId", pan["_id"]}, {"productName", "Pan 40"}, {"qty", 1},
                                                                {"price", 50}, {"batchNumber", "B1"}, {"gstRate", "0%"},
                                                                {"gstType", "include"}}}}}, buyer);
  ASSERT_EQ(sentBack.status, 201) << sentBack.raw;
  const json noteId = note.body["creditNote"]["_id"], purchaseId = bought.body["purchase"]["_id"],
             debitId = sentBack.body["debitNote"]["_id"];

  // The medicine as on file with B1 at `b1` (and its own fields changed by
  // `b1Fields`), `more` batch entries added; `bare`: a count alone, no version.
  auto shelfWith = [&](double b1, const json &more, const json &b1Fields, bool bare) {
    const json now = stockOf(svc(), shop, pan);
    json ex = now["extra"];
    double total = 0;
    for (auto &b : ex["batches"]) {
      if (b["batchNo"] == "B1") {
        b["stock"] = b1;
        // An empty `{}` in the case table becomes a null json and not an empty object, and
        // `update` throws on null.
        if (b1Fields.is_object())
          b.update(b1Fields);
      }
      total += b["stock"].get<double>();
    }
    for (const auto &m : more) {
      ex["batches"].push_back(m);
      total += m.value("stock", 0.0);
    }
    // Leaves out batches and version, and adds one so that the count does move: with 18 on the
    // shelf the write says 19, an attempt to put one strip back.
    if (bare)
      return json{{"quantity", total + 1}};
    return json{{"quantity", total}, {"extra", ex}, {"updatedAt", now["updatedAt"]}};
  };
  const json none = json::array();
  const json b7 = {{"batchNo", "B7"}, {"expiryDate", "12/28"}, {"mrp", 90}, {"stock", 10}};
  // Each variant differs from the purchase's line in one way, the MRP or the batch number, so its
  // refusal has one possible cause.
  json b7Dear = b7, z9 = b7;
  b7Dear["mrp"] = 5000;
  z9["batchNo"] = "Z9";

  struct Case {
    const char *what;
    std::string token;
    const char *coll;
    json id;
    const char *move;
    double b1;   // B1's count the write carries
    json more;   // batch entries it adds
    // Fields to overwrite on B1 itself, such as its MRP; null leaves them as on file.
    json b1Fields;
    int status;
    const char *code;
    double expected; // B1 on the shelf after it
    bool bare = false;
  };
  // B1 starts at 18. The counter's own strip makes 17, the credit note's 18, the debit note's 17,
  // and the purchase then adds B7 without touching B1. The refusals are placed before the accepted
  // move they resemble, so they meet a shelf where that move is still open.
  const Case cases[] = {
      {"the staff preset adds a second B1 at ₹5,000 to its bill's move", counter, "invoices", counters["_id"], "mv:ctr-1", 17,
       json::array({{{"batchNo", "B1"}, {"expiryDate", "12/27"}, {"mrp", 5000}, {"stock", 0}}}), {}, 403, "NOT_STOCK", 18},
      {"the staff preset's move changes B1's MRP", counter, "invoices", counters["_id"], "mv:ctr-1", 17, none, {{"mrp", 5000}}, 403, "NOT_STOCK", 18},
      {"the staff preset's move adds a batch of its own", counter, "invoices", counters["_id"], "mv:ctr-1", 17, json::array({z9}), {}, 403, "NOT_STOCK", 18},
      {"the staff preset takes another login's bill off", counter, "invoices", ownersNext["_id"], "mv:own-2", 17, none, {}, 403, "NOT_YOUR_MOVE", 18},
      {"the staff preset puts the owner's standing bill back", counter, "invoices", owners["_id"], "rs:own-1", 19, none, {}, 403, "NOT_YOUR_MOVE", 18},
      {"a billing login puts it back with no version and no batches", billingOnly, "invoices", owners["_id"], "rs:own-1b", 18, none, {},
       403, "NOT_YOUR_MOVE", 18, true},
      {"the staff preset takes its own bill's strip off", counter, "invoices", counters["_id"], "mv:ctr-1", 17, none, {}, 200, "", 17},
      {"the staff preset puts its own standing bill back", counter, "invoices", counters["_id"], "rs:ctr-1", 18, none, {}, 403, "NOT_YOUR_MOVE", 17},
      {"a billing login puts a credit note's strip back", counter, "credit-notes", noteId, "nt:1", 18, none, {}, 403, "NO_PERMISSION", 17},
      {"the credit note's strip back, by a returns login", returns, "credit-notes", noteId, "nt:1", 18, none, {}, 200, "", 18},
      {"a debit note's strip sent back", buyer, "debit-notes", debitId, "dn:1", 17, none, {}, 200, "", 17},
      {"a purchase's new batch at another MRP than its line's", buyer, "purchases", purchaseId, "pu:1", 17, json::array({b7Dear}), {}, 403, "NOT_STOCK", 17},
      {"a purchase's batch no line of it brings", buyer, "purchases", purchaseId, "pu:1", 17, json::array({z9}), {}, 403, "NOT_STOCK", 17},
      {"a purchase changing B1's MRP", buyer, "purchases", purchaseId, "pu:1", 17, json::array({b7}), {{"mrp", 5000}}, 403, "NOT_STOCK", 17},
      {"the purchase's new batch at its line's figures", buyer, "purchases", purchaseId, "pu:1", 17, json::array({b7}), {}, 200, "", 17},
  };
  for (const auto &c : cases) {
    json body = shelfWith(c.b1, c.more, c.b1Fields, c.bare);
    body["stockFor"] = {{"coll", c.coll}, {"id", c.id}, {"move", c.move}};
    Answer a = svc().put(path, body, c.token);
    EXPECT_EQ(a.status, c.status) << c.what << ": " << a.raw;
    if (c.status != 200) {
      EXPECT_EQ(a.body.value("code", ""), c.code) << c.what << ": " << a.raw;
      // The message is checked for being present and not for its wording.
      EXPECT_FALSE(a.body.value("message", "").empty()) << c.what << ": a refusal says why";
    }
    const json now = stockOf(svc(), shop, pan);
    double batches = 0;
    for (const auto &b : now["extra"]["batches"]) {
      batches += b["stock"].get<double>();
      if (b["batchNo"] == "B1") {
        EXPECT_EQ(b["stock"], c.expected) << c.what;
      }
      // Checked after each case, so an MRP change that slipped in under a refused or accepted move
      // shows at once. B7 must carry its line's 90.
      EXPECT_EQ(b["mrp"], b["batchNo"] == "B7" ? 90 : 100) << c.what << ": " << b.dump();
    }
    EXPECT_EQ(now["quantity"], batches) << c.what << ": the count stays the sum of its batches";
  }
  // B1 on file still says ₹100: a bill of it at ₹5,000 is refused.
  Answer dear = svc().post("/api/invoices", {{"items", {{{"productId", pan["_id"]}, {"productName", "Pan 40"}, {"qty", 1}, {"price", 5000},
                                                         {"batchNumber", "B1"}, {"gstType", "na"}}}}}, counter);
  EXPECT_EQ(dear.status, 400) << dear.raw;
  EXPECT_EQ(dear.body.value("code", ""), "ABOVE_MRP") << dear.raw;

  // A bill a credit note stands against is not deleted, and nothing goes back.
  const std::string ownersPath = "/api/invoices/" + owners["_id"].get<std::string>();
  // The version is read just before the delete, so the 409 comes from the credit note and not from
  // an old copy.
  Answer kept = svc().del(ownersPath + "?updatedAt=" + svc().get(ownersPath, shop.access).body["invoice"].value("updatedAt", ""), deleter);
  EXPECT_EQ(kept.status, 409) << kept.raw;
  EXPECT_EQ(kept.body.value("code", ""), "CREDIT_NOTE") << kept.raw;

  // A deleted bill's goods go back by its delete's move, once, and by no other login's.
  const json nextFor = {{"coll", "invoices"}, {"id", ownersNext["_id"]}, {"move", "mv:own-2"}};
  // The owner takes the second bill's strip, B1 from 17 to 16. A put-back can be tested only once
  // something has been taken off.
  json take = shelfWith(16, none, {}, false);
  take["stockFor"] = nextFor;
  ASSERT_EQ(svc().put(path, take, shop.access).status, 200);
  const std::string nextPath = "/api/invoices/" + ownersNext["_id"].get<std::string>();
  Answer deleted = svc().del(nextPath + "?updatedAt=" + svc().get(nextPath, shop.access).body["invoice"].value("updatedAt", ""), deleter);
  // Fatal, since the cases below depend on the bill being gone.
  ASSERT_EQ(deleted.status, 200) << deleted.raw;
  struct Back {
    const char *what;
    std::string token;
    const char *move;
    double b1;
    int status;
    const char *code;
    double expected;
  };
  // From 16, the billing login's try is refused for who it is, and 15 because a deleted bill can
  // no longer take stock. The login that deleted it then restores 17, and 18 is refused because
  // the bill held one strip and it is already back.
  const Back backs[] = {
      {"a billing login puts the deleted bill's strip back", billingOnly, "rs:own-2", 17, 403, "NOT_YOUR_MOVE", 16},
      {"a deleted bill taking stock off", deleter, "mv:own-2b", 15, 400, "BEYOND_DOCUMENT", 16},
      {"the delete's put-back", deleter, "rs:own-2", 17, 200, "", 17},
      {"put back again under another reference", deleter, "rs:own-2b", 18, 400, "BEYOND_DOCUMENT", 17},
  };
  for (const auto &c : backs) {
    json body = shelfWith(c.b1, none, {}, false);
    body["stockFor"] = {{"coll", "invoices"}, {"id", ownersNext["_id"]}, {"move", c.move}};
    Answer a = svc().put(path, body, c.token);
    EXPECT_EQ(a.status, c.status) << c.what << ": " << a.raw;
    if (c.status != 200) {
      EXPECT_EQ(a.body.value("code", ""), c.code) << c.what << ": " << a.raw;
    }
    // B1 is the first batch, as the purchase's B7 was added after it.
    EXPECT_EQ(stockOf(svc(), shop, pan)["extra"]["batches"][0]["stock"], c.expected) << c.what;
  }
}
