// The register of scheduled supplies (Schedule H, H1, X and G). Each such line
// a bill files takes the next serial of its own schedule and keeps it, so a
// register printed before a delete or a correction reads the same after it: a
// deleted bill's entries stay, marked cancelled; a correction keeps the
// serials of the lines it kept and enters a line it adds at the end. Every
// route that files, corrects or deletes a bill calls `registerBill`.
#include "books.hpp"
#include "gate.hpp"
#include "service.hpp"
#include "util.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>

namespace svc {

namespace {

using books::str;

std::string upperTrim(const std::string &s) {
  size_t from = s.find_first_not_of(" \t\r\n"), to = s.find_last_not_of(" \t\r\n");
  std::string out = from == std::string::npos ? "" : s.substr(from, to - from + 1);
  for (char &c : out)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool inRegister(const std::string &schedule) {
  return schedule == "H" || schedule == "H1" || schedule == "X" || schedule == "G";
}


// What a correction knows a line by: its medicine (its id, else its name), then its batch.
std::string medicineOf(const json &line) {
  const std::string id = books::idText(line, "productId");
  return id.empty() ? "name:" + folded(str(line, "productName")) : id;
}
std::string batchOf(const json &line) { return gate::batchKey(str(line, "batchNumber")); }

const json kNoLines = json::array();
const json &itemsOf(const json &bill) {
  auto it = bill.find("items");
  return it != bill.end() && it->is_array() ? *it : kNoLines;
}
bool opening(const json &bill) { return upperTrim(str(bill, "docType")) == "OPENING"; }

// What an entry shows of its bill and its line: kept with it once the bill is gone.
json headOf(const json &bill) {
  json h = json::object();
  for (const char *k : {"_id", "invoiceId", "invoiceNumber", "date", "createdAt", "customerName", "customerAddress",
                        "doctorName", "doctorName2", "doctorAddress"})
    if (bill.contains(k))
      h[k] = bill[k];
  return h;
}
json lineOf(const json &item) {
  json l = json::object();
  if (!item.is_object())
    return l;
  for (const char *k : {"productId", "productName", "batchNumber", "qty", "unit", "loose", "looseUnit", "returned", "total"})
    if (item.contains(k))
      l[k] = item[k];
  return l;
}

// Digit runs compared as numbers: bill 9 before bill 11.
bool naturalLess(const std::string &a, const std::string &b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const bool da = std::isdigit(static_cast<unsigned char>(a[i])), db = std::isdigit(static_cast<unsigned char>(b[j]));
    if (da && db) {
      size_t ie = i, je = j;
      while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie])))
        ++ie;
      while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je])))
        ++je;
      std::string x = a.substr(i, ie - i), y = b.substr(j, je - j);
      x.erase(0, std::min(x.find_first_not_of('0'), x.size()));
      y.erase(0, std::min(y.find_first_not_of('0'), y.size()));
      if (x.size() != y.size())
        return x.size() < y.size();
      if (x != y)
        return x < y;
      i = ie;
      j = je;
      continue;
    }
    const char ca = static_cast<char>(std::tolower(static_cast<unsigned char>(a[i])));
    const char cb = static_cast<char>(std::tolower(static_cast<unsigned char>(b[j])));
    if (ca != cb)
      return ca < cb;
    ++i;
    ++j;
  }
  return a.size() - i < b.size() - j;
}

