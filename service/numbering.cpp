// Document numbering: each shop's counters for bills (the main series and
// series of its own), purchases and the other papers, the next number
// without taking it, and the number a filed bill takes.
#include "gate.hpp"
#include "service.hpp"
#include "util.hpp"

#include <algorithm>
#include <charconv>

namespace svc {

namespace {

constexpr const char *kPapers[] = {"estimate", "creditNote", "debitNote", "receipt", "payment"};
constexpr const char *kPaperPrefix[] = {"QT-", "CN-", "DN-", "RCT-", "PAY-"};

json counter(const char *prefix) { return {{"prefix", prefix}, {"pad", 4}, {"next", 1}}; }

json blankNumbering() {
  json n = {{"bills", counter("INV-")}, {"purchases", counter("PUR-")},
            {"billSeries", json::array()}, {"docs", json::object()}};
  for (size_t i = 0; i < std::size(kPapers); i++)
    n["docs"][kPapers[i]] = {{"main", counter(kPaperPrefix[i])}, {"series", json::array()}};
  return n;
}

bool isPaper(const std::string &p) {
  return std::find(std::begin(kPapers), std::end(kPapers), p) != std::end(kPapers);
}

std::string shape(const json &c, int64_t n) {
  std::string digits = std::to_string(std::max<int64_t>(1, n));
  int64_t pad = std::clamp<int64_t>(c.value("pad", 4), 0, 10);
  if (static_cast<int64_t>(digits.size()) < pad)
    digits.insert(0, static_cast<size_t>(pad) - digits.size(), '0');
  return c.value("prefix", std::string()) + digits;
}

// A counter's fields from a body: prefix cut to 20, pad 0 to 10, next from 1.
void takeCounter(json &c, const json &body, bool creating) {
  if (body.contains("prefix")) {
    if (!body["prefix"].is_string())
      refuseFields("\"prefix\" must be text.", {{"prefix", "\"prefix\" must be text."}});
    c["prefix"] = body["prefix"].get<std::string>().substr(0, 20);
  }
  for (const char *k : {"pad", "next"}) {
    if (!body.contains(k)) {
      if (creating && std::string(k) == "next")
        c[k] = 1;
      continue;
    }
    if (!body[k].is_number())
      refuseFields(std::string("\"") + k + "\" must be a number.",
                   {{k, std::string("\"") + k + "\" must be a number."}});
    int64_t v = static_cast<int64_t>(body[k].get<double>());
    c[k] = std::string(k) == "pad" ? std::clamp<int64_t>(v, 0, 10) : std::max<int64_t>(1, v);
  }
}

// What the client lists for a series: its fields and the next number as it prints.
json listed(const json &c, bool main) {
  json out = c;
  out["main"] = main;
  out["active"] = c.value("active", true);
  out["preview"] = shape(c, c.value("next", 1));
  return out;
}

void ownerOnly(const Session &s) {
  if (s.isStaff())
    refuse(403, "Only the owner can change the numbering.", "OWNER_ONLY");
}

json *seriesIn(json &list, const std::string &id) {
  for (auto &x : list)
    if (x.value("id", std::string()) == id)
      return &x;
  return nullptr;
}

json seriesBody(const httplib::Request &req, json series, bool creating) {
  json body = bodyObject(req);
  if (body.contains("name")) {
    if (!body["name"].is_string())
      refuseFields("\"name\" must be text.", {{"name", "\"name\" must be text."}});
    series["name"] = body["name"].get<std::string>().substr(0, 40);
  }
  takeCounter(series, body, creating);
  if (series.value("prefix", std::string()).find_first_not_of(' ') == std::string::npos)
    refuseFields("A series needs a prefix.", {{"prefix", "A series needs a prefix."}});
  return series;
}

} // namespace

json Service::numberingOf(int64_t shop) {
  Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'numbering'");
  q.bind(1, shop);
  json n = blankNumbering();
  if (q.step()) {
    json kept = json::parse(q.text(0));
    for (auto &[k, v] : kept.items())
      n[k] = v;
  }
  return n;
}

void Service::keepNumbering(int64_t shop, const json &n) {
  // One record a shop, never listed: ids are unique across shops.
  int64_t now = nowMs();
  Stmt(db_.raw(), "INSERT INTO records (shop, coll, id, doc, created_ms, updated_ms) "
                  "VALUES (?, 'numbering', ?, ?, ?, ?) "
                  "ON CONFLICT (id) DO UPDATE SET doc = excluded.doc, updated_ms = excluded.updated_ms")
      .bind(1, shop).bind(2, "numbering-" + std::to_string(shop)).bind(3, n.dump())
      .bind(4, now).bind(5, now).run();
}

// Bill numbers are alike whatever their letters' case or the spaces and
// invisible characters in them: " inv-0003\u200b" is INV-0003 to a reader of
// the series. Each bill, and each cancelled bill number, is filed with its
// number so folded (`number_key`), and found by it through an index.
bool Service::billNumberTaken(int64_t shop, const std::string &number) {
  const std::string key = gate::billNumberKey(number);
  if (key.empty())
    return false;
  Stmt q(db_.raw(), "SELECT 1 FROM records WHERE coll = 'invoices' AND number_key = ? AND shop = ?");
  q.bind(1, key).bind(2, shop);
  return q.step() || billNumberCancelled(shop, number);
}

// A deleted bill's number stays cancelled in the series: GSTR-1 reports it so,
// and a new bill under it would be filed twice over.
bool Service::billNumberCancelled(int64_t shop, const std::string &number) {
  const std::string key = gate::billNumberKey(number);
  if (key.empty())
    return false;
  Stmt q(db_.raw(), "SELECT 1 FROM records WHERE coll = 'cancelled' AND number_key = ? AND shop = ?");
  q.bind(1, key).bind(2, shop);
  return q.step();
}

// The counter a bill of `series` is numbered from ('' or unknown: main).
static json &billCounter(json &n, const std::string &series) {
  if (!series.empty())
    if (json *c = seriesIn(n["billSeries"], series); c && c->value("active", true))
      return *c;
  return n["bills"];
}

std::string Service::peekBill(int64_t shop, json &n, const std::string &series) {
  json &c = billCounter(n, series);
  int64_t next = std::max<int64_t>(1, c.value("next", 1));
  while (billNumberTaken(shop, shape(c, next)))
    next++;
  c["next"] = next;
  return shape(c, next);
}

static bool purchaseNumberTaken(sqlite3 *db, int64_t shop, const std::string &number) {
  Stmt q(db, "SELECT 1 FROM records WHERE shop = ? AND coll = 'purchases' "
             "AND json_extract(doc, '$.purchaseNo') = ?");
  q.bind(1, shop).bind(2, number);
  return q.step();
}

std::string Service::peekPurchase(int64_t shop, json &n) {
  json &c = n["purchases"];
  int64_t next = std::max<int64_t>(1, c.value("next", 1));
  while (purchaseNumberTaken(db_.raw(), shop, shape(c, next)))
    next++;
  c["next"] = next;
  return shape(c, next);
}

// A purchase takes the shop's next serial as it is filed; the distributor's
// own bill number stays in `billNo`.
void Service::numberPurchase(int64_t shop, json &doc) {
  json n = numberingOf(shop);
  doc["purchaseNo"] = peekPurchase(shop, n);
  n["purchases"]["next"] = n["purchases"].value("next", 1) + 1;
  keepNumbering(shop, n);
}

// Gives the bill its number inside the filing's transaction. A number typed
// on the bill is kept when free; a bill kept offline whose number another till
// filed meanwhile takes the next free one (nobody is at the till to choose).
json Service::numberBill(int64_t shop, json &doc) {
  std::string typed = doc.value("invoiceId", json()).is_string() ? gate::billNumberShown(doc["invoiceId"].get<std::string>()) : "";
  auto taken = [&](bool cancelled) {
    refuse(409, "Bill number " + typed + (cancelled
                    ? " belongs to a deleted bill and stays cancelled in the series — type another number, or leave "
                    : " is already used — type another number, or leave ") +
                "the box empty for the next one.", "NUMBER_TAKEN");
  };
  // An opening balance keeps its own "OB-" number and uses up none of the series.
  if (doc.value("docType", json()) == "OPENING" && !typed.empty()) {
    if (billNumberTaken(shop, typed))
      taken(billNumberCancelled(shop, typed));
    doc["invoiceId"] = typed;
    doc["invoiceNumber"] = typed;
    return nullptr;
  }
  json n = numberingOf(shop);
  // The series was asked for by the bill's gate (guardBillSeries).
  std::string series = doc.value("series", json()).is_string() ? doc["series"].get<std::string>() : "";
  json &c = billCounter(n, series);
  json renumbered;
  std::string number;
  if (!typed.empty() && billNumberTaken(shop, typed)) {
    if (!doc.value("offlineSaved", false))
      taken(billNumberCancelled(shop, typed));
    number = peekBill(shop, n, series);
    renumbered = {{"was", typed}, {"now", number}};
  } else {
    number = typed.empty() ? peekBill(shop, n, series) : typed;
  }
  // A number in the counter's own shape moves the counter past it, so the
  // next bill never takes a number filed from another computer's offline run.
  std::string prefix = c.value("prefix", std::string());
  if (number.size() > prefix.size() && number.compare(0, prefix.size(), prefix) == 0) {
    int64_t v = 0;
    const char *b = number.data() + prefix.size(), *e = number.data() + number.size();
    auto [end, ec] = std::from_chars(b, e, v);
    if (ec == std::errc() && end == e && v >= c.value("next", 1))
      c["next"] = v + 1;
  }
  doc["invoiceId"] = number;
  doc["invoiceNumber"] = number;
  keepNumbering(shop, n);
  return renumbered;
}

std::string Service::numberPaper(int64_t shop, const std::string &paper, const std::string &series) {
  json n = numberingOf(shop);
  json &d = n["docs"][paper];
  json *c = series.empty() || series == "main" ? nullptr : seriesIn(d["series"], series);
  json &counter = c && c->value("active", true) ? *c : d["main"];
  int64_t next = std::max<int64_t>(1, counter.value("next", 1));
  counter["next"] = next + 1;
  keepNumbering(shop, n);
  return shape(counter, next);
}

// A bill's number as its series compares it, kept in its own column: '' for
// a bill without one, or a cancelled number of another kind of paper.
#define NUMBER_KEY(row)                                                                                      \
  "COALESCE(CASE " row ".coll WHEN 'invoices' THEN bill_key(json_extract(" row ".doc, '$.invoiceId')) "      \
  "WHEN 'cancelled' THEN CASE WHEN json_extract(" row ".doc, '$.kind') = 'invoice' "                        \
  "THEN bill_key(json_extract(" row ".doc, '$.number')) END END, '')"

// The key is written by this connection's own triggers, whatever route files
// or changes a bill; bills on file from before it (or put in the file by
// another program) are keyed as the service starts.
void Service::keyBills() {
  db_.addColumn("records", "number_key", "TEXT");
  db_.exec("DROP INDEX IF EXISTS records_bill_no_alike");
  db_.exec("CREATE INDEX IF NOT EXISTS records_number_key ON records(coll, number_key, shop)");
  db_.exec("CREATE TEMP TRIGGER IF NOT EXISTS records_number_key_filed AFTER INSERT ON records "
           "WHEN NEW.coll IN ('invoices', 'cancelled') BEGIN "
           "UPDATE records SET number_key = " NUMBER_KEY("NEW") " WHERE seq = NEW.seq; END");
  db_.exec("CREATE TEMP TRIGGER IF NOT EXISTS records_number_key_changed AFTER UPDATE OF doc ON records "
           "WHEN NEW.coll IN ('invoices', 'cancelled') BEGIN "
           "UPDATE records SET number_key = " NUMBER_KEY("NEW") " WHERE seq = NEW.seq "
           "AND number_key IS NOT " NUMBER_KEY("NEW") "; END");
  Tx tx(db_);
  db_.exec("UPDATE records SET number_key = " NUMBER_KEY("records") " WHERE coll = 'invoices' AND number_key IS NULL");
  db_.exec("UPDATE records SET number_key = " NUMBER_KEY("records") " WHERE coll = 'cancelled' AND number_key IS NULL");
  tx.commit();
}

void Service::installNumbering(httplib::Server &server) {
  {
    std::lock_guard<std::mutex> lock(db_.mutex());
    gate::keyBillNumbers(db_.raw());
    keyBills();
    db_.exec("CREATE INDEX IF NOT EXISTS records_bill_no ON records(shop, coll, "
             "json_extract(doc, '$.invoiceId'))");
  }

  // No WhatsApp sender is set up on this stand-in: a bill sent through it is
  // refused in words, never answered as if it had gone.
  post(server, "/api/invoices/([^/]+)/send-whatsapp", guarded([this](const httplib::Request &req,
                                                                    httplib::Response &) {
    Session s = session(req);
    requireKey(s, "billing");
    refuse(501, "No WhatsApp sender is set up on this service, so the bill was not sent.",
           "NO_WHATSAPP_SENDER");
  }));

  server.Get("/api/invoices/peek-number", guarded([this](const httplib::Request &req,
                                                         httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "billing");
    std::string series = req.has_param("series") ? req.get_param_value("series") : "";
    std::lock_guard<std::mutex> lock(db_.mutex());
    json n = numberingOf(s.firm);
    json *own = series.empty() ? nullptr : seriesIn(n["billSeries"], series);
    std::string number = peekBill(s.firm, n, own ? series : "");
    json out = {{"success", true}, {"invoiceNumber", number}, {"number", number}};
    if (own) {
      out["series"] = series;
    } else {
      const json &c = n["bills"];
      out["prefix"] = c["prefix"];
      out["pad"] = c["pad"];
      out["seq"] = c["next"];
    }
    sendJson(res, 200, out);
  }));

