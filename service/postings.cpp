// What every document posts to the books, kept in one table beside the
// document: written with it, replaced when it changes, taken away with it.
#include "books.hpp"
#include "service.hpp"
#include "util.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace svc {

namespace books {

namespace {

constexpr int64_t kIstMs = 330LL * 60 * 1000;

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
std::string civil(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2)
    y++;
  char out[48];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d", static_cast<int>(y), static_cast<int>(m),
                static_cast<int>(d));
  return out;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

const json &listOf(const json &doc, const char *key) {
  static const json none = json::array();
  auto it = doc.find(key);
  return it != doc.end() && it->is_array() ? *it : none;
}

void add(std::vector<Line> &out, const std::string &ledger, int64_t dr, int64_t cr) {
  if (dr || cr)
    out.push_back({ledger, "", "", dr, cr, ""});
}

void money(std::vector<Line> &out, const std::string &method, const std::string &account, int64_t dr,
           int64_t cr, const std::string &day = "") {
  if (dr || cr)
    out.push_back({"", lower(method), account, dr, cr, day});
}

// A payment leg is in the books on the day it was paid: its own `date`, else
// the moment the service took it after the bill; a leg filed with the bill has neither.
std::string legDay(const json &leg) {
  std::string d = istDay(leg.value("date", json()));
  return d.empty() ? istDay(leg.value("at", json())) : d;
}

// A GST rate as filed: 12 or "12%".
double rateOf(const json &rate) {
  return rate.is_number() ? rate.get<double>() : rate.is_string() ? std::atof(rate.get<std::string>().c_str()) : 0;
}

// A return note's whole, taxable part and GST, from what it filed or its lines.
void noteFigures(const json &doc, int64_t &total, int64_t &gst) {
  gst = cents(num(doc, "gst"));
  for (const char *k : {"totalRefund", "totalDebit", "total"})
    if (doc.contains(k) && doc[k].is_number()) {
      total = cents(num(doc, k));
      return;
    }
  if (doc.contains("subtotal")) {
    total = cents(num(doc, "subtotal")) + gst;
    return;
  }
  total = 0;
  gst = 0;
  for (const auto &it : listOf(doc, "items")) {
    if (!it.is_object())
      continue;
    double price = it.contains("paidPrice") ? num(it, "paidPrice") : num(it, "price");
    int64_t line = cents(price * num(it, "qty"));
    double rate = str(it, "gstType") == "na" ? 0 : rateOf(it.value("gstRate", json(0)));
    if (str(it, "gstType") == "exclude") {
      int64_t withTax = cents(rupees(line) * (1 + rate / 100));
      gst += withTax - line;
      line = withTax;
    } else if (rate > 0) {
      gst += line - cents(rupees(line) / (1 + rate / 100));
    }
    total += line;
  }
}

// The GST a purchase or debit note filed, by head: a memo the GST summary
// reads beside the one GST input ledger. A document filed before its heads
// were kept has none.
void gstHeads(std::vector<Line> &out, const json &doc, bool taken) {
  for (const char *head : {"igst", "cgst", "sgst"}) {
    const int64_t c = doc.contains(head) ? cents(num(doc, head)) : 0;
    add(out, std::string("memo:gst-in:") + head, taken ? c : 0, taken ? 0 : c);
  }
}

std::vector<Line> invoiceLines(const json &doc) {
  std::vector<Line> out;
  int64_t total = cents(num(doc, "grandTotal"));
  if (str(doc, "docType") == "OPENING") {
    add(out, "debtors", total, 0);
    add(out, "opening-diff", 0, total);
    return out;
  }
  int64_t gst = doc.contains("gst") ? cents(num(doc, "gst"))
                                    : cents(num(doc, "cgst") + num(doc, "sgst") + num(doc, "igst"));
  add(out, "debtors", total, 0);
  add(out, "sales", 0, total - gst);
  add(out, "gst-out", 0, gst);
  // What the goods cost: a memo for the profit and loss, never a ledger.
  int64_t cost = 0;
  for (const auto &it : listOf(doc, "items"))
    if (it.is_object())
      cost += cents(num(it, "costPrice") * num(it, "qty"));
  add(out, "memo:cogs", cost, 0);

  std::string way = lower(str(doc, "paymentMethod"));
  if (way.empty())
    way = lower(str(doc, "paymentMode"));
  // A bill's own legs carry the moment the bill was saved, not a day of their own: only `date` moves them.
  auto received = [&](const json &leg, const std::string &method) {
    int64_t amount = cents(num(leg, "amount"));
    std::string day = istDay(leg.value("date", json()));
    money(out, method, str(leg, "account"), amount, 0, day);
    if (amount)
      out.push_back({"debtors", "", "", 0, amount, day});
  };
  if (way == "split") {
    for (const auto &leg : listOf(doc, "splitPayments"))
      if (leg.is_object())
        received(leg, str(leg, "method"));
  } else if (way == "credit") {
    // Money set against the bill from a voucher or an advance was booked when
    // it came in; only money taken with the bill itself is new here.
    // A credit note set against the bill books its own lines: no money came in.
    for (const auto &leg : listOf(doc, "creditPayments"))
      if (leg.is_object() && str(leg, "voucher").empty() && lower(str(leg, "method")) != "credit_note")
        received(leg, str(leg, "method"));
  } else {
    int64_t got = doc.contains("paidAmount") ? cents(num(doc, "paidAmount")) : total;
    money(out, way, str(doc, "account"), got, 0);
    add(out, "debtors", 0, got);
  }
  return out;
}

// A shop that cannot claim its GST back pays it as part of what the goods cost.
std::vector<Line> purchaseLines(const json &doc, bool claimsGst) {
  std::vector<Line> out;
  int64_t total = cents(num(doc, "grandTotal"));
  if (str(doc, "billNo") == "OPENING") {
    add(out, "opening-diff", total, 0);
  } else {
    int64_t gst = claimsGst ? cents(num(doc, doc.contains("gst") ? "gst" : "taxAmount")) : 0;
    // The rupee the bill was rounded to is no cost of the goods: the shelf never
    // holds it, and the stock worked back from purchases must not either.
    int64_t rounded = cents(num(doc, "roundOff"));
    add(out, "purch", total - gst - rounded, 0);
    add(out, "gst-in", gst, 0);
    if (claimsGst)
      gstHeads(out, doc, true);
    add(out, "round-off", std::max<int64_t>(0, rounded), std::max<int64_t>(0, -rounded));
  }
  add(out, "creditors", 0, total);
  for (const auto &leg : listOf(doc, "payments")) {
    // Goods sent back by debit note: the note books its own lines, no money went out.
    if (!leg.is_object() || lower(str(leg, "method")) == "debit_note")
      continue;
    int64_t amount = cents(num(leg, "amount"));
    std::string day = legDay(leg);
    if (amount)
      out.push_back({"creditors", "", "", amount, 0, day});
    money(out, str(leg, "method"), str(leg, "account"), 0, amount, day);
  }
  return out;
}

std::vector<Line> expenseLines(const json &doc) {
  std::vector<Line> out;
  int64_t amount = cents(num(doc, "amount"));
  int64_t gst = doc.value("gst", false) || doc.contains("gstAmount") ? cents(num(doc, "gstAmount")) : 0;
  std::string head = str(doc, "category");
  add(out, "exp:" + (head.empty() ? std::string("Other") : head), amount - gst, 0);
  add(out, "gst-in", gst, 0);
  std::string way = str(doc, "paymentMethod");
  if (way.empty())
    way = str(doc, "method");
  if (lower(way) == "credit")
    add(out, "exp-payable", 0, amount);
  else
    money(out, way, str(doc, "account"), 0, amount);
  return out;
}

std::vector<Line> paymentLines(const json &doc) {
  std::vector<Line> out;
  // A debit note's money held as the distributor's advance: the note booked
  // it on his account, and no money moved.
  if (doc.contains("debitNote"))
    return out;
  int64_t amount = cents(num(doc, "amount"));
  bool received = str(doc, "direction") == "received";
  std::string kind = str(doc, "partyKind");
  if (kind != "customer" && kind != "vendor")
    kind = received ? "customer" : "vendor";
  std::string party = kind == "customer" ? "debtors" : "creditors";
  if (received) {
    money(out, str(doc, "method"), str(doc, "account"), amount, 0);
    add(out, party, 0, amount);
  } else {
    add(out, party, amount, 0);
    money(out, str(doc, "method"), str(doc, "account"), 0, amount);
  }
  return out;
}

std::vector<Line> khataLines(const json &doc) {
  std::vector<Line> out;
  int64_t amount = cents(num(doc, "amount"));
  if (str(doc, "type") == "you_will_give") {
    // An advance the customer left with the shop.
    money(out, str(doc, "method"), str(doc, "account"), amount, 0);
    add(out, "debtors", 0, amount);
  } else {
    // Udhaar written by hand: goods given with no bill.
    add(out, "debtors", amount, 0);
    add(out, "unbilled", 0, amount);
  }
  return out;
}

std::vector<Line> creditNoteLines(const json &doc) {
  std::vector<Line> out;
  int64_t total = 0, gst = 0;
  noteFigures(doc, total, gst);
  add(out, "sales-ret", total - gst, 0);
  add(out, "gst-out", gst, 0);
  add(out, "debtors", 0, total);
  // Goods back on the shelf come off what the goods cost, where the note says their cost.
  int64_t cost = 0;
  for (const auto &it : listOf(doc, "items"))
    if (it.is_object())
      cost += cents(num(it, "costPrice") * num(it, "qty"));
  add(out, "memo:cogs", 0, cost);
  std::string way = lower(str(doc, "refundMethod"));
  if (way != "credit") {
    add(out, "debtors", total, 0);
    money(out, way.empty() ? "cash" : way, str(doc, "account"), 0, total);
  }
  return out;
}

// Goods sent back take their GST off the credit it was claimed as, or off their cost.
std::vector<Line> debitNoteLines(const json &doc, bool claimsGst) {
  std::vector<Line> out;
  int64_t total = 0, gst = 0;
  noteFigures(doc, total, gst);
  if (!claimsGst)
    gst = 0;
  add(out, "creditors", total, 0);
  add(out, "purch-ret", 0, total - gst);
  add(out, "gst-in", 0, gst);
  if (claimsGst)
    gstHeads(out, doc, false);
  return out;
}

std::vector<Line> transferLines(const json &doc) {
  std::vector<Line> out;
  // Of an EMI only the principal moves between the two; the interest is an expense of its own.
  int64_t moved = cents(num(doc, "amount")) - cents(num(doc, "interest"));
  add(out, "acct:" + str(doc, "to"), moved, 0);
  add(out, "acct:" + str(doc, "from"), 0, moved);
  return out;
}

std::vector<Line> journalLines(const json &doc) {
  std::vector<Line> out;
  for (const auto &l : listOf(doc, "lines"))
    if (l.is_object())
      add(out, str(l, "ledger"), cents(num(l, "debit")), cents(num(l, "credit")));
  return out;
}

std::vector<Line> capitalLines(const json &doc) {
  std::vector<Line> out;
  int64_t amount = cents(num(doc, "amount"));
  std::string type = str(doc, "type");
  bool through = !str(doc, "method").empty() || !str(doc, "account").empty();
  auto side = [&](int64_t dr, int64_t cr) {
    if (through)
      money(out, str(doc, "method"), str(doc, "account"), dr, cr);
    else
      add(out, "no-drawer", dr, cr);
  };
  if (type == "drawings") {
    add(out, "drawings", amount, 0);
    side(0, amount);
  } else {
    side(amount, 0);
    add(out, type == "loan" ? "owner-loan" : "capital", 0, amount);
  }
  return out;
}

} // namespace

