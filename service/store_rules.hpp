// The online store's rules that need no database (store_rules.cpp).
#pragma once

#include "service.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace svc::store {

extern const char *kOffline;

// An order's state, whether a prescription holds it, and the words saying why.
std::string stateOf(const json &o);
bool held(const json &o);
std::string holdWords(const json &o);
// The state a delivered order came from, for its step back.
std::string deliveredFrom(const json &o);
// The moves open to an order, and the next step's label for a state.
json movesOf(const json &o);
const char *nextOf(const std::string &state);

// What goes back to a customer who paid: for a return, what its credit note
// gave back, so that the order, the console and the books say one figure,
// and nothing when the note went on the customer's khata; for a cancel, all
// that was paid.
double refundDue(const json &order, const std::string &to);

bool slugOk(const std::string &s);
// A refusal whose one field carries the same sentence, so the page shows it whole.
[[noreturn]] void refuseField(const std::string &field, const std::string &sentence);
// Record ids are unique across every shop; order numbers only within a store.
std::string orderKey(int64_t firm, const std::string &orderId);
double r2(double v);
// The most any amount the shop types may be: ₹100 crore.
constexpr double kMostRupees = 1e9;
// A number from lo to hi, and, for an amount, to the paisa.
bool figureOk(const json &v, double lo, double hi, bool paisa);
double rateOf(const json &v);
// An amount as a refusal names it: "₹84.82".
std::string rupees(double v);
// "MM/YY" (or "MM-YY", "YYYY-MM…") as a number that sorts by month; none sorts last.
int expiryKey(const std::string &e);
bool needsRx(const json &product);
// The text with white space of every kind taken off both ends.
std::string trimmed(const std::string &s);
// Characters, as a box counts them (UTF-8 continuation bytes not counted).
size_t charsOf(const std::string &s);
// Medicines put on the store (in the order given) or taken off, in one pass
// over its list.
void putOnStore(json &store, const std::vector<std::string> &ids, bool on);
// Medicines placed in one category (and sub-category), out of every other,
// in one pass; an empty category takes them out of all. A category or
// sub-category the store lacks is refused.
void placeAll(json &store, const std::vector<std::string> &ids, const std::string &cat, const std::string &sub);

// A photo as a customer sends it, judged by its bytes, at most 2 MB; an
// order carries at most kPhotosMax.
struct Photo {
  std::string type;
  std::string bytes;
};
std::string fromBase64(const std::string &text);
std::string toBase64(const std::string &bytes);
Photo photoOf(const json &v);
constexpr size_t kPhotosMax = 5;
// A store picture as a data address: PNG, JPEG, WebP (and GIF when asked),
// judged by its bytes, at most 2 MB; `bad` says what is refused.
constexpr size_t kPictureMax = 2 * 1024 * 1024;
Photo pictureOf(const json &v, const std::string &bad, bool gifToo);
// A link the storefront may follow: empty, a page of the store ("/…"), or an
// http(s) address; no quote or angle bracket, which could end the attribute it sits in.
bool linkOk(const std::string &link);
// A picture reference as the picture store answers it, or a web address.
bool pictureRefOk(const std::string &ref);

// The public doors' bodies within their bounds (store_doors.cpp): texts
// capped in characters, a PIN code of six digits, a map pin on the globe, at
// most so many medicines and photos; else 400 naming the field.
void checkoutBounds(const json &body);
void photosAgainBounds(const json &body);
void signUpBounds(const json &body);

// One order asked again — a double tap, a phone retrying on a poor line —
// makes no second order: the same key the storefront sends, or else the same
// body, from the same caller to the same store within a short while, is
// answered with the first order's answer (null: not seen).
std::string orderReplayKey(int64_t firm, const std::string &from, const std::string &sentKey, const json &body);
json orderReplay(const std::string &key);
void orderAnswered(const std::string &key, const json &answer);

// The courier token, sealed under a key drawn from the service's own key file.
std::string sealKey(const std::string &serviceKey);
std::string seal(const std::string &serviceKey, const std::string &plain);

// A coupon's discount on goods worth `goods` on the day `today` ("YYYY-MM-DD"),
// or a refusal saying why it does not apply.
double couponOff(const json &coupon, double goods, const std::string &today);
// The delivery charge of an order of `goods` to `pin`: the rider's nearby, the
// courier's beyond when the shop sends that far, free above the shop's line;
// refused below the smallest order or where nobody delivers.
double deliveryChargeFor(const json &store, const std::string &pin, double goods, const json &customerLocation);
// A pincode list as the shop types it ("781001, 781005 781022") or holds it.
json pincodesOf(const json &v);

} // namespace svc::store
