// The gate's plain rules (gate.hpp): no database, no session.
#include "gate.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>

namespace svc::gate {

namespace {

// Moves the decimal point k places on the number's shortest decimal text, so
// that 1.005 is 100.5 and not 100.49999999999999.
double shift(double n, int k) {
  // The shortest text that reads back as the same double is what hides binary error: 1.005 prints
  // as "1.005", and with k = 2 "1.005e2" parses to 100.5, where 1.005 * 100 would fall just under
  // it.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  if (ec != std::errc())
    return n;
  std::string text(buf, end);
  // Very large or small figures print with their own exponent, such as "1e-07". It is cut off and
  // added to k, as a text with two exponents would not parse whole.
  int exp = 0;
  if (auto e = text.find('e'); e != std::string::npos) {
    exp = std::atoi(text.c_str() + e + 1);
    text.erase(e);
  }
  return std::strtod((text + "e" + std::to_string(exp + k)).c_str(), nullptr);
}

// The GST state codes and their names; 25 and 28 are no state now.
const std::map<std::string, std::string> &stateNames() {
  // Built once on the first call and only read afterwards. A code absent from this table is
  // unknown to stateCode, even when it is well formed.
  static const std::map<std::string, std::string> names = [] {
    std::map<std::string, std::string> m;
    const char *table[][2] = {
        {"01", "Jammu and Kashmir"}, {"02", "Himachal Pradesh"}, {"03", "Punjab"}, {"04", "Chandigarh"},
        {"05", "Uttarakhand"}, {"06", "Haryana"}, {"07", "Delhi"}, {"08", "Rajasthan"}, {"09", "Uttar Pradesh"},
        {"10", "Bihar"}, {"11", "Sikkim"}, {"12", "Arunachal Pradesh"}, {"13", "Nagaland"}, {"14", "Manipur"},
        {"15", "Mizoram"}, {"16", "Tripura"}, {"17", "Meghalaya"}, {"18", "Assam"}, {"19", "West Bengal"},
        {"20", "Jharkhand"}, {"21", "Odisha"}, {"22", "Chhattisgarh"}, {"23", "Madhya Pradesh"}, {"24", "Gujarat"},
        {"26", "Dadra and Nagar Haveli and Daman and Diu"}, {"27", "Maharashtra"}, {"29", "Karnataka"},
        {"30", "Goa"}, {"31", "Lakshadweep"}, {"32", "Kerala"}, {"33", "Tamil Nadu"}, {"34", "Puducherry"},
        {"35", "Andaman and Nicobar Islands"}, {"36", "Telangana"}, {"37", "Andhra Pradesh"}, {"38", "Ladakh"},
        {"97", "Other Territory"}};
    for (const auto &row : table)
      m[row[0]] = row[1];
    return m;
  }();
  return names;
}

// A name as the state table is looked up: small letters a to z only, "&" read as "and".
std::string squashed(const std::string &t) {
  std::string out;
  // Read as unsigned char because std::isalpha and std::tolower are undefined for negative values.
  // Digits, spaces and punctuation drop out, so "Tamil-Nadu" and "TAMIL NADU" both give
  // "tamilnadu".
  for (unsigned char c : t) {
    if (c == '&')
      out += "and";
    else if (std::isalpha(c) && c < 0x80)
      out += static_cast<char>(std::tolower(c));
  }
  return out;
}

const std::map<std::string, std::string> &stateByName() {
  static const std::map<std::string, std::string> byName = [] {
    std::map<std::string, std::string> m;
    for (const auto &[code, name] : stateNames())
      m[squashed(name)] = code;
    // Other spellings, added after the official names. The keys must already be in squashed form,
    // since the lookup passes its text through squashed; a capital or a space here would never
    // match.
    for (const auto &[name, code] : std::map<std::string, std::string>{
             {"jammukashmir", "01"}, {"orissa", "21"}, {"pondicherry", "34"}, {"andamanandnicobar", "35"},
             {"andamannicobar", "35"}, {"dadraandnagarhaveli", "26"}, {"damananddiu", "26"}, {"newdelhi", "07"},
             {"uttaranchal", "05"}, {"chattisgarh", "22"}})
      m[name] = code;
    return m;
  }();
  return byName;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// Halves towards +infinity, as the page's Math.round.
double halfUp(double v) {
  // -2.5 has floor -3 and a remainder of 0.5, so it goes up to -2, where std::round would give -3.
  double f = std::floor(v);
  return v - f >= 0.5 ? f + 1 : f;
}

double nearest(double n, int places) {
  // Scales up, rounds to a whole number and scales back, both moves on decimal text. If scaling a
  // huge figure overflows to infinity, the figure comes back unrounded.
  double r = shift(halfUp(shift(n, places)), -places);
  return std::isfinite(r) ? r : n;
}

// Space, format (Cf) and zero-width characters: none of them is seen on paper.
bool invisible(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0xAD || c == 0x34F ||
         (c >= 0x600 && c <= 0x605) || c == 0x61C || c == 0x6DD || c == 0x70F || c == 0x890 || c == 0x891 ||
         c == 0x8E2 || c == 0x115F || c == 0x1160 || c == 0x1680 || (c >= 0x180B && c <= 0x180F) ||
         (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x206F) ||
         c == 0x3000 || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 ||
         (c >= 0xFFF9 && c <= 0xFFFB) || c == 0x110BD || c == 0x110CD || (c >= 0x13430 && c <= 0x1343F) ||
         (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF);
}

// Calls `each(code point, its bytes)` over UTF-8 text; a broken byte is its own character.
template <class F> void walk(const std::string &s, F each) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = s[i];
    // The lead byte's high bits give the length of the sequence. One that would run past the end
    // of the text is taken as a single byte, which keeps substr and the loop below within bounds.
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    if (i + n > s.size())
      n = 1;
    // The lead byte gives its low bits and each following byte six more: E2 80 93 starts as 2,
    // becomes 0x80, then 0x2013, the en dash.
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; k < n; ++k)
      c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    each(c, s.substr(i, n));
    i += n;
  }
}

