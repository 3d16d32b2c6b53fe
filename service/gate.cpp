// One check per kind of document, called by every route that writes that
// kind: the counter's bills, corrections, the offline queue's replays, the
// imports, the store's delivery bills, purchases, medicines and return notes.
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
#include <map>
#include <set>

namespace svc {

namespace {

using books::num;
using books::str;

[[noreturn]] void refuseAt(const std::string &code, const std::string &field, const std::string &sentence) {
  throw Refusal{400, sentence, code, {}, {{field, sentence}}};
}

std::string figure(double v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

// "Line 2 (Dolo 650)", as a refusal names a line.
std::string lineName(const json &it, size_t i) {
  std::string name = str(it, "productName");
  return "Line " + std::to_string(i + 1) + (name.empty() ? "" : " (" + name + ")");
}

bool given(const json &doc, const char *key) { return doc.contains(key) && !doc[key].is_null(); }

// A rate as filed ("12%", "12", 12); empty and null are no rate.
bool slabOk(const json &v) {
  if (v.is_null() || (v.is_string() && store::trimmed(v.get<std::string>()).empty()))
    return true;
  return gate::atSlab(store::rateOf(v));
}

void guardSlab(const json &doc, const char *key, const std::string &field, const std::string &who) {
  if (given(doc, key) && !slabOk(doc[key]))
    refuseAt("GST_SLAB", field,
             who + ": GST at " + (doc[key].is_string() ? doc[key].get<std::string>() : figure(store::rateOf(doc[key])) + "%") +
                 " is not a GST slab — use " + gate::slabWords() + " %.");
}

// A figure from lo to hi; money also to the paisa.
void guardFigure(const json &doc, const char *key, const std::string &field, const std::string &who, double lo,
                 double hi, bool money) {
  if (!given(doc, key))
    return;
  const json &v = doc[key];
  if (!v.is_number() && !(v.is_string() && !store::trimmed(v.get<std::string>()).empty()))
    return;
  const double x = num(doc, key);
  if (v.is_string() && x == 0 && store::trimmed(v.get<std::string>()).find_first_not_of("0.") != std::string::npos)
    refuseAt("NOT_A_FIGURE", field, who + ": \"" + key + "\" must be a number.");
  // An amount past what the books hold is said as the books say it.
  if (money)
    books::cents(x);
  if (x < lo || x > hi)
    refuseAt("OUT_OF_BOUNDS", field,
             who + ": " + key + " " + figure(x) + " is outside what a bill takes (" + figure(lo) + " to " +
                 figure(hi) + ") — type it again.");
  if (money && !gate::toPaisa(x))
    refuseAt("NOT_PAISA", field, who + ": " + key + " " + figure(x) + " is not to the paisa — keep two decimals.");
}

// A bill names one of the shop's running series (`kept`), or none for the
// Main one: a series the shop does not keep would file it under nobody's
// counter, and a retired one takes no new bills. A correction that leaves the
// bill's series as it stands on file is not asked again.
void guardBillSeries(const json &doc, const json *was, const json &kept) {
  const json none;
  const json &named = doc.contains("series") ? doc["series"] : none;
  if (named.is_null() || (named.is_string() && named.get<std::string>().empty()))
    return;
  if (was && was->contains("series") && (*was)["series"] == named)
    return;
  if (!named.is_string())
    refuseAt("NO_SUCH_SERIES", "series",
             "\"series\" must be the id of one of the shop's bill series — choose a series for this bill, or leave "
             "it empty for the Main series.");
  const std::string id = named.get<std::string>();
  for (const auto &c : kept) {
    if (!c.is_object() || c.value("id", std::string()) != id)
      continue;
    if (c.value("active", true))
      return;
    const std::string name = c.value("name", std::string()), prefix = c.value("prefix", std::string());
    refuseAt("NO_SUCH_SERIES", "series",
             "The bill series " + (name.empty() ? prefix : name + " (" + prefix + ")") +
                 " is not there any more — choose another series for this bill.");
  }
  refuseAt("NO_SUCH_SERIES", "series",
           "This shop has no bill series \"" + id +
               "\" — choose one of its series for this bill, or leave it empty for the Main series.");
}

// A bill's taxable value, GST and total from its lines as the counter works
// them: each line its rate times its count less its own discount (a line
// taken back below nothing), then the bill's discount and charges shared as
// on any bill.
struct Worked {
  double taxable = 0, tax = 0, before = 0;
};
Worked workedFrom(const json &bill) {
  constexpr double kLineMost = gate::kQtyMost * gate::kRateMost;
  json lines = json::array();
  for (const auto &it : bill.value("items", json::array())) {
    if (!it.is_object())
      continue;
    double qty = num(it, "qty");
    if (it.value("returned", false) == true && qty > 0)
      qty = -qty;
    const double gross = std::clamp(qty * num(it, "price"), -kLineMost, kLineMost);
    const double disc = num(it, "lineDiscount");
    const double value = gross >= 0 ? std::max(0.0, gross - disc) : std::min(0.0, gross + disc);
    lines.push_back({{"total", value}, {"gstType", it.value("gstType", json())}, {"gstRate", it.value("gstRate", json())}});
  }
  double charges = 0;
  for (const auto &c : bill.value("charges", json::array()))
    if (c.is_object() && num(c, "amount") > 0)
      charges += num(c, "amount");
  const store::Figures f = store::figuresOf(lines, num(bill, "discount"), charges);
  Worked out;
  out.taxable = f.goodsTaxable + f.chargeTaxable;
  out.tax = f.goodsTax + f.chargeTax;
  out.before = f.goodsTaxable + f.goodsTax + charges;
  return out;
}

// An amount rounded as the shop's counter rounds a total: its step (`roundTo`,
// ₹1 unless set) and direction (`roundMode`: up, down, else nearest).
double roundedAs(const json &settings, double amount) {
  const double step = num(settings, "roundTo") > 0 ? num(settings, "roundTo") : 1;
  const std::string mode = str(settings, "roundMode");
  // Float noise (47.000000000000006) must not push "up" to the next step.
  const double q = gate::roundAt(amount / step, 9);
  const double whole = mode == "up" ? std::ceil(q) : mode == "down" ? std::floor(q) : std::floor(q + 0.5);
  return gate::roundAt(whole * step, 9);
}

// A bill of nothing is no bill: it needs a line with a quantity or free goods,
// as the counter drops its empty rows before a save.
void guardSomethingBilled(const json &bill) {
  bool some = false;
  for (const auto &it : bill.value("items", json::array()))
    some = some || (it.is_object() && (std::fabs(num(it, "qty")) > 1e-9 || std::fabs(num(it, "freeQty")) > 1e-9));
  if (!some)
    refuseAt("NOTHING_ON_BILL", "items",
             "Nothing on the bill yet — a bill needs at least one line with a quantity. Add the goods sold, then save.");
}

} // namespace

// A document's day is a day or a moment the books can read; a write that
// carries any other text would post on the filing day and sort nowhere.
void guardDay(const json &v, const std::string &field) {
  const bool ok = v.is_string() && (books::isDay(v.get<std::string>()) ? books::dayNumber(v.get<std::string>()).has_value()
                                                                      : parseIsoTime(v.get<std::string>()).has_value());
  if (!ok)
    refuseAt("BAD_DATE", field,
             "\"" + field + "\" " + (v.is_string() ? "\"" + v.get<std::string>() + "\"" : v.dump()) +
                 " is not a date the books can read — send the day as YYYY-MM-DD (or a full ISO moment).");
}

void guardDocDate(const std::string &coll, const json &doc) {
  if (!books::posts(coll))
    return;
  for (const char *key : {"date", "billDate"}) {
    if (std::string(key) == "billDate" && coll != "purchases")
      continue;
    if (!doc.contains(key) || doc[key].is_null() || (doc[key].is_string() && doc[key].get<std::string>().empty()))
      continue;
    guardDay(doc[key], key);
  }
}

void Service::guardDoc(int64_t book, const std::string &coll, json &doc, const json *was) {
  if (coll == "invoices")
    guardBill(book, doc, was);
  else if (coll == "purchases") {
    if (was)
      guardNotedPurchase(book, *was, &doc);
    if (!was || books::str(*was, "billNo") != books::str(doc, "billNo") || books::str(*was, "vendorName") != books::str(doc, "vendorName"))
      guardPurchaseOnce(book, doc);
    keepPurchasePaid(book, doc, was);
    guardPurchase(doc, was, settingsOf(book));
    fileGstHeads(doc, boughtFromAnotherState(book, doc));
    fitPurchasePaid(book, doc, was);
  } else if (coll == "khata")
    guardKhataLine(doc);
  else if (coll == "products")
    guardProduct(doc);
}

// A khata line written by hand: an amount above nothing, within the books, to the paisa.
void Service::guardKhataLine(const json &doc) {
  const json amount = doc.value("amount", json());
  if (!amount.is_number() || !(amount.get<double>() > 0))
    refuseAt("NOT_A_FIGURE", "amount", "A khata line is an amount above ₹0 — type what was given or taken.");
  guardFigure(doc, "amount", "amount", "The khata line", 0.01, gate::kQtyMost * gate::kRateMost, true);
}

// A purchase: its lines within the counter's bounds and at the slabs, and
// its figures what its lines come to, as the purchase voucher works them:
// each line its count times its rate after scheme and discount, GST on top;
// the bill's discount off; the payable that, or rounded as the shop rounds.
void Service::guardPurchase(json &doc, const json *was, const json &settings) {
  constexpr double kMost = gate::kQtyMost * gate::kRateMost;
  for (const char *k : {"grandTotal", "subtotal", "gst", "discount", "paidAmount"})
    guardFigure(doc, k, k, "The purchase", 0, kMost, true);
  guardFigure(doc, "roundOff", "roundOff", "The purchase", -kMost, kMost, true);
  if (!doc.contains("items") || !doc["items"].is_array() || doc["items"].empty())
    return;
  std::set<std::string> onFile;
  if (was && was->contains("items") && (*was)["items"].is_array())
    for (const auto &it : (*was)["items"])
      onFile.insert(it.dump());
  const bool paidPlusFree = str(doc, "clientRef").rfind("ph-pur-", 0) == 0;
  double taxable = 0, tax = 0;
  for (size_t i = 0; i < doc["items"].size(); ++i) {
    const json &it = doc["items"][i];
    if (!it.is_object())
      continue;
    const std::string who = lineName(it, i), at = "items[" + std::to_string(i) + "].";
    if (!onFile.count(it.dump())) {
      guardSlab(it, "gstRate", at + "gstRate", who);
      guardFigure(it, "qty", at + "qty", who, -gate::kQtyMost, gate::kQtyMost, false);
      guardFigure(it, "free", at + "free", who, 0, gate::kQtyMost, false);
      guardFigure(it, "unitPrice", at + "unitPrice", who, 0, gate::kRateMost, false);
      guardFigure(it, "price", at + "price", who, 0, gate::kRateMost, false);
      guardFigure(it, "discountAmount", at + "discountAmount", who, 0, gate::kRateMost, false);
      guardFigure(it, "total", at + "total", who, -kMost, kMost, false);
    }
    const double rate = given(it, "unitPrice") ? num(it, "unitPrice") : num(it, "price");
    const double afterScheme = std::max(0.0, rate * (1 - num(it, "schemePercent") / 100));
    const double net = std::max(0.0, afterScheme * (1 - num(it, "discountPercent") / 100) - num(it, "discountAmount"));
    double qty = num(it, "qty");
    if (paidPlusFree && num(it, "free") > 0 && qty >= num(it, "free"))
      qty -= num(it, "free");
    if (it.value("returned", false) == true && qty > 0)
      qty = -qty;
    const double value = qty * net;
    taxable += value;
    tax += value * store::rateOf(it.value("gstRate", json())) / 100;
  }
  const size_t lines = doc["items"].size();
  const double slack = 0.01 * static_cast<double>(lines) + 1e-6;
  auto money = [](double v) { return store::rupees(gate::roundAt(v, 2)); };
  const std::string redo = " Work the purchase out again from its lines and save it.";
  if (given(doc, "subtotal") && std::abs(num(doc, "subtotal") - taxable) > slack)
    refuseAt("TOTALS", "subtotal",
             "The purchase's taxable value " + money(num(doc, "subtotal")) + " is not what its lines come to (" +
                 money(taxable) + ")." + redo);
  // Costs may be landed, GST already in them (a distributor's sheet brought
  // in as it stands): then the purchase claims no GST and its lines' worth is
  // the whole of it.
  if (given(doc, "gst") && std::abs(num(doc, "gst")) <= 1e-9 && std::abs(tax) > slack)
    tax = 0;
  if (given(doc, "gst") && std::abs(num(doc, "gst") - tax) > slack)
    refuseAt("TOTALS", "gst",
             "The purchase's GST " + money(num(doc, "gst")) + " is not what its lines come to (" + money(tax) + ")." + redo);
  const double gross = taxable + tax;
  // More going back than bought: nothing is payable on the bill.
  const double netOf = gross < 0 ? 0 : gross - std::min(std::max(0.0, num(doc, "discount")), gross);
  if (!given(doc, "grandTotal")) {
    doc["subtotal"] = gate::roundAt(taxable, 2);
    doc["gst"] = gate::roundAt(tax, 2);
    doc["grandTotal"] = gate::roundAt(netOf, 2);
    doc["roundOff"] = 0;
    return;
  }
  const double grand = num(doc, "grandTotal");
  bool ok = std::abs(grand - netOf) <= slack;
  if (!ok)
    ok = std::abs(grand - roundedAs(settings, netOf)) <= slack;
  if (!ok)
    refuseAt("TOTALS", "grandTotal",
             "The purchase's total " + money(grand) + " is not what its lines come to (" + money(netOf) + ")." + redo);
  if (given(doc, "roundOff") && std::abs(num(doc, "roundOff") - (grand - netOf)) > slack)
    refuseAt("TOTALS", "roundOff",
             "The purchase's round-off " + money(num(doc, "roundOff")) + " is not its total less its lines (" +
                 money(grand - netOf) + ")." + redo);
}

// The supplier's card a purchase or debit note names: by its id, else the
// one supplier card of its name; null when there is none, or two of that name.
json Service::supplierCardOf(int64_t book, const json &doc) {
  if (const std::string id = str(doc, "vendorId"); !id.empty()) {
    Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'vendors' AND id = ?");
    q.bind(1, book).bind(2, id);
    if (q.step())
      return json::parse(q.text(0), nullptr, false);
  }
  const std::string name = folded(str(doc, "vendorName"));
  if (name.empty())
    return nullptr;
  json found;
  for (auto &c : docsOf(book, "vendors")) {
    if (folded(str(c, "type")) == "customer" || folded(str(c, "name")) != name)
      continue;
    if (!found.is_null())
      return nullptr;
    found = std::move(c);
  }
  return found;
}

// Goods bought from another state carry IGST: the supplier's state is his
// card's `state`, else his GSTIN's, and the shop's its own GSTIN's, as a
// sale's place of supply is read. Either one not known reads as within the state.
bool Service::boughtFromAnotherState(int64_t book, const json &doc) {
  const std::string own = gate::stateCode(str(profileOf(book), "gstin").substr(0, 2));
  const json card = supplierCardOf(book, doc);
  if (own.empty() || !card.is_object())
    return false;
  std::string theirs = gate::stateCode(str(card, "state"));
  for (const char *k : {"gstNumber", "gstin"})
    if (theirs.empty())
      theirs = gate::stateCode(store::trimmed(str(card, k)).substr(0, 2));
  return !theirs.empty() && theirs != own;
}

// A purchase's (or debit note's) GST filed by head: IGST whole from another
// state, else CGST half to the paisa and SGST the rest, so the heads always
// add up to the GST the document filed. An opening balance carries no GST.
void Service::fileGstHeads(json &doc, bool inter) {
  std::string no = str(doc, "billNo");
  std::transform(no.begin(), no.end(), no.begin(), [](unsigned char c) { return std::toupper(c); });
  if (no == "OPENING")
    return;
  const double gst = gate::paisa(num(doc, given(doc, "gst") ? "gst" : "taxAmount"));
  const double half = inter ? 0 : gate::paisa(gst / 2);
  doc["interState"] = inter;
  doc["igst"] = inter ? gst : 0.0;
  doc["cgst"] = half;
  doc["sgst"] = inter ? 0.0 : gate::paisa(gst - half);
}

// A medicine: its GST at a slab, no MRP below nothing, stock a shelf can hold.
void Service::guardProduct(const json &p) {
  constexpr double kStockMost = 1e7;
  const std::string name = str(p, "name").empty() ? std::string("This medicine") : str(p, "name");
  guardSlab(p, "gstRate", "gstRate", name);
  guardFigure(p, "mrp", "mrp", name, 0, gate::kRateMost, true);
  guardFigure(p, "quantity", "quantity", name, -kStockMost, kStockMost, false);
  if (!p.contains("extra") || !p["extra"].is_object() || !p["extra"].contains("batches") ||
      !p["extra"]["batches"].is_array())
    return;
  const json &batches = p["extra"]["batches"];
  for (size_t i = 0; i < batches.size(); ++i) {
    if (!batches[i].is_object())
      continue;
    const std::string no = str(batches[i], "batchNo").empty() ? str(batches[i], "batch") : str(batches[i], "batchNo");
    const std::string who = name + " batch " + (no.empty() ? std::to_string(i + 1) : no);
    const std::string at = "extra.batches[" + std::to_string(i) + "].";
    guardFigure(batches[i], "mrp", at + "mrp", who, 0, gate::kRateMost, true);
    guardFigure(batches[i], "stock", at + "stock", who, -kStockMost, kStockMost, false);
    guardFigure(batches[i], "qty", at + "qty", who, -kStockMost, kStockMost, false);
  }
}

// A note is never dated before the document it goes against.
void Service::guardNoteDay(const std::string &coll, const json &note, const std::string &againstColl,
                           const json &against) {
  const std::string day = books::docDay(coll, note), billDay = books::docDay(againstColl, against);
  if (day.empty() || billDay.empty() || day >= billDay)
    return;
  const bool credit = coll == "credit-notes";
  std::string number = credit ? str(against, "invoiceId") : str(against, "billNo");
  if (number.empty())
    number = credit ? str(against, "invoiceNumber") : str(against, "purchaseNo");
  const std::string what = credit ? "bill" : "purchase";
  refuseAt("BEFORE_BILL", "date",
           std::string(credit ? "A credit note" : "A debit note") + " cannot be dated before its " + what + " — " + what +
               " " + number + " is dated " + books::dayWords(billDay) + ". Date the note on or after that day.");
}

// A note's lines as the counter's boxes take them: a quantity up to 99,999,
// a rate up to ₹10,00,000 to the paisa (a cut strip's rate is the pack's
// shared out, so not to the paisa), GST at a slab.
void guardNoteLines(const json &items) {
  for (size_t i = 0; i < items.size(); ++i) {
    const json &it = items[i];
    if (!it.is_object())
      continue;
    const std::string who = lineName(it, i), at = "items[" + std::to_string(i) + "].";
    guardSlab(it, "gstRate", at + "gstRate", who);
    guardFigure(it, "qty", at + "qty", who, 0, gate::kQtyMost, false);
    guardFigure(it, "price", at + "price", who, 0, gate::kRateMost, it.value("loose", false) != true);
  }
}

// The business's settings record as the counter mirrors it, or an empty object.
json Service::settingsOf(int64_t book) {
  int64_t shop = book;
  std::string key = "ph_settings";
  {
    Stmt q(db_.raw(), "SELECT shop, id FROM companies WHERE firm = ? LIMIT 1");
    q.bind(1, book);
    if (q.step() && q.integer(0) != book) {
      shop = q.integer(0);
      key = "ph_settings_c" + q.text(1);
    }
  }
  for (const std::string &k : {key, std::string("ph_settings")}) {
    Stmt q(db_.raw(), "SELECT data FROM appdata WHERE shop = ? AND key = ?");
    q.bind(1, shop).bind(2, k);
    if (!q.step())
      continue;
    json set = json::parse(q.text(0), nullptr, false);
    if (set.is_string())
      set = json::parse(set.get<std::string>(), nullptr, false);
    if (set.is_object())
      return set;
  }
  return json::object();
}

// A split payment's legs are money taken (cash, UPI, card, bank, cheque):
// a part left on the khata is the bill's due, filed as a khata bill.
static void guardSplitLegs(const json &doc, const json *was) {
  if (str(doc, "paymentMethod") != "split" || !doc.contains("splitPayments") || !doc["splitPayments"].is_array())
    return;
  if (was && was->value("splitPayments", json()) == doc["splitPayments"])
    return;
  for (size_t i = 0; i < doc["splitPayments"].size(); ++i) {
    const json &leg = doc["splitPayments"][i];
    std::string way = leg.is_object() ? str(leg, "method") : "";
    std::transform(way.begin(), way.end(), way.begin(), [](unsigned char c) { return std::tolower(c); });
    if (way == "credit" || way == "khata" || way == "udhaar" || way == "credit_note")
      refuseAt("NOT_MONEY_TAKEN", "splitPayments[" + std::to_string(i) + "].method",
               "A part of a split payment is money taken now — cash, UPI, card, bank or cheque. What is left on the "
               "khata is the bill's due: save the bill on credit with the part paid.");
  }
}

// Whether the shop bills expired batches: on unless its settings say off.
bool Service::blocksExpired(const json &set) {
  return !(set.contains("blockExpired") && set["blockExpired"] == false);
}

// The bill: every line within the counter's bounds, at a slab, never from a
// batch past its month on the bill's own day, never above its MRP; its
// figures those its lines come to. Lines on file as they stand are not asked again.
void Service::guardBill(int64_t book, json &doc, const json *was, bool pastSale) {
  keepCollected(book, doc, was);
  guardSplitLegs(doc, was);
  guardNamedDue(doc);
  if (doc.contains("series"))
    guardBillSeries(doc, was, numberingOf(book)["billSeries"]);
  // An opening balance is money owed from before, one line of its amount: no
  // goods, no shelf, no MRP; its figures still agree.
  std::string type = str(doc, "docType");
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char ch) { return std::toupper(ch); });
  if (type == "OPENING") {
    guardBillFigures(doc, was, false, settingsOf(book));
    guardGstHalves(book, doc, workedFrom(doc).tax);
    fitCollected(book, doc, was);
    return;
  }
  guardSomethingBilled(doc);
  std::set<std::string> onFile;
  if (was && was->contains("items") && (*was)["items"].is_array())
    for (const auto &it : (*was)["items"])
      onFile.insert(it.dump());
  const json none = json::array();
  const json &items = doc.contains("items") && doc["items"].is_array() ? doc["items"] : none;
  const std::string day = books::docDay("invoices", doc);
  const int month = day.size() == 10 ? std::stoi(day.substr(0, 4)) * 100 + std::stoi(day.substr(5, 2)) : 0;
  // The shop's settings, read once for the expiry and rounding rules.
  const json settings = settingsOf(book);
  const bool block = blocksExpired(settings);
  // Each medicine the lines name, read once for every check of the bill.
  std::map<std::string, json> shelf;
  for (size_t i = 0; i < items.size(); ++i) {
    const json &it = items[i];
    if (!it.is_object() || onFile.count(it.dump()))
      continue;
    const std::string who = lineName(it, i), at = "items[" + std::to_string(i) + "].";
    guardSlab(it, "gstRate", at + "gstRate", who);
    guardFigure(it, "qty", at + "qty", who, 0, gate::kQtyMost, false);
    guardFigure(it, "freeQty", at + "freeQty", who, 0, gate::kQtyMost, false);
    // A loose unit's rate is the pack's shared over its units: the line's total is what is to the paisa.
    guardFigure(it, "price", at + "price", who, 0, gate::kRateMost, it.value("loose", false) != true);
    guardFigure(it, "lineDiscount", at + "lineDiscount", who, 0, gate::kQtyMost * gate::kRateMost, true);
    if (!block || it.value("returned", false) == true || !month)
      continue;
    const std::string pid = it.contains("productId") && it["productId"].is_string() ? it["productId"].get<std::string>() : "";
    const std::string want = gate::batchKey(str(it, "batchNumber"));
    auto expiryOf = [](const json &b) {
      std::string exp = str(b, "expiryDate");
      for (const char *k : {"exp", "expiry"})
        if (exp.empty())
          exp = str(b, k);
      return exp;
    };
    bool onShelf = false;
    static const json none;
    const json &p = pid.empty() || want.empty() ? none : medicineOnce(book, pid, shelf);
    if (p.is_object() && p.contains("extra") && p["extra"].is_object() && p["extra"].contains("batches") &&
        p["extra"]["batches"].is_array())
      for (const auto &b : p["extra"]["batches"]) {
        if (!b.is_object() || gate::batchKeyOf(b) != want)
          continue;
        onShelf = true;
        const std::string no = str(b, "batchNo").empty() ? str(b, "batch") : str(b, "batchNo");
        const std::string exp = expiryOf(b);
        const int k = store::expiryKey(exp);
        if (k != 999999 && k < month)
          refuseAt("EXPIRED", at + "batchNumber", "Batch " + no + " expired " + exp + " — it cannot be sold.");
      }
    // A batch the shelf does not hold (a queued bill, an import) is held to the expiry its own line carries.
    if (!onShelf) {
      const std::string exp = expiryOf(it);
      const int k = store::expiryKey(exp);
      if (!exp.empty() && k != 999999 && k < month)
        refuseAt("EXPIRED", at + "expiry",
                 (str(it, "batchNumber").empty() ? who : "Batch " + str(it, "batchNumber")) + " expired " + exp +
                     " — it cannot be sold.");
    }
  }
  guardMrp(book, doc, was, shelf, pastSale);
  guardBillFigures(doc, was, pastSale, settings);
  guardGstHalves(book, doc, pastSale ? num(doc, "gst") : workedFrom(doc).tax);
  fitCollected(book, doc, was);
}

