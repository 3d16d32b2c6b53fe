// A bank's own statement brought in and set against the books line by line,
// and one money account's statement. Both read the rows the account's balance
// on Cash & bank is added up from (movementsOf), so none of them can disagree.
#include "books.hpp"
#include "service.hpp"
#include "util.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <tuple>

namespace svc {

using books::cents;
using books::num;
using books::rupees;
using books::str;

namespace {

// Collection name that every filed statement line sits under in records. The import, the listing,
// the batch delete and the line edits all look lines up by it, so changing it would leave lines
// already filed out of their reach.
constexpr const char *kLines = "bank-lines";
// How many days either side of a line its book entry may be dated.
constexpr int64_t kNearDays = 3;

// Text of nothing but blanks comes back empty. That case returns early because substr would throw
// when handed npos as its start.
std::string trimmed(const std::string &s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos)
    return "";
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

std::string lower(std::string s) {
  // The lambda takes an unsigned char because tolower is undefined for negative values, which the
  // bytes of UTF-8 text can be where char is signed.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Only the first three letters count, in any case, so "Apr", "APRIL" and "april" all give 4. Zero
// means no such month, and readDay turns it into an empty day.
int monthNamed(const std::string &word) {
  static const char *names[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  std::string w = lower(word).substr(0, 3);
  for (int i = 0; i < 12; i++)
    if (w == names[i])
      return i + 1;
  return 0;
}

// A day as banks write it: day first (01/04/2026, 1-4-26, 01.04.2026,
// 01 Apr 2026, 01-Apr-26) or "YYYY-MM-DD" as a workbook's date cell is read;
// a time after it is left aside. Empty when it is not a day.
std::string readDay(const std::string &text) {
  std::string t = trimmed(text);
  size_t i = 0;
  // The readers below share the cursor i and each moves it forward, so the order they are called
  // in is the grammar. This one takes at most `most` digits and may return an empty string.
  auto digits = [&](size_t most) {
    size_t start = i;
    while (i < t.size() && i - start < most && std::isdigit(static_cast<unsigned char>(t[i])))
      i++;
    return t.substr(start, i - start);
  };
  auto seps = [&](const char *allowed) {
    while (i < t.size() && std::strchr(allowed, t[i]))
      i++;
  };
  // What follows the day must be the end of the text, a space or a T. "2026-04-01T10:30" is read
  // as a day, while "01/04/20261" is refused because a fifth digit is left after the year.
  auto ends = [&] { return i == t.size() || t[i] == ' ' || t[i] == 'T'; };
  // Puts the parts in the one form that sorts and compares as text, then lets books::dayNumber
  // decide whether the calendar has such a day. If it gives nothing for the parts, the result is
  // empty.
  auto day = [](int y, int m, int d) {
    char out[16];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d", y, m, d);
    return books::dayNumber(out) ? std::string(out) : std::string();
  };
  // Asking for up to four digits tells the two layouts apart: "2026-04-01" yields four and is read
  // year first, "01/04/2026" stops at the slash with two and is read day first. One or two digits
  // are a day, and any other count is refused.
  std::string first = digits(4);
  if (first.size() == 4) {
    if (i >= t.size() || (t[i] != '-' && t[i] != '/'))
      return "";
    i++;
    std::string m = digits(2);
    if (m.empty() || i >= t.size() || (t[i] != '-' && t[i] != '/'))
      return "";
    i++;
    std::string d = digits(2);
    return !d.empty() && ends() ? day(std::stoi(first), std::stoi(m), std::stoi(d)) : "";
  }
  if (first.empty() || first.size() > 2)
    return "";
  seps(" /.-");
  int month = 0;
  // A letter after the separators means the month is spelled out. The whole word is consumed, so
  // that "April" leaves the cursor at the year and not in the middle of the name.
  if (i < t.size() && std::isalpha(static_cast<unsigned char>(t[i]))) {
    size_t start = i;
    while (i < t.size() && std::isalpha(static_cast<unsigned char>(t[i])))
      i++;
    month = monthNamed(t.substr(start, i - start));
  } else {
    std::string m = digits(2);
    month = m.empty() ? 0 : std::stoi(m);
  }
  if (!month)
    return "";
  seps(" /.,-");
  std::string y = digits(4);
  if ((y.size() != 2 && y.size() != 4) || !ends())
    return "";
  // A two-digit year is taken as 20yy, so "1-4-26" becomes 2026-04-01. Three-digit years were
  // refused just above.
  return day(y.size() == 2 ? 2000 + std::stoi(y) : std::stoi(y), month, std::stoi(first));
}

// Paise from a bank's money cell: "1,500.00", "₹ 1,500", "-250", "(250.00)",
// "250.00 Dr", "Rs. 90 Cr", "INR 12". Nothing when blank or not a figure.
std::optional<int64_t> readMoney(const std::string &text) {
  // The text is first reduced to lower case without commas, blanks or rupee signs, so the steps
  // below need only one spelling of each mark: "Rs. 1,500.00 Dr" becomes "rs.1500.00dr".
  std::string s;
  for (size_t i = 0; i < text.size(); i++) {
    if (text.compare(i, 3, "\xE2\x82\xB9") == 0) { // ₹
      // The sign is three bytes in UTF-8. Two are skipped here and the loop's own increment skips
      // the third.
      i += 2;
      continue;
    }
    char c = text[i];
    if (c != ',' && !std::isspace(static_cast<unsigned char>(c)))
      s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // "rs." has to be tried before "rs". The other way round, "rs.90" would leave ".90" and be read
  // as 90 paise instead of 90 rupees.
  for (const char *word : {"inr", "rs.", "rs"})
    if (s.rfind(word, 0) == 0)
      s.erase(0, std::strlen(word));
  bool negative = false;
  // The size check leaves a bare "dr" or "cr" alone, to be refused by the digit check below. "dr"
  // marks money out and "cr" money in.
  if (s.size() > 2 && (s.compare(s.size() - 2, 2, "dr") == 0 || s.compare(s.size() - 2, 2, "cr") == 0)) {
    negative = s[s.size() - 2] == 'd';
    s.erase(s.size() - 2);
  }
  if (s.size() > 2 && s.front() == '(' && s.back() == ')') {
    negative = true;
    s = s.substr(1, s.size() - 2);
  }
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    // A minus flips the sign found so far and does not simply set it, so "-250 Dr" comes out as
    // +25000 paise while "-250" alone is -25000. A plus changes nothing.
    negative = negative != (s[0] == '-');
    s.erase(0, 1);
  }
  // A lone "." has to be refused here, since it would pass the digit and dot checks below and be
  // read as zero.
  if (s.empty() || s == ".")
    return std::nullopt;
  // What is left may hold only digits and at most one dot. A stray letter or an inner sign makes
  // the cell no figure at all, so strtod never gets to read just the front part of it.
  int dots = 0;
  for (char c : s)
    if (c == '.')
      dots++;
    else if (!std::isdigit(static_cast<unsigned char>(c)))
      return std::nullopt;
  if (dots > 1)
    return std::nullopt;
  int64_t c = cents(std::strtod(s.c_str(), nullptr));
  return negative ? -c : c;
}

// One line of the file as the bank wrote it, read.
struct Read {
  // False when the line has no readable day or its amount comes to zero. The import counts such
  // lines as skipped and does not file them.
  bool ok = false;
  std::string day;
  std::string description;
  std::string reference;
  // In paise, above zero for money in and below zero for money out, the same sense as netOf gives
  // a book entry.
  int64_t amount = 0;
  std::optional<int64_t> balance;
};

Read readLine(const json &l) {
  Read r;
  if (!l.is_object())
    return r;
  r.day = readDay(str(l, "date"));
  // Separate debit and credit cells win over a single signed amount. Their signs are dropped
  // because the column already tells the direction: a debit of "250.00" or "-250.00" is -25000
  // either way. With both filled the difference counts, so debit "0.00" and credit "500" give
  // +50000.
  auto out = readMoney(str(l, "debit")), in = readMoney(str(l, "credit")), signedAmount = readMoney(str(l, "amount"));
  if (out || in)
    r.amount = (in ? std::llabs(*in) : 0) - (out ? std::llabs(*out) : 0);
  else if (signedAmount)
    r.amount = *signedAmount;
  r.ok = !r.day.empty() && r.amount != 0;
  // The texts are cut before anything compares them, so a line read again from the same file has
  // the same duplicate key as the one filed from it.
  r.description = trimmed(str(l, "description")).substr(0, 300);
  r.reference = trimmed(str(l, "reference")).substr(0, 80);
  r.balance = readMoney(str(l, "balance"));
  return r;
}

// Lines are duplicates when their day, amount, words and reference agree.
std::string dupKey(const std::string &day, int64_t amount, const std::string &description, const std::string &reference) {
  return day + "|" + std::to_string(amount) + "|" + folded(description) + "|" + folded(reference);
}

// The name a movement goes by in matches and in the sets of taken entries. Without a key of its
// own it is collection and document, as in "expenses:<id>".
std::string keyOf(const Movement &m) { return m.key.empty() ? m.coll + ":" + m.doc : m.key; }
// Money in is positive and money out negative, so a net can be compared directly with a statement
// line's amount.
int64_t netOf(const Movement &m) { return m.in - m.out; }

// Whether a book entry's day is near enough a line's to be its match.
bool near(const std::string &entryDay, const std::string &lineDay) {
  auto a = books::dayNumber(entryDay), b = books::dayNumber(lineDay);
  return a && b && std::llabs(*a - *b) <= kNearDays;
}

// What a statement line may be matched to: one movement, or one payment's
// legs, as a supplier paid in one go is paid over several of its purchases.
struct Entry {
  std::string key; // the legs' keys joined by "+"
  std::string day;
  int64_t net = 0;
  // These point into the caller's list of movements and own nothing, so that list has to outlive
  // the entry and must not grow meanwhile.
  std::vector<const Movement *> legs;
};

// Everything one account's lines can be matched to, indexed by key and by amount. It keeps a
// reference to the movements it was built from, so they must stay in place and unchanged for as
// long as it is used.
class Entries {
public:
  explicit Entries(const std::vector<Movement> &moves) : moves_(moves) {
    // The bool keeps money in and money out apart, so a refund from a supplier is not added up
    // with a payment made to it on the same day.
    std::map<std::tuple<std::string, std::string, bool>, std::vector<const Movement *>> paid;
    for (const auto &m : moves) {
      byKey_[keyOf(m)] = &m;
      days_[m.doc]++;
      all_.push_back({keyOf(m), m.day, netOf(m), {&m}});
      // One payment: the same supplier, day and account.
      if (m.coll == "purchases" && !m.party.empty() && netOf(m))
        paid[{m.party, m.day, netOf(m) > 0}].push_back(&m);
    }
    // Each group also becomes one joined entry beside its single legs. Two purchases paid with
    // -30000 and -20000 paise add a third entry of -50000, which is what a single bank line of 500
    // rupees out will find. A group of one is already listed, so it is passed over.
    for (const auto &group : paid) {
      const auto &legs = group.second;
      if (legs.size() < 2)
        continue;
      Entry e{"", legs.front()->day, 0, legs};
      for (const Movement *m : legs) {
        e.key += (e.key.empty() ? "" : "+") + keyOf(*m);
        e.net += netOf(*m);
      }
      all_.push_back(std::move(e));
    }
    // This has to wait until all_ is complete, because a later push_back could move its elements
    // and leave these pointers dangling.
    for (const auto &e : all_)
      byAmount_.emplace(e.net, &e);
  }

  // A copy's byAmount_ would still point into the all_ of the object it was copied from.
  Entries(const Entries &) = delete;

  // The whole key has to agree, so a joined key is found only with its legs in the order the
  // constructor put them. The result is owned by this object, and is null when nothing has that
  // key.
  const Entry *find(const std::string &key) const {
    for (const auto &e : all_)
      if (e.key == key)
        return &e;
    return nullptr;
  }
  std::pair<std::multimap<int64_t, const Entry *>::const_iterator, std::multimap<int64_t, const Entry *>::const_iterator>
  ofAmount(int64_t amount) const {
    // The amount has to agree to the paisa. The caller still has to check the day and whether a
    // leg is taken.
    return byAmount_.equal_range(amount);
  }

  // The movements a filed match names, none when any has gone. A document's
  // key matched while its later payments still sat on its first day names them all.
  std::vector<const Movement *> named(const json &match) const {
    const std::string key = str(match, "key");
    std::vector<const Movement *> legs;
    // Takes the key apart at each "+". The bound is `<=` so that an empty key still goes round
    // once, fails the lookup and returns nothing; after the last part, a is one past the size and
    // the loop ends.
    for (size_t a = 0; a <= key.size();) {
      size_t b = std::min(key.find('+', a), key.size());
      auto it = byKey_.find(key.substr(a, b - a));
      if (it == byKey_.end())
        return {};
      legs.push_back(it->second);
      a = b + 1;
    }
    const int64_t amount = cents(num(match, "amount"));
    // For a single plain key whose movement no longer has the matched amount, the document's
    // movements are added up. If a match was filed at 500 rupees and the document now shows 300 on
    // one day and 200 on another, both are returned. If the sum differs too, the one leg is
    // returned and its net shows the mismatch.
    if (legs.size() == 1 && key.find('@') == std::string::npos && netOf(*legs[0]) != amount) {
      std::vector<const Movement *> all;
      int64_t sum = 0;
      for (const auto &m : moves_)
        if (m.doc == legs[0]->doc) {
          all.push_back(&m);
          sum += netOf(m);
        }
      if (sum == amount)
        return all;
    }
    return legs;
  }

  // Whether a document moved this account on one day only.
  bool whole(const Movement &m) const { return days_.at(m.doc) == 1; }

private:
  const std::vector<Movement> &moves_;
  std::vector<Entry> all_;
  std::map<std::string, const Movement *> byKey_;
  std::map<std::string, int> days_; // by document, the days it moved this account
  std::multimap<int64_t, const Entry *> byAmount_;
};

// One shared leg is enough. Once a single purchase is matched, the joined payment containing it is
// no longer on offer, and the other way round.
bool anyTaken(const Entry &e, const std::set<std::string> &taken) {
  return std::any_of(e.legs.begin(), e.legs.end(), [&](const Movement *m) { return taken.count(keyOf(*m)); });
}

// The movements of every matched line, by key.
std::set<std::string> matchedOf(const std::vector<json> &lines, const Entries &entries) {
  std::set<std::string> out;
  for (const auto &l : lines)
    if (str(l, "status") == "matched" && l.contains("match"))
      for (const Movement *m : entries.named(l["match"]))
        out.insert(keyOf(*m));
  return out;
}

// A book entry in the shop's words.
struct Words {
  std::string what, kind, party, ref, mode, updatedAt;
};

// Missing fields come out as empty strings, so a document that could not be read still gives
// usable words. The account matters only to transfers, which read "from" or "to" depending on
// which side is being looked at.
Words wordsOf(const std::string &coll, const json &d, const std::string &account) {
  Words w;
  w.updatedAt = str(d, "updatedAt");
  if (coll == "invoices") {
    w.kind = "Bill";
    w.ref = str(d, "invoiceId");
    w.what = str(d, "docType") == "OPENING" ? "Opening balance" : "Bill " + w.ref;
    w.party = str(d, "customerName");
    w.mode = str(d, "paymentMethod");
  } else if (coll == "purchases") {
    w.kind = "Purchase";
    w.ref = str(d, "billNo");
    w.what = "Purchase " + w.ref;
    w.party = str(d, "vendorName");
    // Each method is named once: legs paid by cash, upi and cash read "cash+upi". An empty method
    // is left out as well, since searching for an empty string always succeeds.
    for (const auto &leg : d.value("payments", json::array()))
      if (leg.is_object() && w.mode.find(str(leg, "method")) == std::string::npos)
        w.mode += (w.mode.empty() ? "" : "+") + str(leg, "method");
  } else if (coll == "expenses") {
    w.kind = "Expense";
    w.what = str(d, "title").empty() ? str(d, "category") : str(d, "title");
    w.party = str(d, "category");
    w.ref = str(d, "note");
    w.mode = str(d, "paymentMethod");
  } else if (coll == "payments") {
    bool in = str(d, "direction") == "received";
    w.kind = in ? "Receipt" : "Payment";
    w.what = w.kind + (str(d, "voucherNo").empty() ? "" : " " + str(d, "voucherNo"));
    w.party = str(d, "partyName");
    w.ref = str(d, "reference");
    w.mode = str(d, "method");
  } else if (coll == "khata") {
    w.kind = "Khata";
    w.what = str(d, "description").empty() ? "Advance" : str(d, "description");
    w.party = str(d, "name");
    w.mode = str(d, "method");
  } else if (coll == "credit-notes" || coll == "debit-notes") {
    bool credit = coll == "credit-notes";
    w.kind = credit ? "Credit note" : "Debit note";
    w.ref = str(d, credit ? "creditNoteId" : "debitNoteId");
    w.what = w.kind + (w.ref.empty() ? "" : " " + w.ref);
    w.party = str(d, credit ? "customerName" : "vendorName");
    w.mode = str(d, "refundMethod");
  } else if (coll == "transfers") {
    w.kind = "Transfer";
    w.what = str(d, "to") == account ? "Moved from " + str(d, "fromName") : "Moved to " + str(d, "toName");
    w.ref = str(d, "reference");
    w.mode = "transfer";
  } else if (coll == "journal") {
    w.kind = "Journal";
    w.what = str(d, "narration").empty() ? "Journal entry" : str(d, "narration");
    w.ref = str(d, "voucherNo");
  } else if (coll == "capital") {
    std::string t = str(d, "type");
    w.kind = "Owner";
    w.what = t == "drawings" ? "The owner took it out" : t == "loan" ? "The owner's loan" : "The owner put it in";
    w.ref = str(d, "note");
    w.mode = str(d, "method");
  } else {
    // A collection without wording of its own is shown under its own name.
    w.kind = coll;
    w.what = coll;
  }
  return w;
}

// Book entries described, each document read once, without its lines of goods.
class Describer {
public:
  Describer(sqlite3 *db, int64_t book)
      : q_(db, "SELECT json_remove(doc, '$.items', '$.extra') FROM records WHERE shop = ? AND id = ?"), book_(book) {}
  Words of(const Movement &m, const std::string &account) {
    // The one prepared statement serves every lookup, so it has to be reset before new values are
    // bound.
    q_.reset();
    q_.bind(1, book_).bind(2, m.doc);
    // Parsing is told not to throw. Text that isn't JSON gives a discarded value, which is no
    // object and so is described as an empty document on the next line.
    json d = q_.step() ? json::parse(q_.text(0), nullptr, false) : json::object();
    return wordsOf(m.coll, d.is_object() ? d : json::object(), account);
  }
  // One payment's legs read as their entries joined.
  std::string what(const Entry &e, const std::string &account) {
    std::string out;
    for (const Movement *m : e.legs)
      out += (out.empty() ? "" : " + ") + of(*m, account).what;
    return out;
  }

private:
  Stmt q_;
  int64_t book_;
};

// A missing balance is filed as null and not as zero, so that the statement view can pass over it
// when it looks for the bank's latest balance.
json rupeesOrNull(const std::optional<int64_t> &c) { return c ? json(rupees(*c)) : json(); }

} // namespace

void Service::installBank(httplib::Server &server) {
  // Either end may be left out, which leaves the period open on that side.
  auto period = [](const httplib::Request &req, std::string &from, std::string &to) {
    from = req.get_param_value("startDate");
    to = req.get_param_value("endDate");
    for (auto *d : {&from, &to})
      if (!d->empty() && !books::isDay(*d))
        refuseFields("\"startDate\" and \"endDate\" are days (YYYY-MM-DD).",
                     {{"startDate", "\"startDate\" and \"endDate\" are days (YYYY-MM-DD)."}});
  };
  // Days compare as plain text because YYYY-MM-DD sorts in calendar order. Both ends are included.
  auto within = [](const std::string &day, const std::string &from, const std::string &to) {
    return (from.empty() || day >= from) && (to.empty() || day <= to);
  };
  // Locked by caller, as every helper below.
  auto linesOf = [this](int64_t book, const std::string &account) {
    std::vector<json> out;
    Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = ? AND json_extract(doc, '$.account') = ? "
                      "ORDER BY seq");
    q.bind(1, book).bind(2, kLines).bind(3, account);
    while (q.step())
      out.push_back(json::parse(q.text(0)));
    return out;
  };
  // A stated opening counts from its day; a loan reads as what is owed.
  auto balanceAt = [](const json &acct, const std::vector<Movement> &moves, const std::string &day) {
    bool loan = str(acct, "kind") == "loan";
    std::string opened = str(acct, "openingDate");
    int64_t bal = day.empty() || opened.empty() || opened <= day ? cents(num(acct, "openingBalance")) : 0;
    for (const auto &m : moves)
      if (day.empty() || m.day <= day)
        bal += loan ? m.out - m.in : m.in - m.out;
    return bal;
  };
  // Only changes the line in memory; the caller files or stores it. The line must already have its
  // account. The amount kept is the entry's and not the line's, as the statement view later
  // compares it with what the books then say.
  auto matchTo = [](Describer &words, json &line, const Entry &e, const std::string &by) {
    const std::string account = str(line, "account");
    Words w = words.of(*e.legs.front(), account);
    line["status"] = "matched";
    line["match"] = {{"key", e.key}, {"what", words.what(e, account)}, {"docType", w.kind}, {"at", e.day}, {"by", by},
                     {"amount", rupees(e.net)}};
    // One document's version tells when it changed; a payment's legs are read by their amounts.
    if (e.legs.size() == 1)
      line["match"]["updatedAt"] = w.updatedAt;
    line.erase("note");
  };

  server.Get("/api/accounts/([^/]+)/statement", guarded([this, period, within, linesOf, balanceAt](
                                                            const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "payments");
    std::string id = req.matches[1], from, to;
    period(req, from, to);
    std::lock_guard<std::mutex> lock(db_.mutex());
    Describer words(db_.raw(), s.firm);
    json acct = json::parse(docText(s.firm, "accounts", id, "account"));
    std::vector<Movement> moves = movementsOf(s.firm, id);
    Entries entries(moves);
    std::vector<json> lines = linesOf(s.firm, id);
    // Built from all of the account's lines, before the period is applied. An entry matched by a
    // line outside the period is therefore neither suggested nor listed as unmatched.
    const std::set<std::string> onStatement = matchedOf(lines, entries);

    json out = json::array();
    int64_t openNet = 0, openCount = 0;
    const json *last = nullptr;
    for (auto &l : lines) {
      std::string day = str(l, "date");
      if (!within(day, from, to))
        continue;
      std::string status = str(l, "status");
      int64_t amount = cents(num(l, "amount"));
      // Worked out afresh for each reply. The handler stores nothing, so a stale match stays as
      // filed until someone unmatches it.
      l["stale"] = false;
      if (status == "matched" && l.contains("match")) {
        std::vector<const Movement *> legs = entries.named(l["match"]);
        int64_t net = 0;
        for (const Movement *m : legs)
          net += netOf(*m);
        // Stale when a movement has gone or the legs no longer add up to the amount agreed at
        // matching.
        bool stale = legs.empty() || net != cents(num(l["match"], "amount"));
        // With the amount unchanged, the document's version is still compared, but only if it has
        // a single movement here. A document with several may have changed through another
        // payment, so its amount alone decides.
        if (!stale && legs.size() == 1 && entries.whole(*legs[0]) && !str(l["match"], "updatedAt").empty())
          stale = words.of(*legs[0], id).updatedAt != str(l["match"], "updatedAt");
        l["stale"] = stale;
      } else if (status != "ignored") {
        openCount++;
        openNet += amount;
        json suggestions = json::array();
        for (auto [it, end] = entries.ofAmount(amount); it != end; ++it) {
          const Entry &e = *it->second;
          // An entry of the same amount is suggested only within three days of the line and with
          // none of its legs on a statement yet.
          if (near(e.day, day) && !anyTaken(e, onStatement))
            suggestions.push_back({{"key", e.key}, {"what", words.what(e, id)}, {"at", e.day}});
        }
        l["suggestions"] = suggestions;
      }
      // Finds the latest line that carries a balance, by day, then time of import, then place in
      // the file. On a tie the later one wins. The pointer goes into `lines`, which does not grow
      // during the loop, so it stays valid.
      if (l.contains("balance") && l["balance"].is_number() &&
          (!last || std::make_tuple(day, str(l, "createdAt"), num(l, "order")) >=
                        std::make_tuple(str(*last, "date"), str(*last, "createdAt"), num(*last, "order"))))
        last = &l;
      out.push_back(l);
    }
    json book = json::array();
    int64_t bookNet = 0;
    for (const auto &m : moves) {
      // What remains are the movements no statement line accounts for. One whose match has gone
      // stale but still exists is not listed here, since its line still holds it.
      if (!within(m.day, from, to) || onStatement.count(keyOf(m)))
        continue;
      Words w = words.of(m, id);
      book.push_back({{"key", keyOf(m)}, {"at", m.day}, {"what", w.what}, {"kind", w.kind}, {"party", w.party},
                      {"ref", w.ref}, {"in", rupees(m.in)}, {"out", rupees(m.out)}});
      bookNet += netOf(m);
    }
    // The books are read on the day the statement's own balance is given, so the two compare.
    std::string at = last ? str(*last, "date") : to;
    // Both statement figures are null when no line in the period has a balance. The open count and
    // its sum leave ignored lines out.
    json summary = {{"statementBalance", last ? (*last)["balance"] : json()},
                    {"statementBalanceAt", last ? json(str(*last, "date")) : json()},
                    {"bookBalance", rupees(balanceAt(acct, moves, at))},
                    {"openLines", openCount},
                    {"unmatchedStatement", rupees(openNet)},
                    {"unmatchedBook", rupees(bookNet)}};
    sendJson(res, 200, {{"success", true}, {"lines", out}, {"summary", summary}, {"book", book},
                        {"account", {{"_id", id}, {"name", str(acct, "name")}, {"kind", str(acct, "kind")}}}});
  }));

