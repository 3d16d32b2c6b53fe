// Goods coming back: a credit note filed against one of the shop's bills, a
// debit note sent to a distributor, and the numbers of deleted documents. The
// page moves the stock itself before it files a note, so nothing here moves it.
#include "books.hpp"
#include "gate.hpp"
#include "service.hpp"
#include "store_picks.hpp"
#include "store_rules.hpp"
#include "util.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <numeric>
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

using books::idText;

using gate::paisa;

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

constexpr double kQty = 0.001;

std::string rupees(double v) { return "₹" + twoPlaces(v); }

bool flag(const json &doc, const char *key) {
  auto it = doc.find(key);
  return it != doc.end() && it->is_boolean() && it->get<bool>();
}

// A taxable value and its GST, in paise.
struct Part {
  int64_t taxable = 0, gst = 0;
};

// `whole` paise shared over `weights`, the odd paise to the largest
// remainders, so that the shares add up to it exactly.
std::vector<int64_t> shareOut(int64_t whole, const std::vector<double> &weights) {
  std::vector<int64_t> out(weights.size(), 0);
  if (weights.empty())
    return out;
  double sum = 0;
  size_t biggest = 0;
  for (size_t i = 0; i < weights.size(); ++i) {
    sum += weights[i];
    if (std::abs(weights[i]) > std::abs(weights[biggest]))
      biggest = i;
  }
  if (std::abs(sum) < 1e-9) {
    out[biggest] = whole;
    return out;
  }
  std::vector<double> rest(weights.size());
  int64_t placed = 0;
  for (size_t i = 0; i < weights.size(); ++i) {
    const double exact = static_cast<double>(whole) * weights[i] / sum;
    out[i] = static_cast<int64_t>(std::floor(exact));
    rest[i] = exact - static_cast<double>(out[i]);
    placed += out[i];
  }
  std::vector<size_t> order(weights.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return rest[a] > rest[b]; });
  for (size_t k = 0; placed < whole && k < order.size(); ++k, ++placed)
    ++out[order[k]];
  return out;
}

// A charge given back as the bill filed it: its GST inside it at the goods'
// rate when it is taxed.
Part chargePart(const json &bill, const json &charge) {
  double tax = 0;
  if (flag(charge, "taxable")) {
    json goods = json::array();
    for (const auto &l : bill.value("items", json::array()))
      if (l.is_object() && !isBack(l))
        goods.push_back(l);
    tax = store::figuresOf(goods, num(bill, "discount"), num(charge, "amount")).chargeTax;
  }
  Part p;
  p.gst = books::cents(tax);
  p.taxable = books::cents(num(charge, "amount")) - p.gst;
  return p;
}

// Each line's goods as the bill filed them, to the paisa: the bill's worth
// (its total less its round-off) and its GST, each less its charges', shared
// over its lines by what each fetched and the GST in it. The taxable value is
// the worth less the GST, as the books take it, so the lines add up to what
// the bill put in sales and in output GST.
std::vector<Part> filedParts(const json &bill, double factor) {
  Part charges;
  int64_t chargeWorth = 0;
  for (const auto &c : bill.value("charges", json::array()))
    if (c.is_object() && num(c, "amount") > kNothing) {
      const Part p = chargePart(bill, c);
      charges.taxable += p.taxable;
      charges.gst += p.gst;
      chargeWorth += p.taxable + p.gst;
    }
  std::vector<double> worth, tax;
  for (const auto &l : bill.value("items", json::array())) {
    const Split s = l.is_object() ? splitOf(lineNet(l) * factor, str(l, "gstType"), rateOf(l)) : Split{};
    const double sign = l.is_object() && isBack(l) ? -1 : 1;
    worth.push_back(sign * (s.taxable + s.tax));
    tax.push_back(sign * s.tax);
  }
  auto sum = [](const std::vector<double> &v) { return std::accumulate(v.begin(), v.end(), 0.0); };
  const auto total = figure(bill, "grandTotal"), gst = figure(bill, "gst");
  const int64_t goods = total ? books::cents(*total - num(bill, "roundOff")) - chargeWorth : books::cents(sum(worth));
  const auto w = shareOut(goods, worth), g = shareOut(gst ? books::cents(*gst) - charges.gst : books::cents(sum(tax)), tax);
  std::vector<Part> out(w.size());
  for (size_t i = 0; i < w.size(); ++i)
    out[i] = {w[i] - g[i], g[i]};
  return out;
}

