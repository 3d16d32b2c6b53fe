// Several businesses under one login. The login's first business files its
// records under the login's own row of `shops`; each further business under a
// row of its own that nobody can sign in to (no phone, no password), so every
// record keeps its one owner column and a bill filed in one business is never
// listed in another. Staff, application data and the sign-in stay the login's.
#include "books.hpp"
#include "service.hpp"
#include "util.hpp"

#include <algorithm>

namespace svc {

namespace {

const char *kFields[] = {"name", "gstin", "drugLicense", "address", "city",
                         "state", "pin",   "phone",       "email"};

// The write handlers below call this straight after reading the session, before the database is
// locked. The list does not call it, so staff can still see the businesses.
void ownerOnly(const Session &s) {
  if (s.isStaff())
    refuse(403, "Only the owner can add, change, close or move between businesses.",
           "OWNER_ONLY");
}

// The boxes of the company form, checked: text only, a name, a GSTIN of 15.
json companyBody(const httplib::Request &req, bool creating) {
  // Only the known boxes are copied into `out`, so any other key sent is dropped here. The closing
  // day, for one, has to be read from the raw body by its handler.
  json b = bodyObject(req);
  json out = json::object();
  std::vector<std::pair<std::string, std::string>> bad;
  auto take = [&](const std::string &k) {
    auto it = b.find(k);
    // A box left out or sent as null stays out of `out`, so an update keeps the stored value. To
    // empty a box, the client sends "".
    if (it == b.end() || it->is_null())
      return;
    if (!it->is_string()) {
      bad.push_back({k, "\"" + k + "\" must be text."});
      return;
    }
    std::string v = *it;
    // Spaces and tabs at both ends go: " ab " has a = 1 and z = 2, so substr(1, 2) keeps "ab".
    // Text of nothing but blanks is filed as "".
    size_t a = v.find_first_not_of(" \t"), z = v.find_last_not_of(" \t");
    out[k] = a == std::string::npos ? "" : v.substr(a, z - a + 1);
  };
  for (const char *k : kFields)
    take(k);
  take("prefix");
  // A new business must send a name. An update may leave it out, but may not blank it.
  if ((creating || out.contains("name")) && out.value("name", std::string()).empty())
    bad.push_back({"name", "The business needs a name."});
  // An empty GSTIN passes, so it can be cleared. Only the length is checked, after trimming.
  if (auto g = out.value("gstin", std::string()); !g.empty() && g.size() != 15)
    bad.push_back({"gstin", "A GSTIN is 15 characters."});
  // Every bad box is gathered before refusing, so the form can mark them all at once; the first
  // one's words serve as the general message.
  if (!bad.empty())
    refuseFields(bad.front().second, bad);
  return out;
}

} // namespace

// The `shops` row that this login's records are filed under now: that of its active, open
// business, else the login's own. It makes no row, so it also answers for a login whose first
// business has not been filed yet.
int64_t Service::firmOf(int64_t shop) {
  Stmt q(db_.raw(), "SELECT firm FROM companies WHERE shop = ? AND active = 1 AND closed = 0");
  q.bind(1, shop);
  return q.step() ? q.integer(0) : shop;
}

// The login's first business, made from its profile the first time it is asked for.
void Service::firstCompany(int64_t shop) {
  // The first business is the one whose firm is the login's own row, so both columns are matched.
  // Once it exists, calling this again changes nothing. The caller holds the lock and the
  // transaction.
  Stmt has(db_.raw(), "SELECT 1 FROM companies WHERE shop = ? AND firm = ?");
  has.bind(1, shop).bind(2, shop);
  if (has.step())
    return;
  json profile = profileOf(shop);
  json user = ownerUser(shop);
  std::string id = randomHex(12);
  json doc = {{"_id", id},
              {"id", id},
              {"name", user.value("shopName", json(""))},
              {"isPrimary", true},
              {"gstin", user.value("gstin", json(""))},
              {"drugLicense", user.value("drugLicense", json(""))},
              {"address", user.value("address", json(""))},
              {"phone", user.value("phone", json(""))},
              {"email", user.value("email", json(""))}};
  // The first business starts active only when no other one is, so making it late never leaves two
  // active.
  Stmt has2(db_.raw(), "SELECT 1 FROM companies WHERE shop = ? AND active = 1");
  has2.bind(1, shop);
  bool anyActive = has2.step();
  Stmt(db_.raw(), "INSERT INTO companies (id, shop, firm, doc, closed, active, created_ms) "
                  "VALUES (?, ?, ?, ?, 0, ?, ?)")
      .bind(1, id).bind(2, shop).bind(3, shop).bind(4, doc.dump())
      .bind(5, anyActive ? 0 : 1).bind(6, nowMs()).run();
}

// As the counter answers it (`Settings.claimsGst`): the GST scheme its settings
// name, else a GSTIN wherever the owner typed it — the settings, the profile,
// the business record or the login's own.
bool Service::claimsGst(int64_t book) {
  // A scheme named in the settings decides alone: "composition" answers false even where a full
  // GSTIN is filed. Any other value falls through to the search for a GSTIN.
  const json set = settingsOf(book);
  const std::string scheme = books::str(set, "gstScheme");
  if (scheme == "regular" || scheme == "composition" || scheme == "unregistered")
    return scheme == "regular";
  std::vector<std::string> typed = {books::str(set, "gstin"), books::str(profileOf(book), "gstin")};
  // Matched by firm, not by login, so a sister business's GSTIN does not count for this one.
  Stmt c(db_.raw(), "SELECT doc FROM companies WHERE firm = ? AND closed = 0");
  c.bind(1, book);
  while (c.step())
    typed.push_back(books::str(json::parse(c.text(0), nullptr, false), "gstin"));
  Stmt own(db_.raw(), "SELECT doc FROM shops WHERE id = ?");
  own.bind(1, book);
  if (own.step())
    typed.push_back(books::str(json::parse(own.text(0), nullptr, false), "gstin"));
  // One GSTIN of 15 or more characters, once trimmed, is enough. A shorter one counts as not
  // typed.
  return std::any_of(typed.begin(), typed.end(), [](const std::string &g) {
    const size_t a = g.find_first_not_of(" \t"), z = g.find_last_not_of(" \t");
    return a != std::string::npos && z - a + 1 >= 15;
  });
}

// The prefix is kept in the business's numbering, so it is read afresh and added to the answer
// only. Callers store the document without it.
json Service::companyOf(const std::string &doc, int64_t firm) {
  json c = json::parse(doc);
  c["numberingPharmacy"] = {{"prefix", numberingOf(firm)["bills"].value("prefix", "")}};
  return c;
}

void Service::installCompanies(httplib::Server &server) {
  {
    std::lock_guard<std::mutex> lock(db_.mutex());
    // `shop` is the login a business belongs to and `firm` the row its records are filed under;
    // the two are equal for the first business. IF NOT EXISTS lets this run at each start.
    db_.exec(R"sql(
      CREATE TABLE IF NOT EXISTS companies (
        id TEXT PRIMARY KEY,
        shop INTEGER NOT NULL REFERENCES shops(id),
        firm INTEGER NOT NULL REFERENCES shops(id),
        doc TEXT NOT NULL,
        closed INTEGER NOT NULL DEFAULT 0,
        active INTEGER NOT NULL DEFAULT 0,
        created_ms INTEGER NOT NULL);
      CREATE INDEX IF NOT EXISTS companies_shop ON companies(shop, active);
      CREATE INDEX IF NOT EXISTS companies_firm ON companies(firm);
    )sql");
  }

  server.Get("/api/companies", guarded([this](const httplib::Request &req,
                                              httplib::Response &res) {
    Session s = session(req);
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    // This reading may write, since the first business is made on demand; hence the transaction
    // around it.
    firstCompany(s.shop);
    json list = json::array();
    std::string active;
    // The rowid settles the order of businesses made in the same millisecond, so the list does not
    // shuffle between calls.
    Stmt q(db_.raw(), "SELECT id, doc, firm, active FROM companies WHERE shop = ? AND closed = 0 "
                      "ORDER BY created_ms, rowid");
    q.bind(1, s.shop);
    while (q.step()) {
      list.push_back(companyOf(q.text(1), q.integer(2)));
      if (q.integer(3) == 1)
        active = q.text(0);
    }
    tx.commit();
    sendJson(res, 200, {{"companies", list}, {"activeCompany", active}});
  }));

  post(server, "/api/companies", guarded([this](const httplib::Request &req,
                                               httplib::Response &res) {
    Session s = session(req);
    ownerOnly(s);
    json body = companyBody(req, true);
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    // The first business is filed before the new one, so it takes the active mark and is listed
    // ahead of it.
    firstCompany(s.shop);
    int64_t now = nowMs();
    std::string id = randomHex(12);
    // The random id makes the "firm:" phone different for each business. The same id names the
    // business in `companies` and in its document.
    Stmt(db_.raw(), "INSERT INTO shops (uid, phone, pass_hash, doc, created_ms) "
                    "VALUES (?, ?, '', '{}', ?)")
        .bind(1, id).bind(2, "firm:" + id).bind(3, now).run();
    // Read straight after the insert: the next row inserted on this connection, the profile's,
    // would replace it.
    int64_t firm = sqlite3_last_insert_rowid(db_.raw());
    json doc = {{"_id", id}, {"id", id}, {"isPrimary", false}};
    for (const char *k : kFields)
      doc[k] = body.value(k, "");
    // Its letterhead, as a sign-up starts the first business's.
    std::string pid = randomHex(12);
    // The letterhead is filed under the new firm, not the login, and has an id of its own.
    json profile = {{"_id", pid},          {"id", pid},
                    {"shopName", doc["name"]}, {"address", doc["address"]},
                    {"invoicePhone", doc["phone"]}, {"invoiceEmail", doc["email"]},
                    {"gstin", doc["gstin"]}, {"drugLicense", doc["drugLicense"]},
                    {"createdAt", isoTime(now)}, {"updatedAt", isoTime(now)}};
    Stmt(db_.raw(), "INSERT INTO records (shop, coll, id, doc, created_ms, updated_ms) "
                    "VALUES (?, 'profile', ?, ?, ?, ?)")
        .bind(1, firm).bind(2, pid).bind(3, profile.dump()).bind(4, now).bind(5, now).run();
    // The prefix goes into the numbering of the new firm. When it is blank, the numbering is left
    // as it stands.
    if (auto p = body.value("prefix", std::string()); !p.empty()) {
      json n = numberingOf(firm);
      n["bills"]["prefix"] = p;
      keepNumbering(firm, n);
    }
    // Filed with active = 0: making a business does not move the login into it. That takes a call
    // to activate.
    Stmt(db_.raw(), "INSERT INTO companies (id, shop, firm, doc, closed, active, created_ms) "
                    "VALUES (?, ?, ?, ?, 0, 0, ?)")
        .bind(1, id).bind(2, s.shop).bind(3, firm).bind(4, doc.dump()).bind(5, now).run();
    json out = companyOf(doc.dump(), firm);
    tx.commit();
    sendJson(res, 201, {{"success", true}, {"company", out}});
  }));

  // One business of this login, open (not closed); locked by caller.
  auto find = [this](int64_t shop, const std::string &id, json &doc, int64_t &firm,
                     bool &active) {
    // A closed business, another login's business and an unknown id all get the same 404.
    Stmt q(db_.raw(), "SELECT doc, firm, active FROM companies WHERE shop = ? AND id = ? "
                      "AND closed = 0");
    q.bind(1, shop).bind(2, id);
    if (!q.step())
      refuse(404, "There is no such business.", "NOT_FOUND");
    doc = json::parse(q.text(0));
    firm = q.integer(1);
    active = q.integer(2) == 1;
  };

  // `find` is captured by value, because the handler is called long after this function and its
  // locals are gone.
  put(server, "/api/companies/([^/]+)", guarded([this, find](const httplib::Request &req,
                                                             httplib::Response &res) {
    Session s = session(req);
    ownerOnly(s);
    json body = companyBody(req, false);
    // A prefix sent with an edit is dropped, so the numbering stays as it is and the prefix is not
    // stored in the business record.
    body.erase("prefix");
    // The closing day of the books: a day, or null to reopen them.
    json raw = bodyObject(req);
    // Three cases are kept apart: the key absent leaves the closing day alone, null removes it,
    // and a day replaces it.
    bool closing = raw.contains("booksLockedBefore");
    json locked = closing ? raw["booksLockedBefore"] : json();
    // The shape is checked first because the next test compares days as text, which orders them
    // rightly only as YYYY-MM-DD. When it is 2026-04-01 in India, 2026-03-31 is accepted and
    // 2026-04-01 refused.
    if (closing && !locked.is_null() && !(locked.is_string() && books::isDay(locked.get<std::string>())))
      refuseFields("\"booksLockedBefore\" is a day (YYYY-MM-DD), or null to reopen the books.",
                   {{"booksLockedBefore", "\"booksLockedBefore\" is a day (YYYY-MM-DD), or null to reopen the books."}});
    // Closed up to today or later, no bill could be made at all.
    if (closing && locked.is_string() && locked.get<std::string>() >= books::istDay(json(isoTime(nowMs()))))
      refuseFields("The books can only be closed up to yesterday",
                   {{"booksLockedBefore", "The books can only be closed up to yesterday"}});
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    firstCompany(s.shop);
    json doc;
    int64_t firm;
    bool active;
    find(s.shop, req.matches[1], doc, firm, active);
    // Only the boxes sent are overwritten. The id and `isPrimary` cannot be changed this way, as
    // companyBody lets neither through.
    for (const auto &[k, v] : body.items())
      doc[k] = v;
    if (closing && locked.is_null())
      doc.erase("booksLockedBefore");
    else if (closing)
      doc["booksLockedBefore"] = locked;
    Stmt(db_.raw(), "UPDATE companies SET doc = ? WHERE shop = ? AND id = ?")
        .bind(1, doc.dump()).bind(2, s.shop).bind(3, req.matches[1].str()).run();
    json out = companyOf(doc.dump(), firm);
    tx.commit();
    sendJson(res, 200, {{"success", true}, {"company", out}});
  }));

  // The owner's action on one open business, in one transaction; `act`
  // answers what is sent back once it is committed.
  auto onCompany = [this, find](auto act) {
    // `act` runs with the lock held and the transaction open, so it must not lock again, and a
    // refusal inside it skips the commit. It is captured by value, since the handler outlives this
    // call.
    return guarded([this, find, act](const httplib::Request &req, httplib::Response &res) {
      Session s = session(req);
      ownerOnly(s);
      std::string id = req.matches[1];
      std::lock_guard<std::mutex> lock(db_.mutex());
      Tx tx(db_);
      firstCompany(s.shop);
      json doc;
      int64_t firm;
      bool active;
      find(s.shop, id, doc, firm, active);
      json out = act(s, id, doc, firm, active);
      tx.commit();
      sendJson(res, 200, out);
    });
  };

  post(server, "/api/companies/([^/]+)/activate",
       onCompany([this](const Session &s, const std::string &id, const json &doc, int64_t firm, bool) {
         // One statement marks the chosen business and unmarks the login's others, so two are
         // never active. `find` has already shown that the id is this login's and open; an unknown
         // id here would leave none active.
         Stmt(db_.raw(), "UPDATE companies SET active = (id = ?) WHERE shop = ?")
             .bind(1, id).bind(2, s.shop).run();
         return json{{"success", true}, {"activeCompany", id}, {"company", companyOf(doc.dump(), firm)}};
       }));

  post(server, "/api/companies/([^/]+)/close",
       onCompany([this](const Session &s, const std::string &id, const json &, int64_t firm, bool active) {
         if (firm == s.shop)
           refuse(400, "The first business cannot be closed — everything from before the "
                       "others were added belongs to it.", "FIRST_BUSINESS");
         // With its active business closed, firmOf would fall back to the login's own row and new
         // records would land in the first business unasked.
         if (active)
           refuse(400, "Switch to another business first, then close this one.", "IN_USE");
         // Only the flag changes. The records stay under their firm, while the list, `find` and
         // firmOf pass the business by.
         Stmt(db_.raw(), "UPDATE companies SET closed = 1 WHERE shop = ? AND id = ?")
             .bind(1, s.shop).bind(2, id).run();
         return json{{"success", true}, {"id", id}};
       }));
}

} // namespace svc
