/*
 * Supplies the service's low-level helpers: the clock and ISO 8601 times, random values, digests
 * and the key file, password hashing, and the tidying of phones and names. Times are milliseconds
 * since 1970 in UTC; isoTime writes them and parseIsoTime reads them back, and nowMs uses the
 * parser for a clock set by file. Hashing and checking a password both go through one small thread
 * pool, and the caller waits for the result. The clock file's name and the fast-hash switch are
 * plain globals without a lock, so set them before other threads start. The random, digest and
 * password functions rest on libsodium, which needs sodium_init to have run first.
 */
#include "util.hpp"

#include <sodium.h>

#include <cctype>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace svc {

namespace {

bool gFastHash = false;

// crypto_pwhash at INTERACTIVE takes 64 MiB and most of a core for a while:
// two threads do all of it, niced, so reads keep the processor. Up to 32
// sign-ins wait their turn (fewer than the service's workers, so reads
// always find one free); beyond that they are turned away at once.
class HashPool {
public:
  static constexpr size_t kThreads = 2;
  // Counts only jobs still in the queue. With two more being worked on, 34 callers can be waiting
  // for an answer at one time.
  static constexpr size_t kMostWaiting = 32;

  // Starting the threads in the body is sound although they use members declared further down: all
  // members are initialised before the body runs. The threads are detached, so nothing can join
  // them.
  HashPool() {
    for (size_t i = 0; i < kThreads; ++i)
      std::thread([this] { work(); }).detach();
  }

  // Runs job on a pool thread and blocks until it is done. An exception thrown by the job is kept
  // in the future and thrown again here, in the caller's thread. The task sits behind a shared_ptr
  // because std::function needs something copyable and a packaged_task can only be moved.
  template <typename T> T run(std::function<T()> job) {
    auto task = std::make_shared<std::packaged_task<T()>>(std::move(job));
    std::future<T> done = task->get_future();
    {
      // The inner scope releases the lock before get() waits. Held any longer, it would keep the
      // workers from ever taking the job.
      std::lock_guard<std::mutex> lock(mu_);
      if (queue_.size() >= kMostWaiting)
        throw PasswordsBusy{};
      queue_.emplace_back([task] { (*task)(); });
    }
    cv_.notify_one();
    return done.get();
  }

private:
  void work() {
    // On Linux this acts on the single thread whose id is given, so only the hashing threads
    // become nicer, not the whole process.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(mu_);
        // The condition is tested under the lock before sleeping and after each wake, so a job
        // queued while both threads were busy is not missed and a false wake does no harm.
        cv_.wait(lock, [this] { return !queue_.empty(); });
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      // Run outside the lock, so the two threads can hash side by side and callers can queue
      // meanwhile.
      job();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
};

// Never destroyed: its threads wait on it until the process ends.
HashPool &hashPool() {
  static HashPool *pool = new HashPool;
  return *pool;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counts years from March, which puts the leap day last: January and February belong to the year
  // before. For 1970-01-01 y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 × 146097 +
  // 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Reads exactly n digits and checks the length first, so callers may ask beyond the end of the
// text. After a false, out may hold part of a number and must not be used.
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

namespace {
// Empty means the real clock.
std::string clockFile;
}

void setClockFile(const std::string &file) { clockFile = file; }

// With a clock file set, time starts at the moment written in it and runs on from when the file
// was written: a file saying 10:00:00, saved five seconds ago, gives 10:00:05. The file is read
// anew at each call, so saving it again moves the clock. A missing or unreadable one falls back to
// real time.
int64_t nowMs() {
  using namespace std::chrono;
  const int64_t real = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  if (clockFile.empty())
    return real;
  struct stat st {};
  std::FILE *f = std::fopen(clockFile.c_str(), "r");
  if (!f)
    return real;
  char text[64] = {};
  const size_t n = std::fread(text, 1, sizeof text - 1, f);
  // Asked of the open file, not of its name, so text and time come from the same file even if the
  // name is given to another in between.
  const bool seen = fstat(fileno(f), &st) == 0;
  std::fclose(f);
  std::string_view moment(text, n);
  while (!moment.empty() && std::isspace(static_cast<unsigned char>(moment.back())))
    moment.remove_suffix(1);
  const auto set = parseIsoTime(moment);
  if (!set || !seen)
    return real;
  const int64_t written = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  // A file time ahead of the system clock would give a negative difference; the floor of 0 keeps
  // the clock from falling before the written moment.
  return *set + std::max<int64_t>(0, real - written);
}

std::string isoTime(int64_t ms) {
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  int frac = static_cast<int>(ms % 1000);
  // Division rounds towards zero, so a time before 1970 leaves a negative remainder. For -1 ms,
  // secs 0 and frac -1 become -1 and 999: 1969-12-31T23:59:59.999Z.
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

// Accepts a date alone, or a date and time with optional seconds, fraction and zone; a time
// without a zone is read as UTC. Anything left over at the end makes the whole text invalid.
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
          // The first digit is worth 100 ms, the next 10, the next 1, and later ones 0 as scale
          // runs out: .5 is 500 ms and .1239 is 123.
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
        // The offset is taken away at the end to reach UTC: 10:00+05:30 gives 330 minutes and so
        // 04:30Z.
        offsetMin = (oh * 60 + om) * (s[at] == '+' ? 1 : -1);
        at = s.size();
      } else {
        return std::nullopt;
      }
    }
    // Second 60 is let through for leap seconds and counts as the first second of the next minute.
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
  // One place more than the digits need, because sodium_bin2hex ends its output with a zero byte,
  // which is then popped. Twelve bytes give 24 characters.
  std::string hex(bytes * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(),
                 reinterpret_cast<const unsigned char *>(raw.data()),
                 raw.size());
  hex.pop_back();
  return hex;
}

std::string randomCode() {
  char buf[8];
  // Padded to six places, so 42 becomes 000042. randombytes_uniform gives each number below a
  // million the same chance, which taking a remainder would not.
  std::snprintf(buf, sizeof buf, "%06u",
                static_cast<unsigned>(randombytes_uniform(1000000)));
  return buf;
}

// The result is raw bytes, which may include zeros, not hex; compare or store it by length.
std::string digest(std::string_view secret) {
  std::array<unsigned char, crypto_generichash_BYTES> out{};
  crypto_generichash(out.data(), out.size(),
                     reinterpret_cast<const unsigned char *>(secret.data()),
                     secret.size(), nullptr, 0);
  return std::string(reinterpret_cast<const char *>(out.data()), out.size());
}

// The same text gives another digest under another key, so values kept from before match only
// while the key stays the same.
std::string keyedDigest(const std::string &key, std::string_view secret) {
  std::array<unsigned char, crypto_generichash_BYTES> out{};
  crypto_generichash(out.data(), out.size(),
                     reinterpret_cast<const unsigned char *>(secret.data()),
                     secret.size(),
                     reinterpret_cast<const unsigned char *>(key.data()),
                     key.size());
  return std::string(reinterpret_cast<const char *>(out.data()), out.size());
}

std::string loadOrMakeKey(const std::string &file) {
  constexpr size_t kBytes = crypto_generichash_KEYBYTES;
  std::string key(kBytes, '\0');
  // O_EXCL lets only one process make the file; another starting at the same moment gets EEXIST
  // and goes on to read it. O_NOFOLLOW declines a symbolic link in its place.
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    randombytes_buf(key.data(), key.size());
    // The key is returned only once it has reached the disk, as digests made with a key that was
    // later lost could not be matched again. A file that could not be written in full is removed,
    // so the next start does not find a broken key.
    bool ok = write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
              fsync(fd) == 0;
    close(fd);
    if (!ok) {
      unlink(file.c_str());
      throw std::runtime_error("cannot write the service's key " + file + ": " +
                               std::strerror(errno));
    }
    return key;
  }
  if (errno != EEXIST)
    throw std::runtime_error("cannot make the service's key " + file + ": " +
                             std::strerror(errno));
  fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    // Saved first because close may change errno before the message is made.
    int err = errno;
    if (fd >= 0)
      close(fd);
    throw std::runtime_error("cannot read the service's key " + file + ": " +
                             std::strerror(err));
  }
  ssize_t got = read(fd, key.data(), key.size());
  close(fd);
  // A file of the wrong kind or length stops with an error instead of being replaced: a new key
  // would silently part the service from all it made with the old one.
  if (!S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(kBytes) ||
      got != static_cast<ssize_t>(kBytes))
    throw std::runtime_error("the service's key " + file + " is not a key of " +
                             std::to_string(kBytes) + " bytes");
  // Nobody else is to read it.
  if ((st.st_mode & 077) != 0)
    chmod(file.c_str(), 0600);
  return key;
}