// The most one amount may be: a line at the counter's largest quantity
// (99,999) and rate (₹10,00,000). Past it a figure is a slip, and its paise
// would no longer fit the books.
constexpr double kAmountMost = 99999.0 * 1000000.0;

int64_t cents(double v) {
  if (std::isnan(v))
    return 0;
  if (std::fabs(v) > kAmountMost)
    refuse(400, "An amount above ₹99,99,90,00,000 is not taken — type the figure again.", "AMOUNT_TOO_LARGE");
  return std::llround(v * 100);
}
double rupees(int64_t c) { return static_cast<double>(c) / 100; }

double num(const json &doc, const char *key) {
  auto it = doc.find(key);
  if (it == doc.end())
    return 0;
  if (it->is_number())
    return it->get<double>();
  if (it->is_string() && isFigure(*it))
    return std::stod(it->get<std::string>());
  return 0;
}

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

bool isFigure(const json &value) {
  if (value.is_number())
    return std::isfinite(value.get<double>());
  if (!value.is_string())
    return false;
  const std::string t = value.get<std::string>();
  size_t used = 0;
  try {
    const double v = std::stod(t, &used);
    if (!std::isfinite(v))
      return false;
  } catch (...) {
    return false;
  }
  // Only blanks may follow the figure.
  return t.find_first_not_of(" \t", used) == std::string::npos;
}

