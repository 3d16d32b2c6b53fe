// The national medicine list: the service's own copy of the file the pages
// ship, loaded at start, searched with FTS5, for a computer that has not
// unpacked the list itself. Rows are answered in the pages' `master row`
// shape and ranked by the pages' own rules, so the same typing finds the same
// medicines here and there.
#include "service.hpp"
#include "util.hpp"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_set>

namespace svc {

namespace {

// Also the figure at which the longest word gives up being the anchor, and the cut on the rows
// read for the fuzzy search.
constexpr int64_t kExactMost = 4000; // rows read for the anchor word
constexpr int64_t kNameMost = 200;   // rows read by the start of the name
// A larger limit in the request is cut down to this without complaint; the same goes for browsing.
constexpr int64_t kSearchMost = 500;
constexpr int64_t kBrowseMost = 500;
// What one search may ask: a medicine's name and strength, with room.
constexpr size_t kQueryWordsMost = 8;
constexpr size_t kQueryLengthMost = 100;

// ---- text rules shared with the pages

bool isWordChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
// Listed by hand, so no locale changes it and bytes above 127 may be passed, which std::isspace
// does not allow as negative chars.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
// ASCII letters only; the bytes of a UTF-8 letter pass through unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Lower case, runs of white space made one blank, trimmed.
std::string fold(std::string_view s) {
  // A blank is noted when white space is met but written only before the next character, so
  // leading and trailing space vanish: "  Abc \t 650 " gives "abc 650".
  std::string out;
  bool blank = false;
  for (char c : s) {
    if (isSpace(c)) {
      blank = !out.empty();
      continue;
    }
    if (blank)
      out += ' ';
    blank = false;
    out += lower(c);
  }
  return out;
}

// Empty pieces are kept, so columns hold their places: "a\t\tb" gives "a", "" and "b". An empty
// text gives one empty piece.
std::vector<std::string> split(std::string_view s, char by) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(by, start);
    out.emplace_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos)
      return out;
    start = at + 1;
  }
}

std::vector<std::string> wordsOf(std::string_view s) {
  std::vector<std::string> out;
  std::string w;
  for (char c : s) {
    if (isSpace(c)) {
      if (!w.empty())
        out.push_back(std::move(w));
      // A moved-from string has no promised content, so it is emptied before the next word is
      // gathered.
      w.clear();
    } else {
      w += c;
    }
  }
  if (!w.empty())
    out.push_back(std::move(w));
  return out;
}

// Every character but a-z and 0-9 (and `keep`) made a blank, after lower-casing.
std::string blanked(std::string_view s, const char *keep = "") {
  // One byte out for each byte in, so runs are not shortened: "Co-X 2.5%" gives "co x 2 5 ", or
  // "co x 2.5 " when the full stop is kept.
  std::string out(s.size(), ' ');
  for (size_t i = 0; i < s.size(); ++i) {
    char c = lower(s[i]);
    // strchr also finds the closing zero of `keep`; without the test of c a zero byte in the text
    // would be let through.
    if (isWordChar(c) || c == ' ' || (c && std::strchr(keep, c)))
      out[i] = c;
  }
  return out;
}

// The national-list key: runs of anything but a-z and 0-9 made one blank.
std::string listKey(std::string_view s) {
  // Unlike blanked(), the ends are trimmed and runs collapse: "Abc-500 (Tab.)" gives "abc 500
  // tab". The stored rows, their details and the key in a request all pass through here, so a
  // change of rule needs the list loaded again.
  std::string out;
  bool gap = false;
  for (char c : s) {
    c = lower(c);
    if (isWordChar(c)) {
      if (gap && !out.empty())
        out += ' ';
      gap = false;
      out += c;
    } else {
      gap = true;
    }
  }
  return out;
}

// Index words: the folded name and the salt without its bracketed strengths,
// words of three characters or more, each once, ten at most.
std::vector<std::string> indexWords(std::string_view name, std::string_view salt) {
  std::string s = fold(salt), plain;
  for (size_t i = 0; i < s.size(); ++i) {
    // A closed bracket is skipped whole and leaves a blank, so its neighbours do not join:
    // "paracetamol(500mg)+caffeine" yields paracetamol and caffeine. A bracket never closed is
    // kept as text, and the bracket itself is blanked later.
    size_t close = s[i] == '(' ? s.find(')', i) : std::string::npos;
    if (close != std::string::npos) {
      plain += ' ';
      i = close;
    } else {
      plain += s[i];
    }
  }
  std::vector<std::string> out;
  // The name's words come first, so when there are more than ten it is the salt's that fall away.
  // The full stop is blanked here, so no index word contains one.
  for (auto &w : wordsOf(blanked(fold(name) + ' ' + plain))) {
    if (w.size() < 3 || std::find(out.begin(), out.end(), w) != out.end())
      continue;
    out.push_back(w);
    if (out.size() == 10)
      break;
  }
  return out;
}

