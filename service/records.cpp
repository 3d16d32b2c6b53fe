// The shop's records: one generic collection mechanism over JSON documents,
// the single profile record, and application data by key.
#include "books.hpp"
#include "gate.hpp"
#include "service.hpp"
#include "util.hpp"
#include "vouchers.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <regex>

namespace svc {

namespace {

// A bill's place in the list: its date, else the moment it was filed. The
// same text in the index and in the query, so the query walks the index.
#define BILL_ORDER "COALESCE(NULLIF(json_extract(doc, '$.date'), ''), json_extract(doc, '$.createdAt'))"

constexpr int64_t kMaxLimit = 1000;
// Past this no list of a shop has rows; beyond it the offset would overflow.
constexpr int64_t kMaxPage = 1000000;

// Each collection, the key its answers wrap one record in, and the
// permission key a staff login needs to read, file, change or delete it.
// An empty key: any signed-in member of the shop; "a|b": either key.
struct Collection {
  const char *name;
  const char *wrap;
  const char *read;
  const char *create;
  const char *edit;
  const char *remove;
};

constexpr Collection kCollections[] = {
    {"products", "product", "items", "items_edit", "items_edit", "items_edit"},
    {"invoices", "invoice", "invoices", "billing", "edit_invoice", "delete_invoice"},
    {"vendors", "vendor", "parties", "parties_edit", "parties_edit", "parties_edit"},
    {"purchases", "purchase", "purchase", "purchase", "purchase", "purchase"},
    {"expenses", "expense", "expenses", "expenses", "expenses", "expenses"},
    {"payments", "payment", "payments", "payments", "payments", "payments"},
    {"khata", "entry", "parties", "parties_edit", "parties_edit", "parties_edit"},
    {"accounts", "account", "billing|payments|reports", "settings", "settings", "settings"},
    {"doctors", "doctor", "billing|reports", "billing", "billing", "billing"},
    // Filed through their own POST (returns.cpp); reports read them too.
    {"credit-notes", "creditNote", "returns|reports|payments", "returns", "returns", "returns"},
    {"debit-notes", "debitNote", "purchase|reports|payments", "purchase", "purchase", "purchase"},
    // Phones, keys and commission: the staff screen's own.
    {"staff", "staff", "staff", "staff", "staff", "staff"},
    // One record per shop; see /profile below.
    {"profile", "profile", "", "", "settings", ""},
};

// Where a collection's records are filed: the staff are the login's, shared
// by its businesses; everything else belongs to the business in use.
int64_t bookOf(const Session &s, const Collection &c) {
  return std::string(c.name) == "staff" ? s.shop : s.firm;
}

// The key a list answer holds its rows under: the name, in camel case.
std::string listKey(const Collection &c) {
  std::string out;
  bool up = false;
  for (const char *p = c.name; *p; ++p) {
    if (*p == '-') {
      up = true;
      continue;
    }
    out += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
    up = false;
  }
  return out;
}

const Collection &collection(const std::string &name) {
  for (const auto &c : kCollections)
    if (name == c.name)
      return c;
  throw std::logic_error("no collection " + name);
}

enum class Kind { Text, Number, Object, List, Flag };

// Types the service insists on wherever the field appears; null is allowed
// (it clears the field), anything else is kept as sent.
struct FieldRule {
  const char *field;
  Kind kind;
};

constexpr FieldRule kFieldRules[] = {
    {"clientRef", Kind::Text},  {"name", Kind::Text},
    {"phone", Kind::Text},      {"role", Kind::Text},
    {"extra", Kind::Object},    {"items", Kind::List},
    {"permissions", Kind::List}, {"commission", Kind::Number},
    {"amount", Kind::Number},   {"grandTotal", Kind::Number},
    {"isActive", Kind::Flag},
};

const char *kindWords(Kind k) {
  switch (k) {
  case Kind::Text: return "text";
  case Kind::Number: return "a number";
  case Kind::Object: return "an object";
  case Kind::List: return "a list";
  case Kind::Flag: return "true or false";
  }
  return "";
}

bool fits(const json &v, Kind k) {
  if (v.is_null())
    return true;
  switch (k) {
  case Kind::Text: return v.is_string();
  case Kind::Number: return v.is_number();
  case Kind::Object: return v.is_object();
  case Kind::List: return v.is_array();
  case Kind::Flag: return v.is_boolean();
  }
  return false;
}

using FieldFaults = std::vector<std::pair<std::string, std::string>>;

void checkTypes(const json &body, const std::string &coll, FieldFaults &bad) {
  for (const auto &rule : kFieldRules) {
    // A doctor's commission is a record: the per cent and what it is taken on.
    if (coll == "doctors" && std::string(rule.field) == "commission")
      continue;
    auto it = body.find(rule.field);
    if (it != body.end() && !fits(*it, rule.kind))
      bad.push_back({rule.field, std::string("\"") + rule.field + "\" must be " +
                                     kindWords(rule.kind) + "."});
  }
  for (const auto &[key, value] : body.items()) {
    (void)value;
    if (key.find('.') != std::string::npos &&
        (key.front() == '.' || key.back() == '.' ||
         key.find("..") != std::string::npos))
      bad.push_back({key, "\"" + key + "\" is not a field name."});
  }
}

bool serverOwned(const std::string &top) {
  return top == "_id" || top == "id" || top == "createdAt" ||
         top == "updatedAt" || top == "password";
}

// Lays the body's top-level fields over the record, each replacing what was
// there whole; a dotted key ("extra.salt") writes one field inside an object.
void layOver(json &doc, const json &body, bool keepClientRef) {
  for (const auto &[key, value] : body.items()) {
    std::string top = key.substr(0, key.find('.'));
    if (serverOwned(top) || (!keepClientRef && top == "clientRef"))
      continue;
    json *at = &doc;
    size_t start = 0;
    for (;;) {
      size_t dot = key.find('.', start);
      std::string part = key.substr(start, dot - start);
      if (!at->is_object())
        *at = json::object();
      if (dot == std::string::npos) {
        (*at)[part] = value;
        break;
      }
      at = &(*at)[part];
      start = dot + 1;
    }
  }
}

// Staff records carry a password: taken out here, stored only as a hash.
struct StaffWrite {
  bool hasPassword = false;
  std::string password;
};

StaffWrite staffRules(json &body, bool creating, FieldFaults &bad) {
  StaffWrite w;
  auto pw = body.find("password");
  if (pw != body.end()) {
    if (!pw->is_string() || pw->get<std::string>().size() < 4)
      bad.push_back({"password", "A password of at least four characters."});
    else {
      w.hasPassword = true;
      w.password = pw->get<std::string>();
    }
    body.erase("password");
  } else if (creating) {
    bad.push_back({"password", "A password of at least four characters."});
  }
  auto name = body.find("name");
  if (creating && (name == body.end() || !name->is_string() ||
                   name->get<std::string>().find_first_not_of(" \t") ==
                       std::string::npos))
    bad.push_back({"name", "A name is needed."});
  auto phone = body.find("phone");
  // A phone typed with the country code or spaces is filed as its last ten digits.
  if (phone != body.end() && phone->is_string()) {
    std::string digits;
    for (char ch : phone->get<std::string>())
      if (ch >= '0' && ch <= '9')
        digits += ch;
    if (digits.size() >= 10)
      *phone = digits.substr(digits.size() - 10);
  }
  if ((phone != body.end() || creating) &&
      (phone == body.end() || !phone->is_string() ||
       !isTenDigits(phone->get<std::string>())))
    bad.push_back({"phone", "A 10-digit phone number is needed."});
  auto perms = body.find("permissions");
  if (perms != body.end() && perms->is_array()) {
    const auto &known = Service::permissionKeys();
    for (const auto &k : *perms)
      if (!k.is_string() ||
          std::find(known.begin(), known.end(), k.get<std::string>()) == known.end()) {
        bad.push_back({"permissions", "\"" + (k.is_string() ? k.get<std::string>() : k.dump()) +
                                          "\" is not a permission key."});
        break;
      }
  }
  return w;
}

// A POST or PUT body as it may be filed: types checked, the staff rules
// applied, and a staff password hashed before the database lock is taken.
struct CheckedWrite {
  json body;
  std::string secret;
};

CheckedWrite checkedWrite(const httplib::Request &req, const char *coll, bool creating) {
  CheckedWrite w{bodyObject(req), ""};
  FieldFaults bad;
  checkTypes(w.body, coll, bad);
  if (std::string(coll) == "expenses" && (creating || w.body.contains("category"))) {
    const auto &heads = books::heads();
    std::string head = books::str(w.body, "category");
    if (std::find(heads.begin(), heads.end(), head) == heads.end())
      bad.push_back({"category", head.empty() ? std::string("Which head is this expense under?")
                                              : "\"" + head + "\" is not an expense head — pick one from the list."});
  }
  if (std::string(coll) == "payments" && w.body.contains("allocations") && w.body["allocations"].is_array()) {
    // The bills may come to the voucher's amount, to a tenth of a paisa, never more.
    double placed = 0;
    for (const auto &a : w.body["allocations"])
      if (a.is_object())
        placed += books::num(a, "amount");
    if (w.body.contains("amount") && placed > books::num(w.body, "amount") + 0.001)
      bad.push_back({"allocations", "The bills come to more than the payment."});
  }
  // A money account's opening reaches the books at every reading: a figure
  // past what they hold is refused here, as any other amount filed.
  if (std::string(coll) == "accounts" && w.body.contains("openingBalance"))
    books::cents(books::num(w.body, "openingBalance"));
  StaffWrite sw;
  if (std::string(coll) == "staff")
    sw = staffRules(w.body, creating, bad);
  if (!bad.empty())
    refuseFields(bad.front().second, bad);
  vouchers::checkMoney(coll, w.body);
  if (sw.hasPassword)
    w.secret = hashPassword(sw.password);
  return w;
}

int64_t queryNumber(const httplib::Request &req, const char *key, int64_t fallback) {
  if (!req.has_param(key))
    return fallback;
  std::string v = req.get_param_value(key);
  int64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size() || n < 1)
    refuseFields(std::string("\"") + key + "\" must be a whole number from 1.",
                 {{key, std::string("\"") + key + "\" must be a whole number from 1."}});
  return n;
}

// `{"<wrap>": <doc>}` and the like, from stored text without re-parsing it.
std::string wrapped(const char *key, const std::string &doc) {
  return std::string("{\"success\":true,\"") + key + "\":" + doc + "}";
}

// What was collected on an opening balance was owed: the opening can come down only that far.
void guardOpening(const json &was, const json &now) {
  std::string type = books::str(was, "docType");
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::toupper(c); });
  const double collected = books::num(was, "creditPaid");
  if (type != "OPENING" || books::num(now, "grandTotal") >= collected - 0.005)
    return;
  char figure[48];
  std::snprintf(figure, sizeof figure, "%.2f", gate::paisa(collected));
  refuse(400, std::string("₹") + figure +
                  " has already been collected against the opening balance, so it cannot be less than that.",
         "BELOW_COLLECTED");
}

