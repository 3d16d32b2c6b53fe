// A party's standing, worked in one place from the records the books post:
// what each of its bills still owes, the money the shop holds for it (receipts
// on account, khata advances, notes set against the khata and not used), what
// it was billed and paid, and what its ledger says. The khata, the collect
// screen, the counter's money held, the party pages and the look all read it
// from here, so two screens never give one person two figures.
#include "books.hpp"
#include "gate.hpp"
#include "service.hpp"
#include "util.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace svc {

namespace {

using books::num;
using books::str;
using gate::paisa;

constexpr double kNothing = 0.004;

// Who a document belongs to: a customer by the last ten digits of the phone
// (six or more), else by the name as compared.
struct Who {
  std::string name, phone; // phone: its last ten digits, '' when too short
  std::string key() const { return !phone.empty() ? "p:" + phone : folded(name).empty() ? "" : "n:" + folded(name); }
};

Who whoOf(const json &doc, const char *nameKey, const char *phoneKey) {
  Who w{str(doc, nameKey), lastTen(str(doc, phoneKey))};
  if (w.phone.size() < 6)
    w.phone.clear();
  return w;
}

int64_t msOf(const json &doc) {
  for (const char *k : {"date", "createdAt"}) {
    std::string t = str(doc, k);
    if (auto ms = parseIsoTime(t))
      return *ms;
  }
  return 0;
}

void addHeld(PartyShare &s, const char *kind, const json &doc, double left, const std::string &what, const std::string &method) {
  if (left <= kNothing)
    return;
  s.held.push_back({{"kind", kind}, {"id", str(doc, "_id")}, {"amount", paisa(left)}, {"method", method},
                    {"at", msOf(doc)}, {"date", doc.value("date", doc.value("createdAt", json("")))}, {"what", what}});
}

// What a khata entry has left on it.
double leftOn(const json &e) {
  if (e.contains("balance") && e["balance"].is_number())
    return std::max(0.0, num(e, "balance"));
  return std::max(0.0, paisa(num(e, "amount") - num(e, "paidAmount")));
}

// The held money in the order it is spent, oldest first; what was given back
// to the party comes off the newest first.
void settleHeld(PartyShare &s) {
  std::vector<json> list(s.held.begin(), s.held.end());
  std::stable_sort(list.begin(), list.end(), [](const json &a, const json &b) { return a["at"].get<int64_t>() < b["at"].get<int64_t>(); });
  double back = paisa(s.given);
  for (size_t i = list.size(); i-- > 0 && back > kNothing;) {
    const double take = std::min(back, list[i]["amount"].get<double>());
    list[i]["amount"] = paisa(list[i]["amount"].get<double>() - take);
    back = paisa(back - take);
  }
  s.held = json::array();
  for (auto &h : list)
    if (h["amount"].get<double>() > kNothing)
      s.held.push_back(std::move(h));
}

} // namespace