// Only the characters that leave a gap, not the zero-width ones. Each of them is also in
// invisible, so a number has the same key before and after billNumberShown.
bool space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

void keyFn(sqlite3_context *ctx, int, sqlite3_value **argv) {
  const unsigned char *t = sqlite3_value_text(argv[0]);
  // NULL stays NULL, so in SQL two rows without a number do not compare equal through bill_key.
  if (!t) {
    sqlite3_result_null(ctx);
    return;
  }
  const std::string key = billNumberKey(reinterpret_cast<const char *>(t));
  // SQLITE_TRANSIENT makes SQLite take its own copy, needed because key is destroyed when this
  // function returns.
  sqlite3_result_text(ctx, key.c_str(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
}

} // namespace

double roundAt(double v, int places) {
  if (!std::isfinite(v))
    return 0;
  // Clears arithmetic noise before the real rounding. 1.0049999999999997 becomes 1.005 at 9 places
  // and then 1.01 at two; rounded directly it would be 1.00.
  const double clear = places < 9 ? nearest(v, 9) : v;
  // Adding 0.0 turns a negative zero into plain zero.
  return nearest(clear, places) + 0.0;
}

double looseMrp(double packMrp, double perPack) {
  // A pack of 100 with 15 units gives 6.67. With perPack of 1 or less, zero included, the pack's
  // MRP is returned as it came, without division or rounding.
  return perPack > 1 ? roundAt(packMrp / perPack, 2) : packMrp;
}

bool atSlab(double rate) {
  // slabWords spells out the same list by hand, so a change to one needs the other.
  static const double slabs[] = {0, 0.25, 3, 5, 12, 18, 28, 40};
  return std::any_of(std::begin(slabs), std::end(slabs), [&](double s) { return std::abs(s - rate) < 1e-9; });
}

std::string slabWords() { return "0, 0.25, 3, 5, 12, 18, 28 or 40"; }

bool toPaisa(double v) {
  if (!std::isfinite(v))
    return false;
  const double p = v * 100;
  return std::abs(p - std::round(p)) < 1e-6 * std::max(1.0, std::abs(p)) || std::abs(p - std::round(p)) < 1e-6;
}

// A dash that looks like "-" (hyphens, dashes, the minus sign, the full-width hyphen) is one.
static bool dashLike(char32_t c) {
  return (c >= 0x2010 && c <= 0x2015) || c == 0x2212 || c == 0xFE58 || c == 0xFE63 || c == 0xFF0D;
}

// "INV – 007" and "inv-007" share the key "inv-007". Leading zeros count, so "7" is another
// number. Letters outside ASCII keep their bytes and their case.
std::string billNumberKey(const std::string &number) {
  std::string key;
  walk(number, [&](char32_t c, const std::string &bytes) {
    if (invisible(c))
      return;
    if (dashLike(c))
      key += '-';
    else if (c < 0x80)
      key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    else
      key += bytes;
  });
  return key;
}

std::string batchKey(const std::string &number) { return billNumberKey(number); }

std::string batchKeyOf(const json &entry) {
  if (!entry.is_object())
    return "";
  // The type is checked before get, which throws on a non-string. A missing, non-text or empty
  // `batchNo` lets `batch` be tried.
  for (const char *k : {"batchNo", "batch"})
    if (entry.contains(k) && entry[k].is_string() && !entry[k].get<std::string>().empty())
      return batchKey(entry[k].get<std::string>());
  return "";
}

std::string billNumberShown(const std::string &number) {
  // Spaces wait in pending until a visible character follows. Leading ones are never stored and
  // trailing ones never written, while those inside stay: "  INV  7 " gives "INV  7". Case is
  // kept.
  std::string out, pending;
  walk(number, [&](char32_t c, const std::string &bytes) {
    // Must come before the invisible test, which also matches spaces and would close up the gaps
    // inside a number.
    if (space(c)) {
      if (!out.empty())
        pending += c < 0x80 ? bytes : std::string(" ");
      return;
    }
    if (invisible(c))
      return;
    out += pending + (dashLike(c) ? std::string("-") : bytes);
    pending.clear();
  });
  return out;
}

void keyBillNumbers(sqlite3 *db) {
  // The function belongs to this one connection, so each connection whose SQL uses bill_key needs
  // this call. SQLITE_DETERMINISTIC lets SQLite use it in an index; if the key rules change, such
  // an index must be rebuilt.
  sqlite3_create_function(db, "bill_key", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, keyFn, nullptr, nullptr);
}

std::string stateCode(const std::string &written) {
  std::string t = written;
  // On blank text the search gives npos, so this erases everything; the next line's npos + 1 wraps
  // to 0 and is harmless on the empty string.
  t.erase(0, t.find_first_not_of(" \t\r\n"));
  t.erase(t.find_last_not_of(" \t\r\n") + 1);
  auto known = [](const std::string &code) { return stateNames().count(code) ? code : std::string(); };
  if (t.empty())
    return "";
  // A single digit is padded, so "7" is read as "07".
  if (t.size() <= 2 && std::all_of(t.begin(), t.end(), digit))
    return known(std::string(2 - t.size(), '0') + t);
  if (t.size() >= 2 && digit(t[0]) && digit(t[1])) {
    // "29-Karnataka", "29 – Karnataka", a GSTIN: the two digits it opens with.
    size_t i = 2;
    while (i < t.size() && t[i] == ' ')
      ++i;
    const std::string rest = t.substr(i);
    // After a dash or colon the two digits decide alone; the name behind them is not compared.
    const bool marked = rest.rfind("-", 0) == 0 || rest.rfind(":", 0) == 0 || rest.rfind("\u2013", 0) == 0 ||
                        rest.rfind("\u2014", 0) == 0;
    // Two digits, five letters and four digits are enough to count as a GSTIN; the rest is not
    // checked. The size test comes first because the ranges reach the eleventh character.
    const bool gstin = t.size() >= 11 && std::all_of(t.begin() + 2, t.begin() + 7, [](unsigned char c) { return std::isalpha(c); }) &&
                       std::all_of(t.begin() + 7, t.begin() + 11, digit);
    if (marked || gstin)
      return known(t.substr(0, 2));
  }
  // Text such as "29 Karnataka", with no mark after the digits, also arrives here; squashed drops
  // the digits and the name gives "29".
  auto hit = stateByName().find(squashed(t));
  return hit == stateByName().end() ? "" : hit->second;
}

} // namespace svc::gate
