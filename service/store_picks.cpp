// Which batches an online order takes and at what rate, the shelf lowered when
// it is delivered, and the bill it files: the counter's own rules, so that an
// order from the store sells nothing the counter would refuse to sell.
#include "store_picks.hpp"

#include "books.hpp"
#include "gate.hpp"
#include "store_rules.hpp"
#include "util.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace svc {

using books::num;
using books::str;

namespace store {

namespace {

json batchesOf(const json &p) {
  const json ex = p.is_object() && p.contains("extra") && p["extra"].is_object() ? p["extra"] : json::object();
  const json list = ex.value("batches", json::array());
  return list.is_array() ? list : json::array();
}

std::string expiryOf(const json &b) {
  for (const char *k : {"expiryDate", "exp", "expiry"})
    if (!str(b, k).empty())
      return str(b, k);
  return "";
}

// A month as the box prints it: "01/25".
std::string monthShown(int key) {
  char b[16];
  std::snprintf(b, sizeof b, "%02d/%02d", key % 100, key / 100 % 100);
  return b;
}

std::string qtyWords(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}

// The MRP of a batch: its own, else the medicine's.
double mrpOf(const json &b, const json &p) { return num(b, "mrp") > 0 ? num(b, "mrp") : num(p, "mrp"); }

} // namespace

int monthNow() {
  const std::string d = books::istDay(json(isoTime(nowMs())));
  return std::stoi(d.substr(0, 4)) * 100 + std::stoi(d.substr(5, 2));
}

bool expiredBatch(const json &b, int month) {
  const int k = expiryKey(expiryOf(b));
  return k != 999999 && k < month;
}

json pickLines(const std::vector<Wanted> &wanted, int month, double &goods) {
  // A medicine's lines are added up before any is picked, so that two lines
  // never both count the same strips.
  std::map<std::string, double> need;
  for (const auto &w : wanted)
    need[str(w.product, "_id")] += w.qty;
  // What each medicine may still be picked from: batches not past their month, oldest first.
  std::map<std::string, json> pools;
  for (const auto &w : wanted) {
    const std::string pid = str(w.product, "_id"), name = str(w.product, "name");
    if (pools.count(pid))
      continue;
    const json list = batchesOf(w.product);
    json fresh = json::array();
    double good = 0, old = 0;
    for (const auto &b : list) {
      const double s = num(b, "stock");
      if (!(s > 0))
        continue;
      if (expiredBatch(b, month)) {
        old += s;
      } else {
        fresh.push_back(b);
        good += s;
      }
    }
    // A medicine kept without batches sells from its quantity.
    if (list.empty())
      good = num(w.product, "quantity");
    if (good + 0.0005 < need[pid])
      refuse(409, good <= 0 && old > 0 ? name + " is out of stock: what is left on the shelf is past its expiry."
                                       : name + " has not enough stock for that quantity.",
             "SHORT_STOCK");
    std::stable_sort(fresh.begin(), fresh.end(), [](const json &a, const json &b) {
      return expiryKey(expiryOf(a)) < expiryKey(expiryOf(b));
    });
    pools[pid] = fresh;
  }

  json items = json::array();
  goods = 0;
  for (const auto &w : wanted) {
    const json &p = w.product;
    const std::string pid = str(p, "_id");
    json picks = json::array();
    // The rate never above the MRP of a batch the line is picked from.
    double cap = batchesOf(p).empty() ? num(p, "mrp") : 0;
    double left = w.qty;
    for (auto &b : pools[pid]) {
      const double take = std::min(left, std::max(0.0, num(b, "stock")));
      if (take <= 0)
        continue;
      picks.push_back({{"batchNo", str(b, "batchNo")}, {"expiryDate", expiryOf(b)}, {"qty", take}});
      b["stock"] = num(b, "stock") - take;
      left -= take;
      if (const double m = mrpOf(b, p); m > 0)
        cap = cap > 0 ? std::min(cap, m) : m;
      if (left <= 0)
        break;
    }
    const json sp = p.contains("extra") && p["extra"].is_object() ? p["extra"].value("store", json::object()) : json::object();
    // The online price, else the counter's retail rate: its selling price, else the MRP.
    double price = sp.is_object() ? r2(num(sp, "price")) : 0;
    if (!(price > 0))
      price = r2(num(p, "sellingPrice") > 0 ? num(p, "sellingPrice") : num(p, "mrp"));
    if (cap > 0 && price > cap)
      price = r2(cap);
    goods += price * w.qty;
    items.push_back({{"productId", pid}, {"name", str(p, "name")}, {"qty", w.qty}, {"price", price}, {"picks", picks}});
  }
  return items;
}

double onlinePriceOf(const json &body, const json &p) {
  if (!body.contains("price"))
    return 0;
  // An order is charged at most the MRP of the batch it is picked from: the
  // price goes no higher than the highest batch's, else the medicine's own.
  double mrp = 0;
  for (const auto &b : batchesOf(p))
    mrp = std::max(mrp, mrpOf(b, p));
  if (!(mrp > 0))
    mrp = num(p, "mrp");
  if (!figureOk(body["price"], 0, mrp > 0 ? mrp + 1e-9 : kMostRupees, true))
    refuseField("price", mrp > 0 ? "The online price is 0 (the counter price) up to the MRP of " + rupees(mrp) + ", to the paisa."
                                 : "The online price is 0 (the counter price) up to ₹100 crore, to the paisa.");
  return r2(body["price"].get<double>());
}

Figures figuresOf(const json &items, double discount, double charges) {
  double taxable = 0, tax = 0;
  for (const auto &it : items) {
    if (!it.is_object())
      continue;
    const double value = num(it, "total");
    const std::string type = str(it, "gstType");
    const double slab = type.empty() || type == "na" ? 0 : rateOf(it.value("gstRate", json()));
    if (slab > 0 && type == "include") {
      taxable += value / (100 + slab) * 100;
      tax += value - value / (100 + slab) * 100;
    } else {
      taxable += value;
      tax += slab > 0 && type == "exclude" ? value / 100 * slab : 0;
    }
  }
  Figures f;
  const double gross = taxable + tax;
  f.discount = gross > 0 ? std::min(std::max(0.0, discount), gross) : 0;
  const double left = f.discount > 0 && gross > 0 ? std::max(0.0, 1 - f.discount / gross) : 1;
  f.goodsTaxable = taxable * left;
  f.goodsTax = tax * left;
  // Charges carry the goods' own rate, GST inside.
  const double mix = f.goodsTaxable > 0.004 && f.goodsTax > 0.004 ? f.goodsTax / f.goodsTaxable : 0;
  f.chargeTaxable = charges / (1 + mix);
  f.chargeTax = charges - f.chargeTaxable;
  return f;
}

json paperFigures(const json &bill) {
  double amount = 0;
  bool taxed = false;
  for (const auto &c : bill.value("charges", json::array()))
    if (c.is_object()) {
      amount += num(c, "amount");
      taxed = taxed || c.value("taxable", false);
    }
  const json items = bill.value("items", json::array());
  const double chargeTax = taxed ? r2(figuresOf(items, num(bill, "discount"), amount).chargeTax) : 0;
  const double taxable = num(bill, "subtotal"), gst = num(bill, "gst");
  return {{"taxable", taxable}, {"gst", gst},
          {"goods", {{"amount", r2(num(bill, "grandTotal") - amount)}, {"taxable", r2(taxable - (amount - chargeTax))}, {"gst", r2(gst - chargeTax)}}},
          {"delivery", {{"amount", r2(amount)}, {"taxable", r2(amount - chargeTax)}, {"gst", chargeTax}}}};
}

} // namespace store