  post(server, "/api/accounts/([^/]+)/statement", guarded([this, linesOf, matchTo](const httplib::Request &req,
                                                                                  httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "payments");
    std::string id = req.matches[1];
    json body = bodyObject(req);
    if (!body.contains("lines") || !body["lines"].is_array())
      refuseFields("\"lines\" must be a list of statement lines.", {{"lines", "\"lines\" must be a list of statement lines."}});
    // The lines are read before the database lock is taken, so a long file does not hold up other
    // requests while it is parsed.
    std::vector<Read> reads;
    int64_t skipped = 0;
    for (const auto &l : body["lines"]) {
      Read r = readLine(l);
      if (r.ok)
        reads.push_back(std::move(r));
      else
        skipped++;
    }
    // A bank that writes its newest line first: the last line of a day is the first in the file.
    const bool newestFirst = reads.size() > 1 && reads.front().day > reads.back().day;

    std::lock_guard<std::mutex> lock(db_.mutex());
    Describer words(db_.raw(), s.firm);
    // One transaction covers the whole import, so its lines are committed together.
    Tx tx(db_);
    docText(s.firm, "accounts", id, "account");
    std::vector<json> held = linesOf(s.firm, id);
    // A line is a duplicate only of one held from an earlier import: the same
    // file twice files nothing new, but two real, identical lines in one file are both filed.
    std::map<std::string, int64_t> heldCount, seen;
    for (const auto &l : held)
      heldCount[dupKey(str(l, "date"), cents(num(l, "amount")), str(l, "description"), str(l, "reference"))]++;
    std::vector<Movement> moves = movementsOf(s.firm, id);
    Entries entries(moves);
    // Starts with what earlier imports matched and grows as lines below are matched.
    std::set<std::string> taken = matchedOf(held, entries);

    const std::string batch = randomHex(8);
    int64_t inserted = 0, matched = 0, duplicates = 0;
    for (size_t i = 0; i < reads.size(); i++) {
      const Read &r = reads[i];
      std::string key = dupKey(r.day, r.amount, r.description, r.reference);
      // The first heldCount copies in the file are taken for those already filed. With one held
      // and two in the file, the first is a duplicate (0 < 1) and the second is filed (1 < 1
      // fails).
      if (seen[key]++ < heldCount[key]) {
        duplicates++;
        continue;
      }
      // The order must rise with time, since the statement view uses it to pick a day's last
      // balance. For three lines written newest first, the places 0, 1, 2 are filed as 2, 1, 0.
      json line = {{"account", id}, {"batch", batch}, {"date", r.day}, {"description", r.description},
                   {"reference", r.reference}, {"amount", rupees(r.amount)}, {"balance", rupeesOrNull(r.balance)},
                   {"order", newestFirst ? reads.size() - 1 - i : i}, {"status", "open"}};
      const Entry *only = nullptr;
      int found = 0;
      // Matches on its own only when exactly one free entry fits. The search stops at the second,
      // because two candidates leave the choice to a person and the line stays open.
      for (auto [it, end] = entries.ofAmount(r.amount); it != end && found < 2; ++it)
        if (near(it->second->day, r.day) && !anyTaken(*it->second, taken)) {
          only = it->second;
          found++;
        }
      if (found == 1) {
        matchTo(words, line, *only, "auto");
        // Taken at once, so that a second line of the same amount later in the file cannot claim
        // the same entry.
        for (const Movement *m : only->legs)
          taken.insert(keyOf(*m));
        matched++;
      }
      fileDoc(s.firm, kLines, line);
      inserted++;
    }
    tx.commit();
    // The batch is null when nothing was filed, as there is then nothing to delete by it.
    sendJson(res, 200, {{"success", true}, {"batch", inserted ? json(batch) : json()}, {"inserted", inserted},
                        {"matched", matched}, {"duplicates", duplicates}, {"skipped", skipped}});
  }));

