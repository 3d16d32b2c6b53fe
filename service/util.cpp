#include "util.hpp"

#include <sodium.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <semaphore>
#include <stdexcept>

namespace svc {

namespace {

bool gFastHash = false;
// crypto_pwhash at INTERACTIVE takes 64 MiB; four at once is plenty here.
std::counting_semaphore<4> gHashSlots(4);

struct HashSlot {
  HashSlot() { gHashSlots.acquire(); }
  ~HashSlot() { gHashSlots.release(); }
};

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool digits(std::string_view s, size_t at, size_t n, int &out) {
  if (at + n > s.size())
    return false;
  out = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9')
      return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

} // namespace

int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch())
      .count();
}

std::string isoTime(int64_t ms) {
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  int frac = static_cast<int>(ms % 1000);
  if (frac < 0) {
    frac += 1000;
    --secs;
  }
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ",
                tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec, frac);
  return buf;
}

std::optional<int64_t> parseIsoTime(std::string_view s) {
  int y, mo, d, h = 0, mi = 0, sec = 0, ms = 0;
  if (!digits(s, 0, 4, y) || s.size() < 10 || s[4] != '-' ||
      !digits(s, 5, 2, mo) || s[7] != '-' || !digits(s, 8, 2, d))
    return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31)
    return std::nullopt;
  size_t at = 10;
  int64_t offsetMin = 0;
  if (at < s.size()) {
    if ((s[at] != 'T' && s[at] != ' ') || !digits(s, at + 1, 2, h) ||
        s.size() < at + 6 || s[at + 3] != ':' || !digits(s, at + 4, 2, mi))
      return std::nullopt;
    at += 6;
    if (at < s.size() && s[at] == ':') {
      if (!digits(s, at + 1, 2, sec))
        return std::nullopt;
      at += 3;
      if (at < s.size() && s[at] == '.') {
        ++at;
        size_t start = at;
        int scale = 100;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
          ms += (s[at] - '0') * scale;
          scale /= 10;
          ++at;
        }
        if (at == start)
          return std::nullopt;
      }
    }
    if (at < s.size()) {
      if (s[at] == 'Z' && at + 1 == s.size()) {
        at = s.size();
      } else if ((s[at] == '+' || s[at] == '-') && s.size() == at + 6 &&
                 s[at + 3] == ':') {
        int oh, om;
        if (!digits(s, at + 1, 2, oh) || !digits(s, at + 4, 2, om))
          return std::nullopt;
        offsetMin = (oh * 60 + om) * (s[at] == '+' ? 1 : -1);
        at = s.size();
      } else {
        return std::nullopt;
      }
    }
    if (h > 23 || mi > 59 || sec > 60)
      return std::nullopt;
  }
  int64_t days = daysFromCivil(y, static_cast<unsigned>(mo),
                               static_cast<unsigned>(d));
  int64_t secs = days * 86400 + h * 3600 + mi * 60 + sec - offsetMin * 60;
  return secs * 1000 + ms;
}

std::string randomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  std::string hex(bytes * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(),
                 reinterpret_cast<const unsigned char *>(raw.data()),
                 raw.size());
  hex.pop_back();
  return hex;
}

std::string randomCode() {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%06u",
                static_cast<unsigned>(randombytes_uniform(1000000)));
  return buf;
}

std::string digest(std::string_view secret) {
  std::array<unsigned char, crypto_generichash_BYTES> out{};
  crypto_generichash(out.data(), out.size(),
                     reinterpret_cast<const unsigned char *>(secret.data()),
                     secret.size(), nullptr, 0);
  return std::string(reinterpret_cast<const char *>(out.data()), out.size());
}

void setFastHash(bool fast) { gFastHash = fast; }

std::string hashPassword(std::string_view password) {
  HashSlot slot;
  char out[crypto_pwhash_STRBYTES];
  unsigned long long ops = gFastHash ? crypto_pwhash_OPSLIMIT_MIN
                                     : crypto_pwhash_OPSLIMIT_INTERACTIVE;
  size_t mem = gFastHash ? crypto_pwhash_MEMLIMIT_MIN
                         : crypto_pwhash_MEMLIMIT_INTERACTIVE;
  if (crypto_pwhash_str(out, password.data(), password.size(), ops, mem) != 0)
    throw std::runtime_error("password hashing ran out of memory");
  return out;
}

bool checkPassword(const std::string &hash, std::string_view password) {
  if (hash.empty())
    return false;
  HashSlot slot;
  return crypto_pwhash_str_verify(hash.c_str(), password.data(),
                                  password.size()) == 0;
}

bool isTenDigits(std::string_view s) {
  if (s.size() != 10)
    return false;
  for (char c : s)
    if (c < '0' || c > '9')
      return false;
  return true;
}

} // namespace svc
