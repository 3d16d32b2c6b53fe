// A medicine's stock moved for one document (a bill, a credit or debit note,
// a purchase): taken under the key that files the document, not the key that
// edits medicines, so whoever may bill moves the stock of their own bill.
// Each move carries its reference; the medicine keeps the references of its
// last moves, so one move sent twice (a retry, the offline queue) moves once.
// What each document has moved of each medicine is kept too: a login that
// moves stock only by a document's key never moves more than its lines hold.
#include "books.hpp"
#include "gate.hpp"
#include "service.hpp"
#include "store_rules.hpp"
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

// The documents that move stock. A document's own move (a bill's goods off,
// a credit note's or a purchase's on) and its undoing (a deleted or corrected
// bill's goods back) are different acts, each under its own keys; a login
// that edits medicines may make either. A bill's goods come off by the login
// that filed it, or one that corrects bills.
struct MovingDoc {
  const char *coll;
  const char *own;  // the keys of the document's own move
  const char *undo; // the keys that undo it
  const char *words;
  const char *ownRefused;
  const char *undoRefused;
};
constexpr MovingDoc kMovingDocs[] = {
    {"invoices", "billing|edit_invoice|items_edit", "delete_invoice|edit_invoice|items_edit", "bill",
     "Taking a bill's goods off the shelf is the move of the login that made the bill, or of one that may correct bills.",
     "Putting a bill's goods back on the shelf is the move of its delete or its correction — it needs the permission "
     "to delete or to edit a bill. A return goes back through its credit note."},
    {"credit-notes", "returns|items_edit", "returns|items_edit", "credit note",
     "Putting a credit note's goods back needs the permission for returns.",
     "Taking a credit note's goods off again needs the permission for returns."},
    {"purchases", "purchase|items_edit", "purchase|items_edit", "purchase",
     "Putting a purchase's goods on the shelf needs the permission for purchases.",
     "Taking a purchase's goods off again needs the permission for purchases."},
    {"debit-notes", "purchase|items_edit", "purchase|items_edit", "debit note",
     "Sending a debit note's goods back needs the permission for purchases.",
     "Putting a debit note's goods back needs the permission for purchases."},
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

std::string batchName(const json &b) { return gate::batchKeyOf(b); }

// A batch entry with its count left out: what a stock move may not change.
json withoutCount(json b) {
  if (b.is_object()) {
    b.erase("stock");
    b.erase("qty");
  }
  return b;
}

std::string lineBatch(const json &line) {
  return gate::batchKey(line.contains("batchNumber") ? str(line, "batchNumber") : str(line, "batchNo"));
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

std::string expiryOfEntry(const json &b) {
  for (const char *k : {"expiryDate", "exp", "expiry"})
    if (!str(b, k).empty())
      return str(b, k);
  return "";
}

// A batch number new to the medicine comes only from a purchase line that
// brings it, with that line's MRP and expiry, at a cost no more than its MRP.
void guardNewBatch(const json &b, const std::vector<json> &bought) {
  const std::string key = batchName(b);
  const std::string no = str(b, "batchNo").empty() ? str(b, "batch") : str(b, "batchNo");
  for (const auto &line : bought) {
    if (key.empty() || lineBatch(line) != key || line.value("returned", false) == true)
      continue;
    const double mrp = num(line, "mrp");
    const bool sameMrp = std::abs(num(b, "mrp") - mrp) < 0.005;
    const bool sameExpiry = store::expiryKey(expiryOfEntry(b)) == store::expiryKey(str(line, "expiryDate"));
    const bool fairCost = !(mrp > 0) || num(b, "cost") <= mrp + 0.005;
    if (sameMrp && sameExpiry && fairCost)
      return;
    notStock("batch " + no + " with figures other than its purchase line's (MRP, cost and expiry)");
  }
  notStock(no.empty() ? std::string("a batch the document does not carry")
                      : "a new batch " + no + " that no purchase line brings");
}

// The write changes the count, its batches' counts and what was short, and
// nothing else: a batch entry keeps its MRP, cost, expiry and the rest as on
// file, a batch comes only from a purchase line and goes only when the
// document's lines name it and it is empty.
void guardStockOnly(const json &body, const json &was, const std::vector<std::string> &named,
                    const std::vector<json> &bought) {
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
    if (found)
      continue;
    if (!b.is_object())
      notStock("a batch entry that is not a batch");
    const bool onFile = std::any_of(left.begin(), left.end(), [&](const json &x) { return batchName(x) == batchName(b); });
    if (onFile)
      notStock("batch " + (str(b, "batchNo").empty() ? str(b, "batch") : str(b, "batchNo")) +
               " other than it is on file (its MRP, cost and expiry stay as they are; a batch is entered once)");
    guardNewBatch(b, bought);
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

namespace {

[[noreturn]] void refuseAct(const std::string &words) { throw Refusal{403, words, "NOT_YOUR_MOVE", {}, {}}; }

// What the document has still to move, and what it has moved: its own move
// goes from what it moved towards what its lines hold, its undoing back towards nothing.
bool leftToMove(const DocShare &d) {
  for (const Parts *p : {&d.held, &d.moved})
    for (const auto &[part, n] : *p) {
      (void)n;
      const int64_t held = d.held.count(part) ? d.held.at(part) : 0, had = d.moved.count(part) ? d.moved.at(part) : 0;
      if (std::llabs(held) > std::llabs(had) + 2)
        return true;
    }
  return false;
}
bool movedAny(const DocShare &d) {
  return std::any_of(d.moved.begin(), d.moved.end(), [](const auto &m) { return std::llabs(m.second) > 2; });
}

} // namespace

// Records who filed a document that moves stock: its goods come off by that login.
void Service::noteFiler(int64_t book, const std::string &coll, const std::string &id, const Session &s) {
  if (!movingDoc(coll))
    return;
  Stmt(db_.raw(), "INSERT OR IGNORE INTO doc_filers (shop, coll, doc, staff) VALUES (?, ?, ?, ?)")
      .bind(1, book).bind(2, coll).bind(3, id).bind(4, s.staffId).run();
}

// A deleted document stays known to the stock it moved, so its goods can
// still go back after the delete: one row for each medicine its lines name.
void Service::noteGoneDoc(int64_t book, const std::string &coll, const std::string &id, const json &doc) {
  if (!movingDoc(coll))
    return;
  const json items = doc.is_object() ? doc.value("items", json::array()) : json::array();
  for (const auto &line : items.is_array() ? items : json::array()) {
    const std::string product = line.is_object() ? idOf(line, "productId") : "";
    if (!product.empty())
      Stmt(db_.raw(), "INSERT OR IGNORE INTO doc_moves (shop, coll, doc, product, part, moved) VALUES (?, ?, ?, ?, ?, 0)")
          .bind(1, book).bind(2, coll).bind(3, id).bind(4, product).bind(5, kWhole).run();
  }
}

bool Service::guardDocMove(const Session &s, int64_t book, const json &moveFor, json &body, const json &was) {
  const std::string productId = idOf(was, "_id");
  std::vector<std::string> named;
  std::vector<json> bought;
  std::vector<DocShare> docs;
  std::vector<bool> gone;
  json fresh = json::array();
  json had = was.value("stockMoves", json::array());
  if (!had.is_array())
    had = json::array();
  for (const auto &f : moveFor) {
    const MovingDoc &d = *movingDoc(str(f, "coll"));
    requireKey(s, std::string(d.own) + "|" + d.undo);
    const std::string docId = str(f, "id");
    Stmt q(db_.raw(), "SELECT id, doc FROM records WHERE shop = ? AND coll = ? AND (id = ? OR client_ref = ?)");
    q.bind(1, book).bind(2, d.coll).bind(3, docId).bind(4, docId);
    DocShare share{&d, docId, {}, {}};
    json doc;
    if (q.step()) {
      share.id = q.text(0);
      doc = json::parse(q.text(1), nullptr, false);
    }
    share.moved = movedFor(db_.raw(), book, d.coll, share.id, productId);
    // A deleted document holds nothing: what it moved may only go back, by its undoing.
    if (doc.is_null() && share.moved.empty())
      refuse(404, std::string("There is no such ") + d.words + " in this shop to move stock for.", "NOT_FOUND");
    const std::vector<json> lines = linesOf(doc, productId);
    share.held = heldOn(d.coll, lines);
    if (std::string(d.coll) == "purchases")
      bought.insert(bought.end(), lines.begin(), lines.end());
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
    if (same == docs.end()) {
      gone.push_back(doc.is_null());
      docs.push_back(std::move(share));
    }
  }
  body.erase("stockFor");
  // Every move already made: nothing to write.
  if (fresh.empty())
    return false;
  // A document that has nothing left to move and has moved something can only
  // be undone, and one that has moved nothing can only make its own move:
  // refused in words at once, whichever copy of the medicine the write was worked from.
  for (size_t i = 0; i < docs.size(); ++i) {
    if (!leftToMove(docs[i]) && movedAny(docs[i]) && !holdsKey(s, docs[i].kind->undo))
      refuseAct(docs[i].kind->undoRefused);
    if (!movedAny(docs[i]) && !gone[i])
      guardOwnMove(s, book, docs[i].kind->coll, docs[i].id);
  }
  const json seen = body.value("updatedAt", json());
  if (!seen.is_string() || seen.get<std::string>().empty()) {
    const std::string words = "A stock move names the copy of the medicine it was worked from: send its \"updatedAt\" "
                              "as it was read, or read the medicine again and redo the move.";
    refuseFields(words, {{"updatedAt", words}});
  }
  // Worked from an older copy, its batches differ from these by what changed
  // since: read again and redone, not refused for good.
  vouchers::guardSeen("product", seen, was);
  guardStockOnly(body, was, named, bought);
  // Only a login that may not edit medicines is held to its documents' lines.
  const bool bounded = !holdsKey(s, "items_edit");
  const auto shares = shareOut(docs, changeOf(body, was, named), bounded, str(was, "name"));
  for (size_t i = 0; i < docs.size(); ++i) {
    // Each document's share is its own move (further from nothing) or its undoing (nearer).
    bool own = false, undo = false;
    for (const auto &[part, n] : shares[i]) {
      const int64_t before = docs[i].moved.count(part) ? docs[i].moved.at(part) : 0;
      own = own || std::llabs(before + n) > std::llabs(before);
      undo = undo || std::llabs(before + n) < std::llabs(before);
    }
    if (undo && !holdsKey(s, docs[i].kind->undo))
      refuseAct(docs[i].kind->undoRefused);
    // A deleted document's moves are bounded by what it moved; only a login that edits medicines goes past that.
    if (own && !gone[i])
      guardOwnMove(s, book, docs[i].kind->coll, docs[i].id);
  }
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

// A document's own move under its keys; a bill's goods come off by the login
// that filed it, or one that may correct bills or edit medicines.
void Service::guardOwnMove(const Session &s, int64_t book, const std::string &coll, const std::string &id) {
  const MovingDoc &d = *movingDoc(coll);
  if (!holdsKey(s, d.own))
    refuseAct(d.ownRefused);
  if (coll != "invoices" || holdsKey(s, "edit_invoice|items_edit"))
    return;
  Stmt q(db_.raw(), "SELECT staff FROM doc_filers WHERE shop = ? AND coll = ? AND doc = ?");
  q.bind(1, book).bind(2, coll).bind(3, id);
  if (!q.step() || q.text(0) != s.staffId)
    refuseAct("This bill was made by another login — " + std::string(d.ownRefused));
}

} // namespace svc
