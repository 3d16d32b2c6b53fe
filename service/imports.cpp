// Many records at once: medicines in one request (a medicine already on the
// shelf updated, never copied), and past sale bills filed by their own
// numbers, each once however often the sheet is sent.
#include "books.hpp"
#include "gate.hpp"
#include "service.hpp"
#include "util.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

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

// Letters and digits only, in one case: "Pan-40 TAB" and "pan 40 tab" are one name.
std::string flat(const std::string &s) {
  std::string out;
  for (unsigned char c : s)
    if (std::isalnum(c))
      out += static_cast<char>(std::tolower(c));
  return out;
}

std::string batchNoOf(const json &b) {
  std::string no = books::str(b, "batchNo");
  return no.empty() ? books::str(b, "batch") : no;
}
double batchCount(const json &b) {
  return b.contains("stock") && !b["stock"].is_null() ? books::num(b, "stock") : books::num(b, "qty");
}

// The medicines on the shelf by code, and by name with pack, as they stand under the lock.
struct Shelf {
  std::map<std::string, std::string> byCode, byNamePack;
  static std::string namePack(const json &p) { return flat(books::str(p, "name")) + "|" + flat(books::str(p, "unit")); }
  void add(const json &p) {
    std::string id = books::str(p, "_id");
    if (std::string code = flat(books::str(p, "sku")); !code.empty())
      byCode.emplace(code, id);
    byNamePack.emplace(namePack(p), id);
  }
  // A code goes first: a name is spelt three ways by three people.
  std::string find(const json &p) const {
    if (std::string code = flat(books::str(p, "sku")); !code.empty())
      if (auto at = byCode.find(code); at != byCode.end())
        return at->second;
    auto at = byNamePack.find(namePack(p));
    return at == byNamePack.end() ? "" : at->second;
  }
};

// A sheet's row laid over the medicine on file: its fields replace the old,
// a batch on file of the row's number (a row with none, the batch with none)
// has its stock replaced (a sheet says what is there), a new batch is added,
// and with no batch at all the count on file stands.
json laidOver(const json &was, const json &row) {
  json doc = was;
  for (const auto &[k, v] : row.items())
    if (k != "_id" && k != "id" && k != "createdAt" && k != "updatedAt" && k != "extra" && k != "quantity")
      doc[k] = v;
  json extra = was.contains("extra") && was["extra"].is_object() ? was["extra"] : json::object();
  json batches = extra.contains("batches") && extra["batches"].is_array() ? extra["batches"] : json::array();
  if (row.contains("extra") && row["extra"].is_object()) {
    for (const auto &[k, v] : row["extra"].items()) {
      if (k == "store")
        continue;  // the store's part is written only by the store's own paths
      if (k != "batches") {
        extra[k] = v;
        continue;
      }
      for (const auto &b : v.is_array() ? v : json::array()) {
        if (!b.is_object())
          continue;
        std::string no = flat(batchNoOf(b));
        auto on = std::find_if(batches.begin(), batches.end(),
                               [&](const json &o) { return o.is_object() && flat(batchNoOf(o)) == no; });
        if (on == batches.end()) {
          batches.push_back(b);
          continue;
        }
        for (const auto &[bk, bv] : b.items())
          (*on)[bk] = bv;
        if (on->contains("qty"))
          (*on)["qty"] = batchCount(b);
      }
    }
  }
  extra["batches"] = batches;
  doc["extra"] = extra;
  if (!batches.empty()) {
    double count = 0;
    for (const auto &b : batches)
      if (b.is_object())
        count += batchCount(b);
    doc["quantity"] = std::round(count * 1000) / 1000;
  }
  return doc;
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
  doc["gst"] = gate::paisa(gst);
  return doc;
}