std::string str(const json &doc, const char *key) {
  auto it = doc.find(key);
  return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool isDay(const std::string &t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-')
    return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!std::isdigit(static_cast<unsigned char>(t[i])))
      return false;
  return true;
}

std::optional<int64_t> dayNumber(const std::string &day) {
  if (!isDay(day))
    return std::nullopt;
  int64_t y = std::stoi(day.substr(0, 4)), m = std::stoi(day.substr(5, 2)), d = std::stoi(day.substr(8, 2));
  if (m < 1 || m > 12 || d < 1 || d > 31)
    return std::nullopt;
  const int64_t yy = m <= 2 ? y - 1 : y;
  const int64_t era = (yy >= 0 ? yy : yy - 399) / 400;
  const int64_t yoe = yy - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t n = era * 146097 + doe - 719468;
  // 31 April rolls into May: not a day.
  if (civil(n) != day)
    return std::nullopt;
  return n;
}

std::string dayPlus(const std::string &day, int64_t n) {
  auto at = dayNumber(day);
  return at ? civil(*at + n) : day;
}

std::string istDay(const json &value) {
  if (!value.is_string())
    return "";
  std::string t = value.get<std::string>();
  if (isDay(t))
    return t;
  auto ms = parseIsoTime(t);
  if (!ms)
    return "";
  int64_t at = *ms + kIstMs;
  int64_t day = at >= 0 ? at / 86400000 : (at - 86399999) / 86400000;
  return civil(day);
}