using namespace store;

json Service::shelveOrder(int64_t firm, const json &order, const std::string &ref) {
  const int month = monthNow();
  std::map<std::string, json> docs;
  auto docOf = [&](const json &line) -> json & {
    const std::string id = str(line, "productId");
    if (!docs.count(id)) {
      docs[id] = productDoc(firm, id);
      if (docs[id].is_null())
        refuse(409, str(line, "name") + " is no longer on your shelf — the order cannot be delivered from it.", "NO_STOCK");
    }
    return docs[id];
  };
  // Everything is checked before anything is written.
  for (const auto &line : order.value("items", json::array())) {
    const std::string name = str(line, "name");
    bool picked = false;
    for (const auto &pick : line.value("picks", json::array())) {
      const double qty = num(pick, "qty");
      if (qty <= 0)
        continue;
      picked = true;
      json &p = docOf(line);
      json &batches = p["extra"]["batches"];
      const std::string no = str(pick, "batchNo");
      auto b = std::find_if(batches.begin(), batches.end(), [&](const json &x) { return gate::batchKeyOf(x) == gate::batchKey(no); });
      if (b == batches.end())
        refuse(409, name + " batch " + no + " is no longer on your shelf.", "NO_STOCK");
      if (expiredBatch(*b, month))
        refuse(409, name + " batch " + no + " is past its expiry (" + monthShown(expiryKey(expiryOf(*b))) +
                        ") and cannot be sold — cancel the order; the customer can order again.",
               "EXPIRED");
      const double left = num(*b, "stock") - qty;
      if (left < -0.0005)
        refuse(409, name + " batch " + no + " has only " + qtyWords(num(*b, "stock")) +
                        " left — add stock or pick another batch, then mark it delivered.", "SHORT_STOCK");
      (*b)["stock"] = std::round(left * 1000) / 1000;
      p["quantity"] = std::round((num(p, "quantity") - qty) * 1000) / 1000;
    }
    // A medicine kept without batches moves its quantity alone.
    if (picked || !(num(line, "qty") > 0))
      continue;
    json &p = docOf(line);
    const double left = num(p, "quantity") - num(line, "qty");
    if (left < -0.0005)
      refuse(409, name + " has only " + qtyWords(num(p, "quantity")) + " left — add stock, then mark it delivered.", "SHORT_STOCK");
    p["quantity"] = std::round(left * 1000) / 1000;
  }
  json written = json::array();
  for (auto &[id, p] : docs)
    written.push_back(shelfWritten(firm, id, p, ref));
  return written;
}