// The bill's money: within what a bill holds, to the paisa, and what its lines
// come to, a paisa a line either way; a bill that states none is given it.
void Service::guardBillFigures(json &doc, const json *was, bool pastSale, const json &settings) {
  for (const char *k : {"grandTotal", "subtotal", "gst", "discount", "roundOff", "paidAmount"})
    guardFigure(doc, k, k, "The bill", -gate::kQtyMost * gate::kRateMost, gate::kQtyMost * gate::kRateMost, true);
  if (was) {
    bool same = true;
    for (const char *k : {"items", "grandTotal", "subtotal", "gst", "discount", "roundOff", "charges"})
      if (doc.value(k, json()) != was->value(k, json()))
        same = false;
    if (same)
      return;
  }
  Worked f = workedFrom(doc);
  const size_t lines = doc.contains("items") && doc["items"].is_array() ? doc["items"].size() : 0;
  const double slack = 0.01 * static_cast<double>(std::max<size_t>(1, lines)) + 1e-6;
  auto money = [](double v) { return store::rupees(gate::roundAt(v, 2)); };
  const std::string redo = " Work the bill out again from its lines and save it.";
  // A past sale's sheet gives each line's amount: its total is theirs, and
  // its GST the import works from them.
  if (pastSale) {
    double sum = 0;
    bool amounts = true;
    for (const auto &it : doc.value("items", json::array()))
      if (it.is_object()) {
        amounts = amounts && given(it, "total");
        sum += it.value("returned", false) == true ? -std::abs(num(it, "total")) : num(it, "total");
      }
    if (amounts)
      f.before = sum;
    f.taxable = num(doc, "subtotal");
    f.tax = num(doc, "gst");
  }
  if (!given(doc, "grandTotal")) {
    doc["subtotal"] = gate::roundAt(f.taxable, 2);
    doc["gst"] = gate::roundAt(f.tax, 2);
    doc["grandTotal"] = gate::roundAt(f.before, 2);
    doc["roundOff"] = 0;
    return;
  }
  if (given(doc, "subtotal") && std::abs(num(doc, "subtotal") - f.taxable) > slack)
    refuseAt("TOTALS", "subtotal",
             "The bill's taxable value " + money(num(doc, "subtotal")) + " is not what its lines come to (" +
                 money(f.taxable) + ")." + redo);
  if (given(doc, "gst") && std::abs(num(doc, "gst") - f.tax) > slack)
    refuseAt("TOTALS", "gst",
             "The bill's GST " + money(num(doc, "gst")) + " is not what its lines come to (" + money(f.tax) + ")." + redo);
  // The total is the lines' worth, or that worth rounded as this shop's
  // counter rounds it (its step and direction). A past sale was rounded
  // elsewhere: any step of ₹1, ₹5 or ₹10 within one of its lines' worth.
  const double grand = num(doc, "grandTotal");
  bool ok = std::abs(grand - f.before) <= slack;
  if (pastSale) {
    for (double step : {1.0, 5.0, 10.0})
      if (!ok && std::abs(grand - f.before) < step + slack && std::abs(grand / step - std::round(grand / step)) < 1e-6)
        ok = true;
  } else if (!ok) {
    ok = std::abs(grand - roundedAs(settings, f.before)) <= slack;
  }
  if (!ok)
    refuseAt("TOTALS", "grandTotal",
             "The bill's total " + money(grand) + " is not what its lines come to (" + money(f.before) + ")." + redo);
  if (given(doc, "roundOff") && std::abs(num(doc, "roundOff") - (grand - f.before)) > slack)
    refuseAt("TOTALS", "roundOff",
             "The bill's round-off " + money(num(doc, "roundOff")) + " is not its total less its lines (" +
                 money(grand - f.before) + ")." + redo);
  if (!given(doc, "subtotal"))
    doc["subtotal"] = gate::roundAt(f.taxable, 2);
  if (!given(doc, "gst"))
    doc["gst"] = gate::roundAt(f.tax, 2);
  if (!given(doc, "roundOff"))
    doc["roundOff"] = gate::roundAt(grand - f.before, 2);
}

