// Party cards and purchases: a card filed twice is the card on file, and money
// paid against a filed purchase joins its payment log.
#include "books.hpp"
#include "gate.hpp"
#include "service.hpp"
#include "util.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace svc {

namespace {

std::string trimmed(const std::string &s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos)
    return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string textField(const json &doc, const char *key) {
  auto it = doc.find(key);
  return it != doc.end() && it->is_string() ? it->get<std::string>() : "";
}

std::string digitsOf(const std::string &s) {
  std::string d;
  for (char c : s)
    if (c >= '0' && c <= '9')
      d += c;
  return d;
}

// Every card that does not say "customer" is a supplier, as cards were before customers joined.
bool isCustomer(const json &doc) { return lower(trimmed(textField(doc, "type"))) == "customer"; }

using gate::paisa;

double numberField(const json &doc, const char *key) {
  auto it = doc.find(key);
  return it != doc.end() && it->is_number() ? it->get<double>() : 0.0;
}

// One payment row as filed; a refusal names what is wrong with it.
json legOf(const json &raw, const json &fallbackNote) {
  if (!raw.is_object())
    refuseFields("Each of \"legs\" must be an object.", {{"legs", "Each of \"legs\" must be an object."}});
  auto amount = raw.find("amount");
  if (amount == raw.end() || !amount->is_number() || !(amount->get<double>() > 0.004))
    refuseFields("\"amount\" must be a number above 0.", {{"amount", "\"amount\" must be a number above 0."}});
  json leg = {{"method", "cash"}, {"amount", paisa(amount->get<double>())}};
  for (const char *k : {"method", "ref", "account", "date", "note"}) {
    auto it = raw.find(k);
    if (it == raw.end() || it->is_null())
      continue;
    if (!it->is_string())
      refuseFields(std::string("\"") + k + "\" must be text.", {{k, std::string("\"") + k + "\" must be text."}});
    std::string v = trimmed(it->get<std::string>());
    if (std::string(k) == "ref")
      v = v.substr(0, 80);
    // A payment's day is a day, kept as the day the books post it on.
    if (std::string(k) == "date" && !v.empty()) {
      guardDay(json(v), "date");
      v = books::istDay(json(v));
    }
    if (!v.empty())
      leg[k] = v;
  }
  if (!leg.contains("note") && fallbackNote.is_string() && !trimmed(fallbackNote.get<std::string>()).empty())
    leg["note"] = trimmed(fallbackNote.get<std::string>());
  return leg;
}

} // namespace

// A distributor's bill is filed once: the same bill number from the same
// distributor (any case, any kind of space) is the bill already on file.
void Service::guardPurchaseOnce(int64_t book, const json &doc) {
  const std::string number = books::str(doc, "billNo"), vendor = folded(books::str(doc, "vendorName"));
  const std::string key = gate::billNumberKey(number);
  if (key.empty() || vendor.empty() || key == gate::billNumberKey("OPENING"))
    return;
  Stmt q(db_.raw(), "SELECT id, json_extract(doc, '$.billNo'), json_extract(doc, '$.vendorName'), "
                    "json_extract(doc, '$.purchaseNo'), json_extract(doc, '$.grandTotal') FROM records "
                    "WHERE shop = ? AND coll = 'purchases' AND id <> ?");
  q.bind(1, book).bind(2, books::str(doc, "_id"));
  while (q.step()) {
    if (gate::billNumberKey(q.text(1)) != key || folded(q.text(2)) != vendor)
      continue;
    char total[48];
    std::snprintf(total, sizeof total, "₹%.2f", gate::paisa(std::atof(q.text(4).c_str())));
    const std::string serial = q.text(3);
    refuse(409, "Bill " + number + " of " + books::str(doc, "vendorName") + " is already filed" +
                    (serial.empty() ? std::string(" (") : " (" + serial + ", ") + total +
                    ") — it is not filed again. Open it under Purchases to correct it.",
           "PURCHASE_ON_FILE");
  }
}

