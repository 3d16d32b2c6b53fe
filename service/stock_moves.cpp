// A medicine's stock moved for one document (a bill, a credit or debit note,
// a purchase): taken under the key that files the document, not the key that
// edits medicines, so whoever may bill moves the stock of their own bill.
// Each move carries its reference; the medicine keeps the references of its
// last moves, so one move sent twice (a retry, the offline queue) moves once.
// What each document has moved of each medicine is kept too: a login that
// moves stock only by a document's key never moves more than its lines hold.
#include "books.hpp"
#include "service.hpp"
#include "util.hpp"
#include "vouchers.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace svc {

using books::num;
using books::str;

namespace {

constexpr size_t kMovesKept = 50;
constexpr size_t kRefMost = 200;

// The documents that move stock, and the keys that write each (filed,
// corrected or deleted); a login that edits medicines may move any of them.
struct MovingDoc {
  const char *coll;
  const char *keys;
  const char *words;
};
constexpr MovingDoc kMovingDocs[] = {
    {"invoices", "billing|edit_invoice|delete_invoice|items_edit", "bill"},
    {"credit-notes", "returns|items_edit", "credit note"},
    {"purchases", "purchase|items_edit", "purchase"},
    {"debit-notes", "purchase|items_edit", "debit note"},
};

const MovingDoc *movingDoc(const std::string &coll) {
  for (const auto &d : kMovingDocs)
    if (coll == d.coll)
      return &d;
  return nullptr;
}

// An id as text, whether filed as text or as a number.
std::string idOf(const json &doc, const char *key) {
  auto it = doc.find(key);
  if (it != doc.end() && it->is_string())
    return it->get<std::string>();
  return it != doc.end() && it->is_number_integer() ? std::to_string(it->get<int64_t>()) : "";
}

// A batch's count as every client files it: `stock`, else `qty`.
double countOf(const json &b) { return b.contains("stock") ? num(b, "stock") : num(b, "qty"); }

std::string batchName(const json &b) {
  return folded(b.contains("batchNo") ? str(b, "batchNo") : str(b, "batch"));
}

// A batch entry with its count left out: what a stock move may not change.
json withoutCount(json b) {
  if (b.is_object()) {
    b.erase("stock");
    b.erase("qty");
  }
  return b;
}

std::string lineBatch(const json &line) {
  return folded(line.contains("batchNumber") ? str(line, "batchNumber") : str(line, "batchNo"));
}

// The document's lines naming this medicine.
std::vector<json> linesOf(const json &doc, const std::string &productId) {
  std::vector<json> out;
  const json items = doc.is_object() ? doc.value("items", json::array()) : json::array();
  for (const auto &line : items.is_array() ? items : json::array())
    if (line.is_object() && idOf(line, "productId") == productId)
      out.push_back(line);
  return out;
}

// Stock is counted here in thousandths of a pack, a take below 0.
using Parts = std::map<std::string, int64_t>;
const std::string kWhole = "*"; // the medicine's whole count; "" the batches no line names
int64_t milli(double packs) { return std::llround(packs * 1000); }

// What a document's lines move of one medicine, batch by batch and whole: a
// sale takes, a line taken back, a credit note or a purchase puts back, a
// debit note or a purchase's line sent back takes.
Parts heldOn(const std::string &coll, const std::vector<json> &lines) {
  Parts out;
  for (const auto &line : lines) {
    const bool back = line.contains("returned") && line["returned"].is_boolean() && line["returned"].get<bool>();
    const bool puts = coll == "credit-notes" || (coll == "invoices" && back) || (coll == "purchases" && !back);
    const int64_t packs = milli(books::linePacks(line, coll == "purchases" ? "free" : "freeQty"));
    out[lineBatch(line)] += puts ? packs : -packs;
    out[kWhole] += puts ? packs : -packs;
  }
  return out;
}

// What the write changes of the medicine, by the parts `named` (other batches count as "").
Parts changeOf(const json &body, const json &was, const std::vector<std::string> &named) {
  Parts out;
  if (body.contains("quantity"))
    out[kWhole] = milli(num(body, "quantity")) - milli(num(was, "quantity"));
  auto batches = [](const json &d) {
    const json e = d.is_object() ? d.value("extra", json::object()) : json::object();
    const json list = e.is_object() ? e.value("batches", json::array()) : json::array();
    return list.is_array() ? list : json::array();
  };
  if (!body.contains("extra") || !body["extra"].is_object() || !body["extra"].contains("batches"))
    return out;
  auto part = [&](const json &b) {
    const std::string no = batchName(b);
    return std::find(named.begin(), named.end(), no) != named.end() ? no : std::string();
  };
  for (const auto &b : batches(was))
    if (b.is_object())
      out[part(b)] -= milli(countOf(b));
  for (const auto &b : batches(body))
    if (b.is_object())
      out[part(b)] += milli(countOf(b));
  return out;
}

[[noreturn]] void notStock(const std::string &what) {
  refuse(403, "A document moves only the stock of its own medicines — " + what +
                  " needs the permission to add or edit a medicine.",
         "NOT_STOCK");
}

// The write changes the count, its batches' counts and what was short, and
// nothing else; a batch comes or goes only when the document's lines name it.
void guardStockOnly(const json &body, const json &was, const std::vector<std::string> &named) {
  static const std::vector<std::string> allowed = {"quantity", "extra", "stockMoves", "updatedAt"};
  for (const auto &[key, value] : body.items()) {
    (void)value;
    if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
      notStock("\"" + key + "\"");
  }
  if (!body.contains("extra"))
    return;
  if (!body["extra"].is_object())
    notStock("its details");
  const json had = was.value("extra", json::object()).is_object() ? was.value("extra", json::object()) : json::object();
  const json &has = body["extra"];
  auto same = [&](const std::string &key) {
    return (had.contains(key) ? had[key] : json()) == (has.contains(key) ? has[key] : json());
  };
  for (const auto &[key, value] : had.items()) {
    (void)value;
    if (key != "batches" && key != "shortfalls" && key != "store" && !same(key))
      notStock("\"extra." + key + "\"");
  }
  for (const auto &[key, value] : has.items()) {
    (void)value;
    if (key != "batches" && key != "shortfalls" && key != "store" && !same(key))
      notStock("\"extra." + key + "\"");
  }
  if (same("batches"))
    return;
  if (!has.contains("batches") || !has["batches"].is_array())
    notStock("its batches");
  json left = had.value("batches", json::array());
  if (!left.is_array())
    left = json::array();
  std::vector<bool> met(left.size(), false);
  auto isNamed = [&](const json &b) {
    return b.is_object() && std::find(named.begin(), named.end(), batchName(b)) != named.end();
  };
  for (const auto &b : has["batches"]) {
    const json bare = withoutCount(b);
    bool found = false;
    for (size_t i = 0; i < left.size() && !found; ++i)
      if (!met[i] && withoutCount(left[i]) == bare)
        met[i] = found = true;
    if (!found && !isNamed(b))
      notStock("a batch the document does not carry");
  }
  for (size_t i = 0; i < left.size(); ++i)
    if (!met[i] && !(isNamed(left[i]) && !(countOf(left[i]) > 0.0005)))
      notStock("taking a batch off");
}

// A document taking part in a write: what its lines hold of the medicine and what it moved before.
struct DocShare {
  const MovingDoc *kind;
  std::string id;
  Parts held;
  Parts moved;
};

Parts movedFor(sqlite3 *db, int64_t book, const std::string &coll, const std::string &doc, const std::string &product) {
  Parts out;
  Stmt q(db, "SELECT part, moved FROM doc_moves WHERE shop = ? AND coll = ? AND doc = ? AND product = ?");
  q.bind(1, book).bind(2, coll).bind(3, doc).bind(4, product);
  while (q.step())
    out[q.text(0)] = q.integer(1);
  return out;
}

// Each document's share of the change, part by part: a document's moves stay
// between nothing and what its lines hold (or held, as far as it had moved
// then), so a bill never takes more than it sold nor puts back more than it
// took. `bounded` false (a login that edits medicines anyway): the change is
// shared out and kept, never refused.
std::vector<Parts> shareOut(const std::vector<DocShare> &docs, const Parts &change, bool bounded, const std::string &name) {
  std::vector<Parts> out(docs.size());
  std::vector<std::string> parts;
  for (const auto &[k, v] : change)
    if (v != 0)
      parts.push_back(k);
  for (const auto &part : parts) {
    const int64_t want = change.at(part);
    std::vector<int64_t> lo, hi;
    int64_t least = 0, most = 0;
    for (const auto &d : docs) {
      const int64_t held = d.held.count(part) ? d.held.at(part) : 0;
      const int64_t had = d.moved.count(part) ? d.moved.at(part) : 0;
      lo.push_back(std::min({int64_t{0}, held, had}) - had);
      hi.push_back(std::max({int64_t{0}, held, had}) - had);
      least += lo.back();
      most += hi.back();
    }
    // A loose line's share of a pack is rounded to the thousandth on each side.
    constexpr int64_t kSlack = 2;
    if (bounded && (want < least - kSlack || want > most + kSlack)) {
      const MovingDoc &k = *docs.front().kind;
      refuse(400, std::string("This stock move is more than the ") + k.words + " holds of " + name + " — a " + k.words +
                      " moves only the stock of its own lines. Read the " + k.words + " again and redo the change.",
             "BEYOND_DOCUMENT");
    }
    int64_t rest = want - least;
    for (size_t i = 0; i < docs.size(); ++i) {
      int64_t take = rest > 0 ? std::min(rest, hi[i] - lo[i]) : 0;
      out[i][part] = lo[i] + take;
      rest -= take;
    }
    out[0][part] += rest;
  }
  return out;
}

} // namespace

