// The store's own set-up: its record read and written whole, the shelf of
// categories checked, the storefront's customers, how it is found and counted,
// how customers pay, its pages, sign-in and domain.
#include "books.hpp"
#include "service.hpp"
#include "store_rules.hpp"
#include "util.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <set>

namespace svc {

using books::num;
using books::str;
using namespace store;

namespace {

// Works byte by byte, so only single-byte letters change in the usual C locale. The unsigned char
// parameter matters: std::tolower is undefined for a negative char, which UTF-8 bytes can be where
// char is signed.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}
// Empty text is refused here, so a caller for whom the address is optional tests for empty first,
// as checkCategories does.
bool addressOk(const std::string &s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}
// A figure the shop typed: absent stays as it was; one that is not 0 to 100
// crore, to the paisa, is refused by name.
void numberInto(json &st, const json &body, const char *key, const char *words) {
  // A null counts as not sent, so a form may post an untouched box as null without wiping the
  // figure kept in st.
  if (!body.contains(key) || body[key].is_null())
    return;
  // The assignment below relies on refuseField never returning: a refused figure must not reach
  // st.
  if (!figureOk(body[key], 0, kMostRupees, true))
    refuseField(key, std::string(words) + " is 0 to 100 crore, to two decimals.");
  st[key] = body[key];
}
// regex_match needs the whole text to fit, and the hour always has two digits: 09:00 and 23:59
// pass, while 9:00, 24:00 and 09:00:00 do not.
bool timeOk(const std::string &t) { return std::regex_match(t, std::regex("([01][0-9]|2[0-3]):[0-5][0-9]")); }

} // namespace

// Gives a null json when the shop has no store, and then leaves *id untouched. Callers test
// is_null() before using either. Pass nullptr for id when only the document is wanted.
json Service::storeRecord(int64_t firm, std::string *id) {
  Stmt q(db_.raw(), "SELECT id, doc FROM records WHERE shop = ? AND coll = 'store' LIMIT 1");
  q.bind(1, firm);
  if (!q.step())
    return nullptr;
  if (id)
    *id = q.text(0);
  return json::parse(q.text(1));
}

// For handlers that make no sense without a store: a missing record ends the request with a 404,
// so the result needs no null test.
json Service::mustStoreRecord(int64_t firm, std::string *id) {
  json st = storeRecord(firm, id);
  if (st.is_null())
    refuse(404, "This shop has no online store yet — create it first.", "NO_STORE");
  return st;
}

// Writes the whole document over the row, so the caller must hand in the complete record, not just
// the changed fields. The stamps are put into doc itself, which is why a caller can send the same
// object back as its answer and have them in it. The secret column is not touched by the update,
// so what is sealed there outlives each save.
void Service::storeWrite(int64_t firm, const std::string &coll, const std::string &id, json &doc, bool fresh) {
  int64_t now = nowMs();
  // Keeps updatedAt strictly rising even when two saves fall in one millisecond or the clock steps
  // back. If the record says 12:00:00.005 and the clock 12:00:00.003, the new stamp is
  // 12:00:00.006. A missing or unreadable stamp parses to nothing and the clock is used as it is.
  if (auto was = parseIsoTime(doc.value("updatedAt", std::string())); was && now <= *was)
    now = *was + 1;
  doc["updatedAt"] = isoTime(now);
  if (fresh) {
    // A new record starts with both stamps equal, and the created_ms and updated_ms columns carry
    // the same moment in milliseconds.
    doc["createdAt"] = doc["updatedAt"];
    Stmt(db_.raw(), "INSERT INTO records (shop, coll, id, doc, created_ms, updated_ms) VALUES (?, ?, ?, ?, ?, ?)")
        .bind(1, firm).bind(2, coll).bind(3, id).bind(4, doc.dump()).bind(5, now).bind(6, now).run();
  } else {
    // created_ms and createdAt stay as the insert left them; the row is found by shop, collection
    // and id together.
    Stmt(db_.raw(), "UPDATE records SET doc = ?, updated_ms = ? WHERE shop = ? AND coll = ? AND id = ?")
        .bind(1, doc.dump()).bind(2, now).bind(3, firm).bind(4, coll).bind(5, id).run();
  }
}

// The whole shelf, refused by the first fault with a sentence naming it.
void Service::checkCategories(int64_t firm, const json &categories) {
  // Both sets live across the whole loop, since names and page addresses must be unique over the
  // shelf. Sub-category names get a set of their own inside the loop, so two categories may each
  // have a "Syrups".
  std::set<std::string> names, addresses;
  for (const auto &c : categories) {
    // find_first_not_of gives npos for empty text as well as for text of spaces alone, so one test
    // catches both.
    if (!c.is_object() || str(c, "name").find_first_not_of(' ') == std::string::npos)
      refuseField("categories", "Each category needs a name — give the nameless one a name, or delete it.");
    const std::string name = str(c, "name"), slug = str(c, "slug");
    // insert reports false in its second value when the name is already there. Names are compared
    // in lower case, so "Tablets" and "tablets" clash, while the message shows the name as typed.
    if (!names.insert(lower(name)).second)
      refuseField("categories", "Two categories are called " + name + " — give one another name.");
    if (!slug.empty() && !addressOk(slug))
      refuseField("categories", "The page address of " + name + " takes lowercase letters, numbers and hyphens only — correct it.");
    // An empty address is left out of the set; otherwise the second category without an address
    // would be refused as a duplicate.
    if (!slug.empty() && !addresses.insert(slug).second)
      refuseField("categories", "Two categories have the page address " + slug + " — change one.");
    // A category may go without a picture; only a reference that is given has to pass
    // pictureRefOk.
    if (!str(c, "image").empty() && !pictureRefOk(str(c, "image")))
      refuseField("categories", "The picture of " + name + " is not a picture of the store's — choose it again.");
    std::set<std::string> subs;
    for (const auto &s : c.value("subcategories", json::array())) {
      if (!s.is_string() || s.get<std::string>().empty())
        refuseField("categories", name + " has a sub-category without a name — name it or remove it.");
      if (!subs.insert(lower(s.get<std::string>())).second)
        refuseField("categories", name + " has the sub-category " + s.get<std::string>() + " twice — remove one.");
    }
    // Collects the category's own products and those of each sub-category, so that one loop below
    // checks them all. An id may stand in several lists and is then looked up each time.
    std::vector<json> lists = {c.value("productIds", json::array())};
    // Held in a named variable because items() only refers to the object: called on a temporary,
    // it would leave the loop reading a destroyed value.
    const json subProducts = c.value("subProducts", json::object());
    for (const auto &[k, v] : subProducts.items()) {
      (void)k;
      lists.push_back(v);
    }
    for (const auto &ids : lists)
      for (const auto &id : ids) {
        Stmt q(db_.raw(), "SELECT 1 FROM records WHERE shop = ? AND coll = 'products' AND id = ?");
        // The shop is part of the lookup, so an id belonging to another shop is not found and is
        // refused. An id that is not a string is bound as empty text, since get<std::string> would
        // throw on it.
        q.bind(1, firm).bind(2, id.is_string() ? id.get<std::string>() : std::string());
        if (!q.step())
          refuseField("categories", name + " holds a medicine that is not on your shelf — read the categories again.");
      }
  }
}

// The settings a save carries, each checked; prescriptions switched off take
// the medicines that need one off the store.
void Service::settingsInto(int64_t firm, json &st, const json &body) {
  // The first pair is spelled out because it gives the list its element type; the braces after it
  // cannot do so alone. These changes, like the rest of this method, are made in st only, and
  // saving is left to the caller.
  for (const auto &[key, words] : {std::pair{"deliveryRadius", "The delivery radius (km)"}, {"deliveryCharge", "The delivery charge (₹)"},
                                   {"minOrderAmount", "The smallest order (₹)"}})
    numberInto(st, body, key, words);
  // A value that is not a string is passed over without a refusal, and an empty string is stored,
  // which is how a shop clears one of these.
  for (const char *k : {"whatsappNumber", "drugLicence", "description"})
    if (body.contains(k) && body[k].is_string())
      st[k] = body[k];
  // The hours are replaced as a pair, so sending only one of them is refused. Each is checked
  // alone and their order is not compared: 21:00 to 06:00 is accepted.
  if (body.contains("storeTimings") && body["storeTimings"].is_object()) {
    const std::string open = str(body["storeTimings"], "open"), close = str(body["storeTimings"], "close");
    if (!timeOk(open) || !timeOk(close))
      refuseField("storeTimings", "Opening hours are written HH:MM, like 09:00 and 21:00.");
    st["storeTimings"] = {{"open", open}, {"close", close}};
  }
  if (body.contains("sellsPrescription") && body["sellsPrescription"].is_boolean()) {
    st["sellsPrescription"] = body["sellsPrescription"];
    // Filters the chosen medicines once, at this save. Switching prescriptions on again does not
    // bring the removed ones back, as nothing remembers them.
    if (!body["sellsPrescription"].get<bool>()) {
      json keep = json::array();
      for (const auto &id : st.value("selectedProductIds", json::array())) {
        Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'products' AND id = ?");
        q.bind(1, firm).bind(2, id.is_string() ? id.get<std::string>() : std::string());
        // An id whose product has no record is kept: only a product that is found and needs a
        // prescription is dropped. The order of step and needsRx matters, since q.text(0) has a
        // row to read only after step succeeds.
        if (!q.step() || !needsRx(json::parse(q.text(0))))
          keep.push_back(id);
      }
      st["selectedProductIds"] = keep;
    }
  }
}

// Takes a product out of the store's record. It takes neither the database lock nor a transaction
// itself, unlike the handlers below, and does nothing for a shop without a store.
void Service::productLeavesStore(int64_t firm, const std::string &productId) {
  std::string sid;
  json st = storeRecord(firm, &sid);
  if (st.is_null())
    return;
  // The copy lets the end of the method tell whether anything changed. A product that was not on
  // the store causes no write, so updatedAt does not move for nothing.
  const json was = st;
  putOnStore(st, {productId}, false);
  placeAll(st, {productId}, "", "");
  if (st != was)
    storeWrite(firm, "store", sid, st, false);
}

// Registers the routes of this part of the service. The helper lambdas are local to this call
// while the handlers live as long as the server, so handlers capture the helpers by value, never
// by reference.
void Service::installStoreSetup(httplib::Server &server) {
  auto signedIn = [this](const httplib::Request &req) {
    // The gate for the shop's own routes: a session, and within it the "settings" key. The two
    // /storefront/ routes below do not use it, as a customer has no shop session.
    Session s = session(req);
    requireKey(s, "settings");
    return s;
  };
  // One change to the store record, in one transaction; act fills the answer.
  auto change = [this, &server, signedIn](const std::string &pattern, auto act, bool asPost = false) {
    // The frame for each settings change: sign-in and body come first, outside the lock, then the
    // record is read, changed, written and committed under it. Reading and writing under one lock
    // keeps two saves from overwriting each other's fields.
    auto h = guarded([=, this](const httplib::Request &req, httplib::Response &res) {
      Session s = signedIn(req);
      json body = bodyObject(req);
      std::lock_guard<std::mutex> lock(db_.mutex());
      Tx tx(db_);
      std::string id;
      json st = mustStoreRecord(s.firm, &id);
      json answer = {{"success", true}};
      // act edits st in place and may run statements of its own in the same transaction. When it
      // refuses, control leaves before storeWrite and commit, so half-made edits to st are simply
      // dropped.
      act(req, s, st, id, body, answer);
      storeWrite(s.firm, "store", id, st, false);
      tx.commit();
      sendJson(res, 200, answer);
    });
    // The same frame serves both verbs: settings are put, while an action such as checking the
    // domain is posted.
    if (asPost)
      post(server, pattern, h);
    else
      put(server, pattern, h);
  };

  // ---- Customers: the storefront's sign-ups ----
  server.Get("/api/store/customers", guarded([this, signedIn](const httplib::Request &req, httplib::Response &res) {
    Session s = signedIn(req);
    int64_t limit = 200;
    if (req.has_param("limit"))
      limit = std::clamp<int64_t>(std::atoll(req.get_param_value("limit").c_str()), 1, 200);
    std::lock_guard<std::mutex> lock(db_.mutex());
    json out = json::array();
    // Newest first by seq. Only doc is read, so the hashed password, which lies in the secret
    // column, cannot slip into the answer.
    Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'store-customers' ORDER BY seq DESC LIMIT ?");
    q.bind(1, s.firm).bind(2, limit);
    while (q.step())
      out.push_back(json::parse(q.text(0)));
    sendJson(res, 200, {{"success", true}, {"customers", out}});
  }));

  // The storefront's sign-up: one account per phone; the password kept hashed, apart from the record.
  post(server, "/storefront/api/([^/]+)/customers", guarded([this](const httplib::Request &req, httplib::Response &res) {
    json body = bodyObject(req);
    // The phone is reduced to its last ten digits before it is checked and stored, so a number
    // typed with +91, spaces or hyphens is the same account as the bare one.
    const std::string name = str(body, "name"), phone = lastTen(str(body, "phone"));
    if (trimmed(name).empty() || !isTenDigits(phone))
      refuseField("phone", "Give your name and a 10-digit phone number.");
    signUpBounds(body);
    // The lock is held from the duplicate check to the commit. Were it released between them, two
    // sign-ups with one phone could both find no account and both insert.
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    int64_t firm = 0;
    // There is no session here to name the shop, so storeAt finds it from the address in the path
    // and fills firm, which the later statements depend on.
    if (storeAt(req.matches[1].str(), &firm).is_null())
      refuse(404, "There is no store at that address.", "NOT_FOUND");
    doorLimit("signup", firm, req.remote_addr, phone);
    Stmt q(db_.raw(), "SELECT 1 FROM records WHERE shop = ? AND coll = 'store-customers' AND json_extract(doc, '$.phone') = ?");
    q.bind(1, firm).bind(2, phone);
    if (q.step())
      refuse(409, "There is already an account with this phone number — sign in instead.", "ACCOUNT_EXISTS");
    const std::string id = randomHex(12);
    json c = {{"_id", id}, {"name", name}, {"email", str(body, "email")}, {"phone", phone}, {"address", str(body, "address")},
              {"landmark", str(body, "landmark")}, {"pincode", str(body, "pincode")}, {"loyaltyPoints", 0}};
    storeWrite(firm, "store-customers", id, c, true);
    // Must follow storeWrite, since the update needs the row to exist. The id is freshly random,
    // so it alone picks the row. Without a password the column is left unset.
    if (!str(body, "password").empty())
      Stmt(db_.raw(), "UPDATE records SET secret = ? WHERE id = ?").bind(1, hashPassword(str(body, "password"))).bind(2, id).run();
    tx.commit();
    sendJson(res, 201, {{"success", true}, {"customer", c}});
  }));

  // ---- How the store is found and counted ----
  // Each id the storefront writes into its pages must be of its own form.
  change("/api/store/analytics", [](const httplib::Request &, const Session &, json &st, const std::string &, const json &body, json &answer) {
    // A missing group counts as an empty one, but a group sent as null or as a list fails the next
    // test and is refused.
    json seo = body.value("seo", json::object()), an = body.value("analytics", json::object());
    if (!seo.is_object() || !an.is_object())
      refuseField("seo", "Send the search lines and the ids as two records.");
    const std::pair<const char *, const char *> forms[] = {
        {"gaId", "G-[A-Z0-9]{4,20}"}, {"gtmId", "GTM-[A-Z0-9]{4,12}"}, {"pixelId", "[0-9]{6,20}"}, {"googleSiteVerification", "[A-Za-z0-9_-]{10,100}"}};
    const std::map<std::string, std::string> words = {
        {"gaId", "The Google Analytics id is written G- and letters or digits, like G-AB12CD34EF"},
        {"gtmId", "The Google Tag Manager id is written GTM- and letters or digits, like GTM-AB12CD3"},
        {"pixelId", "The Meta Pixel id is digits only"},
        {"googleSiteVerification", "The Google site verification is the content value alone: letters, digits, - and _"}};
    // The cleaned groups are built apart from st and put in only once every check has passed. They
    // hold just the known fields, so unknown keys from the request are not stored.
    json cleanAn = json::object();
    for (const auto &[k, form] : forms) {
      const std::string v = str(an, k);
      // regex_match takes the whole value, so a pasted script tag around a good id fails. An empty
      // id is allowed and clears the one kept, as does leaving it out, since both groups are
      // replaced whole.
      if (!v.empty() && !std::regex_match(v, std::regex(form)))
        refuseField(k, words.at(k) + " — nothing was saved.");
      cleanAn[k] = v;
    }
    const std::string og = str(seo, "ogImage");
    if (!og.empty() && !std::regex_match(og, std::regex(R"(https?://[^\s"'<>]+)", std::regex::icase)))
      refuseField("ogImage", "The share picture must be a web address starting http:// or https:// — nothing was saved.");
    // size() counts bytes, not characters. UTF-8 takes at most 4 bytes for one, so 70 × 4 = 280
    // and 160 × 4 = 640 let a full-length text in any script through.
    if (str(seo, "metaTitle").size() > 280 || str(seo, "metaDescription").size() > 640)
      refuseField("seo", "The search title takes up to 70 characters and its description up to 160.");
    // Search engines may index the store unless index is sent as false; leaving it out means true.
    json cleanSeo = {{"metaTitle", str(seo, "metaTitle")}, {"metaDescription", str(seo, "metaDescription")},
                     {"keywords", str(seo, "keywords")}, {"ogImage", og}, {"index", seo.value("index", true) != false}};
    st["seo"] = cleanSeo;
    st["analytics"] = cleanAn;
    answer["seo"] = cleanSeo;
    answer["analytics"] = cleanAn;
  });

  // ---- The store's pages, customers' sign-in and its own domain ----
  change("/api/store/pages", [](const httplib::Request &, const Session &, json &st, const std::string &, const json &body, json &) {
    // Built afresh from the request, so the form must send all four pages: a page left out does
    // not keep its former text.
    json pages = json::object();
    for (const char *k : {"about", "help", "terms", "privacy"})
      pages[k] = str(body, k);
    st["storePages"] = pages;
    if (body.contains("whatsappNumber") && body["whatsappNumber"].is_string())
      st["whatsappNumber"] = body["whatsappNumber"];
  });
  change("/api/store/customer-login", [](const httplib::Request &, const Session &, json &st, const std::string &, const json &body, json &) {
    const std::string m = str(body, "method");
    if (m != "password" && m != "whatsapp_otp" && m != "both")
      refuseField("method", "Choose how customers sign in: a password, a one-time code, or either.");
    // otpEnabled is worked out from the method and never read from the request, so the two cannot
    // disagree: "password" gives false, "whatsapp_otp" and "both" give true.
    st["customerLogin"] = {{"method", m}, {"otpEnabled", m != "password"}};
  });
  change("/api/store/domain", [](const httplib::Request &, const Session &, json &st, const std::string &, const json &body, json &) {
    const std::string d = lower(str(body, "customDomain"));
    // Each label is 1 to 63 characters (1 + 61 + 1 at most) and neither starts nor ends with a
    // hyphen; the last is letters only. At least one dot is needed: shop.example.in passes, "shop"
    // and "-a.in" do not. Empty text skips the test and clears the domain.
    if (!d.empty() && !std::regex_match(d, std::regex(R"(([a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?\.)+[a-z]{2,63})")))
      refuseField("customDomain", d + " is not a host name — write it like shop.example.in, without http:// or a slash.");
    st["customDomain"] = d;
    // Reset at each save, even of the same name, so an earlier verification never carries over to
    // another domain.
    st["domainVerified"] = false;
  });
  change("/api/store/domain/verify", [](const httplib::Request &, const Session &, json &, const std::string &, const json &, json &) {
    // The refusal comes from inside the frame, so a shop without a store is told that first with a
    // 404, and the record is not written.
    refuse(503, "A domain cannot be verified from this computer: the storefront is not served here.", "NOT_HERE");
  }, true);

  // ---- Payments: Razorpay is outside this computer ----
  auto paymentsOf = [](const httplib::Request &req, const json &st) {
    // The one picture of payments that both the read and the save answer with. It names each field
    // instead of copying the gateway object, so whatever else is kept there stays out of the
    // answer.
    const json pm = st.value("paymentMethods", json::object()), gw = st.value("paymentGateway", json::object());
    // A store that has never saved its payment settings shows cash on delivery on and online
    // payment off. The webhook address is made from the Host header of this request, so it carries
    // the name the caller used.
    return json{{"paymentMethods", {{"cod", pm.value("cod", true) != false}, {"online", pm.value("online", false) == true}}},
                {"hasKeys", gw.value("hasKeys", false) == true}, {"maskedKey", str(gw, "maskedKey")},
                {"verifiedAt", gw.value("verifiedAt", json())}, {"hasWebhookSecret", gw.value("hasWebhookSecret", false) == true},
                {"webhookUrl", "http://" + req.get_header_value("Host") + "/storefront/api/" + str(st, "slug") + "/razorpay-webhook"}};
  };
  server.Get("/api/store/payments", guarded([this, signedIn, paymentsOf](const httplib::Request &req, httplib::Response &res) {
    Session s = signedIn(req);
    std::lock_guard<std::mutex> lock(db_.mutex());
    sendJson(res, 200, {{"success", true}, {"payments", paymentsOf(req, mustStoreRecord(s.firm, nullptr))}});
  }));
  change("/api/store/payments", [this, paymentsOf](const httplib::Request &req, const Session &s, json &st, const std::string &id, const json &body, json &answer) {
    // Keys that cannot be checked are not kept: the whole save is refused, nothing changed.
    if (!str(body, "apiKey").empty() || !str(body, "apiSecret").empty())
      refuse(503, "Razorpay cannot be reached from this computer — the keys were not checked or kept.", "RAZORPAY_OFFLINE");
    // gw refers into st, so edits to it are saved with the record. The brackets create a null when
    // the key is missing, and the next step turns that into an object.
    json &gw = st["paymentGateway"];
    if (!gw.is_object())
      gw = json::object();
    // Done before the payment methods are looked at, so one request that clears the keys and asks
    // for online payment is refused below.
    if (body.value("clearKeys", false) == true) {
      gw["hasKeys"] = false;
      gw.erase("maskedKey");
      gw.erase("verifiedAt");
    }
    if (body.contains("paymentMethods") && body["paymentMethods"].is_object()) {
      const json &pm = body["paymentMethods"];
      // A missing cod counts as on and a missing online as off, the same defaults that paymentsOf
      // shows.
      const bool cod = pm.value("cod", true) != false, online = pm.value("online", false) == true;
      if (online && gw.value("hasKeys", false) != true)
        refuseField("online", "Online payment needs your Razorpay keys saved first — keep cash on delivery for now.");
      if (!cod && !online)
        refuseField("cod", "Customers need one way to pay — keep cash on delivery on.");
      // Both values are stored together, and only after both refusals have been passed.
      st["paymentMethods"] = {{"cod", cod}, {"online", online}};
    }
    if (!str(body, "webhookSecret").empty()) {
      // The webhook secret gets a row of its own because the secret column of the store's row
      // holds the courier's token, written by the shipping settings. The store's id in the key
      // ties the two rows together.
      const std::string key = "webhook:" + id;
      // Delete and then insert makes a replacement that works whether or not a secret was kept
      // before. Both run in the frame's transaction, so they take effect along with the
      // hasWebhookSecret flag.
      Stmt(db_.raw(), "DELETE FROM records WHERE shop = ? AND coll = 'store-secrets' AND id = ?").bind(1, s.firm).bind(2, key).run();
      const int64_t now = nowMs();
      Stmt(db_.raw(), "INSERT INTO records (shop, coll, id, doc, secret, created_ms, updated_ms) VALUES (?, 'store-secrets', ?, '{}', ?, ?, ?)")
          .bind(1, s.firm).bind(2, key).bind(3, seal(cfg_.key, str(body, "webhookSecret"))).bind(4, now).bind(5, now).run();
      gw["hasWebhookSecret"] = true;
    }
    // Built last so that the answer shows st after the edits above.
    answer["payments"] = paymentsOf(req, st);
  });
  // The address the shop would give Razorpay: nothing here can take its calls.
  post(server, "/storefront/api/([^/]+)/razorpay-webhook", guarded([](const httplib::Request &, httplib::Response &) {
    // Answers without looking for the store in the path, so the reply is the same for any address.
    refuse(503, "Razorpay is not connected on this computer.", "RAZORPAY_OFFLINE");
  }));
}

} // namespace svc
