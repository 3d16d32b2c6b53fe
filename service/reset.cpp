// Deleting all of a shop's data: what would go, counted, and the deletion
// itself behind the account password and the typed word. Everything deleted
// is copied aside first, so support can put it back.
#include "service.hpp"
#include "util.hpp"

#include <algorithm>
#include <cctype>

namespace svc {

namespace {

// Kept through a reset: the staff and the profile, the money accounts, and
// the numbering unless the shop asks to start again from 1.
constexpr const char *kKept[] = {"staff", "profile", "accounts", "numbering"};

// Pairs a collection's key in records with the wording shown to the shop.
struct Named {
  const char *coll;
  const char *label;
};
constexpr Named kLabels[] = {
    {"products", "Items and medicines"}, {"invoices", "Bills"}, {"vendors", "Parties"},
    {"purchases", "Purchases"}, {"payments", "Payments"}, {"expenses", "Expenses"},
    {"khata", "Khata entries"}, {"doctors", "Doctors"}, {"credit-notes", "Credit notes"},
    {"debit-notes", "Debit notes"}, {"cancelled", "Numbers of deleted bills"},
     {"transfers", "Money moved between accounts"},
    {"journal", "Journal entries"}, {"capital", "Owner's entries"}, {"ledgers", "Ledgers added to the chart"},
    {"quotations", "Estimates"}, {"bank-lines", "Bank statement lines"}};

// Falls back to the raw key, so a collection missing from kLabels is still listed and counted
// under its own name.
std::string labelOf(const std::string &coll) {
  for (const auto &n : kLabels)
    if (coll == n.coll)
      return n.label;
  return coll;
}

// Builds the quoted list for an SQL NOT IN, such as 'staff', 'profile'. It is pasted into the
// statement rather than bound, so kKept must hold plain constants without quotes. The count and
// the deletion both use it, which keeps their exclusions in step.
std::string keptList() {
  std::string out;
  for (const char *k : kKept)
    out += std::string(out.empty() ? "" : ", ") + "'" + k + "'";
  return out;
}

// Makes the typed word forgiving of case and outer blanks: " delete " becomes "DELETE", while "DEL
// ETE" keeps its inner space and fails the comparison.
std::string upperTrimmed(std::string s) {
  // The unsigned char matters: std::isspace is undefined for negative values, which bytes of
  // non-ASCII text can be.
  auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!s.empty() && blank(static_cast<unsigned char>(s.back())))
    s.pop_back();
  size_t start = 0;
  while (start < s.size() && blank(static_cast<unsigned char>(s[start])))
    start++;
  s.erase(0, start);
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

} // namespace

// What the shop holds that a reset deletes, one row a collection (locked by caller).
json Service::resetRows(int64_t firm) {
  // MIN(seq) lists the collections by their earliest surviving record. Numbering is excluded here
  // even when the reset will delete it.
  const std::string sql = "SELECT coll, COUNT(*) FROM records WHERE shop = ? AND coll NOT IN (" + keptList() +
                          ") GROUP BY coll ORDER BY MIN(seq)";
  Stmt q(db_.raw(), sql.c_str());
  q.bind(1, firm);
  json rows = json::array();
  int64_t total = 0;
  while (q.step()) {
    int64_t n = q.integer(1);
    rows.push_back({{"label", labelOf(q.text(0))}, {"count", n}, {"collection", q.text(0)}});
    total += n;
  }
  return {{"rows", rows}, {"total", total}};
}

void Service::installReset(httplib::Server &server) {
  {
    std::lock_guard<std::mutex> lock(db_.mutex());
    // There is no unique key, so repeated resets can each store the same id; at_ms tells the
    // copies apart.
    db_.exec(R"sql(
      CREATE TABLE IF NOT EXISTS reset_copies (
        shop INTEGER NOT NULL,
        coll TEXT NOT NULL,
        id TEXT NOT NULL,
        doc TEXT NOT NULL,
        at_ms INTEGER NOT NULL);
    )sql");
  }

  server.Get("/api/profile/reset-data", guarded([this](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    if (s.isStaff())
      refuse(403, "Only the shop's owner can delete the shop's data.", "OWNER_ONLY");
    // resetRows does not lock for itself, so the mutex is taken before the call.
    std::lock_guard<std::mutex> lock(db_.mutex());
    json out = resetRows(s.firm);
    out["success"] = true;
    sendJson(res, 200, out);
  }));

  post(server, "/api/profile/reset-data", guarded([this](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    if (s.isStaff())
      refuse(403, "Only the shop's owner can delete the shop's data.", "OWNER_ONLY");
    json b = bodyObject(req);
    std::string password = b.contains("password") && b["password"].is_string() ? b["password"].get<std::string>() : "";
    std::string word = b.contains("confirm") && b["confirm"].is_string() ? b["confirm"].get<std::string>() : "";
    // Left out of the body, this is false, and the numbering is deleted too.
    bool keepNumbers = b.value("keepNumbers", false);
    // Tested before the password, so a mistyped word never reaches the wrong-password handling.
    if (upperTrimmed(word) != "DELETE")
      refuseFields("Type DELETE to confirm.", {{"confirm", "Type DELETE to confirm."}});
    std::string hash;
    const std::vector<std::string> guards = {"pw:shop:" + std::to_string(s.shop)};
    {
      // Held only for the lookup and the wait check; the block ends before checkPassword, so other
      // requests can use the database meanwhile.
      std::lock_guard<std::mutex> lock(db_.mutex());
      Stmt q(db_.raw(), "SELECT pass_hash FROM shops WHERE id = ?");
      q.bind(1, s.shop);
      if (q.step())
        hash = q.text(0);
      passwordWait(guards);
    }
    // The deletion follows directly, so wrongPassword must not return here.
    if (!checkPassword(hash, password)) {
      std::lock_guard<std::mutex> lock(db_.mutex());
      wrongPassword(guards, 400, "That is not the account password.");
    }
    std::lock_guard<std::mutex> lock(db_.mutex());
    passwordRight(guards);
    // The copy and all the deletes share this transaction, so they take effect together at the
    // commit.
    Tx tx(db_);
    // Counted before the deletes, as the rows are gone afterwards; the answer reuses these
    // figures.
    json counted = resetRows(s.firm);
    // The outer brackets keep the OR inside the shop test. Without them AND would bind first, and
    // "OR coll = 'numbering'" would match every shop's numbering.
    std::string gone = "shop = ? AND (coll NOT IN (" + keptList() + ")" +
                       (keepNumbers ? std::string(")") : std::string(" OR coll = 'numbering')"));
    int64_t now = nowMs();
    // Shares its condition with the delete, so each record removed has been copied. The time is
    // the first placeholder and the shop the second.
    const std::string copy = "INSERT INTO reset_copies (shop, coll, id, doc, at_ms) "
                             "SELECT shop, coll, id, doc, ? FROM records WHERE " + gone;
    const std::string drop = "DELETE FROM records WHERE " + gone;
    Stmt(db_.raw(), copy.c_str()).bind(1, now).bind(2, s.firm).run();
    // Must follow the copy and precede the deletes below, which find their rows by ids no longer
    // in records.
    Stmt(db_.raw(), drop.c_str()).bind(1, s.firm).run();
    // The lines of every document gone go with it.
    Stmt(db_.raw(), "DELETE FROM postings WHERE shop = ? AND doc NOT IN "
                    "(SELECT id FROM records WHERE shop = ?)").bind(1, s.firm).bind(2, s.firm).run();
    Stmt(db_.raw(), "DELETE FROM doc_heads WHERE shop = ? AND doc NOT IN "
                    "(SELECT id FROM records WHERE shop = ?)").bind(1, s.firm).bind(2, s.firm).run();
    // Matched by product rather than document: once the products are gone, so are their stock
    // movements.
    Stmt(db_.raw(), "DELETE FROM stock_ledger WHERE shop = ? AND product NOT IN "
                    "(SELECT id FROM records WHERE shop = ?)").bind(1, s.firm).bind(2, s.firm).run();
    // The register is read from the bills: it goes with them.
    Stmt(db_.raw(), "DELETE FROM register_lines WHERE shop = ?").bind(1, s.firm).run();
    Stmt(db_.raw(), "DELETE FROM register_books WHERE shop = ?").bind(1, s.firm).run();
    // The log line and the answer come after this, so neither reports a reset that failed to
    // commit.
    tx.commit();
    console_.line("reset shop " + std::to_string(s.firm) + ": " + std::to_string(counted["total"].get<int64_t>()) + " records");
    counted["success"] = true;
    counted["ok"] = true;
    sendJson(res, 200, counted);
  }));
}

} // namespace svc