json Service::vendorOnFile(int64_t shop, const json &body) {
  std::string name = lower(trimmed(textField(body, "name")));
  if (name.empty())
    return nullptr;
  bool customer = isCustomer(body);
  std::string phone = digitsOf(textField(body, "phone"));
  Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'vendors' ORDER BY seq");
  q.bind(1, shop);
  while (q.step()) {
    json doc = json::parse(q.text(0), nullptr, false);
    if (!doc.is_object() || isCustomer(doc) != customer ||
        lower(trimmed(textField(doc, "name"))) != name)
      continue;
    std::string theirs = digitsOf(textField(doc, "phone"));
    // Two of one name with their own numbers are two parties.
    if (phone.empty() || theirs.empty() || phone == theirs)
      return doc;
  }
  return nullptr;
}

void Service::installPurchases(httplib::Server &server) {
  // The serial the next purchase will get, taking none.
  server.Get("/api/purchases/peek-number", guarded([this](const httplib::Request &req,
                                                          httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "purchase");
    std::lock_guard<std::mutex> lock(db_.mutex());
    json n = numberingOf(s.firm);
    sendJson(res, 200, {{"success", true}, {"purchaseNo", peekPurchase(s.firm, n)}});
  }));

  post(server, "/api/purchases/([^/]+)/payment", guarded([this](const httplib::Request &req,
                                                                 httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "purchase");
    json body = bodyObject(req);
    json note = body.value("note", json());
    json legs = json::array();
    if (auto given = body.find("legs"); given != body.end()) {
      if (!given->is_array() || given->empty())
        refuseFields("\"legs\" must be a list of payments.", {{"legs", "\"legs\" must be a list of payments."}});
      for (const auto &raw : *given)
        legs.push_back(legOf(raw, note));
    } else {
      json one = {{"amount", body.value("amount", json())}};
      if (body.contains("paymentMethod"))
        one["method"] = body["paymentMethod"];
      if (body.contains("ref"))
        one["ref"] = body["ref"];
      legs.push_back(legOf(one, note));
    }

    std::string id = req.matches[1];
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    json doc = json::parse(docText(s.firm, "purchases", id, "purchase"));
    if (!doc.contains("payments") || !doc["payments"].is_array())
      doc["payments"] = json::array();
    // The same payment sent again (a retry after a lost answer) is answered as filed.
    const std::string ref = books::str(body, "clientRef");
    if (!ref.empty())
      for (const auto &leg : doc["payments"])
        if (leg.is_object() && books::str(leg, "clientRef") == ref) {
          sendJson(res, 200, {{"success", true}, {"purchase", doc}});
          return;
        }
    int64_t now = nowMs();
    double paid = numberField(doc, "paidAmount");
    for (auto &leg : legs) {
      leg["at"] = isoTime(now);
      if (!ref.empty())
        leg["clientRef"] = ref;
    }
    guardPurchasePayments(s.firm, doc, legs, 0);
    for (auto &leg : legs) {
      paid += leg["amount"].get<double>();
      doc["payments"].push_back(leg);
    }
    doc["paidAmount"] = paisa(paid);
    if (auto was = parseIsoTime(doc.value("updatedAt", std::string())); was && now <= *was)
      now = *was + 1;
    doc["updatedAt"] = isoTime(now);
    std::string text = doc.dump(-1, ' ', false, json::error_handler_t::replace);
    Stmt(db_.raw(), "UPDATE records SET doc = ?, updated_ms = ? WHERE shop = ? AND coll = 'purchases' AND id = ?")
        .bind(1, text).bind(2, now).bind(3, s.firm).bind(4, id).run();
    // Money paid out is in the books with the payment, not at the next correction.
    repost(s.firm, "purchases", doc);
    tx.commit();
    sendRaw(res, 200, "{\"success\":true,\"purchase\":" + text + "}");
  }));
}

} // namespace svc
