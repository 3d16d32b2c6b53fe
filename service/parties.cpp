// Who a bill is for and how it is paid: a customer's khata (udhaar and
// advances, with each credit bill's own shadow), loyalty points, money set
// against bills and advances, and doctors' payouts booked as expenses. Every
// figure is worked out from the shop's own records at the time of asking.
#include "books.hpp"
#include "gate.hpp"
#include "service.hpp"
#include "util.hpp"
#include "vouchers.hpp"

#include <algorithm>
#include <cmath>

namespace svc {

namespace {

using books::num;
using books::str;
using gate::paisa;

} // namespace

// Reads a whole collection of one business into memory, in `seq` order. It takes no lock itself:
// the handlers in this file hold `db_.mutex()` before they call it. A stored document that isn't
// valid JSON makes `json::parse` throw, which ends the whole read rather than skipping that row.
std::vector<json> Service::docsOf(int64_t shop, const char *coll) {
  std::vector<json> out;
  Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = ? ORDER BY seq");
  q.bind(1, shop).bind(2, coll);
  while (q.step())
    out.push_back(json::parse(q.text(0)));
  return out;
}

// Rewrites a record that is already there. `doc` is stamped in place, so a caller that sends it
// back afterwards shows the new `updatedAt`. An id with no row updates nothing, and the lookup at
// the end then finds no collection to post under.
void Service::storeDoc(int64_t shop, json &doc) {
  int64_t now = nowMs();
  // `updatedAt` moves forward on each save even when the clock stands still or steps back: a
  // document stamped at 1000 ms and saved when the clock reads 990 gets 1001. Two saves in the
  // same millisecond therefore still differ.
  if (auto was = parseIsoTime(doc.value("updatedAt", std::string())); was && now <= *was)
    now = *was + 1;
  doc["updatedAt"] = isoTime(now);
  // Text that isn't valid UTF-8 is written with replacement characters; a plain `dump()` would
  // throw on it and lose the save. The same `now` goes into the document and the `updated_ms`
  // column, so the two agree.
  Stmt(db_.raw(), "UPDATE records SET doc = ?, updated_ms = ? WHERE shop = ? AND id = ?")
      .bind(1, doc.dump(-1, ' ', false, json::error_handler_t::replace))
      .bind(2, now).bind(3, shop).bind(4, doc.value("_id", std::string()))
      .run();
  // A document changed as a side effect posts afresh with it.
  Stmt q(db_.raw(), "SELECT coll FROM records WHERE shop = ? AND id = ?");
  // Callers pass only the document, so its collection is looked up by id for `repost`.
  q.bind(1, shop).bind(2, doc.value("_id", std::string()));
  if (q.step())
    repost(shop, q.text(0), doc);
}

// The receipts and payments written to one party by name.
json Service::paymentsOfParty(int64_t shop, const httplib::Request &req) {
  // Both sides of the name comparison go through `folded`, so the query and the voucher are
  // compared in the same form.
  std::string party = folded(req.get_param_value("party"));
  std::string kind = req.get_param_value("partyKind");
  size_t limit = 500;
  if (req.has_param("limit")) {
    try {
      // Out-of-range numbers are pulled into range, not refused: 0 becomes 1 and 5000 becomes
      // 1000. The refusal below is for text `stoll` can't read or a number too large for it.
      limit = static_cast<size_t>(std::clamp(std::stoll(req.get_param_value("limit")), 1LL, 1000LL));
    } catch (...) {
      refuseFields("\"limit\" must be a whole number from 1.",
                   {{"limit", "\"limit\" must be a whole number from 1."}});
    }
  }
  json out = json::array();
  // Vouchers come in `seq` order, so when the limit cuts the list it is the earliest ones that are
  // kept.
  for (auto &p : docsOf(shop, "payments")) {
    if (folded(str(p, "partyName")) != party)
      continue;
    // A voucher that names no party kind passes whatever kind was asked for; only a different kind
    // shuts it out.
    if (!kind.empty() && !str(p, "partyKind").empty() && str(p, "partyKind") != kind)
      continue;
    // What is still free on a voucher: its amount less what it was set against.
    double placed = 0;
    if (p.contains("allocations") && p["allocations"].is_array())
      for (const auto &a : p["allocations"])
        if (a.is_object())
          placed += num(a, "amount");
    // A voucher of 1000 with 600 and 150 set against bills shows 250 free; one set against more
    // than its amount shows 0. The figure goes on the copy being answered and isn't stored.
    p["unallocated"] = std::max(0.0, paisa(num(p, "amount") - placed));
    out.push_back(std::move(p));
    if (out.size() >= limit)
      break;
  }
  // `total` counts the vouchers returned, after the limit, not all that match.
  return {{"payments", out}, {"total", out.size()}};
}

// The shared lambdas below are locals of this function, so each handler captures its own copy: the
// handlers run long after this function has returned. They also hold `this`, so the service must
// outlive the server's handlers.
void Service::installParties(httplib::Server &server) {
  // A customer's khata: entries written by hand, and one shadow per credit bill.
  auto khata = [this](int64_t shop, const std::string &phone, const std::string &name) {
    json out = json::array();
    std::string who = folded(name);
    // With a phone given, the phone alone decides and names are ignored. Without one, a record
    // matches by name only if it carries no phone itself, so a namesake who has a phone doesn't
    // land in the phoneless customer's khata. An empty name matches nothing.
    auto mine = [&](const json &doc, const char *phoneKey, const char *nameKey) {
      std::string p = lastTen(str(doc, phoneKey));
      if (!phone.empty())
        return p == phone;
      return p.empty() && !who.empty() && folded(str(doc, nameKey)) == who;
    };
    for (auto &e : docsOf(shop, "khata"))
      if (mine(e, "phone", "name"))
        out.push_back(std::move(e));
    // Bill shadows are built afresh on each request and never stored, so they follow the bill's
    // own `creditPaid`. The `inv:` prefix marks their ids apart from the bill's own id, which goes
    // in `invoiceId`.
    for (const auto &b : docsOf(shop, "invoices")) {
      if (b.value("paymentMethod", std::string()) != "credit" || !mine(b, "customerPhone", "customerName"))
        continue;
      // The 0.004 tolerance is under half a paisa and absorbs floating-point dust. On a bill of
      // 500, 499.996 paid counts as settled, while 499.99 leaves it open with a balance of 0.01.
      double total = num(b, "grandTotal"), paid = num(b, "creditPaid");
      out.push_back({{"_id", "inv:" + b.value("_id", std::string())},
                     {"type", "you_will_get"},
                     {"amount", total},
                     {"paidAmount", paid},
                     {"balance", std::max(0.0, paisa(total - paid))},
                     {"status", paid + 0.004 >= total ? "settled" : "open"},
                     {"invoiceId", b.value("_id", std::string())},
                     {"description", "Invoice #" + b.value("invoiceId", std::string())},
                     {"date", b.value("date", b.value("createdAt", std::string()))}});
    }
    return json{{"entries", out}};
  };

  // Must be registered before the pattern route below: httplib tries handlers in the order they
  // were added, and `([^/]+)` would otherwise take `_nophone` for a phone number.
  server.Get("/api/khata/customer/_nophone", guarded([this, khata](const httplib::Request &req,
                                                                 httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "parties");
    std::string name = req.get_param_value("name");
    std::lock_guard<std::mutex> lock(db_.mutex());
    sendJson(res, 200, khata(s.firm, "", name));
  }));