std::string istNoon(const json &value) {
  auto day = dayNumber(istDay(value));
  return day ? isoTime(*day * 86400000 + 12 * 3600000 - kIstMs) : "";
}

std::string docDay(const std::string &coll, const json &doc) {
  std::string d;
  if (coll == "purchases")
    d = istDay(doc.value("billDate", json()));
  if (d.empty())
    d = istDay(doc.value("date", json()));
  if (d.empty())
    d = istDay(doc.value("createdAt", json()));
  return d;
}

std::string dayWords(const std::string &day) {
  static const char *months[] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
  if (!isDay(day))
    return day;
  int m = std::stoi(day.substr(5, 2)), d = std::stoi(day.substr(8, 2));
  if (m < 1 || m > 12)
    return day;
  return std::to_string(d) + " " + months[m - 1] + " " + day.substr(0, 4);
}

bool posts(const std::string &coll) {
  static const char *kinds[] = {"invoices", "purchases", "expenses", "payments", "khata", "credit-notes",
                                "debit-notes", "transfers", "journal", "capital"};
  return std::find(std::begin(kinds), std::end(kinds), coll) != std::end(kinds);
}

bool closes(const std::string &coll) {
  static const char *kinds[] = {"invoices", "purchases", "expenses", "payments", "khata",
                                "credit-notes", "debit-notes", "transfers", "journal", "capital"};
  return std::find(std::begin(kinds), std::end(kinds), coll) != std::end(kinds);
}

std::vector<Line> linesOf(const std::string &coll, const json &doc, bool claimsGst) {
  if (coll == "invoices") return invoiceLines(doc);
  if (coll == "purchases") return purchaseLines(doc, claimsGst);
  if (coll == "expenses") return expenseLines(doc);
  if (coll == "payments") return paymentLines(doc);
  if (coll == "khata") return khataLines(doc);
  if (coll == "credit-notes") return creditNoteLines(doc);
  if (coll == "debit-notes") return debitNoteLines(doc, claimsGst);
  if (coll == "transfers") return transferLines(doc);
  if (coll == "journal") return journalLines(doc);
  if (coll == "capital") return capitalLines(doc);
  return {};
}