void setFastHash(bool fast) { gFastHash = fast; }

// The text returned holds the salt and the cost settings beside the hash, so one password gives
// different text each time and checkPassword needs nothing else. That also lets hashes made in
// fast mode verify with it off, and the reverse. Throws PasswordsBusy when the queue is full.
std::string hashPassword(std::string_view password) {
  std::string pw(password);
  return hashPool().run<std::string>([pw] {
    char out[crypto_pwhash_STRBYTES];
    unsigned long long ops = gFastHash ? crypto_pwhash_OPSLIMIT_MIN
                                       : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    size_t mem = gFastHash ? crypto_pwhash_MEMLIMIT_MIN
                           : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    if (crypto_pwhash_str(out, pw.data(), pw.size(), ops, mem) != 0)
      throw std::runtime_error("password hashing ran out of memory");
    return std::string(out);
  });
}

bool checkPassword(const std::string &hash, std::string_view password) {
  // An account without a password never matches, and is answered without taking a place in the
  // queue.
  if (hash.empty())
    return false;
  std::string pw(password);
  return hashPool().run<bool>([hash, pw] {
    return crypto_pwhash_str_verify(hash.c_str(), pw.data(), pw.size()) == 0;
  });
}

bool isTenDigits(std::string_view s) {
  if (s.size() != 10)
    return false;
  for (char c : s)
    if (c < '0' || c > '9')
      return false;
  return true;
}

// Drops all but the digits, then keeps the last ten: +91 and a ten-digit number make twelve, and
// the first two go. Shorter input comes back short, so callers test it with isTenDigits.
std::string lastTen(const std::string &phone) {
  std::string d;
  for (char ch : phone)
    if (ch >= '0' && ch <= '9')
      d += ch;
  return d.size() > 10 ? d.substr(d.size() - 10) : d;
}

// A name as compared: lower case, blanks trimmed and runs of them made one.
std::string folded(const std::string &name) {
  std::string out;
  bool blank = false;
  for (unsigned char ch : name) {
    if (std::isspace(ch)) {
      // A blank is only noted here and written when another character follows, and not before the
      // first one. So "  Cough   Syrup " becomes "cough syrup", with nothing left at either end.
      blank = !out.empty();
      continue;
    }
    if (blank)
      out += ' ';
    blank = false;
    out += static_cast<char>(std::tolower(ch));
  }
  return out;
}

} // namespace svc