// What the notes on file against a bill took back, line by line.
struct Taken {
  double qty = 0;
  Part part;
  bool kept = true; // every one of them kept its taxable value and GST
};

std::map<int64_t, Taken> takenBefore(Db &db, int64_t book, const std::string &billId) {
  std::map<int64_t, Taken> out;
  Stmt q(db.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'credit-notes' AND json_extract(doc, '$.invoiceId') = ?");
  q.bind(1, book).bind(2, billId);
  while (q.step()) {
    const json note = json::parse(q.text(0), nullptr, false);
    if (!note.is_object() || !note.contains("items") || !note["items"].is_array())
      continue;
    for (const auto &it : note["items"]) {
      if (!it.is_object() || !it.contains("billLine") || !it["billLine"].is_number_integer())
        continue;
      Taken &t = out[it["billLine"].get<int64_t>()];
      t.qty += num(it, "qty");
      if (figure(it, "taxable") && figure(it, "gst")) {
        t.part.taxable += books::cents(num(it, "taxable"));
        t.part.gst += books::cents(num(it, "gst"));
      } else {
        t.kept = false;
      }
    }
  }
  return out;
}

// The bill's line a note's item comes back on: the one it names in
// `billLine`, else the same medicine at the same price, one with some left
// first (`back`: one with some taken back, for a note being deleted).
json *lineFor(json &lines, const json &item, bool back) {
  const std::string name = str(item, "productName"), pid = idText(item, "productId");
  const double price = num(item, "price");
  auto same = [&](const json &l) {
    if (!l.is_object() || isBack(l) || !(num(l, "qty") > 0))
      return false;
    const std::string lpid = idText(l, "productId");
    return ((!pid.empty() && lpid == pid) || folded(str(l, "productName")) == folded(name)) &&
           std::abs(num(l, "price") - price) <= kNothing;
  };
  auto open = [&](const json &l) {
    return back ? num(l, "returnedQty") > kQty : num(l, "returnedQty") + kQty < num(l, "qty");
  };
  auto named = item.find("billLine");
  if (named != item.end() && named->is_number_integer()) {
    const int64_t i = named->get<int64_t>();
    if (i >= 0 && i < static_cast<int64_t>(lines.size()) && same(lines[i]) && open(lines[i]))
      return &lines[i];
  }
  for (int pass = 0; pass < 2; ++pass)
    for (auto &l : lines)
      if (same(l) && (open(l) || (pass == 1 && !back)))
        return &l;
  return nullptr;
}

// A bill on credit against what has been collected on it.
std::string collectedStatus(double paid, double total) {
  return paid + kNothing >= total ? "paid" : paid > kNothing ? "partial" : "unpaid";
}

// How much of the bill's goods came back on notes: "partial", "full", or
// nothing ("") while none has.
std::string returnStatusOf(const json &lines) {
  bool some = false, left = false;
  for (const auto &l : lines) {
    if (!l.is_object() || isBack(l) || !(num(l, "qty") > 0))
      continue;
    some = some || num(l, "returnedQty") > kQty;
    left = left || num(l, "returnedQty") + kQty < num(l, "qty");
  }
  return !some ? "" : left ? "partial" : "full";
}

std::string purchaseNo(const json &p) {
  const std::string no = str(p, "billNo");
  return no.empty() ? str(p, "purchaseNo") : no;
}

// What a purchase line brought in: the units paid for and the free ones (a
// page that files them together counts them once).
double broughtIn(const json &line, bool paidPlusFree) {
  const double qty = books::num(line, "qty"), free = std::max(0.0, books::num(line, "free"));
  return paidPlusFree && qty >= free ? qty : qty + free;
}

// The purchase's line a debit note's item goes back on: the one it names in
// `purchaseLine`, else the same medicine of the same batch, else (a batch no
// line of it carries) of any batch, one with some left first; -1 when the
// purchase did not bring it.
int64_t boughtLine(const json &lines, const json &item, const std::vector<double> &left) {
  const std::string pid = idText(item, "productId"), name = folded(books::str(item, "productName"));
  const std::string batch = gate::batchKey(item.contains("batchNo") ? books::str(item, "batchNo") : books::str(item, "batchNumber"));
  auto same = [&](size_t i) {
    const json &l = lines[i];
    const std::string lpid = idText(l, "productId");
    return l.is_object() && l.value("returned", false) != true && books::num(l, "qty") > 0 &&
           ((!pid.empty() && lpid == pid) || (!name.empty() && folded(books::str(l, "productName")) == name));
  };
  auto named = item.find("purchaseLine");
  if (named != item.end() && named->is_number_integer()) {
    const int64_t i = named->get<int64_t>();
    if (i >= 0 && i < static_cast<int64_t>(lines.size()) && same(static_cast<size_t>(i)))
      return i;
  }
  for (int pass = 0; pass < 4; ++pass)
    for (size_t i = 0; i < lines.size(); ++i)
      if (same(i) && (pass > 1 || gate::batchKey(books::str(lines[i], "batchNo")) == batch) && (pass % 2 || left[i] > kQty))
        return static_cast<int64_t>(i);
  return -1;
}

// A debit note against a purchase sends back no more of each line than the
// purchase brought in less what its earlier notes sent back; each item files
// the line it went back on (`purchaseLine`).
void boundByPurchase(Db &db, int64_t book, const json &purchase, json &items) {
  const json lines = purchase.value("items", json::array()).is_array() ? purchase.value("items", json::array()) : json::array();
  const bool paidPlusFree = books::str(purchase, "clientRef").rfind("ph-pur-", 0) == 0;
  std::vector<double> brought, left;
  for (const auto &l : lines)
    brought.push_back(l.is_object() && l.value("returned", false) != true ? broughtIn(l, paidPlusFree) : 0);
  left = brought;
  Stmt q(db.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'debit-notes' AND "
                   "json_extract(doc, '$.purchaseOrderId') = ? ORDER BY seq");
  q.bind(1, book).bind(2, books::str(purchase, "_id"));
  while (q.step()) {
    const json earlier = json::parse(q.text(0), nullptr, false);
    for (const auto &it : earlier.is_object() ? earlier.value("items", json::array()) : json::array())
      if (const int64_t i = it.is_object() ? boughtLine(lines, it, left) : -1; i >= 0)
        left[static_cast<size_t>(i)] -= books::num(it, "qty");
  }
  const std::string no = purchaseNo(purchase);
  for (auto &item : items) {
    const std::string name = books::str(item, "productName");
    const int64_t i = boughtLine(lines, item, left);
    if (i < 0)
      refuse(400, name + " is not on purchase " + no + " — only what it brought in goes back against it.", "NOT_ON_PURCHASE");
    const size_t k = static_cast<size_t>(i);
    const double qty = books::num(item, "qty"), rest = std::max(0.0, left[k]);
    if (qty > rest + kQty)
      refuse(400, name + ": only " + quantity(rest) + " of it is left to send back on purchase " + no + " — it brought in " +
                      quantity(brought[k]) + (brought[k] - rest > kQty ? " and earlier notes sent back " + quantity(brought[k] - rest) : "") +
                      ". Send back " + quantity(rest) + " or less.",
             "MORE_THAN_BOUGHT");
    left[k] -= qty;
    item["purchaseLine"] = i;
  }
}

// Where a note's money went, in the shop's words: handed back, or on the
// khata set against the bill (what its due went down by) and held for the
// customer (the rest).
std::string noteSaid(const json &note, double dueDown, const std::string &customer) {
  const double refund = num(note, "totalRefund");
  const std::string method = str(note, "refundMethod");
  if (method != "credit") {
    const std::string way = method == "cash" ? "in cash" : method == "upi" ? "by UPI" : method == "bank" ? "by bank transfer"
                                                                                                     : "by " + method;
    return rupees(refund) + " paid back " + way;
  }
  const double set = paisa(std::min(refund, std::max(0.0, dueDown))), held = paisa(refund - set);
  const std::string who = "held for " + (folded(customer).empty() ? std::string("the customer") : customer);
  if (held <= kNothing)
    return rupees(set) + " set against the bill";
  if (set <= kNothing)
    return rupees(held) + " " + who;
  return rupees(set) + " set against the bill, " + rupees(held) + " " + who;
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

  // Each item's line on the bill, what it came to, and whether it takes back
  // all that its line still held: that one takes the line's filed figures
  // less what the notes before it took, so a line returned in steps nets out.
  struct Back {
    int64_t line;
    Split split;
    bool last;
    double before; // the line's quantity taken back before this item
  };
  std::vector<Back> backs;
  json filed = json::array();
  for (auto item : items) {
    const std::string name = str(item, "productName");
    const double price = num(item, "price"), qty = num(item, "qty");
    json *line = lineFor(lines, item, false);
    if (!line)
      refuse(400, name + " at " + twoPlaces(price) + " is not on bill " + billNo + " — only what is on the bill can be returned against it.",
             "NOT_ON_BILL");
    // A strip sold whole comes back whole; a loose line comes back in its units.
    if (!(qty > kQty) || (line->value("loose", false) != true && std::fabs(qty - std::round(qty)) > kQty))
      refuseFields(name + ": return a whole number of what the bill sold (" + quantity(num(*line, "qty")) +
                       ") — a part of a strip is returned as loose units on a loose line.",
                   {{"items.qty", "Return a whole number."}});
    // Earlier notes took some back already: never more than the line has left.
    const double left = num(*line, "qty") - num(*line, "returnedQty");
    if (qty > left + kQty)
      refuse(400, name + ": only " + quantity(std::max(0.0, left)) + " of it is left to return on bill " + billNo +
                      " — earlier notes took the rest back. Return " + quantity(std::max(0.0, left)) + " or less.",
             "MORE_THAN_SOLD");
    double paid = paidUnit(*line, factor);
    const double before = num(*line, "returnedQty");
    (*line)["returnedQty"] = std::round((before + qty) * 1000) / 1000;
    std::string type = str(item, "gstType");
    if (type.empty())
      type = str(*line, "gstType");
    if (!item.contains("gstRate") && line->contains("gstRate"))
      item["gstRate"] = (*line)["gstRate"];
    backs.push_back({line - &lines[0], splitOf(qty * paid, type, rateOf(item)), qty + kQty >= left, before});
    item["gstType"] = type.empty() ? "na" : type;
    item["paidPrice"] = paid;
    item["billLine"] = backs.back().line;
    if (!item.contains("costPrice") && line->contains("costPrice"))
      item["costPrice"] = (*line)["costPrice"];
    filed.push_back(item);
  }

  // A charge on the bill (the delivery of a whole order come back) given back
  // as filed, and only once.
  Part given;
  json charges = json::array();
  for (const auto &want : body.value("charges", json::array())) {
    const std::string name = want.is_string() ? want.get<std::string>() : "";
    json *charge = nullptr;
    if (bill.contains("charges") && bill["charges"].is_array())
      for (auto &c : bill["charges"])
        if (c.is_object() && !flag(c, "returned") && folded(str(c, "name")) == folded(name) && num(c, "amount") > kNothing)
          charge = &c;
    if (!charge)
      refuse(400, "Bill " + billNo + " has no " + (name.empty() ? "such" : name) + " charge left to give back.", "NOT_ON_BILL");
    const Part p = chargePart(bill, *charge);
    given.taxable += p.taxable;
    given.gst += p.gst;
    (*charge)["returned"] = true;
    charges.push_back({{"name", str(*charge, "name")}, {"amount", num(*charge, "amount")},
                       {"taxable", books::rupees(p.taxable)}, {"gst", books::rupees(p.gst)}});
  }

  // A last item whose line every earlier note kept figures for takes what is
  // left of the line as filed; the others are worth what they fetched, the
  // whole rounded once and the GST that whole less the rounded taxable value.
  std::map<int64_t, Taken> taken;
  std::vector<Part> lineFiled;
  if (std::any_of(backs.begin(), backs.end(), [](const Back &b) { return b.last; })) {
    taken = takenBefore(db_, book, str(bill, "_id"));
    lineFiled = filedParts(bill, factor);
  }
  std::vector<Part> parts(backs.size());
  std::vector<size_t> worked;
  std::vector<double> workedWorth, workedTax;
  double taxable = 0, tax = 0;
  for (size_t i = 0; i < backs.size(); ++i) {
    const Back &b = backs[i];
    const Taken t = taken.count(b.line) ? taken[b.line] : Taken{};
    if (b.last && t.kept && std::abs(t.qty - b.before) <= kQty) {
      parts[i] = {lineFiled[b.line].taxable - t.part.taxable, lineFiled[b.line].gst - t.part.gst};
      continue;
    }
    worked.push_back(i);
    workedWorth.push_back(b.split.taxable + b.split.tax);
    workedTax.push_back(b.split.tax);
    taxable += b.split.taxable;
    tax += b.split.tax;
  }
  const int64_t whole = books::cents(taxable + tax);
  const auto worth = shareOut(whole, workedWorth), gst = shareOut(whole - books::cents(taxable), workedTax);
  for (size_t k = 0; k < worked.size(); ++k)
    parts[worked[k]] = {worth[k] - gst[k], gst[k]};
  Part sum = given;
  for (size_t i = 0; i < parts.size(); ++i) {
    sum.taxable += parts[i].taxable;
    sum.gst += parts[i].gst;
    filed[i]["taxable"] = books::rupees(parts[i].taxable);
    filed[i]["gst"] = books::rupees(parts[i].gst);
    filed[i]["total"] = books::rupees(parts[i].taxable + parts[i].gst);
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
  note["subtotal"] = books::rupees(sum.taxable);
  note["totalRefund"] = books::rupees(sum.taxable + sum.gst);
  note["gst"] = books::rupees(sum.gst);
  note["refundMethod"] = method;
  // Who took the goods back: the route stamps a staff login's own name.
  for (const char *k : {"staffId", "staffName"})
    if (body.contains(k) && body[k].is_string())
      note[k] = body[k];
  carried(body, note, {"reason", "account", "series", "app", "restoreStock", "date", "clientRef"});
  guardNoteDay("credit-notes", note, "invoices", bill);
  fileDoc(book, "credit-notes", note, true);

  const double dueDown = setNoteOnBill(book, bill, note);
  note["said"] = noteSaid(note, dueDown, str(bill, "customerName"));
  storeDoc(book, note);
  bill["returnStatus"] = returnStatusOf(lines);
  storeDoc(book, bill);
  return note;
}

// A debit note from a page's body: its lines within the counter's bounds;
// against a purchase (`purchaseOrderId`), that purchase's own supplier and no
// more of each line than it brought in; its money set on the supplier's bills
// and the rest held as his advance (`settleDebitNote`). Locked by caller.
json Service::fileDebitNote(int64_t book, const json &body) {
  json items = itemsOf(body);
  guardNoteLines(items);
  const std::string vendor = str(body, "vendorName");
  if (folded(vendor).empty())
    refuseFields("Name the supplier the goods go back to.", {{"vendorName", "Name the supplier the goods go back to."}});
  const std::string against = idText(body, "purchaseOrderId");
  json named;
  if (!against.empty()) {
    named = json::parse(docText(book, "purchases", against, "purchase"));
    if (folded(str(named, "vendorName")) != folded(vendor))
      refuseFields("Purchase " + purchaseNo(named) + " is from " + str(named, "vendorName") + ", not " + vendor +
                       " — a note against it goes back to its own supplier.",
                   {{"vendorName", "A note against a purchase goes back to its own supplier."}});
    boundByPurchase(db_, book, named, items);
  }
  double taxable = 0, tax = 0;
  for (auto &item : items) {
    const double gross = num(item, "qty") * num(item, "price");
    const Split sp = splitOf(gross, str(item, "gstType"), rateOf(item));
    taxable += sp.taxable;
    tax += sp.tax;
    item["total"] = paisa(gross);
  }
  json note = json::object();
  note["debitNoteId"] = numberPaper(book, "debitNote", str(body, "series"));
  note["vendorName"] = vendor;
  note["items"] = items;
  note["subtotal"] = paisa(taxable);
  note["totalDebit"] = paisa(taxable + tax);
  note["gst"] = paisa(paisa(taxable + tax) - paisa(taxable));
  if (!named.is_null()) {
    note["purchaseOrderId"] = against;
    note["originalPurchaseId"] = purchaseNo(named);
  }
  carried(body, note, {"reason", "series", "app", "reduceStock", "adjustDues", "date", "clientRef"});
  // Goods sent back go back under the heads they came in by.
  fileGstHeads(note, named.is_object() && named.contains("interState") ? named["interState"] == true
                                                                        : boughtFromAnotherState(book, note));
  if (!named.is_null())
    guardNoteDay("debit-notes", note, "purchases", named);
  fileDoc(book, "debit-notes", note, true);
  settleDebitNote(book, note, flag(body, "adjustDues"));
  storeDoc(book, note);
  return note;
}

// A note on the khata is set against its bill up to what the bill can take:
// its total less what earlier notes set on it, and nothing on a bill that was
// not on credit. What the bill was then paid past its total goes back to its
// receipts, newest first, as the customer's advance; money taken at the
// counter has no receipt to go back to, so that much stays on the note. What
// is not set on the bill is held on the note for the customer. Answers how
// far the bill's due went down.
double Service::setNoteOnBill(int64_t book, json &bill, json &note) {
  const double refund = num(note, "totalRefund"), total = num(bill, "grandTotal");
  double onBill = 0, dueDown = 0;
  if (str(note, "refundMethod") == "credit" && str(bill, "paymentMethod") == "credit" && refund > kNothing) {
    if (!bill.contains("creditPayments") || !bill["creditPayments"].is_array())
      bill["creditPayments"] = json::array();
    json &log = bill["creditPayments"];
    double noted = 0;
    for (const auto &leg : log)
      if (leg.is_object() && str(leg, "method") == "credit_note")
        noted += num(leg, "amount");
    double paid = num(bill, "creditPaid");
    dueDown = paisa(std::min(refund, std::max(0.0, total - paid)));
    onBill = paisa(std::clamp(total - noted, 0.0, refund));
    double excess = paisa(std::min(onBill, paid + onBill - total));
    for (size_t i = log.size(); i-- > 0 && excess > kNothing;) {
      json &leg = log[i];
      if (!leg.is_object() || str(leg, "voucher").empty() || str(leg, "method") == "credit_note")
        continue;
      const double take = paisa(std::min(excess, num(leg, "amount")));
      giveBackToVoucher(book, str(leg, "voucher"), str(bill, "_id"), take);
      leg["amount"] = paisa(num(leg, "amount") - take);
      if (num(leg, "amount") <= kNothing)
        log.erase(log.begin() + static_cast<std::ptrdiff_t>(i));
      excess = paisa(excess - take);
      paid = paisa(paid - take);
    }
    onBill = paisa(onBill - std::max(0.0, excess));
    if (onBill > kNothing) {
      const std::string number = str(note, "creditNoteId");
      log.push_back({{"amount", onBill}, {"method", "credit_note"}, {"at", note["date"]}, {"note", number},
                     {"remarks", "Credit note " + number}});
      // Set against the dues on the note's own day, the day it was made out for.
      bill["creditPaidAt"] = note["date"];
    }
    paid = paisa(paid + onBill);
    bill["creditPaid"] = paid;
    bill["creditStatus"] = collectedStatus(paid, total);
  }
  note["setOnBill"] = onBill;
  note["unallocated"] = str(note, "refundMethod") == "credit" ? paisa(refund - onBill) : 0.0;
  return dueDown;
}

// A credit note deleted. Refused while its refund stands handed over (the
// online order it gave back is marked refunded) or while part of the money it
// held for the customer has been spent since. Else its bill owes again what
// it set against it, and its lines hold again what it took back.
void Service::releaseNote(int64_t book, const json &note) {
  const std::string number = str(note, "creditNoteId");
  Stmt b(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'invoices' AND id = ?");
  b.bind(1, book).bind(2, str(note, "invoiceId"));
  json bill = b.step() ? json::parse(b.text(0), nullptr, false) : json();
  if (!bill.is_object())
    bill = json();
  if (!bill.is_null() && !str(bill, "storeOrderId").empty()) {
    Stmt o(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'store-orders' AND id = ?");
    o.bind(1, book).bind(2, store::orderKey(book, str(bill, "storeOrderId")));
    const json order = o.step() ? json::parse(o.text(0), nullptr, false) : json();
    const json refund = order.is_object() ? order.value("refund", json()) : json();
    const std::string done = refund.is_object() ? str(refund, "status") : "";
    if (order.is_object() && (str(order, "paymentStatus") == "refunded" || done == "done" || done == "paid"))
      refuse(409, "Credit note " + number + " is the refund of online order " + str(order, "orderId") +
                      ", which is marked refunded — it cannot be deleted.",
             "REFUNDED");
  }
  json *leg = nullptr;
  if (!bill.is_null() && bill.contains("creditPayments") && bill["creditPayments"].is_array())
    for (auto &l : bill["creditPayments"])
      if (l.is_object() && str(l, "method") == "credit_note" && str(l, "note") == number)
        leg = &l;
  const double set = note.contains("setOnBill") ? num(note, "setOnBill") : leg ? num(*leg, "amount") : 0;
  const double held = paisa(num(note, "totalRefund") - set);
  if (str(note, "refundMethod") == "credit" && note.contains("unallocated") && num(note, "unallocated") + kNothing < held) {
    Stmt s(db_.raw(), "SELECT json_extract(doc, '$.invoiceId') FROM records WHERE shop = ? AND coll = 'invoices' AND EXISTS "
                      "(SELECT 1 FROM json_each(records.doc, '$.advanceFrom') WHERE json_extract(value, '$.id') = ?) LIMIT 1");
    s.bind(1, book).bind(2, str(note, "_id"));
    const std::string on = s.step() ? s.text(0) : "";
    refuse(409, "Credit note " + number + " cannot be deleted: part of it was spent on " +
                    (on.empty() ? std::string("a later bill") : "bill " + on) + " — take it off that bill first.",
           "NOTE_SPENT");
  }
  if (bill.is_null())
    return;
  if (leg) {
    const double paid = std::max(0.0, paisa(num(bill, "creditPaid") - num(*leg, "amount")));
    json kept = json::array();
    for (const auto &l : bill["creditPayments"])
      if (&l != leg)
        kept.push_back(l);
    bill["creditPayments"] = kept;
    bill["creditPaid"] = paid;
    bill["creditStatus"] = collectedStatus(paid, num(bill, "grandTotal"));
  }
  if (!bill.contains("items") || !bill["items"].is_array())
    bill["items"] = json::array();
  json &lines = bill["items"];
  for (const auto &item : note.value("items", json::array()))
    if (json *line = item.is_object() ? lineFor(lines, item, true) : nullptr)
      (*line)["returnedQty"] = std::max(0.0, std::round((num(*line, "returnedQty") - num(item, "qty")) * 1000) / 1000);
  for (const auto &c : note.value("charges", json::array()))
    if (c.is_object() && bill.contains("charges") && bill["charges"].is_array())
      for (auto &mine : bill["charges"])
        if (mine.is_object() && flag(mine, "returned") && folded(str(mine, "name")) == folded(str(c, "name")))
          mine["returned"] = false;
  if (const std::string status = returnStatusOf(lines); !status.empty())
    bill["returnStatus"] = status;
  else
    bill.erase("returnStatus");
  storeDoc(book, bill);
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
      sendJson(res, 201, {{"success", true}, {"creditNote", first}, {"said", str(first, "said")}});
      return;
    }
    json note = fileCreditNote(s.firm, body);
    tx.commit();
    sendJson(res, 201, {{"success", true}, {"creditNote", note}, {"said", str(note, "said")}});
  }));

  post(server, "/api/debit-notes", guarded([this](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "purchase");
    json body = bodyObject(req);
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    // The same note sent again (a retry) answers the first, its money set once.
    json note = filedByRef(s.firm, "debit-notes", body);
    if (note.is_null()) {
      note = fileDebitNote(s.firm, body);
      tx.commit();
    }
    sendJson(res, 201, {{"success", true}, {"debitNote", note}, {"adjusted", num(note, "setOnBills")}, {"said", str(note, "said")}});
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
