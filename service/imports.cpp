// Many records at once: new medicines in one request, and past sale bills
// filed by their own numbers, each once however often the sheet is sent.
#include "books.hpp"
#include "service.hpp"
#include "util.hpp"

#include <cmath>

namespace svc {

namespace {

bool blank(const std::string &s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

// Why a medicine cannot be filed, or empty.
std::string productFault(const json &p) {
  if (!p.is_object())
    return "not a medicine record";
  if (!p.contains("name") || !p["name"].is_string() || blank(p["name"].get<std::string>()))
    return "no name";
  if (p.contains("extra") && !p["extra"].is_null() && !p["extra"].is_object())
    return "\"extra\" must be an object";
  return "";
}

// An imported bill as the counter's bills are kept: its own number, and the
// tax inside its lines worked out from each line's rate.
json billOf(const json &in, const std::string &when) {
  json doc = json::object();
  for (const char *k : {"invoiceId", "customerName", "customerPhone", "paymentMethod", "clientRef"})
    doc[k] = books::str(in, k);
  doc["invoiceNumber"] = doc["invoiceId"];
  doc["app"] = "pharmacy";
  doc["source"] = "import";
  std::string day = books::str(in, "date");
  doc["date"] = blank(day) ? when : day;
  json items = in.contains("items") && in["items"].is_array() ? in["items"] : json::array();
  double gst = 0;
  for (const auto &it : items) {
    if (!it.is_object())
      continue;
    double rate = books::num(it, "gstRate");
    if (rate > 0 && books::str(it, "gstType") == "include")
      gst += books::num(it, "total") * rate / (100 + rate);
  }
  doc["items"] = items;
  doc["subtotal"] = books::num(in, "subtotal");
  doc["grandTotal"] = books::num(in, "grandTotal");
  doc["paidAmount"] = books::num(in, "paidAmount");
  doc["gst"] = std::round(gst * 100) / 100;
  return doc;
}

} // namespace

void Service::installImports(httplib::Server &server) {
  post(server, "/api/products/bulk", guarded([this](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "items_edit");
    json body = bodyObject(req);
    if (!body.contains("products") || !body["products"].is_array())
      refuseFields("\"products\" must be a list.", {{"products", "\"products\" must be a list."}});
    json made = json::array(), refused = json::array();
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    int64_t now = nowMs();
    for (const auto &p : body["products"]) {
      std::string fault = productFault(p);
      if (fault.empty())
        try {
          guardProduct(p);
        } catch (const Refusal &r) {
          fault = r.message;
        }
      if (!fault.empty()) {
        refused.push_back({{"name", p.is_object() ? books::str(p, "name") : ""}, {"reason", fault}});
        continue;
      }
      json doc = json::object();
      for (const auto &[k, v] : p.items())
        if (k != "_id" && k != "id" && k != "createdAt" && k != "updatedAt")
          doc[k] = v;
      std::string id = randomHex(12);
      doc["_id"] = id;
      doc["id"] = id;
      doc["createdAt"] = isoTime(now);
      doc["updatedAt"] = isoTime(now);
      Stmt(db_.raw(), "INSERT INTO records (shop, coll, id, doc, created_ms, updated_ms) "
                      "VALUES (?, 'products', ?, ?, ?, ?)")
          .bind(1, s.firm).bind(2, id).bind(3, doc.dump(-1, ' ', false, json::error_handler_t::replace))
          .bind(4, now).bind(5, now).run();
      recordStock(s.firm, nullptr, doc, now);
      made.push_back({{"_id", id}, {"name", doc["name"]}});
    }
    tx.commit();
    sendJson(res, 200, {{"success", true}, {"products", made}, {"refused", refused},
                        {"count", static_cast<int64_t>(made.size())}});
  }));

  // Past sales are a record: they take no number from the counter and move no stock.
  post(server, "/api/import/vyapar", guarded([this](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "billing");
    json body = bodyObject(req);
    if (!body.contains("invoices") || !body["invoices"].is_array())
      refuseFields("\"invoices\" must be a list.", {{"invoices", "\"invoices\" must be a list."}});
    const bool correct = body.value("updateExisting", false) == true;
    int64_t filed = 0, corrected = 0;
    json skipped = json::array();
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    for (const auto &in : body["invoices"]) {
      if (!in.is_object())
        continue;
      std::string number = books::str(in, "invoiceId");
      std::string ref = books::str(in, "clientRef");
      if (blank(ref))
        ref = "bulk-" + number;
      if (blank(number)) {
        skipped.push_back("A bill with no number was not filed.");
        continue;
      }
      int64_t now = nowMs();
      json doc = billOf(in, isoTime(now));
      doc["clientRef"] = ref;
      Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'invoices' AND client_ref = ?");
      q.bind(1, s.firm).bind(2, ref);
      if (q.step()) {
        if (!correct)
          continue;
        json was = json::parse(q.text(0));
        for (const char *k : {"_id", "id", "createdAt", "updatedAt"})
          if (was.contains(k))
            doc[k] = was[k];
        try {
          guardBooks(s.firm, "invoices", &was, &doc);
          guardBill(s.firm, doc, &was);
        } catch (const Refusal &r) {
          skipped.push_back("Bill " + number + ": " + r.message);
          continue;
        }
        storeDoc(s.firm, doc);
        corrected++;
        continue;
      }
      if (billNumberTaken(s.firm, number)) {
        skipped.push_back("Bill " + number + ": that number is already used by a bill made here.");
        continue;
      }
      std::string id = randomHex(12);
      doc["_id"] = id;
      doc["id"] = id;
      doc["createdAt"] = isoTime(now);
      doc["updatedAt"] = isoTime(now);
      try {
        guardBooks(s.firm, "invoices", nullptr, &doc);
        guardBill(s.firm, doc, nullptr);
      } catch (const Refusal &r) {
        skipped.push_back("Bill " + number + ": " + r.message);
        continue;
      }
      Stmt(db_.raw(), "INSERT INTO records (shop, coll, id, doc, client_ref, created_ms, updated_ms) "
                      "VALUES (?, 'invoices', ?, ?, ?, ?, ?)")
          .bind(1, s.firm).bind(2, id).bind(3, doc.dump(-1, ' ', false, json::error_handler_t::replace))
          .bind(4, ref).bind(5, now).bind(6, now).run();
      repost(s.firm, "invoices", doc);
      filed++;
    }
    tx.commit();
    sendJson(res, 200, {{"success", true}, {"created", {{"invoices", filed}, {"updated", corrected}}},
                        {"skipped", skipped}});
  }));
}

} // namespace svc
