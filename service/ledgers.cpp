// One ledger's vouchers between its opening and closing, and each party's
// share of debtors and creditors: read from the postings, with the party and
// the voucher's number taken from the document that posted them.
#include "books.hpp"
#include "service.hpp"
#include "util.hpp"
#include "writer.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>

namespace svc {

using books::Book;
using books::cents;
using books::num;
using books::rupees;
using books::str;

namespace {

// What the ledgers need of a document, from its head, and its place in filing order.
struct DocFacts {
  std::string coll, party, number, narration, kind, day;
  int64_t held = 0; // of its party line, what is held on account
  int64_t seq = 0;
};

// Lets a map keyed by text be asked with a view of a column, without a copy.
struct ViewHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Each document's facts, by its id.
using Facts = std::unordered_map<std::string, DocFacts, ViewHash, std::equal_to<>>;

// One posting line with its ledger worked out, and its document's facts.
struct Posting {
  std::string doc, coll, day, ledger;
  int64_t dr = 0, cr = 0;
  const DocFacts *facts = nullptr;
  int64_t rowid = 0;
};

constexpr size_t kNone = static_cast<size_t>(-1);

// Ledger keys as small numbers: a row's other sides are a few integers, not strings.
class LedgerIds {
public:
  int of(std::string_view key) {
    auto it = ids_.find(key);
    if (it == ids_.end()) {
      it = ids_.emplace(std::string(key), static_cast<int>(keys_.size())).first;
      keys_.push_back(it->first);
    }
    return it->second;
  }
  const std::string &key(int id) const { return keys_[static_cast<size_t>(id)]; }
  size_t size() const { return keys_.size(); }
  // Each id's place in the keys' sorted order.
  std::vector<int> ranks() const {
    std::vector<int> order(keys_.size()), rank(keys_.size());
    for (size_t i = 0; i < order.size(); i++)
      order[i] = static_cast<int>(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return key(a) < key(b); });
    for (size_t i = 0; i < order.size(); i++)
      rank[static_cast<size_t>(order[i])] = static_cast<int>(i);
    return rank;
  }

private:
  std::unordered_map<std::string, int, ViewHash, std::equal_to<>> ids_;
  std::vector<std::string> keys_;
};

// Where a money line lands, worked out once for each ledger, way of paying, account and day.
class Landing {
public:
  explicit Landing(const books::Chart &b) : b_(b) {}
  const std::string &operator()(std::string_view ledger, std::string_view method, std::string_view account,
                                std::string_view day) {
    // Each part led by its length, so that no two sets of parts make one key.
    key_.clear();
    for (std::string_view part : {ledger, method, account, day})
      key_.append(std::to_string(part.size())).append(1, ':').append(part);
    auto it = seen_.find(key_);
    if (it == seen_.end())
      it = seen_.emplace(key_, b_.land(std::string(ledger), std::string(method), std::string(account), std::string(day))).first;
    return it->second;
  }

private:
  const books::Chart &b_;
  std::string key_;
  std::unordered_map<std::string, std::string> seen_;
};

bool isMoneyKey(const std::string &key) {
  return key.rfind("acct:", 0) == 0 || key.rfind("mode:", 0) == 0 || key == "opening-diff";
}

void putHead(DocFacts &f, const Stmt &q, int col) {
  f.coll = q.text(col);
  f.party = q.text(col + 1);
  f.number = q.text(col + 2);
  f.narration = q.text(col + 3);
  f.kind = q.text(col + 4);
  f.held = q.integer(col + 5);
  f.day = q.text(col + 6);
}

// The heads and filing order of the documents in `facts`. A line whose document is gone shows
// no party, number or narration, and stands first among its day's lines. Many documents are read
// in one pass over every head and every record's place, rather than looked up one by one.
void readFacts(Db &db, int64_t shop, Facts &facts, bool onePass) {
  if (onePass) {
    Stmt h(db.raw(), "SELECT doc, coll, party, number, narration, kind, held, day FROM doc_heads NOT INDEXED WHERE shop = ?");
    h.bind(1, shop);
    while (h.step())
      if (auto it = facts.find(h.view(0)); it != facts.end())
        putHead(it->second, h, 1);
    Stmt r(db.raw(), "SELECT id, seq FROM records");
    while (r.step())
      if (auto it = facts.find(r.view(0)); it != facts.end())
        it->second.seq = r.integer(1);
    return;
  }
  Stmt h(db.raw(), "SELECT coll, party, number, narration, kind, held, day FROM doc_heads WHERE shop = ? AND doc = ?");
  Stmt r(db.raw(), "SELECT seq FROM records WHERE id = ?");
  for (auto &[doc, f] : facts) {
    h.reset();
    h.bind(1, shop).bind(2, doc);
    if (h.step())
      putHead(f, h, 0);
    r.reset();
    r.bind(1, doc);
    if (r.step())
      f.seq = r.integer(0);
  }
}

// Every line up to `to` of the ledgers asked, in filing order, of one party when
// `pkey` (its folded name) is given; money lines are landed first. Over `few` lines,
// their documents' facts are read in one pass.
std::vector<Posting> postingsOf(Db &db, int64_t shop, const books::Chart &b, const std::set<std::string> &keys,
                                const std::string &to, const std::string *pkey, Facts &facts, size_t few) {
  bool money = std::any_of(keys.begin(), keys.end(), isMoneyKey);
  std::string asked;
  for (size_t i = 0; i < keys.size(); i++)
    asked += i ? ", ?" : "?";
  std::vector<Posting> out;
  // One party's lines are found from its documents, not by a pass over every line of the period.
  const std::string from = pkey ? "doc_heads h CROSS JOIN postings p INDEXED BY postings_doc "
                                  "ON p.shop = h.shop AND p.doc = h.doc "
                                : "postings p ";
  Stmt q(db.raw(), ("SELECT p.doc, p.coll, p.day, p.ledger, p.method, p.account, p.debit, p.credit, p.rowid FROM " + from +
                    "WHERE p.shop = ? AND p.day <= ? AND (p.ledger IN (" + asked + ")" +
                    (money ? " OR p.ledger = '' OR p.ledger LIKE 'acct:%'" : "") + ")" +
                    (pkey ? " AND h.pkey = ?" : "")).c_str());
  q.bind(1, shop).bind(2, to.empty() ? "9999-12-31" : to);
  int at = 3;
  for (const auto &k : keys)
    q.bind(at++, k);
  if (pkey)
    q.bind(at, *pkey);
  while (q.step()) {
    std::string ledger(q.view(3));
    if (ledger.empty() || ledger.rfind("acct:", 0) == 0)
      ledger = b.land(ledger, q.text(4), q.text(5), q.text(2));
    if (!keys.count(ledger))
      continue;
    std::string doc(q.view(0));
    const DocFacts *f = &facts.try_emplace(doc).first->second;
    out.push_back({std::move(doc), std::string(q.view(1)), std::string(q.view(2)), std::move(ledger), q.integer(6),
                   q.integer(7), f, q.integer(8)});
  }
  readFacts(db, shop, facts, out.size() > few);
  // Filing order: by day, then the document's place, then the line's own. The days are ranked
  // once, the lines sorted on numbers and then moved once into their places.
  std::map<std::string_view, int> dayRank;
  for (size_t i = 0; i < out.size(); i++)
    if (i == 0 || out[i].day != out[i - 1].day)
      dayRank.emplace(out[i].day, 0);
  int n = 0;
  for (auto &[day, rank] : dayRank)
    rank = n++;
  struct Key {
    int day;
    int64_t seq, rowid;
    uint32_t at;
  };
  std::vector<Key> order;
  order.reserve(out.size());
  int rank = 0;
  for (uint32_t i = 0; i < out.size(); i++) {
    if (i == 0 || out[i].day != out[i - 1].day)
      rank = dayRank.find(out[i].day)->second;
    order.push_back({rank, out[i].facts->seq, out[i].rowid, i});
  }
  std::sort(order.begin(), order.end(), [](const Key &x, const Key &y) {
    return x.day != y.day ? x.day < y.day : x.seq != y.seq ? x.seq < y.seq : x.rowid < y.rowid;
  });
  std::vector<Posting> sorted;
  sorted.reserve(out.size());
  for (const Key &k : order)
    sorted.push_back(std::move(out[k.at]));
  return sorted;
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
    Facts facts;

    // A ledger's own opening is the trial balance's, stated openings and earlier profit included;
    // a party's is its lines before the period.
    int64_t opening = party.empty() ? books::openingOf(db_, s.firm, b, {keys.begin(), keys.end()}, from, to) : 0;

    // A row is one document's lines on one day; its other sides are ledger ids, not names.
    struct Side {
      int ledger;
      int64_t dr, cr;
    };
    struct Row {
      std::string doc, coll, day;
      int64_t dr = 0, cr = 0;
      bool laterMoney = false;
      const DocFacts *facts = nullptr;
      size_t sameDoc = kNone; // the document's row on another day
      std::vector<Side> sides;
    };
    struct DocAt {
      std::string firstDay; // the day it first posts here
      size_t row = kNone;   // its latest row, which links to its earlier ones
    };
    std::vector<Row> rows;
    std::unordered_map<std::string, DocAt, ViewHash, std::equal_to<>> docs;
    auto rowOf = [&](const DocAt &d, std::string_view day) {
      size_t i = d.row;
      while (i != kNone && rows[i].day != day)
        i = rows[i].sameDoc;
      return i;
    };
    for (auto &p : postingsOf(db_, s.firm, b, keys, to, party.empty() ? nullptr : &party, facts, cfg_.fewRows)) {
      int64_t dr = p.dr, cr = p.cr;
      if (!party.empty()) {
        dr = partShare(*p.facts, p.ledger, dr, withAdvance);
        cr = partShare(*p.facts, p.ledger, cr, withAdvance);
      }
      DocAt &d = docs.try_emplace(p.doc).first->second;
      if (d.firstDay.empty())
        d.firstDay = p.day;
      if (!from.empty() && p.day < from) {
        if (!party.empty())
          opening += dr - cr;
        continue;
      }
      size_t i = rowOf(d, p.day);
      if (i == kNone) {
        i = rows.size();
        // Later than the document's own day (else than its first line here, when its head is gone).
        const bool later = p.facts->day.empty() ? d.firstDay != p.day : p.day != p.facts->day;
        rows.push_back({std::move(p.doc), std::move(p.coll), p.day, 0, 0, later, p.facts, d.row, {}});
        d.row = i;
      }
      rows[i].dr += dr;
      rows[i].cr += cr;
    }

    // Every line of each voucher's document on its day, with the ledgers as ids.
    LedgerIds ids;
    for (const auto &k : keys)
      ids.of(k);
    Landing landing(b);
    auto addSide = [&](size_t i, const Stmt &q, int col) {
      std::string_view ledger = q.view(col);
      int id = ledger.empty() || ledger.substr(0, 5) == "acct:"
                   ? ids.of(landing(ledger, q.view(col + 1), q.view(col + 2), rows[i].day))
                   : ids.of(ledger);
      int64_t debit = q.integer(col + 3), credit = q.integer(col + 4);
      auto &sides = rows[i].sides;
      auto o = std::find_if(sides.begin(), sides.end(), [&](const Side &x) { return x.ledger == id; });
      if (o == sides.end())
        sides.push_back({id, debit, credit});
      else {
        o->dr += debit;
        o->cr += credit;
      }
    };
    // A few vouchers are read document by document; many in one pass over the period's lines,
    // kept to the ledger's documents here rather than by the query, which costs more per line.
    if (!party.empty() || rows.size() <= cfg_.fewRows) {
      Stmt side(db_.raw(), "SELECT day, ledger, method, account, debit, credit FROM postings "
                           "WHERE shop = ? AND doc = ? AND ledger NOT LIKE 'memo:%'");
      for (size_t i = 0; i < rows.size(); i++) {
        side.reset();
        side.bind(1, s.firm).bind(2, rows[i].doc);
        while (side.step())
          if (side.view(0) == rows[i].day)
            addSide(i, side, 1);
      }
    } else {
      Stmt all(db_.raw(), "SELECT doc, day, ledger, method, account, debit, credit FROM postings "
                          "WHERE shop = ? AND day >= ? AND day <= ? AND ledger NOT LIKE 'memo:%'");
      all.bind(1, s.firm).bind(2, from).bind(3, to.empty() ? "9999-12-31" : to);
      // A document's lines stand together: its row is looked up once, not line by line.
      std::string lastDoc, lastDay;
      size_t last = kNone;
      while (all.step()) {
        std::string_view doc = all.view(0), day = all.view(1);
        if (doc != lastDoc || day != lastDay) {
          auto d = docs.find(doc);
          last = d == docs.end() ? kNone : rowOf(d->second, day);
          lastDoc.assign(doc);
          lastDay.assign(day);
        }
        if (last != kNone)
          addSide(last, all, 2);
      }
    }
    std::vector<char> isAsked(ids.size(), 0); // by ledger id: one of the ledgers read
    for (const auto &k : keys)
      isAsked[ids.of(k)] = 1;
    std::vector<char> isParty(ids.size(), 0); // by ledger id: a party's ledger, shown by the party's name
    for (size_t id = 0; id < ids.size(); id++)
      isParty[id] = partyLedger(ids.key(static_cast<int>(id)));
    const std::vector<int> rank = ids.ranks();
    std::vector<std::string> names(ids.size());
    std::vector<char> named(ids.size(), 0);
    auto nameOf = [&](int id) -> const std::string & {
      if (!named[id]) {
        names[id] = b.name(ids.key(id));
        named[id] = 1;
      }
      return names[id];
    };

    // A money account's stated opening, on its opening day inside the period, and its counterpart.
    struct Stated {
      std::string day, id, name;
      int64_t net;
    };
    std::vector<Stated> stated;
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
        stated.push_back({day, str(a, "_id"), str(a, "name"), net});
      }
    // The totals stand before the rows in the answer.
    int64_t dr = 0, cr = 0;
    size_t sides = 0;
    for (const auto &st : stated)
      (st.net > 0 ? dr : cr) += std::llabs(st.net);
    for (const auto &row : rows) {
      int64_t net = row.dr - row.cr;
      (net > 0 ? dr : cr) += std::llabs(net);
      sides += row.sides.size();
    }

