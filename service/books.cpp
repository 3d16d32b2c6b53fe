// The books as the shop reads them: the trial balance, profit and loss,
// balance sheet, cash flow and account balances, every one worked out from
// the postings table alone; and the entries only the books hold (transfers,
// journal entries, the owner's entries, the shop's own ledgers).
#include "books.hpp"
#include "service.hpp"
#include "util.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <set>

namespace svc {

using books::cents;
using books::num;
using books::rupees;
using books::str;
using books::Book;
using books::Figures;
using books::readBook;

namespace {

// The trial balance walks these groups in this order, so the order here is also the order of its
// rows. A shop's own ledger must carry one of the five words exactly; groupFrom refuses anything
// else.
const char *kGroups[] = {"asset", "liability", "equity", "income", "expense"};

// One fixed ledger of the books. The key is what a posting line carries or what Chart::land gives
// back, so it must stay as it is once lines exist: a key found nowhere is read as an asset and
// shown under the bare key.
struct System {
  const char *key;
  const char *name;
  const char *group;
  const char *note;
  // Says whether journalDoc takes the ledger on a journal line. It does not stop bills, payments
  // and other documents from posting there.
  bool journalable;
  // Marks a ledger that runs against its group, such as drawings within equity. The trial balance
  // passes it on with the row; no sum here reads it.
  bool contra;
};

// The order is the order of the chart's answer. Some of these keys are worked out while reading
// and not just looked up: land gives the "mode:" keys to money with no account to go to, and
// readBook fills "retained" and adds the other side of stated openings to "opening-diff".
const System kSystem[] = {
    {"debtors", "Debtors (customers)", "asset", "What customers owe: bills, khata and receipts", false, false},
    {"creditors", "Creditors (suppliers)", "liability", "What the shop owes suppliers: purchases and payments", false, false},
    {"cust-adv", "Advances held for customers", "liability", "Money customers left with the shop", true, false},
    {"supp-adv", "Advances paid to suppliers", "asset", "Money paid ahead to suppliers", true, false},
    {"gst-in", "GST input", "asset", "GST paid on purchases and expenses", true, false},
    {"gst-out", "GST output", "liability", "GST collected on sales", true, false},
    {"no-drawer", "Money with no drawer named", "asset", "Money that moved with no drawer named", false, false},
    {"exp-payable", "Expenses payable", "liability", "Expenses not yet paid", true, false},
    {"owner-loan", "Owner's loan", "liability", "The owner's loan to the shop", true, false},
    {"capital", "Capital", "equity", "What the owner put in", true, false},
    {"drawings", "Drawings", "equity", "What the owner took out", true, true},
    {"opening-diff", "Opening balance difference", "equity", "The difference of opening balances", true, false},
    {"retained", "Profit of earlier periods", "equity", "Profit of earlier periods", false, false},
    {"sales", "Sales", "income", "Sales, before GST", true, false},
    {"sales-ret", "Sales returns", "income", "Credit notes, before GST", true, true},
    {"unbilled", "Sales not billed", "income", "Udhaar written in the khata with no bill", true, false},
    {"purch", "Purchases", "expense", "Purchases, before GST", true, false},
    {"purch-ret", "Purchase returns", "expense", "Debit notes, before GST", true, true},
    {"round-off", "Round off", "expense", "Purchase bills rounded to the rupee", true, false},
    {"other-income", "Other income", "income", "Interest, commission, scrap sold", true, false},
    {"mode:cash", "Cash (no drawer named)", "asset", "Cash while no drawer is named", false, false},
    {"mode:bank", "Bank (no account named)", "asset", "Bank, card and cheque money while no bank is named", false, false},
    {"mode:wallet", "UPI / wallet (no wallet named)", "asset", "UPI money while no wallet or bank is named", false, false},
};

// Matches the whole key, so "mode:cash" is found here while "exp:", "acct:" and "ledger:" keys
// come back null. Callers take that null as the sign to go on to the prefixes. The pointer is into
// a static table and stays good.
const System *systemOf(const std::string &key) {
  for (const auto &s : kSystem)
    if (key == s.key)
      return &s;
  return nullptr;
}

bool isGroup(const std::string &g) { return std::find(std::begin(kGroups), std::end(kGroups), g) != std::end(kGroups); }

// A shop's own ledger's group, refused in the shop's words when it is none of the five.
std::string groupFrom(const json &body) {
  std::string group = str(body, "group");
  if (!isGroup(group))
    refuseFields("Where does it sit? One of asset, liability, equity, income or expense.",
                 {{"group", "Where does it sit? One of asset, liability, equity, income or expense."}});
  return group;
}

std::string trimmed(const std::string &s) {
  // Text of nothing but blanks has no first character to keep; without the early return, substr
  // would be given npos as its start and throw.
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos)
    return "";
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// The time goes through the same istDay as a date sent in a body, so "today" and a given day are
// cut by one rule.
std::string todayIst() { return books::istDay(json(isoTime(nowMs()))); }

// The sign is written by hand and both parts come from the absolute value. -1250 gives ₹-12.50,
// and -50 gives ₹-0.50, where a plain division by 100 would give 0 and lose the minus.
std::string money(int64_t c) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "₹%s%lld.%02lld", c < 0 ? "-" : "", static_cast<long long>(std::llabs(c) / 100),
                static_cast<long long>(std::llabs(c) % 100));
  return buf;
}

// A body's day: a "YYYY-MM-DD" or a time stamp, else today.
std::string dayFrom(const json &body, const char *key) {
  // A missing key, a null and an empty string all mean today. A value that is there but gives no
  // day is refused, so a mistyped date does not slip into the books as today's.
  auto it = body.find(key);
  if (it == body.end() || it->is_null() || (it->is_string() && it->get<std::string>().empty()))
    return todayIst();
  std::string d = books::istDay(*it);
  if (d.empty())
    refuseFields(std::string("\"") + key + "\" must be a day (YYYY-MM-DD).",
                 {{key, std::string("\"") + key + "\" must be a day (YYYY-MM-DD)."}});
  return d;
}

// Takes a JSON number of rupees and gives back cents above zero. A missing key or a figure sent as
// text counts as 0 and is refused with the caller's words. The test comes after the conversion, so
// an amount that comes to no cents at all is refused too.
int64_t positive(const json &body, const char *key, const char *words) {
  auto it = body.find(key);
  int64_t c = it != body.end() && it->is_number() ? cents(it->get<double>()) : 0;
  if (c <= 0)
    refuseFields(words, {{key, words}});
  return c;
}

// Days and time stamps are compared as text, which works because they are written year first.
// Entries of one date fall back on the moment they were created; the callers sort stably, so full
// ties keep the order they were read in.
bool newestFirst(const json &a, const json &b) {
  std::string da = str(a, "date"), db = str(b, "date");
  if (da != db)
    return da > db;
  return str(a, "createdAt") > str(b, "createdAt");
}

// Sums are kept in whole cents and turned into rupees here, when an answer or a document is
// written, so adding up many lines gathers no rounding error.
double r(int64_t c) { return rupees(c); }

} // namespace

// A login that is not staff passes with no key checked. A staff login needs just one of the keys.
// The refusal names the first key, so put the most fitting one first, and the list must not be
// empty because its first element is read.
void requireAny(const Session &s, std::initializer_list<const char *> keys) {
  if (!s.isStaff())
    return;
  for (const char *k : keys)
    if (std::find(s.permissions.begin(), s.permissions.end(), k) != s.permissions.end())
      return;
  throw Refusal{403, std::string("This staff login does not hold the permission \"") + *keys.begin() + "\" that this needs.",
                "NO_PERMISSION", {*keys.begin()}, {}};
}

// An empty end stays empty, which the readers take as open-ended. A stamp of exactly midnight is
// cut to its date; a stamp with any other hour is left whole and so has to pass isDay as it
// stands.
void books::periodOf(const std::string &start, const std::string &end, std::string &from, std::string &to) {
  from = start;
  to = end;
  // The keyboard look asks by the local start of each day ("2026-04-01T00:00:00+05:30"): its day is the date part.
  static const std::regex localStart(R"(^\d{4}-\d{2}-\d{2}T00:00:00(\.000)?([+-]\d{2}:\d{2}|Z)$)");
  for (auto *d : {&from, &to})
    if (std::regex_match(*d, localStart))
      *d = d->substr(0, 10);
  for (auto *d : {&from, &to})
    if (!d->empty() && !books::isDay(*d))
      refuseFields("\"startDate\" and \"endDate\" are days (YYYY-MM-DD).",
                   {{"startDate", "\"startDate\" and \"endDate\" are days (YYYY-MM-DD)."}});
}

// The pointer is into the accounts vector, so it holds just as long as that vector is left alone.
// Null means the account is not among those loaded, and group, name and land each have an answer
// for that.
const json *books::Chart::account(const std::string &id) const {
  for (const auto &a : accounts)
    if (str(a, "_id") == id)
      return &a;
  return nullptr;
}