  // The main series' counters of bills and purchases.
  for (const std::string which : {"invoices", "purchases"}) {
    const std::string key = which == "invoices" ? "bills" : "purchases";
    const std::string path = "/api/" + which + "/number-settings";
    server.Get(path, guarded([this, key](const httplib::Request &req, httplib::Response &res) {
      Session s = session(req);
      std::lock_guard<std::mutex> lock(db_.mutex());
      json c = numberingOf(s.firm)[key];
      c["success"] = true;
      sendJson(res, 200, c);
    }));
    put(server, path, guarded([this, key](const httplib::Request &req, httplib::Response &res) {
      Session s = session(req);
      ownerOnly(s);
      json body = bodyObject(req);
      std::lock_guard<std::mutex> lock(db_.mutex());
      Tx tx(db_);
      json n = numberingOf(s.firm);
      takeCounter(n[key], body, false);
      keepNumbering(s.firm, n);
      tx.commit();
      json c = n[key];
      c["success"] = true;
      sendJson(res, 200, c);
    }));
  }

  server.Get("/api/invoices/series", guarded([this](const httplib::Request &req,
                                                    httplib::Response &res) {
    Session s = session(req);
    std::lock_guard<std::mutex> lock(db_.mutex());
    json n = numberingOf(s.firm);
    json list = json::array({listed(n["bills"], true)});
    list[0]["id"] = "";
    list[0]["name"] = "Main";
    for (const auto &x : n["billSeries"])
      list.push_back(listed(x, false));
    sendJson(res, 200, {{"success", true}, {"series", list}});
  }));