namespace {

// The first of the keys set: a text, or a number as it is written.
std::string firstOf(const json &doc, std::initializer_list<const char *> keys) {
  for (const char *k : keys) {
    auto it = doc.find(k);
    if (it == doc.end())
      continue;
    if (it->is_string() && !it->get<std::string>().empty())
      return it->get<std::string>();
    if (it->is_number())
      return it->dump();
  }
  return "";
}

// The first text among the keys.
std::string firstText(const json &doc, std::initializer_list<const char *> keys) {
  for (const char *k : keys)
    if (std::string v = str(doc, k); !v.empty())
      return v;
  return "";
}

std::string dayParty(const std::string &coll, const json &doc) {
  if (coll == "invoices" || coll == "credit-notes") {
    std::string n = str(doc, "customerName");
    return n.empty() ? "Cash" : n;
  }
  if (coll == "purchases" || coll == "debit-notes")
    return str(doc, "vendorName");
  if (coll == "payments")
    return str(doc, "partyName");
  if (coll == "khata")
    return firstOf(doc, {"name", "phone"});
  return "";
}

std::string dayNumber(const std::string &coll, const json &doc) {
  if (coll == "invoices")
    return firstOf(doc, {"invoiceId", "invoiceNumber"});
  if (coll == "purchases")
    return firstOf(doc, {"billNo", "purchaseNo"});
  if (coll == "credit-notes")
    return firstOf(doc, {"creditNoteId", "noteNo"});
  if (coll == "debit-notes")
    return firstOf(doc, {"debitNoteId", "noteNo"});
  if (coll == "transfers")
    return firstOf(doc, {"reference"});
  return firstOf(doc, {"voucherNo"});
}

// The number a document goes by in the ledgers: its own, never that of the
// bill it stands against (a note's `invoiceId` is its bill's id).
std::string ownNumber(const std::string &coll, const json &doc) {
  if (coll == "credit-notes")
    return firstText(doc, {"creditNoteId", "noteNo"});
  if (coll == "debit-notes")
    return firstText(doc, {"debitNoteId", "noteNo"});
  if (coll == "payments")
    return firstText(doc, {"voucherNo"});
  return firstText(doc, {"invoiceId", "billNo", "voucherNo"});
}

} // namespace

std::string againstWords(const std::string &number) { return number.empty() ? "" : "Agst Ref: " + number; }

Head headOf(const std::string &c, const json &d) {
  Head h;
  h.coll = c;
  h.day = docDay(c, d);
  h.created = str(d, "createdAt");
  if (std::string at = str(d, "date"); !at.empty() && !isDay(at) && istDay(json(at)) == h.day)
    h.moment = at;
  std::string name, phone;
  if (c == "invoices" || c == "credit-notes") {
    name = str(d, "customerName");
    phone = str(d, "customerPhone");
  } else if (c == "purchases" || c == "debit-notes") {
    name = str(d, "vendorName");
  } else if (c == "payments") {
    name = str(d, "partyName");
  } else if (c == "khata") {
    name = str(d, "name");
    phone = str(d, "phone");
  }
  h.party = folded(name).empty() ? phone : name;
  h.dayParty = dayParty(c, d);
  h.number = ownNumber(c, d);
  h.dayNumber = dayNumber(c, d);
  h.narration = firstText(d, {"narration", "note", "title", "reference"});
  h.dayNarration = firstOf(d, {"narration", "notes", "note", "reason", "title"});
  h.kind = c == "payments" ? str(d, "direction") : c == "khata" || c == "capital" ? str(d, "type") : str(d, "docType");
  // A voucher's amount not set against bills, and an advance written in the khata, are held on account.
  if (c == "payments") {
    int64_t placed = 0;
    for (const auto &a : listOf(d, "allocations"))
      if (a.is_object())
        placed += cents(num(a, "amount"));
    h.held = std::max<int64_t>(0, cents(num(d, "amount")) - placed);
  } else if (c == "khata" && h.kind == "you_will_give") {
    h.held = cents(num(d, "amount"));
  } else if (c == "credit-notes" && str(d, "refundMethod") == "credit") {
    // What a note set against the khata did not set on its bill is held for the customer.
    h.held = std::max<int64_t>(0, cents(num(d, "unallocated")));
  }
  return h;
}