// The moves a write names, as a list: one document's move, or several the
// offline queue sends together on one medicine.
json Service::stockForOf(const httplib::Request &req) {
  const json body = json::parse(req.body, nullptr, false);
  if (!body.is_object() || !body.contains("stockFor"))
    return nullptr;
  const json &sent = body["stockFor"];
  const json list = sent.is_array() ? sent : json::array({sent});
  std::vector<std::pair<std::string, std::string>> bad;
  if (list.empty() || list.size() > kMovesKept)
    bad.push_back({"stockFor", "Name the documents this stock moves for, up to 50 moves in one write."});
  for (const auto &f : list) {
    if (!bad.empty())
      break;
    if (!f.is_object()) {
      bad.push_back({"stockFor", "Name the document this stock moves for: its kind, id and the move."});
      break;
    }
    if (!movingDoc(str(f, "coll")))
      bad.push_back({"stockFor.coll", "Only a bill, a credit or debit note or a purchase moves stock."});
    if (str(f, "id").empty())
      bad.push_back({"stockFor.id", "Which document does this stock move for?"});
    const std::string move = str(f, "move");
    if (move.empty() || move.size() > kRefMost)
      bad.push_back({"stockFor.move", "A stock move needs its own reference, up to 200 characters."});
  }
  if (!bad.empty())
    refuseFields("This stock move does not name its document.", bad);
  return list;
}