  server.Delete("/api/accounts/([^/]+)/statement/batch/([^/]+)", guarded([this](const httplib::Request &req,
                                                                                httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "payments");
    std::lock_guard<std::mutex> lock(db_.mutex());
    // The account is part of the condition, so a batch named under another account deletes
    // nothing. Matches live inside the lines, so the entries they held become free again, while
    // expenses and journal entries recorded from a line remain.
    Stmt(db_.raw(), "DELETE FROM records WHERE shop = ? AND coll = ? AND json_extract(doc, '$.account') = ? "
                    "AND json_extract(doc, '$.batch') = ?")
        .bind(1, s.firm).bind(2, kLines).bind(3, req.matches[1].str()).bind(4, req.matches[2].str()).run();
    sendJson(res, 200, {{"success", true}, {"deleted", db_.changes()}});
  }));

  put(server, "/api/accounts/statement/([^/]+)/(match|unmatch|ignore)",
      guarded([this, linesOf, matchTo](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "payments");
    json body = bodyObject(req);
    std::string what = req.matches[2];
    std::lock_guard<std::mutex> lock(db_.mutex());
    Describer words(db_.raw(), s.firm);
    Tx tx(db_);
    json line = json::parse(docText(s.firm, kLines, req.matches[1].str(), "statement line"));
    if (what == "match") {
      // Only a matched line is turned away. An ignored one can be matched directly, and matchTo
      // then clears its note.
      if (str(line, "status") == "matched")
        refuse(409, "This line is matched already — unmatch it first.", "MATCHED");
      std::string key = str(body, "key");
      std::string account = str(line, "account");
      std::vector<Movement> moves = movementsOf(s.firm, account);
      Entries entries(moves);
      // The key comes from the client, so it is looked up among the account's current entries and
      // nothing else in the request is used for the match.
      const Entry *e = entries.find(key);
      if (!e)
        refuse(404, "That entry is not in this account's books.", "NOT_FOUND");
      if (anyTaken(*e, matchedOf(linesOf(s.firm, account), entries)))
        refuse(409, "That entry is matched to another statement line already.", "TAKEN");
      // A paisa either way is rounding between the bank and the bill.
      if (std::llabs(e->net - cents(num(line, "amount"))) > 1)
        refuse(409, "Only an entry of the same amount can be matched — record the difference on its own otherwise.",
               "AMOUNT");
      matchTo(words, line, *e, "hand");
    } else {
      // Ignoring a matched line drops its match too, which frees the entry. Unmatching also
      // reopens an ignored line and clears its note.
      line["status"] = what == "ignore" ? "ignored" : "open";
      line.erase("match");
      line.erase("note");
      if (what == "ignore" && !trimmed(str(body, "note")).empty())
        line["note"] = trimmed(str(body, "note")).substr(0, 200);
    }
    storeDoc(s.firm, line);
    tx.commit();
    sendJson(res, 200, {{"success", true}, {"line", line}});
  }));

  post(server, "/api/accounts/statement/([^/]+)/record", guarded([this, matchTo](const httplib::Request &req,
                                                                               httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "payments");
    json body = bodyObject(req);
    std::string as = str(body, "as");
    if (as != "expense" && as != "income")
      refuseFields("\"as\" is expense or income.", {{"as", "\"as\" is expense or income."}});
    std::lock_guard<std::mutex> lock(db_.mutex());
    Describer words(db_.raw(), s.firm);
    Tx tx(db_);
    std::string lineId = req.matches[1];
    json line = json::parse(docText(s.firm, kLines, lineId, "statement line"));
    if (str(line, "status") == "matched")
      refuse(409, "This line is matched already — unmatch it first.", "MATCHED");
    const std::string account = str(line, "account");
    json acct = json::parse(docText(s.firm, "accounts", account, "account"));
    const int64_t amount = cents(num(line, "amount"));
    std::string title = trimmed(str(body, "title")).substr(0, 120);
    // Stands in for the movement the new document will cause. Its own key stays empty, so keyOf
    // makes one from the collection and the document id, which is known only after filing.
    Movement m{as == "expense" ? "expenses" : "journal", "", str(line, "date"), 0, 0, 0, "", ""};
    if (as == "expense") {
      // The line's sign must agree with what it is recorded as: money out is negative and can only
      // be an expense, money in only income.
      if (amount >= 0)
        refuse(409, "Money in is recorded as income, not as an expense.", "WRONG_WAY");
      std::string head = str(body, "category").empty() ? "Other" : str(body, "category");
      if (std::find(books::heads().begin(), books::heads().end(), head) == books::heads().end())
        refuseFields("\"" + head + "\" is not an expense head — pick one from the list.",
                     {{"category", "\"" + head + "\" is not an expense head — pick one from the list."}});
      std::string kind = str(acct, "kind");
      // The expense holds a positive amount, so a line of -5000 paise is filed as 50 rupees. The
      // method follows the account's kind, with "bank" for whatever is neither cash nor wallet.
      json doc = {{"title", title.empty() ? "Bank charges" : title}, {"amount", rupees(-amount)}, {"category", head},
                  {"paymentMethod", kind == "cash" ? "cash" : kind == "wallet" ? "upi" : "bank"},
                  {"account", account}, {"date", str(line, "date")}, {"note", str(line, "reference")},
                  {"items", json::array()}, {"gst", false}, {"gstRate", 0}, {"gstAmount", 0},
                  {"isRecurring", false}, {"statementLine", lineId}};
      // Has to come before the expense is filed, so that a refusal leaves nothing written.
      guardBooks(s.firm, "expenses", nullptr, &doc);
      fileDoc(s.firm, "expenses", doc);
      m.doc = str(doc, "_id");
      m.out = -amount;
    } else {
      if (amount <= 0)
        refuse(409, "Money out is recorded as an expense, not as income.", "WRONG_WAY");
      std::string ledger = str(body, "ledger").empty() ? "other-income" : str(body, "ledger");
      // Money in is a debit to the account and a credit of the same amount to the chosen ledger,
      // so the two sides are equal.
      json doc = journalDoc(s.firm, {{"date", str(line, "date")},
                                     {"narration", title.empty() ? "Bank interest" : title},
                                     {"reference", str(line, "reference")},
                                     {"lines", json::array({{{"ledger", "acct:" + account}, {"debit", rupees(amount)}},
                                                            {{"ledger", ledger}, {"credit", rupees(amount)}}})},
                                     {"source", {{"kind", "bank-line"}, {"line", lineId}}}});
      doc["voucherNo"] = nextJournalNo(s.firm);
      fileDoc(s.firm, "journal", doc);
      m.doc = str(doc, "_id");
      m.in = amount;
    }
    // Comes after the filing because matchTo reads the new document back from the database for its
    // words and version. The entry points at the local m, which is enough as matchTo keeps only
    // values.
    matchTo(words, line, Entry{keyOf(m), m.day, netOf(m), {&m}}, "recorded");
    storeDoc(s.firm, line);
    tx.commit();
    sendJson(res, 201, {{"success", true}, {"line", line}});
  }));

  server.Get("/api/accounting/account-ledger/([^/]+)", guarded([this, period, within](
                                                                  const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "payments");
    std::string id = req.matches[1], from, to;
    period(req, from, to);
    std::lock_guard<std::mutex> lock(db_.mutex());
    Describer words(db_.raw(), s.firm);
    json acct = json::parse(docText(s.firm, "accounts", id, "account"));
    const bool loan = str(acct, "kind") == "loan";
    std::vector<Movement> moves = movementsOf(s.firm, id);
    std::string opened = str(acct, "openingDate");
    // The opening balance counts when its date is no later than the end of the period, so one
    // dated inside the period is already in the opening figure.
    int64_t balance = to.empty() || opened.empty() || opened <= to ? cents(num(acct, "openingBalance")) : 0;
    auto step = [loan](const Movement &m) { return loan ? m.out - m.in : m.in - m.out; };
    // Movements before the period go into the opening figure without a row of their own. With no
    // start day there are none.
    for (const auto &m : moves)
      if (!from.empty() && m.day < from)
        balance += step(m);
    // Copied before the rows below carry the balance on.
    const int64_t opening = balance;
    json rows = json::array();
    for (const auto &m : moves) {
      if (!within(m.day, from, to))
        continue;
      // Each row shows the balance after its own movement: from an opening of 1,000, 250 in and
      // then 50 out give 1,250 and 1,200. The last one is the closing balance, which equals the
      // opening when there are no rows.
      balance += step(m);
      Words w = words.of(m, id);
      rows.push_back({{"at", m.day}, {"what", w.what}, {"kind", w.kind}, {"party", w.party}, {"ref", w.ref},
                      {"mode", w.mode}, {"in", rupees(m.in)}, {"out", rupees(m.out)}, {"balance", rupees(balance)}});
    }
    sendJson(res, 200, {{"success", true},
                        {"ledger", {{"account", {{"_id", id}, {"name", str(acct, "name")}, {"kind", str(acct, "kind")},
                                                 {"liability", loan}}},
                                    {"opening", rupees(opening)},
                                    {"closing", rupees(balance)},
                                    {"rows", rows}}}});
  }));
}

} // namespace svc