// Where money of a way of paying lands: the account it names, else the
// default account of the way's kind, else the way's own ledger. A line
// dated before its account's opening day is inside the stated opening.
std::string books::Chart::land(const std::string &ledger, const std::string &method, const std::string &acct,
                               const std::string &day) const {
  // The result is a ledger key, tried in order: an "acct:" ledger is looked up, any other named
  // ledger is handed back as it is, and a line with no ledger goes by its account and then by its
  // method.
  const json *a = nullptr;
  if (ledger.rfind("acct:", 0) == 0)
    a = account(ledger.substr(5));
  else if (!ledger.empty())
    return ledger;
  else if (!acct.empty())
    a = account(acct);
  // A line whose account id is no longer found comes here as well, not just one that names no
  // account, so its money still lands on a drawer of the right kind.
  if (!a && ledger.empty()) {
    std::vector<std::string> kinds;
    std::string mode;
    if (method == "cash" || method.empty() || method == "advance") {
      kinds = {"cash"};
      mode = "cash";
    } else if (method == "upi" || method == "wallet") {
      kinds = {"wallet", "bank"};
      mode = "wallet";
    } else {
      kinds = {"bank"};
      mode = "bank";
    }
    // The kinds are tried in turn and the first kind with an account wins. Within a kind the
    // default account is taken, else the first one listed. So UPI money goes to a wallet that is
    // not marked default before it goes to a bank that is.
    for (const auto &k : kinds) {
      const json *first = nullptr;
      for (const auto &x : accounts)
        if (str(x, "kind") == k) {
          if (!first)
            first = &x;
          if (x.value("isDefault", false)) {
            first = &x;
            break;
          }
        }
      if (first) {
        a = first;
        break;
      }
    }
    if (!a)
      return "mode:" + mode;
  }
  // Just one case gets here: an "acct:" ledger whose account is gone. Its key is kept, so the
  // lines still count in the totals and show as a deleted account.
  if (!a)
    return ledger;
  // The comparison is strict. With an opening day of 2026-04-01, a receipt of 2026-03-31 goes to
  // the opening difference, while one of 2026-04-01 counts on top of the stated opening. An
  // account with no opening day takes every line.
  std::string opened = str(*a, "openingDate");
  if (!opened.empty() && day < opened)
    return "opening-diff";
  return "acct:" + str(*a, "_id");
}

// The fixed table is asked first, then the prefix decides. A loan account is a liability and every
// other money account an asset. A deleted account or a shop's ledger that is not found comes out
// as an asset, so its lines still have a place in the trial balance.
std::string books::Chart::group(const std::string &key) const {
  if (const System *s = systemOf(key))
    return s->group;
  if (key.rfind("exp:", 0) == 0)
    return "expense";
  if (key.rfind("acct:", 0) == 0) {
    const json *a = account(key.substr(5));
    return a && str(*a, "kind") == "loan" ? "liability" : "asset";
  }
  if (key.rfind("ledger:", 0) == 0)
    for (const auto &c : custom)
      if (str(c, "_id") == key.substr(7))
        return str(c, "group");
  return "asset";
}

// Follows the same steps as group. An expense head is its own name after the prefix, and a key
// that matches nothing is shown as it is, so a row is not left without a label.
std::string books::Chart::name(const std::string &key) const {
  if (const System *s = systemOf(key))
    return s->name;
  if (key.rfind("exp:", 0) == 0)
    return key.substr(4);
  if (key.rfind("acct:", 0) == 0) {
    const json *a = account(key.substr(5));
    return a ? str(*a, "name") : "A deleted account";
  }
  if (key.rfind("ledger:", 0) == 0)
    for (const auto &c : custom)
      if (str(c, "_id") == key.substr(7))
        return str(c, "name");
  return key;
}


namespace books {

// Reads every ledger over [from, to] (either may be empty: open-ended);
// locked by caller.
Book readBook(Db &db, int64_t book, const std::vector<json> &accounts, const std::vector<json> &custom,
              const std::string &from, const std::string &to) {
  // Every figure gathered here is in cents, with debit counted as plus: an opening of -500 is a
  // credit of 500. Readers of income and liability ledgers have to turn the sign.
  Book b;
  b.accounts = accounts;
  b.custom = custom;
  // True as soon as the shop has one account that is not a loan. The trial balance then marks
  // money left on the "mode:" ledgers as suspense, and the balance sheet calls its cash figures
  // the accounts' own and not an estimate.
  for (const auto &a : accounts)
    if (str(a, "kind") != "loan")
      b.stated = true;
  const std::string end = to.empty() ? "9999-12-31" : to;
  // A line before the start is folded into the opening as debit less credit; one on or after it
  // keeps its two sides apart. With a start of 2026-04-01, a debit of 500 on 2026-03-31 adds 500
  // to open, and on 2026-04-01 it adds 500 to dr.
  auto put = [&](const std::string &key, const std::string &day, int64_t dr, int64_t cr) {
    Figures &f = b.ledgers[key];
    if (day < from)
      f.open += dr - cr;
    else {
      f.dr += dr;
      f.cr += cr;
    }
  };
  {
    // Money lines are grouped by method, account and day because land needs all three: where such
    // a line goes depends on its account's opening day. The landing is worked out at each reading,
    // so changing the default account moves older lines that name no account.
    Stmt q(db.raw(), "SELECT ledger, method, account, day, SUM(debit), SUM(credit) FROM postings "
                     "WHERE shop = ? AND day <= ? AND (ledger = '' OR ledger LIKE 'acct:%') "
                     "GROUP BY ledger, method, account, day");
    q.bind(1, book).bind(2, end);
    while (q.step()) {
      std::string day = q.text(3);
      put(b.land(q.text(0), q.text(1), q.text(2), day), day, q.integer(4), q.integer(5));
    }
  }
  {
    // These lines already name their ledger, so the database can add them up in two heaps, before
    // the start and from it on. The "memo:" lines are left out of the books' figures;
    // goodsSoldAtCost reads the cost of goods from them.
    Stmt q(db.raw(), "SELECT ledger, day < ?, SUM(debit), SUM(credit) FROM postings "
                     "WHERE shop = ? AND day <= ? AND ledger <> '' AND ledger NOT LIKE 'acct:%' "
                     "AND ledger NOT LIKE 'memo:%' GROUP BY ledger, 2");
    // The start is bound first because its question mark stands in the column list, ahead of the
    // shop and the end.
    q.bind(1, from).bind(2, book).bind(3, end);
    while (q.step()) {
      Figures &f = b.ledgers[q.text(0)];
      if (q.integer(1))
        f.open += q.integer(2) - q.integer(3);
      else {
        f.dr += q.integer(2);
        f.cr += q.integer(3);
      }
    }
  }
  // Each account's stated opening, on its opening day.
  for (const auto &a : accounts) {
    // The opening is written as a two-sided entry so the books stay balanced. A bank opening of
    // 1000 is a debit of 1000 on the account and a credit of 1000 on the opening difference; a
    // loan of 50000 goes the other way round.
    int64_t opening = cents(num(a, "openingBalance"));
    std::string day = str(a, "openingDate");
    // An opening of nothing needs no line, and one dated after the end has not happened yet for
    // this reading. An account with no opening day passes, since an empty day sorts before any
    // end.
    if (!opening || day > end)
      continue;
    bool loan = str(a, "kind") == "loan";
    put("acct:" + str(a, "_id"), day, loan ? 0 : opening, loan ? opening : 0);
    put("opening-diff", day, loan ? opening : 0, loan ? 0 : opening);
  }
  // Income and expenses open at nothing: what they made before is the profit of earlier periods.
  for (auto &[key, f] : b.ledgers) {
    // The amount is moved and not just cleared, so the openings still add up to nothing. Adding
    // "retained" to the map during the walk is sound because a std::map insert leaves the
    // iterators good, and the new entry is equity, so this test passes over it.
    std::string g = b.group(key);
    if ((g == "income" || g == "expense") && f.open) {
      b.ledgers["retained"].open += f.open;
      f.open = 0;
    }
  }
  return b;
}

} // namespace books

