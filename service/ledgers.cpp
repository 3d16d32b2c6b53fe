// One ledger's vouchers between its opening and closing, and each party's
// share of debtors and creditors: read from the postings, with the party and
// the voucher's number taken from the document that posted them.
#include "books.hpp"
#include "service.hpp"
#include "util.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace svc {

using books::Book;
using books::cents;
using books::num;
using books::rupees;
using books::str;

namespace {

// What the ledgers need of a document, picked in SQLite so a bill's goods are never parsed.
struct DocFacts {
  std::string coll, party, number, narration, kind;
  int64_t held = 0; // of its party line, what is held on account
};

class Docs {
public:
  explicit Docs(Db &db)
      : q_(db.raw(), "SELECT coll, json_object("
                     "'customerName', doc -> '$.customerName', 'customerPhone', doc -> '$.customerPhone', "
                     "'vendorName', doc -> '$.vendorName', 'partyName', doc -> '$.partyName', "
                     "'name', doc -> '$.name', 'phone', doc -> '$.phone', 'type', doc -> '$.type', "
                     "'direction', doc -> '$.direction', 'docType', doc -> '$.docType', "
                     "'amount', doc -> '$.amount', 'allocations', doc -> '$.allocations', "
                     "'invoiceId', doc -> '$.invoiceId', 'billNo', doc -> '$.billNo', "
                     "'voucherNo', doc -> '$.voucherNo', 'creditNoteId', doc -> '$.creditNoteId', "
                     "'debitNoteId', doc -> '$.debitNoteId', 'narration', doc -> '$.narration', "
                     "'note', doc -> '$.note', 'title', doc -> '$.title', 'reference', doc -> '$.reference') "
                     "FROM records WHERE id = ?") {}

