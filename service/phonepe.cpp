// PhonePe payments the counter hands over: kept once per PhonePe reference
// per business, each taking PhonePe's newer state, listed by days, and put on
// a bill (which then carries the reference as its transactionRef) or taken
// off it. Only a completed payment goes on a bill; one that turns otherwise
// comes off it again, unless the bill is inside closed books: there it stays,
// in PhonePe's state, for every counter to see until a credit note against
// the bill puts it right.
//
// On a bill the payment is money in: a khata bill is collected by a UPI
// receipt of the payment's day (the payment keeps the receipt's id), a cash
// bill moves to UPI (the payment keeps what the bill was). Off the bill, both
// are undone. So the books never hold cash that went to the bank, and a due
// PhonePe paid is not collected twice.
//
// The rows arrive as the PhonePe window read them. PhonePe's own row shape is
// not known here, so rows are read in the shape of the project's stand-in
// dashboard, in this one place: {id, amount (whole paise), state, at (ISO
// time), vpa, app}. A row without an id or a whole amount is skipped.
#include "books.hpp"
#include "service.hpp"
#include "util.hpp"
#include "vouchers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

namespace svc {

namespace {

using books::num;
using books::str;

constexpr const char *kColl = "phonepe";
constexpr int64_t kDayMs = 24LL * 3600 * 1000;
constexpr double kNothing = 0.004;

double paisa(double v) { return std::round(v * 100) / 100; }

std::string rupees(double v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "₹%.2f", paisa(v));
  return buf;
}

std::string textOf(const json &row, const char *key) {
  auto it = row.find(key);
  if (it == row.end())
    return {};
  if (it->is_string())
    return it->get<std::string>();
  if (it->is_number_integer())
    return std::to_string(it->get<int64_t>());
  return {};
}

std::string stateOf(const json &t) {
  std::string s = textOf(t, "state");
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

bool done(const json &t) { return stateOf(t) == "COMPLETED"; }

// Whether a row's state is news for the payment kept: PhonePe's later word
// wins, but a row still pending (or saying nothing) never takes back a
// payment that has come through or failed.
bool takesOver(const json &kept, const json &row) {
  const std::string was = stateOf(kept), now = stateOf(row);
  if (now.empty() || now == was)
    return false;
  return now != "PENDING" || was.empty();
}

// Looked up by key, never by reading every payment: each has an index of its
// own (made in installPhonePe), kept in step with every write by SQLite.
constexpr const char *kByRef = "SELECT doc FROM records WHERE shop = ? AND coll = 'phonepe' "
                               "AND json_extract(doc, '$.externalId') = ?";
constexpr const char *kOnBill = "SELECT doc FROM records WHERE shop = ? AND coll = 'phonepe' "
                                "AND json_extract(doc, '$.invoice') = ?";
// Paid within the days, or reported otherwise by PhonePe within them: a
// refund of an old payment is news on the day it comes.
constexpr const char *kSince = "SELECT doc FROM (SELECT doc, seq FROM records WHERE shop = ?1 AND coll = 'phonepe' "
                               "AND json_extract(doc, '$.paidAt') >= ?2 UNION SELECT doc, seq FROM records "
                               "WHERE shop = ?1 AND coll = 'phonepe' AND json_extract(doc, '$.reportedAt') >= ?2) ORDER BY seq";
constexpr const char *kNotesOn = "SELECT doc FROM records WHERE shop = ? AND coll = 'credit-notes' "
                                 "AND json_extract(doc, '$.originalInvoiceId') = ? AND json_extract(doc, '$.invoiceId') = ?";

void onNoBill(json &t) {
  t["invoice"] = "";
  t["invoiceNo"] = "";
  t["customerName"] = "";
}

double paidRupees(const json &t) { return paisa(num(t, "amountPaise") / 100); }

std::string billNo(const json &bill) {
  const std::string n = str(bill, "invoiceId");
  return n.empty() ? str(bill, "invoiceNumber") : n;
}

// How the bill was paid at the counter; a bill that says nothing was paid in cash.
std::string wayOf(const json &bill) {
  std::string w = str(bill, "paymentMethod");
  std::transform(w.begin(), w.end(), w.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return w.empty() ? "cash" : w;
}

// The customer as the debtors ledger names them: the name, else the phone.
std::string partyOf(const json &bill) {
  const std::string name = str(bill, "customerName");
  return folded(name).empty() ? str(bill, "customerPhone") : name;
}

// What the payment paid of the bill: on a khata bill what its receipt set
// against it, on any other the bill up to the payment.
double paidOn(const json &t, const json &bill) {
  if (wayOf(bill) != "credit")
    return std::min(paidRupees(t), num(bill, "grandTotal"));
  double paid = 0;
  const std::string receipt = textOf(t, "receipt");
  for (const auto &leg : bill.value("creditPayments", json::array()))
    if (!receipt.empty() && leg.is_object() && str(leg, "voucher") == receipt)
      paid += num(leg, "amount");
  return paisa(paid);
}

int64_t msOf(const json &t, const char *key) {
  auto at = parseIsoTime(textOf(t, key));
  return at ? *at : 0;
}
int64_t paidMs(const json &t) { return msOf(t, "paidAt"); }

// A payment PhonePe took back while its bill stayed as filed (inside closed
// books) is for the owner to put right with a credit note against that bill,
// dated on or after the day PhonePe said so: the first such note is named.
// Worked out on each read, so a note made or deleted since is always seen.
void notePutRight(sqlite3 *db, int64_t firm, json &t) {
  t.erase("putRightBy");
  if (done(t) || textOf(t, "invoice").empty())
    return;
  const std::string since = books::istDay(t.value(t.contains("reportedAt") ? "reportedAt" : "paidAt", json()));
  Stmt q(db, kNotesOn);
  q.bind(1, firm).bind(2, textOf(t, "invoiceNo")).bind(3, textOf(t, "invoice"));
  while (q.step()) {
    const json note = json::parse(q.text(0), nullptr, false);
    if (note.is_object() && books::docDay("credit-notes", note) >= since) {
      t["putRightBy"] = str(note, "creditNoteId");
      return;
    }
  }
}

// One row as the record it would be, or nothing when it cannot be read.
std::optional<json> recordOf(const json &row, int64_t now) {
  if (!row.is_object())
    return std::nullopt;
  const std::string ref = textOf(row, "id");
  if (ref.empty() || ref.size() > 200)
    return std::nullopt;
  auto amount = row.find("amount");
  if (amount == row.end() || !amount->is_number())
    return std::nullopt;
  const double paise = amount->get<double>();
  if (!std::isfinite(paise) || paise < 0 || paise > 1e12 || paise != std::floor(paise))
    return std::nullopt;
  auto at = parseIsoTime(textOf(row, "at"));
  return json{{"externalId", ref},
              {"amountPaise", static_cast<int64_t>(paise)},
              {"state", textOf(row, "state")},
              {"paidAt", isoTime(at ? *at : now)},
              {"payerVpa", textOf(row, "vpa")},
              {"paymentApp", textOf(row, "app")},
              {"customerName", ""},
              {"invoice", ""},
              {"invoiceNo", ""}};
}

int64_t daysOf(const httplib::Request &req) {
  if (!req.has_param("days"))
    return 7;
  const std::string v = req.get_param_value("days");
  int64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size() || n < 1 || n > 366)
    refuseFields("\"days\" must be a whole number from 1 to 366.", {{"days", "\"days\" must be a whole number from 1 to 366."}});
  return n;
}

} // namespace

bool Service::phonePeInClosedBooks(int64_t firm, const json &txn) {
  Stmt q(db_.raw(), "SELECT coll, doc FROM records WHERE shop = ? AND ((coll = 'invoices' AND id = ?) OR "
                    "(coll = 'payments' AND id = ?))");
  q.bind(1, firm).bind(2, textOf(txn, "invoice")).bind(3, textOf(txn, "receipt"));
  while (q.step())
    if (inClosedBooks(firm, q.text(0), json::parse(q.text(1))))
      return true;
  return false;
}

void Service::fileReceipt(int64_t book, json &receipt) {
  receipt["voucherNo"] = numberPaper(book, "receipt", "");
  fileDoc(book, "payments", receipt);
  allocate(book, receipt);
  storeDoc(book, receipt);
}

std::string Service::phonePeOnBill(int64_t firm, json &txn, json &bill) {
  const std::string no = billNo(bill), way = wayOf(bill);
  const double amount = paidRupees(txn);
  if (way == "split")
    refuse(409, "Bill " + no + " was paid part cash, part UPI at the counter — a PhonePe payment cannot go on it. "
                "Put this payment on the bill it paid, or correct the bill's payment first.",
           "SPLIT_BILL");
  // A cash bill paid by PhonePe instead (a rider's delivery): only for its whole cash part.
  const double cash = bill.contains("paidAmount") ? num(bill, "paidAmount") : num(bill, "grandTotal");
  if (way == "cash" && books::cents(cash) != books::cents(amount))
    refuse(409, "Bill " + no + " took " + rupees(cash) + " in cash and this PhonePe payment is " + rupees(amount) +
                    " — only a payment of the same amount moves a cash bill to UPI. Put it on the bill it paid, or "
                    "correct the bill first.",
           "NOT_THE_BILLS_AMOUNT");
  // A khata bill is collected on the payment's own day, which the books must still be open on.
  const std::string day = books::istDay(txn.value("paidAt", json()));
  if (way == "credit" && inClosedBooks(firm, "payments", json{{"date", day}}))
    refuse(409, "This PhonePe payment came on " + books::dayWords(day) + ", inside the closed books, so it cannot "
                "collect bill " + no + " on that day. Collect the bill with a receipt dated today, or ask the owner "
                "to reopen the books.",
           "BOOKS_CLOSED");
  bill["transactionRef"] = textOf(txn, "externalId");
  if (way == "cash") {
    txn["movedToUpi"] = {{"paymentMethod", bill.value("paymentMethod", json())}, {"account", bill.value("account", json())}};
    bill["paymentMethod"] = "upi";
    // The cash account named at the counter is not where this money went.
    bill.erase("account");
  }
  storeDoc(firm, bill);
  if (way == "cash")
    return no + " moved to UPI — " + rupees(amount) + " paid by PhonePe";
  if (way != "credit")
    return rupees(amount) + " by PhonePe put on " + no;

  const std::string ref = textOf(txn, "externalId"), party = partyOf(bill);
  json receipt = {{"direction", "received"}, {"partyKind", "customer"}, {"partyName", party},
                  {"partyPhone", str(bill, "customerPhone")}, {"method", "upi"}, {"amount", amount},
                  {"date", day}, {"reference", ref}, {"note", "PhonePe " + ref},
                  {"allocations", json::array({{{"kind", "invoice"}, {"bill", str(bill, "_id")}, {"billNo", no},
                                                {"amount", std::min(amount, vouchers::dueOn(true, bill))}}})}};
  fileReceipt(firm, receipt);
  txn["receipt"] = receipt["_id"];
  const double held = num(receipt, "unallocated"), collected = paisa(amount - held);
  std::string words = collected > kNothing ? rupees(collected) + " collected on " + no + " by PhonePe" : "Nothing was owed on " + no;
  if (held > kNothing)
    words += (collected > kNothing ? ", " : " — ") + rupees(held) + " held for " + party;
  return words;
}

void Service::phonePeOffBill(int64_t firm, json &txn, bool failed) {
  const std::string bill = textOf(txn, "invoice"), ref = textOf(txn, "externalId");
  if (const std::string id = textOf(txn, "receipt"); !id.empty()) {
    Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'payments' AND id = ?");
    q.bind(1, firm).bind(2, id);
    // A receipt deleted by hand meanwhile has nothing left to undo.
    if (q.step()) {
      const json receipt = json::parse(q.text(0));
      const std::string no = str(receipt, "voucherNo");
      // Money PhonePe says never came is taken back wherever it went; the chemist's own change is asked first.
      if (!failed && inClosedBooks(firm, "payments", receipt))
        refuse(409, "PhonePe payment " + ref + " was collected by receipt " + no + " of " +
                        books::dayWords(books::istDay(receipt.value("date", json()))) +
                        ", inside the closed books — it stays where it is. Put it right with a note dated today, "
                        "or ask the owner to reopen the books.",
               "BOOKS_CLOSED");
      for (const auto &a : receipt.value("allocations", json::array()))
        if (!failed && a.is_object() && str(a, "bill") != bill)
          refuse(409, rupees(num(a, "amount")) + " of PhonePe payment " + ref + " was held for " +
                          str(receipt, "partyName") + " and has since gone on bill " + str(a, "billNo") +
                          " — take it off that bill first, then take the payment off.",
                 "HELD_MONEY_SPENT");
      unallocate(firm, receipt);
      unpost(firm, id);
      Stmt(db_.raw(), "DELETE FROM records WHERE shop = ? AND coll = 'payments' AND id = ?").bind(1, firm).bind(2, id).run();
    }
    txn.erase("receipt");
  }
  if (!bill.empty()) {
    // A bill deleted meanwhile has nothing to drop: the payment comes off all the same.
    Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'invoices' AND id = ?");
    q.bind(1, firm).bind(2, bill);
    if (q.step()) {
      json was = json::parse(q.text(0));
      if (textOf(was, "transactionRef") == ref) {
        was.erase("transactionRef");
        // A cash bill moved to UPI for this payment goes back as it was.
        const json moved = txn.value("movedToUpi", json());
        if (moved.is_object() && wayOf(was) == "upi") {
          for (const char *k : {"paymentMethod", "account"}) {
            if (moved[k].is_null())
              was.erase(k);
            else
              was[k] = moved[k];
          }
        }
        storeDoc(firm, was);
      }
    }
  }
  txn.erase("movedToUpi");
  onNoBill(txn);
}

bool Service::freePhonePe(int64_t firm, const std::string &billId, const std::string &keep) {
  std::vector<json> on;
  Stmt q(db_.raw(), kOnBill);
  q.bind(1, firm).bind(2, billId);
  while (q.step())
    on.push_back(json::parse(q.text(0)));
  bool collected = false;
  for (auto &t : on) {
    if (textOf(t, "_id") == keep)
      continue;
    collected = collected || t.contains("receipt") || t.contains("movedToUpi");
    phonePeOffBill(firm, t);
    storeDoc(firm, t);
  }
  return collected;
}

void Service::guardPaidByPhonePe(int64_t book, json &receipt) {
  if (str(receipt, "direction") != "received" || !receipt.contains("allocations") || !receipt["allocations"].is_array() ||
      receipt["allocations"].empty())
    return;
  json kept = json::array();
  std::string paid;
  size_t cut = 0;
  for (const auto &a : receipt["allocations"]) {
    Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'invoices' AND id = ?");
    q.bind(1, book).bind(2, a.is_object() ? str(a, "bill") : std::string());
    const json bill = q.step() ? json::parse(q.text(0)) : json();
    const bool owes = bill.is_object() && wayOf(bill) == "credit" && vouchers::dueOn(true, bill) > kNothing;
    std::string by;
    if (bill.is_object() && !owes) {
      Stmt on(db_.raw(), kOnBill);
      on.bind(1, book).bind(2, str(bill, "_id"));
      while (by.empty() && on.step()) {
        const json t = json::parse(on.text(0));
        if (done(t) && paidOn(t, bill) > kNothing)
          by = billNo(bill) + " was paid " + rupees(paidOn(t, bill)) + " by PhonePe (" + textOf(t, "externalId") + ")";
      }
    }
    if (by.empty()) {
      kept.push_back(a);
      continue;
    }
    paid += (paid.empty() ? "" : "; ") + by;
    ++cut;
  }
  if (kept.empty())
    refuse(409, paid + " — nothing is owed on " + (cut == 1 ? "it." : "them."), "PAID_BY_PHONEPE");
  receipt["allocations"] = kept;
}

void Service::installPhonePe(httplib::Server &server) {
  {
    std::lock_guard<std::mutex> lock(db_.mutex());
    db_.exec("CREATE INDEX IF NOT EXISTS records_phonepe_ref ON records(shop, json_extract(doc, '$.externalId')) "
             "WHERE coll = 'phonepe'");
    db_.exec("CREATE INDEX IF NOT EXISTS records_phonepe_bill ON records(shop, json_extract(doc, '$.invoice')) "
             "WHERE coll = 'phonepe'");
    db_.exec("CREATE INDEX IF NOT EXISTS records_phonepe_paid ON records(shop, json_extract(doc, '$.paidAt')) "
             "WHERE coll = 'phonepe'");
    db_.exec("CREATE INDEX IF NOT EXISTS records_phonepe_reported ON records(shop, json_extract(doc, '$.reportedAt')) "
             "WHERE coll = 'phonepe'");
  }

  // Answers {rows: every payment new or changed by this batch, as kept now,
  // takenOff: those that came off a bill because they did not come through,
  // and onClosedBooks: those that did not come through on a bill inside
  // closed books, which stays as filed}.
  post(server, "/api/phonepe/sync", guarded([this](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "billing");
    json body = bodyObject(req);
    if (!body.contains("rows") || !body["rows"].is_array())
      refuseFields("\"rows\" must be a list.", {{"rows", "\"rows\" must be a list."}});
    const int64_t now = nowMs();
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    json fresh = json::array(), takenOff = json::array(), onClosedBooks = json::array();
    std::map<std::string, size_t> answered; // reference → its place in `fresh`
    Stmt byRef(db_.raw(), kByRef);
    for (const auto &row : body["rows"]) {
      std::optional<json> rec = recordOf(row, now);
      if (!rec)
        continue;
      const std::string ref = (*rec)["externalId"];
      byRef.reset();
      byRef.bind(1, s.firm).bind(2, ref);
      json kept;
      if (!byRef.step()) {
        fileDoc(s.firm, kColl, *rec);
        kept = std::move(*rec);
      } else {
        kept = json::parse(byRef.text(0));
        if (!takesOver(kept, *rec))
          continue;
        // The amount stays as first kept: only the state is PhonePe's news, and when it came.
        kept["state"] = (*rec)["state"];
        kept["reportedAt"] = isoTime(now);
        if (!done(kept) && !textOf(kept, "invoice").empty()) {
          const json news = {{"_id", kept["_id"]}, {"externalId", ref}, {"amountPaise", kept["amountPaise"]},
                             {"state", kept["state"]}, {"invoice", kept["invoice"]}, {"invoiceNo", kept["invoiceNo"]}};
          // A bill inside closed books is not changed by hand either: it stays
          // as filed, still naming the payment, and the shop is told.
          if (phonePeInClosedBooks(s.firm, kept))
            onClosedBooks.push_back(news);
          else {
            takenOff.push_back(news);
            phonePeOffBill(s.firm, kept, true);
          }
        }
        storeDoc(s.firm, kept);
      }
      // One answer per reference, as it stands after the whole batch.
      auto [at, first] = answered.emplace(ref, fresh.size());
      if (first)
        fresh.push_back(std::move(kept));
      else
        fresh[at->second] = std::move(kept);
    }
    for (auto &t : fresh)
      notePutRight(db_.raw(), s.firm, t);
    tx.commit();
    sendJson(res, 200, {{"rows", fresh}, {"takenOff", takenOff}, {"onClosedBooks", onClosedBooks}});
  }));