// Digits, with at most one full stop that has digits on both sides: "650" and "2.5" pass; "",
// ".5", "5." and "1.2.3" do not, nor does "650mg".
bool isNumber(std::string_view w) {
  size_t i = 0;
  while (i < w.size() && w[i] >= '0' && w[i] <= '9')
    ++i;
  if (i == 0)
    return false;
  if (i == w.size())
    return true;
  if (w[i] != '.' || i + 1 == w.size())
    return false;
  for (++i; i < w.size(); ++i)
    if (w[i] < '0' || w[i] > '9')
      return false;
  return true;
}

// A field as a number the way the pages read it; nothing when it is not one.
std::optional<double> numberOf(std::string_view s) {
  while (!s.empty() && isSpace(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back()))
    s.remove_suffix(1);
  if (s.empty())
    return std::nullopt;
  // strtod needs a closing zero, which a view does not promise, hence the copy.
  std::string t(s);
  char *end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  // The whole field must have been read, so "12 each" is no number; strtod also accepts "inf" and
  // "nan", which are turned away here.
  if (end != t.c_str() + t.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

// ---- ranking: the pages' search rules

struct Terms {
  // `all` holds the typed words and `numbers` those of them that are plain numbers; `raw` is the
  // folded query with its punctuation, for matching the phrase as a whole. "Abc 2.5-mg" gives abc,
  // 2.5, mg; then 2.5; then "abc 2.5-mg".
  std::vector<std::string> all, numbers;
  std::string raw;
};

Terms termsOf(std::string_view query) {
  Terms t;
  t.all = wordsOf(blanked(query, "."));
  for (const auto &w : t.all)
    if (isNumber(w))
      t.numbers.push_back(w);
  t.raw = fold(query);
  return t;
}

// Slips allowed in a typed word: none under five characters, one for five to seven, two from eight
// on.
int slackOf(std::string_view w) { return w.size() >= 8 ? 2 : w.size() >= 5 ? 1 : 0; }

// Optimal string alignment distance, abandoned once a row is past the allowance.
int editDistance(std::string_view a, std::string_view b, int allowance) {
  // Any distance past the allowance comes back as allowance + 1, so callers can only learn that it
  // is too far, not how far.
  const int over = allowance + 1;
  if (a == b)
    return 0;
  // Each missing or extra letter costs one, so the difference in length is already the least the
  // distance can be.
  if (std::abs(static_cast<int>(a.size()) - static_cast<int>(b.size())) > allowance)
    return over;
  const size_t m = b.size();
  std::vector<int> before(m + 1), prev(m + 1), row(m + 1);
  for (size_t j = 0; j <= m; ++j)
    prev[j] = static_cast<int>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    row[0] = static_cast<int>(i);
    int least = row[0];
    for (size_t j = 1; j <= m; ++j) {
      int v = std::min({row[j - 1] + 1, prev[j] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // Two neighbouring letters swapped cost one, not two, which needs the row before the
      // previous one: "cefixmie" is one slip from "cefixime".
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        v = std::min(v, before[j - 2] + 1);
      row[j] = v;
      least = std::min(least, v);
    }
    // No later row can come back under the allowance: each step to it adds nothing less than zero,
    // and a swap, which reaches back two rows, adds one to a row whose least is at most one
    // smaller than this one's.
    if (least > allowance)
      return over;
    before = prev;
    prev = row;
  }
  return prev[m] > allowance ? over : prev[m];
}

// The typed word's length sets the allowance, not the length of the word it is compared with.
// Nothing is returned for a word too short to have slips, or when no word of the text is near
// enough.
std::optional<int> nearestIn(std::string_view text, std::string_view word) {
  int s = slackOf(word);
  if (!s)
    return std::nullopt;
  int best = s + 1;
  for (const auto &w : wordsOf(text))
    best = std::min(best, editDistance(word, w, s));
  if (best > s)
    return std::nullopt;
  return best;
}

// Expects text from blanked(), where a blank is what separates words.
bool startsWord(const std::string &text, const std::string &w) {
  return text.rfind(w, 0) == 0 || text.find(' ' + w) != std::string::npos;
}

// Nothing is returned as soon as one typed word matches nowhere, so a row must answer the whole
// query. For "para 650" the name "Paracetamol 650 Tablet" gets 12 + 12 for two word starts, 10 for
// the number, and loses 1 for its 22 characters: 33, if the maker does not hold the phrase.
std::optional<int> score(std::string_view rawName, std::string_view rawSalt,
                         std::string_view rawOther, const Terms &t, bool fuzzy) {
  const std::string name = blanked(rawName, "."), salt = blanked(rawSalt, "."),
                    other = blanked(rawOther, ".");
  const std::string hay = name + ' ' + salt + ' ' + other;
  int points = 0, slips = 0;

  std::string whole = blanked(t.raw, ".");
  // A query of punctuation alone blanks to spaces, which would be found in many makers' names; the
  // search for a non-blank prevents those 40 points.
  if (t.raw.size() >= 2 && whole.find_first_not_of(' ') != std::string::npos &&
      other.find(whole) != std::string::npos)
    points += 40;

  for (const auto &w : t.all) {
    // One or two letters count only at the start of a word: "mg" does not match inside "650mg".
    const bool shortWord = w.size() < 3;
    if (startsWord(name, w))
      points += 12;
    else if (!shortWord && name.find(w) != std::string::npos)
      points += 7;
    else if (startsWord(salt, w))
      points += 6;
    else if (!shortWord && salt.find(w) != std::string::npos)
      points += 4;
    else if (startsWord(other, w))
      points += 5;
    else if (!shortWord && hay.find(w) != std::string::npos)
      points += 3;
    else if (fuzzy) {
      // Reached only when the word is nowhere as typed, so there is at least one slip. With 9
      // taken per slip at the end, such a word nets -7 for one slip and -16 for two.
      auto d = nearestIn(hay, w);
      if (!d)
        return std::nullopt;
      points += 2;
      slips += *d;
    } else {
      return std::nullopt;
    }
  }

  // A number in the name earns 10, and a name that shows only other numbers loses 6; a name
  // without numbers is left alone. Typing 500 against "Abc 650" with salt "paracetamol (500mg)"
  // gains 6 from the salt and loses 6 here.
  if (!t.numbers.empty()) {
    std::vector<std::string> inName;
    for (const auto &w : split(name, ' '))
      if (isNumber(w))
        inName.push_back(w);
    for (const auto &n : t.numbers) {
      if (std::find(inName.begin(), inName.end(), n) != inName.end())
        points += 10;
      else if (!inName.empty())
        points -= 6;
    }
  }

  // At most one of these applies, the strongest first: the whole name, its start, or somewhere
  // inside it.
  if (name == t.raw)
    points += 60;
  else if (!t.raw.empty() && name.rfind(t.raw, 0) == 0)
    points += 25;
  else if (!t.raw.empty() && name.find(t.raw) != std::string::npos)
    points += 10;

  // One point per twelve characters of name, six at most, so the shorter of two equal matches
  // leads.
  points -= std::min<int>(6, static_cast<int>(name.size() / 12));
  return points - 9 * slips;
}

// ---- the file

std::string readFile(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  if (!in)
    throw std::runtime_error("the medicine list " + p.string() + " cannot be read");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string gunzip(const std::string &bytes, const std::string &what) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and check its trailer.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
    throw std::runtime_error("cannot unpack " + what);
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char buf[1 << 16];
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef *>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    // A file cut short ends up here too: with no input left inflate returns Z_BUF_ERROR, which
    // also keeps the loop from running forever. The stream has no destructor, so it is ended by
    // hand before the throw.
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&z);
      throw std::runtime_error(what + " is not a whole gzip file");
    }
    // avail_out is what inflate left unused, so the difference is what it wrote this round.
    out.append(buf, sizeof buf - z.avail_out);
  } while (rc != Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

std::string hex(const std::string &raw) {
  static const char *digits = "0123456789abcdef";
  std::string out;
  // Taken as unsigned, so the shift gives an index from 0 to 15 for bytes above 127 as well.
  for (unsigned char c : raw) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Filled by position: each SELECT that feeds it must list name, salt, mfr, doc in this order.
// `doc` is the finished JSON sent to the page.
struct Row {
  std::string name, salt, mfr, doc;
};

int64_t paramNumber(const httplib::Request &req, const char *key, int64_t fallback,
                    int64_t least) {
  if (!req.has_param(key))
    return fallback;
  std::string v = req.get_param_value(key);
  int64_t n = 0;
  // from_chars reports an empty value and one too big for 64 bits as errors, and the check of
  // `end` catches "12abc". There is no upper bound here; callers cut the result themselves.
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size() || n < least) {
    std::string why = std::string("\"") + key + "\" must be a whole number from " +
                      std::to_string(least) + ".";
    refuseFields(why, {{key, why}});
  }
  return n;
}

// The stored documents are joined as they are, without parsing, since loading wrote each as a JSON
// object. The pointers must stay valid until this returns; no rows give an empty array.
std::string answerOf(const std::vector<const Row *> &rows) {
  std::string out = "{\"medicines\":[";
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i)
      out += ',';
    out += rows[i]->doc;
  }
  return out + "]}";
}

} // namespace