// What a bill leaves owed: a credit bill's total less what was set against it.
double owedOn(const json &bill) {
  if (books::str(bill, "paymentMethod") != "credit")
    return 0;
  return books::num(bill, "grandTotal") - books::num(bill, "creditPaid");
}
bool namesNobody(const json &bill) {
  return folded(books::str(bill, "customerName")).empty() && folded(books::str(bill, "customerPhone")).empty();
}

} // namespace

void stampPerson(const Session &s, const json *was, json &doc) {
  if (!was) {
    if (s.personId.empty())
      return;
    doc["staffId"] = s.personId;
    doc["staffName"] = s.personName;
    return;
  }
  if (!s.isStaff())
    return;
  for (const char *k : {"staffId", "staffName"}) {
    if (was->contains(k))
      doc[k] = (*was)[k];
    else
      doc.erase(k);
  }
}

void guardNamedDue(const json &bill) {
  if (books::str(bill, "docType") == "OPENING" || owedOn(bill) <= 0.005 || !namesNobody(bill))
    return;
  const std::string words = "This bill leaves money owed and names nobody to owe it — put the customer's name or "
                            "phone on it, or take the whole amount now.";
  refuseFields(words, {{"customerName", words}});
}

json Service::profileOf(int64_t shop) {
  Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'profile' "
                    "ORDER BY seq LIMIT 1");
  q.bind(1, shop);
  return q.step() ? json::parse(q.text(0)) : json::object();
}

