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
std::string str(const json &doc, const char *key);

// The India Standard Time day ("YYYY-MM-DD") of a stored moment, or the day
// itself when only a day is stored; empty when it is neither.
std::string istDay(const json &value);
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
std::vector<Line> linesOf(const std::string &coll, const json &doc);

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
struct Book {
  std::vector<json> accounts;
  std::vector<json> custom;
  std::map<std::string, Figures> ledgers;
  bool stated = false;

  const json *account(const std::string &id) const {
    for (const auto &a : accounts)
      if (str(a, "_id") == id)
        return &a;
    return nullptr;
  }

  // Where money of a way of paying lands: the account it names, else the
  // default account of the way's kind, else the way's own ledger. A line
  // dated before its account's opening day is inside the stated opening.
  std::string land(const std::string &ledger, const std::string &method, const std::string &acct,
                   const std::string &day) const {
    const json *a = nullptr;
    if (ledger.rfind("acct:", 0) == 0)
      a = account(ledger.substr(5));
    else if (!ledger.empty())
      return ledger;
    else if (!acct.empty())
      a = account(acct);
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
    if (!a)
      return ledger;
    std::string opened = str(*a, "openingDate");
    if (!opened.empty() && day < opened)
      return "opening-diff";
    return "acct:" + str(*a, "_id");
  }

  // The group of the server's chart a ledger sits in, and the name it is shown by.
  std::string group(const std::string &key) const;
  std::string name(const std::string &key) const;

  int64_t closing(const std::string &key) const {
    auto it = ledgers.find(key);
    return it == ledgers.end() ? 0 : it->second.closing();
  }
  int64_t net(const std::string &key) const {
    auto it = ledgers.find(key);
    return it == ledgers.end() ? 0 : it->second.dr - it->second.cr;
  }
};

// Reads every ledger over [from, to] (either may be empty: open-ended); locked by caller.
Book readBook(Db &db, int64_t book, const std::vector<json> &accounts, const std::vector<json> &custom,
              const std::string &from, const std::string &to);
// The shelf at what it cost, in paise; locked by caller.
int64_t shelfAtCost(Db &db, int64_t book);

} // namespace svc::books
