// The shop's double-entry books: what each document posts, and the days
// and figures the postings and their readings share.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace svc {
class Db;
}

namespace svc::books {

using json = nlohmann::json;

// One posting line, in paise. A money line names no ledger: its way of
// paying and account are turned into a ledger when the books are read, so
// adding or changing a money account moves the money without reposting.
struct Line {
  std::string ledger;
  std::string method;
  std::string account;
  int64_t dr = 0;
  int64_t cr = 0;
  // The day money moved when it is not the document's own (a payment leg paid later).
  std::string day;
};

int64_t cents(double rupees);
double rupees(int64_t cents);
double num(const json &doc, const char *key);
// An id as text, whether filed as text or as a number.
std::string idText(const json &doc, const char *key);
// A figure as sent: a number, or text that is one whole ("12.50"; never "12abc").
bool isFigure(const json &value);
std::string str(const json &doc, const char *key);
// What one document line moves, in the medicine's packs (a cut strip counts as its part, free ones too).
double linePacks(const json &line, const char *freeKey);

// The India Standard Time day ("YYYY-MM-DD") of a stored moment, or the day
// itself when only a day is stored; empty when it is neither.
std::string istDay(const json &value);
// Noon in India of a stored day or moment's day, as a moment; empty when it is neither.
std::string istNoon(const json &value);
// The day a document of that collection is dated.
std::string docDay(const std::string &coll, const json &doc);
// "31 March 2026".
std::string dayWords(const std::string &day);
bool isDay(const std::string &text);
// Days since 1970-01-01 of a "YYYY-MM-DD"; nothing when it is not a day of the calendar.
std::optional<int64_t> dayNumber(const std::string &day);
// The day n days after (or before) one.
std::string dayPlus(const std::string &day, int64_t n);

// Whether documents of the collection post, and whether the closing day binds them.
bool posts(const std::string &coll);
bool closes(const std::string &coll);
// `claimsGst`: the business claims back the GST it pays (purchases and debit notes post it to credit).
std::vector<Line> linesOf(const std::string &coll, const json &doc, bool claimsGst);

// What the voucher readings show of a document beside its lines, kept in a
// row of its own written with its postings, so no reading parses documents.
struct Head {
  std::string coll, day, created;
  std::string moment;    // when it was made out, on its own day; empty when it was dated by the day alone
  std::string party;     // as the ledgers name it: the name, else the phone
  std::string dayParty;  // as the day book names it: a bill to nobody is "Cash"
  std::string number, dayNumber;
  std::string narration, dayNarration;
  std::string kind;      // a voucher's direction, an owner's or khata entry's type, else the bill's docType
  int64_t held = 0;      // of its party line, what is held on account
};
Head headOf(const std::string &coll, const json &doc);
// The narration of money that settles a document on a later day: it has no
// number of its own, and the document's number is not its to carry.
std::string againstWords(const std::string &number);

// The shop's ledgers by key: where a money line lands, and each ledger's
// group and name, from its money accounts and its own ledgers.
struct Chart {
  std::vector<json> accounts;
  std::vector<json> custom;
  const json *account(const std::string &id) const;
  std::string land(const std::string &ledger, const std::string &method, const std::string &acct,
                   const std::string &day) const;
  std::string group(const std::string &key) const;
  std::string name(const std::string &key) const;
};

// A reading's period from its "startDate" and "endDate" (a day, or the local
// start of one): the days, either empty when not asked; refused when not a day.
void periodOf(const std::string &start, const std::string &end, std::string &from, std::string &to);

// The expense heads the service files.
const std::vector<std::string> &heads();

// One ledger's figures over a period, in paise.
struct Figures {
  int64_t open = 0;
  int64_t dr = 0;
  int64_t cr = 0;
  int64_t closing() const { return open + dr - cr; }
  bool empty() const { return !open && !dr && !cr; }
};

// The shop's ledgers and their figures for one period, read from the postings.
struct Book : Chart {
  std::map<std::string, Figures> ledgers;
  bool stated = false;

  int64_t closing(const std::string &key) const {
    auto it = ledgers.find(key);
    return it == ledgers.end() ? 0 : it->second.closing();
  }
  int64_t net(const std::string &key) const {
    auto it = ledgers.find(key);
    return it == ledgers.end() ? 0 : it->second.dr - it->second.cr;
  }
};

// Every ledger over [from, to] (either may be empty: open-ended), as the trial balance reads them; locked by caller.
Book readBook(Db &db, int64_t book, const std::vector<json> &accounts, const std::vector<json> &custom,
              const std::string &from, const std::string &to);

// The opening of the ledgers asked on `from`, as the trial balance states it; locked by caller.
int64_t openingOf(Db &db, int64_t book, const Chart &chart, const std::vector<std::string> &keys,
                  const std::string &from, const std::string &to);

} // namespace svc::books