void Service::loadMaster() {
  // The word index keeps no text of its own (content=''), so its rowid must equal master.id for a
  // hit to lead back to a medicine. Its prefix option makes three- and four-letter beginnings
  // quick to look up, and master_vocab tells in how many rows a term occurs. The CHECK holds
  // master_source to one row.
  db_.exec(R"sql(
    CREATE TABLE IF NOT EXISTS master (
      id INTEGER PRIMARY KEY,
      name TEXT NOT NULL,
      q TEXT NOT NULL,
      mkey TEXT NOT NULL,
      salt TEXT NOT NULL,
      mfr TEXT NOT NULL,
      pictured INTEGER NOT NULL,
      doc TEXT NOT NULL);
    CREATE INDEX IF NOT EXISTS master_q ON master(q);
    CREATE INDEX IF NOT EXISTS master_mkey ON master(mkey);
    CREATE INDEX IF NOT EXISTS master_browse ON master(pictured DESC, id);
    CREATE INDEX IF NOT EXISTS master_company ON master(mfr COLLATE NOCASE, pictured DESC, id);
    CREATE VIRTUAL TABLE IF NOT EXISTS master_words USING fts5(
      w, content='', prefix='3 4', tokenize='ascii');
    CREATE VIRTUAL TABLE IF NOT EXISTS master_vocab USING fts5vocab(master_words, 'row');
    CREATE TABLE IF NOT EXISTS master_details (
      mkey TEXT PRIMARY KEY,
      doc TEXT NOT NULL);
    CREATE TABLE IF NOT EXISTS master_source (
      id INTEGER PRIMARY KEY CHECK (id = 1),
      digest TEXT NOT NULL,
      rows INTEGER NOT NULL);
  )sql");
  // The tables exist by now, so without a file the searches still run, on whatever an earlier load
  // left.
  if (cfg_.masterFile.empty())
    return;

  const std::string what = "the medicine list " + cfg_.masterFile.string();
  std::string bytes = readFile(cfg_.masterFile);
  // Taken over the file as it lies on disk, before unpacking, so packed and unpacked copies of one
  // list count as different. Changing the loading rules below does not change it: a database
  // already loaded keeps its old rows.
  const std::string digestHex = hex(digest(bytes));
  std::lock_guard<std::mutex> lock(db_.mutex());
  {
    Stmt q(db_.raw(), "SELECT digest, rows FROM master_source WHERE id = 1");
    if (q.step() && q.text(0) == digestHex) {
      console_.line("medicine list: " + std::to_string(q.integer(1)) + " rows, as loaded before");
      return;
    }
  }
  // The same file may come already inflated.
  std::string text = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
                             static_cast<unsigned char>(bytes[1]) == 0x8b
                         ? gunzip(bytes, what)
                         : std::move(bytes);

  // Emptying, filling and the new digest are one transaction, so a recorded digest always belongs
  // to a fully loaded list.
  Tx tx(db_);
  db_.exec("DELETE FROM master");
  db_.exec("DELETE FROM master_details");
  // FTS5's own command for emptying the index; a table without content does not take a plain
  // DELETE of its rows.
  db_.exec("INSERT INTO master_words(master_words) VALUES ('delete-all')");
  Stmt row(db_.raw(), "INSERT INTO master (id, name, q, mkey, salt, mfr, pictured, doc) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  Stmt words(db_.raw(), "INSERT INTO master_words (rowid, w) VALUES (?, ?)");
  // An eleventh column, when a list carries one, is what is written about the
  // medicine (uses, side effects, advice), as a JSON record.
  Stmt about(db_.raw(), "INSERT OR IGNORE INTO master_details (mkey, doc) VALUES (?, ?)");
  // Counts the rows kept, in file order. It serves as master.id and as the index rowid, and at the
  // end is the row count recorded.
  int64_t id = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (line.empty())
      continue;
    auto f = split(line, '\t');
    // Short lines are padded with empty columns, so f[0] to f[10] can be read without a check;
    // further columns are ignored.
    f.resize(std::max<size_t>(f.size(), 11));
    if (f[0].empty())
      continue;
    // A price that cannot be read becomes 0 and a missing unit "Strip". The fields after these are
    // added only when they say something; a pack size of 1 is left out.
    json doc = {{"name", f[0]}, {"mrp", numberOf(f[1]).value_or(0)}, {"mfr", f[2]},
                {"unit", f[3].empty() ? "Strip" : f[3]}, {"form", f[4]}};
    if (auto per = numberOf(f[5]); per && *per > 1)
      doc["perPack"] = *per;
    if (!f[6].empty())
      doc["salt"] = f[6];
    if (!f[7].empty())
      doc["packLabel"] = f[7];
    if (!f[8].empty())
      doc["img"] = f[8];
    if (!f[9].empty())
      doc["rx"] = 1;
    std::string w;
    for (const auto &word : indexWords(f[0], f[6]))
      w += (w.empty() ? "" : " ") + word;
    ++id;
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    row.reset();
    // `replace` turns bytes that are not valid UTF-8 into the replacement character; by default
    // dump() would throw and one bad line would stop the load.
    row.bind(1, id).bind(2, f[0]).bind(3, fold(f[0])).bind(4, listKey(f[0])).bind(5, f[6])
        .bind(6, f[2]).bind(7, static_cast<int64_t>(!f[8].empty()))
        .bind(8, doc.dump(-1, ' ', false, json::error_handler_t::replace));
    row.run();
    words.reset();
    words.bind(1, id).bind(2, w);
    words.run();
    if (!f[10].empty()) {
      // Text that does not parse gives a discarded value, which is no object, so the medicine is
      // kept without its details. When several names share a key, the first one's details stay.
      json details = json::parse(f[10], nullptr, false);
      if (details.is_object()) {
        about.reset();
        about.bind(1, listKey(f[0])).bind(2, details.dump(-1, ' ', false, json::error_handler_t::replace));
        about.run();
      }
    }
  }
  Stmt(db_.raw(), "INSERT INTO master_source (id, digest, rows) VALUES (1, ?, ?) "
                  "ON CONFLICT (id) DO UPDATE SET digest = excluded.digest, rows = excluded.rows")
      .bind(1, digestHex).bind(2, id).run();
  tx.commit();
  console_.line("medicine list: " + std::to_string(id) + " rows loaded from " +
                cfg_.masterFile.string());
}