int64_t openingOf(Db &db, int64_t book, const Chart &chart, const std::vector<std::string> &keys,
                  const std::string &from, const std::string &to) {
  if (from.empty())
    return 0;
  const std::string end = to.empty() ? "9999-12-31" : to;
  int64_t open = 0;
  // Money lands on its ledger only as the books are read, and the profit of earlier
  // periods is every earlier income and expense: those need the whole book.
  auto whole = [](const std::string &k) {
    return k == "retained" || k == "opening-diff" || k.rfind("acct:", 0) == 0 || k.rfind("mode:", 0) == 0;
  };
  if (std::any_of(keys.begin(), keys.end(), whole)) {
    Book b = readBook(db, book, chart.accounts, chart.custom, from, to);
    for (const auto &k : keys)
      if (auto it = b.ledgers.find(k); it != b.ledgers.end())
        open += it->second.open;
    return open;
  }
  Stmt q(db.raw(), "SELECT COALESCE(SUM(debit) - SUM(credit), 0) FROM postings "
                   "WHERE shop = ? AND ledger = ? AND day < ? AND day <= ?");
  for (const auto &k : keys) {
    std::string g = chart.group(k);
    // Income and expenses open at nothing; memo lines are no ledger's.
    if (g == "income" || g == "expense" || k.rfind("memo:", 0) == 0)
      continue;
    q.reset();
    q.bind(1, book).bind(2, k).bind(3, from).bind(4, end);
    if (q.step())
      open += q.integer(0);
  }
  return open;
}

const std::vector<std::string> &heads() {
  static const std::vector<std::string> list = {
      "Rent",      "Salary", "Electricity", "Water", "Internet", "Transport",
      "Maintenance", "Raw Material", "Packaging", "Marketing", "Tax", "Insurance",
      "EMI",       "Food",   "Travel",      "Office Supplies", "Other"};
  return list;
}

} // namespace books

void Service::unpost(int64_t book, const std::string &id) {
  Stmt(db_.raw(), "DELETE FROM postings WHERE shop = ? AND doc = ?").bind(1, book).bind(2, id).run();
  Stmt(db_.raw(), "DELETE FROM doc_heads WHERE shop = ? AND doc = ?").bind(1, book).bind(2, id).run();
}

void Service::putHead(int64_t book, const std::string &coll, const json &doc) {
  books::Head h = books::headOf(coll, doc);
  Stmt(db_.raw(), "INSERT OR REPLACE INTO doc_heads (shop, doc, coll, day, created, party, pkey, day_party, number, "
                  "day_number, narration, day_narration, kind, held, moment) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
      .bind(1, book).bind(2, books::str(doc, "_id")).bind(3, coll).bind(4, h.day).bind(5, h.created).bind(6, h.party)
      .bind(7, folded(h.party)).bind(8, h.dayParty).bind(9, h.number).bind(10, h.dayNumber).bind(11, h.narration)
      .bind(12, h.dayNarration).bind(13, h.kind).bind(14, h.held).bind(15, h.moment).run();
}

void Service::repost(int64_t book, const std::string &coll, const json &doc) {
  if (!books::posts(coll))
    return;
  std::string id = books::str(doc, "_id");
  unpost(book, id);
  putHead(book, coll, doc);
  std::string day = books::docDay(coll, doc);
  Stmt ins(db_.raw(), "INSERT INTO postings (shop, coll, doc, day, ledger, method, account, debit, credit) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  const bool claims = (coll == "purchases" || coll == "debit-notes") && claimsGst(book);
  for (const auto &l : books::linesOf(coll, doc, claims)) {
    ins.reset();
    ins.bind(1, book).bind(2, coll).bind(3, id).bind(4, l.day.empty() ? day : l.day).bind(5, l.ledger).bind(6, l.method)
        .bind(7, l.account).bind(8, l.dr).bind(9, l.cr).run();
  }
}

std::string Service::lockedDay(int64_t book) {
  Stmt q(db_.raw(), "SELECT doc FROM companies WHERE firm = ? AND closed = 0");
  q.bind(1, book);
  if (!q.step())
    return "";
  json c = json::parse(q.text(0), nullptr, false);
  return c.is_object() ? books::str(c, "booksLockedBefore") : "";
}

bool Service::inClosedBooks(int64_t book, const std::string &coll, const json &doc) {
  if (!books::closes(coll))
    return false;
  std::string closed = lockedDay(book);
  if (closed.empty())
    return false;
  std::string day = books::docDay(coll, doc);
  return !day.empty() && day <= closed;
}

void Service::guardBooks(int64_t book, const std::string &coll, const json *was, const json *now) {
  if (now)
    guardDocDate(coll, *now);
  for (const json *doc : {was, now}) {
    if (doc && inClosedBooks(book, coll, *doc))
      refuse(409, "The books are closed up to " + books::dayWords(lockedDay(book)) +
                      " — nothing dated on or before that day can be made, changed or deleted. "
                      "Put it right with a note dated today, or ask the owner to reopen the books.",
             "BOOKS_CLOSED");
  }
}

} // namespace svc