  post(server, "/api/invoices/series", guarded([this](const httplib::Request &req,
                                                     httplib::Response &res) {
    Session s = session(req);
    ownerOnly(s);
    json series = seriesBody(req, {{"id", randomHex(8)}, {"name", ""}, {"pad", 4}, {"next", 1},
                                   {"active", true}}, true);
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    json n = numberingOf(s.firm);
    n["billSeries"].push_back(series);
    keepNumbering(s.firm, n);
    tx.commit();
    sendJson(res, 201, {{"success", true}, {"series", listed(series, false)}});
  }));

  // Alters or retires one series: a bill series ('' paper) or a paper's own.
  const auto alter = [this](const httplib::Request &req, httplib::Response &res, bool retire,
                            const std::string &paper, const std::string &id) {
    Session s = session(req);
    ownerOnly(s);
    if (!paper.empty() && !isPaper(paper))
      refuse(404, "There is no such paper to number.", "NOT_FOUND");
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    json n = numberingOf(s.firm);
    json &list = paper.empty() ? n["billSeries"] : n["docs"][paper]["series"];
    json *c = seriesIn(list, id);
    if (!c)
      refuse(404, paper.empty() ? "There is no such bill series." : "There is no such series.", "NOT_FOUND");
    if (retire)
      (*c)["active"] = false;
    else
      *c = seriesBody(req, *c, false);
    json out = listed(*c, false);
    keepNumbering(s.firm, n);
    tx.commit();
    sendJson(res, 200, {{"success", true}, {"series", out}});
  };
  put(server, "/api/invoices/series/([^/]+)", guarded([alter](const httplib::Request &req, httplib::Response &res) {
    alter(req, res, false, "", req.matches[1]);
  }));
  server.Delete("/api/invoices/series/([^/]+)", guarded([alter](const httplib::Request &req, httplib::Response &res) {
    alter(req, res, true, "", req.matches[1]);
  }));