void Service::installMaster(httplib::Server &server) {
  // The list is public facts, the same for every shop: any signed-in member reads it.
  server.Get("/api/medicine-master", guarded([this](const httplib::Request &req,
                                                    httplib::Response &res) {
    // Called for its check of the login; the session itself is not needed.
    session(req);
    const int64_t limit = std::min(paramNumber(req, "limit", 15, 1), kSearchMost);
    const std::string q = req.get_param_value("q");
    if (q.size() > kQueryLengthMost || wordsOf(q).size() > kQueryWordsMost) {
      const std::string why = "A search may have at most " + std::to_string(kQueryWordsMost) +
                              " words and " + std::to_string(kQueryLengthMost) +
                              " letters — shorten it.";
      refuseFields(why, {{"q", why}});
    }
    const Terms t = termsOf(q);
    // Too little to search on, or punctuation alone, is answered with an empty list rather than an
    // error.
    if (t.raw.size() < 3 || t.all.empty()) {
      sendRaw(res, 200, "{\"medicines\":[]}");
      return;
    }
    // Kept apart from the anchor because it may be a word the index does not know, such as a
    // misspelt one; the fuzzy search starts from it.
    std::string longest;
    for (const auto &w : t.all)
      if (w.size() > longest.size())
        longest = w;

    // The anchor is the longest typed word, the first typed among equally
    // long ones. A word the index cannot hold whole (under three letters, or
    // with a full stop) never anchors, and one no index word starts with is
    // passed over. When the longest word's rows are more than one read takes,
    // the word with the fewest rows (the longer at a tie) anchors instead.
    // The pages choose alike.
    std::string anchor;
    {
      std::lock_guard<std::mutex> lock(db_.mutex());   // only for the counting: gather takes it again
      // Adds up rows per term, so a medicine with two words under the same prefix counts twice:
      // the sum is never below the number of rows.
      Stmt entries(db_.raw(), "SELECT coalesce(sum(doc), 0) FROM master_vocab WHERE term >= ? AND term < ?");
      std::string rarest;
      int64_t most = 0, fewest = 0;
      for (const auto &w : t.all) {
        if (w.size() < 3 || !std::all_of(w.begin(), w.end(), isWordChar))
          continue;
        entries.reset();
        // 0x7f sorts after a-z and 0-9, so the range takes in the index words that begin with w.
        entries.bind(1, w).bind(2, w + "\x7f");
        int64_t n = entries.step() ? entries.integer(0) : 0;
        if (n == 0)
          continue;
        if (w.size() > anchor.size()) {
          anchor = w;
          most = n;
        }
        if (rarest.empty() || n < fewest || (n == fewest && w.size() > rarest.size())) {
          rarest = w;
          fewest = n;
        }
      }
      // If "tablet" has 30,000 entries and "cefix" 40, "cefix" becomes the anchor and "tablet" is
      // checked afterwards against the rows read.
      if (most > kExactMost)
        anchor = rarest;
    }
    std::vector<std::string> rest;
    for (const auto &w : t.all)
      if (w != anchor)
        rest.push_back(w);

    std::vector<Row> rows;
    std::unordered_set<std::string> seen;
    // The same name from the same maker is taken once, the first one read; this also drops what
    // gather's second read finds again.
    auto take = [&](Stmt &q) {
      while (q.step()) {
        Row r{q.text(0), q.text(1), q.text(2), q.text(3)};
        if (seen.insert(r.name + '|' + r.mfr).second)
          rows.push_back(std::move(r));
      }
    };
    // Rows whose index word starts with the prefix; only a-z and 0-9 are index words.
    auto gather = [&](const std::string &prefix, bool byName) {
      // gather may run twice in one request, and the fuzzy read must not mix with the first.
      rows.clear();
      seen.clear();
      // Also keeps the MATCH text well formed, as no quote can end the phrase early. An empty
      // anchor stops here and leaves no rows, which opens the way to the fuzzy search.
      if (prefix.empty() || !std::all_of(prefix.begin(), prefix.end(), isWordChar))
        return;
      // Only the reading holds the database; matching and ranking do not.
      std::lock_guard<std::mutex> lock(db_.mutex());
      Stmt w(db_.raw(), "SELECT m.name, m.salt, m.mfr, m.doc FROM master_words f "
                        "JOIN master m ON m.id = f.rowid WHERE master_words MATCH ? "
                        "ORDER BY f.rowid LIMIT ?");
      w.bind(1, "w : \"" + prefix + "\"*").bind(2, kExactMost);
      take(w);
      if (rows.empty() || !byName)
        return;
      // The first read is cut in file order and may miss medicines whose very name starts with the
      // prefix; these are fetched by name as well.
      Stmt n(db_.raw(), "SELECT name, salt, mfr, doc FROM master WHERE q >= ? AND q < ? "
                        "ORDER BY q, id LIMIT ?");
      // The bytes added are U+10FFFF, the highest code point, so the range ends after the names
      // that start with the prefix.
      n.bind(1, prefix).bind(2, prefix + "\xf4\x8f\xbf\xbf").bind(3, kNameMost);
      take(n);
    };

    gather(anchor, anchor.size() >= 4);
    if (!rest.empty()) {
      // The anchor is settled by the index; each other word must occur somewhere in the blanked
      // name, salt or maker, even inside a word. score() then weighs where.
      std::erase_if(rows, [&](const Row &r) {
        std::string text = ' ' + blanked(fold(r.name) + ' ' + fold(r.salt) + ' ' + fold(r.mfr)) + ' ';
        return std::any_of(rest.begin(), rest.end(),
                           [&](const std::string &w) { return text.find(w) == std::string::npos; });
      });
    }
    bool fuzzy = false;
    // Only the first four letters are trusted here: "cefixmie" reads the rows with a word in
    // "cefi", and score() then accepts cefixime at one slip.
    if (rows.empty() && longest.size() >= 4) {
      gather(longest.substr(0, 4), false);
      fuzzy = true;
    }
    // Points into `rows`, which must not change once hits are being collected. `at` is the order
    // of reading.
    struct Hit {
      const Row *row;
      int score;
      size_t at;
    };
    std::vector<Hit> hits;
    for (size_t i = 0; i < rows.size(); ++i)
      if (auto s = score(rows[i].name, rows[i].salt, rows[i].mfr, t, fuzzy))
        hits.push_back({&rows[i], *s, i});
    // std::sort does not keep equal items in order, so `at` as the last test makes the answer the
    // same each time.
    std::sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) {
      if (a.score != b.score)
        return a.score > b.score;
      if (a.row->name.size() != b.row->name.size())
        return a.row->name.size() < b.row->name.size();
      return a.at < b.at;
    });
    std::vector<const Row *> out;
    for (size_t i = 0; i < hits.size() && static_cast<int64_t>(i) < limit; ++i)
      out.push_back(hits[i].row);
    sendRaw(res, 200, answerOf(out));
  }));

  // Rows with pictures first, optionally one company's.
  server.Get("/api/medicine-master/browse", guarded([this](const httplib::Request &req,
                                                           httplib::Response &res) {
    session(req);
    const int64_t skip = paramNumber(req, "skip", 0, 0);
    const int64_t limit = std::min(paramNumber(req, "limit", 60, 1), kBrowseMost);
    std::string mfr = req.get_param_value("mfr");
    // A value of blanks only is erased whole; the next line then adds 1 to npos, which wraps to 0
    // and is harmless on an empty string.
    mfr.erase(0, mfr.find_first_not_of(" \t"));
    mfr.erase(mfr.find_last_not_of(" \t") + 1);
    std::lock_guard<std::mutex> lock(db_.mutex());
    // The test of ? = '' holds whenever this form is chosen; it is there so that both forms take
    // the same three bindings. Ordering by id last keeps pages from overlapping as skip moves on.
    Stmt q(db_.raw(), mfr.empty()
                          ? "SELECT name, salt, mfr, doc FROM master WHERE ? = '' "
                            "ORDER BY pictured DESC, id LIMIT ? OFFSET ?"
                          : "SELECT name, salt, mfr, doc FROM master WHERE mfr = ? COLLATE NOCASE "
                            "ORDER BY pictured DESC, id LIMIT ? OFFSET ?");
    q.bind(1, mfr).bind(2, limit).bind(3, skip);
    std::vector<Row> rows;
    while (q.step())
      rows.push_back({q.text(0), q.text(1), q.text(2), q.text(3)});
    // Gathered only after `rows` is complete, because push_back may move the rows and leave
    // earlier pointers dangling.
    std::vector<const Row *> out;
    for (const auto &r : rows)
      out.push_back(&r);
    sendRaw(res, 200, answerOf(out));
  }));

  // What is written about a medicine, by its national-list key. The shipped
  // list carries no reading matter: a name on it is found, with nothing written.
  server.Get("/api/medicine-master/details", guarded([this](const httplib::Request &req,
                                                            httplib::Response &res) {
    session(req);
    // A full name works as well as a key, since a key passes through listKey unchanged.
    const std::string k = listKey(req.get_param_value("k"));
    if (k.empty())
      refuseFields("Say which medicine: \"k\" is its national-list key.",
                   {{"k", "Say which medicine: \"k\" is its national-list key."}});
    std::lock_guard<std::mutex> lock(db_.mutex());
    // The LEFT JOIN tells three cases apart: no row means an unknown medicine, a null doc one with
    // nothing written, which is answered with an empty object, and otherwise the details are sent.
    // Several medicines may share a key; one row is enough.
    Stmt q(db_.raw(), "SELECT d.doc FROM master m LEFT JOIN master_details d ON d.mkey = m.mkey "
                      "WHERE m.mkey = ? LIMIT 1");
    q.bind(1, k);
    if (q.step())
      sendJson(res, 200, {{"found", true},
                          {"details", q.isNull(0) ? json::object() : json::parse(q.text(0), nullptr, false)}});
    else
      sendJson(res, 200, {{"found", false}, {"details", nullptr}});
  }));
}

} // namespace svc
