// Goods coming back: a credit note filed against one of the shop's bills, a
// debit note sent to a distributor, and the numbers of deleted documents. The
// page moves the stock itself before it files a note, so nothing here moves it.
#include "books.hpp"
#include "service.hpp"
#include "store_picks.hpp"
#include "util.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>

namespace svc {

namespace {

constexpr double kNothing = 0.005;

// A figure that is there: a finite number, or text that reads as one.
std::optional<double> figure(const json &doc, const char *key) {
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null())
    return std::nullopt;
  double v = 0;
  if (it->is_number()) {
    v = it->get<double>();
  } else if (it->is_string()) {
    std::string t = it->get<std::string>();
    if (t.find_first_not_of(" \t") == std::string::npos)
      return std::nullopt;
    try {
      size_t used = 0;
      v = std::stod(t, &used);
    } catch (...) {
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  if (!std::isfinite(v))
    return std::nullopt;
  return v;
}

double num(const json &doc, const char *key) { return figure(doc, key).value_or(0); }

std::string str(const json &doc, const char *key) {
  auto it = doc.find(key);
  return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An id as text, whether filed as text or as a number.
std::string idText(const json &doc, const char *key) {
  auto it = doc.find(key);
  if (it == doc.end())
    return "";
  if (it->is_string())
    return it->get<std::string>();
  if (it->is_number_integer())
    return std::to_string(it->get<int64_t>());
  return "";
}

double paisa(double v) { return std::round(v * 100) / 100; }

std::string twoPlaces(double v) {
  char out[40];
  std::snprintf(out, sizeof out, "%.2f", paisa(v));
  return out;
}
// A quantity as the shop writes it: 3, 1.5, 0.25.
std::string quantity(double v) {
  char out[32];
  std::snprintf(out, sizeof out, "%.3f", std::round(v * 1000) / 1000);
  std::string t = out;
  t.erase(t.find_last_not_of('0') + 1);
  if (t.back() == '.')
    t.pop_back();
  return t;
}

double places4(double v) { return std::round(v * 10000) / 10000; }

// "12%", "12" or 12.
double rateOf(const json &doc) {
  auto it = doc.find("gstRate");
  if (it == doc.end())
    return 0;
  if (it->is_number())
    return it->get<double>();
  if (!it->is_string())
    return 0;
  std::string t = it->get<std::string>();
  t.erase(std::remove(t.begin(), t.end(), '%'), t.end());
  try {
    return std::stod(t);
  } catch (...) {
    return 0;
  }
}

struct Split {
  double taxable = 0;
  double tax = 0;
};

Split splitOf(double whole, const std::string &type, double rate) {
  if (!(rate > 0) || type == "na" || type.empty())
    return {whole, 0};
  if (type == "exclude")
    return {whole, whole * rate / 100};
  double taxable = whole * 100 / (100 + rate);
  return {taxable, whole - taxable};
}

// What a bill line fetched after its own discount.
double lineNet(const json &line) {
  if (auto t = figure(line, "total"))
    return std::abs(*t);
  double gross = num(line, "price") * num(line, "qty");
  double pct = num(line, "discountPercent");
  if (!(pct > 0))
    pct = num(line, "lineDiscountPercent");
  double net = pct > 0 ? gross * (1 - pct / 100) : gross - num(line, "lineDiscount");
  return std::max(0.0, net);
}

bool isBack(const json &line) {
  auto r = line.find("returned");
  return (r != line.end() && r->is_boolean() && r->get<bool>()) || num(line, "total") < 0;
}

// The share of a bill's goods that survives its own discount, 0 to 1.
double billFactor(const json &bill) {
  double priced = 0, taxable = 0, tax = 0, inside = 0, stated = 0;
  const json &items = bill.contains("items") && bill["items"].is_array() ? bill["items"] : json::array();
  for (const auto &line : items) {
    if (!line.is_object())
      continue;
    double net = lineNet(line);
    double sign = isBack(line) ? -1 : 1;
    Split s = splitOf(net, str(line, "gstType"), rateOf(line));
    priced += sign * net;
    taxable += sign * s.taxable;
    tax += sign * s.tax;
    inside += std::max(0.0, num(line, "price") * num(line, "qty") - net);
    stated += std::max(0.0, num(line, "lineDiscount"));
  }
  double discount = std::max(0.0, num(bill, "discount") - std::max(0.0, inside - stated));
  if (discount <= kNothing)
    return 1;
  auto candidate = [&](double base) {
    return base <= kNothing ? 1.0 : std::clamp((base - discount) / base, 0.0, 1.0);
  };
  double onPriced = candidate(priced), onGoods = candidate(taxable + tax);
  if (std::abs(onPriced - onGoods) <= 1e-12)
    return onPriced;
  if (auto sub = figure(bill, "subtotal"))
    return std::abs(taxable * onGoods - *sub) < std::abs(taxable * onPriced - *sub) ? onGoods : onPriced;
  return str(bill, "app") == "pharmacy" ? onGoods : onPriced;
}

// What the customer paid for one unit of a line.
double paidUnit(const json &line, double factor) {
  double qty = num(line, "qty"), price = num(line, "price");
  double unit = qty > 0 ? lineNet(line) / qty : price;
  if (price > 0)
    unit = std::min(unit, price);
  return places4(unit * factor);
}

json itemsOf(const json &body) {
  auto it = body.find("items");
  if (it == body.end() || !it->is_array())
    refuseFields("\"items\" must be a list of what comes back.", {{"items", "\"items\" must be a list of what comes back."}});
  json out = json::array();
  for (const auto &item : *it) {
    if (!item.is_object())
      refuseFields("Each of \"items\" must be an object.", {{"items", "Each of \"items\" must be an object."}});
    if (!(num(item, "qty") > 0))
      continue;
    out.push_back(item);
  }
  if (out.empty())
    refuseFields("Nothing on the note comes back — give a quantity above 0.",
                 {{"items", "Nothing on the note comes back — give a quantity above 0."}});
  return out;
}

// The sum a document carries, for the list of deleted numbers.
double amountOf(const json &doc) {
  for (const char *k : {"grandTotal", "totalRefund", "total"})
    if (auto v = figure(doc, k))
      return *v;
  return 0;
}

// Fields the page sends that go on the note unchanged.
void carried(const json &body, json &doc, std::initializer_list<const char *> keys) {
  for (const char *k : keys)
    if (body.contains(k) && !body[k].is_null())
      doc[k] = body[k];
}

} // namespace

void Service::noteCancelled(int64_t book, const std::string &coll, const std::string &text) {
  json doc = json::parse(text, nullptr, false);
  if (!doc.is_object())
    return;
  bool bill = coll == "invoices";
  std::string number = bill ? str(doc, "invoiceId") : str(doc, "creditNoteId");
  if (number.empty())
    number = bill ? str(doc, "invoiceNumber") : str(doc, "noteId");
  if (number.empty())
    return;
  int64_t now = nowMs();
  json row = {{"number", number},
              {"kind", bill ? "invoice" : "credit_note"},
              {"date", doc.value("date", doc.value("createdAt", json("")))},
              {"party", str(doc, "customerName")},
              {"amount", amountOf(doc)},
              {"deletedAt", isoTime(now)}};
  Stmt(db_.raw(), "INSERT INTO records (shop, coll, id, doc, created_ms, updated_ms) "
                  "VALUES (?, 'cancelled', ?, ?, ?, ?)")
      .bind(1, book).bind(2, randomHex(12)).bind(3, row.dump(-1, ' ', false, json::error_handler_t::replace))
      .bind(4, now).bind(5, now).run();
}

// A credit note against one of the shop's bills: each line found on the bill
// by medicine and price, never more than it has left; locked by caller.
void Service::guardNotedBill(int64_t book, const std::string &billId, const json *now) {
  Stmt b(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'invoices' AND id = ?");
  b.bind(1, book).bind(2, billId);
  if (!b.step())
    return;
  const json was = json::parse(b.text(0));
  // What a correction changes; a payment taken on the bill changes none of it.
  if (now) {
    bool same = true;
    for (const char *k : {"items", "grandTotal", "subtotal", "gst", "cgst", "sgst", "igst", "discount", "charges", "roundOff",
                          "date", "invoiceId", "customerName", "paymentMethod"})
      same = same && was.value(k, json()) == now->value(k, json());
    if (same)
      return;
  }
  const std::string number = str(was, "invoiceId");
  // Two lookups, each by its own index, rather than one OR over every note of the shop.
  Stmt q(db_.raw(), "SELECT note FROM (SELECT json_extract(doc, '$.creditNoteId') AS note, created_ms, seq FROM records "
                    "WHERE shop = ?1 AND coll = 'credit-notes' AND json_extract(doc, '$.invoiceId') = ?2 "
                    "UNION SELECT json_extract(doc, '$.creditNoteId'), created_ms, seq FROM records "
                    "WHERE shop = ?1 AND coll = 'credit-notes' AND json_extract(doc, '$.originalInvoiceId') = ?3) "
                    "ORDER BY created_ms, seq");
  q.bind(1, book).bind(2, billId).bind(3, number.empty() ? billId : number);
  std::vector<std::string> notes;
  while (q.step())
    notes.push_back(q.text(0));
  if (notes.empty())
    return;
  std::string named;
  for (const auto &n : notes)
    named += (named.empty() ? "" : ", ") + n;
  refuse(409, "Bill " + (number.empty() ? billId : number) + " has credit note " + named +
                  " against it, so it can be neither deleted nor corrected — the goods came back on the note. "
                  "Anything more coming back goes on a new credit note.",
         "CREDIT_NOTE");
}

json Service::fileCreditNote(int64_t book, const json &body) {
  json items = itemsOf(body);
  std::string billRef = idText(body, "invoiceId");
  if (billRef.empty())
    refuseFields("Which bill do the goods come back against? \"invoiceId\" is needed.",
                 {{"invoiceId", "Which bill do the goods come back against? \"invoiceId\" is needed."}});
  std::string method = str(body, "refundMethod");
  if (method.empty())
    method = "cash";

  Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'invoices' AND (id = ? OR "
                    "json_extract(doc, '$.invoiceId') = ? OR json_extract(doc, '$.invoiceNumber') = ?) "
                    "ORDER BY id = ? DESC LIMIT 1");
  q.bind(1, book).bind(2, billRef).bind(3, billRef).bind(4, billRef).bind(5, billRef);
  if (!q.step())
    refuse(404, "That bill is not on file — a credit note goes against a bill the shop has filed.", "NOT_FOUND");
  json bill = json::parse(q.text(0));
  std::string billNo = str(bill, "invoiceId");
  if (billNo.empty())
    billNo = str(bill, "invoiceNumber");
  if (!bill.contains("items") || !bill["items"].is_array())
    bill["items"] = json::array();
  json &lines = bill["items"];
  const double factor = billFactor(bill);

  double taxable = 0, tax = 0;
  json filed = json::array();
  for (auto item : items) {
    const std::string name = str(item, "productName");
    const std::string pid = idText(item, "productId");
    const double price = num(item, "price"), qty = num(item, "qty");
    // The bill's line for it: same medicine, same price; one with some left first.
    json *line = nullptr;
    for (int pass = 0; pass < 2 && !line; ++pass)
      for (auto &l : lines) {
        if (!l.is_object() || isBack(l) || !(num(l, "qty") > 0))
          continue;
        std::string lpid = idText(l, "productId");
        bool same = (!pid.empty() && lpid == pid) || folded(str(l, "productName")) == folded(name);
        if (!same || std::abs(num(l, "price") - price) > kNothing)
          continue;
        if (pass == 0 && num(l, "returnedQty") + 0.001 >= num(l, "qty"))
          continue;
        line = &l;
        break;
      }
    if (!line)
      refuse(400, name + " at " + twoPlaces(price) + " is not on bill " + billNo + " — only what is on the bill can be returned against it.",
             "NOT_ON_BILL");
    // Earlier notes took some back already: never more than the line has left.
    const double left = num(*line, "qty") - num(*line, "returnedQty");
    if (qty > left + 0.001)
      refuse(400, name + ": only " + quantity(std::max(0.0, left)) + " of it is left to return on bill " + billNo +
                      " — earlier notes took the rest back. Return " + quantity(std::max(0.0, left)) + " or less.",
             "MORE_THAN_SOLD");
    double paid = paidUnit(*line, factor);
    (*line)["returnedQty"] = std::round((num(*line, "returnedQty") + qty) * 1000) / 1000;
    std::string type = str(item, "gstType");
    if (type.empty())
      type = str(*line, "gstType");
    if (!item.contains("gstRate") && line->contains("gstRate"))
      item["gstRate"] = (*line)["gstRate"];
    double gross = qty * paid;
    Split sp = splitOf(gross, type, rateOf(item));
    taxable += sp.taxable;
    tax += sp.tax;
    item["gstType"] = type.empty() ? "na" : type;
    item["paidPrice"] = paid;
    item["total"] = paisa(gross);
    if (!item.contains("costPrice") && line->contains("costPrice"))
      item["costPrice"] = (*line)["costPrice"];
    filed.push_back(item);
  }

  // A charge on the bill (the delivery of a whole order come back) given back
  // as filed: its GST inside it at the goods' rate, and only once.
  json charges = json::array();
  for (const auto &want : body.value("charges", json::array())) {
    const std::string name = want.is_string() ? want.get<std::string>() : "";
    json *charge = nullptr;
    if (bill.contains("charges") && bill["charges"].is_array())
      for (auto &c : bill["charges"])
        if (c.is_object() && !c.value("returned", false) && folded(str(c, "name")) == folded(name) && num(c, "amount") > kNothing)
          charge = &c;
    if (!charge)
      refuse(400, "Bill " + billNo + " has no " + (name.empty() ? "such" : name) + " charge left to give back.", "NOT_ON_BILL");
    const double amount = num(*charge, "amount");
    json goods = json::array();
    for (const auto &l : lines)
      if (l.is_object() && !isBack(l))
        goods.push_back(l);
    const double chargeTax = charge->value("taxable", false) ? store::figuresOf(goods, num(bill, "discount"), amount).chargeTax : 0;
    taxable += amount - chargeTax;
    tax += chargeTax;
    (*charge)["returned"] = true;
    charges.push_back({{"name", str(*charge, "name")}, {"amount", amount}, {"taxable", paisa(amount - chargeTax)}, {"gst", paisa(chargeTax)}});
  }

  json note = json::object();
  const std::string series = str(body, "series");
  note["creditNoteId"] = numberPaper(book, "creditNote", series);
  note["invoiceId"] = str(bill, "_id");
  note["originalInvoiceId"] = billNo;
  note["customerName"] = str(bill, "customerName");
  if (bill.contains("customerPhone"))
    note["customerPhone"] = bill["customerPhone"];
  note["items"] = filed;
  if (!charges.empty())
    note["charges"] = charges;
  note["subtotal"] = paisa(taxable);
  // The whole is what the lines charged, rounded once; the GST is the whole
  // less the taxable value, so the two always add up to it.
  note["totalRefund"] = paisa(taxable + tax);
  note["gst"] = paisa(paisa(taxable + tax) - paisa(taxable));
  note["refundMethod"] = method;
  // Who took the goods back: the route stamps a staff login's own name.
  for (const char *k : {"staffId", "staffName"})
    if (body.contains(k) && body[k].is_string())
      note[k] = body[k];
  carried(body, note, {"reason", "account", "series", "app", "restoreStock", "date", "clientRef"});
  guardNoteDay("credit-notes", note, "invoices", bill);
  fileDoc(book, "credit-notes", note, true);

  const double refund = note["totalRefund"].get<double>();
  if (method == "credit" && refund > kNothing) {
    double paid = paisa(num(bill, "creditPaid") + refund);
    bill["creditPaid"] = paid;
    // Set against the dues on the note's own day, the day it was made out for.
    bill["creditPaidAt"] = note["date"];
    if (!bill.contains("creditPayments") || !bill["creditPayments"].is_array())
      bill["creditPayments"] = json::array();
    bill["creditPayments"].push_back({{"amount", refund}, {"method", "credit_note"},
                                      {"at", note["date"]}, {"note", note["creditNoteId"]},
                                      {"remarks", "Credit note " + note["creditNoteId"].get<std::string>()}});
    bill["creditStatus"] = paid + kNothing >= num(bill, "grandTotal") ? "paid" : "partial";
  }
  bool left = false;
  for (const auto &l : lines)
    if (l.is_object() && !isBack(l) && num(l, "qty") > 0 && num(l, "returnedQty") + 0.001 < num(l, "qty"))
      left = true;
  bill["returnStatus"] = left ? "partial" : "full";
  storeDoc(book, bill);
  return note;
}

void Service::installReturns(httplib::Server &server) {
  {
    // A correction of a bill finds the notes against it by an index (guardNotedBill).
    std::lock_guard<std::mutex> lock(db_.mutex());
    db_.exec("CREATE INDEX IF NOT EXISTS records_note_original ON records(shop, coll, "
             "json_extract(doc, '$.originalInvoiceId')) WHERE coll = 'credit-notes'");
  }
  post(server, "/api/credit-notes", guarded([this](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "returns");
    json body = bodyObject(req);
    stampPerson(s, nullptr, body);
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    // The same note sent again (a retry, the offline queue) answers the first.
    if (json first = filedByRef(s.firm, "credit-notes", body); !first.is_null()) {
      sendJson(res, 201, {{"success", true}, {"creditNote", first}});
      return;
    }
    json note = fileCreditNote(s.firm, body);
    tx.commit();
    sendJson(res, 201, {{"success", true}, {"creditNote", note}});
  }));

  post(server, "/api/debit-notes", guarded([this](const httplib::Request &req,
                                                                     httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "purchase");
    json body = bodyObject(req);
    json items = itemsOf(body);
    std::string vendor = str(body, "vendorName");
    if (folded(vendor).empty())
      refuseFields("Name the supplier the goods go back to.", {{"vendorName", "Name the supplier the goods go back to."}});
    double taxable = 0, tax = 0;
    for (auto &item : items) {
      std::string type = str(item, "gstType");
      double gross = num(item, "qty") * num(item, "price");
      Split sp = splitOf(gross, type, rateOf(item));
      taxable += sp.taxable;
      tax += sp.tax;
      item["total"] = paisa(gross);
    }
    const std::string against = idText(body, "purchaseOrderId");

    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    if (json first = filedByRef(s.firm, "debit-notes", body); !first.is_null()) {
      sendJson(res, 201, {{"success", true}, {"debitNote", first}, {"adjusted", 0}});
      return;
    }
    json named;
    if (!against.empty())
      named = json::parse(docText(s.firm, "purchases", against, "purchase"));
    json note = json::object();
    note["debitNoteId"] = numberPaper(s.firm, "debitNote", str(body, "series"));
    note["vendorName"] = vendor;
    note["items"] = items;
    note["subtotal"] = paisa(taxable);
    note["totalDebit"] = paisa(taxable + tax);
    note["gst"] = paisa(paisa(taxable + tax) - paisa(taxable));
    if (!named.is_null()) {
      note["purchaseOrderId"] = against;
      std::string ref = str(named, "billNo");
      note["originalPurchaseId"] = ref.empty() ? str(named, "purchaseNo") : ref;
    }
    carried(body, note, {"reason", "series", "app", "reduceStock", "adjustDues", "date", "clientRef"});
    // Goods sent back go back under the heads they came in by.
    fileGstHeads(note, named.is_object() && named.contains("interState") ? named["interState"] == true
                                                                          : boughtFromAnotherState(s.firm, note));
    if (!named.is_null())
      guardNoteDay("debit-notes", note, "purchases", named);
    fileDoc(s.firm, "debit-notes", note, true);

    // Set against what the shop still owes him: the named bill first, then his oldest.
    double adjusted = 0;
    if (body.value("adjustDues", false) == true) {
      std::vector<json> open;
      for (auto &p : docsOf(s.firm, "purchases"))
        if (folded(str(p, "vendorName")) == folded(vendor) &&
            num(p, "grandTotal") - num(p, "paidAmount") > kNothing)
          open.push_back(std::move(p));
      auto when = [](const json &p) {
        for (const char *k : {"billDate", "date", "createdAt"})
          if (auto t = parseIsoTime(str(p, k)))
            return *t;
        return int64_t{0};
      };
      std::stable_sort(open.begin(), open.end(), [&](const json &a, const json &b) {
        bool an = str(a, "_id") == against, bn = str(b, "_id") == against;
        if (an != bn)
          return an;
        return when(a) < when(b);
      });
      double left = note["totalDebit"].get<double>();
      for (auto &p : open) {
        if (left <= kNothing)
          break;
        double take = paisa(std::min(left, num(p, "grandTotal") - num(p, "paidAmount")));
        if (!p.contains("payments") || !p["payments"].is_array())
          p["payments"] = json::array();
        p["payments"].push_back({{"method", "debit_note"}, {"amount", take}, {"at", note["date"]},
                                 {"ref", note["debitNoteId"]},
                                 {"note", "Debit note " + note["debitNoteId"].get<std::string>()}});
        p["paidAmount"] = paisa(num(p, "paidAmount") + take);
        storeDoc(s.firm, p);
        adjusted = paisa(adjusted + take);
        left = paisa(left - take);
      }
    }
    tx.commit();
    sendJson(res, 201, {{"success", true}, {"debitNote", note}, {"adjusted", adjusted}});
  }));

  // Every deleted bill's (and credit note's) number, for the reports and GSTR-1.
  server.Get("/api/invoices/cancelled", guarded([this](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "reports");
    // A return asks for its own period's numbers: the day the document was dated, both ends counted.
    std::string from = req.get_param_value("from"), to = req.get_param_value("to");
    for (const std::string *d : {&from, &to})
      if (!d->empty() && !books::dayNumber(*d))
        refuseFields("\"from\" and \"to\" are days (YYYY-MM-DD).", {{"from", "\"from\" and \"to\" are days (YYYY-MM-DD)."}});
    std::lock_guard<std::mutex> lock(db_.mutex());
    json list = json::array();
    for (auto &d : docsOf(s.firm, "cancelled")) {
      std::string day = books::istDay(d.value("date", json()));
      if ((!from.empty() && day < from) || (!to.empty() && day > to))
        continue;
      list.push_back(std::move(d));
    }
    sendJson(res, 200, {{"success", true}, {"cancelled", list}});
  }));
}

} // namespace svc
