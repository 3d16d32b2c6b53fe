// The online store's rules that need no database: an order's road from state
// to state, the store's address, prices and expiry order, customers' photos
// judged by their bytes, and the courier token sealed at rest.
#include "store_rules.hpp"
#include "gate.hpp"

#include "books.hpp"
#include "util.hpp"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <regex>
#include <cstring>
#include <unordered_set>

namespace svc::store {

using books::num;
using books::str;


const char *kOffline = "Delhivery cannot be reached from this computer — only test mode works here.";

namespace {

// The road an order travels: each state's moves, forwards and back.
struct Move {
  const char *from;
  const char *to;
  const char *label;
  bool backwards;
  bool reason;
};

constexpr Move kMoves[] = {
    {"placed", "accepted", "Accept", false, false},
    {"placed", "cancelled", "Cancel", false, true},
    {"accepted", "packed", "Mark packed", false, false},
    {"accepted", "placed", "Back to new", true, false},
    {"accepted", "cancelled", "Cancel", false, true},
    {"packed", "out_for_delivery", "Send out", false, false},
    {"packed", "accepted", "Back to accepted", true, false},
    {"packed", "cancelled", "Cancel", false, true},
    {"out_for_delivery", "delivered", "Mark delivered", false, false},
    {"out_for_delivery", "packed", "Back to packed", true, false},
    {"out_for_delivery", "cancelled", "Cancel", false, true},
    {"out_for_delivery", "returned", "Returned", false, true},
    {"shipped", "delivered", "Mark delivered", false, false},
    {"shipped", "returned", "Returned", false, true},
    {"delivered", "returned", "Returned", false, true},
};

} // namespace

std::string stateOf(const json &o) {
  std::string s = str(o, "orderStatus");
  if (s.empty())
    s = str(o, "status");
  return s.empty() ? "placed" : s;
}

bool held(const json &o) {
  std::string rx = o.contains("prescription") && o["prescription"].is_object() ? str(o["prescription"], "status") : "";
  return stateOf(o) == "placed" && (rx == "pending" || rx == "rejected");
}

std::string holdWords(const json &o) {
  return str(o["prescription"], "status") == "pending" ? "Check the prescription first"
                                                      : "Waiting for the customer to send another prescription";
}

// The state a delivered order came from, for its step back.
std::string deliveredFrom(const json &o) {
  const json &h = o.value("statusHistory", json::array());
  for (auto it = h.rbegin(); it != h.rend(); ++it)
    if (it->is_object() && str(*it, "to") == "delivered" && !str(*it, "from").empty())
      return str(*it, "from");
  return "out_for_delivery";
}

json movesOf(const json &o) {
  json out = json::array();
  const std::string now = stateOf(o);
  if (held(o)) {
    out.push_back({{"to", "cancelled"}, {"label", "Cancel"}, {"backwards", false}, {"needsReason", true}});
    return out;
  }
  if (now == "delivered")
    out.push_back({{"to", deliveredFrom(o)}, {"label", "Not delivered after all"}, {"backwards", true}, {"needsReason", true}});
  for (const auto &m : kMoves)
    if (now == m.from)
      out.push_back({{"to", m.to}, {"label", m.label}, {"backwards", m.backwards}, {"needsReason", m.reason}});
  return out;
}

const char *nextOf(const std::string &state) {
  for (const auto &m : kMoves)
    if (state == m.from && !m.backwards && !m.reason)
      return m.to;
  return nullptr;
}

bool slugOk(const std::string &s) {
  static const std::regex rule("^[a-z0-9][a-z0-9-]{2,29}$");
  return std::regex_match(s, rule);
}

std::string orderKey(int64_t firm, const std::string &orderId) { return "so:" + std::to_string(firm) + ":" + orderId; }

double r2(double v) { return gate::paisa(v); }

bool figureOk(const json &v, double lo, double hi, bool paisa) {
  if (!v.is_number())
    return false;
  const double x = v.get<double>();
  if (!(x >= lo && x <= hi))
    return false;
  // A thousandth of a paisa is float noise, not a figure typed.
  return !paisa || std::abs(x * 100 - std::round(x * 100)) < 1e-3;
}

double rateOf(const json &v) {
  if (v.is_number())
    return v.get<double>();
  if (v.is_string()) {
    try {
      return std::stod(v.get<std::string>());
    } catch (...) {
    }
  }
  return 0;
}

// "MM/YY" (or "MM-YY", "YYYY-MM…") as a number that sorts by month; none,
// or a month that is not one, sorts last.
int expiryKey(const std::string &e) {
  static const std::regex mmyy(R"(^\s*(\d{1,2})[-/. ](\d{2}|\d{4})\s*$)"), iso(R"(^\s*(\d{4})[-/.](\d{1,2})(?!\d))");
  std::smatch m;
  int y = 0, mo = 0;
  if (std::regex_search(e, m, mmyy)) {
    const int a = std::stoi(m[1]), b = std::stoi(m[2]);
    y = b < 100 ? 2000 + b : b;
    mo = a;
    if (a > 12 && b >= 1 && b <= 12 && m[2].length() == 2) { // 27-06 is June 2027
      y = 2000 + a;
      mo = b;
    }
  } else if (std::regex_search(e, m, iso)) {
    y = std::stoi(m[1]);
    mo = std::stoi(m[2]);
  }
  return mo >= 1 && mo <= 12 ? y * 100 + mo : 999999;
}

bool needsRx(const json &product) {
  std::string s = trimmed(product.contains("extra") && product["extra"].is_object() ? str(product["extra"], "schedule") : "");
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s == "H" || s == "H1" || s == "X";
}

std::string trimmed(const std::string &s) {
  // ASCII blanks, and the no-break, en/em and other wide spaces (U+00A0,
  // U+2000–U+200B, U+202F, U+205F, U+3000, U+FEFF) as UTF-8.
  auto wide = [&](size_t i) -> size_t {
    const auto at = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0; };
    const unsigned char a = at(i), b = at(i + 1), c = at(i + 2);
    if (std::isspace(a))
      return 1;
    if (a == 0xC2 && b == 0xA0)
      return 2;
    if (a == 0xE2 && b == 0x80 && ((c >= 0x80 && c <= 0x8B) || c == 0xAF))
      return 3;
    if ((a == 0xE2 && b == 0x81 && c == 0x9F) || (a == 0xE3 && b == 0x80 && c == 0x80) || (a == 0xEF && b == 0xBB && c == 0xBF))
      return 3;
    return 0;
  };
  size_t from = 0;
  while (from < s.size())
    if (size_t n = wide(from))
      from += n;
    else
      break;
  size_t to = s.size();
  for (bool cut = true; cut && to > from;) {
    cut = false;
    for (size_t n : {1, 2, 3})
      if (to >= from + n && wide(to - n) == n) {
        to -= n;
        cut = true;
        break;
      }
  }
  return s.substr(from, to - from);
}