namespace {

// The shelf at what it cost: each batch's stock at its cost, else the
// medicine's quantity at its purchase price.
int64_t shelfAtCost(Db &db, int64_t book) {
  // Each batch is rounded to cents by itself before it is added. Stock below zero counts as none,
  // so an oversold batch does not pull down the others: 10 at 12.50 and -2 at 11.00 come to
  // 125.00. A record that does not parse to an object is passed over.
  int64_t total = 0;
  Stmt q(db.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'products'");
  q.bind(1, book);
  while (q.step()) {
    json p = json::parse(q.text(0), nullptr, false);
    if (!p.is_object())
      continue;
    // Stays null when there is no "extra", or when "batches" is missing, not a list or empty; the
    // medicine's own quantity and price are used just then. With batches present that quantity is
    // ignored, so stock is not counted twice.
    const json *batches = nullptr;
    if (auto e = p.find("extra"); e != p.end() && e->is_object())
      if (auto bt = e->find("batches"); bt != e->end() && bt->is_array() && !bt->empty())
        batches = &*bt;
    if (batches) {
      for (const auto &bt : *batches)
        if (bt.is_object())
          total += cents(std::max(0.0, num(bt, "stock")) * num(bt, "cost"));
    } else {
      total += cents(std::max(0.0, num(p, "quantity")) * num(p, "purchasePrice"));
    }
  }
  return total;
}

// What the goods sold over [from, to] cost (either may be empty: open-ended),
// less what the returns put back; locked by caller.
int64_t goodsSoldAtCost(Db &db, int64_t book, const std::string &from, const std::string &to) {
  // Goods going out are debits and goods coming back are credits. COALESCE turns the null of an
  // empty sum into 0. An empty start works as it is, since every day is at or after an empty
  // string.
  Stmt q(db.raw(), "SELECT COALESCE(SUM(debit) - SUM(credit), 0) FROM postings "
                   "WHERE shop = ? AND ledger = 'memo:cogs' AND day >= ? AND day <= ?");
  q.bind(1, book).bind(2, from).bind(3, to.empty() ? "9999-12-31" : to);
  return q.step() ? q.integer(0) : 0;
}

} // namespace

// The caller must hold the lock and have a transaction open, because the record and its posting
// lines have to be stored together. The id and the stamps are written into the caller's own
// document, so it can be sent back, or linked to, once this returns.
void Service::fileDoc(int64_t book, const std::string &coll, json &doc, bool dated) {
  int64_t now = nowMs();
  std::string id = randomHex(12);
  doc["_id"] = id;
  doc["id"] = id;
  doc["createdAt"] = isoTime(now);
  doc["updatedAt"] = isoTime(now);
  if (dated && (!doc.contains("date") || !doc["date"].is_string() || doc["date"].get<std::string>().empty()))
    doc["date"] = doc["createdAt"];
  // Asked before anything is written. The pair of documents tells the kind of change: no old one
  // means adding, no new one means deleting, and both mean an edit.
  guardBooks(book, coll, nullptr, &doc);
  Stmt ins(db_.raw(), "INSERT INTO records (shop, coll, id, doc, client_ref, created_ms, updated_ms) VALUES (?, ?, ?, ?, ?, ?, ?)");
  // The replace handler writes a substitute for bytes that are not valid UTF-8; the default
  // handler would throw and the document could not be filed.
  ins.bind(1, book).bind(2, coll).bind(3, id).bind(4, doc.dump(-1, ' ', false, json::error_handler_t::replace));
  // With no reference the column is left NULL and not empty. NULL equals nothing in SQL, so
  // documents without a reference cannot be found by one another's.
  if (doc.contains("clientRef") && doc["clientRef"].is_string() && !doc["clientRef"].get<std::string>().empty())
    ins.bind(5, doc["clientRef"].get<std::string>());
  else
    ins.bindNull(5);
  ins.bind(6, now).bind(7, now).run();
  repost(book, coll, doc);
}

// Lets a request be sent again without filing twice: the caller asks this first and, if a document
// with the same reference stands, answers with that one. A JSON null means file it. The question
// and the filing must share one hold of the lock, or two equal requests could both be told null.
json Service::filedByRef(int64_t book, const std::string &coll, const json &body) {
  const json ref = body.value("clientRef", json());
  if (!ref.is_string() || ref.get<std::string>().empty())
    return nullptr;
  Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = ? AND client_ref = ?");
  q.bind(1, book).bind(2, coll).bind(3, ref.get<std::string>());
  return q.step() ? json::parse(q.text(0)) : json(nullptr);
}

std::string Service::nextJournalNo(int64_t book) {
  // One past the highest number standing, so no two entries share a number after a delete.
  long long last = 0;
  // Numbers without the "JV-" start are passed over, and with no entry at all the first is
  // JV-0001. The four digits are a least width: after JV-9999 comes JV-10000. The highest is found
  // by value and not by text, so the longer number still counts as the higher.
  for (const auto &e : docsOf(book, "journal")) {
    std::string v = str(e, "voucherNo");
    if (v.rfind("JV-", 0) == 0)
      last = std::max(last, std::atoll(v.c_str() + 3));
  }
  char no[32];
  std::snprintf(no, sizeof no, "JV-%04lld", last + 1);
  return no;
}

// Checks a journal entry and builds it, but stores nothing. The same rules serve a new entry and
// an edit; the caller adds the id and the voucher number. It reads the accounts and ledgers, so
// the lock must be held.
json Service::journalDoc(int64_t book, const json &body) {
  json lines = json::array();
  int64_t dr = 0, cr = 0;
  std::vector<json> accounts = docsOf(book, "accounts"), custom = docsOf(book, "ledgers");
  // Used just to look up accounts and names; its figures stay empty.
  Book names;
  names.accounts = accounts;
  names.custom = custom;
  for (const auto &l : body.value("lines", json::array())) {
    if (!l.is_object())
      continue;
    // Looks at each side as it was sent, before it is turned into cents, so the refusal can quote
    // what was typed. A missing side, a null and an empty string are left alone and count as
    // nothing.
    for (const char *side : {"debit", "credit"})
      if (l.contains(side) && !l[side].is_null() && !(l[side].is_string() && l[side].get<std::string>().empty()) &&
          !books::isFigure(l[side]))
        refuseFields("\"" + (l[side].is_string() ? l[side].get<std::string>() : l[side].dump()) +
                         "\" is not a figure — type the amount in rupees, as 12 or 12.50.",
                     {{std::string("lines.") + side, "Not a figure."}});
    int64_t d = cents(num(l, "debit")), c = cents(num(l, "credit"));
    if (d < 0 || c < 0 || (d > 0 && c > 0))
      refuseFields("A line is a debit or a credit, never both and never below nothing.",
                   {{"lines", "A line is a debit or a credit, never both and never below nothing."}});
    // A blank row of the form is dropped here, ahead of the ledger checks, so it needs no ledger
    // picked.
    if (!d && !c)
      continue;
    // The table marks both ledgers as not for the journal, so they would be refused below as well;
    // this earlier test gives the reason instead of asking for a ledger to be picked.
    std::string key = str(l, "ledger");
    if (key == "debtors" || key == "creditors")
      refuseFields("Debtors and creditors are not for the journal — a party ledger needs a party, so those move "
                   "through bills, khata and vouchers.",
                   {{"lines", "Debtors and creditors are not for the journal."}});
    // A key is known by its kind: a fixed ledger by its journalable mark, an expense by being one
    // of the heads, an account or a shop's own ledger by being on file. Only the last two can be
    // closed, and one with no "active" mark counts as open.
    bool known = false, open = true;
    if (const System *sys = systemOf(key))
      known = sys->journalable;
    else if (key.rfind("exp:", 0) == 0)
      known = std::find(books::heads().begin(), books::heads().end(), key.substr(4)) != books::heads().end();
    else if (key.rfind("acct:", 0) == 0) {
      const json *a = names.account(key.substr(5));
      known = a;
      open = a && a->value("active", true);
    } else if (key.rfind("ledger:", 0) == 0)
      for (const auto &x : custom)
        if (str(x, "_id") == key.substr(7)) {
          known = true;
          open = x.value("active", true);
        }
    // Must come before the test for a closed ledger: an account that is not found also has open
    // set to false, and would otherwise be called closed.
    if (!known)
      refuseFields("Pick a ledger for every line with an amount.", {{"lines", "Pick a ledger for every line with an amount."}});
    if (!open)
      refuseFields(names.name(key) + " is closed — reopen it on the chart of accounts first.",
                   {{"lines", names.name(key) + " is closed."}});
    dr += d;
    cr += c;
    // The name is looked up here and not taken from the body. It is kept on the line as it stood
    // at the time of writing, so a later renaming does not change the entry's own words.
    lines.push_back({{"ledger", key}, {"name", names.name(key)}, {"debit", r(d)}, {"credit", r(c)}});
  }
  // Counted after the blank rows are dropped, so one filled line among empty ones is refused.
  if (lines.size() < 2)
    refuseFields("At least two lines — one debit, one credit.", {{"lines", "At least two lines — one debit, one credit."}});
  // Both totals are whole cents, so the comparison is exact: 100.00 against 99.99 is refused, with
  // no allowance for rounding.
  if (dr != cr)
    refuseFields("It does not balance — Dr " + money(dr) + ", Cr " + money(cr) + ".",
                 {{"lines", "It does not balance — Dr " + money(dr) + ", Cr " + money(cr) + "."}});
  json doc = {{"date", dayFrom(body, "date")},
              {"narration", trimmed(str(body, "narration")).substr(0, 300)},
              {"reference", trimmed(str(body, "reference")).substr(0, 80)},
              {"lines", lines},
              {"amount", r(dr)}};
  // The source says what made the entry. Deleting a ledger reads it to tell the ledger's own
  // opening entry from the others, so it has to be kept with the document.
  if (body.contains("source") && body["source"].is_object())
    doc["source"] = body["source"];
  return doc;
}

// Lists what passed through one money account, one movement for each document and day, oldest
// first. The lock must be held.
std::vector<Movement> Service::movementsOf(int64_t book, const std::string &account) {
  Book b;
  b.accounts = docsOf(book, "accounts");
  const std::string key = "acct:" + account;
  std::vector<Movement> out;
  std::map<std::string, size_t> at;
  // Lines with no ledger are fetched for the whole shop, whatever account they name, because which
  // account they belong to is settled by land and not by the query.
  Stmt q(db_.raw(), "SELECT p.coll, p.doc, p.day, p.ledger, p.method, p.account, SUM(p.debit), SUM(p.credit), "
                    "COALESCE(r.seq, 0), COALESCE(h.pkey, '') FROM postings p LEFT JOIN records r ON r.id = p.doc "
                    "LEFT JOIN doc_heads h ON h.shop = p.shop AND h.doc = p.doc "
                    "WHERE p.shop = ? AND (p.ledger = '' OR p.ledger = ?) "
                    "GROUP BY p.doc, p.ledger, p.method, p.account, p.day");
  q.bind(1, book).bind(2, key);
  while (q.step()) {
    std::string day = q.text(2);
    // Drops what lands on another account, and also this account's own lines from before its
    // opening day, which land gives to the opening difference.
    if (b.land(q.text(3), q.text(4), q.text(5), day) != key)
      continue;
    std::string doc = q.text(1);
    // A payment made later on a document is a movement of its own day.
    auto [it, fresh] = at.try_emplace(doc + "|" + day, out.size());
    if (fresh)
      out.push_back({q.text(0), doc, day, q.integer(8), 0, 0, "", q.text(9)});
    out[it->second].in += q.integer(6);
    out[it->second].out += q.integer(7);
  }
  // Records of the same day follow their filing order; a line whose record is not found has 0
  // there and comes first in its day.
  std::stable_sort(out.begin(), out.end(), [](const Movement &a, const Movement &b) {
    return a.day != b.day ? a.day < b.day : a.seq < b.seq;
  });
  // The first day keeps the document's own key, which matches filed before keep naming.
  std::set<std::string> named;
  // Has to run after the sort, since the first time a document is met must be its earliest day.
  // That movement gets "purchases:ID", and a later one "purchases:ID@2026-04-09".
  for (auto &m : out)
    m.key = m.coll + ":" + m.doc + (named.insert(m.doc).second ? "" : "@" + m.day);
  return out;
}

json Service::paymentsList(int64_t book, const httplib::Request &req) {
  std::string direction = req.get_param_value("direction");
  int64_t limit = 500, page = 1;
  try {
    // A number out of range is pulled to the nearest end, so a limit of 5000 becomes 1000. Text
    // that stoll cannot read, or a number too large for it, throws and ends in the refusal below.
    if (req.has_param("limit"))
      limit = std::clamp<int64_t>(std::stoll(req.get_param_value("limit")), 1, 1000);
    if (req.has_param("page"))
      page = std::max<int64_t>(1, std::stoll(req.get_param_value("page")));
  } catch (...) {
    refuseFields("\"limit\" and \"page\" must be whole numbers from 1.",
                 {{"limit", "\"limit\" and \"page\" must be whole numbers from 1."}});
  }
  std::vector<json> all;
  for (auto &p : docsOf(book, "payments"))
    if (direction.empty() || str(p, "direction") == direction)
      all.push_back(std::move(p));
  std::stable_sort(all.begin(), all.end(), newestFirst);
  json out = json::array();
  // Page 2 with a limit of 500 starts at index 500. A page past the end gives an empty list, while
  // the total still counts every payment of the asked direction.
  for (size_t i = static_cast<size_t>((page - 1) * limit); i < all.size() && out.size() < static_cast<size_t>(limit); i++)
    out.push_back(all[i]);
  return {{"payments", out}, {"total", all.size()}};
}

json Service::expensesList(int64_t book, const httplib::Request &req) {
  std::string from = req.get_param_value("startDate"), to = req.get_param_value("endDate");
  std::string head = req.get_param_value("category");
  size_t limit = 500;
  try {
    if (req.has_param("limit"))
      limit = static_cast<size_t>(std::clamp<int64_t>(std::stoll(req.get_param_value("limit")), 1, 1000));
  } catch (...) {
    refuseFields("\"limit\" must be a whole number from 1.", {{"limit", "\"limit\" must be a whole number from 1."}});
  }
  std::vector<json> all;
  for (auto &e : docsOf(book, "expenses")) {
    // The day comes from docDay and not from the raw "date", which may hold a full time stamp. It
    // is read before the document is moved into the list.
    std::string day = books::docDay("expenses", e);
    if ((!from.empty() && day < from) || (!to.empty() && day > to) || (!head.empty() && str(e, "category") != head))
      continue;
    all.push_back(std::move(e));
  }
  std::stable_sort(all.begin(), all.end(), newestFirst);
  // Taken before the list is cut, so the caller can tell that more expenses matched than were
  // sent.
  size_t total = all.size();
  if (all.size() > limit)
    all.resize(limit);
  return {{"expenses", all}, {"total", total}};
}

void Service::installBooks(httplib::Server &server) {
  {
    // Held just for this setup block. The handlers below take the same lock themselves when a
    // request comes, and a std::mutex cannot be taken twice by one thread.
    std::lock_guard<std::mutex> lock(db_.mutex());
    // A document has as many posting lines as it needs, so the postings have no key of their own
    // and are found by shop and document. The heads hold one row for each document. Debit and
    // credit are whole cents.
    db_.exec(R"sql(
      CREATE TABLE IF NOT EXISTS postings (
        shop INTEGER NOT NULL,
        coll TEXT NOT NULL,
        doc TEXT NOT NULL,
        day TEXT NOT NULL,
        ledger TEXT NOT NULL,
        method TEXT NOT NULL,
        account TEXT NOT NULL,
        debit INTEGER NOT NULL,
        credit INTEGER NOT NULL);
      CREATE INDEX IF NOT EXISTS postings_doc ON postings(shop, doc);
      CREATE INDEX IF NOT EXISTS postings_day ON postings(shop, day);
      CREATE INDEX IF NOT EXISTS postings_ledger ON postings(shop, ledger, day);
      CREATE TABLE IF NOT EXISTS doc_heads (
        shop INTEGER NOT NULL,
        doc TEXT NOT NULL,
        coll TEXT NOT NULL,
        day TEXT NOT NULL,
        created TEXT NOT NULL,
        party TEXT NOT NULL,
        pkey TEXT NOT NULL,
        day_party TEXT NOT NULL,
        number TEXT NOT NULL,
        day_number TEXT NOT NULL,
        narration TEXT NOT NULL,
        day_narration TEXT NOT NULL,
        kind TEXT NOT NULL,
        held INTEGER NOT NULL,
        moment TEXT,
        PRIMARY KEY (shop, doc));
      CREATE INDEX IF NOT EXISTS doc_heads_party ON doc_heads(shop, pkey);
    )sql");
    // CREATE TABLE IF NOT EXISTS leaves a table that already stands as it is, so the column has to
    // be added apart. The query below reads it and would fail without it.
    db_.addColumn("doc_heads", "moment", "TEXT");
    // Documents filed before the heads (or their moment) were kept get theirs once; each start fills any still missing.
    Tx tx(db_);
    // The kinds are fixed words from this list and not from a request, so they can be joined
    // straight into the SQL text.
    std::string kinds;
    for (const char *c : {"invoices", "purchases", "expenses", "payments", "khata", "credit-notes", "debit-notes",
                          "transfers", "journal", "capital"})
      kinds += std::string(kinds.empty() ? "" : ", ") + "'" + c + "'";
    Stmt q(db_.raw(), ("SELECT r.shop, r.coll, r.doc FROM records r WHERE r.coll IN (" + kinds + ") AND NOT EXISTS "
                       "(SELECT 1 FROM doc_heads h WHERE h.shop = r.shop AND h.doc = r.id AND h.moment IS NOT NULL)").c_str());
    while (q.step()) {
      json doc = json::parse(q.text(2), nullptr, false);
      if (doc.is_object())
        putHead(q.integer(0), q.text(1), doc);
    }
    tx.commit();
  }

  auto file = [this](int64_t book, const std::string &coll, json &doc) { fileDoc(book, coll, doc); };
  // Deletes the record and takes back its posting lines, and checks nothing: the handler has to
  // hold the lock and an open transaction, and to ask guardBooks where that is needed.
  auto drop = [this](int64_t book, const std::string &coll, const std::string &id) {
    Stmt(db_.raw(), "DELETE FROM records WHERE shop = ? AND coll = ? AND id = ?").bind(1, book).bind(2, coll).bind(3, id).run();
    unpost(book, id);
  };
  auto period = [](const httplib::Request &req, std::string &from, std::string &to) {
    books::periodOf(req.get_param_value("startDate"), req.get_param_value("endDate"), from, to);
  };
  auto bookOf = [this](int64_t book, const std::string &from, const std::string &to) {
    return readBook(db_, book, docsOf(book, "accounts"), docsOf(book, "ledgers"), from, to);
  };

  // ---- Money accounts: balances and transfers ----

  server.Get("/api/accounts/balances", guarded([this](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "payments");
    std::lock_guard<std::mutex> lock(db_.mutex());
    std::vector<json> accounts = docsOf(s.firm, "accounts");
    // The whole time is read, so a balance is as of the last line on file. The shop's own ledgers
    // are left out because just the "acct:" keys are looked at.
    Book b = readBook(db_, s.firm, accounts, {}, "", "");
    json out = json::array();
    for (auto a : accounts) {
      std::string key = "acct:" + str(a, "_id");
      int64_t opening = cents(num(a, "openingBalance"));
      // Looking up with square brackets makes an empty entry for an account that has no lines, so
      // it still appears with zeros.
      const Figures &f = b.ledgers[key];
      bool loan = str(a, "kind") == "loan";
      // The stated opening is among the ledger's lines; in and out are what moved since.
      int64_t in = f.dr - (loan ? 0 : opening), out2 = f.cr - (loan ? opening : 0);
      a["opening"] = r(opening);
      a["in"] = r(in);
      a["out"] = r(out2);
      // A bank opened at 1000 with 300 in and 200 out has a debit side of 1300, so in is 300 and
      // the balance 1100. A loan opened at 50000 and repaid by 2000 has 2000 in and shows 48000
      // still owed, as a plus.
      a["balance"] = r(loan ? opening + out2 - in : opening + in - out2);
      out.push_back(std::move(a));
    }
    sendJson(res, 200, {{"success", true}, {"balances", out}});
  }));

