// The shop's online store: its record, its orders from placed to delivered,
// the prescription check, the courier's test mode, and the storefront's
// checkout that customers reach without the shop's sign-in.
#include "books.hpp"
#include "service.hpp"
#include "store_picks.hpp"
#include "store_rules.hpp"
#include "util.hpp"

#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <regex>
#include <set>

namespace svc {

using books::num;
using books::str;
using namespace store;

// Registers the HTTP handlers for the store's console, the storefront's checkout and the riders'
// paths as lambdas on one server. The helpers built along the way are copied into those handlers,
// which share the documents of the records table, found by shop, collection and id. A handler
// learns its shop from the session, the store's slug or the rider's token, then locks the database
// mutex; the helpers do not lock, so they must run under the caller's lock. An order is one
// document whose state moves through history(); reaching delivered files its bill, and stepping
// off delivered takes that bill back. Refusals leave a handler before its transaction commits.
void Service::installStore(httplib::Server &server) {
  storeIndexes();
  // ---- Records ----
  auto storeRow = [this](int64_t firm, std::string *id) -> json { return storeRecord(firm, id); };
  // The shop's number comes back through the pointer. The storefront has no session, so this is
  // how its handlers learn whose records to read and write.
  auto storeBySlug = [this](const std::string &slug, int64_t *firm) -> json { return storeAt(slug, firm); };
  auto write = [this](int64_t book, const std::string &coll, const std::string &id, json &doc, bool fresh) {
    storeWrite(book, coll, id, doc, fresh);
  };
  auto mustStore = [this](int64_t firm, std::string *id) { return mustStoreRecord(firm, id); };
  auto courierOf = [](const json &store) {
    // A missing shipping block, courier block or key falls back to switched off and in test mode.
    // Two fields are copied by name, so whatever else the courier block holds stays out of an
    // answer built from this.
    const json d = store.contains("shipping") && store["shipping"].is_object() ? store["shipping"].value("delhivery", json::object())
                                                                                : json::object();
    return json{{"enabled", d.value("enabled", false)}, {"env", d.value("env", "mock")}};
  };
  // An order as the console reads it: its moves, its next step, the
  // courier's switch, the rider who has it and its bill as they are now; the photos stay apart.
  auto shown = [this, courierOf](int64_t firm, json o, const json &store) {
    // The order came in by value, so nothing done here reaches the stored record. Old copies of
    // these two computed fields go first: an order with no bill or known rider now must not show
    // what it had before.
    o.erase("riderNow");
    o.erase("bill");
    if (json bill = orderBill(firm, o); !bill.is_null())
      o["bill"] = bill;
    if (o.contains("rider") && o["rider"].is_object()) {
      // The order keeps its own card of the rider's name and phone; this reads the rider's present
      // state beside it. If the rider has been removed the query finds no row, and the order is
      // shown without riderNow.
      Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'store-riders' AND id = ?");
      q.bind(1, firm).bind(2, str(o["rider"], "id"));
      if (q.step()) {
        const json r = json::parse(q.text(0));
        o["riderNow"] = {{"active", r.value("active", true)}, {"onDuty", r.value("onDuty", false)}};
        if (r.contains("location") && r["location"].is_object())
          o["riderNow"]["location"] = r["location"];
      }
    }
    o["moves"] = movesOf(o);
    // A held order gets a null next step even when its state has one to follow, so the console
    // offers no forward step until the hold is gone.
    const char *next = held(o) ? nullptr : nextOf(stateOf(o));
    o["next"] = next ? json(next) : json(nullptr);
    if (held(o))
      o["hold"] = holdWords(o);
    else
      o.erase("hold");
    o["courier"] = courierOf(store);
    // The photo ids go but the rest of the prescription stays, including its count. The photos
    // themselves are fetched through the order's prescription path.
    if (o.contains("prescription") && o["prescription"].is_object())
      o["prescription"].erase("imageIds");
    return o;
  };
  auto orderRow = [this](int64_t firm, const std::string &orderId) {
    // The record's id is orderKey of the shop and the order number, not the bare number a customer
    // sees. A query or write that used the bare number would miss the record.
    Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'store-orders' AND id = ?");
    q.bind(1, firm).bind(2, orderKey(firm, orderId));
    if (!q.step())
      refuse(404, "There is no order " + orderId + " in this store.", "NOT_FOUND");
    return json::parse(q.text(0));
  };
  auto product = [this](int64_t firm, const std::string &id) { return productDoc(firm, id); };
  auto history = [](json &o, const std::string &from, const std::string &to, const std::string &note, const std::string &by) {
    // Appends the step and sets the new state together, so the history and orderStatus agree. It
    // does not check that the move is allowed and does not save: the caller tests the state before
    // and writes the order after. Dropping the old status key leaves orderStatus as the one field
    // set here.
    if (!o.contains("statusHistory") || !o["statusHistory"].is_array())
      o["statusHistory"] = json::array();
    o["statusHistory"].push_back({{"at", isoTime(nowMs())}, {"from", from}, {"to", to}, {"note", note}, {"by", by}});
    o["orderStatus"] = to;
    o.erase("status");
  };
  auto whoOf = [this](const Session &s) -> std::string {
    // People are looked up under s.shop, while the store, its orders and its riders are filed
    // under s.firm. Swapping the two would look in another shop's number wherever they differ.
    json u = s.isStaff() ? staffUser(s.shop, s.staffId) : ownerUser(s.shop);
    std::string name = str(u, "name");
    return name.empty() ? "the shop" : name;
  };
  auto signedIn = [this](const httplib::Request &req) {
    Session s = session(req);
    // Being signed in is not enough: the console's store paths also ask for the settings key.
    // Handlers call this first, before they read the body or lock the database.
    requireKey(s, "settings");
    return s;
  };

  // The bill of a delivered order: the Main series, the order's prices with GST
  // inside; its picks lowered first, a short one refusing by name before anything is written.
  auto fileBill = [this](int64_t firm, json &order) {
    // The bill is built in memory from the order and its clientRef taken at once, because the same
    // reference goes both to the stock movement and to the client_ref column, tying the two
    // together.
    json bill = storeBill(firm, order);
    const std::string ref = str(bill, "clientRef");
    json moved = shelveOrder(firm, order, ref);
    const std::string id = randomHex(12);
    const int64_t now = nowMs();
    bill["_id"] = id;
    bill["id"] = id;
    bill["createdAt"] = isoTime(now);
    bill["updatedAt"] = isoTime(now);
    // Both guards see the bill before numberBill gives it a number. The null pointer stands for
    // the earlier bill, as there is none when an order is first filed.
    guardBooks(firm, "invoices", nullptr, &bill);
    guardBill(firm, bill, nullptr);
    numberBill(firm, bill);
    spendHeld(firm, bill);
    // Written directly rather than through write(), as the client_ref column is filled too. The
    // document is turned to text here, so a change to the bill after this line would not be
    // stored.
    Stmt(db_.raw(), "INSERT INTO records (shop, coll, id, doc, client_ref, created_ms, updated_ms) VALUES (?, 'invoices', ?, ?, ?, ?, ?)")
        .bind(1, firm).bind(2, id).bind(3, bill.dump()).bind(4, ref).bind(5, now).bind(6, now).run();
    registerBill(firm, nullptr, &bill);
    repost(firm, "invoices", bill);
    // The names cross here. The order's invoiceId is the record id, by which the printing path
    // finds the bill; the bill's own invoiceId is its printed number, kept on the order as
    // invoiceNo.
    order["invoiceId"] = id;
    order["invoiceNo"] = bill["invoiceId"];
    return moved;
  };

  // ---- Riders: the shop's own delivery people ----
  auto riderSettings = [](const json &st) {
    // Both keys come back even when the store has no riders block, so callers can index them
    // straight away. Without a saved choice, automatic giving is off and the customer's door code
    // is asked for.
    const json r = st.contains("riders") && st["riders"].is_object() ? st["riders"] : json::object();
    return json{{"autoAssign", r.value("autoAssign", false)}, {"otp", r.value("otp", true)}};
  };
  auto docsIn = [this](int64_t firm, const char *coll) {
    std::vector<json> out;
    // Oldest first, with seq settling records made in the same millisecond. giveOut depends on
    // this order: waiting orders are handed out in the order they were placed.
    Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = ? ORDER BY created_ms, seq");
    q.bind(1, firm).bind(2, coll);
    while (q.step())
      out.push_back(json::parse(q.text(0)));
    return out;
  };
  auto riderOf = [](const json &o) { return o.contains("rider") && o["rider"].is_object() ? str(o["rider"], "id") : std::string(); };
  auto inHand = [riderOf](const json &o, const std::string &rid) {
    // The load a rider carries: orders accepted, packed or on the way. Delivered and cancelled
    // ones no longer count. The rider id must not be empty, because riderOf gives an empty string
    // for an order without a rider and the two would match.
    const std::string st = stateOf(o);
    return riderOf(o) == rid && (st == "accepted" || st == "packed" || st == "out_for_delivery");
  };
  // The shop's own calendar day of a moment, so that 02:00 in India is still today there.
  auto localDay = [](int64_t ms) {
    const std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    // Uses the time zone of the computer. With it set to Indian time, 20:30 UTC on the 1st is
    // 02:00 on the 2nd, and the 2nd is the day returned. localtime_r fills the caller's own
    // struct, so requests on several threads do not share one.
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return std::string(buf);
  };
  auto riderShown = [inHand, localDay](const json &r, const std::vector<json> &orders) {
    json out = r;
    // The password hash is part of the rider's stored document and must be removed before the
    // document goes into an answer.
    out.erase("passHash");
    int64_t holding = 0, today = 0;
    const std::string now = localDay(nowMs());
    for (const auto &o : orders) {
      if (inHand(o, str(r, "id")))
        ++holding;
      // The delivery time is the one the rider app's deliver step writes on the order's card. An
      // order without a readable time is left out of today's count even though it is delivered.
      if (stateOf(o) == "delivered" && o.contains("rider") && o["rider"].is_object() && str(o["rider"], "id") == str(r, "id"))
        if (auto at = parseIsoTime(str(o["rider"], "deliveredAt")); at && localDay(*at) == now)
          ++today;
    }
    out["holding"] = holding;
    out["deliveredToday"] = today;
    out["active"] = r.value("active", true);
    out["onDuty"] = r.value("onDuty", false);
    return out;
  };
  auto ridersAnswer = [docsIn, riderShown](int64_t firm) {
    // The orders are read once and lent to riderShown for each rider, rather than read again per
    // rider. The counts of all riders in one answer therefore come from the same set of orders.
    const std::vector<json> orders = docsIn(firm, "store-orders");
    json out = json::array();
    for (const auto &r : docsIn(firm, "store-riders"))
      out.push_back(riderShown(r, orders));
    return out;
  };
  auto endRiderSessions = [this](const std::string &rid) {
    // A session's record id comes from its token, so the rider is found inside the document
    // instead. With the rows gone, the rider's tokens are refused at their next use, on whichever
    // phones hold them.
    Stmt(db_.raw(), "DELETE FROM records WHERE coll = 'rider-sessions' AND json_extract(doc, '$.riderId') = ?").bind(1, rid).run();
  };
  auto riderCard = [](const json &r, const std::string &by) {
    // A snapshot: later changes to the rider's name or phone do not alter orders already given. It
    // is a whole new card, so putting it on an order that had one also drops the old pickedAt,
    // notes and cash.
    return json{{"id", str(r, "id")}, {"name", str(r, "name")}, {"phone", str(r, "phone")}, {"assignedAt", isoTime(nowMs())}, {"assignedBy", by}};
  };
  // Waiting accepted and packed orders go to an active rider on duty: the
  // fewest in hand, then the nearest to the shop. Answers how many went.
  auto giveOut = [this, docsIn, riderSettings, riderOf, inHand, riderCard, write](int64_t firm, const json &st) {
    // The switch is read from the store document passed in, not from the database, so a caller
    // that has just changed the settings must pass the changed document.
    if (!riderSettings(st)["autoAssign"].get<bool>())
      return 0;
    std::vector<json> riders;
    // A rider must be both active and on duty. A missing active flag counts as on, but a missing
    // onDuty counts as off, so a rider receives nothing automatically before going on duty.
    for (const auto &r : docsIn(firm, "store-riders"))
      if (r.value("active", true) && r.value("onDuty", false))
        riders.push_back(r);
    if (riders.empty())
      return 0;
    std::vector<json> orders = docsIn(firm, "store-orders");
    const json ship = st.contains("shipping") && st["shipping"].is_object() ? st["shipping"] : json::object();
    // The place parcels leave from comes first, then the store's own location. With neither, the
    // empty object makes distances unknown and the number in hand alone separates the riders.
    const json home = ship.contains("location") && ship["location"].is_object() ? ship["location"]
                      : st.contains("location") && st["location"].is_object() ? st["location"] : json::object();
    auto away = [&](const json &r) {
      const json l = r.contains("location") && r["location"].is_object() ? r["location"] : json::object();
      // A huge distance stands for an unknown one, so a rider without a position loses to a rider
      // with one when both hold the same number of orders, yet can still be chosen.
      if (!l.contains("lat") || !home.contains("lat"))
        return 1e18;
      // A degree of longitude narrows away from the equator, so it is scaled by the cosine of the
      // latitude. At latitude 60 the cosine is 0.5, and 0.02 degrees of longitude weighs as 0.01
      // of latitude. The result is a squared distance in degrees, good for comparing riders but
      // not for showing as kilometres.
      const double dy = num(l, "lat") - num(home, "lat"), dx = (num(l, "lng") - num(home, "lng")) * std::cos(num(home, "lat") * M_PI / 180);
      return dx * dx + dy * dy;
    };
    int given = 0;
    for (auto &o : orders) {
      const std::string s = stateOf(o);
      // Orders that already have a rider, wait on a prescription or have gone to the courier are
      // passed over. Running this again therefore does not move an order from one rider to
      // another.
      if ((s != "accepted" && s != "packed") || !riderOf(o).empty() || held(o) || o.contains("shipment"))
        continue;
      const json *best = nullptr;
      int64_t bestHand = 0;
      for (const auto &r : riders) {
        // Counted afresh for each order over the same vector that is being changed, so orders
        // given a moment ago weigh in. With riders A and B both empty-handed, A nearer, three
        // orders go A, B, A: the third finds one each and distance decides. On a full tie the
        // rider added first stays chosen.
        int64_t hand = 0;
        for (const auto &x : orders)
          hand += inHand(x, str(r, "id")) ? 1 : 0;
        if (!best || hand < bestHand || (hand == bestHand && away(r) < away(*best))) {
          best = &r;
          bestHand = hand;
        }
      }
      o["rider"] = riderCard(*best, "auto");
      // Saved order by order, so the caller's transaction must cover the whole run for the gifts
      // to stand or fall together.
      write(firm, "store-orders", orderKey(firm, str(o, "orderId")), o, false);
      ++given;
    }
    return given;
  };

  // ---- The store record ----
  server.Get("/api/store/my", guarded([this, signedIn, storeRow](const httplib::Request &req, httplib::Response &res) {
    Session s = signedIn(req);
    std::lock_guard<std::mutex> lock(db_.mutex());
    // A shop that has not set up a store gets null here, the same null that setup takes as the
    // sign of a first filing.
    sendJson(res, 200, {{"success", true}, {"store", storeRow(s.firm, nullptr)}});
  }));

  server.Get("/api/store/check-slug/([^/]+)", guarded([this, signedIn, storeBySlug](const httplib::Request &req, httplib::Response &res) {
    Session s = signedIn(req);
    const std::string slug = req.matches[1];
    std::lock_guard<std::mutex> lock(db_.mutex());
    int64_t owner = 0;
    // A shop's own current address counts as available, so the settings page can be saved again
    // without changing it. The answer is advice for the form; setup tests again under its own
    // lock.
    const bool taken = !storeBySlug(slug, &owner).is_null() && owner != s.firm;
    sendJson(res, 200, {{"success", true}, {"available", slugOk(slug) && !taken}});
  }));

  post(server, "/api/store/setup", guarded([this, signedIn, storeRow, storeBySlug, write](const httplib::Request &req, httplib::Response &res) {
    Session s = signedIn(req);
    json body = bodyObject(req);
    std::string slug = str(body, "slug");
    if (!slugOk(slug))
      refuseFields("Three characters or more — letters, numbers and hyphens.", {{"slug", "Three characters or more — letters, numbers and hyphens."}});
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    int64_t owner = 0;
    // Tested again here because another shop may have taken the address since the form asked. The
    // test and the write happen under one lock, so two setups in this process cannot both pass.
    if (!storeBySlug(slug, &owner).is_null() && owner != s.firm)
      refuse(409, "Somebody has that address. Try another.", "SLUG_TAKEN");
    std::string id;
    json st = storeRow(s.firm, &id);
    const bool fresh = st.is_null();
    if (fresh) {
      id = randomHex(12);
      // A new store starts closed, with cash on delivery on, prescription medicines off and the
      // courier in test mode. Checkout refuses orders until the toggle path opens it.
      st = {{"isActive", false}, {"selectedProductIds", json::array()}, {"drugLicence", ""}, {"whatsappNumber", ""},
            {"sellsPrescription", false}, {"deliveryCharge", 0},
            {"paymentMethods", {{"cod", true}, {"online", false}}}, {"paymentGateway", {{"hasKeys", false}}},
            {"shipping", {{"delhivery", {{"enabled", false}, {"env", "mock"}, {"hasToken", false}}}}}};
    }
    st["slug"] = slug;
    std::string name = str(body, "storeName");
    // An empty name on a later save leaves the present one alone. On the first save there is none
    // to keep, so the address serves as the name.
    if (!name.empty() || fresh)
      st["storeName"] = name.empty() ? slug : name;
    settingsInto(s.firm, st, body);
    // Set after the settings are merged, so the document's id matches the record it is filed under
    // whatever the merge did.
    st["_id"] = id;
    write(s.firm, "store", id, st, fresh);
    tx.commit();
    sendJson(res, fresh ? 201 : 200, {{"success", true}, {"store", st}});
  }));

  put(server, "/api/store/toggle", guarded([this, signedIn, mustStore, write](const httplib::Request &req, httplib::Response &res) {
    Session s = signedIn(req);
    std::lock_guard<std::mutex> lock(db_.mutex());
    std::string id;
    json st = mustStore(s.firm, &id);
    // Flips what is stored rather than taking a value from the request, so sending the same
    // request twice brings the store back to where it was. The answer carries the new state for
    // the page to follow.
    st["isActive"] = !st.value("isActive", false);
    write(s.firm, "store", id, st, false);
    sendJson(res, 200, {{"success", true}, {"isActive", st["isActive"]}});
  }));

  // ---- The medicines on the store and their places ----
  auto categoriesOf = [](json &st) -> json & {
    // Returns a reference into the caller's document, making an empty list when there is none or
    // the value has another type. The reference holds only while that document lives, and the
    // repair is stored only if the caller writes it.
    if (!st.contains("categories") || !st["categories"].is_array())
      st["categories"] = json::array();
    return st["categories"];
  };
  server.Get("/api/store/categories", guarded([this, signedIn, mustStore, categoriesOf, product](const httplib::Request &req, httplib::Response &res) {
    Session s = signedIn(req);
    std::lock_guard<std::mutex> lock(db_.mutex());
    json st = mustStore(s.firm, nullptr);
    json cats = categoriesOf(st), names = json::object(), none = json::array();
    std::set<std::string> placed;
    for (const auto &c : cats)
      for (const auto &id : c.value("productIds", json::array()))
        if (id.is_string()) {
          placed.insert(id.get<std::string>());
          // A medicine placed in a category but gone from the shelf still gets an entry, with an
          // empty name, so the page has something to show for its id.
          json p = product(s.firm, id.get<std::string>());
          names[id.get<std::string>()] = {{"name", p.is_null() ? "" : str(p, "name")}};
        }
    // Left over are the medicines on the store that no category names. With A, B and C on the
    // store and A in a category, this gives B and C. A medicine placed but not on the store is not
    // listed here.
    for (const auto &id : st.value("selectedProductIds", json::array()))
      if (id.is_string() && !placed.count(id.get<std::string>()))
        none.push_back(id);
    sendJson(res, 200, {{"success", true}, {"categories", cats}, {"products", names}, {"uncategorized", none}});
  }));

  // The category list whole, as the Categories page files it.
  put(server, "/api/store/categories", guarded([this, signedIn, mustStore, write](const httplib::Request &req, httplib::Response &res) {
    Session s = signedIn(req);
    json body = bodyObject(req);
    if (!body.contains("categories") || !body["categories"].is_array())
      refuseFields("Send the categories as a list.", {{"categories", "a list"}});
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    std::string id;
    json st = mustStore(s.firm, &id);
    checkCategories(s.firm, body["categories"]);
    // The list is replaced whole: a category left out of the request is gone. The check stands
    // before this line so that a refused list leaves the stored one as it was.
    st["categories"] = body["categories"];
    write(s.firm, "store", id, st, false);
    tx.commit();
    sendJson(res, 200, {{"success", true}, {"categories", st["categories"]}});
  }));

  auto storePart = [](json &p) -> json & {
    // Makes extra.store when it is missing or not an object, and returns a reference into the
    // medicine passed in. Calling it can therefore change the document, and the reference must not
    // outlive it.
    if (!p.contains("extra") || !p["extra"].is_object())
      p["extra"] = json::object();
    if (!p["extra"].contains("store") || !p["extra"]["store"].is_object())
      p["extra"]["store"] = json::object();
    return p["extra"]["store"];
  };

  // Registered before the one-medicine path, which would take "bulk" for an id.
  put(server, "/api/store/products/bulk", guarded([this, signedIn, mustStore, write, product, storePart](const httplib::Request &req, httplib::Response &res) {
    Session s = signedIn(req);
    json body = bodyObject(req);
    const json ids = body.value("ids", json::array());
    const json set = body.value("set", json::object());
    if (!ids.is_array() || ids.empty() || !set.is_object() || set.empty())
      refuseFields("Tick the medicines and say what to change.", {{"ids", "a list"}});
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    std::string sid;
    json st = mustStore(s.firm, &sid);
    const bool rxOff = !st.value("sellsPrescription", false);
    json out = json::array();
    std::vector<std::string> moved;
    int changed = 0, skippedRx = 0;
    for (const auto &v : ids) {
      const std::string pid = v.is_string() ? v.get<std::string>() : "";
      json p = pid.empty() ? json(nullptr) : product(s.firm, pid);
      // Ids that are not text or not on the shelf are passed over without refusing the rest. Of
      // five ids with one unknown and two barred for prescription, the answer says changed 2 and
      // skippedRx 2.
      if (p.is_null())
        continue;
      // A medicine barred here is left out entirely: it joins neither moved nor the flag changes,
      // so its category, featured and hidden settings stay as they were too.
      if (set.contains("onStore") && set["onStore"] == true && needsRx(p) && rxOff) {
        ++skippedRx;
        continue;
      }
      moved.push_back(pid);
      bool flags = false;
      // A flag absent from the request, or not true or false, keeps its stored value. This differs
      // from the one-medicine path, where the editor's form is written whole.
      for (const char *k : {"featured", "hidden"})
        if (set.contains(k) && set[k].is_boolean()) {
          storePart(p)[k] = set[k];
          flags = true;
        }
      // Being on the store and sitting in a category are kept in the store's record, so the
      // medicine itself needs writing only when one of its flags was set.
      if (flags)
        write(s.firm, "products", pid, p, false);
      out.push_back({{"id", pid}, {"store", storePart(p)}});
      ++changed;
    }
    // The store's lists changed once for all, not medicine by medicine.
    if (set.contains("onStore") && set["onStore"].is_boolean())
      putOnStore(st, moved, set["onStore"].get<bool>());
    // The key's presence decides, not its value: an empty category name is passed on to placeAll
    // as well, while leaving the key out keeps the medicines where they are.
    if (set.contains("category"))
      placeAll(st, moved, str(set, "category"), str(set, "sub"));
    write(s.firm, "store", sid, st, false);
    tx.commit();
    sendJson(res, 200, {{"success", true}, {"products", out}, {"selectedProductIds", st["selectedProductIds"]},
                        {"changed", changed}, {"skippedRx", skippedRx}});
  }));

  // One medicine as the store's editor reads it: the store's side and the counter's, read only.
  auto productView = [](const json &p, const json &st) {
    const json ex = p.contains("extra") && p["extra"].is_object() ? p["extra"] : json::object();
    json sp = ex.contains("store") && ex["store"].is_object() ? ex["store"] : json::object();
    const std::string pid = str(p, "_id");
    const json on = st.value("selectedProductIds", json::array());
    std::string cat, sub;
    // The first category that lists the medicine is the one shown, and within it the first
    // sub-group whose list holds the id. One listed straight under the category comes back with an
    // empty sub.
    for (const auto &c : st.value("categories", json::array())) {
      const json ids = c.value("productIds", json::array());
      if (std::find(ids.begin(), ids.end(), json(pid)) == ids.end())
        continue;
      cat = str(c, "name");
      const json subs = c.value("subProducts", json::object());
      for (const auto &[k, v] : subs.items())
        if (v.is_array() && std::find(v.begin(), v.end(), json(pid)) != v.end()) {
          sub = k;
          break;
        }
      break;
    }
    json batches = json::array();
    // Batches are copied field by field, so the editor receives the number, expiry and stock and
    // no other detail a batch may carry.
    for (const auto &b : ex.value("batches", json::array()))
      batches.push_back({{"batchNo", str(b, "batchNo")}, {"expiryDate", str(b, "expiryDate")}, {"stock", num(b, "stock")}});
    return json{{"id", pid}, {"name", str(p, "name")}, {"salt", str(ex, "salt")}, {"maker", str(p, "brand")}, {"unit", str(p, "unit")},
                {"imageUrl", str(p, "imageUrl")}, {"schedule", str(ex, "schedule")},
                {"onStore", std::find(on.begin(), on.end(), json(pid)) != on.end()}, {"category", cat}, {"sub", sub}, {"store", sp},
                {"mrp", num(p, "mrp")}, {"sellingPrice", num(p, "sellingPrice")}, {"gstRate", p.value("gstRate", json())},
                {"hsn", str(p, "hsnCode")}, {"stock", num(p, "quantity")}, {"batches", batches}};
  };
  server.Get("/api/store/products/([^/]+)", guarded([this, signedIn, mustStore, product, productView](const httplib::Request &req, httplib::Response &res) {
    Session s = signedIn(req);
    std::lock_guard<std::mutex> lock(db_.mutex());
    json st = mustStore(s.firm, nullptr);
    json p = product(s.firm, req.matches[1]);
    if (p.is_null())
      refuse(404, "There is no such medicine on your shelf.", "NOT_FOUND");
    sendJson(res, 200, {{"success", true}, {"product", productView(p, st)}});
  }));

  // The medicine's own picture, kept with the store's pictures.
  post(server, "/api/store/medicine-image", guarded([this, signedIn, mustStore, product, write](const httplib::Request &req, httplib::Response &res) {
    Session s = signedIn(req);
    json body = bodyObject(req);
    // The type and the base64 text arrive apart and are joined into a data URL, the form pictureOf
    // takes. This is done before the lock, so decoding a large picture does not hold up other
    // requests.
    Photo ph = pictureOf(json("data:" + str(body, "mimeType") + ";base64," + str(body, "imageData")),
                         "A medicine's picture must be a PNG, JPEG, WebP or GIF picture.", true);
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    // Called for its refusal alone; the store's document is not used here.
    mustStore(s.firm, nullptr);
    json p = product(s.firm, str(body, "id"));
    if (p.is_null())
      refuse(404, "There is no such medicine on your shelf.", "NOT_FOUND");
    const std::string img = randomHex(12);
    const int64_t now = nowMs();
    Stmt(db_.raw(), "INSERT INTO records (shop, coll, id, doc, created_ms, updated_ms) VALUES (?, 'store-images', ?, ?, ?, ?)")
        .bind(1, s.firm).bind(2, img).bind(3, json({{"type", ph.type}, {"data", toBase64(ph.bytes)}}).dump()).bind(4, now).bind(5, now).run();
    // Holds the id of the picture's record behind a local mark, not an address a browser can open.
    // The bytes stay in store-images, so reading the medicine's document does not load them.
    p["imageUrl"] = "local://" + img;
    write(s.firm, "products", str(p, "_id"), p, false);
    tx.commit();
    sendJson(res, 200, {{"success", true}, {"imageUrl", p["imageUrl"]}});
  }));

  // The words of a medicine's store page, from what the shelf knows of it; no outside writer.
  post(server, "/api/store/products/write", guarded([this, signedIn, mustStore, write, product, storePart](const httplib::Request &req, httplib::Response &res) {
    Session s = signedIn(req);
    json body = bodyObject(req);
    const json ids = body.value("ids", json::array());
    if (!ids.is_array() || ids.empty())
      refuseFields("Tick the medicines to write for.", {{"ids", "a list"}});
    // Without save this is a preview: the words are answered and the medicines stay untouched.
    const bool save = body.value("save", false) == true;
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    json st = mustStore(s.firm, nullptr);
    const std::string shopName = str(st, "storeName");
    json words = json::array();
    int written = 0, skipped = 0;
    for (const auto &v : ids) {
      json p = v.is_string() ? product(s.firm, v.get<std::string>()) : json(nullptr);
      if (p.is_null())
        continue;
      // storePart must run first: it makes sure extra exists before it is copied on the next line.
      // sp refers into p, so filling it below changes the document that is written, whereas ex is
      // a separate copy for reading.
      json &sp = storePart(p);
      const json ex = p["extra"];
      const std::string name = str(p, "name"), salt = str(ex, "salt"), brand = str(p, "brand"), unit = str(p, "unit");
      // Parts that are not known drop out with their joining words. Name Painstop, salt
      // Paracetamol and brand Acme give "Painstop contains Paracetamol, made by Acme."; with
      // neither salt nor brand it is "Painstop."
      std::string desc = name + (salt.empty() ? "" : " contains " + salt) + (brand.empty() ? "" : ", made by " + brand) + ".";
      if (needsRx(p))
        desc += " Sold only against a valid prescription.";
      json highlights = json::array();
      if (!salt.empty())
        highlights.push_back("Contains " + salt);
      if (!unit.empty())
        highlights.push_back("Sold per " + unit);
      highlights.push_back("Delivered from " + (shopName.empty() ? std::string("our shelf") : shopName) + ", with batch and expiry on the bill");
      json w = {{"id", str(p, "_id")}, {"description", desc}, {"highlights", highlights},
                {"seoTitle", name + (salt.empty() ? "" : " (" + salt + ")")}, {"seoDescription", desc}, {"ai", false}};
      words.push_back(w);
      if (!save)
        continue;
      // A description already there is kept, and with it the medicine's highlights and search
      // words. The new text is still in the answer, where it can be read and copied by hand.
      if (!str(sp, "description").empty()) {
        ++skipped;
        continue;
      }
      for (const char *k : {"description", "highlights", "seoTitle", "seoDescription"})
        sp[k] = w[k];
      write(s.firm, "products", str(p, "_id"), p, false);
      ++written;
    }
    tx.commit();
    sendJson(res, 200, {{"success", true}, {"words", words}, {"written", written}, {"skipped", skipped}});
  }));

  put(server, "/api/store/products/([^/]+)", guarded([this, signedIn, mustStore, write, product, storePart, productView](const httplib::Request &req, httplib::Response &res) {
    Session s = signedIn(req);
    json body = bodyObject(req);
    const bool hasOn = body.contains("onStore") && body["onStore"].is_boolean(), hasPlace = body.contains("category");
    // One of these two is required, even when the request is mainly about the page's words: a
    // description alone is refused. The editor must send onStore or category along with its form.
    if (!hasOn && !hasPlace)
      refuseFields("Say whether the medicine is on the store (onStore true or false), or where it sits.", {{"onStore", "true or false"}});
    const std::string pid = req.matches[1];
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    std::string id;
    json st = mustStore(s.firm, &id);
    json p = product(s.firm, pid);
    if (p.is_null())
      refuse(404, "There is no such medicine on your shelf.", "NOT_FOUND");
    // The bulk path skips such a medicine and counts it; with a single medicine there is nothing
    // else to carry on with, so it is refused with the reason. Taking it off the store is allowed
    // whatever the setting.
    if (hasOn && body["onStore"].get<bool>() && needsRx(p) && !st.value("sellsPrescription", false))
      refuse(409, str(p, "name") + " needs a prescription: it stays off until you switch on prescription orders under Settings.", "RX_OFF");
    if (hasOn)
      putOnStore(st, {pid}, body["onStore"].get<bool>());
    if (hasPlace)
      placeAll(st, {pid}, str(body, "category"), str(body, "sub"));
    // One of these four keys marks the editor's whole form, and then every field of the form is
    // written. A request with featured alone would empty the description, highlights and search
    // words, so callers must send the full set.
    if (body.contains("slug") || body.contains("description") || body.contains("featured") || body.contains("price")) {
      json &sp = storePart(p);
      std::string slug = str(body, "slug");
      if (!slug.empty()) {
        if (!std::all_of(slug.begin(), slug.end(), [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-'; }))
          refuseFields("The page address takes lowercase letters, numbers and hyphens only.", {{"slug", "a-z, 0-9 and -"}});
        // A page address must be unique within the shop, leaving out the medicine being edited so
        // that it can keep its own. An empty address skips this test, so several medicines may
        // have none.
        Stmt q(db_.raw(), "SELECT 1 FROM records WHERE shop = ? AND coll = 'products' AND id <> ? AND json_extract(doc, '$.extra.store.slug') = ?");
        q.bind(1, s.firm).bind(2, pid).bind(3, slug);
        if (q.step())
          refuseFields("Another medicine on your store has the page address " + slug + " — choose another.", {{"slug", "taken"}});
      }
      json lines = json::array();
      // Highlights may come as one text with line breaks or as a list. A list is joined into the
      // same text, so both follow one cleaning path, and an entry with a line break inside becomes
      // two highlights.
      std::string hl = body.contains("highlights") && body["highlights"].is_string() ? body["highlights"].get<std::string>() : "";
      if (body.contains("highlights") && body["highlights"].is_array())
        for (const auto &h : body["highlights"])
          hl += (h.is_string() ? h.get<std::string>() : "") + "\n";
      // Cuts the text at line breaks and keeps what is not blank: " A ", an empty line and "B"
      // give A and B. The test allows at to equal the length, so text ending in a line break
      // yields one last empty piece, which is dropped before the loop breaks.
      for (size_t at = 0; at <= hl.size();) {
        size_t nl = hl.find('\n', at);
        std::string one = hl.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        // For a blank piece the search finds nothing and returns npos, so this erases the whole
        // string. On the next line npos + 1 wraps to 0, which is still a valid position in an
        // empty string.
        one.erase(0, one.find_first_not_of(" \t\r"));
        one.erase(one.find_last_not_of(" \t\r") + 1);
        if (!one.empty())
          lines.push_back(one);
        if (nl == std::string::npos)
          break;
        at = nl + 1;
      }
      const double price = onlinePriceOf(body, p);
      sp["featured"] = body.value("featured", false) == true;
      sp["hidden"] = body.value("hidden", false) == true;
      sp["price"] = price;
      sp["description"] = str(body, "description");
      sp["highlights"] = lines;
      sp["slug"] = slug;
      sp["seoTitle"] = str(body, "seoTitle");
      sp["seoDescription"] = str(body, "seoDescription");
      write(s.firm, "products", pid, p, false);
    }
    // The medicine is written above only when the form's fields came; the store's lists are
    // written here in both cases. One transaction covers the two, so they cannot part ways.
    write(s.firm, "store", id, st, false);
    tx.commit();
    sendJson(res, 200, {{"success", true}, {"store", st}, {"product", productView(p, st)}});
  }));

  server.Get("/api/store/delivery-staff", guarded([this, signedIn](const httplib::Request &req, httplib::Response &res) {
    Session s = signedIn(req);
    std::lock_guard<std::mutex> lock(db_.mutex());
    json staff = json::array();
    // Staff belong to the account, hence s.shop. A record without isActive counts as working, and
    // just the id, name and phone leave the server.
    for (const auto &d : docsOf(s.shop, "staff"))
      if (d.value("isActive", true) != false)
        staff.push_back({{"_id", str(d, "_id")}, {"name", str(d, "name")}, {"phone", str(d, "phone")}});
    sendJson(res, 200, {{"success", true}, {"staff", staff}});
  }));

  // ---- Orders ----
  server.Get("/api/store/orders", guarded([this, signedIn, mustStore, shown](const httplib::Request &req, httplib::Response &res) {
    Session s = signedIn(req);
    int64_t limit = 200;
    // Text that is not a number reads as 0 and is raised to 1, while 500 is lowered to 200.
    // Leaving the parameter out gives the full 200.
    if (req.has_param("limit"))
      limit = std::clamp<int64_t>(std::atoll(req.get_param_value("limit").c_str()), 1, 200);
    std::lock_guard<std::mutex> lock(db_.mutex());
    json st = mustStore(s.firm, nullptr);
    json orders = json::array();
    int64_t delivered = 0;
    double revenue = 0;
    Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'store-orders' ORDER BY created_ms DESC, seq DESC");
    q.bind(1, s.firm);
    while (q.step()) {
      json o = json::parse(q.text(0));
      // Reading goes on past the limit because the summary covers the store's whole past. Orders
      // beyond the limit are counted but not dressed by shown(), which would cost further queries
      // for each.
      const bool listed = static_cast<int64_t>(orders.size()) < limit;
      if (listed)
        o = shown(s.firm, o, st);
      // Earned is what the bills stand at now, corrected and returned at the
      // counter; an order without a bill counts its own figure.
      if (stateOf(o) == "delivered") {
        ++delivered;
        // shown() has already put the bill on a listed order, so only the others look it up. A
        // bill of 500 with 120 returned adds 380; an order without a bill, goods 450 and delivery
        // 40, adds 490.
        const json bill = listed ? o.value("bill", json()) : orderBill(s.firm, o);
        revenue += bill.is_null() ? num(o, "total") + num(o, "deliveryCharge") : num(bill, "total") - num(bill, "returned");
      }
      if (listed)
        orders.push_back(o);
    }
    sendJson(res, 200, {{"success", true}, {"orders", orders}, {"summary", {{"totalOrders", delivered}, {"totalRevenue", r2(revenue)}}}});
  }));

  server.Get("/api/store/orders/([^/]+)", guarded([this, signedIn, mustStore, shown, orderRow](const httplib::Request &req, httplib::Response &res) {
    Session s = signedIn(req);
    std::lock_guard<std::mutex> lock(db_.mutex());
    json st = mustStore(s.firm, nullptr);
    sendJson(res, 200, {{"success", true}, {"order", shown(s.firm, orderRow(s.firm, req.matches[1]), st)}});
  }));

  put(server, "/api/store/orders/([^/]+)/status", guarded([this, signedIn, mustStore, shown, orderRow, history, whoOf, write, fileBill, giveOut, riderCard](const httplib::Request &req, httplib::Response &res) {
    Session s = signedIn(req);
    json body = bodyObject(req);
    const std::string to = str(body, "status"), reason = str(body, "reason"), oid = req.matches[1];
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    json st = mustStore(s.firm, nullptr);
    json o = orderRow(s.firm, oid);
    // The console sends back the updatedAt it read. A difference means somebody saved the order
    // since, and going on would act on a stale view. A request without the field skips the test.
    if (body.contains("updatedAt") && body["updatedAt"].is_string() && !str(body, "updatedAt").empty() &&
        body["updatedAt"] != o.value("updatedAt", json()))
      refuse(409, "This order changed on another computer meanwhile — it has been read again; redo the change.", "STALE");
    const std::string from = stateOf(o);
    // Cancelling is the one way on for a held order, so a customer whose prescription is not
    // approved is not stuck with it.
    if (held(o) && to != "cancelled")
      refuse(409, holdWords(o) + " — the order waits until its prescription is approved.", "HELD");
    json moves = movesOf(o);
    // movesOf is the single list of allowed steps, the same one shown() sends to the console. A
    // state missing from it is refused here, whatever the request asks for.
    auto m = std::find_if(moves.begin(), moves.end(), [&](const json &x) { return x["to"] == to; });
    if (m == moves.end())
      refuse(409, "An order that is " + from + " cannot be made " + to + ".", "BAD_MOVE");
    // Off delivered, its bill goes back or is returned: the keys the counter asks for either.
    if (from == "delivered")
      requireKey(s, to == "returned" ? "returns" : "delete_invoice");
    const std::string why = trimmed(reason);
    if ((*m)["needsReason"].get<bool>() && why.empty())
      refuseFields("Say why — the reason is written on the order.", {{"reason", "Say why."}});
    json moved = json::array();
    // Going back from delivered undoes the bill by the state aimed at: a return is made against
    // it, other steps unfile it. moved carries the medicines concerned, so the page can refresh
    // its stock.
    if (from == "delivered")
      moved = to == "returned" ? returnStoreBill(s.firm, o, why) : unfileStoreBill(s.firm, o);
    if (to == "delivered") {
      // Filing can refuse, for instance on short stock. It runs before the order is marked and
      // saved, so a refusal leaves the order in its former state. Payment on delivery is taken as
      // received at this moment.
      moved = fileBill(s.firm, o);
      if (str(o, "paymentMethod") != "online")
        o["paymentStatus"] = "paid";
    }
    if (to == "cancelled")
      couponGivenBack(s.firm, o);
    // paymentStatus must still be the value from before this step, which is why this test comes
    // before pending is set. A paid order cancelled with 300 to give back gets a refund marked due
    // for 300, which the refund path later closes. If nothing is due, a cash order stepping off
    // delivered is unpaid again.
    if ((to == "cancelled" || to == "returned") && str(o, "paymentStatus") == "paid" && refundDue(o, to) > 0)
      o["refund"] = {{"status", "due"}, {"amount", refundDue(o, to)}, {"ref", ""}};
    else if (from == "delivered" && str(o, "paymentMethod") != "online")
      o["paymentStatus"] = "pending"; // the cash went back with the step back
    // The name and phone are copied onto the order, so it still says who carried it after the
    // person leaves the staff list.
    if (to == "out_for_delivery" && !str(body, "staffId").empty()) {
      Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'staff' AND id = ?");
      q.bind(1, s.shop).bind(2, str(body, "staffId"));
      if (!q.step())
        refuse(404, "That member of staff is not on your list any more — choose again.", "NOT_FOUND");
      json who = json::parse(q.text(0));
      o["deliveryStaff"] = {{"_id", str(who, "_id")}, {"name", str(who, "name")}, {"phone", str(who, "phone")}};
    }
    if (to == "out_for_delivery" && !str(body, "riderId").empty()) {
      Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'store-riders' AND id = ?");
      q.bind(1, s.firm).bind(2, str(body, "riderId"));
      if (!q.step())
        refuse(404, "That rider is not on your list any more — choose again.", "NOT_FOUND");
      json r = json::parse(q.text(0));
      // A rider switched off after the page was loaded is caught here, before the card goes on the
      // order.
      if (!r.value("active", true))
        refuse(409, str(r, "name") + " is switched off and takes no orders — choose another rider.", "RIDER_OFF");
      o["rider"] = riderCard(r, "shop");
      // The shop hands the order over as it sends it out, so being given and being collected are
      // the same moment. In the rider app's own flow pickedAt is set later, by collect.
      o["rider"]["pickedAt"] = o["rider"]["assignedAt"];
    }
    history(o, from, to, why, whoOf(s));
    write(s.firm, "store-orders", orderKey(s.firm, oid), o, false);
    // giveOut reads orders from the database, so the order has to be written first with its new
    // state. It saves its own copies; when it gave any out, this order is read again, as the copy
    // held here would lack its rider.
    if ((to == "accepted" || to == "packed") && giveOut(s.firm, st) > 0)
      o = orderRow(s.firm, oid);
    tx.commit();
    sendJson(res, 200, {{"success", true}, {"order", shown(s.firm, o, st)}, {"medicines", moved}});
  }));

  auto courierWrite = [this, &server, signedIn, mustStore, shown, orderRow, write](const std::string &pattern, auto act) {
    // The frame shared by the order paths that follow: sign in, lock, load, let act change the
    // order, save and answer. act works on the order by reference and refuses to stop, which
    // leaves before the save. The lambda copies act and the helpers, because it is called long
    // after this function has returned.
    post(server, pattern, guarded([=, this](const httplib::Request &req, httplib::Response &res) {
      Session s = signedIn(req);
      const std::string oid = req.matches[1];
      std::lock_guard<std::mutex> lock(db_.mutex());
      Tx tx(db_);
      json st = mustStore(s.firm, nullptr);
      json o = orderRow(s.firm, oid);
      json answer = {{"success", true}};
      act(req, s, st, o, answer);
      write(s.firm, "store-orders", orderKey(s.firm, oid), o, false);
      tx.commit();
      answer["order"] = shown(s.firm, o, st);
      sendJson(res, 200, answer);
    }));
  };
  auto testMode = [courierOf](const json &st) {
    json c = courierOf(st);
    // The courier's paths go on only with the courier on and in test mode. Any other environment
    // is answered as offline, so these handlers make up their own waybill and tracking and send
    // nothing out.
    if (!c["enabled"].get<bool>())
      refuse(409, "Delhivery is off — switch it on under Shipping to send parcels by courier.", "COURIER_OFF");
    if (c["env"] != "mock")
      refuse(503, kOffline, "COURIER_OFFLINE");
  };
  courierWrite("/api/store/orders/([^/]+)/ship", [testMode, history, whoOf](const httplib::Request &, const Session &s, const json &st, json &o, json &answer) {
    testMode(st);
    if (held(o))
      refuse(409, holdWords(o) + " — the order waits until its prescription is approved.", "HELD");
    const std::string from = stateOf(o);
    if (from != "accepted" && from != "packed")
      refuse(409, "Only an accepted or packed order can be handed to the courier.", "BAD_MOVE");
    // MOCK followed by ten digits, such as MOCK0427715093. randombytes_uniform(10) gives 0 to 9
    // evenly, and the digits are joined as text, so leading zeros stay.
    std::string wb = "MOCK";
    for (int i = 0; i < 10; ++i)
      wb += static_cast<char>('0' + randombytes_uniform(10));
    const std::string now = isoTime(nowMs());
    // events starts as a list with its first entry, because tracking appends to it. The shipment
    // also keeps giveOut away from the order from now on.
    o["shipment"] = {{"provider", "delhivery"}, {"waybill", wb}, {"mock", true}, {"status", "Manifested"}, {"lastSyncAt", now},
                     {"events", json::array({{{"at", now}, {"status", "Manifested"}, {"note", "Waybill made in test mode"}, {"place", ""}}})}};
    history(o, from, "shipped", "Delhivery waybill " + wb + " (test)", whoOf(s));
    answer["shipment"] = {{"waybill", wb}, {"mock", true}};
  });
  courierWrite("/api/store/orders/([^/]+)/track", [testMode](const httplib::Request &, const Session &, const json &st, json &o, json &answer) {
    testMode(st);
    if (!o.contains("shipment") || str(o["shipment"], "waybill").empty())
      refuse(409, "This order has no waybill to track.", "NO_WAYBILL");
    json &sh = o["shipment"];
    const std::string now = isoTime(nowMs());
    // This is the parcel's status within the shipment; the order's own state stays shipped and no
    // line is added to its history.
    sh["status"] = "In transit";
    sh["lastSyncAt"] = now;
    sh["events"].push_back({{"at", now}, {"status", "In transit"}, {"note", "Test mode: no real parcel moves"}, {"place", ""}});
    answer["tracking"] = {{"status", "In transit"}};
  });
  courierWrite("/api/store/orders/([^/]+)/ship/cancel", [testMode, history, whoOf](const httplib::Request &, const Session &s, const json &st, json &o, json &) {
    testMode(st);
    if (stateOf(o) != "shipped")
      refuse(409, "Only a shipped order's waybill can be cancelled.", "BAD_MOVE");
    // Removing the shipment lets the order be sent again or given to a rider. It goes back to
    // packed even if it was shipped straight from accepted, since the parcel is taken to be made
    // up.
    o.erase("shipment");
    history(o, "shipped", "packed", "Shipment cancelled", whoOf(s));
  });
  courierWrite("/api/store/orders/([^/]+)/refund", [](const httplib::Request &req, const Session &, const json &, json &o, json &) {
    // A refund must have been marked due by the status path. Closing it records the reference and
    // the new payment state; no money is moved from here. Once done, a second request is refused.
    if (!o.contains("refund") || str(o["refund"], "status") != "due")
      refuse(409, "No refund is due on this order.", "NO_REFUND");
    o["refund"]["status"] = "done";
    o["refund"]["ref"] = str(bodyObject(req), "ref");
    o["paymentStatus"] = "refunded";
  });

  // ---- The prescription ----
  server.Get("/api/store/orders/([^/]+)/prescription", guarded([this, signedIn, orderRow](const httplib::Request &req, httplib::Response &res) {
    Session s = signedIn(req);
    std::lock_guard<std::mutex> lock(db_.mutex());
    json o = orderRow(s.firm, req.matches[1]);
    json images = json::array();
    if (o.contains("prescription") && o["prescription"].is_object())
      for (const auto &id : o["prescription"].value("imageIds", json::array())) {
        // Photos are looked up by id within this shop. One whose record is gone is left out, and
        // an order without a prescription answers with an empty list rather than a refusal.
        Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'store-images' AND id = ?");
        q.bind(1, s.firm).bind(2, id.get<std::string>());
        if (q.step()) {
          json img = json::parse(q.text(0));
          images.push_back("data:" + str(img, "type") + ";base64," + str(img, "data"));
        }
      }
    sendJson(res, 200, {{"success", true}, {"prescription", {{"images", images}}}});
  }));

  put(server, "/api/store/orders/([^/]+)/prescription", guarded([this, signedIn, mustStore, shown, orderRow, whoOf, write](const httplib::Request &req, httplib::Response &res) {
    Session s = signedIn(req);
    json body = bodyObject(req);
    const std::string status = str(body, "status"), note = str(body, "note"), oid = req.matches[1];
    if (status != "approved" && status != "rejected")
      refuseFields("Approve or reject the prescription.", {{"status", "approved or rejected"}});
    if (status == "rejected" && trimmed(note).empty())
      refuseFields("Say why the prescription is rejected — the customer reads it.", {{"note", "Say why."}});
    std::lock_guard<std::mutex> lock(db_.mutex());
    json st = mustStore(s.firm, nullptr);
    json o = orderRow(s.firm, oid);
    if (!o.contains("prescription") || !o["prescription"].is_object())
      refuse(409, "This order has no prescription to check.", "NO_RX");
    // The verdict changes the prescription and not the order's state or history. Whether the order
    // is held is worked out from the document by held(), so nothing else has to be released. A
    // rejection opens the storefront's path for sending new photos.
    o["prescription"]["status"] = status;
    o["prescription"]["note"] = note;
    o["prescription"]["by"] = whoOf(s);
    o["prescription"]["at"] = isoTime(nowMs());
    write(s.firm, "store-orders", orderKey(s.firm, oid), o, false);
    sendJson(res, 200, {{"success", true}, {"order", shown(s.firm, o, st)}});
  }));

  // ---- The filed bill, for printing ----
  server.Get("/api/store/orders/([^/]+)/invoice", guarded([this, signedIn, orderRow](const httplib::Request &req, httplib::Response &res) {
    Session s = signedIn(req);
    std::lock_guard<std::mutex> lock(db_.mutex());
    json o = orderRow(s.firm, req.matches[1]);
    if (str(o, "invoiceId").empty())
      refuse(404, "No bill yet", "NO_BILL");
    json bill = json::parse(docText(s.firm, "invoices", str(o, "invoiceId"), "invoice"));
    json profile = profileOf(s.firm);
    json acct = ownerUser(s.shop);
    // The firm's profile comes first and the owner's account fills what it leaves empty. The pin
    // code, pharmacist and terms below are read from the profile alone and stay blank if unset
    // there.
    auto pick = [&](const char *k, const char *alt) {
      std::string v = str(profile, k);
      return v.empty() ? str(acct, alt) : v;
    };
    json items = json::array();
    for (const auto &l : bill.value("items", json::array()))
      items.push_back({{"name", str(l, "productName")}, {"batch", str(l, "batchNumber")}, {"expiry", str(l, "expiryDate")},
                       {"hsn", str(l, "hsnCode")}, {"qty", num(l, "qty")}, {"mrp", num(l, "mrp")}, {"price", num(l, "price")},
                       {"gstRate", rateOf(l.value("gstRate", json()))}, {"total", num(l, "total")}});
    // One set of figures per bill number: the filed bill's own.
    const json fig = paperFigures(bill);
    json inv = {{"invoiceId", str(bill, "invoiceId")}, {"date", str(bill, "date")}, {"items", items},
                {"subtotal", fig["taxable"]}, {"gst", fig["gst"]}, {"goods", fig["goods"]}, {"delivery", fig["delivery"]},
                {"grandTotal", num(bill, "grandTotal")},
                {"paymentMethod", str(o, "paymentMethod") == "online" ? "Online (Razorpay)" : "Cash on delivery"},
                {"shop", {{"name", pick("shopName", "shopName")}, {"address", pick("address", "address")}, {"pin", str(profile, "pincode")},
                          {"gstin", pick("gstin", "gstin")}, {"drugLicence", pick("drugLicense", "drugLicense")},
                          {"phone", pick("phone", "phone")}, {"pharmacist", str(profile, "pharmacistName")},
                          {"pharmacistRegNo", str(profile, "pharmacistRegNo")}, {"terms", str(profile, "terms")}}},
                {"customer", {{"name", str(o, "customerName")}, {"phone", str(o, "customerPhone")}, {"address", str(o, "address")}}},
                {"order", {{"orderId", str(o, "orderId")}, {"deliveryCharge", num(o, "deliveryCharge")}}}};
    sendJson(res, 200, {{"success", true}, {"invoice", inv}});
  }));

  // ---- The storefront: outside this program, but its checkout is served here ----
  // A page that lives elsewhere answers one plain sentence saying so.
  auto notHere = [](std::string words) {
    // The text is copied into the lambda that is returned, as the server calls it long after
    // notHere and its argument are gone. The answer needs no sign-in and does not touch the
    // database.
    return [words](const httplib::Request &, httplib::Response &res) {
      res.status = 200;
      res.set_content(words, "text/plain; charset=utf-8");
    };
  };
  auto storefrontWords = notHere("The storefront is not part of this program: customers order through the store's own web address, "
                                 "and this computer answers only its checkout at /storefront/api/<store address>/orders.\n");
  server.Get("/storefront", storefrontWords);
  // The lookahead leaves out paths under api/. The server takes the first pattern that matches,
  // and this one is registered before the storefront's own paths, so a plain wildcard would
  // swallow the picture requests.
  server.Get(R"(/storefront/(?!api/).*)", storefrontWords);

  server.Get("/storefront/api/store/image/([0-9a-f]+)", guarded([this](const httplib::Request &req, httplib::Response &res) {
    std::lock_guard<std::mutex> lock(db_.mutex());
    Stmt q(db_.raw(), "SELECT doc FROM records WHERE coll = 'store-images' AND id = ?");
    q.bind(1, req.matches[1].str());
    if (!q.step())
      refuse(404, "There is no such picture.", "NOT_FOUND");
    json img = json::parse(q.text(0));
    res.status = 200;
    // Tells the browser to keep to the stored type instead of guessing one from the bytes, which
    // were uploaded from outside.
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(fromBase64(str(img, "data")), str(img, "type"));
  }));

  auto keepPhotos = [this](int64_t firm, const json &list) {
    json ids = json::array();
    std::vector<Photo> photos;
    for (const auto &v : list)
      photos.push_back(photoOf(v)); // every photo judged before any is kept
    // Saving is a second pass, after the whole list has been judged. The ids come back in the
    // order the photos were sent, and the caller's transaction decides whether the records stay.
    for (const auto &p : photos) {
      const std::string id = randomHex(12);
      const int64_t now = nowMs();
      json doc = {{"type", p.type}, {"data", toBase64(p.bytes)}};
      Stmt(db_.raw(), "INSERT INTO records (shop, coll, id, doc, created_ms, updated_ms) VALUES (?, 'store-images', ?, ?, ?, ?)")
          .bind(1, firm).bind(2, id).bind(3, doc.dump()).bind(4, now).bind(5, now).run();
      ids.push_back(id);
    }
    return ids;
  };

  post(server, "/storefront/api/([^/]+)/orders", guarded([this, storeBySlug, product, write, keepPhotos](const httplib::Request &req, httplib::Response &res) {
    json body = bodyObject(req);
    const std::string slug = req.matches[1];
    if (str(body, "paymentMethod") == "online")
      refuse(400, "Online payment is not connected on this computer.", "ONLINE_OFF");
    // The phone is stored as its last ten digits. The path for a second prescription compares in
    // the same form, so a number typed with or without a country code still finds its order.
    std::string name = str(body, "customerName"), phone = lastTen(str(body, "customerPhone"));
    if (trimmed(name).empty() || !isTenDigits(phone))
      refuseFields("Give your name and a 10-digit phone number.", {{"customerPhone", "A 10-digit phone number is needed."}});
    if (trimmed(str(body, "address")).empty())
      refuseFields("Give the address to deliver to.", {{"address", "The address is needed."}});
    const json wanted = body.value("items", json::array());
    if (!wanted.is_array() || wanted.empty())
      refuseFields("The order has no medicines.", {{"items", "Add a medicine."}});
    checkoutBounds(body);
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    int64_t firm = 0;
    json st = storeBySlug(slug, &firm);
    if (st.is_null())
      refuse(404, "There is no store at that address.", "NOT_FOUND");
    // Known but closed is a different answer from unknown, so the customer can tell a pause from a
    // wrong address.
    if (!st.value("isActive", false))
      refuse(409, "This store is closed just now and takes no orders.", "STORE_CLOSED");
    const std::string replayKey = orderReplayKey(firm, req.remote_addr, req.get_header_value("Idempotency-Key"), body);
    // A repeated request gets the first answer back instead of a second order. This stands before
    // doorLimit, so a phone retrying on a bad line does not use up its allowance. Nothing has been
    // written yet, so leaving without a commit loses nothing.
    if (json first = orderReplay(replayKey); !first.is_null()) {
      sendJson(res, 201, first);
      return;
    }
    doorLimit("order", firm, req.remote_addr, phone);
    const json on = st.value("selectedProductIds", json::array());
    json needed = json::array();
    std::vector<Wanted> lines;
    for (const auto &w : wanted) {
      const std::string pid = w.is_object() ? str(w, "productId") : "";
      const double qty = w.is_object() ? num(w, "qty") : 0;
      json p = pid.empty() ? json(nullptr) : product(firm, pid);
      json storePart = !p.is_null() && p.contains("extra") && p["extra"].is_object() ? p["extra"].value("store", json::object()) : json::object();
      // Gone from the shelf, taken off the store and hidden share one answer. The list is read
      // from the store as it is now, so a page left open cannot order what has since been taken
      // off.
      if (p.is_null() || std::find(on.begin(), on.end(), json(pid)) == on.end() || storePart.value("hidden", false))
        refuse(409, "A medicine in the order is not sold on this store.", "NOT_ON_STORE");
      // Written as not greater than zero, so a value that is not a number would fail as well. The
      // comparison with floor turns away 1.5 while letting 2 pass.
      if (!(qty > 0) || qty != std::floor(qty))
        refuseFields("Each medicine needs a whole quantity of 1 or more.", {{"qty", "1 or more."}});
      // Being on the store's list is not enough for a prescription medicine: the shop may have
      // switched such orders off since it was listed. Names are gathered here and decide below
      // whether photos are required.
      if (needsRx(p)) {
        if (!st.value("sellsPrescription", false))
          refuse(409, str(p, "name") + " is sold only against a prescription, which this store does not take.", "RX_OFF");
        needed.push_back(str(p, "name"));
      }
      lines.push_back({p, qty});
    }
    double total = 0;
    // pickLines adds up the goods in total through its last argument. Prices come from the shelf's
    // own documents carried in lines; the request supplies just ids and quantities.
    const json items = pickLines(lines, monthNow(), total);
    // The coupon comes off the goods; the delivery charge follows the shop's shipping.
    const json coupon = couponFor(firm, str(body, "couponCode"), r2(total));
    // Goods of 500 with a coupon of 50 leave 450, and the delivery charge is judged on that 450.
    // total stays without delivery, so what the customer pays is total plus deliveryCharge.
    total = r2(total - num(coupon, "discount"));
    const double delivery = deliveryChargeFor(st, str(body, "pincode"), total, body.value("deliveryLocation", json()));
    json order = {{"customerName", name}, {"customerPhone", phone}, {"address", str(body, "address")},
                  {"landmark", str(body, "landmark")}, {"city", str(body, "city")}, {"state", str(body, "state")},
                  {"pincode", str(body, "pincode")}, {"deliveryNotes", str(body, "deliveryNotes")}, {"items", items},
                  {"total", r2(total)}, {"couponCode", str(coupon, "code")}, {"couponDiscount", num(coupon, "discount")},
                  {"deliveryCharge", delivery}, {"paymentMethod", "cod"}, {"paymentStatus", "pending"},
                  {"orderStatus", "placed"}, {"statusHistory", json::array()}};
    if (body.contains("deliveryLocation") && body["deliveryLocation"].is_object()) {
      const json &l = body["deliveryLocation"];
      // Kept only when both coordinates are numbers; otherwise the order simply has no location. A
      // half-filled one would break code that expects the pair.
      if (l.contains("lat") && l["lat"].is_number() && l.contains("lng") && l["lng"].is_number())
        order["deliveryLocation"] = {{"lat", l["lat"]}, {"lng", l["lng"]}, {"from", str(l, "from")}, {"accuracy", num(l, "accuracy")}};
    }
    if (!needed.empty()) {
      json photos = body.contains("prescription") && body["prescription"].is_object() ? body["prescription"].value("images", json::array()) : json::array();
      // One photo is required for the whole order, however many medicines need it; the message
      // names the first of them.
      if (!photos.is_array() || photos.empty())
        refuse(400, "Add a photo of the prescription: " + needed[0].get<std::string>() + " is sold only against one.", "RX_NEEDED");
      json ids = keepPhotos(firm, photos);
      // Starting as pending is what makes the order held. The names in needed are stored so that
      // the shop can see what to check, and they carry over if the photos are sent again.
      order["prescription"] = {{"status", "pending"}, {"count", ids.size()}, {"needed", needed}, {"sentAt", isoTime(nowMs())}, {"imageIds", ids}};
    }
    std::string otp;
    // Built as text, so a code such as 004271 keeps its zeros. The rider app's deliver path
    // compares it as text too.
    for (int i = 0; i < 6; ++i)
      otp += static_cast<char>('0' + randombytes_uniform(10));
    order["otp"] = otp;
    // Order numbers run per store; a random tail keeps two computers from sharing one.
    Stmt c(db_.raw(), "SELECT COUNT(*) FROM records WHERE shop = ? AND coll = 'store-orders'");
    c.bind(1, firm);
    c.step();
    // With 41 orders on file the number is ORD-1042 and then the tail. The count and the insert
    // run under one lock and transaction, so two checkouts in this process do not read the same
    // count.
    const std::string oid = "ORD-" + std::to_string(1001 + c.integer(0)) + "-" + randomHex(2);
    order["orderId"] = oid;
    order["_id"] = oid;
    write(firm, "store-orders", orderKey(firm, oid), order, true);
    // The coupon's use is counted in the same transaction as the order, so a checkout that fails
    // does not spend it.
    if (!str(coupon, "id").empty())
      couponUsed(firm, str(coupon, "id"));
    tx.commit();
    const json answer = {{"success", true}, {"order", {{"orderId", oid}, {"total", order["total"]},
                                                       {"deliveryCharge", order["deliveryCharge"]}, {"otp", otp},
                                                       {"status", held(order) ? "held" : "placed"}}}};
    // Remembered after the commit, so a retry can replay only an order that is really on file. It
    // includes the door code, which a customer whose first answer was lost still needs.
    orderAnswered(replayKey, answer);
    sendJson(res, 201, answer);
  }));

  // A new prescription for an order whose last one was turned down.
  post(server, "/storefront/api/([^/]+)/orders/([^/]+)/prescription", guarded([this, storeBySlug, write, keepPhotos](const httplib::Request &req, httplib::Response &res) {
    json body = bodyObject(req);
    photosAgainBounds(body);
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    int64_t firm = 0;
    if (storeBySlug(req.matches[1], &firm).is_null())
      refuse(404, "There is no store at that address.", "NOT_FOUND");
    Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'store-orders' AND id = ?");
    q.bind(1, firm).bind(2, orderKey(firm, req.matches[2].str()));
    // A missing order becomes null so that the next test can answer it together with a wrong
    // phone. A caller cannot tell from the reply which of the two it was.
    json o = q.step() ? json::parse(q.text(0)) : json(nullptr);
    // The phone the order was placed with stands in for the customer's sign-in.
    if (o.is_null() || lastTen(str(body, "customerPhone")) != str(o, "customerPhone"))
      refuse(404, "There is no such order for that phone number.", "NOT_FOUND");
    // Only a rejected prescription may be replaced. Photos still waiting or already approved stay
    // as the shop sees them.
    if (!o.contains("prescription") || str(o["prescription"], "status") != "rejected")
      refuse(409, "This order is not waiting for another prescription.", "NOT_REJECTED");
    json ids = keepPhotos(firm, body.contains("images") ? body["images"] : json::array());
    if (ids.empty())
      refuse(400, "Add a photo of the prescription.", "RX_NEEDED");
    // The new object is finished before it replaces the old one, so needed can still be read from
    // the old. The shop's note and verdict go with the old object, and pending puts the order
    // before the shop again.
    o["prescription"] = {{"status", "pending"}, {"count", ids.size()}, {"needed", o["prescription"]["needed"]},
                         {"sentAt", isoTime(nowMs())}, {"imageIds", ids}};
    write(firm, "store-orders", orderKey(firm, str(o, "orderId")), o, false);
    tx.commit();
    sendJson(res, 200, {{"success", true}, {"status", "held"}});
  }));
  // ---- Riders: the shop's side ----
  server.Get("/api/store/riders", guarded([this, signedIn, mustStore, riderSettings, ridersAnswer](const httplib::Request &req, httplib::Response &res) {
    Session s = signedIn(req);
    std::lock_guard<std::mutex> lock(db_.mutex());
    json st = mustStore(s.firm, nullptr);
    sendJson(res, 200, {{"success", true}, {"riders", ridersAnswer(s.firm)}, {"settings", riderSettings(st)}});
  }));

  put(server, "/api/store/riders-settings", guarded([this, signedIn, mustStore, riderSettings, giveOut, write](const httplib::Request &req, httplib::Response &res) {
    Session s = signedIn(req);
    json body = bodyObject(req);
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    std::string id;
    json st = mustStore(s.firm, &id);
    // Starts from the present settings with their defaults filled in, so a request with one switch
    // leaves the other as it was.
    json set = riderSettings(st);
    for (const char *k : {"autoAssign", "otp"})
      if (body.contains(k)) {
        if (!body[k].is_boolean())
          refuseFields(std::string("Say on or off for ") + k + " (true or false).", {{k, "true or false"}});
        set[k] = body[k];
      }
    st["riders"] = set;
    write(s.firm, "store", id, st, false);
    // Runs after the new settings are in st. Switching automatic giving on therefore hands out the
    // orders already waiting, and given tells the page how many went.
    const int given = giveOut(s.firm, st);
    tx.commit();
    sendJson(res, 200, {{"success", true}, {"settings", set}, {"given", given}});
  }));

  // A rider signs in with the phone alone, so a phone names one rider in the
  // whole service: the shop of the rider holding it, or 0.
  auto phoneTaken = [this](const std::string &phone, const std::string &except) -> int64_t {
    // except is the id of a rider to leave out of the search; adding a rider passes an empty one,
    // which leaves nobody out.
    Stmt q(db_.raw(), "SELECT shop FROM records WHERE coll = 'store-riders' AND json_extract(doc, '$.phone') = ? AND id <> ?");
    q.bind(1, phone).bind(2, except);
    return q.step() ? q.integer(0) : 0;
  };
  auto riderFields = [](const json &body, bool adding) {
    std::string name = str(body, "name");
    // A name of nothing but blanks becomes empty and is refused below. size() counts bytes, so one
    // letter of a script stored in several bytes passes the two-character test.
    name.erase(0, name.find_first_not_of(" \t"));
    name.erase(name.find_last_not_of(" \t") + 1);
    if (name.size() < 2)
      refuseFields("Write the rider's name.", {{"name", "Write the rider's name."}});
    const std::string pw = str(body, "password");
    // When a rider is edited, an empty password means keep the present one; when one is added, it
    // is refused. A password of three characters is refused in both cases.
    if ((adding || !pw.empty()) && pw.size() < 6)
      refuseFields("The password needs six characters or more.", {{"password", "Six characters or more."}});
    return name;
  };
  post(server, "/api/store/riders", guarded([this, signedIn, mustStore, riderFields, phoneTaken, write, ridersAnswer](const httplib::Request &req, httplib::Response &res) {
    Session s = signedIn(req);
    json body = bodyObject(req);
    const std::string name = riderFields(body, true), phone = lastTen(str(body, "phone"));
    // The length is tested first, so reading the first character is sound even when the phone came
    // in empty.
    if (!isTenDigits(phone) || phone[0] < '6')
      refuseFields("A 10-digit mobile number, starting with 6 to 9.", {{"phone", "10 digits, starting with 6 to 9."}});
    // Hashing a password is slow by design, so it is done before the lock; inside it, every other
    // request would wait.
    const std::string hash = hashPassword(str(body, "password"));
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    mustStore(s.firm, nullptr);
    if (const int64_t holder = phoneTaken(phone, ""); holder == s.firm)
      refuse(409, "A rider with the mobile number " + phone + " is already added — each rider signs in with a number of their own.", "DUPLICATE");
    else if (holder)
      refuse(409, "The mobile number " + phone + " is a rider's of another shop — each rider signs in with a number of their own.", "DUPLICATE");
    const std::string id = randomHex(12);
    // A new rider is active but off duty, and gets no automatic orders until going on duty in the
    // app. The shop can still give orders by hand.
    json r = {{"_id", id}, {"id", id}, {"name", name}, {"phone", phone}, {"vehicle", str(body, "vehicle")}, {"active", true},
              {"onDuty", false}, {"passHash", hash}};
    write(s.firm, "store-riders", id, r, true);
    tx.commit();
    sendJson(res, 201, {{"success", true}, {"riders", ridersAnswer(s.firm)}});
  }));

  auto riderRow = [this](int64_t firm, const std::string &id) {
    Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'store-riders' AND id = ?");
    q.bind(1, firm).bind(2, id);
    if (!q.step())
      refuse(404, "That rider is not on your list any more — read the riders again.", "NOT_FOUND");
    return json::parse(q.text(0));
  };
  put(server, "/api/store/riders/([^/]+)", guarded([this, signedIn, mustStore, riderFields, riderRow, endRiderSessions, docsIn, riderOf, write, ridersAnswer](const httplib::Request &req, httplib::Response &res) {
    Session s = signedIn(req);
    json body = bodyObject(req);
    // The phone is not read here: an edit changes the name, vehicle, password and switch, and
    // leaves the number the rider signs in with.
    const std::string name = riderFields(body, false), rid = req.matches[1], pw = str(body, "password");
    const std::string hash = pw.empty() ? "" : hashPassword(pw);
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    mustStore(s.firm, nullptr);
    json r = riderRow(s.firm, rid);
    const bool was = r.value("active", true);
    const bool active = body.contains("active") && body["active"].is_boolean() ? body["active"].get<bool>() : was;
    r["name"] = name;
    r["vehicle"] = str(body, "vehicle");
    r["active"] = active;
    int handedBack = 0;
    if (!hash.empty())
      r["passHash"] = hash;
    // A new password or switching the rider off ends the sessions already open. Otherwise a phone
    // signed in with the old password would go on working.
    if (!hash.empty() || !active)
      endRiderSessions(rid);
    if (!active) {
      // Taken off duty too, so switching the rider on again later does not bring automatic orders
      // before they say they are ready.
      r["onDuty"] = false;
      // Orders not collected yet go back to the shop; one on its way stays with the rider.
      for (auto &o : docsIn(s.firm, "store-orders")) {
        const std::string st = stateOf(o);
        if (riderOf(o) == rid && (st == "accepted" || st == "packed")) {
          o.erase("rider");
          write(s.firm, "store-orders", orderKey(s.firm, str(o, "orderId")), o, false);
          ++handedBack;
        }
      }
    }
    write(s.firm, "store-riders", rid, r, false);
    tx.commit();
    sendJson(res, 200, {{"success", true}, {"riders", ridersAnswer(s.firm)}, {"handedBack", handedBack}});
  }));

  server.Delete("/api/store/riders/([^/]+)", guarded([this, signedIn, mustStore, riderRow, endRiderSessions, docsIn, riderOf, write, ridersAnswer](const httplib::Request &req, httplib::Response &res) {
    Session s = signedIn(req);
    const std::string rid = req.matches[1];
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    mustStore(s.firm, nullptr);
    riderRow(s.firm, rid);
    endRiderSessions(rid);
    // The same hand-back as switching a rider off. An order already on its way keeps the removed
    // rider's card, and the console can still give it to somebody else.
    for (auto &o : docsIn(s.firm, "store-orders")) {
      const std::string st = stateOf(o);
      if (riderOf(o) == rid && (st == "accepted" || st == "packed")) {
        o.erase("rider");
        write(s.firm, "store-orders", orderKey(s.firm, str(o, "orderId")), o, false);
      }
    }
    Stmt(db_.raw(), "DELETE FROM records WHERE shop = ? AND coll = 'store-riders' AND id = ?").bind(1, s.firm).bind(2, rid).run();
    tx.commit();
    sendJson(res, 200, {{"success", true}, {"riders", ridersAnswer(s.firm)}});
  }));

  courierWrite("/api/store/orders/([^/]+)/rider", [riderRow, riderCard](const httplib::Request &req, const Session &s, const json &, json &o, json &) {
    const std::string rid = str(bodyObject(req), "riderId"), st = stateOf(o);
    if (st != "accepted" && st != "packed" && st != "out_for_delivery")
      refuse(409, "Only an accepted, packed or out-for-delivery order can be given to a rider.", "BAD_MOVE");
    // A parcel with a waybill belongs to the courier. A rider on it as well would leave two
    // parties answerable for one delivery.
    if (o.contains("shipment") && o["shipment"].is_object() && !str(o["shipment"], "waybill").empty())
      refuse(409, "This order is with the courier.", "BAD_MOVE");
    // An empty id takes the order away from its rider. Returning from here is not a refusal:
    // courierWrite still saves the order.
    if (rid.empty()) {
      o.erase("rider");
      return;
    }
    json r = riderRow(s.firm, rid);
    if (!r.value("active", true))
      refuse(409, str(r, "name") + " is switched off and takes no orders — switch them on first, or choose another rider.", "RIDER_OFF");
    // The card is replaced whole, so when an order on its way changes hands the first rider's
    // notes and pickedAt do not pass to the second.
    o["rider"] = riderCard(r, "shop");
  });

  // ---- The rider app's own paths: a stand-in under its address ----
  auto riderWords = notHere("The rider app is not part of this program: riders open the rider app's own web address on their phones, "
                            "and this computer answers only its paths under /rider/api/.\n");
  server.Get("/rider", riderWords);
  server.Get(R"(/rider/(?!api/).*)", riderWords);

  // The session is filed under a digest of the token, not the token itself, so the table does not
  // hold what a phone sends. Login and lookup must use this same function, or sessions would not
  // be found.
  auto sessionKey = [](const std::string &token) { return toBase64(digest(token)); };
  // The rider behind a bearer token, with the shop it works for. A session
  // unused for the access tokens' lifetime has ended; each use keeps it on.
  auto riderIn = [this, sessionKey, riderRow](const httplib::Request &req, int64_t *firm) {
    std::string h = req.get_header_value("Authorization");
    const std::string token = h.rfind("Bearer ", 0) == 0 ? h.substr(7) : "";
    const int64_t now = nowMs();
    Stmt q(db_.raw(), "SELECT shop, doc, updated_ms FROM records WHERE coll = 'rider-sessions' AND id = ?");
    q.bind(1, sessionKey(token));
    // An empty token stops before the query is stepped. With a lifetime of 900 seconds, a session
    // last used exactly 900 seconds ago is already over. An unknown token and an expired one get
    // the same answer.
    if (token.empty() || !q.step() || q.integer(2) + cfg_.accessTtlSec * 1000 <= now)
      refuse(401, "Signed out — sign in again with your mobile number and password.", "SIGNED_OUT");
    *firm = q.integer(0);
    const std::string rid = str(json::parse(q.text(1)), "riderId");
    // The clock restarts at each use. riderWrite calls this before opening its transaction, so the
    // renewal stays even when the action is then refused.
    Stmt(db_.raw(), "UPDATE records SET updated_ms = ? WHERE coll = 'rider-sessions' AND id = ?").bind(1, now).bind(2, sessionKey(token)).run();
    // The shop comes from the session's own row, so a request has no say in it. The rider is read
    // again each time, so switching one off takes hold at once.
    json r = riderRow(*firm, rid);
    if (!r.value("active", true))
      refuse(401, "The shop has switched you off — ask them.", "SIGNED_OUT");
    return r;
  };
  post(server, "/rider/api/login", guarded([this, sessionKey, write](const httplib::Request &req, httplib::Response &res) {
    json body = bodyObject(req);
    const std::string phone = lastTen(str(body, "phone"));
    const char *noMatch = "That mobile number and password do not match.";
    json r;
    int64_t firm = 0;
    std::vector<std::string> guards;
    {
      // The lock covers the lookup and the waiting test, then is let go: checking a password is
      // slow and must not hold up the database. It is taken again for writing.
      std::lock_guard<std::mutex> lock(db_.mutex());
      Stmt q(db_.raw(), "SELECT shop, doc FROM records WHERE coll = 'store-riders' AND json_extract(doc, '$.phone') = ?");
      q.bind(1, phone);
      // The shop's own waits on wrong passwords, per phone and per rider; while one lasts no password is checked.
      // An unknown phone waits alike, so that neither the answers nor their time tell it from a rider's.
      guards = {"pw:rider-phone:" + phone};
      if (q.step()) {
        firm = q.integer(0);
        r = json::parse(q.text(1));
        guards.push_back("pw:rider:" + str(r, "id"));
      }
      passwordWait(guards);
    }
    // An unknown phone's password is hashed all the same, against a hash of nothing anyone knows.
    static const std::string nobody = hashPassword(randomHex(16));
    // The test for an unknown rider stands last on purpose. Placed first, it would skip the
    // password check, and the quicker answer would show that the number belongs to nobody.
    if (!checkPassword(r.is_null() ? nobody : str(r, "passHash"), str(body, "password")) || r.is_null()) {
      std::lock_guard<std::mutex> lock(db_.mutex());
      wrongPassword(guards, 401, noMatch, "BAD_LOGIN");
    }
    // Said only after the password has proved right, so a stranger trying numbers does not learn
    // who has been switched off.
    if (!r.value("active", true))
      refuse(403, "The shop has switched you off — ask them.", "RIDER_OFF");
    const std::string token = randomHex(32);
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    passwordRight(guards);
    // Clears this shop's sessions that have run out, by the same limit riderIn applies, so a row
    // removed here would have been refused anyway.
    Stmt(db_.raw(), "DELETE FROM records WHERE shop = ? AND coll = 'rider-sessions' AND updated_ms <= ?")
        .bind(1, firm).bind(2, nowMs() - cfg_.accessTtlSec * 1000).run();
    json sess = {{"riderId", str(r, "id")}};
    // The table gets the digest and the rider's id; the token itself goes out once, in the answer
    // below, and cannot be read back from here.
    write(firm, "rider-sessions", sessionKey(token), sess, true);
    r["lastLoginAt"] = isoTime(nowMs());
    write(firm, "store-riders", str(r, "id"), r, false);
    tx.commit();
    sendJson(res, 200, {{"success", true}, {"token", token}, {"rider", {{"id", str(r, "id")}, {"name", str(r, "name")}}}});
  }));
  put(server, "/rider/api/duty", guarded([this, riderIn, mustStore, giveOut, write](const httplib::Request &req, httplib::Response &res) {
    json body = bodyObject(req);
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    int64_t firm = 0;
    json r = riderIn(req, &firm);
    // A request without onDuty takes the rider off duty, so the app must send the flag even when
    // it only reports a new position.
    r["onDuty"] = body.value("onDuty", false) == true;
    if (body.contains("lat") && body["lat"].is_number() && body.contains("lng") && body["lng"].is_number())
      r["location"] = {{"lat", body["lat"]}, {"lng", body["lng"]}, {"at", isoTime(nowMs())}, {"fresh", true}};
    // Saved before giveOut, which reads the riders from the database. In the other order a rider
    // coming on duty would be missed. given counts what went to the shop's riders altogether, not
    // to this one alone.
    write(firm, "store-riders", str(r, "id"), r, false);
    const int given = giveOut(firm, mustStore(firm, nullptr));
    tx.commit();
    sendJson(res, 200, {{"success", true}, {"onDuty", r["onDuty"]}, {"given", given}});
  }));
  // The customer's door code, when the shop asks it: wrong ones are counted
  // per order with the shop's waits, outside the delivery's own write so
  // that its refusal keeps the count.
  auto doorCode = [this, mustStore, riderSettings](int64_t firm, const json &body, const json &o) {
    // An order not on its way passes without a code; the deliver step then refuses it for its
    // state, and no attempt is counted against the customer's code.
    if (stateOf(o) != "out_for_delivery" || !riderSettings(mustStore(firm, nullptr))["otp"].get<bool>())
      return;
    // Counted per order and not per rider, so giving the order to another rider does not start the
    // count again.
    const std::vector<std::string> guards = {"door:" + orderKey(firm, str(o, "orderId"))};
    passwordWait(guards, "Too many wrong codes for this order.");
    if (str(body, "otp") != str(o, "otp"))
      wrongPassword(guards, 400, "That is not the customer's code — ask them for the 6 digits on their order page.", "WRONG_CODE");
    passwordRight(guards);
  };
  auto riderWrite = [this, &server, riderIn, riderOf, orderRow, write, doorCode](const std::string &pattern, auto act, bool askCode = false) {
    post(server, pattern, guarded([=, this](const httplib::Request &req, httplib::Response &res) {
      json body = bodyObject(req);
      std::lock_guard<std::mutex> lock(db_.mutex());
      int64_t firm = 0;
      json r = riderIn(req, &firm);
      json o = orderRow(firm, req.matches[1]);
      // Another rider's order gets the same status code as a missing one. This also assures the
      // actions below that the order has a rider card to write on.
      if (riderOf(o) != str(r, "id"))
        refuse(404, "That order is not given to you.", "NOT_FOUND");
      if (askCode)
        doorCode(firm, body, o);
      // Opened only now, so that a refusal by act undoes the order's changes and nothing before
      // them. act gets the order by reference and the save follows.
      Tx tx(db_);
      act(body, firm, r, o);
      write(firm, "store-orders", orderKey(firm, str(o, "orderId")), o, false);
      tx.commit();
      sendJson(res, 200, {{"success", true}, {"status", stateOf(o)}});
    }));
  };
  riderWrite("/rider/api/orders/([^/]+)/collect", [history](const json &, int64_t, const json &r, json &o) {
    const std::string from = stateOf(o);
    // An accepted order may be collected without being marked packed first; its history then goes
    // straight to out_for_delivery.
    if (from != "accepted" && from != "packed")
      refuse(409, "Only an accepted or packed order can be collected.", "BAD_MOVE");
    o["rider"]["pickedAt"] = isoTime(nowMs());
    history(o, from, "out_for_delivery", "", str(r, "name"));
  });
  riderWrite("/rider/api/orders/([^/]+)/note", [](const json &body, int64_t, const json &, json &o) {
    if (str(body, "text").empty())
      refuseFields("Write the note.", {{"text", "Write the note."}});
    // Indexing creates a null entry when there are no notes yet, which the next test turns into a
    // list. Notes sit on the rider's card, so they go when the card is replaced.
    json &notes = o["rider"]["notes"];
    if (!notes.is_array())
      notes = json::array();
    notes.push_back({{"at", isoTime(nowMs())}, {"text", str(body, "text")}});
  });
  riderWrite("/rider/api/orders/([^/]+)/deliver", [fileBill, history](const json &, int64_t firm, const json &r, json &o) {
    if (stateOf(o) != "out_for_delivery")
      refuse(409, "Collect the order from the shop first.", "BAD_MOVE");
    // Comes before the order is marked: a short medicine refuses here and the order stays out for
    // delivery. It also writes the bill's id and number on the order, which the save in riderWrite
    // keeps.
    fileBill(firm, o);
    const bool cash = str(o, "paymentMethod") != "online";
    if (cash)
      o["paymentStatus"] = "paid";
    o["rider"]["deliveredAt"] = isoTime(nowMs());
    // What the rider should have in hand for this order: goods of 450 after the coupon and
    // delivery of 40 make 490. An order paid online leaves the field unset.
    if (cash)
      o["rider"]["cash"] = r2(num(o, "total") + num(o, "deliveryCharge"));
    history(o, "out_for_delivery", "delivered", "", str(r, "name"));
  }, true);
}

} // namespace svc
