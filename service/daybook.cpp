// The books read voucher by voucher: each document's postings of one day make
// one voucher, so a bill's later collection or a purchase's later payment is a
// voucher of its own, a part of the document it was recorded on.
#include "books.hpp"
#include "service.hpp"
#include "util.hpp"

#include <algorithm>
#include <map>

namespace svc {

using books::rupees;
using books::str;

namespace {

struct Kind {
  const char *coll;
  const char *source;  // the document's type, as the look deletes and opens it
  const char *vchType; // what its own day's postings are
  const char *partType; // what its postings of a later day are
};

const Kind kKinds[] = {
    {"invoices", "Invoice", "Sales", "Receipt"},
    {"purchases", "Purchase", "Purchase", "Payment"},
    {"payments", "Payment", "", ""},
    {"expenses", "Expense", "Payment", "Payment"},
    {"transfers", "AccountTransfer", "Contra", "Contra"},
    {"capital", "CapitalEntry", "", ""},
    {"journal", "JournalEntry", "Journal", "Journal"},
    {"credit-notes", "CreditNote", "Credit Note", "Credit Note"},
    {"debit-notes", "DebitNote", "Debit Note", "Debit Note"},
    {"khata", "Khata", "", ""},
};

const Kind *kindOf(const std::string &coll) {
  for (const auto &k : kKinds)
    if (coll == k.coll)
      return &k;
  return nullptr;
}

std::string first(const json &doc, std::initializer_list<const char *> keys) {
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

// Money in or out: the kinds whose type follows the money's way.
std::string typeOf(const Kind &k, const json &doc) {
  const std::string coll = k.coll;
  if (coll == "payments")
    return str(doc, "direction") == "received" ? "Receipt" : "Payment";
  if (coll == "capital")
    return str(doc, "type") == "drawings" ? "Payment" : "Receipt";
  if (coll == "khata")
    return str(doc, "type") == "you_will_give" ? "Receipt" : "Journal";
  return k.vchType;
}

std::string partyOf(const std::string &coll, const json &doc) {
  if (coll == "invoices" || coll == "credit-notes") {
    std::string n = str(doc, "customerName");
    return n.empty() ? "Cash" : n;
  }
  if (coll == "purchases" || coll == "debit-notes")
    return str(doc, "vendorName");
  if (coll == "payments")
    return str(doc, "partyName");
  if (coll == "khata")
    return first(doc, {"name", "phone"});
  return "";
}

std::string numberOf(const std::string &coll, const json &doc) {
  if (coll == "invoices")
    return first(doc, {"invoiceId", "invoiceNumber"});
  if (coll == "purchases")
    return first(doc, {"billNo", "purchaseNo"});
  if (coll == "credit-notes")
    return first(doc, {"creditNoteId"});
  if (coll == "debit-notes")
    return first(doc, {"debitNoteId"});
  if (coll == "transfers")
    return first(doc, {"reference"});
  return first(doc, {"voucherNo"});
}

struct Posting {
  std::string ledger; // where it lands
  bool own = false;   // the document named the ledger (not a way of paying)
  int64_t dr = 0;
  int64_t cr = 0;
};

struct Group {
  std::string coll, id, day;
  std::vector<Posting> lines;
};

bool isParty(const std::string &ledger) { return ledger == "debtors" || ledger == "creditors"; }

} // namespace

void Service::installDaybook(httplib::Server &server) {
  server.Get("/api/accounting/vouchers", guarded([this](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    requireAny(s, {"reports", "money_view"});
    std::string from, to;
    books::periodOf(req.get_param_value("startDate"), req.get_param_value("endDate"), from, to);
    const std::string type = req.get_param_value("type"), ledger = req.get_param_value("ledger");

    std::lock_guard<std::mutex> lock(db_.mutex());
    books::Chart chart{docsOf(s.firm, "accounts"), docsOf(s.firm, "ledgers")};

    std::vector<Group> groups;
    std::map<std::string, size_t> at; // doc and day → its group
    {
      Stmt q(db_.raw(), "SELECT coll, doc, day, ledger, method, account, debit, credit FROM postings "
                        "WHERE shop = ? AND day >= ? AND day <= ? AND ledger NOT LIKE 'memo:%' ORDER BY rowid");
      q.bind(1, s.firm).bind(2, from).bind(3, to.empty() ? "9999-12-31" : to);
      while (q.step()) {
        std::string id = q.text(1), day = q.text(2), own = q.text(3);
        auto [it, fresh] = at.emplace(id + "|" + day, groups.size());
        if (fresh)
          groups.push_back({q.text(0), id, day, {}});
        groups[it->second].lines.push_back(
            {chart.land(own, q.text(4), q.text(5), day), !own.empty(), q.integer(6), q.integer(7)});
      }
    }

    struct Row {
      std::string day, created;
      json v;
    };
    std::vector<Row> rows;
    std::map<std::string, json> docs;
    Stmt read(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = ? AND id = ?");
    for (const Group &g : groups) {
      const Kind *k = kindOf(g.coll);
      if (!k)
        continue;
      auto found = docs.find(g.id);
      if (found == docs.end()) {
        read.reset();
        read.bind(1, s.firm).bind(2, g.coll).bind(3, g.id);
        json doc = read.step() ? json::parse(read.text(0), nullptr, false) : json::object();
        found = docs.emplace(g.id, doc.is_object() ? doc : json::object()).first;
      }
      const json &doc = found->second;
      const bool part = g.day != books::docDay(g.coll, doc);
      const std::string vchType = part ? k->partType : typeOf(*k, doc);
      if (!type.empty() && type != vchType)
        continue;
      if (!ledger.empty() && std::none_of(g.lines.begin(), g.lines.end(), [&](const Posting &p) { return p.ledger == ledger; }))
        continue;

      const std::string party = partyOf(g.coll, doc);
      // The voucher's lead: its party, else the first ledger it names, else its first line.
      const Posting *lead = nullptr;
      for (const auto &p : g.lines)
        if (isParty(p.ledger)) {
          lead = &p;
          break;
        }
      for (const auto &p : g.lines)
        if (!lead && p.own)
          lead = &p;
      if (!lead)
        lead = &g.lines.front();
      const bool debit = lead->dr > 0;
      int64_t amount = 0;
      json lines = json::array();
      for (const auto &p : g.lines) {
        if (!isParty(lead->ledger) || p.ledger == lead->ledger)
          amount += debit ? p.dr : p.cr;
        json l = {{"ledger", p.ledger}, {"debit", rupees(p.dr)}, {"credit", rupees(p.cr)}};
        if (isParty(p.ledger) && !party.empty())
          l["party"] = party;
        else
          l["name"] = chart.name(p.ledger);
        lines.push_back(std::move(l));
      }
      const std::string particulars = isParty(lead->ledger) && !party.empty() ? party : chart.name(lead->ledger);
      json source = {{"type", k->source}, {"id", g.id}};
      if (part)
        source["part"] = g.day;
      json v = {{"key", g.coll + ":" + g.id + (part ? ":" + g.day : std::string())},
                {"date", g.day},
                {"particulars", particulars},
                {"vchType", vchType},
                {"vchNo", numberOf(g.coll, doc)},
                {"lines", std::move(lines)},
                {"source", std::move(source)},
                {"narration", first(doc, {"narration", "notes", "note", "reason", "title"})}};
      v[debit ? "debit" : "credit"] = rupees(amount);
      rows.push_back({g.day, str(doc, "createdAt"), std::move(v)});
    }
    // Oldest first: by day, then in the order the documents were filed.
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
      return a.day != b.day ? a.day < b.day : a.created < b.created;
    });
    json out = json::array();
    for (auto &r : rows)
      out.push_back(std::move(r.v));
    sendJson(res, 200, {{"success", true}, {"vouchers", std::move(out)}});
  }));
}

} // namespace svc