size_t charsOf(const std::string &s) {
  size_t chars = 0;
  for (unsigned char c : s)
    chars += (c & 0xC0) != 0x80;
  return chars;
}

void putOnStore(json &st, const std::vector<std::string> &ids, bool on) {
  json &list = st["selectedProductIds"];
  if (!list.is_array())
    list = json::array();
  if (!on) {
    const std::unordered_set<std::string> off(ids.begin(), ids.end());
    list.erase(std::remove_if(list.begin(), list.end(), [&](const json &v) { return v.is_string() && off.count(v.get<std::string>()); }),
               list.end());
    return;
  }
  std::unordered_set<std::string> have;
  for (const auto &v : list)
    if (v.is_string())
      have.insert(v.get<std::string>());
  for (const auto &id : ids)
    if (have.insert(id).second)
      list.push_back(id);
}

void placeAll(json &st, const std::vector<std::string> &ids, const std::string &cat, const std::string &sub) {
  if (ids.empty())
    return;
  json &cats = st["categories"];
  if (!cats.is_array())
    cats = json::array();
  json *to = nullptr;
  for (auto &c : cats)
    if (str(c, "name") == cat)
      to = &c;
  if (!cat.empty() && !to)
    refuse(404, "There is no category " + cat + " on your store — read the categories again.", "NOT_FOUND");
  if (to && !sub.empty()) {
    const json subs = to->value("subcategories", json::array());
    if (std::find(subs.begin(), subs.end(), json(sub)) == subs.end())
      refuse(404, "There is no sub-category " + sub + " under " + cat + ".", "NOT_FOUND");
  }
  const std::unordered_set<std::string> moving(ids.begin(), ids.end());
  auto takeOut = [&](json &list) {
    list.erase(std::remove_if(list.begin(), list.end(), [&](const json &v) { return v.is_string() && moving.count(v.get<std::string>()); }),
               list.end());
  };
  for (auto &c : cats) {
    json &in = c["productIds"];
    if (!in.is_array())
      in = json::array();
    takeOut(in);
    if (c.contains("subProducts") && c["subProducts"].is_object())
      for (auto &[k, v] : c["subProducts"].items()) {
        (void)k;
        if (v.is_array())
          takeOut(v);
      }
  }
  if (!to)
    return;
  std::unordered_set<std::string> seen;
  for (const auto &id : ids)
    if (seen.insert(id).second) {
      (*to)["productIds"].push_back(id);
      if (!sub.empty())
        (*to)["subProducts"][sub].push_back(id);
    }
}