std::string Service::docText(int64_t book, const std::string &coll, const std::string &id,
                             const std::string &what) {
  Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = ? AND id = ?");
  q.bind(1, book).bind(2, coll).bind(3, id);
  if (!q.step())
    refuse(404, "There is no such " + what + " record.", "NOT_FOUND");
  return q.text(0);
}

json Service::productDoc(int64_t book, const std::string &id) {
  Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'products' AND id = ?");
  q.bind(1, book).bind(2, id);
  return q.step() ? json::parse(q.text(0)) : json(nullptr);
}

// Money comes out of or goes into one of the shop's own accounts: an account
// this business does not hold (another shop's drawer, one made up) is refused.
void Service::guardOwnAccount(int64_t book, const std::string &coll, const json &doc) {
  if (coll != "payments" && coll != "expenses")
    return;
  const std::string account = books::str(doc, "account");
  if (account.empty())
    return;
  Stmt q(db_.raw(), "SELECT 1 FROM records WHERE shop = ? AND coll = 'accounts' AND id = ?");
  q.bind(1, book).bind(2, account);
  if (!q.step())
    refuseFields("That money account is not one of this shop's — pick the drawer or bank it went through from the list.",
                 {{"account", "That money account is not one of this shop's."}});
}

void Service::installRecords(httplib::Server &server) {
  {
    std::lock_guard<std::mutex> lock(db_.mutex());
    db_.exec("CREATE INDEX IF NOT EXISTS records_bill_latest ON records(shop, " BILL_ORDER ") "
             "WHERE coll = 'invoices'");
  }
  std::string names;
  for (const auto &c : kCollections)
    if (std::string(c.name) != "profile") {
      if (!names.empty())
        names += '|';
      names += c.name;
    }
  const std::string listPath = "/api/(" + names + ")";
  const std::string onePath = "/api/(" + names + ")/([^/]+)";

  server.Get(listPath, guarded([this](const httplib::Request &req,
                                      httplib::Response &res) {
    const Collection &c = collection(req.matches[1]);
    Session s = session(req);
    requireKey(s, c.read);
    const int64_t book = bookOf(s, c);
    int64_t limit = std::min(queryNumber(req, "limit", kMaxLimit), kMaxLimit);
    int64_t page = queryNumber(req, "page", 1);
    if (page > kMaxPage)
      refuseFields("\"page\" is past the end of any list.",
                   {{"page", "\"page\" is past the end of any list."}});
    // Named medicines: what the shop does not hold is simply left out.
    if (std::string(c.name) == "products" && req.has_param("ids")) {
      std::string ids = req.get_param_value("ids");
      std::string out = "{\"byIds\":true,\"products\":[";
      int64_t n = 0;
      std::lock_guard<std::mutex> lock(db_.mutex());
      Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'products' AND id = ?");
      for (size_t at = 0; at <= ids.size() && n < limit;) {
        size_t comma = ids.find(',', at);
        std::string id = ids.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        at = comma == std::string::npos ? ids.size() + 1 : comma + 1;
        if (id.empty())
          continue;
        q.reset();
        q.bind(1, book).bind(2, id);
        if (!q.step())
          continue;
        if (n++)
          out += ',';
        q.appendText(0, out);
      }
      out += "],\"total\":" + std::to_string(n) + "}";
      sendRaw(res, 200, std::move(out));
      return;
    }
    if (std::string(c.name) == "payments" && req.has_param("party")) {
      std::lock_guard<std::mutex> lock(db_.mutex());
      sendJson(res, 200, paymentsOfParty(book, req));
      return;
    }
    // One supplier's purchases, by the card they were filed under.
    if (std::string(c.name) == "purchases" && req.has_param("vendorId")) {
      std::lock_guard<std::mutex> lock(db_.mutex());
      std::string out = "{\"purchases\":[";
      int64_t n = 0;
      Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'purchases' "
                        "AND json_extract(doc, '$.vendorId') = ? ORDER BY seq LIMIT ?");
      q.bind(1, book).bind(2, req.get_param_value("vendorId")).bind(3, limit);
      while (q.step()) {
        if (n++)
          out += ',';
        q.appendText(0, out);
      }
      out += "],\"total\":" + std::to_string(n) + "}";
      sendRaw(res, 200, std::move(out));
      return;
    }
    if (std::string(c.name) == "payments" && req.has_param("direction")) {
      std::lock_guard<std::mutex> lock(db_.mutex());
      sendJson(res, 200, paymentsList(book, req));
      return;
    }
    if (std::string(c.name) == "expenses" &&
        (req.has_param("startDate") || req.has_param("endDate") || req.has_param("category"))) {
      std::lock_guard<std::mutex> lock(db_.mutex());
      sendJson(res, 200, expensesList(book, req));
      return;
    }
    // Every khata entry of the business at once, the answer itself the list,
    // each naming its customer as the ledgers read it.
    if (std::string(c.name) == "khata" && !req.has_param("limit") && !req.has_param("page") &&
        !req.has_param("since")) {
      std::lock_guard<std::mutex> lock(db_.mutex());
      json out = json::array();
      for (auto &e : docsOf(book, "khata")) {
        if (!e.contains("customerName") && e.contains("name"))
          e["customerName"] = e["name"];
        out.push_back(std::move(e));
      }
      sendJson(res, 200, out);
      return;
    }
    int64_t since = 0;
    const bool hasSince = req.has_param("since");
    if (hasSince) {
      auto t = parseIsoTime(req.get_param_value("since"));
      if (!t)
        refuseFields("\"since\" is not an ISO time.",
                     {{"since", "\"since\" is not an ISO time."}});
      since = *t;
    }
    // The bills answer the latest first (by their date, then the last filed),
    // page by page in that one order; a changed-since read stays in filing order.
    const bool latestFirst = std::string(c.name) == "invoices" && !hasSince;
    std::string out = "{\"" + listKey(c) + "\":[";
    int64_t total = 0;
    {
      std::lock_guard<std::mutex> lock(db_.mutex());
      // Two texts so that a whole-list read walks (shop, coll, seq) in order
      // and a changed-since read walks (shop, coll, updated).
      Stmt n(db_.raw(), hasSince ? "SELECT COUNT(*) FROM records WHERE shop = ? "
                                   "AND coll = ? AND updated_ms >= ?"
                                 : "SELECT COUNT(*) FROM records WHERE shop = ? "
                                   "AND coll = ? AND ? = 0");
      n.bind(1, book).bind(2, c.name).bind(3, since);
      n.step();
      total = n.integer(0);
      if ((page - 1) * limit < total && latestFirst) {
        // The page's rows by the bill order's own index, then each row read by its number.
        std::vector<int64_t> seqs;
        Stmt k(db_.raw(), "SELECT seq FROM records WHERE shop = ? AND coll = 'invoices' "
                          "ORDER BY " BILL_ORDER " DESC, seq DESC LIMIT ? OFFSET ?");
        k.bind(1, book).bind(2, limit).bind(3, (page - 1) * limit);
        while (k.step())
          seqs.push_back(k.integer(0));
        Stmt d(db_.raw(), "SELECT doc FROM records WHERE seq = ?");
        for (size_t i = 0; i < seqs.size(); ++i) {
          d.reset();
          d.bind(1, seqs[i]);
          if (!d.step())
            continue;
          if (i)
            out += ',';
          d.appendText(0, out);
        }
      } else if ((page - 1) * limit < total) {
        // A changed-since page sorts the row numbers alone, then reads its
        // own rows: sorting whole documents cost most of a long history's read.
        Stmt q(db_.raw(), hasSince ? "SELECT doc FROM records WHERE seq IN (SELECT seq FROM records "
                                     "WHERE shop = ? AND coll = ? AND updated_ms >= ? ORDER BY seq LIMIT ? OFFSET ?) "
                                     "ORDER BY seq"
                                   : "SELECT doc FROM records WHERE shop = ? AND coll = ? "
                                     "AND ? = 0 ORDER BY seq LIMIT ? OFFSET ?");
        q.bind(1, book).bind(2, c.name).bind(3, since).bind(4, limit)
            .bind(5, (page - 1) * limit);
        out.reserve(static_cast<size_t>(std::min(limit, total)) * 2048);
        bool first = true;
        while (q.step()) {
          if (!first)
            out += ',';
          first = false;
          q.appendText(0, out);
        }
      }
    }
    out += "],\"total\":" + std::to_string(total) + "}";
    sendRaw(res, 200, std::move(out));
  }));

  server.Get(onePath, guarded([this](const httplib::Request &req,
                                     httplib::Response &res) {
    const Collection &c = collection(req.matches[1]);
    Session s = session(req);
    requireKey(s, c.read);
    const int64_t book = bookOf(s, c);
    std::lock_guard<std::mutex> lock(db_.mutex());
    sendRaw(res, 200, wrapped(c.wrap, docText(book, c.name, req.matches[2].str(), c.wrap)));
  }));

  post(server, listPath, guarded([this](const httplib::Request &req,
                                       httplib::Response &res) {
    const Collection &c = collection(req.matches[1]);
    Session s = session(req);
    requireKey(s, c.create);
    const int64_t book = bookOf(s, c);
    auto [body, secret] = checkedWrite(req, c.name, true);
    bool isStaff = std::string(c.name) == "staff";
    std::string ref = body.value("clientRef", json()).is_string()
                          ? body["clientRef"].get<std::string>()
                          : "";

    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    if (!ref.empty()) {
      // The same filing sent again (a retry, the offline queue): answer what
      // is on file and file nothing new.
      Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = ? "
                        "AND client_ref = ?");
      q.bind(1, book).bind(2, c.name).bind(3, ref);
      if (q.step()) {
        sendRaw(res, 201, wrapped(c.wrap, q.text(0)));
        return;
      }
    }
    if (std::string(c.name) == "vendors") {
      json onFile = vendorOnFile(book, body);
      if (!onFile.is_null()) {
        sendJson(res, 200, {{"success", true}, {"vendor", onFile}, {"existing", true}});
        return;
      }
    }
    if (isStaff) {
      Stmt q(db_.raw(), "SELECT 1 FROM records WHERE shop = ? AND coll = 'staff' "
                        "AND json_extract(doc, '$.phone') = ?");
      q.bind(1, s.shop).bind(2, body["phone"].get<std::string>());
      if (q.step())
        refuse(409, "Somebody with this phone number already works here.", "DUPLICATE");
    }
    int64_t now = nowMs();
    std::string id = randomHex(12);
    json doc = json::object();
    layOver(doc, body, true);
    vouchers::keepOwned(c.name, nullptr, doc);
    if (std::string(c.name) == "invoices" || std::string(c.name) == "payments")
      stampPerson(s, nullptr, doc);
    // Paying a bill out of held money is a collection: the key a receipt needs.
    if (std::string(c.name) == "invoices" && doc.contains("advanceFrom") && doc["advanceFrom"].is_array() &&
        !doc["advanceFrom"].empty())
      requireAny(s, {"payments"});
    doc["_id"] = id;
    doc["id"] = id;
    doc["createdAt"] = isoTime(now);
    doc["updatedAt"] = isoTime(now);
    guardBooks(book, c.name, nullptr, &doc);
    guardOwnAccount(book, c.name, doc);
    guardDoc(book, c.name, doc, nullptr);
    json renumbered;
    if (std::string(c.name) == "invoices") {
      renumbered = numberBill(book, doc);
      // Paid out of held money: spent now, inside the filing, under the bill's number.
      spendHeld(book, doc);
    }
    if (std::string(c.name) == "payments") {
      guardPaidByPhonePe(book, doc);
      if (books::str(doc, "voucherNo").empty())
        doc["voucherNo"] = numberPaper(book, books::str(doc, "direction") == "received" ? "receipt" : "payment",
                                       books::str(doc, "series"));
      allocate(book, doc);
    }
    if (std::string(c.name) == "purchases")
      numberPurchase(book, doc);
    std::string text = doc.dump(-1, ' ', false, json::error_handler_t::replace);
    Stmt ins(db_.raw(), "INSERT INTO records (shop, coll, id, doc, client_ref, secret, "
                        "created_ms, updated_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    ins.bind(1, book).bind(2, c.name).bind(3, id).bind(4, text);
    if (ref.empty())
      ins.bindNull(5);
    else
      ins.bind(5, ref);
    if (secret.empty())
      ins.bindNull(6);
    else
      ins.bind(6, secret);
    ins.bind(7, now).bind(8, now).run();
    noteFiler(book, c.name, id, s);
    if (std::string(c.name) == "products")
      recordStock(book, nullptr, doc, now);
    if (std::string(c.name) == "invoices")
      registerBill(book, nullptr, &doc);
    repost(book, c.name, doc);
    tx.commit();
    std::string out = wrapped(c.wrap, text);
    if (!renumbered.is_null())
      out.insert(out.size() - 1, ",\"renumbered\":" + renumbered.dump());
    sendRaw(res, 201, std::move(out));
  }));

  put(server, onePath, guarded([this](const httplib::Request &req,
                                     httplib::Response &res) {
    const Collection &c = collection(req.matches[1]);
    Session s = session(req);
    // A medicine's stock moved for a bill, note or purchase: that document's key.
    const json moveFor = std::string(c.name) == "products" ? stockForOf(req) : json();
    if (moveFor.is_null())
      requireKey(s, c.edit);
    const int64_t book = bookOf(s, c);
    auto [body, secret] = checkedWrite(req, c.name, false);
    bool isStaff = std::string(c.name) == "staff";
    std::string id = req.matches[2];
    // Holding "staff" lets a login set what others may open, never itself.
    if (isStaff && s.isStaff() && id == s.staffId)
      for (const auto &[key, value] : body.items()) {
        (void)value;
        if (key.substr(0, key.find('.')) == "permissions")
          refuse(403, "Nobody can change their own permissions — ask the owner.",
                 "OWN_PERMISSIONS");
      }

    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    json doc = json::parse(docText(book, c.name, id, c.wrap));
    vouchers::guardEdit(c.name, c.wrap, body);
    // The same move sent again (a retry, the offline queue) answers the medicine as it stands.
    if (!moveFor.is_null() && !guardDocMove(s, book, moveFor, body, doc)) {
      sendRaw(res, 200, wrapped(c.wrap, doc.dump(-1, ' ', false, json::error_handler_t::replace)));
      return;
    }
    vouchers::guardSeen(c.wrap, body.value("updatedAt", json()), doc);
    if (isStaff && body.contains("phone")) {
      Stmt d(db_.raw(), "SELECT 1 FROM records WHERE shop = ? AND coll = 'staff' "
                        "AND json_extract(doc, '$.phone') = ? AND id <> ?");
      d.bind(1, s.shop).bind(2, body["phone"].get<std::string>()).bind(3, id);
      if (d.step())
        refuse(409, "Somebody with this phone number already works here.", "DUPLICATE");
    }
    json serial = doc.value("purchaseNo", json());
    const json was = doc;
    const bool payment = std::string(c.name) == "payments";
    if (payment)
      unallocate(book, doc);
    layOver(doc, body, false);
    vouchers::keepOwned(c.name, &was, doc);
    if (std::string(c.name) == "invoices" || std::string(c.name) == "payments")
      stampPerson(s, &was, doc);
    // The store's part of a medicine is written only by the store's own paths.
    if (std::string(c.name) == "products" && doc.contains("extra") && doc["extra"].is_object()) {
      if (was.contains("extra") && was["extra"].is_object() && was["extra"].contains("store"))
        doc["extra"]["store"] = was["extra"]["store"];
      else
        doc["extra"].erase("store");
    }
    guardBooks(book, c.name, &was, &doc);
    if (books::str(doc, "account") != books::str(was, "account"))
      guardOwnAccount(book, c.name, doc);
    if (payment)
      guardVoucherParty(was, doc);
    if (std::string(c.name) == "invoices" && doc.value("advanceFrom", json()) != was.value("advanceFrom", json()) &&
        doc.value("advanceFrom", json::array()).is_array() && !doc.value("advanceFrom", json::array()).empty())
      requireAny(s, {"payments"});
    if (std::string(c.name) == "invoices") {
      guardNotedBill(book, id, &doc);
      guardOpening(was, doc);
      guardBillNumber(book, was, doc);
    }
    guardDoc(book, c.name, doc, &was);
    const std::string said = std::string(c.name) == "invoices" || std::string(c.name) == "purchases" ? saidOf(doc) : "";
    if (payment)
      allocate(book, doc);
    // A purchase keeps the serial it was filed under, whatever a correction sends.
    if (std::string(c.name) == "purchases" && !serial.is_null())
      doc["purchaseNo"] = serial;
    // `updatedAt` is the record's version: every write moves it, even two in one millisecond.
    int64_t now = nowMs();
    if (auto was = parseIsoTime(doc.value("updatedAt", std::string())); was && now <= *was)
      now = *was + 1;
    doc["updatedAt"] = isoTime(now);
    std::string text = doc.dump(-1, ' ', false, json::error_handler_t::replace);
    Stmt up(db_.raw(), "UPDATE records SET doc = ?, updated_ms = ?, "
                       "secret = COALESCE(?, secret) WHERE shop = ? AND id = ?");
    up.bind(1, text).bind(2, now);
    if (secret.empty())
      up.bindNull(3);
    else
      up.bind(3, secret);
    up.bind(4, book).bind(5, id).run();
    if (std::string(c.name) == "products")
      recordStock(book, &was, doc, now);
    if (std::string(c.name) == "invoices")
      registerBill(book, &was, &doc);
    repost(book, c.name, doc);
    // A new password ends every session signed in with the old one.
    if (isStaff && !secret.empty()) {
      endSessions(s.shop, id);
      Stmt(db_.raw(), "DELETE FROM guards WHERE key = ?").bind(1, "pw:staff:" + id).run();
    }
    tx.commit();
    std::string out = wrapped(c.wrap, text);
    if (!said.empty())
      out.insert(out.size() - 1, ",\"said\":" + json(said).dump());
    sendRaw(res, 200, std::move(out));
  }));

  server.Delete(onePath, guarded([this](const httplib::Request &req,
                                        httplib::Response &res) {
    const Collection &c = collection(req.matches[1]);
    Session s = session(req);
    requireKey(s, c.remove);
    const int64_t book = bookOf(s, c);
    std::string id = req.matches[2];
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    if (vouchers::isDocument(c.name)) {
      docText(book, c.name, id, c.wrap);
      vouchers::guardVersion(c.name, c.wrap, req.has_param("updatedAt") ? json(req.get_param_value("updatedAt")) : json());
    }
    // A delete that names the version it read is refused once the record has
    // been changed since: the stock it put back was worked from that copy.
    if (req.has_param("updatedAt"))
      vouchers::guardSeen(c.wrap, req.get_param_value("updatedAt"), json::parse(docText(book, c.name, id, c.wrap)));
    // A delivered online order's bill goes back through its order, which puts its stock back once.
    if (std::string(c.name) == "invoices") {
      guardNotedBill(book, id, nullptr);
      guardStoreBill(book, id);
    }
    // The books refuse first: a refused delete leaves no trace anywhere.
    if (books::posts(c.name)) {
      json was = json::parse(docText(book, c.name, id, c.wrap));
      guardBooks(book, c.name, &was, nullptr);
      if (std::string(c.name) == "payments") {
        guardNoteVoucher(was);
        unallocate(book, was);
      }
      if (std::string(c.name) == "invoices")
        releaseBill(book, was);
      if (std::string(c.name) == "credit-notes") releaseNote(book, was);
      if (std::string(c.name) == "purchases") {
        guardNotedPurchase(book, was, nullptr);
        releasePurchase(book, was);
      }
      unpost(book, id);
    }
    if (std::string(c.name) == "invoices") {
      const json was = json::parse(docText(book, c.name, id, c.wrap));
      registerBill(book, &was, nullptr);
    }
    if (std::string(c.name) == "invoices" || std::string(c.name) == "credit-notes") {
      Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = ? AND id = ?");
      q.bind(1, book).bind(2, c.name).bind(3, id);
      // An opening balance is numbered outside the bill series: no gap to explain.
      if (q.step() && json::parse(q.text(0), nullptr, false).value("docType", json()) != "OPENING")
        noteCancelled(book, c.name, q.text(0));
    }
    if (vouchers::isDocument(c.name))
      noteGoneDoc(book, c.name, id, json::parse(docText(book, c.name, id, c.wrap), nullptr, false));
    Stmt(db_.raw(), "DELETE FROM records WHERE shop = ? AND coll = ? AND id = ?")
        .bind(1, book).bind(2, c.name).bind(3, id).run();
    if (db_.changes() == 0)
      refuse(404, std::string("There is no such ") + c.wrap + " record.", "NOT_FOUND");
    // A PhonePe payment on the bill is free again for another.
    if (std::string(c.name) == "invoices")
      freePhonePe(book, id);
    if (std::string(c.name) == "products")
      productLeavesStore(book, id);
    if (std::string(c.name) == "staff")
      Stmt(db_.raw(), "DELETE FROM tokens WHERE shop = ? AND staff = ?")
          .bind(1, s.shop).bind(2, id).run();
    tx.commit();
    sendJson(res, 200, {{"success", true}, {"id", id}});
  }));

  // The profile: the shop's one record of what goes on its bills.
  server.Get("/api/profile", guarded([this](const httplib::Request &req,
                                            httplib::Response &res) {
    Session s = session(req);
    requireKey(s, collection("profile").read);
    std::lock_guard<std::mutex> lock(db_.mutex());
    sendJson(res, 200, {{"profile", profileOf(s.firm)}});
  }));

  put(server, "/api/profile", guarded([this](const httplib::Request &req,
                                            httplib::Response &res) {
    static const std::vector<std::string> allowed = {
        "shopName", "address", "invoicePhone", "invoiceEmail",
        "gstin",    "drugLicense", "shopLogo"};
    static const std::regex gstin(
        "[0-9]{2}[A-Z]{5}[0-9]{4}[A-Z][1-9A-Z]Z[0-9A-Z]");
    Session s = session(req);
    requireKey(s, collection("profile").edit);
    json body = bodyObject(req);
    FieldFaults bad;
    for (const auto &[key, value] : body.items()) {
      if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
        bad.push_back({key, "\"" + key + "\" is not part of the profile."});
      else if (!value.is_string())
        bad.push_back({key, "\"" + key + "\" must be text."});
      else if (key == "gstin" && !value.get<std::string>().empty() &&
               !std::regex_match(value.get<std::string>(), gstin))
        bad.push_back({key, "That GSTIN is not in the 15-character GSTIN shape."});
    }
    if (!bad.empty())
      refuseFields(bad.front().second, bad);

    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    json doc = profileOf(s.firm);
    int64_t now = nowMs();
    bool fresh = !doc.contains("_id");
    if (fresh) {
      std::string id = randomHex(12);
      doc["_id"] = id;
      doc["id"] = id;
      doc["createdAt"] = isoTime(now);
    }
    layOver(doc, body, false);
    doc["updatedAt"] = isoTime(now);
    std::string text = doc.dump(-1, ' ', false, json::error_handler_t::replace);
    if (fresh)
      Stmt(db_.raw(), "INSERT INTO records (shop, coll, id, doc, created_ms, updated_ms) "
                      "VALUES (?, 'profile', ?, ?, ?, ?)")
          .bind(1, s.firm).bind(2, doc["_id"].get<std::string>()).bind(3, text)
          .bind(4, now).bind(5, now).run();
    else
      Stmt(db_.raw(), "UPDATE records SET doc = ?, updated_ms = ? WHERE shop = ? "
                      "AND coll = 'profile' AND id = ?")
          .bind(1, text).bind(2, now).bind(3, s.firm)
          .bind(4, doc["_id"].get<std::string>()).run();
    tx.commit();
    sendRaw(res, 200, "{\"success\":true,\"profile\":" + text + "}");
  }));

  // Application data: one JSON value per shop and key, replaced whole.
  static const std::regex appKey("[A-Za-z0-9_.:-]{1,100}");
  server.Get("/api/appdata/([^/]+)", guarded([this](const httplib::Request &req,
                                                     httplib::Response &res) {
    Session s = session(req);
    std::string key = req.matches[1];
    if (!std::regex_match(key, appKey))
      refuse(400, "That is not an application data key.", "BAD_KEY");
    std::lock_guard<std::mutex> lock(db_.mutex());
    Stmt q(db_.raw(), "SELECT data, updated_ms FROM appdata WHERE shop = ? AND key = ?");
    q.bind(1, s.shop).bind(2, key);
    bool had = q.step();
    // The lock's password stays the owner's: others learn only what it guards.
    if (had && key == "ph_lock" && s.isStaff()) {
      sendJson(res, 200, {{"data", lockSwitches(json::parse(q.text(0), nullptr, false))},
                          {"version", q.integer(1)}});
      return;
    }
    sendRaw(res, 200, "{\"data\":" + (had ? q.text(0) : std::string("null")) +
                          ",\"version\":" + std::to_string(had ? q.integer(1) : 0) + "}");
  }));

  put(server, "/api/appdata/([^/]+)", guarded([this](const httplib::Request &req,
                                                     httplib::Response &res) {
    Session s = session(req);
    std::string key = req.matches[1];
    // The lock record guards everybody, so only the owner may write it.
    if (key == "ph_lock" && s.isStaff())
      throw Refusal{403, "Only the owner can set, change or take off the lock.",
                    "NO_PERMISSION", {}, {}};
    // The shop's application data is its settings: the owner's, or a
    // login allowed to change settings.
    requireKey(s, collection("profile").edit);
    if (!std::regex_match(key, appKey))
      refuse(400, "That is not an application data key.", "BAD_KEY");
    json body = bodyObject(req);
    if (!body.contains("data"))
      refuseFields("The body needs \"data\": the value to keep.",
                   {{"data", "The body needs \"data\": the value to keep."}});
    auto seen = body.find("version");
    if (seen != body.end() && !seen->is_number_integer())
      refuseFields("\"version\" must be the whole number the read answered.",
                   {{"version", "\"version\" must be the whole number the read answered."}});
    std::string text = body["data"].dump(-1, ' ', false, json::error_handler_t::replace);
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    Stmt q(db_.raw(), "SELECT updated_ms FROM appdata WHERE shop = ? AND key = ?");
    q.bind(1, s.shop).bind(2, key);
    int64_t was = q.step() ? q.integer(0) : 0;
    // A write that names the version it read is refused once another write
    // has landed since: two counters changing one list never lose a change.
    if (seen != body.end() && seen->get<int64_t>() != was)
      refuse(409, "This changed on another computer meanwhile — read it again and redo the change.",
             "STALE");
    // The version is the write's moment, moved on even for two in one millisecond.
    int64_t now = std::max(nowMs(), was + 1);
    Stmt(db_.raw(), "INSERT INTO appdata (shop, key, data, updated_ms) VALUES (?, ?, ?, ?) "
                    "ON CONFLICT (shop, key) DO UPDATE SET data = excluded.data, "
                    "updated_ms = excluded.updated_ms")
        .bind(1, s.shop).bind(2, key).bind(3, text).bind(4, now).run();
    tx.commit();
    sendRaw(res, 200, "{\"success\":true,\"data\":" + text + ",\"version\":" +
                          std::to_string(now) + "}");
  }));
}

} // namespace svc
