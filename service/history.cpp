// One medicine's history: the documents that name it, paired with the stock
// ledger written on every change of its stock. The ledger alone cannot say
// which bill a sale belonged to, and the documents alone cannot say what the
// shelf held afterwards; a change no document explains was made by hand.
#include "books.hpp"
#include "service.hpp"
#include "util.hpp"

#include <algorithm>
#include <cmath>

namespace svc {

namespace books {
// What one line moved, in the medicine's packs: a cut strip counts as its part.
double linePacks(const json &line, const char *freeKey) {
  double per = num(line, "unitsPerPack");
  // A line is loose only with a pack size above 1, which also keeps the divisions by `per` below
  // away from zero; otherwise its quantity counts as whole packs.
  bool loose = line.value("loose", false) && per > 1;
  double q = std::fabs(num(line, "qty"));
  if (loose)
    q = line.contains("packQty") ? std::fabs(num(line, "packQty")) : q / per;
  double free = std::fabs(num(line, freeKey));
  // Free goods are in the line's own unit, so a loose line divides them too: 5 sold and 2 free
  // from a strip of 10, with no `packQty`, is 0.5 + 0.2 = 0.7 packs.
  return q + (loose ? free / per : free);
}
} // namespace books

namespace {

using books::num;
using books::str;

// Half of the last decimal `round3` keeps: a smaller change would be written to the ledger as
// zero.
constexpr double kNothing = 0.0005;
// A stock write lands within moments of its document (a return's before it).
constexpr int64_t kPairWindowMs = 10 * 60 * 1000;
constexpr size_t kMaxRows = 1000;

// A missing or unreadable time gives 0, which sorts the document last and places it before the
// ledger's first entry.
int64_t msOf(const json &doc, const char *key) {
  auto t = parseIsoTime(str(doc, key));
  return t ? *t : 0;
}
double round3(double v) { return std::round(v * 1000) / 1000; }

// One document line: the row to show, and its signed change in packs, positive when stock comes
// in.
struct Move {
  json row;
  double change = 0;
};
// A document with all its lines for this medicine. `change` is their sum, because pairing sets a
// whole document against one ledger entry.
struct Doc {
  std::string ref;
  int64_t at = 0;
  std::vector<Move> moves;
  double change = 0;
};
// A stock ledger row as read back. `used` marks it as claimed, so two documents never share one
// entry, and whatever stays unclaimed is listed as a row of its own.
struct Entry {
  int64_t at;
  double change;
  double after;
  std::string ref;
  std::string kind;
  bool used = false;
};

} // namespace

// Logs the difference between two states of a medicine. With no earlier state it counts from zero,
// so a new medicine holding 20 gets a +20 entry of kind "opening".
void Service::recordStock(int64_t book, const json *was, const json &doc, int64_t now) {
  double before = was ? num(*was, "quantity") : 0;
  double after = num(doc, "quantity");
  if (std::fabs(after - before) < kNothing)
    return;
  // The move this write was made for: the reference it added to the medicine's list.
  std::string ref;
  auto moves = [](const json *d) {
    return d && d->contains("stockMoves") && (*d)["stockMoves"].is_array() ? (*d)["stockMoves"] : json::array();
  };
  json had = moves(was), has = moves(&doc);
  // Only the front of the list is looked at. If that reference was already there before, `ref`
  // stays empty and `itemHistory` has to pair this entry by time and amount.
  if (!has.empty() && has[0].is_string() && std::find(had.begin(), had.end(), has[0]) == had.end())
    ref = has[0].get<std::string>();
  // Both amounts are stored as decimal text, and `itemHistory` reads them back with `std::stod`,
  // which throws on text that is not a number.
  Stmt(db_.raw(), "INSERT INTO stock_ledger (shop, product, at_ms, change, after, ref, kind) VALUES (?, ?, ?, ?, ?, ?, ?)")
      .bind(1, book).bind(2, str(doc, "_id")).bind(3, now)
      .bind(4, std::to_string(round3(after - before))).bind(5, std::to_string(round3(after)))
      .bind(6, ref).bind(7, was ? "" : "opening").run();
}

json Service::itemHistory(int64_t book, const std::string &productId, const std::string &from, const std::string &to) {
  json product = json::parse(docText(book, "products", productId, "product"));
  const std::string name = folded(str(product, "name"));
  // Days written YYYY-MM-DD sort as text in date order. Both ends are included, and an empty end
  // leaves that side open.
  auto inside = [&](const std::string &day) { return (from.empty() || day >= from) && (to.empty() || day <= to); };

  // Every document line naming the medicine, by id, else by name.
  std::vector<Doc> docs;
  // Each key comes with a second one, read when the first is empty. The collection decides the
  // kind and the sign of every line.
  auto gather = [&](const char *coll, const char *docKind, const char *numberKey, const char *numberElse,
                    const char *partyKey, const char *partyElse) {
    for (const auto &d : docsOf(book, coll)) {
      if (!d.contains("items") || !d["items"].is_array())
        continue;
      Doc doc{str(d, "clientRef"), msOf(d, "createdAt"), {}, 0};
      const std::string coll_ = coll;
      for (const auto &l : d["items"]) {
        if (!l.is_object())
          continue;
        std::string id = str(l, "productId");
        // The name is tried only on a line without an id, so a line carrying another medicine's id
        // never matches by name. The check on `name` keeps nameless lines from matching a nameless
        // medicine.
        bool byName = id.empty() && !name.empty() && folded(str(l, "productName").empty() ? str(l, "name") : str(l, "productName")) == name;
        if (id != productId && !byName)
          continue;
        bool back = l.value("returned", false);
        std::string kind;
        double sign = 1;
        if (coll_ == "invoices") {
          kind = back ? "sale_return" : "sale";
          // A returned line inside a bill puts stock back, so its sign is the reverse of a sale's;
          // purchases below mirror this.
          sign = back ? 1 : -1;
        } else if (coll_ == "purchases") {
          kind = back ? "debit_note" : "purchase";
          sign = back ? -1 : 1;
        } else if (coll_ == "credit-notes") {
          kind = "credit_note";
        } else {
          kind = "debit_note";
          sign = -1;
        }
        double packs = books::linePacks(l, coll_ == "purchases" ? "free" : "freeQty");
        bool loose = l.value("loose", false);
        double rate = l.contains("price") ? num(l, "price") : num(l, "unitPrice");
        // Without a total, the rate is multiplied by the quantity as entered on the line, not by
        // the packs it came to.
        double amount = l.contains("total") ? std::fabs(num(l, "total")) : rate * std::fabs(num(l, "qty"));
        std::string batch = str(l, "batchNumber").empty() ? str(l, "batchNo") : str(l, "batchNumber");
        std::string number = str(d, numberKey).empty() ? str(d, numberElse) : str(d, numberKey);
        std::string party = str(d, partyKey).empty() ? str(d, partyElse) : str(d, partyKey);
        json row = {{"kind", kind}, {"doc", docKind}, {"docNo", number}, {"party", party}, {"note", ""},
                    {"batch", batch}, {"loose", loose}, {"byName", byName},
                    {"date", books::docDay(coll_, d)}, {"at", str(d, "createdAt")},
                    {"rate", rate}, {"amount", round3(amount)}};
        if (loose) {
          row["qty"] = std::fabs(num(l, "qty"));
          row["unit"] = str(l, "looseUnit").empty() ? str(l, "unit") : str(l, "looseUnit");
        }
        doc.moves.push_back({std::move(row), round3(sign * packs)});
        // Summed before rounding: three lines of a third of a strip come to 1, while their rounded
        // moves would give 0.999 and drift from the ledger's figure.
        doc.change += sign * packs;
      }
      if (!doc.moves.empty())
        docs.push_back(std::move(doc));
    }
  };
  gather("invoices", "Invoice", "invoiceId", "invoiceNumber", "customerName", "customerPhone");
  gather("purchases", "PurchaseOrder", "billNo", "purchaseNo", "vendorName", "supplierName");
  gather("credit-notes", "CreditNote", "creditNoteId", "noteId", "customerName", "partyName");
  gather("debit-notes", "DebitNote", "debitNoteId", "noteId", "vendorName", "partyName");

  // `paired` below keeps pointers into this vector, so it must not grow or be reordered once
  // pairing starts.
  std::vector<Entry> ledger;
  Stmt q(db_.raw(), "SELECT at_ms, change, after, ref, kind FROM stock_ledger WHERE shop = ? AND product = ? ORDER BY seq");
  q.bind(1, book).bind(2, productId);
  while (q.step())
    ledger.push_back({q.integer(0), std::stod(q.text(1)), std::stod(q.text(2)), q.text(3), q.text(4)});

  // Pairing: the move's own reference first, then the nearest write of the
  // same change close to the document.
  std::vector<Entry *> paired(docs.size(), nullptr);
  // This pass runs over all documents before any is matched by time, so a nearby look-alike cannot
  // take an entry that names another document. The closing colon in the prefix keeps reference
  // "a1" from matching "mv:a12:".
  for (size_t i = 0; i < docs.size(); ++i) {
    if (docs[i].ref.empty())
      continue;
    for (auto &e : ledger)
      if (!e.used && e.ref.rfind("mv:" + docs[i].ref + ":", 0) == 0) {
        e.used = true;
        paired[i] = &e;
        break;
      }
  }
  for (size_t i = 0; i < docs.size(); ++i) {
    if (paired[i])
      continue;
    Entry *best = nullptr;
    for (auto &e : ledger) {
      int64_t gap = std::llabs(e.at - docs[i].at);
      // The change must agree to within a thousandth, sign included. For a sale of 2 at 10:00,
      // with free entries of -2 at 10:01 and 10:04, the one at 10:01 is taken.
      if (e.used || gap > kPairWindowMs || std::fabs(e.change - docs[i].change) >= 0.001)
        continue;
      if (!best || gap < std::llabs(best->at - docs[i].at))
        best = &e;
    }
    if (best) {
      best->used = true;
      paired[i] = best;
    }
  }
  // Documents filed before the ledger began moved stock it never saw.
  const int64_t watchedFrom = ledger.empty() ? INT64_MAX : ledger.front().at;

  json totals = {{"bought", 0.0}, {"sold", 0.0}, {"returnedIn", 0.0}, {"returnedOut", 0.0}, {"byHand", 0.0}};
  auto add = [&](const char *k, double v) { totals[k] = round3(totals[k].get<double>() + v); };
  std::vector<std::pair<int64_t, json>> rows;
  for (size_t i = 0; i < docs.size(); ++i) {
    // A document dated after the ledger began but with no entry is still listed, with a change of
    // 0 and `stockMoved` false.
    bool moved = paired[i] || docs[i].at < watchedFrom;
    for (size_t j = 0; j < docs[i].moves.size(); ++j) {
      json row = docs[i].moves[j].row;
      if (!inside(str(row, "date")))
        continue;
      double change = docs[i].moves[j].change;
      std::string kind = str(row, "kind");
      // Totals follow the documents, so a line counts here even when no stock moved. Kinds other
      // than purchase and sale are sorted by sign: into the shelf is `returnedIn`, out of it
      // `returnedOut`.
      add(kind == "purchase" ? "bought" : kind == "sale" ? "sold" : change > 0 ? "returnedIn" : "returnedOut", std::fabs(change));
      row["stockMoved"] = moved;
      row["change"] = moved ? change : 0.0;
      // The entry holds the shelf after the whole document, so only the last line can show it:
      // lines of 2 and 3 sold from 20 show 15 on the second and nothing on the first.
      if (paired[i] && j + 1 == docs[i].moves.size())
        row["after"] = paired[i]->after;
      rows.emplace_back(docs[i].at, std::move(row));
    }
  }
  for (const auto &e : ledger) {
    std::string at = isoTime(e.at);
    if (e.used || !inside(books::istDay(json(at))))
      continue;
    std::string kind = e.kind.empty() ? "manual" : e.kind;
    // Unlike the other totals this one keeps its sign, so +5 and -2 give 3. Opening entries that
    // no document claimed are included.
    add("byHand", e.change);
    rows.emplace_back(e.at, json{{"kind", kind}, {"doc", ""}, {"docNo", ""}, {"party", ""}, {"note", ""}, {"batch", ""},
                                 {"loose", false}, {"byName", false}, {"stockMoved", true}, {"date", books::istDay(json(at))},
                                 {"at", at}, {"change", e.change}, {"after", e.after}, {"rate", 0}, {"amount", 0}});
  }
  // Newest first. The stable sort keeps a document's lines, which share one time, in their own
  // order.
  std::stable_sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
  // The cap drops the oldest rows, while the totals above already cover the whole period.
  bool capped = rows.size() > kMaxRows;
  json out = json::array();
  for (size_t i = 0; i < rows.size() && i < kMaxRows; ++i)
    out.push_back(std::move(rows[i].second));
  return {{"success", true},
          {"product", {{"_id", productId}, {"name", str(product, "name")}, {"quantity", num(product, "quantity")},
                       {"unit", str(product, "unit")}}},
          {"totals", totals}, {"capped", capped}, {"rows", out}};
}

void Service::installHistory(httplib::Server &server) {
  {
    std::lock_guard<std::mutex> lock(db_.mutex());
    db_.exec(R"sql(
      CREATE TABLE IF NOT EXISTS stock_ledger (
        seq INTEGER PRIMARY KEY AUTOINCREMENT,
        shop INTEGER NOT NULL,
        product TEXT NOT NULL,
        at_ms INTEGER NOT NULL,
        change TEXT NOT NULL,
        after TEXT NOT NULL,
        ref TEXT NOT NULL,
        kind TEXT NOT NULL);
      CREATE INDEX IF NOT EXISTS stock_ledger_product ON stock_ledger(shop, product, seq);
    )sql");
  }
  server.Get("/api/stock/item-history", guarded([this](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "items");
    std::string id = req.get_param_value("productId");
    std::string from = req.get_param_value("from"), to = req.get_param_value("to");
    if (id.empty())
      refuseFields("Name the medicine.", {{"productId", "Name the medicine."}});
    for (const auto *d : {&from, &to})
      if (!d->empty() && !books::isDay(*d))
        refuseFields("\"from\" and \"to\" are days (YYYY-MM-DD).", {{"from", "\"from\" and \"to\" are days (YYYY-MM-DD)."}});
    // Held through the whole of `itemHistory`, so code taking the same mutex cannot change
    // documents or ledger between its separate reads.
    std::lock_guard<std::mutex> lock(db_.mutex());
    sendJson(res, 200, itemHistory(s.firm, id, from, to));
  }));
}

} // namespace svc