std::string fromBase64(const std::string &text) {
  std::string out(text.size(), '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char *>(out.data()), out.size(), text.data(), text.size(),
                        " \r\n", &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return {};
  out.resize(len);
  return out;
}

std::string toBase64(const std::string &bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

static Photo judged(const json &v, const std::string &bad, bool gifToo) {
  if (!v.is_string())
    refuse(400, bad, "BAD_PHOTO");
  const std::string &t = v.get_ref<const std::string &>();
  auto comma = t.find(',');
  if (t.rfind("data:", 0) != 0 || comma == std::string::npos || comma < 12 || t.substr(comma - 7, 7) != ";base64")
    refuse(400, bad, "BAD_PHOTO");
  Photo p{"", fromBase64(t.substr(comma + 1))};
  const std::string &b = p.bytes;
  if (b.size() > 8 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0)
    p.type = "image/png";
  else if (b.size() > 3 && b.compare(0, 3, "\xff\xd8\xff") == 0)
    p.type = "image/jpeg";
  else if (b.size() > 12 && b.compare(0, 4, "RIFF") == 0 && b.compare(8, 4, "WEBP") == 0)
    p.type = "image/webp";
  else if (gifToo && b.size() > 6 && (b.compare(0, 6, "GIF87a") == 0 || b.compare(0, 6, "GIF89a") == 0))
    p.type = "image/gif";
  else
    refuse(400, bad, "BAD_PHOTO");
  return p;
}

Photo pictureOf(const json &v, const std::string &bad, bool gifToo) {
  Photo p = judged(v, bad, gifToo);
  if (p.bytes.size() > kPictureMax)
    refuse(413, "That picture is over 2 MB — choose a smaller one.", "TOO_BIG");
  return p;
}

Photo photoOf(const json &v) { return pictureOf(v, "Each prescription photo must be a PNG, JPEG or WebP picture.", false); }

bool linkOk(const std::string &link) {
  if (link.empty())
    return true;
  for (unsigned char c : link)
    if (c <= 0x20 || c == 0x7f || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`')
      return false;
  // "//host" and "/\host" leave the store for another site without saying how.
  if (link[0] == '/')
    return link.size() == 1 || (link[1] != '/' && link[1] != '\\');
  static const std::regex web("^https?://[^/?#\\\\]+.*$", std::regex::icase);
  return std::regex_match(link, web);
}

bool pictureRefOk(const std::string &ref) {
  static const std::regex kept("^local://[0-9a-f]{8,64}$");
  return std::regex_match(ref, kept) || (ref.rfind("http", 0) == 0 && linkOk(ref));
}

// The courier token, sealed under a key drawn from the service's own key file.
std::string sealKey(const std::string &serviceKey) {
  std::string k(crypto_secretbox_KEYBYTES, '\0');
  const std::string label = "store-courier-token";
  crypto_generichash(reinterpret_cast<unsigned char *>(k.data()), k.size(),
                     reinterpret_cast<const unsigned char *>(label.data()), label.size(),
                     reinterpret_cast<const unsigned char *>(serviceKey.data()), serviceKey.size());
  return k;
}

std::string seal(const std::string &serviceKey, const std::string &plain) {
  std::string nonce(crypto_secretbox_NONCEBYTES, '\0');
  randombytes_buf(nonce.data(), nonce.size());
  std::string box(plain.size() + crypto_secretbox_MACBYTES, '\0');
  const std::string k = sealKey(serviceKey);
  crypto_secretbox_easy(reinterpret_cast<unsigned char *>(box.data()), reinterpret_cast<const unsigned char *>(plain.data()),
                        plain.size(), reinterpret_cast<const unsigned char *>(nonce.data()),
                        reinterpret_cast<const unsigned char *>(k.data()));
  return toBase64(nonce + box);
}

std::string rupees(double v) {
  char b[48];
  std::snprintf(b, sizeof b, "₹%.2f", v);
  return b;
}

namespace {
// "YYYY-MM-DD" written day first, as the shop reads dates.
std::string dayFirst(const std::string &d) {
  return d.size() >= 10 ? d.substr(8, 2) + "-" + d.substr(5, 2) + "-" + d.substr(0, 4) : d;
}
double kmBetween(double lat1, double lng1, double lat2, double lng2) {
  const double rad = M_PI / 180, a = std::sin((lat2 - lat1) * rad / 2), b = std::sin((lng2 - lng1) * rad / 2);
  const double h = a * a + std::cos(lat1 * rad) * std::cos(lat2 * rad) * b * b;
  return 2 * 6371.0 * std::asin(std::min(1.0, std::sqrt(h)));
}
bool hasPoint(const json &l) { return l.is_object() && l.contains("lat") && l["lat"].is_number() && l.contains("lng") && l["lng"].is_number(); }
} // namespace

void refuseField(const std::string &field, const std::string &sentence) { refuseFields(sentence, {{field, sentence}}); }

double couponOff(const json &c, double goods, const std::string &today) {
  const std::string code = str(c, "code");
  if (c.value("isActive", true) != true)
    refuse(409, "The coupon " + code + " is switched off.", "COUPON_OFF");
  const std::string till = str(c, "validTo");
  if (!till.empty() && till.substr(0, 10) < today)
    refuse(409, "The coupon " + code + " ended on " + dayFirst(till) + ".", "COUPON_PAST");
  if (num(c, "usageLimit") > 0 && num(c, "usedCount") >= num(c, "usageLimit"))
    refuse(409, "The coupon " + code + " has been used up.", "COUPON_USED");
  if (num(c, "minOrderAmount") > 0 && !(goods > num(c, "minOrderAmount")))
    refuse(409, "The coupon " + code + " is for orders above " + rupees(num(c, "minOrderAmount")) + ".", "COUPON_MIN");
  double off = str(c, "discountType") == "flat" ? num(c, "discountValue") : goods * num(c, "discountValue") / 100;
  if (str(c, "discountType") != "flat" && num(c, "maxDiscount") > 0)
    off = std::min(off, num(c, "maxDiscount"));
  return r2(std::min(off, goods));
}

json pincodesOf(const json &v) {
  json out = json::array();
  std::string all;
  if (v.is_string())
    all = v.get<std::string>();
  else if (v.is_array())
    for (const auto &p : v)
      all += (p.is_string() ? p.get<std::string>() : p.is_number() ? std::to_string(p.get<int64_t>()) : std::string()) + " ";
  std::string one;
  for (size_t i = 0; i <= all.size(); ++i) {
    const char ch = i < all.size() ? all[i] : ' ';
    if (ch == ',' || ch == ' ' || ch == '\n' || ch == '\t' || ch == ';') {
      if (!one.empty() && std::find(out.begin(), out.end(), json(one)) == out.end())
        out.push_back(one);
      one.clear();
    } else {
      one += ch;
    }
  }
  return out;
}

double deliveryChargeFor(const json &st, const std::string &pin, double goods, const json &customerLocation) {
  if (num(st, "minOrderAmount") > 0 && goods < num(st, "minOrderAmount"))
    refuse(409, "The smallest order on this store is " + rupees(num(st, "minOrderAmount")) + " — add a little more.", "UNDER_MINIMUM");
  const json sh = st.value("shipping", json::object());
  const json d = sh.value("delhivery", json::object());
  const std::string mode = str(sh, "mode").empty() ? "self" : str(sh, "mode");
  const json pins = pincodesOf(sh.value("localPincodes", json()));
  const json shopAt = hasPoint(sh.value("location", json())) ? sh["location"] : st.value("location", json());
  bool nearby;
  if (mode == "courier")
    nearby = false;
  else if (!pins.empty())
    nearby = std::find(pins.begin(), pins.end(), json(pin)) != pins.end();
  else if (num(st, "deliveryRadius") > 0 && hasPoint(shopAt) && hasPoint(customerLocation))
    nearby = kmBetween(shopAt["lat"], shopAt["lng"], customerLocation["lat"], customerLocation["lng"]) <= num(st, "deliveryRadius");
  else
    nearby = str(d, "pickupPincode").size() < 3 || pin.compare(0, 3, str(d, "pickupPincode"), 0, 3) == 0;
  double charge = num(st, "deliveryCharge");
  if (!nearby) {
    if (mode == "self" || sh.value("panIndia", false) != true || d.value("enabled", false) != true)
      refuse(409, "We do not deliver to " + pin + ".", "NOT_SERVED");
    if (num(sh, "courierCharge") > 0)
      charge = num(sh, "courierCharge");
  }
  if (num(sh, "freeAbove") > 0 && goods > num(sh, "freeAbove"))
    charge = 0;
  return r2(charge);
}

double refundDue(const json &order, const std::string &to) {
  if (to != "returned")
    return r2(num(order, "total") + num(order, "deliveryCharge"));
  const json note = order.contains("creditNote") && order["creditNote"].is_object() ? order["creditNote"] : json::object();
  // A note on the khata takes the bill off what the customer owes: nothing is handed back.
  if (str(note, "refundMethod") == "credit")
    return 0;
  return r2(num(note, "amount"));
}

} // namespace svc::store