  const DocFacts &of(const std::string &id) {
    auto [it, fresh] = seen_.try_emplace(id);
    if (!fresh)
      return it->second;
    q_.reset();
    q_.bind(1, id);
    if (!q_.step())
      return it->second;
    DocFacts &f = it->second;
    f.coll = q_.text(0);
    json d = json::parse(q_.text(1), nullptr, false);
    if (!d.is_object())
      return f;
    const std::string &c = f.coll;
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
    f.party = folded(name).empty() ? phone : name;
    for (const char *k : {"invoiceId", "billNo", "voucherNo", "creditNoteId", "debitNoteId"})
      if (f.number.empty())
        f.number = str(d, k);
    for (const char *k : {"narration", "note", "title", "reference"})
      if (f.narration.empty())
        f.narration = str(d, k);
    f.kind = c == "payments" ? str(d, "direction") : c == "khata" ? str(d, "type") : str(d, "docType");
    // A voucher's amount not set against bills, and an advance written in the khata, are held on account.
    if (c == "payments") {
      int64_t placed = 0;
      if (d.contains("allocations") && d["allocations"].is_array())
        for (const auto &a : d["allocations"])
          if (a.is_object())
            placed += cents(num(a, "amount"));
      f.held = std::max<int64_t>(0, cents(num(d, "amount")) - placed);
    } else if (c == "khata" && f.kind == "you_will_give") {
      f.held = cents(num(d, "amount"));
    }
    return f;
  }

private:
  Stmt q_;
  std::map<std::string, DocFacts> seen_;
};

// One posting line with its ledger worked out.
struct Posting {
  std::string doc, coll, day, ledger;
  int64_t dr = 0, cr = 0;
};

bool isMoneyKey(const std::string &key) {
  return key.rfind("acct:", 0) == 0 || key.rfind("mode:", 0) == 0 || key == "opening-diff";
}

// Every line up to `to` of the ledgers asked, in filing order; money lines are landed first.
std::vector<Posting> postingsOf(Db &db, int64_t shop, const Book &b, const std::set<std::string> &keys,
                                const std::string &to) {
  bool money = std::any_of(keys.begin(), keys.end(), isMoneyKey);
  std::string asked;
  for (size_t i = 0; i < keys.size(); i++)
    asked += i ? ", ?" : "?";
  std::vector<Posting> out;
  Stmt q(db.raw(), ("SELECT p.doc, p.coll, p.day, p.ledger, p.method, p.account, p.debit, p.credit FROM postings p "
                    "LEFT JOIN records r ON r.id = p.doc WHERE p.shop = ? AND p.day <= ? AND (p.ledger IN (" + asked + ")" +
                    (money ? " OR p.ledger = '' OR p.ledger LIKE 'acct:%'" : "") +
                    ") ORDER BY p.day, COALESCE(r.seq, 0), p.rowid").c_str());
  q.bind(1, shop).bind(2, to.empty() ? "9999-12-31" : to);
  int at = 3;
  for (const auto &k : keys)
    q.bind(at++, k);
  while (q.step()) {
    std::string ledger = q.text(3);
    if (ledger.empty() || ledger.rfind("acct:", 0) == 0)
      ledger = b.land(ledger, q.text(4), q.text(5), q.text(2));
    if (!keys.count(ledger))
      continue;
    out.push_back({q.text(0), q.text(1), q.text(2), ledger, q.integer(6), q.integer(7)});
  }
  return out;
}

const char *docType(const std::string &coll) {
  static const std::map<std::string, const char *> types = {
      {"invoices", "Invoice"},      {"purchases", "Purchase"},    {"expenses", "Expense"},
      {"payments", "Payment"},      {"khata", "Khata"},           {"credit-notes", "CreditNote"},
      {"debit-notes", "DebitNote"}, {"transfers", "AccountTransfer"}, {"journal", "JournalEntry"},
      {"capital", "CapitalEntry"}};
  auto it = types.find(coll);
  return it == types.end() ? "Document" : it->second;
}

// The voucher type a document's line is shown as; money that came or went on
// a later day than a bill is that day's receipt or payment.
std::string vchType(const DocFacts &f, bool laterMoney) {
  const std::string &c = f.coll;
  if (c == "invoices")
    return f.kind == "OPENING" ? "Opening" : laterMoney ? "Receipt" : "Sales";
  if (c == "purchases")
    return laterMoney ? "Payment" : "Purchase";
  if (c == "payments")
    return f.kind == "received" ? "Receipt" : "Payment";
  if (c == "khata")
    return f.kind == "you_will_give" ? "Receipt" : "Journal";
  if (c == "credit-notes")
    return "Credit Note";
  if (c == "debit-notes")
    return "Debit Note";
  if (c == "transfers")
    return "Contra";
  if (c == "expenses")
    return "Payment";
  return "Journal";
}

bool partyLedger(const std::string &key) {
  return key == "debtors" || key == "creditors" || key == "cust-adv" || key == "supp-adv";
}

// A party's line, less what of it is held on account unless that is asked for too.
int64_t partShare(const DocFacts &f, const std::string &ledger, int64_t amount, bool withAdvance) {
  if (withAdvance || (ledger != "debtors" && ledger != "creditors"))
    return amount;
  return std::max<int64_t>(0, amount - f.held);
}

// A JSON answer written straight to text, each value as a dump of it would write it.
class Writer {
public:
  Writer &key(const char *k) {
    comma();
    s_ += '"';
    s_ += k;
    s_ += "\":";
    fresh_ = true;
    return *this;
  }
  Writer &open(char c) {
    comma();
    s_ += c;
    fresh_ = true;
    return *this;
  }
  Writer &close(char c) {
    s_ += c;
    fresh_ = false;
    return *this;
  }
  Writer &text(const char *k, const std::string &v) {
    key(k);
    s_ += json(v).dump(-1, ' ', false, json::error_handler_t::replace);
    fresh_ = false;
    return *this;
  }
  Writer &money(const char *k, int64_t paise) {
    key(k);
    s_ += json(rupees(paise)).dump();
    fresh_ = false;
    return *this;
  }
  Writer &raw(const char *k, const std::string &v) {
    key(k);
    s_ += v;
    fresh_ = false;
    return *this;
  }
  // What was written, as a list of values.
  std::string list() const { return "[" + s_ + "]"; }
  std::string &done() { return s_; }

private:
  void comma() {
    if (!fresh_ && !s_.empty())
      s_ += ',';
  }
  std::string s_;
  bool fresh_ = true;
};

} // namespace