    // The answer is written as text, straight into one string: a year's sales ledger is tens of
    // megabytes. Keys stand in the order a dump gives them.
    Writer out;
    out.reserve(4096 + rows.size() * 640 + sides * 180);
    out.open('{').key("ledger").open('{');
    out.money("closing", opening + dr - cr).text("endDate", to);
    out.key("ledger").open('{').text("group", b.group(key)).text("key", key).text("name", b.name(key)).close('}');
    out.money("opening", opening).text("party", req.get_param_value("party")).key("rows").open('[');
    for (const auto &st : stated) {
      out.open('{');
      out.money("credit", std::max<int64_t>(0, -st.net)).text("date", st.day).money("debit", std::max<int64_t>(0, st.net));
      out.raw("detail", "[]").text("key", "opening|" + st.id).raw("lines", "[]").text("narration", "");
      out.text("particulars", "Opening balance of " + st.name).text("vchNo", "").text("vchType", "Opening");
      out.close('}');
    }
    for (auto &row : rows) {
      int64_t net = row.dr - row.cr;
      if (!net)
        continue;
      const DocFacts &f = *row.facts;
      std::sort(row.sides.begin(), row.sides.end(), [&](const Side &x, const Side &y) { return rank[x.ledger] < rank[y.ledger]; });
      auto sideName = [&](int id) -> const std::string & {
        return isParty[id] && !f.party.empty() ? f.party : nameOf(id);
      };
      out.open('{');
      out.money("credit", std::max<int64_t>(0, -net)).text("date", row.day).money("debit", std::max<int64_t>(0, net));
      const std::string *biggest = nullptr;
      int64_t most = 0;
      out.key("detail").open('[');
      for (const Side &o : row.sides) {
        if (isAsked[o.ledger])
          continue;
        const std::string &name = sideName(o.ledger);
        out.open('{').money("credit", o.cr).money("debit", o.dr).text("name", name).close('}');
        // The other side of a debit is what was credited, and the other way round.
        int64_t weight = net > 0 ? o.cr - o.dr : o.dr - o.cr;
        if (weight > most) {
          most = weight;
          biggest = &name;
        }
      }
      out.close(']');
      const char *type = docType(row.coll);
      out.key("doc").open('{').text("id", row.doc).text("type", type).close('}');
      out.text("key", row.doc + "|" + row.day).key("lines").open('[');
      for (const Side &o : row.sides) {
        out.open('{').money("credit", o.cr).money("debit", o.dr).text("ledger", ids.key(o.ledger));
        out.text("name", sideName(o.ledger)).close('}');
      }
      // Money settling a document later carries no number of its own: the document is its reference.
      const std::string narration = row.laterMoney ? books::againstWords(f.number) : f.narration;
      out.close(']').text("narration", narration);
      const std::string &particulars = !partyLedger(key) && !f.party.empty() ? f.party : biggest ? *biggest : narration;
      out.text("particulars", particulars.empty() ? narration : particulars);
      // Money on a bill or a purchase on a later day is only a part of that document.
      out.key("source").open('{').text("id", row.doc);
      if (row.laterMoney)
        out.text("part", "payment");
      out.text("type", type).close('}');
      out.text("vchNo", row.laterMoney ? std::string() : f.number).text("vchType", vchType(f, row.laterMoney));
      out.close('}');
    }
    out.close(']').text("startDate", from).key("totals").open('{').money("credit", cr).money("debit", dr).close('}');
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
    Facts facts;
    struct Share {
      std::string name;
      int64_t open = 0, dr = 0, cr = 0;
    };
    std::map<std::string, Share> parties;
    std::map<const DocFacts *, Share *> shareOf;
    for (const auto &p : postingsOf(db_, s.firm, b, {key}, to, nullptr, facts, cfg_.fewRows)) {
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
