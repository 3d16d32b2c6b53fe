// PhonePe payments the counter hands over: kept once per PhonePe reference
// per business, listed by days, and put on a bill (which then carries the
// reference as its transactionRef) or taken off it.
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
#include <set>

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

bool done(const json &t) {
  std::string s = textOf(t, "state");
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s == "COMPLETED";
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

void Service::installPhonePe(httplib::Server &server) {
  post(server, "/api/phonepe/sync", guarded([this](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "billing");
    json body = bodyObject(req);
    if (!body.contains("rows") || !body["rows"].is_array())
      refuseFields("\"rows\" must be a list.", {{"rows", "\"rows\" must be a list."}});
    const int64_t now = nowMs();
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    std::set<std::string> kept;
    for (const auto &t : docsOf(s.firm, kColl))
      kept.insert(textOf(t, "externalId"));
    json fresh = json::array();
    for (const auto &row : body["rows"]) {
      std::optional<json> rec = recordOf(row, now);
      if (!rec || !kept.insert((*rec)["externalId"].get<std::string>()).second)
        continue;
      fileDoc(s.firm, kColl, *rec);
      fresh.push_back(std::move(*rec));
    }
    tx.commit();
    sendJson(res, 200, {{"rows", fresh}});
  }));

  server.Get("/api/phonepe/transactions", guarded([this](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "billing");
    const int64_t since = nowMs() - daysOf(req) * kDayMs;
    const bool completed = req.get_param_value("completed") == "1";
    const bool unattached = req.get_param_value("unattached") == "1";
    std::vector<json> all;
    {
      std::lock_guard<std::mutex> lock(db_.mutex());
      all = docsOf(s.firm, kColl);
    }
    std::vector<json> shown;
    for (auto &t : all) {
      if (paidMs(t) < since || (completed && !done(t)) || (unattached && !textOf(t, "invoice").empty()))
        continue;
      shown.push_back(std::move(t));
    }
    std::stable_sort(shown.begin(), shown.end(), [](const json &a, const json &b) { return paidMs(a) > paidMs(b); });
    sendJson(res, 200, {{"transactions", shown}});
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
    json bill;
    if (!takeOff)
      bill = json::parse(docText(s.firm, "invoices", textOf(body, "invoiceId"), "bill"));
    const std::string billId = takeOff ? "" : textOf(bill, "_id");

    // A bill carries one reference: whatever payment it carried before comes off it.
    auto offBill = [&](const std::string &id) {
      if (id.empty())
        return;
      json was = json::parse(docText(s.firm, "invoices", id, "bill"));
      if (textOf(was, "transactionRef") == ref) {
        was.erase("transactionRef");
        storeDoc(s.firm, was);
      }
    };
    offBill(textOf(txn, "invoice"));
    for (auto &other : docsOf(s.firm, kColl)) {
      if (billId.empty() || textOf(other, "_id") == txnId || textOf(other, "invoice") != billId)
        continue;
      other["invoice"] = "";
      other["invoiceNo"] = "";
      other["customerName"] = "";
      storeDoc(s.firm, other);
    }
    if (takeOff) {
      txn["invoice"] = "";
      txn["invoiceNo"] = "";
      txn["customerName"] = "";
    } else {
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