  server.Get("/api/khata/customer/([^/]+)", guarded([this, khata](const httplib::Request &req,
                                                                 httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "parties");
    std::string phone = lastTen(req.matches[1]);
    if (phone.size() < 6)
      refuse(400, "A customer's khata is kept by their phone number.", "BAD_PHONE");
    std::lock_guard<std::mutex> lock(db_.mutex());
    sendJson(res, 200, khata(s.firm, phone, ""));
  }));

  // Points earned on every bill to the phone, less those spent.
  server.Get("/api/customers/loyalty/([^/]+)", guarded([this](const httplib::Request &req,
                                                              httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "billing|parties");
    std::string phone = lastTen(req.matches[1]);
    if (phone.size() != 10)
      refuse(400, "Loyalty points are kept by a ten-digit phone number.", "BAD_PHONE");
    std::lock_guard<std::mutex> lock(db_.mutex());
    // One point for each 100 of a bill unless the settings hold a `loyaltyPer` above zero. The
    // above-zero test also keeps the division below from dividing by zero.
    double per = 100;
    {
      // Settings are the login's, whichever of its businesses is open.
      Stmt q(db_.raw(), "SELECT data FROM appdata WHERE shop = ? AND key = 'ph_settings'");
      q.bind(1, s.shop);
      if (q.step()) {
        // Parsed without exceptions: unreadable settings give a value that isn't an object, and
        // the default rate stays.
        json set = json::parse(q.text(0), nullptr, false);
        if (set.is_object() && num(set, "loyaltyPer") > 0)
          per = num(set, "loyaltyPer");
      }
    }
    int64_t points = 0;
    int64_t bills = 0;
    for (const auto &b : docsOf(s.firm, "invoices")) {
      if (lastTen(str(b, "customerPhone")) != phone)
        continue;
      bills++;
      // Points are rounded down bill by bill, not on the sum: two bills of 150 at 100 a point earn
      // 1 + 1 = 2, not 3. The 1e-9 keeps a quotient that falls a hair short of a whole number,
      // such as 0.3 / 0.1, from losing a point.
      points += static_cast<int64_t>(std::floor(num(b, "grandTotal") / per + 1e-9));
      points -= static_cast<int64_t>(num(b, "loyaltyPointsRedeemed"));
    }
    // Spending more points than were earned shows as 0, never as a negative balance.
    sendJson(res, 200, {{"phone", phone}, {"loyaltyPoints", std::max<int64_t>(0, points)}, {"bills", bills}});
  }));

  // One collection on a customer's bill corrected or taken back; the bill's
  // `creditPaid` moves by the difference and the bill posts afresh. A line a
  // voucher wrote belongs to that voucher and is changed there.
  auto collection = [this](const httplib::Request &req, httplib::Response &res, const json *body) {
    // `body` is null for a delete and set for a correction. The lock and the transaction come
    // before the bill is read, so the checks and the save work on the same state.
    Session s = session(req);
    requireKey(s, "edit_invoice");
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    json doc = json::parse(docText(s.firm, "invoices", req.matches[1].str(), "invoice"));
    const std::string cid = req.matches[2];
    // `log` refers into `doc`, so changes through it or through `it` change the bill that is saved
    // below.
    json &log = doc["creditPayments"];
    if (!log.is_array())
      log = json::array();
    auto it = std::find_if(log.begin(), log.end(), [&](const json &c) {
      return c.is_object() && (str(c, "id") == cid || str(c, "_id") == cid);
    });
    if (it == log.end())
      refuse(409, "This bill's payments changed meanwhile — read it again.", "STALE");
    if (!str(*it, "voucher").empty())
      refuse(409, "This came in on a voucher — change the voucher instead.", "ON_VOUCHER");
    // What the screen showed comes in the body's `was`, or else as the query's `amount`. An absent
    // parameter reads as an empty string, and the comparison is then skipped.
    const json was = body && body->contains("was") ? (*body)["was"]
                                                   : json{{"amount", req.get_param_value("amount")}};
    if (was.is_object() && was.contains("amount") && !(was["amount"].is_string() && was["amount"].get<std::string>().empty()) &&
        std::fabs(num(was, "amount") - num(*it, "amount")) > 0.004)
      refuse(409, "This bill's payments changed meanwhile — read it again.", "STALE");
    // Copied out now because `it` is overwritten by a correction and invalid after the erase.
    const double before = num(*it, "amount");
    double after = 0;
    if (body) {
      after = paisa(num(*body, "amount"));
      if (after <= 0.004)
        refuseFields("Enter the amount.", {{"amount", "Enter the amount."}});
      // The bill takes no more than it owes with this collection taken off.
      const double owes = paisa(vouchers::dueOn(true, doc) + before);
      // Where `dueOn` gives 400 and this collection is 200, the corrected amount may go up to 600.
      if (after > owes + 0.004) {
        char figure[48];
        std::snprintf(figure, sizeof figure, "%.2f", owes);
        const std::string words = std::string("This bill owes ₹") + figure +
                                  " with this collection taken off — a collection on it can be at most that.";
        refuseFields(words, {{"amount", words}});
      }
      (*it)["amount"] = after;
      if (body->contains("method") && (*body)["method"].is_string())
        (*it)["method"] = (*body)["method"];
      if (body->contains("at") && (*body)["at"].is_string())
        (*it)["at"] = (*body)["at"];
      if (body->contains("remarks") && (*body)["remarks"].is_string())
        (*it)["remarks"] = (*body)["remarks"];
    } else {
      log.erase(it);
    }
    // `doc` has been edited in place, so the bill as it stood is read again from the table, which
    // nothing has written to yet, for `guardBooks` to compare.
    const json old = json::parse(docText(s.firm, "invoices", req.matches[1].str(), "invoice"));
    // With 600 paid, correcting a collection of 200 to 150 leaves 550; deleting it, where `after`
    // stays 0, leaves 400.
    double paid = std::max(0.0, paisa(num(doc, "creditPaid") - before + after));
    doc["creditPaid"] = paid;
    doc["creditStatus"] = paid + 0.004 >= num(doc, "grandTotal") ? "paid" : paid > 0.004 ? "partial" : "unpaid";
    guardBooks(s.firm, "invoices", &old, &doc);
    storeDoc(s.firm, doc);
    tx.commit();
    sendJson(res, 200, {{"success", true}, {"invoice", doc}});
  };
  put(server, "/api/invoices/([^/]+)/collections/([^/]+)", guarded([collection](const httplib::Request &req,
                                                                               httplib::Response &res) {
    json body = bodyObject(req);
    collection(req, res, &body);
  }));
  server.Delete("/api/invoices/([^/]+)/collections/([^/]+)", guarded([collection](const httplib::Request &req,
                                                                                 httplib::Response &res) {
    collection(req, res, nullptr);
  }));

  // One payment in a purchase's log, by its place; `was` (or the query's
  // amount and date) is what the screen showed, so a log that moved is refused.
  auto purchasePay = [this](const httplib::Request &req, httplib::Response &res, const json *body) {
    Session s = session(req);
    requireKey(s, "purchase");
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    json doc = json::parse(docText(s.firm, "purchases", req.matches[1].str(), "purchase"));
    // Copied before any edit, since `log` and `entry` below both refer into `doc`.
    const json old = doc;
    json &log = doc["payments"];
    if (!log.is_array())
      log = json::array();
    // Payments here are addressed by position. An earlier delete shifts those after it, which is
    // why the amount shown is compulsory below, and a position past the end is answered as a
    // changed log.
    size_t pos = 0;
    try {
      pos = static_cast<size_t>(std::stoul(req.matches[2].str()));
    } catch (...) {
      refuse(404, "There is no such payment.", "NOT_FOUND");
    }
    const std::string moved = "This purchase's payments changed meanwhile — read it again.";
    if (pos >= log.size() || !log[pos].is_object())
      refuse(409, moved, "STALE");
    json &entry = log[pos];
    if (str(entry, "method") == "debit_note")
      refuse(409, "Goods returned come off through their debit note.", "DEBIT_NOTE");
    json was = body ? body->value("was", json::object()) : json::object();
    if (!body) {
      if (req.has_param("amount"))
        was["amount"] = req.get_param_value("amount");
      if (req.has_param("date"))
        was["date"] = req.get_param_value("date");
    }
    if (!was.is_object() || !was.contains("amount"))
      refuseFields("Say which payment this was.", {{"was", "Say which payment this was."}});
    if (std::fabs(num(was, "amount") - num(entry, "amount")) > 0.004)
      refuse(409, moved, "STALE");
    // The date is compared only when sent. The entry's `date` stands for it, or `at` when that is
    // empty, and both are compared as parsed times, so two spellings of one instant agree.
    if (!str(was, "date").empty()) {
      std::string shown = str(entry, "date").empty() ? str(entry, "at") : str(entry, "date");
      auto a = parseIsoTime(str(was, "date")), b = parseIsoTime(shown);
      if (!a || !b || *a != *b)
        refuse(409, moved, "STALE");
    }
    const double before = num(entry, "amount");
    double after = 0;
    // A payment meets the books on its own day, as it was and as it becomes.
    guardPaymentDay(s.firm, entry);
    if (body) {
      after = paisa(num(*body, "amount"));
      if (after <= 0.004)
        refuseFields("Enter the amount.", {{"amount", "Enter the amount."}});
      // Overwrites the log entry itself, so the guard on its old day has to run before this.
      entry["amount"] = after;
      for (const char *k : {"method", "ref", "note", "date"})
        if (body->contains(k) && (*body)[k].is_string())
          entry[k] = (*body)[k];
      // The date copied as text above is checked and then replaced by its `istDay` form. A null
      // date leaves the entry's date as it was.
      if (body->contains("date") && !(*body)["date"].is_null()) {
        guardDay((*body)["date"], "date");
        entry["date"] = books::istDay((*body)["date"]);
      }
      guardPurchasePayments(s.firm, old, json::array({entry}), before);
    } else {
      // `entry` is dangling after this erase; the sum below uses only the copied `before`.
      log.erase(log.begin() + static_cast<std::ptrdiff_t>(pos));
    }
    // With 5000 paid, changing a payment of 2000 to 1500 gives 4500; deleting it gives 3000.
    doc["paidAmount"] = std::max(0.0, paisa(num(doc, "paidAmount") - before + after));
    storeDoc(s.firm, doc);
    tx.commit();
    sendJson(res, 200, {{"success", true}, {"purchase", doc}});
  };
  put(server, "/api/purchases/([^/]+)/payments/([^/]+)", guarded([purchasePay](const httplib::Request &req,
                                                                             httplib::Response &res) {
    json body = bodyObject(req);
    purchasePay(req, res, &body);
  }));
  server.Delete("/api/purchases/([^/]+)/payments/([^/]+)", guarded([purchasePay](const httplib::Request &req,
                                                                               httplib::Response &res) {
    purchasePay(req, res, nullptr);
  }));

  // A payout to a doctor, booked in the same save as an expense.
  post(server, "/api/doctors/([^/]+)/payouts", guarded([this](const httplib::Request &req,
                                                              httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "expenses");
    json body = bodyObject(req);
    double amount = paisa(num(body, "amount"));
    // The amount must be a JSON number: "500" sent as text is refused.
    if (!body.contains("amount") || !body["amount"].is_number() || amount <= 0)
      refuseFields("How much was paid?", {{"amount", "How much was paid?"}});
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    json doc = json::parse(docText(s.firm, "doctors", req.matches[1].str(), "doctor"));
    int64_t now = nowMs();
    // This id is the link between the payout in the doctor's record and its expense; the delete
    // route below finds the expense by it.
    std::string pid = randomHex(8);
    std::string at = body.contains("at") && body["at"].is_string() ? body["at"].get<std::string>() : isoTime(now);
    json payout = {{"id", pid}, {"amount", amount}, {"mode", str(body, "mode").empty() ? "cash" : str(body, "mode")},
                   {"ref", str(body, "ref")}, {"note", str(body, "note")}, {"period", str(body, "period")}, {"at", at}};
    if (!doc.contains("payouts") || !doc["payouts"].is_array())
      doc["payouts"] = json::array();
    doc["payouts"].push_back(payout);
    storeDoc(s.firm, doc);
    std::string eid = randomHex(12);
    json expense = {{"_id", eid}, {"id", eid}, {"category", "Doctor commission"}, {"name", "Doctor commission"},
                    {"amount", amount}, {"method", payout["mode"]}, {"paidTo", str(doc, "name")},
                    {"doctorId", str(doc, "_id")}, {"payoutId", pid}, {"date", at},
                    {"createdAt", isoTime(now)}, {"updatedAt", isoTime(now)}};
    // A new row doesn't go through `storeDoc`, which only updates, so the expense is posted by the
    // `repost` call that follows. Doctor, expense and posting share one transaction.
    Stmt(db_.raw(), "INSERT INTO records (shop, coll, id, doc, created_ms, updated_ms) VALUES (?, 'expenses', ?, ?, ?, ?)")
        .bind(1, s.firm).bind(2, eid).bind(3, expense.dump()).bind(4, now).bind(5, now).run();
    repost(s.firm, "expenses", expense);
    tx.commit();
    sendJson(res, 201, {{"success", true}, {"doctor", doc}});
  }));

  server.Delete("/api/doctors/([^/]+)/payouts/([^/]+)", guarded([this](const httplib::Request &req,
                                                                      httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "expenses");
    std::string pid = req.matches[2];
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    json doc = json::parse(docText(s.firm, "doctors", req.matches[1].str(), "doctor"));
    json kept = json::array();
    bool found = false;
    // Rebuilds the list without the payout. A doctor with no `payouts` gives an empty loop and so
    // a 404.
    for (const auto &p : doc.value("payouts", json::array()))
      if (p.is_object() && p.value("id", std::string()) == pid)
        found = true;
      else
        kept.push_back(p);
    if (!found)
      refuse(404, "There is no such payout.", "NOT_FOUND");
    doc["payouts"] = kept;
    storeDoc(s.firm, doc);
    // Unposting comes before the delete because the expense rows are needed to learn their ids. If
    // the expense is already gone, both steps find nothing and the payout is still removed.
    for (const auto &e : docsOf(s.firm, "expenses"))
      if (str(e, "payoutId") == pid)
        unpost(s.firm, str(e, "_id"));
    Stmt(db_.raw(), "DELETE FROM records WHERE shop = ? AND coll = 'expenses' "
                    "AND json_extract(doc, '$.payoutId') = ?")
        .bind(1, s.firm).bind(2, pid).run();
    tx.commit();
    sendJson(res, 200, {{"success", true}, {"doctor", doc}});
  }));
}

} // namespace svc