void Service::installLedgers(httplib::Server &server) {
  auto bookOf = [this](int64_t shop, const std::string &from, const std::string &to) {
    return books::readBook(db_, shop, docsOf(shop, "accounts"), docsOf(shop, "ledgers"), from, to);
  };

  server.Get("/api/accounting/ledger-vouchers", guarded([this, bookOf](const httplib::Request &req,
                                                                          httplib::Response &res) {
    Session s = session(req);
    requireAny(s, {"reports", "money_view"});
    std::string from, to;
    books::periodOf(req.get_param_value("startDate"), req.get_param_value("endDate"), from, to);
    const std::string key = req.get_param_value("ledger"), party = folded(req.get_param_value("party"));
    const bool withAdvance = req.get_param_value("withAdvance") == "1";
    if (key.empty())
      refuseFields("Which ledger? Give \"ledger\" the ledger's key.", {{"ledger", "Which ledger?"}});
    if (!party.empty() && key != "debtors" && key != "creditors")
      refuseFields("\"party\" narrows only debtors or creditors.", {{"party", "\"party\" narrows only debtors or creditors."}});
    std::lock_guard<std::mutex> lock(db_.mutex());
    Book b = bookOf(s.firm, from, to);
    std::set<std::string> keys = {key};
    if (!party.empty() && withAdvance)
      keys.insert(key == "debtors" ? "cust-adv" : "supp-adv");
    Docs docs(db_);

    // A ledger's own opening is the trial balance's, stated openings and earlier profit included;
    // a party's is its lines before the period.
    int64_t opening = 0;
    if (party.empty())
      for (const auto &k : keys)
        if (auto it = b.ledgers.find(k); it != b.ledgers.end())
          opening += it->second.open;

    struct Row {
      std::string doc, coll, day;
      int64_t dr = 0, cr = 0;
      bool laterMoney = false;
    };
    std::vector<Row> rows;
    std::map<std::pair<std::string, std::string>, size_t> at; // (doc, day) -> row
    std::map<std::string, std::string> firstDay;               // doc -> the day it first posts here
    for (const auto &p : postingsOf(db_, s.firm, b, keys, to)) {
      int64_t dr = p.dr, cr = p.cr;
      if (!party.empty()) {
        const DocFacts &f = docs.of(p.doc);
        if (folded(f.party) != party)
          continue;
        dr = partShare(f, p.ledger, dr, withAdvance);
        cr = partShare(f, p.ledger, cr, withAdvance);
      }
      auto fd = firstDay.try_emplace(p.doc, p.day).first;
      if (!from.empty() && p.day < from) {
        if (!party.empty())
          opening += dr - cr;
        continue;
      }
      auto [it, fresh] = at.try_emplace({p.doc, p.day}, rows.size());
      if (fresh)
        rows.push_back({p.doc, p.coll, p.day, 0, 0, fd->second != p.day});
      rows[it->second].dr += dr;
      rows[it->second].cr += cr;
    }

    // The answer is written as text: a year's sales ledger is thousands of rows, and a tree of
    // objects for them cost more than reading the books. Keys stand in the order a dump gives them.
    Writer w;
    int64_t dr = 0, cr = 0;
    // A money account's stated opening, on its opening day inside the period, and its counterpart.
    if (party.empty())
      for (const auto &a : b.accounts) {
        std::string day = str(a, "openingDate");
        int64_t amount = cents(num(a, "openingBalance"));
        if (!amount || day < from || (!to.empty() && day > to))
          continue;
        int64_t net = str(a, "kind") == "loan" ? -amount : amount;
        if (key == "opening-diff")
          net = -net;
        else if (key != "acct:" + str(a, "_id"))
          continue;
        (net > 0 ? dr : cr) += std::llabs(net);
        w.open('{');
        w.money("credit", std::max<int64_t>(0, -net)).text("date", day).money("debit", std::max<int64_t>(0, net));
        w.raw("detail", "[]").text("key", "opening|" + str(a, "_id")).raw("lines", "[]").text("narration", "");
        w.text("particulars", "Opening balance of " + str(a, "name")).text("vchNo", "").text("vchType", "Opening");
        w.close('}');
      }
    // Every line of each voucher's document on its day, read by the document: a customer's few
    // vouchers are not worth a pass over the whole period.
    using Sides = std::map<std::string, std::pair<int64_t, int64_t>>;
    std::map<std::string, std::map<std::string, Sides>> sidesOf; // doc -> day -> ledger -> (debit, credit)
    Stmt side(db_.raw(), "SELECT day, ledger, method, account, debit, credit FROM postings "
                         "WHERE shop = ? AND doc = ? AND ledger NOT LIKE 'memo:%'");
    auto sides = [&](const std::string &doc, const std::string &day) -> const Sides & {
      auto [it, fresh] = sidesOf.try_emplace(doc);
      if (fresh) {
        side.reset();
        side.bind(1, s.firm).bind(2, doc);
        while (side.step()) {
          std::string on = side.text(0), ledger = side.text(1);
          if (on < from || (!to.empty() && on > to))
            continue;
          if (ledger.empty() || ledger.rfind("acct:", 0) == 0)
            ledger = b.land(ledger, side.text(2), side.text(3), on);
          auto &o = it->second[on][ledger];
          o.first += side.integer(4);
          o.second += side.integer(5);
        }
      }
      return it->second[day];
    };
    for (const auto &row : rows) {
      int64_t net = row.dr - row.cr;
      if (!net)
        continue;
      const DocFacts &f = docs.of(row.doc);
      const Sides &others = sides(row.doc, row.day);
      Writer lines, detail;
      std::string biggest;
      int64_t most = 0;
      for (const auto &[ledger, o] : others) {
        std::string name = partyLedger(ledger) && !f.party.empty() ? f.party : b.name(ledger);
        lines.open('{');
        lines.money("credit", o.second).money("debit", o.first).text("ledger", ledger).text("name", name);
        lines.close('}');
        if (keys.count(ledger))
          continue;
        detail.open('{');
        detail.money("credit", o.second).money("debit", o.first).text("name", name);
        detail.close('}');
        // The other side of a debit is what was credited, and the other way round.
        int64_t weight = net > 0 ? o.second - o.first : o.first - o.second;
        if (weight > most) {
          most = weight;
          biggest = name;
        }
      }
      std::string particulars = !partyLedger(key) && !f.party.empty() ? f.party : biggest;
      if (particulars.empty())
        particulars = f.narration;
      (net > 0 ? dr : cr) += std::llabs(net);
      const char *type = docType(row.coll);
      w.open('{');
      w.money("credit", std::max<int64_t>(0, -net)).text("date", row.day).money("debit", std::max<int64_t>(0, net));
      w.raw("detail", detail.list());
      w.key("doc").open('{').text("id", row.doc).text("type", type).close('}');
      w.text("key", row.doc + "|" + row.day).raw("lines", lines.list()).text("narration", f.narration);
      w.text("particulars", particulars);
      // Money on a bill or a purchase on a later day is only a part of that document.
      w.key("source").open('{').text("id", row.doc);
      if (row.laterMoney)
        w.text("part", "payment");
      w.text("type", type).close('}');
      w.text("vchNo", f.number).text("vchType", vchType(f, row.laterMoney));
      w.close('}');
    }
    Writer out;
    out.open('{').key("ledger").open('{');
    out.money("closing", opening + dr - cr).text("endDate", to);
    out.key("ledger").open('{').text("group", b.group(key)).text("key", key).text("name", b.name(key)).close('}');
    out.money("opening", opening).text("party", req.get_param_value("party")).raw("rows", w.list());
    out.text("startDate", from).key("totals").open('{').money("credit", cr).money("debit", dr).close('}');
    out.close('}').raw("success", "true").close('}');
    sendRaw(res, 200, std::move(out.done()));
  }));

  server.Get("/api/accounting/party-balances", guarded([this, bookOf](const httplib::Request &req,
                                                                         httplib::Response &res) {
    Session s = session(req);
    requireAny(s, {"reports", "money_view"});
    std::string from, to;
    books::periodOf(req.get_param_value("startDate"), req.get_param_value("endDate"), from, to);
    const std::string key = req.get_param_value("ledger");
    if (key != "debtors" && key != "creditors")
      refuseFields("\"ledger\" is debtors or creditors.", {{"ledger", "\"ledger\" is debtors or creditors."}});
    std::lock_guard<std::mutex> lock(db_.mutex());
    Book b = bookOf(s.firm, from, to);
    Docs docs(db_);
    struct Share {
      std::string name;
      int64_t open = 0, dr = 0, cr = 0;
    };
    std::map<std::string, Share> parties;
    for (const auto &p : postingsOf(db_, s.firm, b, {key}, to)) {
      const DocFacts &f = docs.of(p.doc);
      // A bill to nobody in particular is the counter's cash customer.
      std::string name = f.party.empty() ? "Cash" : f.party;
      Share &sh = parties[folded(name)];
      if (sh.name.empty())
        sh.name = name;
      if (!from.empty() && p.day < from)
        sh.open += p.dr - p.cr;
      else {
        sh.dr += p.dr;
        sh.cr += p.cr;
      }
    }
    json rows = json::array();
    for (const auto &[k, sh] : parties)
      rows.push_back({{"party", sh.name}, {"opening", rupees(sh.open)}, {"debit", rupees(sh.dr)},
                      {"credit", rupees(sh.cr)}, {"closing", rupees(sh.open + sh.dr - sh.cr)}});
    sendJson(res, 200, {{"success", true},
                        {"parties", {{"ledger", key}, {"rows", rows}, {"startDate", from}, {"endDate", to}}}});
  }));
}

} // namespace svc