  server.Get("/api/accounts/transfers", guarded([this](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "payments");
    std::lock_guard<std::mutex> lock(db_.mutex());
    std::vector<json> list = docsOf(s.firm, "transfers");
    std::stable_sort(list.begin(), list.end(), newestFirst);
    sendJson(res, 200, {{"success", true}, {"transfers", list}});
  }));

  post(server, "/api/accounts/transfers", guarded([this, file](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "payments");
    json body = bodyObject(req);
    int64_t amount = positive(body, "amount", "How much moved?");
    int64_t interest = cents(num(body, "interest"));
    std::string from = str(body, "from"), to = str(body, "to");
    if (from.empty() || from == to)
      refuseFields("Pick two different accounts.", {{"to", "Pick two different accounts."}});
    std::string day = dayFrom(body, "date");
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    // Asked before the accounts are looked up, so a repeated request gets its first answer even if
    // an account has changed since. Nothing has been written by then, so leaving without a commit
    // loses nothing.
    if (json first = filedByRef(s.firm, "transfers", body); !first.is_null()) {
      sendJson(res, 201, {{"success", true}, {"transfer", first}});
      return;
    }
    // Reading both accounts is also the check that they exist. Their names are copied onto the
    // transfer, so it can be read without them.
    json fromAcct = json::parse(docText(s.firm, "accounts", from, "account"));
    json toAcct = json::parse(docText(s.firm, "accounts", to, "account"));
    bool intoLoan = str(toAcct, "kind") == "loan";
    // Interest has a meaning just when a loan is being paid. On any other transfer it is set to
    // nothing before the range check, so a leftover figure does not cause a refusal.
    if (!intoLoan)
      interest = 0;
    // Equal is refused too: a payment of 10000 may hold at most 9999.99 of interest, so some of it
    // goes to the loan itself.
    if (interest < 0 || interest >= amount)
      refuseFields("The interest has to be less than the amount paid.",
                   {{"interest", "The interest has to be less than the amount paid."}});
    json doc = {{"date", day}, {"from", from}, {"to", to}, {"fromName", str(fromAcct, "name")},
                {"toName", str(toAcct, "name")}, {"amount", r(amount)}, {"interest", r(interest)},
                {"reference", trimmed(str(body, "reference")).substr(0, 80)}, {"note", trimmed(str(body, "note"))}};
    if (body.contains("clientRef") && body["clientRef"].is_string())
      doc["clientRef"] = body["clientRef"];
    guardBooks(s.firm, "transfers", nullptr, &doc);
    file(s.firm, "transfers", doc);
    // The interest becomes an expense of its own, on the same day and from the same account. It
    // has to come after the transfer is filed, because it carries the transfer's new id, by which
    // the delete finds it. One transaction covers both, so neither can stand alone.
    if (interest > 0) {
      std::string kind = str(fromAcct, "kind");
      json expense = {{"title", "EMI interest — " + str(toAcct, "name")}, {"amount", r(interest)}, {"category", "EMI"},
                      {"paymentMethod", kind == "cash" ? "cash" : kind == "wallet" ? "upi" : "bank"},
                      {"account", from}, {"date", day}, {"note", str(doc, "reference")}, {"items", json::array()},
                      {"gst", false}, {"gstRate", 0}, {"gstAmount", 0}, {"isRecurring", false},
                      {"transferRef", doc["_id"]}};
      file(s.firm, "expenses", expense);
    }
    tx.commit();
    sendJson(res, 201, {{"success", true}, {"transfer", doc}});
  }));

  server.Delete("/api/accounts/transfers/([^/]+)", guarded([this, drop](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "payments");
    std::string id = req.matches[1];
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    json doc = json::parse(docText(s.firm, "transfers", id, "transfer"));
    guardBooks(s.firm, "transfers", &doc, nullptr);
    drop(s.firm, "transfers", id);
    // The interest expense goes with its transfer, in the same transaction; left behind, it would
    // go on counting as spent.
    for (const auto &e : docsOf(s.firm, "expenses"))
      if (str(e, "transferRef") == id)
        drop(s.firm, "expenses", str(e, "_id"));
    tx.commit();
    sendJson(res, 200, {{"success", true}, {"id", id}});
  }));

  // ---- The chart of accounts ----

  server.Get("/api/accounting/chart", guarded([this](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    requireAny(s, {"money_view", "payments"});
    std::lock_guard<std::mutex> lock(db_.mutex());
    std::map<std::string, int64_t> used;
    // Counts posting lines and not entries, so a ledger named twice on one entry counts twice. A
    // ledger with no journal line reads as 0 through the map.
    Stmt q(db_.raw(), "SELECT ledger, COUNT(*) FROM postings WHERE shop = ? AND coll = 'journal' GROUP BY ledger");
    q.bind(1, s.firm);
    while (q.step())
      used[q.text(0)] = q.integer(1);
    json list = json::array();
    auto add = [&](json l) {
      l["journalLines"] = used[str(l, "key")];
      list.push_back(std::move(l));
    };
    for (const auto &sys : kSystem) {
      json l = {{"key", sys.key}, {"name", sys.name}, {"group", sys.group}, {"system", true}, {"note", sys.note},
                {"journalable", sys.journalable}, {"active", true}};
      std::string key = sys.key;
      // Tells the caller which way of paying a "no account named" ledger stands for: "mode:cash"
      // gives "cash".
      if (key.rfind("mode:", 0) == 0)
        l["mode"] = key.substr(5);
      add(std::move(l));
    }
    for (const auto &h : books::heads())
      add({{"key", "exp:" + h}, {"name", h}, {"group", "expense"}, {"system", true}, {"note", "Expenses under " + h},
           {"journalable", true}, {"active", true}});
    for (const auto &a : docsOf(s.firm, "accounts")) {
      std::string kind = str(a, "kind");
      add({{"key", "acct:" + str(a, "_id")}, {"name", str(a, "name")}, {"group", kind == "loan" ? "liability" : "asset"},
           {"system", true}, {"note", "A money account"}, {"journalable", true}, {"active", a.value("active", true)},
           {"kind", kind}});
    }
    // Only these rows carry "system" as false, along with the id in "custom" by which the put and
    // delete routes below find the ledger.
    for (const auto &c : docsOf(s.firm, "ledgers"))
      add({{"key", "ledger:" + str(c, "_id")}, {"name", str(c, "name")}, {"group", str(c, "group")},
           {"under", str(c, "under")}, {"system", false}, {"custom", str(c, "_id")}, {"note", str(c, "note")},
           {"journalable", true}, {"active", c.value("active", true)}});
    sendJson(res, 200, {{"success", true}, {"ledgers", list}});
  }));

  post(server, "/api/accounting/chart", guarded([this, file](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    requireAny(s, {"money_view", "payments"});
    json body = bodyObject(req);
    std::string name = trimmed(str(body, "name")).substr(0, 80);
    if (name.empty())
      refuseFields("What is the ledger called?", {{"name", "What is the ledger called?"}});
    std::string group = groupFrom(body);
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    json doc = {{"name", name}, {"group", group}, {"under", trimmed(str(body, "under")).substr(0, 80)},
                {"note", trimmed(str(body, "note")).substr(0, 200)}, {"active", true}};
    file(s.firm, "ledgers", doc);
    tx.commit();
    // Added after the filing, so the key and the custom id are in the answer but not in the stored
    // document. Both follow from the id, which the filing has just made.
    doc["key"] = "ledger:" + str(doc, "_id");
    doc["custom"] = doc["_id"];
    sendJson(res, 201, {{"success", true}, {"ledger", doc}});
  }));

  // The journal entries that name a ledger, each read whole.
  auto journalEntriesOf = [this](int64_t book, const std::string &key) {
    std::vector<json> out;
    // DISTINCT because an entry may name the ledger on more than one line, and each entry is
    // wanted once.
    Stmt q(db_.raw(), "SELECT DISTINCT doc FROM postings WHERE shop = ? AND coll = 'journal' AND ledger = ?");
    q.bind(1, book).bind(2, key);
    while (q.step())
      out.push_back(json::parse(docText(book, "journal", q.text(0), "journal entry")));
    return out;
  };

  put(server, "/api/accounting/chart/([^/]+)", guarded([this](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    requireAny(s, {"money_view", "payments"});
    json body = bodyObject(req);
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    json doc = json::parse(docText(s.firm, "ledgers", req.matches[1].str(), "ledger"));
    // Only what the body names is changed. The key is made from the id, so a new name does not cut
    // the ledger off from its lines. The group is looked up at each reading, so moving the ledger
    // to another group moves it in the reports of past periods as well.
    if (body.contains("name")) {
      std::string name = trimmed(str(body, "name")).substr(0, 80);
      if (name.empty())
        refuseFields("What is the ledger called?", {{"name", "What is the ledger called?"}});
      doc["name"] = name;
    }
    if (body.contains("group"))
      doc["group"] = groupFrom(body);
    if (body.contains("under"))
      doc["under"] = trimmed(str(body, "under")).substr(0, 80);
    if (body.contains("note"))
      doc["note"] = trimmed(str(body, "note")).substr(0, 200);
    if (body.contains("active") && body["active"].is_boolean())
      doc["active"] = body["active"];
    storeDoc(s.firm, doc);
    tx.commit();
    sendJson(res, 200, {{"success", true}, {"ledger", doc}});
  }));

  // A ledger goes with its own opening entry; named on any other entry, it stays
  // and the refusal says which, so they can be put right first.
  server.Delete("/api/accounting/chart/([^/]+)", guarded([this, drop, journalEntriesOf](const httplib::Request &req,
                                                                                       httplib::Response &res) {
    Session s = session(req);
    requireAny(s, {"money_view", "payments"});
    std::string id = req.matches[1];
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    json doc = json::parse(docText(s.firm, "ledgers", id, "ledger"));
    const std::string key = "ledger:" + id;
    // An entry counts as the ledger's own when its source says "opening" and carries this ledger's
    // key. Any other entry that names the ledger stops the delete.
    std::vector<json> own, others;
    for (auto &e : journalEntriesOf(s.firm, key)) {
      const json src = e.value("source", json::object());
      const bool opening = src.is_object() && str(src, "kind") == "opening" && str(src, "id") == key;
      (opening ? own : others).push_back(std::move(e));
    }
    if (!others.empty()) {
      std::string where;
      // At most three entries are written out and the rest counted: with five, the refusal names
      // three and ends "and 2 more".
      for (size_t i = 0; i < others.size() && i < 3; i++) {
        std::string no = str(others[i], "voucherNo");
        where += (i ? ", " : "") + (no.empty() ? std::string("an entry") : no) + " of " +
                 books::dayWords(books::docDay("journal", others[i]));
      }
      if (others.size() > 3)
        where += " and " + std::to_string(others.size() - 3) + " more";
      refuse(409, str(doc, "name") + " is named on " + (others.size() == 1 ? "journal entry " : "journal entries ") + where +
                      ", so it stays — take it off " + (others.size() == 1 ? "that entry" : "those entries") +
                      " first, then delete the ledger.",
             "IN_USE");
    }
    // Each opening entry has to pass the guard as any journal delete would. If one is refused, the
    // transaction is left uncommitted, so the ledger and the entries already dropped stay.
    for (const auto &e : own) {
      guardBooks(s.firm, "journal", &e, nullptr);
      drop(s.firm, "journal", str(e, "_id"));
    }
    drop(s.firm, "ledgers", id);
    tx.commit();
    sendJson(res, 200, {{"success", true}, {"id", id}});
  }));

  // ---- The journal ----

  auto journalBody = [this](int64_t book, const json &body) { return journalDoc(book, body); };

  server.Get("/api/accounting/journal", guarded([this, period](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    requireAny(s, {"money_view", "payments"});
    std::string from, to;
    period(req, from, to);
    // Pages of at most 5,000, newest first, with the whole count: a reader
    // that must see every entry walks the pages.
    size_t limit = 1000, page = 1;
    // Text that is no number reads as 0 through atoll and is raised to 1, so nothing is refused
    // here, unlike on the payments list.
    if (req.has_param("limit"))
      limit = static_cast<size_t>(std::clamp<long long>(std::atoll(req.get_param_value("limit").c_str()), 1, 5000));
    if (req.has_param("page"))
      page = static_cast<size_t>(std::clamp<long long>(std::atoll(req.get_param_value("page").c_str()), 1, 1000000));
    std::lock_guard<std::mutex> lock(db_.mutex());
    std::vector<json> list;
    for (auto &e : docsOf(s.firm, "journal")) {
      std::string day = str(e, "date");
      if ((from.empty() || day >= from) && (to.empty() || day <= to))
        list.push_back(std::move(e));
    }
    std::stable_sort(list.begin(), list.end(), newestFirst);
    size_t total = list.size();
    // Both ends are held within the list. With 2500 entries and a limit of 1000, page 3 runs from
    // 2000 to 2500, and page 4 starts and ends at 2500 and is empty.
    size_t first = std::min(total, (page - 1) * limit), last = std::min(total, first + limit);
    json out = json::array();
    for (size_t i = first; i < last; i++)
      out.push_back(std::move(list[i]));
    sendJson(res, 200, {{"success", true}, {"entries", out}, {"total", total}});
  }));

  post(server, "/api/accounting/journal", guarded([this, file, journalBody](const httplib::Request &req,
                                                                              httplib::Response &res) {
    Session s = session(req);
    requireAny(s, {"money_view", "payments"});
    json body = bodyObject(req);
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    if (json first = filedByRef(s.firm, "journal", body); !first.is_null()) {
      sendJson(res, 201, {{"success", true}, {"entry", first}});
      return;
    }
    json doc = journalBody(s.firm, body);
    if (body.contains("clientRef") && body["clientRef"].is_string())
      doc["clientRef"] = body["clientRef"];
    // Taken once the entry has passed its checks and under the same lock as the filing, so two
    // entries made at once cannot get the same number.
    doc["voucherNo"] = nextJournalNo(s.firm);
    file(s.firm, "journal", doc);
    tx.commit();
    sendJson(res, 201, {{"success", true}, {"entry", doc}});
  }));

  put(server, "/api/accounting/journal/([^/]+)", guarded([this, journalBody](const httplib::Request &req,
                                                                               httplib::Response &res) {
    Session s = session(req);
    requireAny(s, {"money_view", "payments"});
    json body = bodyObject(req);
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    json was = json::parse(docText(s.firm, "journal", req.matches[1].str(), "journal"));
    json doc = journalBody(s.firm, body);
    // The entry is built anew from the body, so what the form does not send has to be carried over
    // from the stored one. A source sent with the body wins over the old; without this step an
    // edit would lose the voucher number and the mark of an opening entry.
    for (const char *k : {"_id", "id", "voucherNo", "createdAt", "updatedAt", "source"})
      if (was.contains(k) && !doc.contains(k))
        doc[k] = was[k];
    doc["_id"] = was["_id"];
    guardBooks(s.firm, "journal", &was, &doc);
    storeDoc(s.firm, doc);
    tx.commit();
    sendJson(res, 200, {{"success", true}, {"entry", doc}});
  }));

  // Journal and owner's entries go the same way: read (404 when gone), then dropped with their lines.
  for (const auto &[coll, what] : {std::pair<std::string, std::string>{"journal", "journal"}, {"capital", "owner's entry"}}) {
    // The handler runs long after this loop has ended, so it holds its own copies of both words; a
    // reference would point at strings that are gone. The copies are named afresh because C++17
    // does not let a lambda capture a structured binding directly.
    server.Delete("/api/accounting/" + coll + "/([^/]+)",
                  guarded([this, drop, coll = coll, what = what](const httplib::Request &req, httplib::Response &res) {
      Session s = session(req);
      requireAny(s, {"money_view", "payments"});
      std::string id = req.matches[1];
      std::lock_guard<std::mutex> lock(db_.mutex());
      Tx tx(db_);
      const json was = json::parse(docText(s.firm, coll, id, what));
      guardBooks(s.firm, coll, &was, nullptr);
      drop(s.firm, coll, id);
      tx.commit();
      sendJson(res, 200, {{"success", true}, {"id", id}});
    }));
  }

  // ---- The owner's entries ----

  server.Get("/api/accounting/capital", guarded([this](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    requireAny(s, {"money_view", "payments"});
    std::lock_guard<std::mutex> lock(db_.mutex());
    std::vector<json> list = docsOf(s.firm, "capital");
    std::stable_sort(list.begin(), list.end(), newestFirst);
    // Totals of these entries alone, over all time, not of the ledgers: what the journal posts to
    // capital or the owner's loan is not in them. With 100000 put in, 20000 lent and 5000 taken
    // out, the owner's net funds are 115000.
    int64_t capital = 0, drawings = 0, loans = 0;
    for (const auto &e : list) {
      int64_t a = cents(num(e, "amount"));
      std::string t = str(e, "type");
      (t == "drawings" ? drawings : t == "loan" ? loans : capital) += a;
    }
    sendJson(res, 200, {{"success", true},
                        {"capital", {{"entries", list},
                                     {"totals", {{"capital", r(capital)}, {"drawings", r(drawings)}, {"loans", r(loans)},
                                                 {"netOwnerFunds", r(capital + loans - drawings)}}}}}});
  }));

  post(server, "/api/accounting/capital", guarded([this, file](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    requireAny(s, {"money_view", "payments"});
    json body = bodyObject(req);
    std::string type = str(body, "type");
    if (type != "capital" && type != "drawings" && type != "loan")
      refuseFields("\"type\" is capital, drawings or loan.", {{"type", "\"type\" is capital, drawings or loan."}});
    int64_t amount = positive(body, "amount", "An amount is needed.");
    json doc = {{"type", type}, {"amount", r(amount)}, {"date", dayFrom(body, "date")}, {"note", trimmed(str(body, "note"))}};
    // Method and account are kept just when given, so an empty string is not stored as if
    // something had been chosen.
    for (const char *k : {"method", "account"})
      if (!str(body, k).empty())
        doc[k] = str(body, k);
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    // Called for its check alone: an account that is not on file ends the request before anything
    // is written. The text it gives back is not needed.
    if (doc.contains("account"))
      docText(s.firm, "accounts", doc["account"], "account");
    file(s.firm, "capital", doc);
    tx.commit();
    sendJson(res, 201, {{"success", true}, {"entry", doc}});
  }));


  // ---- The readings ----

  server.Get("/api/accounting/trial-balance", guarded([this, period, bookOf](const httplib::Request &req,
                                                                               httplib::Response &res) {
    Session s = session(req);
    requireAny(s, {"money_view", "payments"});
    std::string from, to;
    period(req, from, to);
    std::lock_guard<std::mutex> lock(db_.mutex());
    Book b = bookOf(s.firm, from, to);
    json rows = json::array();
    // The o, plain and c pairs hold the openings, the period's movement and the closings. A
    // balance goes to one side by its sign, so both sides of a pair are sums of plus figures.
    int64_t oDr = 0, oCr = 0, dr = 0, cr = 0, cDr = 0, cCr = 0, income = 0, expenses = 0;
    for (const char *g : kGroups)
      for (const auto &[key, f] : b.ledgers) {
        // The ledgers are walked once for each group, which gathers the rows by group, in key
        // order within it. A ledger with nothing on it gets no row.
        if (f.empty() || b.group(key) != g)
          continue;
        const System *sys = systemOf(key);
        // Marks money that still needs a home. A line with no drawer is marked in every shop, but
        // the "mode:" ledgers just once the shop has an account the money could have gone to.
        bool suspense = key == "no-drawer" || (b.stated && key.rfind("mode:", 0) == 0);
        rows.push_back({{"key", key}, {"name", b.name(key)}, {"group", g}, {"opening", r(f.open)},
                        {"debit", r(f.dr)}, {"credit", r(f.cr)}, {"closing", r(f.closing())},
                        {"contra", sys && sys->contra}, {"suspense", suspense}});
        (f.open > 0 ? oDr : oCr) += std::llabs(f.open);
        dr += f.dr;
        cr += f.cr;
        (f.closing() > 0 ? cDr : cCr) += std::llabs(f.closing());
        if (std::string(g) == "income")
          income += f.cr - f.dr;
        // Goods bought and not yet sold are still on the shelf: the period's
        // result counts what the goods sold cost, as the profit and loss does.
        if (std::string(g) == "expense" && key != "purch" && key != "purch-ret")
          expenses += f.dr - f.cr;
      }
    // Goods bought for 1000, of which goods that cost 600 were sold for 900, give income 900,
    // expenses 600 and profit 300. The purchases still stand in their own row at 1000.
    expenses += goodsSoldAtCost(db_, s.firm, from, to);
    // All three pairs have to agree to the cent. The "difference" sent with the answer is that of
    // the closings.
    bool balanced = dr == cr && oDr == oCr && cDr == cCr;
    // The closing stock has no period: it is the shelf as it stands at the moment of asking, even
    // when the end date is long past, and no total of the trial balance includes it.
    sendJson(res, 200, {{"success", true},
                        {"trialBalance",
                         {{"rows", rows},
                          {"totals", {{"openingDr", r(oDr)}, {"openingCr", r(oCr)}, {"debit", r(dr)}, {"credit", r(cr)},
                                      {"closingDr", r(cDr)}, {"closingCr", r(cCr)}}},
                          {"balanced", balanced},
                          {"difference", r(cDr - cCr)},
                          {"period", {{"income", r(income)}, {"expenses", r(expenses)}, {"profit", r(income - expenses)}}},
                          {"memo", {{"closingStock", r(shelfAtCost(db_, s.firm))}}},
                          {"stated", b.stated},
                          {"startDate", from},
                          {"endDate", to}}}});
  }));

  server.Get("/api/accounting/pnl", guarded([this, period](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "money_view");
    std::string from, to;
    period(req, from, to);
    std::lock_guard<std::mutex> lock(db_.mutex());
    // Split by collection as well as by ledger because sales and their GST are counted from
    // invoices alone; the same ledgers can also get lines from the journal.
    std::map<std::pair<std::string, std::string>, int64_t> net; // (coll, ledger) -> debit less credit
    std::map<std::string, int64_t> count;
    Stmt q(db_.raw(), "SELECT coll, ledger, SUM(debit) - SUM(credit), COUNT(DISTINCT doc) FROM postings "
                      "WHERE shop = ? AND day >= ? AND day <= ? AND ledger <> '' GROUP BY coll, ledger");
    q.bind(1, s.firm).bind(2, from).bind(3, to.empty() ? "9999-12-31" : to);
    while (q.step()) {
      net[{q.text(0), q.text(1)}] = q.integer(2);
      // Counts documents and not lines. A collection may appear under both ledgers, so the larger
      // count is taken; adding them could count one document twice.
      if (q.text(1) == "sales" || q.text(1) == "sales-ret")
        count[q.text(0)] = std::max(count[q.text(0)], q.integer(3));
    }
    std::vector<json> custom = docsOf(s.firm, "ledgers");
    int64_t sales = 0, gst = 0, returns = 0, cogs = goodsSoldAtCost(db_, s.firm, from, to);
    std::map<std::string, int64_t> heads;
    // The figures are debit less credit. Sales and output GST sit on the credit side and are
    // subtracted to come out as plus; returns and expenses are debits and are added. A shop's own
    // expense ledger is added under its name, so it shares a line with a head of the same name.
    for (const auto &[k, v] : net) {
      const auto &[coll, ledger] = k;
      if (ledger == "sales" && coll == "invoices")
        sales -= v;
      else if (ledger == "gst-out" && coll == "invoices")
        gst -= v;
      else if (ledger == "sales-ret")
        returns += v;
      else if (ledger.rfind("exp:", 0) == 0)
        heads[ledger.substr(4)] += v;
      else if (ledger.rfind("ledger:", 0) == 0)
        for (const auto &c : custom)
          if (str(c, "_id") == ledger.substr(7) && str(c, "group") == "expense")
            heads[str(c, "name")] += v;
    }
    json breakdown = json::array();
    int64_t total = 0;
    std::vector<std::pair<std::string, int64_t>> sorted(heads.begin(), heads.end());
    // Largest first; equal amounts keep the name order of the map, since the sort is stable.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    for (const auto &[h, v] : sorted) {
      if (!v)
        continue;
      breakdown.push_back({{"_id", h}, {"total", r(v)}});
      total += v;
    }
    // Sales of 1000 with 120 GST, 100 returned, goods that cost 500 and expenses of 150 give gross
    // sales 1120, revenue 900, gross profit 400 and net profit 250.
    int64_t revenue = sales - returns;
    sendJson(res, 200, {{"success", true},
                        {"pnl", {{"grossSales", r(sales + gst)}, {"gstCollected", r(gst)}, {"returns", r(returns)},
                                 {"revenue", r(revenue)}, {"cogs", r(cogs)}, {"grossProfit", r(revenue - cogs)},
                                 {"expenseBreakdown", breakdown}, {"totalExpenses", r(total)},
                                 {"netProfit", r(revenue - cogs - total)}, {"invoiceCount", count["invoices"]},
                                 {"returnCount", count["credit-notes"]}}}});
  }));

  server.Get("/api/accounting/balance-sheet", guarded([this, bookOf](const httplib::Request &req,
                                                                       httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "money_view");
    std::lock_guard<std::mutex> lock(db_.mutex());
    // The GST credit is set against what is owed when the business claims it, as its purchases post.
    const bool claims = req.has_param("itc") ? req.get_param_value("itc") != "0" : claimsGst(s.firm);
    // A photograph of now, whatever period is asked: the stock on the shelf is
    // today's, so cash, dues and GST are every line, as Cash & bank reads them.
    Book b = bookOf(s.firm, "", "");
    int64_t cash = 0, bank = 0, bankLoans = 0, otherAssets = 0, otherLiabilities = 0;
    bool estimated = !b.stated;
    for (const auto &[key, f] : b.ledgers) {
      // Debit is plus, so assets are added as they are, while loans and other debts are subtracted
      // to show as plus figures.
      int64_t c = f.closing();
      if (key == "mode:cash" || key == "no-drawer")
        cash += c;
      else if (key == "mode:bank" || key == "mode:wallet")
        bank += c;
      else if (key.rfind("acct:", 0) == 0) {
        // An account that is gone has no kind and is counted with the bank, so its money stays in
        // the assets.
        const json *a = b.account(key.substr(5));
        std::string kind = a ? str(*a, "kind") : "";
        if (kind == "loan")
          bankLoans -= c;
        else if (kind == "cash")
          cash += c;
        else
          bank += c;
      } else if (key.rfind("ledger:", 0) == 0) {
        // A shop's own ledger of equity, income or expense is neither an asset nor a debt and is
        // left out; its effect shows in the equity, which is what remains.
        std::string g = b.group(key);
        if (g == "asset")
          otherAssets += c;
        else if (g == "liability")
          otherLiabilities -= c;
      } else if (key == "supp-adv") {
        otherAssets += c;
      } else if (key == "cust-adv" || key == "exp-payable") {
        otherLiabilities -= c;
      }
    }
    // The sign decides which side the ledger goes on: debtors at -200 give receivables of 0 and
    // 200 more in other liabilities. It is the sign of the whole ledger, so one customer's advance
    // is set against another's dues before this is reached.
    int64_t debtors = b.closing("debtors"), creditors = b.closing("creditors");
    int64_t receivables = std::max<int64_t>(0, debtors), payables = std::max<int64_t>(0, -creditors);
    // Money a customer left ahead is owed back; money paid ahead to a supplier is the shop's.
    otherLiabilities += std::max<int64_t>(0, -debtors);
    otherAssets += std::max<int64_t>(0, creditors);
    int64_t gstOut = -b.closing("gst-out"), gstIn = b.closing("gst-in");
    int64_t gstCredit = 0, gstPayable = gstOut;
    // With 500 collected and 300 paid, a claiming shop owes 200; with 700 paid it owes nothing and
    // has a credit of 200. A shop that does not claim owes the full 500 and shows no credit, but
    // the input figure is still sent.
    if (claims) {
      gstPayable = std::max<int64_t>(0, gstOut - gstIn);
      gstCredit = std::max<int64_t>(0, gstIn - gstOut);
    }
    int64_t stock = shelfAtCost(db_, s.firm);
    int64_t ownerLoans = -b.closing("owner-loan");
    // Equity is sent as assets less liabilities, so the two sides agree by how it is made. That
    // makes it no check on the books; the trial balance is the one that tests them.
    int64_t assets = stock + cash + bank + receivables + gstCredit + otherAssets;
    int64_t liabilities = payables + gstPayable + ownerLoans + bankLoans + otherLiabilities;
    sendJson(res, 200,
             {{"success", true},
              {"balanceSheet",
               {{"assets", {{"inventory", r(stock)}, {"cashInHand", r(cash)}, {"bankBalance", r(bank)},
                            {"receivables", r(receivables)}, {"gstCredit", r(gstCredit)}, {"otherAssets", r(otherAssets)},
                            {"totalAssets", r(assets)}}},
                {"liabilities", {{"vendorPayables", r(payables)}, {"gstLiability", r(gstPayable)},
                                 {"ownerLoans", r(ownerLoans)}, {"bankLoans", r(bankLoans)},
                                 {"otherLiabilities", r(otherLiabilities)}, {"totalLiabilities", r(liabilities)},
                                 {"gstOutput", r(gstOut)}, {"gstInput", r(gstIn)}, {"gstClaims", claims}}},
                {"equity", r(assets - liabilities)},
                {"owner", {{"capital", r(-b.closing("capital"))}, {"drawings", r(b.closing("drawings"))}}},
                {"cashSource", estimated ? "estimated" : "accounts"}}}});
  }));

  server.Get("/api/accounting/cashflow", guarded([this, period](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "money_view");
    std::string from, to;
    period(req, from, to);
    std::lock_guard<std::mutex> lock(db_.mutex());
    std::map<std::string, int64_t> in, bought, spent;
    // Reads just the lines with no ledger, which are the money lines, and keeps them under the way
    // of paying as it was written, without looking for the account they land on.
    Stmt q(db_.raw(), "SELECT coll, method, SUM(debit), SUM(credit) FROM postings "
                      "WHERE shop = ? AND day >= ? AND day <= ? AND ledger = '' GROUP BY coll, method");
    q.bind(1, s.firm).bind(2, from).bind(3, to.empty() ? "9999-12-31" : to);
    while (q.step()) {
      std::string coll = q.text(0), method = q.text(1);
      int64_t d = q.integer(2), c = q.integer(3);
      // Purchases and expenses count money out less money back. Payments go both ways, so their
      // two sides are kept apart: received is inflow and paid is outflow beside the purchases.
      // Refunds on invoices, khata and credit notes lower the inflow. Transfers, capital and the
      // journal have no branch and add nothing.
      if (coll == "purchases")
        bought[method] += c - d;
      else if (coll == "expenses")
        spent[method] += c - d;
      else if (coll == "payments") {
        in[method] += d;
        bought[method] += c;
      } else if (coll == "invoices" || coll == "khata" || coll == "credit-notes")
        in[method] += d - c;
    }
    // Leaves out a method whose sum is nothing and adds the others to the caller's total.
    // Purchases and expenses are listed into the same total, which makes it the whole outflow.
    auto list = [](const std::map<std::string, int64_t> &m, int64_t &sum) {
      json out = json::array();
      for (const auto &[k, v] : m)
        if (v) {
          out.push_back({{"_id", k}, {"total", r(v)}});
          sum += v;
        }
      return out;
    };
    int64_t tin = 0, tout = 0;
    json sales = list(in, tin), purchases = list(bought, tout), expenses = list(spent, tout);
    sendJson(res, 200, {{"success", true},
                        {"cashFlow", {{"totalInflow", r(tin)}, {"totalOutflow", r(tout)}, {"netCashFlow", r(tin - tout)},
                                      {"salesByMethod", sales}, {"purchasesByMethod", purchases},
                                      {"expensesByMethod", expenses}}}});
  }));

  // ---- Open bills of one party, oldest first ----

  server.Get("/api/payments/open-bills", guarded([this](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "payments");
    std::string party = folded(req.get_param_value("party"));
    std::string kind = req.get_param_value("partyKind");
    // A party kind that is given wins. Without one, the direction decides: "given" means a vendor,
    // and anything else, or nothing, a customer.
    if (kind.empty())
      kind = req.get_param_value("direction") == "given" ? "vendor" : "customer";
    std::lock_guard<std::mutex> lock(db_.mutex());
    std::vector<json> bills;
    if (kind == "customer") {
      for (const auto &b : docsOf(s.firm, "invoices")) {
        // Just bills sold on credit can be open. Both names go through folded before they are
        // compared, so the party has to be folded above as well.
        if (str(b, "paymentMethod") != "credit" || folded(str(b, "customerName")) != party)
          continue;
        // A bill of 500 with 200 paid has 300 due. One paid in full or beyond comes to 0 or less
        // and is left out, so the list has no minus dues.
        int64_t due = cents(num(b, "grandTotal")) - cents(num(b, "creditPaid"));
        if (due > 0)
          bills.push_back({{"kind", "invoice"}, {"bill", str(b, "_id")}, {"billNo", str(b, "invoiceId")},
                           {"date", books::docDay("invoices", b)}, {"due", r(due)}});
      }
    } else {
      for (const auto &p : docsOf(s.firm, "purchases")) {
        if (folded(str(p, "vendorName")) != party)
          continue;
        // Purchases are not tested for the way of paying as invoices are: what is unpaid is told
        // by the paid amount alone, so a purchase with none recorded is due in full.
        int64_t due = cents(num(p, "grandTotal")) - cents(num(p, "paidAmount"));
        if (due > 0)
          bills.push_back({{"kind", "purchase"}, {"bill", str(p, "_id")}, {"billNo", str(p, "billNo")},
                           {"date", books::docDay("purchases", p)}, {"due", r(due)}});
      }
    }
    // Days written year first sort rightly as text. Bills of one day keep the order they were read
    // in, so the list is the same each time it is asked for.
    std::stable_sort(bills.begin(), bills.end(), [](const json &a, const json &b) { return str(a, "date") < str(b, "date"); });
    sendJson(res, 200, {{"success", true}, {"bills", bills}});
  }));
}

} // namespace svc