// The schedule a line was sold under: its own, else its medicine's; a line
// whose medicine is gone from the shelf (or a past sale named only) by name.
class Schedules {
public:
  Schedules(sqlite3 *db, int64_t book) : db_(db), book_(book) {}
  std::string of(const json &line) {
    if (!line.is_object())
      return "";
    if (std::string own = upperTrim(str(line, "schedule")); !own.empty())
      return own;
    if (const std::string id = books::idText(line, "productId"); !id.empty()) {
      auto at = byId_.find(id);
      if (at == byId_.end()) {
        Stmt q(db_, "SELECT COALESCE(json_extract(doc, '$.extra.schedule'), '') FROM records "
                    "WHERE shop = ? AND coll = 'products' AND id = ?");
        q.bind(1, book_).bind(2, id);
        at = byId_.emplace(id, q.step() ? std::optional<std::string>(upperTrim(q.text(0))) : std::nullopt).first;
      }
      if (at->second)
        return *at->second;
    }
    if (!namesRead_) {
      namesRead_ = true;
      Stmt q(db_, "SELECT COALESCE(json_extract(doc, '$.name'), ''), json_extract(doc, '$.extra.schedule') FROM records "
                  "WHERE shop = ? AND coll = 'products' AND COALESCE(json_extract(doc, '$.extra.schedule'), '') <> '' ORDER BY seq");
      q.bind(1, book_);
      while (q.step())
        byName_.emplace(folded(q.text(0)), upperTrim(q.text(1)));
    }
    auto at = byName_.find(folded(str(line, "productName")));
    return at == byName_.end() ? "" : at->second;
  }

private:
  sqlite3 *db_;
  int64_t book_;
  std::map<std::string, std::optional<std::string>> byId_;
  bool namesRead_ = false;
  std::map<std::string, std::string> byName_;
};

struct Entry {
  int64_t seq;
  int64_t line;
  std::string medicine, batch;
};

// The bill's entries still standing, in the order they were made.
std::vector<Entry> standing(sqlite3 *db, int64_t book, const std::string &bill) {
  std::vector<Entry> out;
  Stmt q(db, "SELECT seq, line, medicine, batch FROM register_lines WHERE shop = ? AND bill = ? AND gone IS NULL ORDER BY seq");
  q.bind(1, book).bind(2, bill);
  while (q.step())
    out.push_back({q.integer(0), q.integer(1), q.text(2), q.text(3)});
  return out;
}

void enter(sqlite3 *db, int64_t book, const std::string &schedule, const std::string &bill, size_t line, const json &item) {
  Stmt n(db, "SELECT COALESCE(MAX(serial), 0) + 1 FROM register_lines WHERE shop = ? AND schedule = ?");
  n.bind(1, book).bind(2, schedule);
  n.step();
  Stmt(db, "INSERT INTO register_lines (shop, schedule, serial, bill, line, medicine, batch) VALUES (?, ?, ?, ?, ?, ?, ?)")
      .bind(1, book).bind(2, schedule).bind(3, n.integer(0)).bind(4, bill).bind(5, static_cast<int64_t>(line))
      .bind(6, medicineOf(item)).bind(7, batchOf(item)).run();
}

// The bill's scheduled lines that hold no entry yet, entered at the end.
void enterUnentered(sqlite3 *db, int64_t book, Schedules &schedules, const json &bill) {
  if (opening(bill))
    return;
  const std::string id = books::idText(bill, "_id");
  std::set<int64_t> held;
  for (const auto &e : standing(db, book, id))
    held.insert(e.line);
  const json &items = itemsOf(bill);
  for (size_t i = 0; i < items.size(); ++i) {
    if (held.count(static_cast<int64_t>(i)))
      continue;
    const std::string schedule = schedules.of(items[i]);
    if (inRegister(schedule))
      enter(db, book, schedule, id, i, items[i]);
  }
}

// Bills in the order they were filed: the moment, then the number.
void byFiling(std::vector<json> &bills) {
  auto at = [](const json &b) {
    std::string t = str(b, "createdAt");
    if (t.empty())
      t = str(b, "date");
    auto ms = parseIsoTime(t);
    return ms ? *ms : 0;
  };
  auto number = [](const json &b) {
    std::string n = str(b, "invoiceId");
    return n.empty() ? str(b, "invoiceNumber") : n;
  };
  std::stable_sort(bills.begin(), bills.end(), [&](const json &x, const json &y) {
    const int64_t a = at(x), b = at(y);
    return a != b ? a < b : naturalLess(number(x), number(y));
  });
}

