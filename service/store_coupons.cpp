// The store's discount coupons: kept by the shop, applied at the storefront's
// checkout, each order counting one use.
#include "books.hpp"
#include "service.hpp"

#include <algorithm>
#include "store_rules.hpp"
#include "util.hpp"

#include <cmath>
#include <regex>

namespace svc {

using books::num;
using books::str;
using namespace store;

// Prices a typed code against the goods and returns the id that couponUsed takes; nothing is
// counted here, so asking for a price twice costs no use. The method looks at no limit, date or
// switch itself: it hands the coupon's whole record and today's day to couponOff. It takes no lock
// and opens no transaction, and neither do the two methods after it, whereas the routes below take
// the database mutex themselves.
json Service::couponFor(int64_t firm, const std::string &typed, double goods) {
  std::string code;
  // Brings the typed code to the form the shop's codes are kept in, so "save 10" becomes "SAVE10"
  // and finds its record by plain equality. Only the space character is dropped; a tab or a hyphen
  // stays in. The cast to unsigned char is needed because toupper is undefined for negative
  // values, which the bytes of non-ASCII letters can be.
  for (char ch : typed)
    if (ch != ' ')
      code += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // No code, or nothing but spaces, is an order without a coupon and not a mistake: the same three
  // keys come back with a discount of 0, and the database is not asked.
  if (code.empty())
    return {{"code", ""}, {"discount", 0}, {"id", ""}};
  Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'store-coupons' AND json_extract(doc, '$.code') = ?");
  q.bind(1, firm).bind(2, code);
  if (!q.step())
    refuse(404, "There is no coupon " + code + " on this store — check the code.", "NO_COUPON");
  const json c = json::parse(q.text(0));
  return {{"code", code}, {"discount", couponOff(c, goods, books::istDay(json(isoTime(nowMs()))))}, {"id", str(c, "_id")}};
}

// Reads the record, adds one and writes it all back, so another writer coming between the read and
// the write would lose a count.
void Service::couponUsed(int64_t firm, const std::string &id) {
  Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'store-coupons' AND id = ?");
  q.bind(1, firm).bind(2, id);
  // A coupon deleted since the price was worked out is passed over in silence: the order is not
  // refused, there is just nothing left to count on.
  if (!q.step())
    return;
  json c = json::parse(q.text(0));
  c["usedCount"] = num(c, "usedCount") + 1;
  storeWrite(firm, "store-coupons", id, c, false);
}

// A cancelled order did not use its coupon: the use is given back, once.
void Service::couponGivenBack(int64_t firm, json &order) {
  const std::string code = str(order, "couponCode");
  if (code.empty() || order.value("couponGivenBack", false))
    return;
  Stmt q(db_.raw(), "SELECT id, doc FROM records WHERE shop = ? AND coll = 'store-coupons' AND json_extract(doc, '$.code') = ?");
  q.bind(1, firm).bind(2, code);
  if (!q.step())
    return;
  const std::string id = q.text(0);
  json c = json::parse(q.text(1));
  // Held at 0 from below: a count of 3 becomes 2, while a count of 0 stays 0 instead of turning
  // into -1.
  c["usedCount"] = std::max(0.0, num(c, "usedCount") - 1);
  storeWrite(firm, "store-coupons", id, c, false);
  order["couponGivenBack"] = true;
}

void Service::installStoreCoupons(httplib::Server &server) {
  // The handlers below run long after this method has returned, so they take copies of these two
  // helpers; capturing them by reference would leave them dangling.
  auto signedIn = [this](const httplib::Request &req) {
    Session s = session(req);
    requireKey(s, "settings");
    return s;
  };
  // Takes no lock: the routes that call it already hold the mutex. The shop is part of the lookup,
  // so an id belonging to another shop is answered as gone.
  auto couponRow = [this](int64_t firm, const std::string &id) {
    Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'store-coupons' AND id = ?");
    q.bind(1, firm).bind(2, id);
    if (!q.step())
      refuse(404, "That coupon is gone — read the coupons again.", "NOT_FOUND");
    return json::parse(q.text(0));
  };

  server.Get("/api/store/coupons", guarded([this, signedIn](const httplib::Request &req, httplib::Response &res) {
    Session s = signedIn(req);
    std::lock_guard<std::mutex> lock(db_.mutex());
    mustStoreRecord(s.firm, nullptr);
    json out = json::array();
    Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'store-coupons' ORDER BY seq DESC");
    q.bind(1, s.firm);
    while (q.step())
      out.push_back(json::parse(q.text(0)));
    sendJson(res, 200, {{"success", true}, {"coupons", out}});
  }));

  post(server, "/api/store/coupons", guarded([this, signedIn](const httplib::Request &req, httplib::Response &res) {
    Session s = signedIn(req);
    json body = bodyObject(req);
    const std::string code = str(body, "code"), type = str(body, "discountType");
    // The whole code must match, and lower case is refused rather than changed. This has to agree
    // with couponFor, which looks up capitals without spaces: a code kept as "save10" could not be
    // found by any customer.
    if (!std::regex_match(code, std::regex("[A-Z0-9-]{1,20}")))
      refuseField("code", "A coupon code is 1 to 20 capital letters, digits or hyphens, like SAVE10.");
    if (type != "percent" && type != "flat")
      refuseField("discountType", "Say whether the coupon takes a percentage or an amount off.");
    for (const char *k : {"discountValue", "minOrderAmount", "maxDiscount"})
      if (body.contains(k) && !figureOk(body[k], 0, kMostRupees, true))
        refuseField(k, "The coupon's amounts are 0 to ₹100 crore, to the paisa.");
    // The order of the tests matters: reading a JSON string as a double throws, so figureOk is
    // asked first. The floor comparison then refuses 2.5 (its floor is 2) and accepts 3.0.
    if (body.contains("usageLimit") &&
        !(figureOk(body["usageLimit"], 0, kMostRupees, false) && body["usageLimit"].get<double>() == std::floor(body["usageLimit"].get<double>())))
      refuseField("usageLimit", "The number of uses is a whole number — 0 for no limit.");
    const double value = num(body, "discountValue");
    // A body without discountValue passes the loop above, which only checks amounts that are
    // present; a value of 0 is stopped here.
    if (!(value > 0))
      refuseField("discountValue", "A coupon takes something off — give a value above 0.");
    // The ceiling of 100 is for percentages alone: 150 is refused as "percent" but accepted as
    // "flat".
    if (type == "percent" && value > 100)
      refuseField("discountValue", "A percentage coupon takes at most 100% off.");
    const std::string till = str(body, "validTo");
    if (!till.empty() && !books::dayNumber(till))
      refuseField("validTo", "The last day of the coupon is not a day of the calendar — choose it again.");
    // The days are compared as text, which gives the right order only while both are written year
    // first with padded months and days. Equal days pass, so a coupon may end today.
    if (!till.empty() && till < books::istDay(json(isoTime(nowMs()))))
      refuseField("validTo", "The last day of the coupon is already past — choose today or later.");
    // The checks of the body come before this, so a malformed request does not hold up the
    // database. The lock then covers both the search for the code and the write, so two requests
    // for one code cannot both find it free.
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    mustStoreRecord(s.firm, nullptr);
    Stmt q(db_.raw(), "SELECT 1 FROM records WHERE shop = ? AND coll = 'store-coupons' AND json_extract(doc, '$.code') = ?");
    q.bind(1, s.firm).bind(2, code);
    if (q.step())
      refuseField("code", "There is already a coupon " + code + " — choose another code.");
    const std::string id = randomHex(12);
    // The count and the switch are set here and never read from the body, so a new coupon starts
    // unused and on.
    json c = {{"_id", id}, {"code", code}, {"discountType", type}, {"discountValue", value},
              {"minOrderAmount", num(body, "minOrderAmount")}, {"maxDiscount", num(body, "maxDiscount")},
              {"usageLimit", num(body, "usageLimit")}, {"usedCount", 0}, {"isActive", true}};
    // A coupon without a last day has no validTo key at all, rather than an empty one.
    if (!till.empty())
      c["validTo"] = till;
    storeWrite(s.firm, "store-coupons", id, c, true);
    tx.commit();
    sendJson(res, 201, {{"success", true}, {"coupon", c}});
  }));

  put(server, "/api/store/coupons/([^/]+)", guarded([this, signedIn, couponRow](const httplib::Request &req, httplib::Response &res) {
    Session s = signedIn(req);
    json body = bodyObject(req);
    if (!body.contains("isActive") || !body["isActive"].is_boolean())
      refuseField("isActive", "Say whether the coupon is on (isActive true or false).");
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    // Read again under the lock and changed in one key only, so the amounts and the uses counted
    // so far are written back as they stand.
    json c = couponRow(s.firm, req.matches[1]);
    c["isActive"] = body["isActive"];
    storeWrite(s.firm, "store-coupons", str(c, "_id"), c, false);
    tx.commit();
    sendJson(res, 200, {{"success", true}, {"coupon", c}});
  }));

  server.Delete("/api/store/coupons/([^/]+)", guarded([this, signedIn, couponRow](const httplib::Request &req, httplib::Response &res) {
    Session s = signedIn(req);
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    // Read first for its refusal: deleting an id that matches no row is no error in SQL, and the
    // answer would otherwise be a success.
    json c = couponRow(s.firm, req.matches[1]);
    Stmt(db_.raw(), "DELETE FROM records WHERE shop = ? AND coll = 'store-coupons' AND id = ?").bind(1, s.firm).bind(2, str(c, "_id")).run();
    tx.commit();
    sendJson(res, 200, {{"success", true}});
  }));
}

} // namespace svc