json Service::storeBill(int64_t firm, const json &order) {
  json items = json::array();
  for (const auto &line : order.value("items", json::array())) {
    json p = productDoc(firm, str(line, "productId"));
    if (p.is_null())
      p = json::object();
    json rows = json::array();
    for (const auto &pick : line.value("picks", json::array()))
      if (num(pick, "qty") > 0)
        rows.push_back(pick);
    // Sold without a batch: one line, billed without one.
    if (rows.empty())
      rows.push_back({{"batchNo", ""}, {"expiryDate", ""}, {"qty", num(line, "qty")}});
    for (const auto &pick : rows) {
      const double qty = num(pick, "qty");
      json batch = json::object();
      if (!str(pick, "batchNo").empty())
        for (const auto &b : batchesOf(p))
          if (gate::batchKeyOf(b) == gate::batchKey(str(pick, "batchNo")))
            batch = b;
      const double cost = num(batch, "cost") > 0 ? num(batch, "cost") : num(p, "purchasePrice");
      items.push_back({{"productId", str(line, "productId")}, {"productName", str(line, "name")}, {"qty", qty},
                       {"price", num(line, "price")}, {"mrp", batch.contains("mrp") ? num(batch, "mrp") : num(p, "mrp")},
                       {"costPrice", cost}, {"total", r2(num(line, "price") * qty)}, {"gstType", "include"},
                       {"gstRate", p.value("gstRate", json())}, {"hsnCode", str(p, "hsnCode")}, {"unit", str(p, "unit")},
                       {"batchNumber", str(pick, "batchNo")}, {"expiryDate", str(pick, "expiryDate")}});
    }
  }
  // Filed as the counter files a bill with a charge: the charge carries the
  // goods' GST inside it, and the taxable value takes the charge in.
  const double delivery = std::max(0.0, r2(num(order, "deliveryCharge")));
  const Figures f = figuresOf(items, num(order, "couponDiscount"), delivery);
  const double gst = r2(f.goodsTax + f.chargeTax);
  const bool online = str(order, "paymentMethod") == "online";
  json bill = {{"app", "pharmacy"}, {"clientRef", "store:" + str(order, "orderId")}, {"date", isoTime(nowMs())},
               {"customerName", str(order, "customerName")}, {"customerPhone", str(order, "customerPhone")},
               {"customerAddress", str(order, "address")}, {"paymentMethod", online ? "upi" : "cash"},
               {"items", items}, {"subtotal", r2(f.goodsTaxable + f.chargeTaxable)}, {"gst", gst}, {"cgst", r2(gst / 2)},
               {"sgst", r2(gst - r2(gst / 2))}, {"igst", 0}, {"discount", r2(f.discount)}, {"roundOff", 0},
               {"grandTotal", r2(num(order, "total") + delivery)}, {"storeOrderId", str(order, "orderId")}};
  if (delivery > 0)
    bill["charges"] = json::array({{{"name", "Delivery"}, {"amount", delivery}, {"taxable", f.chargeTax > 0.004}}});
  return bill;
}

} // namespace svc
