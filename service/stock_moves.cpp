// A medicine's stock moved for one document (a bill, a credit or debit note,
// a purchase): taken under the key that files the document, not the key that
// edits medicines, so whoever may bill moves the stock of their own bill.
// Each move carries its reference; the medicine keeps the references of its
// last moves, so one move sent twice (a retry, the offline queue) moves once.
#include "books.hpp"
#include "service.hpp"
#include "util.hpp"
#include "vouchers.hpp"

#include <algorithm>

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

// The batch numbers the document's lines carry for this medicine, folded.
std::vector<std::string> batchesOnDoc(const json &doc, const std::string &productId, bool *holds) {
  std::vector<std::string> out;
  *holds = false;
  for (const auto &line : doc.value("items", json::array())) {
    if (!line.is_object() || idOf(line, "productId") != productId)
      continue;
    *holds = true;
    const std::string no = folded(line.contains("batchNumber") ? str(line, "batchNumber") : str(line, "batchNo"));
    if (!no.empty())
      out.push_back(no);
  }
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
  std::vector<std::string> named;
  json fresh = json::array();
  json had = was.value("stockMoves", json::array());
  if (!had.is_array())
    had = json::array();
  for (const auto &f : moveFor) {
    const MovingDoc &d = *movingDoc(str(f, "coll"));
    requireKey(s, d.keys);
    const std::string docId = str(f, "id");
    Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = ? AND (id = ? OR client_ref = ?)");
    q.bind(1, book).bind(2, d.coll).bind(3, docId).bind(4, docId);
    if (!q.step())
      refuse(404, std::string("There is no such ") + d.words + " in this shop to move stock for.", "NOT_FOUND");
    bool holds = false;
    const auto mine = batchesOnDoc(json::parse(q.text(0), nullptr, false), idOf(was, "_id"), &holds);
    if (!holds)
      refuse(403, std::string("This medicine is not on that ") + d.words + " — its stock is not the " + d.words + "'s to move.",
             "NOT_ON_DOCUMENT");
    named.insert(named.end(), mine.begin(), mine.end());
    const json move = f["move"];
    if (std::find(had.begin(), had.end(), move) == had.end() && std::find(fresh.begin(), fresh.end(), move) == fresh.end())
      fresh.push_back(move);
  }
  body.erase("stockFor");
  // Every move already made: nothing to write.
  if (fresh.empty())
    return false;
  // Worked from an older copy, its batches differ from these by what changed
  // since: read again and redone, not refused for good.
  vouchers::guardSeen("product", body.value("updatedAt", json()), was);
  guardStockOnly(body, was, named);
  json moves = fresh;
  for (const auto &m : had)
    if (moves.size() < kMovesKept)
      moves.push_back(m);
  body["stockMoves"] = moves;
  return true;
}

} // namespace svc