  server.Get("/api/phonepe/transactions", guarded([this](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "billing");
    const int64_t since = nowMs() - daysOf(req) * kDayMs;
    const bool completed = req.get_param_value("completed") == "1";
    const bool unattached = req.get_param_value("unattached") == "1";
    // One payment by its PhonePe reference, whatever its day or state.
    if (req.has_param("ref")) {
      json found = json::array();
      {
        std::lock_guard<std::mutex> lock(db_.mutex());
        Stmt q(db_.raw(), kByRef);
        q.bind(1, s.firm).bind(2, req.get_param_value("ref"));
        if (q.step()) {
          found.push_back(json::parse(q.text(0)));
          notePutRight(db_.raw(), s.firm, found.back());
        }
      }
      sendJson(res, 200, {{"transactions", found}});
      return;
    }
    // Only the days asked are read: every paidAt is kept in the one ISO shape, so its text orders it.
    std::vector<std::string> texts;
    // A counter's page asks what changed since its last look, each with its own
    // cursor, so that a payment filed by another counter's window reaches it too.
    const std::string changed = req.get_param_value("changedSince");
    int64_t cursor = nowMs();
    {
      std::lock_guard<std::mutex> lock(db_.mutex());
      if (req.has_param("changedSince")) {
        const bool number = !changed.empty() && changed.size() < 16 && changed.find_first_not_of("0123456789") == std::string::npos;
        Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'phonepe' AND updated_ms >= ?");
        q.bind(1, s.firm).bind(2, number ? std::stoll(changed) : cursor + 1);
        while (q.step())
          texts.push_back(q.text(0));
      } else {
        Stmt q(db_.raw(), kSince);
        q.bind(1, s.firm).bind(2, isoTime(since));
        while (q.step())
          texts.push_back(q.text(0));
      }
    }
    std::vector<json> shown;
    for (const auto &text : texts) {
      json t = json::parse(text);
      if ((paidMs(t) < since && msOf(t, "reportedAt") < since) || (completed && !done(t)) ||
          (unattached && !textOf(t, "invoice").empty()))
        continue;
      shown.push_back(std::move(t));
    }
    {
      std::lock_guard<std::mutex> lock(db_.mutex());
      for (auto &t : shown)
        notePutRight(db_.raw(), s.firm, t);
    }
    std::stable_sort(shown.begin(), shown.end(), [](const json &a, const json &b) { return paidMs(a) > paidMs(b); });
    sendJson(res, 200, {{"transactions", shown}, {"cursor", std::to_string(cursor)}});
  }));

  post(server, "/api/phonepe/attach", guarded([this](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "billing");
    json body = bodyObject(req);
    const std::string txnId = textOf(body, "txnId");
    if (txnId.empty())
      refuseFields("Say which PhonePe payment (\"txnId\").", {{"txnId", "Say which PhonePe payment (\"txnId\")."}});
    const bool takeOff = !body.contains("invoiceId") || body["invoiceId"].is_null();
    if (!takeOff && textOf(body, "invoiceId").empty())
      refuseFields("\"invoiceId\" must be a bill's id, or null to take the payment off its bill.",
                   {{"invoiceId", "\"invoiceId\" must be a bill's id, or null to take the payment off its bill."}});
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    json txn = json::parse(docText(s.firm, kColl, txnId, "PhonePe payment"));
    const std::string ref = textOf(txn, "externalId");
    if (!takeOff && !done(txn)) {
      const std::string state = textOf(txn, "state");
      refuse(409, "Only money that came in goes on a bill: this PhonePe payment is " +
                      (state.empty() ? std::string("not completed") : state) + ".",
             "NOT_COMPLETED");
    }
    json bill;
    if (!takeOff)
      bill = json::parse(docText(s.firm, "invoices", textOf(body, "invoiceId"), "bill"));
    const std::string billId = takeOff ? "" : textOf(bill, "_id");
    // Both the bill it goes on and the bill it comes off are changed: neither inside closed books.
    if (!takeOff)
      guardBooks(s.firm, "invoices", &bill, nullptr);
    if (const std::string on = textOf(txn, "invoice"); !on.empty()) {
      Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'invoices' AND id = ?");
      q.bind(1, s.firm).bind(2, on);
      if (q.step()) {
        const json was = json::parse(q.text(0));
        guardBooks(s.firm, "invoices", &was, nullptr);
      }
    }
    // A payment on a bill moves only when asked to by name (Settings → PhonePe shows where it is).
    const bool move = body.contains("move") && body["move"].is_boolean() && body["move"].get<bool>();
    const std::string onBill = textOf(txn, "invoice");
    bool standing = false;
    if (!move && !takeOff && !onBill.empty() && onBill != billId) {
      Stmt q(db_.raw(), "SELECT 1 FROM records WHERE shop = ? AND coll = 'invoices' AND id = ?");
      q.bind(1, s.firm).bind(2, onBill);
      standing = q.step();
    }
    if (standing)
      refuse(409, "This PhonePe payment is already on bill " + textOf(txn, "invoiceNo") +
                      " — it stays there. To move it to another bill, use Settings → PhonePe.",
             "ON_ANOTHER_BILL");

    // Already on this bill: it has collected it, and stays.
    if (!takeOff && onBill == billId) {
      sendJson(res, 200, {{"transaction", txn}, {"transactionRef", ref}, {"billsChanged", false},
                          {"message", "PhonePe " + rupees(paidRupees(txn)) + " is on " + billNo(bill) + " already"}});
      return;
    }
    // Where it was, what it collected is undone; `billsChanged` tells the page the dues moved.
    bool billsChanged = txn.contains("receipt") || txn.contains("movedToUpi");
    std::string words = "PhonePe " + rupees(paidRupees(txn)) +
                        (onBill.empty() ? std::string(" is on no bill") : " taken off " + textOf(txn, "invoiceNo"));
    phonePeOffBill(s.firm, txn);
    if (!billId.empty()) {
      // A bill carries one reference: whatever payment it carried before comes off it.
      billsChanged = freePhonePe(s.firm, billId, txnId) || billsChanged;
      bill = json::parse(docText(s.firm, "invoices", billId, "bill"));
      billsChanged = billsChanged || wayOf(bill) == "credit" || wayOf(bill) == "cash";
      words = phonePeOnBill(s.firm, txn, bill);
      txn["invoice"] = billId;
      txn["invoiceNo"] = billNo(bill);
      txn["customerName"] = textOf(bill, "customerName");
    }
    storeDoc(s.firm, txn);
    tx.commit();
    sendJson(res, 200, {{"transaction", txn}, {"transactionRef", takeOff ? json(nullptr) : json(ref)},
                        {"billsChanged", billsChanged}, {"message", words}});
  }));
}

} // namespace svc