// Every customer's (or distributor's) share, one per person as the page keys
// them. `only`, when given, keeps the pass to documents that may be that
// party's: their text holds its phone's digits or its name's first word.
std::map<std::string, PartyShare> Service::partyShares(int64_t book, bool customers, const std::vector<std::string> &only) {
  std::map<std::string, PartyShare> out;
  auto shareOf = [&](const Who &w) -> PartyShare & {
    PartyShare &s = out[w.key()];
    if (s.name.empty())
      s.name = w.name;
    if (s.phone.empty())
      s.phone = w.phone;
    return s;
  };
  // A bill of the party's: its worth billed, its day its last dealing.
  auto billedOn = [&](const Who &w, const json &d) -> PartyShare & {
    PartyShare &s = shareOf(w);
    s.billed += num(d, "grandTotal");
    s.last = std::max(s.last, msOf(d));
    return s;
  };
  std::string sql = "SELECT coll, doc FROM records WHERE shop = ?1 AND coll IN ('invoices', 'payments', 'khata', "
                    "'credit-notes', 'purchases', 'debit-notes')";
  if (!only.empty())
    sql += " AND (instr(lower(doc), ?2) > 0 OR instr(lower(doc), ?3) > 0)";
  sql += " ORDER BY seq";
  Stmt q(db_.raw(), sql.c_str());
  q.bind(1, book);
  if (!only.empty())
    q.bind(2, only.front()).bind(3, only.back());
  while (q.step()) {
    const std::string coll = q.text(0);
    const json d = json::parse(q.text(1), nullptr, false);
    if (!d.is_object())
      continue;
    if (customers && coll == "invoices") {
      Who w = whoOf(d, "customerName", "customerPhone");
      if (w.key().empty())
        continue;
      PartyShare &s = billedOn(w, d);
      const double total = num(d, "grandTotal");
      const std::string way = str(d, "paymentMethod");
      if (way == "credit") {
        for (const auto &leg : d.value("creditPayments", json::array()))
          if (leg.is_object() && str(leg, "voucher").empty() && str(leg, "method") != "credit_note")
            s.received += num(leg, "amount");
        const double due = std::max(0.0, paisa(total - num(d, "creditPaid")));
        if (due > kNothing)
          s.bills.push_back({{"id", str(d, "_id")}, {"invoiceId", str(d, "invoiceId")}, {"docType", str(d, "docType")},
                             {"date", d.value("date", d.value("createdAt", json("")))}, {"total", total},
                             {"paid", paisa(num(d, "creditPaid"))}, {"due", due}, {"at", msOf(d)},
                             {"updatedAt", d.value("updatedAt", json(""))}});
      } else if (way == "split") {
        for (const auto &leg : d.value("splitPayments", json::array()))
          if (leg.is_object())
            s.received += num(leg, "amount");
      } else {
        s.received += d.contains("paidAmount") ? num(d, "paidAmount") : total;
      }
    } else if (customers && coll == "credit-notes") {
      Who w = whoOf(d, "customerName", "customerPhone");
      if (w.key().empty())
        continue;
      PartyShare &s = shareOf(w);
      double total = 0;
      for (const char *k : {"totalRefund", "total"})
        if (d.contains(k) && d[k].is_number()) {
          total = num(d, k);
          break;
        }
      s.returned += total;
      if (str(d, "refundMethod") == "credit")
        addHeld(s, "note", d, num(d, "unallocated"), "Credit note " + str(d, "creditNoteId"), "credit_note");
      else
        s.givenBack += total;
    } else if (customers && coll == "khata") {
      Who w = whoOf(d, "name", "phone");
      if (w.key().empty())
        continue;
      PartyShare &s = shareOf(w);
      if (str(d, "type") == "you_will_give") {
        s.received += num(d, "amount");
        std::string what = str(d, "description");
        addHeld(s, "khata", d, leftOn(d), what.empty() ? "Advance" : what, str(d, "method"));
      } else if (str(d, "status") != "settled") {
        s.billed += num(d, "amount");
        s.offBills += leftOn(d);
      } else {
        s.billed += num(d, "amount");
      }
    } else if (coll == "payments") {
      const bool toCustomer = str(d, "partyKind") == "customer" || (str(d, "partyKind").empty() && str(d, "direction") == "received");
      if (toCustomer != customers)
        continue;
      Who w = whoOf(d, "partyName", "partyPhone");
      w.phone.clear(); // vouchers are kept by name
      if (w.key().empty())
        continue;
      PartyShare &s = shareOf(w);
      const bool received = str(d, "direction") == "received";
      // A deposit on an estimate belongs to its estimate.
      const bool deposit = d.contains("source") && d["source"].is_object() && str(d["source"], "kind") == "quotation";
      if (received == customers) {
        // A debit note's money held for him was never paid out.
        if (!d.contains("debitNote"))
          s.received += num(d, "amount");
        if (!deposit) {
          double placed = 0;
          for (const auto &a : d.value("allocations", json::array()))
            if (a.is_object())
              placed += num(a, "amount");
          std::string what = str(d, "note");
          if (what.empty())
            what = str(d, "reference");
          addHeld(s, "voucher", d, paisa(num(d, "amount") - placed), what.empty() ? "Received on account" : what,
                  str(d, "method").empty() ? "cash" : str(d, "method"));
        }
      } else {
        s.givenBack += num(d, "amount");
        s.given += num(d, "amount");
      }
    } else if (!customers && coll == "purchases") {
      Who w{str(d, "vendorName"), ""};
      if (w.key().empty())
        continue;
      PartyShare &s = billedOn(w, d);
      const double total = num(d, "grandTotal");
      const double due = std::max(0.0, paisa(total - num(d, "paidAmount")));
      for (const auto &leg : d.value("payments", json::array()))
        if (leg.is_object() && str(leg, "method") != "debit_note")
          s.received += num(leg, "amount");
      if (due > kNothing)
        s.bills.push_back({{"id", str(d, "_id")}, {"billNo", str(d, "billNo")}, {"purchaseNo", d.value("purchaseNo", json(""))},
                           {"date", d.value("billDate", d.value("date", json("")))}, {"total", total},
                           {"paid", paisa(num(d, "paidAmount"))}, {"due", due}, {"at", msOf(d)},
                           {"updatedAt", d.value("updatedAt", json(""))}});
    } else if (!customers && coll == "debit-notes") {
      Who w{str(d, "vendorName"), ""};
      if (w.key().empty())
        continue;
      double total = 0;
      for (const char *k : {"totalDebit", "total"})
        if (d.contains(k) && d[k].is_number()) {
          total = num(d, k);
          break;
        }
      shareOf(w).returned += total;
    }
  }
  return out;
}