bool Service::guardDocMove(const Session &s, int64_t book, const json &moveFor, json &body, const json &was) {
  const std::string productId = idOf(was, "_id");
  std::vector<std::string> named;
  std::vector<DocShare> docs;
  json fresh = json::array();
  json had = was.value("stockMoves", json::array());
  if (!had.is_array())
    had = json::array();
  for (const auto &f : moveFor) {
    const MovingDoc &d = *movingDoc(str(f, "coll"));
    requireKey(s, d.keys);
    const std::string docId = str(f, "id");
    Stmt q(db_.raw(), "SELECT id, doc FROM records WHERE shop = ? AND coll = ? AND (id = ? OR client_ref = ?)");
    q.bind(1, book).bind(2, d.coll).bind(3, docId).bind(4, docId);
    if (!q.step())
      refuse(404, std::string("There is no such ") + d.words + " in this shop to move stock for.", "NOT_FOUND");
    DocShare share{&d, q.text(0), {}, {}};
    share.held = heldOn(d.coll, linesOf(json::parse(q.text(1), nullptr, false), productId));
    share.moved = movedFor(db_.raw(), book, d.coll, share.id, productId);
    // A medicine a correction took off the bill may still go back as far as the bill had moved it.
    if (share.held.empty() && share.moved.empty())
      refuse(403, std::string("This medicine is not on that ") + d.words + " — its stock is not the " + d.words + "'s to move.",
             "NOT_ON_DOCUMENT");
    for (const Parts *p : {&share.held, &share.moved})
      for (const auto &[part, n] : *p)
        if (!part.empty() && part != kWhole)
          named.push_back(part);
    const json move = f["move"];
    if (std::find(had.begin(), had.end(), move) != had.end() || std::find(fresh.begin(), fresh.end(), move) != fresh.end())
      continue;
    fresh.push_back(move);
    auto same = std::find_if(docs.begin(), docs.end(), [&](const DocShare &o) { return o.kind == share.kind && o.id == share.id; });
    if (same == docs.end())
      docs.push_back(std::move(share));
  }
  body.erase("stockFor");
  // Every move already made: nothing to write.
  if (fresh.empty())
    return false;
  // Worked from an older copy, its batches differ from these by what changed
  // since: read again and redone, not refused for good.
  vouchers::guardSeen("product", body.value("updatedAt", json()), was);
  guardStockOnly(body, was, named);
  // Only a login that may not edit medicines is held to its documents' lines.
  const bool bounded = s.isStaff() && std::find(s.permissions.begin(), s.permissions.end(), "items_edit") == s.permissions.end();
  const auto shares = shareOut(docs, changeOf(body, was, named), bounded, str(was, "name"));
  for (size_t i = 0; i < docs.size(); ++i)
    for (const auto &[part, n] : shares[i]) {
      if (n == 0)
        continue;
      Stmt(db_.raw(), "INSERT INTO doc_moves (shop, coll, doc, product, part, moved) VALUES (?, ?, ?, ?, ?, ?) "
                      "ON CONFLICT (shop, coll, doc, product, part) DO UPDATE SET moved = moved + excluded.moved")
          .bind(1, book).bind(2, docs[i].kind->coll).bind(3, docs[i].id).bind(4, productId).bind(5, part).bind(6, n).run();
    }
  json moves = fresh;
  for (const auto &m : had)
    if (moves.size() < kMovesKept)
      moves.push_back(m);
  body["stockMoves"] = moves;
  return true;
}

} // namespace svc