std::vector<json> billsWhere(sqlite3 *db, const char *sql, int64_t book) {
  std::vector<json> out;
  Stmt q(db, sql);
  q.bind(1, book);
  while (q.step()) {
    json b = json::parse(q.text(0), nullptr, false);
    if (b.is_object())
      out.push_back(std::move(b));
  }
  byFiling(out);
  return out;
}

// A business's bills filed before the register was kept here are entered
// once, in the order they were filed, before any bill after them.
void enterEarlier(sqlite3 *db, int64_t book, Schedules &schedules) {
  Stmt done(db, "SELECT 1 FROM register_books WHERE shop = ?");
  done.bind(1, book);
  if (done.step())
    return;
  for (const auto &b : billsWhere(db, "SELECT doc FROM records WHERE shop = ? AND coll = 'invoices'", book))
    enterUnentered(db, book, schedules, b);
  Stmt(db, "INSERT INTO register_books (shop) VALUES (?)").bind(1, book).run();
}

// A medicine given its schedule after it was sold brings those earlier sales
// in at the end: the lines that carry no schedule of their own, name a
// scheduled medicine and hold no entry.
void enterLater(sqlite3 *db, int64_t book, Schedules &schedules) {
  const char *sql = R"sql(
    WITH meds AS (SELECT id, lower(trim(json_extract(doc, '$.name'))) AS name FROM records
                  WHERE shop = ?1 AND coll = 'products' AND upper(trim(COALESCE(json_extract(doc, '$.extra.schedule'), ''))) IN ('H', 'H1', 'X', 'G'))
    SELECT r.doc FROM records r WHERE r.shop = ?1 AND r.coll = 'invoices' AND EXISTS (
      SELECT 1 FROM json_each(r.doc, '$.items') j
      WHERE trim(COALESCE(json_extract(j.value, '$.schedule'), '')) = ''
        AND (json_extract(j.value, '$.productId') IN (SELECT id FROM meds)
             OR lower(trim(json_extract(j.value, '$.productName'))) IN (SELECT name FROM meds))
        AND NOT EXISTS (SELECT 1 FROM register_lines s WHERE s.shop = ?1 AND s.bill = r.id AND s.line = j.key AND s.gone IS NULL)))sql";
  for (const auto &b : billsWhere(db, sql, book))
    enterUnentered(db, book, schedules, b);
}

} // namespace

void Service::registerBill(int64_t book, const json *was, const json *now) {
  sqlite3 *db = db_.raw();
  Schedules schedules(db, book);
  enterEarlier(db, book, schedules);
  if (was && now && itemsOf(*was) == itemsOf(*now) && opening(*was) == opening(*now))
    return;
  const json &bill = now ? *now : *was;
  const std::string id = books::idText(bill, "_id");
  const json &items = now && !opening(*now) ? itemsOf(*now) : kNoLines;
  std::vector<Entry> entries = standing(db, book, id);
  // Each entry finds its line: the same medicine and batch in the same place,
  // then the same medicine and batch anywhere, then the same medicine.
  std::vector<int64_t> found(entries.size(), -1);
  std::vector<bool> taken(items.size(), false);
  for (int pass = 0; pass < 3; ++pass)
    for (size_t e = 0; e < entries.size(); ++e) {
      if (found[e] >= 0)
        continue;
      for (size_t i = 0; i < items.size(); ++i) {
        if (taken[i] || medicineOf(items[i]) != entries[e].medicine)
          continue;
        if (pass < 2 && batchOf(items[i]) != entries[e].batch)
          continue;
        if (pass == 0 && static_cast<int64_t>(i) != entries[e].line)
          continue;
        found[e] = static_cast<int64_t>(i);
        taken[i] = true;
        break;
      }
    }
  const std::string at = isoTime(nowMs());
  for (size_t e = 0; e < entries.size(); ++e) {
    if (found[e] >= 0) {
      Stmt(db, "UPDATE register_lines SET line = ?, batch = ? WHERE seq = ?")
          .bind(1, found[e]).bind(2, batchOf(items[static_cast<size_t>(found[e])])).bind(3, entries[e].seq).run();
      continue;
    }
    // The supply is gone from the bill: its entry stays, cancelled, as it last stood.
    const json &before = was ? *was : bill;
    const json &lines = itemsOf(before);
    const size_t place = static_cast<size_t>(entries[e].line);
    json gone = {{"at", at}, {"why", now ? "corrected" : "deleted"}, {"bill", headOf(before)},
                 {"line", place < lines.size() ? lineOf(lines[place]) : json::object()}};
    Stmt(db, "UPDATE register_lines SET gone = ? WHERE seq = ?")
        .bind(1, gone.dump(-1, ' ', false, json::error_handler_t::replace)).bind(2, entries[e].seq).run();
  }
  for (size_t i = 0; i < items.size(); ++i) {
    if (taken[i])
      continue;
    const std::string schedule = schedules.of(items[i]);
    if (inRegister(schedule))
      enter(db, book, schedule, id, i, items[i]);
  }
}