// One person's standing: the shares found for a party the way the page finds
// them (a phone's own, with those under the same name that carry no phone; a
// name alone is every share of that name unless they carry two phones).
json Service::standingOf(int64_t book, bool customers, const std::string &name, const std::string &phone) {
  std::string tail = lastTen(phone);
  if (tail.size() < 6)
    tail.clear();
  const std::string who = folded(name);
  std::vector<std::string> probes;
  for (const std::string &p : {tail, who.substr(0, who.find(' '))})
    if (!p.empty())
      probes.push_back(p);
  std::map<std::string, PartyShare> all;
  if (!probes.empty())
    all = partyShares(book, customers, probes);
  std::vector<const PartyShare *> mine;
  std::set<std::string> phones;
  for (const auto &[k, s] : all)
    if (folded(s.name) == who && !s.phone.empty())
      phones.insert(s.phone);
  for (const auto &[k, s] : all) {
    const bool sameName = !who.empty() && folded(s.name) == who;
    if (!tail.empty() ? (s.phone == tail || (sameName && s.phone.empty())) : sameName && (phones.size() <= 1 || s.phone.empty()))
      mine.push_back(&s);
  }
  PartyShare sum;
  sum.name = name;
  sum.phone = tail;
  for (const PartyShare *s : mine) {
    sum.billed += s->billed;
    sum.returned += s->returned;
    sum.received += s->received;
    sum.givenBack += s->givenBack;
    sum.offBills += s->offBills;
    sum.given += s->given;
    sum.last = std::max(sum.last, s->last);
    for (const auto &b : s->bills)
      sum.bills.push_back(b);
    for (const auto &h : s->held)
      sum.held.push_back(h);
  }
  json out = standingJson(sum, customers);
  // What the party's ledger says, from the postings under its name.
  const std::string pkey = who.empty() ? phone : who;
  Stmt l(db_.raw(), "SELECT COALESCE(SUM(p.debit - p.credit), 0) FROM postings p JOIN doc_heads h ON h.shop = p.shop AND "
                    "h.doc = p.doc WHERE p.shop = ? AND p.ledger = ? AND h.pkey = ?");
  l.bind(1, book).bind(2, customers ? "debtors" : "creditors").bind(3, pkey);
  const int64_t ledger = l.step() ? l.integer(0) : 0;
  out["ledger"] = books::rupees(customers ? ledger : -ledger);
  return out;
}

// A share as the screens read it: each open bill oldest first, the held
// money in the order it is spent, and the figures that sum them.
json Service::standingJson(PartyShare s, bool customers) {
  settleHeld(s);
  std::vector<json> bills(s.bills.begin(), s.bills.end());
  std::stable_sort(bills.begin(), bills.end(), [](const json &a, const json &b) { return a["at"].get<int64_t>() < b["at"].get<int64_t>(); });
  double billsDue = 0, advance = 0;
  for (const auto &b : bills)
    billsDue += b["due"].get<double>();
  for (const auto &h : s.held)
    advance += h["amount"].get<double>();
  billsDue = paisa(billsDue);
  advance = paisa(advance);
  const double offBills = customers ? paisa(s.offBills) : 0;
  return {{"name", s.name}, {"phone", s.phone}, {"kind", customers ? "customer" : "vendor"},
          {"bills", bills}, {"open", bills.size()}, {"billsDue", billsDue}, {"offBills", offBills},
          {"due", paisa(billsDue + offBills)}, {"held", s.held}, {"advance", advance},
          {"balance", paisa(billsDue + offBills - advance)}, {"billed", paisa(s.billed)},
          {"returned", paisa(s.returned)}, {"received", paisa(s.received - s.givenBack)}, {"last", s.last}};
}

void Service::installStanding(httplib::Server &server) {
  // One party: GET /api/parties/standing?kind=customer|vendor&name=…&phone=…
  server.Get("/api/parties/standing", guarded([this](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    const bool customers = req.get_param_value("kind") != "vendor";
    requireAny(s, customers ? std::initializer_list<const char *>{"parties", "billing", "payments", "reports"}
                            : std::initializer_list<const char *>{"purchase", "parties", "payments", "reports"});
    const std::string name = req.get_param_value("name"), phone = req.get_param_value("phone");
    if (folded(name).empty() && lastTen(phone).size() < 6)
      refuseFields("Whose standing? Give the party's \"name\" or a \"phone\" of six digits or more.",
                   {{"name", "Whose standing? Give the party's name or phone."}});
    std::lock_guard<std::mutex> lock(db_.mutex());
    sendJson(res, 200, {{"success", true}, {"standing", standingOf(s.firm, customers, name, phone)}});
  }));

  // Every party with money owed or held: the khata register and the collect screens.
  server.Get("/api/parties/standings", guarded([this](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    const bool customers = req.get_param_value("kind") != "vendor";
    requireAny(s, customers ? std::initializer_list<const char *>{"parties", "billing", "payments", "reports"}
                            : std::initializer_list<const char *>{"purchase", "parties", "payments", "reports"});
    std::lock_guard<std::mutex> lock(db_.mutex());
    json rows = json::array();
    for (auto &[key, share] : partyShares(s.firm, customers, {})) {
      json row = standingJson(share, customers);
      if (row["due"].get<double>() > kNothing || row["advance"].get<double>() > kNothing) {
        row["key"] = key;
        rows.push_back(std::move(row));
      }
    }
    sendJson(res, 200, {{"success", true}, {"standings", rows}});
  }));
}

} // namespace svc
