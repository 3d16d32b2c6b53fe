// PhonePe payments the counter hands over: kept once per PhonePe reference
// per business, each taking PhonePe's newer state, listed by days, and put on
// a bill (which then carries the reference as its transactionRef) or taken
// off it. Only a completed payment goes on a bill; one that turns otherwise
// comes off it again, unless the bill is inside closed books.
//
// The rows arrive as the PhonePe window read them. PhonePe's own row shape is
// not known here, so rows are read in the shape of the project's stand-in
// dashboard, in this one place: {id, amount (whole paise), state, at (ISO
// time), vpa, app}. A row without an id or a whole amount is skipped.
#include "service.hpp"
#include "util.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

namespace svc {

namespace {

constexpr const char *kColl = "phonepe";
constexpr int64_t kDayMs = 24LL * 3600 * 1000;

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
constexpr const char *kPaidSince = "SELECT doc FROM records WHERE shop = ? AND coll = 'phonepe' "
                                   "AND json_extract(doc, '$.paidAt') >= ? ORDER BY seq";

void onNoBill(json &t) {
  t["invoice"] = "";
  t["invoiceNo"] = "";
  t["customerName"] = "";
}

int64_t paidMs(const json &t) {
  auto at = parseIsoTime(textOf(t, "paidAt"));
  return at ? *at : 0;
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

bool Service::billInClosedBooks(int64_t firm, const std::string &billId) {
  Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'invoices' AND id = ?");
  q.bind(1, firm).bind(2, billId);
  return q.step() && inClosedBooks(firm, "invoices", json::parse(q.text(0)));
}

void Service::phonePeOffBill(int64_t firm, json &txn) {
  const std::string bill = textOf(txn, "invoice");
  if (!bill.empty()) {
    // A bill deleted meanwhile has nothing to drop: the payment comes off all the same.
    Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'invoices' AND id = ?");
    q.bind(1, firm).bind(2, bill);
    if (q.step()) {
      json was = json::parse(q.text(0));
      if (textOf(was, "transactionRef") == textOf(txn, "externalId")) {
        was.erase("transactionRef");
        storeDoc(firm, was);
      }
    }
  }
  onNoBill(txn);
}

void Service::freePhonePe(int64_t firm, const std::string &billId, const std::string &keep) {
  std::vector<json> on;
  Stmt q(db_.raw(), kOnBill);
  q.bind(1, firm).bind(2, billId);
  while (q.step())
    on.push_back(json::parse(q.text(0)));
  for (auto &t : on) {
    if (textOf(t, "_id") == keep)
      continue;
    onNoBill(t);
    storeDoc(firm, t);
  }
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
        // The amount stays as first kept: only the state is PhonePe's news.
        kept["state"] = (*rec)["state"];
        if (!done(kept) && !textOf(kept, "invoice").empty()) {
          const json news = {{"_id", kept["_id"]}, {"externalId", ref}, {"amountPaise", kept["amountPaise"]},
                             {"state", kept["state"]}, {"invoice", kept["invoice"]}, {"invoiceNo", kept["invoiceNo"]}};
          // A bill inside closed books is not changed by hand either: it stays
          // as filed, still naming the payment, and the shop is told.
          if (billInClosedBooks(s.firm, textOf(kept, "invoice")))
            onClosedBooks.push_back(news);
          else {
            takenOff.push_back(news);
            phonePeOffBill(s.firm, kept);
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
        if (q.step())
          found.push_back(json::parse(q.text(0)));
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
        Stmt q(db_.raw(), kPaidSince);
        q.bind(1, s.firm).bind(2, isoTime(since));
        while (q.step())
          texts.push_back(q.text(0));
      }
    }
    std::vector<json> shown;
    for (const auto &text : texts) {
      json t = json::parse(text);
      if (paidMs(t) < since || (completed && !done(t)) || (unattached && !textOf(t, "invoice").empty()))
        continue;
      shown.push_back(std::move(t));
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

    // A bill carries one reference: whatever payment it carried before comes off it.
    phonePeOffBill(s.firm, txn);
    if (!billId.empty()) {
      freePhonePe(s.firm, billId, txnId);
      bill = json::parse(docText(s.firm, "invoices", billId, "bill"));
      bill["transactionRef"] = ref;
      storeDoc(s.firm, bill);
      std::string number = textOf(bill, "invoiceId");
      txn["invoice"] = billId;
      txn["invoiceNo"] = number.empty() ? textOf(bill, "invoiceNumber") : number;
      txn["customerName"] = textOf(bill, "customerName");
    }
    storeDoc(s.firm, txn);
    tx.commit();
    sendJson(res, 200, {{"transaction", txn}, {"transactionRef", takeOff ? json(nullptr) : json(ref)}});
  }));
}

} // namespace svc
