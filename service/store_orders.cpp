// A delivered online order's bill under the counter's rules: not deleted at
// the counter while the order stands delivered; stepped back, the bill goes
// and what its lines hold now comes back on the shelf; returned, a credit note
// takes every line back and the bill stays where it was filed.
#include "books.hpp"
#include "service.hpp"
#include "store_rules.hpp"
#include "util.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

namespace svc {

using books::num;
using books::str;
using namespace store;

namespace {

bool flag(const json &doc, const char *key) {
  auto it = doc.find(key);
  return it != doc.end() && it->is_boolean() && it->get<bool>();
}

// An id as text, whether filed as text or as a number.
std::string idText(const json &doc, const char *key) {
  auto it = doc.find(key);
  if (it != doc.end() && it->is_number_integer())
    return std::to_string(it->get<int64_t>());
  return str(doc, key);
}

// "November 2026" for "2026-11-27".
std::string monthName(const std::string &day) {
  static const char *names[] = {"January", "February", "March", "April", "May", "June", "July",
                                "August", "September", "October", "November", "December"};
  const int m = std::atoi(day.substr(5, 2).c_str());
  return (m >= 1 && m <= 12 ? std::string(names[m - 1]) + " " : std::string()) + day.substr(0, 4);
}

double thousandth(double v) { return std::round(v * 1000) / 1000; }

// A line returned on the bill itself: its goods went back on the shelf then.
bool backLine(const json &line) { return flag(line, "returned") || num(line, "total") < 0; }

// What a line still holds off the shelf, in packs: a cut-strip line by its
// packs, with its free goods, less what credit notes have taken back already.
double packsHeld(const json &line) {
  const double qty = std::abs(num(line, "qty"));
  if (!(qty > 0))
    return 0;
  const bool loose = flag(line, "loose");
  const double per = num(line, "unitsPerPack");
  const double packs = loose && line.contains("packQty") ? std::abs(num(line, "packQty")) : qty;
  const double free = loose && per > 1 ? num(line, "freeQty") / per : num(line, "freeQty");
  const double kept = std::max(0.0, qty - num(line, "returnedQty")) / qty;
  return (backLine(line) ? -1 : 1) * (packs + free) * kept;
}

// A batch's count as every client files it: `stock`, else `qty`.
double countOf(const json &batch) { return batch.contains("stock") ? num(batch, "stock") : num(batch, "qty"); }

// The bill read as it stands now, or null when it is gone.
json billOf(Db &db, int64_t firm, const std::string &id, std::string *text) {
  if (id.empty())
    return nullptr;
  Stmt q(db.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'invoices' AND id = ?");
  q.bind(1, firm).bind(2, id);
  if (!q.step())
    return nullptr;
  *text = q.text(0);
  return json::parse(*text);
}

} // namespace

json Service::shelfWritten(int64_t firm, const std::string &id, json &product, const std::string &ref) {
  const json was = json::parse(docText(firm, "products", id, "product"));
  json moves = json::array({ref});
  for (const auto &m : product.value("stockMoves", json::array()))
    moves.push_back(m);
  product["stockMoves"] = moves;
  storeWrite(firm, "products", id, product, false);
  recordStock(firm, &was, product, nowMs());
  return product;
}

// Each line's packs back on its own batch, once; a batch sold out and dropped
// since comes back as the bill had it, and a medicine no longer on the shelf
// takes nothing. Answers the medicines written.
json Service::putBackBill(int64_t firm, const json &bill, const std::string &ref) {
  std::map<std::string, json> docs;
  std::vector<std::string> met;
  for (const auto &line : bill.value("items", json::array())) {
    const std::string id = line.is_object() ? idText(line, "productId") : "";
    const double packs = id.empty() ? 0 : packsHeld(line);
    if (std::abs(packs) < 0.0005)
      continue;
    if (!docs.count(id)) {
      docs[id] = productDoc(firm, id);
      met.push_back(id);
    }
    json &p = docs[id];
    if (p.is_null())
      continue;
    const std::string no = folded(str(line, "batchNumber"));
    if (!no.empty()) {
      if (!p["extra"].is_object())
        p["extra"] = json::object();
      json &batches = p["extra"]["batches"];
      if (!batches.is_array())
        batches = json::array();
      auto b = std::find_if(batches.begin(), batches.end(), [&](const json &x) {
        return x.is_object() && folded(x.contains("batchNo") ? str(x, "batchNo") : str(x, "batch")) == no;
      });
      if (b != batches.end()) {
        const double left = std::max(0.0, thousandth(countOf(*b) + packs));
        (*b)["stock"] = left;
        if (b->contains("qty"))
          (*b)["qty"] = left;
      } else if (packs > 0) {
        batches.push_back({{"batchNo", str(line, "batchNumber")}, {"expiryDate", str(line, "expiryDate")}, {"stock", thousandth(packs)},
                           {"mrp", line.contains("mrp") ? num(line, "mrp") : num(p, "mrp")}, {"cost", num(line, "costPrice")}});
      }
    }
    p["quantity"] = std::max(0.0, thousandth(num(p, "quantity") + packs));
  }
  json out = json::array();
  for (const auto &id : met)
    if (!docs[id].is_null())
      out.push_back(shelfWritten(firm, id, docs[id], ref));
  return out;
}

// What a delivered order's bill says now, after any correction at the
// counter: its lines and figures, what its credit notes gave back, and what is
// left to collect (a bill on the khata by what was collected on it; any other
// was paid in full). Null when the order has no bill on file.
json Service::orderBill(int64_t firm, const json &order) {
  std::string text;
  const json bill = billOf(db_, firm, str(order, "invoiceId"), &text);
  if (bill.is_null())
    return nullptr;
  json lines = json::array();
  for (const auto &l : bill.value("items", json::array()))
    if (l.is_object())
      lines.push_back({{"name", str(l, "productName")}, {"batch", str(l, "batchNumber")}, {"expiry", str(l, "expiryDate")},
                       {"qty", num(l, "qty")}, {"price", num(l, "price")}, {"total", num(l, "total")}});
  json charges = json::array();
  for (const auto &c : bill.value("charges", json::array()))
    if (c.is_object() && num(c, "amount") > 0)
      charges.push_back({{"name", str(c, "name")}, {"amount", num(c, "amount")}});
  double returned = 0;
  Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'credit-notes' AND json_extract(doc, '$.invoiceId') = ?");
  q.bind(1, firm).bind(2, str(bill, "_id"));
  while (q.step())
    returned += num(json::parse(q.text(0)), "totalRefund");
  const double total = num(bill, "grandTotal");
  const double left = str(bill, "paymentMethod") == "credit" ? std::max(0.0, r2(total - num(bill, "creditPaid"))) : 0;
  return {{"lines", lines}, {"discount", num(bill, "discount")}, {"charges", charges}, {"total", total},
          {"returned", r2(returned)}, {"toCollect", left}};
}

void Service::guardStoreBill(int64_t book, const std::string &billId) {
  Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'invoices' AND id = ?");
  q.bind(1, book).bind(2, billId);
  if (!q.step())
    return;
  const std::string orderId = str(json::parse(q.text(0)), "storeOrderId");
  if (orderId.empty())
    return;
  Stmt o(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'store-orders' AND id = ?");
  o.bind(1, book).bind(2, orderKey(book, orderId));
  if (!o.step())
    return;
  const json order = json::parse(o.text(0));
  if (stateOf(order) == "delivered" && str(order, "invoiceId") == billId)
    refuse(409, "It is the bill of online order " + orderId + ", which is still delivered — open that order under Online store: "
                "\"Not delivered after all\" takes the bill back, \"Returned\" files a credit note against it.",
           "STORE_ORDER");
}

// Not delivered after all: the bill deleted as the counter deletes one, and
// what its lines hold now put back; a bill already gone puts nothing back.
json Service::unfileStoreBill(int64_t firm, json &order) {
  json moved = json::array();
  const std::string id = str(order, "invoiceId");
  std::string text;
  const json bill = billOf(db_, firm, id, &text);
  if (!bill.is_null()) {
    guardNotedBill(firm, id, nullptr);
    // A month once ended has been filed: its bill stays, and the goods come
    // back on a credit note dated today.
    const std::string day = books::istDay(bill.value("date", json()));
    if (day.size() >= 7 && day.substr(0, 7) < books::istDay(json(isoTime(nowMs()))).substr(0, 7))
      refuse(409, "Bill " + str(bill, "invoiceId") + " belongs to " + monthName(day) +
                      ", which has ended and been filed — a step back would rewrite it. If the goods came back, mark the order "
                      "\"Returned\": a credit note dated today takes them back.",
             "MONTH_FILED");
    guardBooks(firm, "invoices", &bill, nullptr);
    releaseBill(firm, bill);
    unpost(firm, id);
    registerBill(firm, &bill, nullptr);
    noteCancelled(firm, "invoices", text);
    Stmt(db_.raw(), "DELETE FROM records WHERE shop = ? AND coll = 'invoices' AND id = ?").bind(1, firm).bind(2, id).run();
    moved = putBackBill(firm, bill, "store-back:" + str(order, "orderId") + ":" + id);
  }
  order.erase("invoiceId");
  order.erase("invoiceNo");
  return moved;
}

// Goods back after delivery: a credit note, dated today, for all that the
// bill's lines still hold, and that much back on the shelf; the bill stays.
json Service::returnStoreBill(int64_t firm, json &order, const std::string &reason) {
  const std::string id = str(order, "invoiceId");
  std::string text;
  const json bill = billOf(db_, firm, id, &text);
  json items = json::array();
  const json lines = bill.is_object() && bill.contains("items") && bill["items"].is_array() ? bill["items"] : json::array();
  for (size_t i = 0; i < lines.size(); ++i) {
    const json &line = lines[i];
    if (!line.is_object() || backLine(line))
      continue;
    const double left = thousandth(num(line, "qty") - num(line, "returnedQty"));
    if (!(left > 0))
      continue;
    // Named by its place on the bill: two batches of one medicine are two lines at one price.
    json item = {{"billLine", i}, {"productId", idText(line, "productId")}, {"productName", str(line, "productName")},
                 {"price", num(line, "price")}, {"qty", left}, {"unit", str(line, "unit")}, {"gstType", str(line, "gstType")},
                 {"gstRate", line.value("gstRate", json())}, {"batchNo", str(line, "batchNumber")}, {"expiry", str(line, "expiryDate")}};
    if (flag(line, "loose")) {
      item["loose"] = true;
      item["looseUnit"] = str(line, "looseUnit");
      item["packQty"] = std::abs(packsHeld(line));
      if (num(line, "unitsPerPack") > 1)
        item["unitsPerPack"] = num(line, "unitsPerPack");
    }
    items.push_back(item);
  }
  if (items.empty())
    return json::array();
  const std::string paid = str(bill, "paymentMethod");
  const std::string way = paid == "upi" || paid == "bank" || paid == "credit" ? paid : "cash";
  const std::string why = "Online order " + str(order, "orderId") + " returned" + (reason.empty() ? "" : ": " + reason);
  // The whole order is back: its delivery charge goes back with the goods.
  json charges = json::array();
  for (const auto &c : bill.value("charges", json::array()))
    if (c.is_object() && !c.value("returned", false) && num(c, "amount") > 0)
      charges.push_back(str(c, "name"));
  const json note = fileCreditNote(firm, {{"invoiceId", id}, {"items", items}, {"charges", charges}, {"reason", why},
                                          {"refundMethod", way}, {"restoreStock", false}, {"app", "pharmacy"}});
  // Where the money went: a bill on the khata takes its note back on the
  // khata, set against what the bill still owed and the rest held for the
  // customer; a note that does not say was all set against the bill.
  const double amount = num(note, "totalRefund");
  order["creditNote"] = {{"number", str(note, "creditNoteId")}, {"amount", amount}, {"refundMethod", way}};
  if (way == "credit") {
    order["creditNote"]["setOnBill"] = note.contains("setOnBill") ? num(note, "setOnBill") : amount;
    order["creditNote"]["unallocated"] = num(note, "unallocated");
    order["creditNote"]["customerName"] = str(note, "customerName");
  }
  return putBackBill(firm, bill, "store-return:" + str(order, "orderId") + ":" + id);
}

} // namespace svc
