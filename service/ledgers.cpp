// One ledger's vouchers between its opening and closing, and each party's
// share of debtors and creditors: read from the postings, with the party and
// the voucher's number taken from the document that posted them.
#include "books.hpp"
#include "service.hpp"
#include "util.hpp"
#include "writer.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

namespace svc {

using books::Book;
using books::cents;
using books::num;
using books::rupees;
using books::str;

namespace {

// What the ledgers need of a document, from its head.
struct DocFacts {
  std::string coll, party, number, narration, kind;
  int64_t held = 0; // of its party line, what is held on account
};

// One posting line with its ledger worked out, and its document's facts.
struct Posting {
  std::string doc, coll, day, ledger;
  int64_t dr = 0, cr = 0;
  const DocFacts *facts = nullptr;
};

bool isMoneyKey(const std::string &key) {
  return key.rfind("acct:", 0) == 0 || key.rfind("mode:", 0) == 0 || key == "opening-diff";
}

// Every line up to `to` of the ledgers asked, in filing order, of one party when
// `pkey` (its folded name) is given; money lines are landed first.
std::vector<Posting> postingsOf(Db &db, int64_t shop, const books::Chart &b, const std::set<std::string> &keys,
                                const std::string &to, const std::string *pkey, std::unordered_map<std::string, DocFacts> &facts) {
  bool money = std::any_of(keys.begin(), keys.end(), isMoneyKey);
  std::string asked;
  for (size_t i = 0; i < keys.size(); i++)
    asked += i ? ", ?" : "?";
  std::vector<Posting> out;
  // One party's lines are found from its documents, not by a pass over every line of the period.
  const std::string joined = pkey ? "doc_heads h CROSS JOIN postings p INDEXED BY postings_doc "
                                    "ON p.shop = h.shop AND p.doc = h.doc "
                                  : "postings p LEFT JOIN doc_heads h ON h.shop = p.shop AND h.doc = p.doc ";
  Stmt q(db.raw(), ("SELECT p.doc, p.coll, p.day, p.ledger, p.method, p.account, p.debit, p.credit, h.coll, h.party, "
                    "h.number, h.narration, h.kind, h.held FROM " + joined +
                    "LEFT JOIN records r ON r.id = p.doc WHERE p.shop = ? AND p.day <= ? AND (p.ledger IN (" + asked + ")" +
                    (money ? " OR p.ledger = '' OR p.ledger LIKE 'acct:%'" : "") + ")" +
                    (pkey ? " AND h.pkey = ?" : "") + " ORDER BY p.day, COALESCE(r.seq, 0), p.rowid").c_str());
  q.bind(1, shop).bind(2, to.empty() ? "9999-12-31" : to);
  int at = 3;
  for (const auto &k : keys)
    q.bind(at++, k);
  if (pkey)
    q.bind(at, *pkey);
  while (q.step()) {
    std::string ledger = q.text(3);
    if (ledger.empty() || ledger.rfind("acct:", 0) == 0)
      ledger = b.land(ledger, q.text(4), q.text(5), q.text(2));
    if (!keys.count(ledger))
      continue;
    std::string doc = q.text(0);
    auto [f, fresh] = facts.try_emplace(doc);
    // A line whose document is gone shows no party, number or narration.
    if (fresh && !q.isNull(8))
      f->second = {q.text(8), q.text(9), q.text(10), q.text(11), q.text(12), q.integer(13)};
    out.push_back({std::move(doc), q.text(1), q.text(2), ledger, q.integer(6), q.integer(7), &f->second});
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

} // namespace

void Service::installLedgers(httplib::Server &server) {
  server.Get("/api/accounting/ledger-vouchers", guarded([this](const httplib::Request &req, httplib::Response &res) {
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
    books::Chart b{docsOf(s.firm, "accounts"), docsOf(s.firm, "ledgers")};
    std::set<std::string> keys = {key};
    if (!party.empty() && withAdvance)
      keys.insert(key == "debtors" ? "cust-adv" : "supp-adv");
    std::unordered_map<std::string, DocFacts> facts;

    // A ledger's own opening is the trial balance's, stated openings and earlier profit included;
    // a party's is its lines before the period.
    int64_t opening = party.empty() ? books::openingOf(db_, s.firm, b, {keys.begin(), keys.end()}, from, to) : 0;

    struct Row {
      std::string doc, coll, day;
      int64_t dr = 0, cr = 0;
      bool laterMoney = false;
      const DocFacts *facts = nullptr;
    };
    std::vector<Row> rows;
    std::unordered_map<std::string, size_t> at;            // doc and day -> row
    std::unordered_map<std::string, std::string> firstDay; // doc -> the day it first posts here
    for (const auto &p : postingsOf(db_, s.firm, b, keys, to, party.empty() ? nullptr : &party, facts)) {
      int64_t dr = p.dr, cr = p.cr;
      if (!party.empty()) {
        dr = partShare(*p.facts, p.ledger, dr, withAdvance);
        cr = partShare(*p.facts, p.ledger, cr, withAdvance);
      }
      auto fd = firstDay.try_emplace(p.doc, p.day).first;
      if (!from.empty() && p.day < from) {
        if (!party.empty())
          opening += dr - cr;
        continue;
      }
      auto [it, fresh] = at.try_emplace(p.doc + "|" + p.day, rows.size());
      if (fresh)
        rows.push_back({p.doc, p.coll, p.day, 0, 0, fd->second != p.day, p.facts});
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
    // Every line of each voucher's document on its day: a customer's few vouchers are read
    // document by document, a whole ledger's in one pass over its documents' lines.
    using Sides = std::map<std::string, std::pair<int64_t, int64_t>>; // ledger -> (debit, credit)
    std::vector<Sides> sideOf(rows.size());
    auto addSide = [&](size_t i, std::string ledger, const std::string &method, const std::string &account,
                       int64_t debit, int64_t credit) {
      if (ledger.empty() || ledger.rfind("acct:", 0) == 0)
        ledger = b.land(ledger, method, account, rows[i].day);
      auto &o = sideOf[i][ledger];
      o.first += debit;
      o.second += credit;
    };
    if (!party.empty()) {
      Stmt side(db_.raw(), "SELECT day, ledger, method, account, debit, credit FROM postings "
                           "WHERE shop = ? AND doc = ? AND ledger NOT LIKE 'memo:%'");
      for (size_t i = 0; i < rows.size(); i++) {
        side.reset();
        side.bind(1, s.firm).bind(2, rows[i].doc);
        while (side.step())
          if (side.text(0) == rows[i].day)
            addSide(i, side.text(1), side.text(2), side.text(3), side.integer(4), side.integer(5));
      }
    } else if (!rows.empty()) {
      std::string asked;
      for (size_t i = 0; i < keys.size(); i++)
        asked += i ? ", ?" : "?";
      const bool money = std::any_of(keys.begin(), keys.end(), isMoneyKey);
      Stmt all(db_.raw(), ("SELECT doc, day, ledger, method, account, debit, credit FROM postings "
                           "WHERE shop = ? AND day >= ? AND day <= ? AND ledger NOT LIKE 'memo:%' AND doc IN "
                           "(SELECT doc FROM postings WHERE shop = ? AND day >= ? AND day <= ? AND (ledger IN (" + asked + ")" +
                           (money ? " OR ledger = '' OR ledger LIKE 'acct:%'" : "") + "))").c_str());
      const std::string end = to.empty() ? "9999-12-31" : to;
      all.bind(1, s.firm).bind(2, from).bind(3, end).bind(4, s.firm).bind(5, from).bind(6, end);
      int at7 = 7;
      for (const auto &k : keys)
        all.bind(at7++, k);
      while (all.step()) {
        auto it = at.find(all.text(0) + "|" + all.text(1));
        if (it != at.end())
          addSide(it->second, all.text(2), all.text(3), all.text(4), all.integer(5), all.integer(6));
      }
    }
    for (size_t i = 0; i < rows.size(); i++) {
      const Row &row = rows[i];
      int64_t net = row.dr - row.cr;
      if (!net)
        continue;
      const DocFacts &f = *row.facts;
      const Sides &others = sideOf[i];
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

  server.Get("/api/accounting/party-balances", guarded([this](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    requireAny(s, {"reports", "money_view"});
    std::string from, to;
    books::periodOf(req.get_param_value("startDate"), req.get_param_value("endDate"), from, to);
    const std::string key = req.get_param_value("ledger");
    if (key != "debtors" && key != "creditors")
      refuseFields("\"ledger\" is debtors or creditors.", {{"ledger", "\"ledger\" is debtors or creditors."}});
    std::lock_guard<std::mutex> lock(db_.mutex());
    books::Chart b{docsOf(s.firm, "accounts"), docsOf(s.firm, "ledgers")};
    std::unordered_map<std::string, DocFacts> facts;
    struct Share {
      std::string name;
      int64_t open = 0, dr = 0, cr = 0;
    };
    std::map<std::string, Share> parties;
    std::map<const DocFacts *, Share *> shareOf;
    for (const auto &p : postingsOf(db_, s.firm, b, {key}, to, nullptr, facts)) {
      Share *&share = shareOf[p.facts];
      if (!share) {
        // A bill to nobody in particular is the counter's cash customer.
        std::string name = p.facts->party.empty() ? "Cash" : p.facts->party;
        share = &parties[folded(name)];
        if (share->name.empty())
          share->name = name;
      }
      Share &sh = *share;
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