void Service::installRegister(httplib::Server &server) {
  {
    std::lock_guard<std::mutex> lock(db_.mutex());
    db_.exec(R"sql(
      CREATE TABLE IF NOT EXISTS register_lines (
        seq INTEGER PRIMARY KEY AUTOINCREMENT, -- the order entries were made in
        shop INTEGER NOT NULL,
        schedule TEXT NOT NULL,
        serial INTEGER NOT NULL,
        bill TEXT NOT NULL,       -- the bill's id
        line INTEGER NOT NULL,    -- its place among the bill's lines
        medicine TEXT NOT NULL,   -- the line's medicine id, else "name:" and its folded name
        batch TEXT NOT NULL,      -- the line's batch, folded
        gone TEXT,                -- once cancelled: when, why, and the entry as it last stood
        UNIQUE (shop, schedule, serial));
      CREATE INDEX IF NOT EXISTS register_lines_bill ON register_lines(shop, bill);
      CREATE TABLE IF NOT EXISTS register_books (shop INTEGER PRIMARY KEY);
    )sql");
  }

  // Every entry of the business in the order it was made: a standing one
  // with its bill as it is now, a cancelled one as it last stood.
  server.Get("/api/schedule-register", guarded([this](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "reports");
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    sqlite3 *db = db_.raw();
    Schedules schedules(db, s.firm);
    enterEarlier(db, s.firm, schedules);
    enterLater(db, s.firm, schedules);
    json entries = json::array(), bills = json::object();
    std::map<std::string, json> read;
    Stmt q(db, "SELECT schedule, serial, bill, line, gone FROM register_lines WHERE shop = ? ORDER BY seq");
    q.bind(1, s.firm);
    Stmt d(db, "SELECT doc FROM records WHERE shop = ? AND coll = 'invoices' AND id = ?");
    while (q.step()) {
      json e = {{"schedule", q.text(0)}, {"serial", q.integer(1)}, {"billId", q.text(2)}};
      if (!q.isNull(4)) {
        const json gone = json::parse(q.text(4), nullptr, false);
        if (!gone.is_object())
          continue;
        e["bill"] = gone.value("bill", json::object());
        e["line"] = gone.value("line", json::object());
        e["cancelled"] = {{"at", gone.value("at", "")}, {"why", gone.value("why", "")}};
        entries.push_back(std::move(e));
        continue;
      }
      const std::string id = q.text(2);
      auto at = read.find(id);
      if (at == read.end()) {
        d.reset();
        d.bind(1, s.firm).bind(2, id);
        at = read.emplace(id, d.step() ? json::parse(d.text(0), nullptr, false) : json()).first;
        if (at->second.is_object())
          bills[id] = headOf(at->second);
      }
      const json &items = at->second.is_object() ? itemsOf(at->second) : kNoLines;
      const size_t line = static_cast<size_t>(q.integer(3));
      if (line >= items.size())
        continue;
      e["line"] = lineOf(items[line]);
      entries.push_back(std::move(e));
    }
    tx.commit();
    sendJson(res, 200, {{"success", true}, {"entries", entries}, {"bills", bills}});
  }));
}

} // namespace svc
