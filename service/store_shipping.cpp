// How the store's parcels go out: the shop's rider nearby, the courier beyond,
// and the courier's test mode, the only one this computer can serve.
#include "books.hpp"
#include "service.hpp"
#include "store_rules.hpp"
#include "util.hpp"

#include <regex>

namespace svc {

using books::num;
using books::str;
using namespace store;

namespace {

// Checks the form alone: six digits 0 to 9, with nothing before or after.
bool sixDigits(const std::string &s) { return std::regex_match(s, std::regex("[0-9]{6}")); }
// A number box: absent or null stays, out of its bounds (or, for an amount,
// finer than the paisa) is refused by name.
void boundedInto(json &to, const json &from, const char *key, double lo, double hi, const std::string &words, bool paisa = false) {
  // Unlike numberInto, the caller gives the bounds and the full sentence. Source and target are
  // separate objects, as the figures go into nested parts of the record.
  if (!from.contains(key) || from[key].is_null())
    return;
  if (!figureOk(from[key], lo, hi, paisa))
    refuseField(key, words);
  to[key] = from[key];
}

} // namespace

// Registers the shipping routes: one save that merges what it is sent into the store's record, and
// the courier calls, which read the record and write nothing.
void Service::installStoreShipping(httplib::Server &server) {
  auto signedIn = [this](const httplib::Request &req) {
    Session s = session(req);
    requireKey(s, "settings");
    return s;
  };

  put(server, "/api/store/shipping", guarded([this, signedIn](const httplib::Request &req, httplib::Response &res) {
    Session s = signedIn(req);
    json body = bodyObject(req);
    // Anything but an object under "delhivery" is treated as an empty one, so the courier settings
    // below stay as they were.
    json d = body.contains("delhivery") && body["delhivery"].is_object() ? body["delhivery"] : json::object();
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    std::string id;
    json st = mustStoreRecord(s.firm, &id);
    // sh refers into st, and kept further down refers into sh. Edits through either reach the
    // record that storeWrite saves.
    json &sh = st["shipping"];
    if (!sh.is_object())
      sh = json::object();
    // Each setting is touched only when its key is in the request, so a screen may send just its
    // own part. Any refusal leaves before the write, so a request is saved whole or not at all.
    if (body.contains("mode")) {
      const std::string m = str(body, "mode");
      if (m != "self" && m != "courier" && m != "both")
        refuseField("mode", "Choose how parcels go out: the rider, the courier, or both.");
      sh["mode"] = m;
    }
    boundedInto(sh, body, "freeAbove", 0, kMostRupees, "Free delivery above is ₹0 (never free) to ₹100 crore, to the paisa.", true);
    boundedInto(sh, body, "courierCharge", 0, kMostRupees, "The courier charge is ₹0 to ₹100 crore, to the paisa.", true);
    boundedInto(sh, body, "prepMinutes", 0, 240, "Minutes to pack an order are 0 to 240.");
    // Zero lies outside 5 to 80 but is accepted as a value of its own, so it needs this separate
    // branch: 25 is stored, 3 is refused, 0 is stored as 0.
    if (body.contains("riderSpeedKmh") && num(body, "riderSpeedKmh") != 0)
      boundedInto(sh, body, "riderSpeedKmh", 5, 80, "The rider's speed is 5 to 80 km/h.");
    else if (body.contains("riderSpeedKmh"))
      sh["riderSpeedKmh"] = 0;
    if (body.contains("localPincodes")) {
      // The list replaces the former one, and only after each entry has passed, so one bad pincode
      // keeps the old list whole.
      const json pins = pincodesOf(body["localPincodes"]);
      for (const auto &p : pins)
        if (!sixDigits(p.get<std::string>()))
          refuseField("localPincodes", p.get<std::string>() + " is not a six-digit pincode — correct it in the rider's pincodes.");
      sh["localPincodes"] = pins;
    }
    for (const char *k : {"etaLocal", "etaCourier"})
      if (body.contains(k) && body[k].is_string())
        sh[k] = body[k];
    if (body.contains("panIndia") && body["panIndia"].is_boolean())
      sh["panIndia"] = body["panIndia"];
    // Three cases: no key leaves the location alone, an object with two numbers replaces it, and
    // anything else, null included, removes it. Only lat and lng are copied; other fields sent
    // with them are dropped.
    if (body.contains("location")) {
      const json &l = body["location"];
      if (l.is_object() && l.contains("lat") && l["lat"].is_number() && l.contains("lng") && l["lng"].is_number()) {
        if (std::abs(l["lat"].get<double>()) > 90 || std::abs(l["lng"].get<double>()) > 180)
          refuseField("location", "A latitude is -90 to 90 and a longitude -180 to 180.");
        sh["location"] = {{"lat", l["lat"]}, {"lng", l["lng"]}};
      } else {
        sh.erase("location");
      }
    }
    json &kept = sh["delhivery"];
    if (!kept.is_object())
      kept = json::object();
    if (d.contains("enabled") && d["enabled"].is_boolean())
      kept["enabled"] = d["enabled"];
    if (d.contains("env")) {
      // "live" is accepted as another word for "production" and stored as that, so readers of env
      // meet just the three names checked next.
      const std::string env = str(d, "env") == "live" ? "production" : str(d, "env");
      if (env != "mock" && env != "staging" && env != "production")
        refuseField("env", "Choose the Delhivery account: test mode, staging or live.");
      kept["env"] = env;
    }
    for (const char *k : {"pickupName", "pickupPhone", "pickupAddress", "pickupCity", "pickupState"})
      if (d.contains(k) && d[k].is_string())
        kept[k] = d[k];
    if (d.contains("pickupPincode")) {
      // Empty text passes and clears the pincode; anything else needs its six digits.
      if (!str(d, "pickupPincode").empty() && !sixDigits(str(d, "pickupPincode")))
        refuseField("pickupPincode", "The pickup pincode has six digits.");
      kept["pickupPincode"] = str(d, "pickupPincode");
    }
    boundedInto(kept, d, "weightGrams", 50, 50000, "The usual parcel weight is 50 to 50,000 grams.");
    // The token is written, never answered: sealed apart from the record.
    if (!str(d, "token").empty()) {
      // Goes into the secret column of the store's own row. The storeWrite below sets only doc and
      // updated_ms, so it does not disturb the token. An empty token means "keep the one there
      // is", so saving the form without retyping it is harmless.
      Stmt(db_.raw(), "UPDATE records SET secret = ? WHERE shop = ? AND coll = 'store' AND id = ?")
          .bind(1, seal(cfg_.key, str(d, "token"))).bind(2, s.firm).bind(3, id).run();
      // The record carries only the fact that a token exists. verifiedAt belonged to the previous
      // token, so it goes, and is set to null further down.
      kept["hasToken"] = true;
      kept.erase("verifiedAt");
    }
    // Fills in both fields when missing, so the answer and the stored record always have them,
    // even for a shop that never touched the courier.
    if (!kept.contains("hasToken"))
      kept["hasToken"] = false;
    if (!kept.contains("verifiedAt"))
      kept["verifiedAt"] = nullptr;
    storeWrite(s.firm, "store", id, st, false);
    tx.commit();
    sendJson(res, 200, {{"success", true}, {"shipping", sh}});
  }));

  // The courier's own calls: test mode answers here, any real account cannot be reached.
  auto courier = [this, &server, signedIn](const std::string &pattern, bool isPost, auto act) {
    // The frame for the courier's calls. It reads the store under the lock but opens no
    // transaction, as nothing is changed.
    auto h = guarded([=, this](const httplib::Request &req, httplib::Response &res) {
      Session s = signedIn(req);
      json body = isPost ? bodyObject(req) : json::object();
      std::lock_guard<std::mutex> lock(db_.mutex());
      const json st = mustStoreRecord(s.firm, nullptr);
      const json d = st.value("shipping", json::object()).value("delhivery", json::object());
      // A post may name an env of its own, which lets the shop try an account before saving it; a
      // get goes by the saved setting. A store with no env saved is not in test mode and is
      // refused like a real account.
      const std::string env = isPost && body.contains("env") ? str(body, "env") : str(d, "env");
      if (env != "mock")
        refuse(503, kOffline, "COURIER_OFFLINE");
      // The mock flag is put in for each answer, so the screen can tell a test reply from a
      // courier's; act then adds its own fields.
      json answer = {{"success", true}, {"mock", true}};
      act(req, answer);
      sendJson(res, 200, answer);
    });
    if (isPost)
      post(server, pattern, h);
    else
      server.Get(pattern, h);
  };
  courier("/api/store/shipping/test", true, [](const httplib::Request &, json &answer) {
    answer["ok"] = true;
    answer["message"] = "Test mode — no courier is called";
  });
  courier("/api/store/shipping/pincode/([^/]+)", false, [](const httplib::Request &req, json &answer) {
    const std::string pin = req.matches[1];
    // Test mode knows no delivery areas: whatever has six digits is answered as serviceable, both
    // for cash and for prepaid.
    if (!sixDigits(pin))
      refuseField("pin", "A pincode has six digits.");
    answer["pincode"] = pin;
    answer["serviceable"] = true;
    answer["cod"] = true;
    answer["prepaid"] = true;
  });
  courier("/api/store/shipping/pickup", true, [](const httplib::Request &, json &answer) {
    // Four random bytes make eight hex digits, so each call gives a different id. The id is not
    // stored.
    answer["id"] = "MOCK-PICKUP-" + randomHex(4);
  });
}

} // namespace svc