  // The other papers: each a main series and series of its own.
  server.Get("/api/numbering", guarded([this](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    std::lock_guard<std::mutex> lock(db_.mutex());
    json n = numberingOf(s.firm);
    json docs = json::array();
    for (const char *paper : kPapers) {
      const json &d = n["docs"][paper];
      json list = json::array({listed(d["main"], true)});
      list[0]["id"] = "main";
      list[0]["name"] = "Main";
      for (const auto &x : d["series"])
        list.push_back(listed(x, false));
      docs.push_back({{"doc", paper}, {"series", list}});
    }
    sendJson(res, 200, {{"success", true}, {"docs", docs}});
  }));

  put(server, "/api/numbering/([^/]+)", guarded([this](const httplib::Request &req,
                                                      httplib::Response &res) {
    Session s = session(req);
    ownerOnly(s);
    std::string paper = req.matches[1];
    if (!isPaper(paper))
      refuse(404, "There is no such paper to number.", "NOT_FOUND");
    json body = bodyObject(req);
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    json n = numberingOf(s.firm);
    json &main = n["docs"][paper]["main"];
    takeCounter(main, body, false);
    json out = listed(main, true);
    keepNumbering(s.firm, n);
    tx.commit();
    sendJson(res, 200, {{"success", true}, {"series", out}});
  }));

  post(server, "/api/numbering/([^/]+)/series", guarded([this](const httplib::Request &req,
                                                              httplib::Response &res) {
    Session s = session(req);
    ownerOnly(s);
    std::string paper = req.matches[1];
    if (!isPaper(paper))
      refuse(404, "There is no such paper to number.", "NOT_FOUND");
    json series = seriesBody(req, {{"id", randomHex(8)}, {"name", ""}, {"pad", 4}, {"next", 1},
                                   {"active", true}}, true);
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    json n = numberingOf(s.firm);
    n["docs"][paper]["series"].push_back(series);
    keepNumbering(s.firm, n);
    tx.commit();
    sendJson(res, 201, {{"success", true}, {"series", listed(series, false)}});
  }));

  put(server, "/api/numbering/([^/]+)/series/([^/]+)",
             guarded([alter](const httplib::Request &req, httplib::Response &res) {
               alter(req, res, false, req.matches[1], req.matches[2]);
             }));
  server.Delete("/api/numbering/([^/]+)/series/([^/]+)",
                guarded([alter](const httplib::Request &req, httplib::Response &res) {
                  alter(req, res, true, req.matches[1], req.matches[2]);
                }));
}

} // namespace svc