// A bill's GST halves are worked here from its GST as its lines come to it
// (`tax`, not yet rounded) and where it was supplied: a sale within the
// shop's state is CGST and SGST, half each, each to the paisa on its own;
// one to another state (`interState`, to a place of supply other than the
// shop's own state) is IGST whole.
void Service::guardGstHalves(int64_t book, json &doc, double tax) {
  bool inter = doc.value("interState", false) == true;
  if (inter) {
    const std::string place = store::trimmed(str(doc, "placeOfSupply")).substr(0, 2);
    const std::string own = str(profileOf(book), "gstin").substr(0, 2);
    if (!place.empty() && !own.empty() && place == own)
      inter = false;
  }
  // A half the counter sent within a paisa of ours is its own rounding of the same figure: kept.
  auto worked = [&](const char *key, double want) {
    const json &v = doc.contains(key) ? doc[key] : json();
    doc[key] = v.is_number() && std::abs(v.get<double>() - want) <= 0.01 + 1e-9 && gate::toPaisa(v.get<double>())
                   ? v.get<double>()
                   : want;
  };
  worked("cgst", inter ? 0.0 : gate::roundAt(tax / 2, 2));
  worked("sgst", inter ? 0.0 : gate::roundAt(tax / 2, 2));
  worked("igst", inter ? gate::roundAt(tax, 2) : 0.0);
  if (!inter && doc["cgst"] != doc["sgst"])
    doc["sgst"] = doc["cgst"];
  if (!inter && doc.contains("interState"))
    doc["interState"] = false;
}

void Service::guardBillNumber(int64_t book, const json &was, json &doc) {
  const std::string old = str(was, "invoiceId");
  const std::string asked = gate::billNumberShown(str(doc, "invoiceId"));
  if (asked.empty() || gate::billNumberKey(asked) == gate::billNumberKey(old)) {
    doc["invoiceId"] = was.value("invoiceId", json());
    doc["invoiceNumber"] = was.value("invoiceNumber", was.value("invoiceId", json()));
    return;
  }
  if (billNumberTaken(book, asked))
    refuse(409, "Bill number " + asked + (billNumberCancelled(book, asked)
                    ? " belongs to a deleted bill and stays cancelled in the series — type another number, or put back "
                    : " is already used by another bill — type another number, or put back ") +
                old + ".", "NUMBER_TAKEN");
  doc["invoiceId"] = asked;
  doc["invoiceNumber"] = asked;
}

} // namespace svc
