// The books read voucher by voucher: each document's postings of one day make
// one voucher, so a bill's later collection or a purchase's later payment is a
// voucher of its own, a part of the document it was recorded on.
#include "books.hpp"
#include "service.hpp"
#include "util.hpp"
#include "writer.hpp"

#include <algorithm>
#include <map>
#include <optional>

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

// Money in or out: the kinds whose type follows the money's way.
std::string typeOf(const Kind &k, const books::Head &h) {
  const std::string coll = k.coll;
  if (coll == "payments")
    return h.kind == "received" ? "Receipt" : "Payment";
  if (coll == "capital")
    return h.kind == "drawings" ? "Payment" : "Receipt";
  if (coll == "khata")
    return h.kind == "you_will_give" ? "Receipt" : "Journal";
  return k.vchType;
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

// Money the shop holds: a drawer, a bank or a wallet. A loan account is money owed, not held.
enum class Till { none, money, cash };
Till tillOf(const books::Chart &chart, const std::string &ledger) {
  if (ledger == "mode:cash")
    return Till::cash;
  if (ledger == "mode:bank" || ledger == "mode:wallet")
    return Till::money;
  if (ledger.rfind("acct:", 0) != 0)
    return Till::none;
  const json *a = chart.account(ledger.substr(5));
  const std::string kind = a ? str(*a, "kind") : "";
  return kind == "loan" ? Till::none : kind == "cash" ? Till::cash : Till::money;
}

// When money paid on a document after its own day moved: the first leg of that day
// that carries a time; empty when each was filed with its day alone.
std::string legMoment(const json &doc, const std::string &day) {
  std::string first;
  std::optional<int64_t> firstMs;
  for (const char *key : {"creditPayments", "splitPayments", "payments"}) {
    auto list = doc.find(key);
    if (list == doc.end() || !list->is_array())
      continue;
    for (const auto &leg : *list) {
      if (!leg.is_object())
        continue;
      for (const char *when : {"date", "at"}) {
        const std::string at = str(leg, when);
        auto ms = books::isDay(at) ? std::nullopt : parseIsoTime(at);
        if (ms && books::istDay(json(at)) == day && (!firstMs || *ms < *firstMs)) {
          first = at;
          firstMs = ms;
        }
      }
    }
  }
  return first;
}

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
      std::string day;
      int64_t at; // when it was made out, else filed
      std::string text;
    };
    std::vector<Row> rows;
    std::map<std::string, books::Head> heads;
    Stmt read(db_.raw(), "SELECT coll, day, created, day_party, day_number, day_narration, kind, COALESCE(moment, '') "
                         "FROM doc_heads WHERE shop = ? AND doc = ?");
    Stmt record(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND id = ?");
    for (const Group &g : groups) {
      const Kind *k = kindOf(g.coll);
      if (!k)
        continue;
      auto found = heads.find(g.id);
      if (found == heads.end()) {
        read.reset();
        read.bind(1, s.firm).bind(2, g.id);
        books::Head h;
        if (read.step()) {
          h.coll = read.text(0);
          h.day = read.text(1);
          h.created = read.text(2);
          h.dayParty = read.text(3);
          h.dayNumber = read.text(4);
          h.dayNarration = read.text(5);
          h.kind = read.text(6);
          h.moment = read.text(7);
        } else {
          h = books::headOf(g.coll, json::object());
        }
        found = heads.emplace(g.id, std::move(h)).first;
      }
      const books::Head &head = found->second;
      const bool part = g.day != head.day;
      const std::string vchType = part ? k->partType : typeOf(*k, head);
      if (!type.empty() && type != vchType)
        continue;
      if (!ledger.empty() && std::none_of(g.lines.begin(), g.lines.end(), [&](const Posting &p) { return p.ledger == ledger; }))
        continue;

      const std::string &party = head.dayParty;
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
      Writer lines;
      // What came into and went out of the shop's money, ledger by ledger: the day's cash is the cash book's.
      struct Held {
        std::string ledger;
        bool cash;
        int64_t in = 0, out = 0;
      };
      std::vector<Held> held;
      for (const auto &p : g.lines) {
        if (!isParty(lead->ledger) || p.ledger == lead->ledger)
          amount += debit ? p.dr : p.cr;
        lines.open('{').money("credit", p.cr).money("debit", p.dr).text("ledger", p.ledger);
        if (isParty(p.ledger) && !party.empty())
          lines.text("party", party);
        else
          lines.text("name", chart.name(p.ledger));
        lines.close('}');
        const Till till = tillOf(chart, p.ledger);
        if (till == Till::none)
          continue;
        auto h = std::find_if(held.begin(), held.end(), [&](const Held &x) { return x.ledger == p.ledger; });
        if (h == held.end())
          h = held.insert(held.end(), {p.ledger, till == Till::cash});
        h->in += p.dr;
        h->out += p.cr;
      }
      Writer tills;
      for (const auto &h : held)
        tills.open('{').raw("cash", h.cash ? "true" : "false").money("in", h.in).text("ledger", h.ledger)
            .text("name", chart.name(h.ledger)).money("out", h.out).close('}');
      // A document's own day shows when it was made out; money paid on it later, when that was paid.
      std::string moment = head.moment;
      if (part) {
        record.reset();
        record.bind(1, s.firm).bind(2, g.id);
        moment = record.step() ? legMoment(json::parse(record.text(0), nullptr, false), g.day) : "";
      }
      const std::string particulars = isParty(lead->ledger) && !party.empty() ? party : chart.name(lead->ledger);
      // Keys in the order a dump gives them.
      Writer v;
      v.open('{');
      if (!debit)
        v.money("credit", amount);
      v.text("date", g.day);
      if (debit)
        v.money("debit", amount);
      v.text("key", g.coll + ":" + g.id + (part ? ":" + g.day : std::string()));
      // Money settling a document on a later day has no number of its own: the document is its reference.
      v.raw("lines", lines.list()).text("moment", moment).raw("money", tills.list());
      v.text("narration", part ? books::againstWords(head.dayNumber) : head.dayNarration);
      // The document's number, on money paid on it later too, and its party as the day book names it.
      v.text("number", head.dayNumber).text("particulars", particulars).text("party", party);
      v.key("source").open('{').text("id", g.id);
      if (part)
        v.text("part", g.day);
      v.text("type", k->source).close('}');
      v.text("vchNo", part ? std::string() : head.dayNumber).text("vchType", vchType).close('}');
      rows.push_back({g.day, parseIsoTime(moment.empty() ? head.created : moment).value_or(0), std::move(v.done())});
    }
    // Oldest first: by day, then by when each was made out (else filed).
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
      return a.day != b.day ? a.day < b.day : a.at < b.at;
    });
    std::string out = "{\"success\":true,\"vouchers\":[";
    for (size_t i = 0; i < rows.size(); i++) {
      if (i)
        out += ',';
      out += rows[i].text;
    }
    out += "]}";
    sendRaw(res, 200, std::move(out));
  }));
}

} // namespace svc