// A number as the bill numbers are compared: its case and its outer spaces aside.
std::string numberKey(const std::string &number) {
  size_t from = number.find_first_not_of(" \t\r\n"), to = number.find_last_not_of(" \t\r\n");
  std::string out = from == std::string::npos ? "" : number.substr(from, to - from + 1);
  for (char &c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Why a sheet's row may not correct the bill on file under its reference, or
// empty: only what an import filed is corrected from a sheet, and a row that
// names the version it was read at meets that version.
std::string importCorrectionFault(const json &was, const json &row) {
  if (books::str(was, "source") != "import")
    return "this bill was made in the shop, not by an import — correct it at the counter.";
  auto seen = row.find("updatedAt");
  if (seen != row.end() && !seen->is_null() && *seen != was.value("updatedAt", json()))
    return "this bill changed meanwhile — read it again and redo the change.";
  return "";
}

} // namespace

void Service::installImports(httplib::Server &server) {
  post(server, "/api/products/bulk", guarded([this](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "items_edit");
    json body = bodyObject(req);
    if (!body.contains("products") || !body["products"].is_array())
      refuseFields("\"products\" must be a list.", {{"products", "\"products\" must be a list."}});
    json made = json::array(), updated = json::array(), refused = json::array();
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    int64_t now = nowMs();
    // Matched at the moment of writing, so a second press or a second computer
    // sending the same sheet updates what the first put on the shelf.
    Shelf shelf;
    for (const auto &p : docsOf(s.firm, "products"))
      shelf.add(p);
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
      if (std::string onFile = shelf.find(p); !onFile.empty()) {
        const json was = json::parse(docText(s.firm, "products", onFile, "product"));
        json doc = laidOver(was, p);
        storeDoc(s.firm, doc);
        recordStock(s.firm, &was, doc, nowMs());
        updated.push_back({{"_id", onFile}, {"name", doc["name"]}});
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
      shelf.add(doc);
      made.push_back({{"_id", id}, {"name", doc["name"]}});
    }
    tx.commit();
    sendJson(res, 200, {{"success", true}, {"products", made}, {"updated", updated}, {"refused", refused},
                        {"count", static_cast<int64_t>(made.size())}});
  }));

  // Past sales are a record: they take no number from the counter and move no stock.
  post(server, "/api/import/vyapar", guarded([this](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "items_edit");
    json body = bodyObject(req);
    if (!body.contains("invoices") || !body["invoices"].is_array())
      refuseFields("\"invoices\" must be a list.", {{"invoices", "\"invoices\" must be a list."}});
    const bool correct = body.value("updateExisting", false) == true;
    // Correcting bills already in is changing bills: the counter's key for that.
    if (correct)
      requireKey(s, "edit_invoice");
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
        if (std::string fault = importCorrectionFault(was, in); !fault.empty()) {
          skipped.push_back("Bill " + number + ": " + fault);
          continue;
        }
        if (numberKey(number) != numberKey(books::str(was, "invoiceId")) && billNumberTaken(s.firm, number)) {
          skipped.push_back("Bill " + number + ": that number is already used by another bill — the bill keeps its own.");
          continue;
        }
        for (const char *k : {"_id", "id", "createdAt", "updatedAt"})
          if (was.contains(k))
            doc[k] = was[k];
        try {
          guardBooks(s.firm, "invoices", &was, &doc);
          guardBill(s.firm, doc, &was, true);
          saidOf(doc);
        } catch (const Refusal &r) {
          skipped.push_back("Bill " + number + ": " + r.message);
          continue;
        }
        storeDoc(s.firm, doc);
        registerBill(s.firm, &was, &doc);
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
        guardBill(s.firm, doc, nullptr, true);
        spendHeld(s.firm, doc);
      } catch (const Refusal &r) {
        skipped.push_back("Bill " + number + ": " + r.message);
        continue;
      }
      Stmt(db_.raw(), "INSERT INTO records (shop, coll, id, doc, client_ref, created_ms, updated_ms) "
                      "VALUES (?, 'invoices', ?, ?, ?, ?, ?)")
          .bind(1, s.firm).bind(2, id).bind(3, doc.dump(-1, ' ', false, json::error_handler_t::replace))
          .bind(4, ref).bind(5, now).bind(6, now).run();
      registerBill(s.firm, nullptr, &doc);
      repost(s.firm, "invoices", doc);
      filed++;
    }
    tx.commit();
    sendJson(res, 200, {{"success", true}, {"created", {{"invoices", filed}, {"updated", corrected}}},
                        {"skipped", skipped}});
  }));
}

} // namespace svc
