// The store's design studio: the catalogue of looks, the store's pictures,
// and the design, banners, home rows and branding kept on the store record.
#include "books.hpp"
#include "service.hpp"
#include "store_rules.hpp"
#include "util.hpp"

#include <functional>
#include <regex>

namespace svc {

using books::str;
using namespace store;

namespace {

// A brace list whose entries are all pairs starting with a string becomes a JSON object, which is
// how the tokens and layout written below arrive here as objects and not as lists.
json theme(const char *id, const char *name, const char *blurb, json tokens, json layout) {
  return {{"id", id}, {"name", name}, {"blurb", blurb}, {"tokens", std::move(tokens)}, {"layout", std::move(layout)}};
}

// Our own small catalogue: a few looks a medical store would pick from.
json catalogue() {
  json themes = json::array({
      theme("fresh", "Fresh green", "Bright and quick, the colours of a delivery app.",
            {{"accent", "#0C831F"}, {"surface2", "#F3F8F1"}, {"headerTint", "#FFF1B8"}, {"font", "inter"}, {"radius", "12px"}},
            {{"home", "express"}, {"header", "light"}, {"density", "compact"}}),
      theme("clinic", "Clinic blue", "Calm and clean, like a hospital pharmacy.",
            {{"accent", "#1565C0"}, {"surface2", "#EEF4FB"}, {"headerTint", "#DCEBFA"}, {"font", "manrope"}, {"radius", "8px"}},
            {{"home", "site"}, {"header", "accent"}, {"density", "comfortable"}}),
      theme("saffron", "Saffron", "Warm and busy, for a neighbourhood shop.",
            {{"accent", "#D35400"}, {"surface2", "#FFF6EC"}, {"headerTint", "#FFE3C2"}, {"font", "inter"}, {"radius", "6px"}},
            {{"home", "express"}, {"header", "light"}, {"density", "comfortable"}}),
      theme("heritage", "Heritage", "A dark top and serif type, for an old family chemist.",
            {{"accent", "#7B2D26"}, {"surface2", "#F7F3EE"}, {"headerBg", "#2B2118"}, {"font", "serif"}, {"radius", "0px"}},
            {{"home", "site"}, {"header", "dark"}, {"density", "comfortable"}}),
  });
  // Turns the pairs into a list of id and name records. Given straight to json, the same braces
  // would make one object keyed by id, and an object promises no order; the list keeps the choices
  // as written, "0px" before "4px" and "12px" after "8px".
  auto options = [](std::initializer_list<std::pair<const char *, const char *>> rows) {
    json out = json::array();
    for (const auto &[id, name] : rows)
      out.push_back({{"id", id}, {"name", name}});
    return out;
  };
  // The first theme is also the default one: its id, tokens and layout go into the defaults below,
  // so reordering the themes changes what a store starts from.
  const json &first = themes[0];
  json layout = {{"home", "express"}, {"header", "light"}, {"density", "compact"}, {"columns", 4}, {"picture", "square"}, {"pictureFit", "pad"}};
  // The theme's layout is laid over the base key by key, and keys it does not name stay. With
  // "clinic" first, home would become "site" and density "comfortable", while columns would remain
  // 4.
  layout.update(first["layout"]);
  json defaults = {
      {"layout", layout}, {"theme", first["id"]}, {"tokens", first["tokens"]},
      {"nav", {{"showLogo", true}, {"showName", true}, {"links", json::array()}}},
      {"show", {{"whatsapp", true}, {"whatsappFloat", true}, {"banners", true}, {"offers", true}, {"categories", true},
                {"rows", true}, {"trust", true}, {"install", true}}},
      {"announcement", ""}, {"promise", {{"lead", "Delivered in"}, {"deliverTo", true}}},
      {"hero", {{"show", true}, {"headline", ""}, {"subline", ""}, {"ctaText", ""}, {"ctaLink", ""}}},
      {"footer", {{"text", ""}, {"showLicence", true}, {"showPharmacist", true}}},
  };
  return {{"themes", themes},
          {"fonts", options({{"inter", "Inter (clean)"}, {"manrope", "Manrope (rounder)"}, {"serif", "Serif (classic)"}, {"system", "System"}})},
          {"headers", options({{"light", "Light"}, {"dark", "Dark"}, {"accent", "Accent colour"}})},
          {"densities", options({{"compact", "Compact"}, {"comfortable", "Comfortable"}})},
          {"radii", options({{"0px", "Square"}, {"4px", "Slight"}, {"6px", "Soft"}, {"8px", "Softer"}, {"12px", "Round"}, {"16px", "Rounder"}})},
          {"homes", options({{"express", "Delivery app"}, {"site", "Shop website"}})},
          {"defaults", defaults}};
}

// Lets the checks below reach into a design that may lack any part. A missing key, or a parent
// that is not an object, gives the shared null: with no "hero", at(at(d, "hero"), "ctaLink") is
// null and nothing throws. A key sent as null looks the same as one left out. The result is a
// reference into the design, good only while the design is unchanged.
const json &at(const json &o, const char *key) {
  static const json none;
  return o.is_object() && o.contains(key) ? o[key] : none;
}

[[noreturn]] void badLink(const std::string &where, const std::string &link) {
  refuseFields(where + ": \"" + link + "\" is not taken. Write a page of the store starting with \"/\" (like /category/all) "
               "or a web address starting with https://.", {{where, "a page (\"/…\") or an http(s) address"}});
}

// The words within their limits, the colours and columns as the studio offers them, and links only to the store's pages or the web.
json checkedDesign(json d) {
  if (!d.is_object())
    refuseFields("Send the design as a record.", {{"design", "a record"}});
  // Measured on the design written out again without spacing, so the limit of 65536 bytes does not
  // count the sender's indentation. It also bounds keys that none of the checks below look at.
  if (d.dump().size() > 64 * 1024)
    refuse(413, "That design is too large to keep — take some words out and save again.", "TOO_BIG");
  // A null group means the key sits at the top of the design, as the announcement does. Missing
  // words pass and so do empty ones. The limit itself is allowed: 120 characters in the
  // announcement pass, 121 do not.
  auto textAt = [&](const char *group, const char *key, size_t most, const char *label) {
    const json &v = group ? at(at(d, group), key) : at(d, key);
    if (v.is_null())
      return;
    if (!v.is_string())
      refuseFields(std::string(label) + " must be words.", {{key, "words"}});
    if (charsOf(v.get<std::string>()) > most)
      refuseFields(std::string(label) + " takes at most " + std::to_string(most) + " characters — shorten it and save again.", {{key, "too long"}});
  };
  textAt(nullptr, "announcement", 120, "The announcement bar");
  textAt("promise", "lead", 40, "The words before the time");
  textAt("hero", "headline", 80, "The headline");
  textAt("hero", "subline", 160, "The line under the headline");
  textAt("hero", "ctaText", 30, "The button's words");
  textAt("hero", "ctaLink", 200, "Where the button goes");
  textAt("footer", "text", 300, "The line in the footer");
  const json &cta = at(at(d, "hero"), "ctaLink");
  // Anything here that is present and not words was refused by textAt just above, so a value that
  // is not a string can only be a missing one.
  if (cta.is_string() && !linkOk(cta.get<std::string>()))
    badLink("Button goes to", cta.get<std::string>());
  const json &links = at(at(d, "nav"), "links");
  if (!links.is_null()) {
    // The type is tested before the size because size() also answers for objects, where it would
    // count keys instead of links.
    if (!links.is_array() || links.size() > 6)
      refuseFields("The bar takes up to six links.", {{"links", "at most 6"}});
    for (const auto &l : links) {
      const std::string href = str(l, "href");
      if (!linkOk(href))
        badLink("The link \"" + str(l, "label") + "\"", href);
    }
  }
  for (const char *key : {"accent", "headerTint"}) {
    const json &v = at(at(d, "tokens"), key);
    // Static, so the pattern is compiled once and shared by later calls. Exactly six digits are
    // wanted: "#0C831F" passes, the short form "#0C8" does not.
    static const std::regex hex("^#[0-9A-Fa-f]{6}$");
    if (!v.is_null() && !(v.is_string() && std::regex_match(v.get<std::string>(), hex)))
      refuseFields("A colour is \"#\" and six hex digits, like #0C831F.", {{key, "#RRGGBB"}});
  }
  const json &cols = at(at(d, "layout"), "columns");
  // The number must be written as an integer: 4 passes, but 4.0 is parsed as a floating-point
  // value and refused, although it is whole.
  if (!cols.is_null() && !(cols.is_number_integer() && cols.get<int>() >= 3 && cols.get<int>() <= 6))
    refuseFields("Products per row is 3, 4, 5 or 6.", {{"columns", "3 to 6"}});
  const json &top = at(at(d, "tokens"), "headerImage");
  // Empty text is let through before the picture test, so a design can be saved with no picture
  // behind the top.
  if (!top.is_null() && !(top.is_string() && (top.get<std::string>().empty() || pictureRefOk(top.get<std::string>()))))
    refuseFields("The picture behind the top is not a picture of the store's — upload it again.", {{"headerImage", "a kept picture"}});
  // The footer keeps only what the studio offers: nothing else of it reaches the storefront unchecked.
  if (d.contains("footer") && d["footer"].is_object()) {
    json footer = json::object();
    // Only keys that were sent are copied, so a missing one stays missing and is not filled with a
    // default. A footer of "text" and "colour" comes back with "text" alone.
    for (const char *key : {"text", "showLicence", "showPharmacist"})
      if (d["footer"].contains(key))
        footer[key] = d["footer"][key];
    d["footer"] = footer;
  }
  return d;
}

} // namespace

// The four routes that change the store share one path: check the body, take the lock, then let
// keep() read, change and write the record. Each opens no Tx, since keep() makes a single UPDATE.
// The handlers hold copies of the helpers because they outlive this method.
void Service::installStoreDesign(httplib::Server &server) {
  auto signedIn = [this](const httplib::Request &req) {
    Session s = session(req);
    requireKey(s, "settings");
    return s;
  };
  // The shop's store record and its id; locked by the caller.
  auto storeOf = [this](int64_t firm, std::string &id) {
    // The row's id goes out through the second argument because keep() needs it to address its
    // UPDATE.
    Stmt q(db_.raw(), "SELECT id, doc FROM records WHERE shop = ? AND coll = 'store' LIMIT 1");
    q.bind(1, firm);
    if (!q.step())
      refuse(404, "This shop has no online store yet — create it first.", "NO_STORE");
    id = q.text(0);
    return json::parse(q.text(1));
  };
  // Part of the shop's store record changed and kept; locked by the caller.
  auto keep = [this, storeOf](int64_t firm, const std::function<void(json &)> &change) {
    std::string id;
    json st = storeOf(firm, id);
    // The callback edits the record in memory and the whole document is then written back, so it
    // must touch only its own part. As the read and the write fall under one lock, saving banners
    // cannot undo a design saved a moment before.
    change(st);
    // The time is taken once, so updatedAt in the document and updated_ms in the row name the same
    // instant.
    const int64_t now = nowMs();
    st["updatedAt"] = isoTime(now);
    Stmt(db_.raw(), "UPDATE records SET doc = ?, updated_ms = ? WHERE shop = ? AND coll = 'store' AND id = ?")
        .bind(1, st.dump()).bind(2, now).bind(3, firm).bind(4, id).run();
    return st;
  };

  server.Get("/api/store/themes", guarded([signedIn](const httplib::Request &req, httplib::Response &res) {
    // Called for its refusals alone; the session is not needed, since the catalogue is the same
    // for each shop.
    signedIn(req);
    json c = catalogue();
    c["success"] = true;
    sendJson(res, 200, c);
  }));

  post(server, "/api/store/images", guarded([this, signedIn, storeOf](const httplib::Request &req, httplib::Response &res) {
    Session s = signedIn(req);
    json body = bodyObject(req);
    // The picture is checked before the lock is taken, so a large upload does not keep other
    // requests waiting. A missing imageData is passed on as null.
    Photo ph = pictureOf(body.value("imageData", json()), "A store picture must be a PNG, JPEG, WebP or GIF picture.", true);
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    std::string id;
    storeOf(s.firm, id); // only a shop with a store keeps pictures
    const std::string img = randomHex(12);
    const int64_t now = nowMs();
    // JSON text cannot hold raw bytes, so the picture is kept as base64, about a third larger than
    // the picture itself. The store record is not changed: the picture shows nowhere until the ref
    // returned below is saved through the design, banners or branding route.
    Stmt(db_.raw(), "INSERT INTO records (shop, coll, id, doc, created_ms, updated_ms) VALUES (?, 'store-images', ?, ?, ?, ?)")
        .bind(1, s.firm).bind(2, img).bind(3, json({{"type", ph.type}, {"data", toBase64(ph.bytes)}}).dump()).bind(4, now).bind(5, now).run();
    tx.commit();
    sendJson(res, 201, {{"success", true}, {"ref", "local://" + img}});
  }));

  put(server, "/api/store/design", guarded([this, signedIn, keep](const httplib::Request &req, httplib::Response &res) {
    Session s = signedIn(req);
    json design = checkedDesign(bodyObject(req));
    std::lock_guard<std::mutex> lock(db_.mutex());
    // The new design replaces the old one whole; nothing is merged, so a key left out of the
    // request is gone afterwards. The answer carries the design as kept, with its footer already
    // trimmed, which may differ from what was sent.
    json st = keep(s.firm, [&](json &st) { st["design"] = design; });
    sendJson(res, 200, {{"success", true}, {"design", st["design"]}});
  }));

  put(server, "/api/store/banners", guarded([this, signedIn, keep](const httplib::Request &req, httplib::Response &res) {
    Session s = signedIn(req);
    // value() returns a copy, so the list stays valid after the parsed body, a temporary here, is
    // destroyed. A missing key gives null and is refused by the next test.
    const json list = bodyObject(req).value("banners", json());
    if (!list.is_array())
      refuseFields("Send the banners as a list.", {{"banners", "a list"}});
    // The message says how many to take out: with 12 banners sent, it asks to remove 2.
    if (list.size() > 10)
      refuseFields("A store shows at most 10 banners — remove " + std::to_string(list.size() - 10) + " and save again.", {{"banners", "at most 10"}});
    json banners = json::array();
    for (const auto &b : list) {
      const std::string image = str(b, "image"), link = str(b, "link");
      if (!pictureRefOk(image))
        refuseFields("A banner has no picture of the store's — upload it again.", {{"image", "a kept picture"}});
      if (!linkOk(link))
        badLink("A banner's link", link);
      // Each banner is rebuilt from the two values just checked, so other keys sent with it are
      // not kept. The new list replaces the old one, and an empty list removes the banners.
      banners.push_back({{"image", image}, {"link", link}});
    }
    std::lock_guard<std::mutex> lock(db_.mutex());
    keep(s.firm, [&](json &st) { st["banners"] = banners; });
    sendJson(res, 200, {{"success", true}, {"banners", banners}});
  }));

  put(server, "/api/store/widgets", guarded([this, signedIn, keep](const httplib::Request &req, httplib::Response &res) {
    Session s = signedIn(req);
    const json list = bodyObject(req).value("widgets", json());
    if (!list.is_array())
      refuseFields("Send the home rows as a list.", {{"widgets", "a list"}});
    json widgets = json::array();
    for (const auto &w : list) {
      const std::string name = str(w, "name");
      // A name of only spaces and tabs counts as none. A good name is kept as typed, with its
      // outer spaces.
      if (name.find_first_not_of(" \t") == std::string::npos)
        refuseFields("Every home row needs a name.", {{"name", "a name"}});
      json ids = json::array();
      // Ids are kept as strings however they were sent: the number 12 is written out as "12", so
      // later comparisons meet one type. A row without productIds gets an empty list and is not
      // refused.
      for (const auto &id : w.value("productIds", json::array()))
        ids.push_back(id.is_string() ? id.get<std::string>() : id.dump());
      // A row is on unless it says false outright: a missing isActive, null or even 0 leaves it
      // on, because in this comparison only the JSON value false equals false.
      widgets.push_back({{"name", name}, {"productIds", ids}, {"isActive", w.value("isActive", json(true)) != json(false)}});
    }
    std::lock_guard<std::mutex> lock(db_.mutex());
    keep(s.firm, [&](json &st) { st["widgets"] = widgets; });
    sendJson(res, 200, {{"success", true}, {"widgets", widgets}});
  }));

  put(server, "/api/store/branding", guarded([this, signedIn, keep](const httplib::Request &req, httplib::Response &res) {
    Session s = signedIn(req);
    const json body = bodyObject(req);
    // Gathers only the pictures named in the request, so that one can be changed without sending
    // the other.
    json set = json::object();
    for (const char *key : {"logo", "appIcon"}) {
      if (!body.contains(key))
        continue;
      const std::string ref = str(body, key);
      // Empty text skips the picture test and is kept as it is, which is how a logo or an icon is
      // taken away.
      if (!ref.empty() && !pictureRefOk(ref))
        refuseFields(std::string(key) == "logo" ? "The logo is not a picture of the store's — upload it again."
                                                : "The app icon is not a picture of the store's — upload it again.", {{key, "a kept picture"}});
      set[key] = ref;
    }
    std::lock_guard<std::mutex> lock(db_.mutex());
    // The gathered keys are laid over the store record: with only "logo" sent, the appIcon already
    // there stays. The answer is therefore read from the record as kept and gives both, not just
    // the one that changed.
    json st = keep(s.firm, [&](json &st) { st.update(set); });
    sendJson(res, 200, {{"success", true}, {"logo", str(st, "logo")}, {"appIcon", str(st, "appIcon")}});
  }));
}

} // namespace svc
