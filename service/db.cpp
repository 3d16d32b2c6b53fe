#include "db.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace svc {

namespace {
[[noreturn]] void fail(sqlite3 *db, const char *what) {
  throw DbError(std::string(what) + ": " + sqlite3_errmsg(db),
                sqlite3_extended_errcode(db), sqlite3_system_errno(db));
}
// The last commit of this thread not yet known to be on the disk.
thread_local uint64_t tOwed = 0;

// The log's data on the disk; an errno, or 0.
int syncFile(const std::string &file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return errno;
  int err = ::fdatasync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return err;
}

constexpr int kCheckpointPages = 1000; // SQLite's own default

// Statements a Db's connection prepared, kept for the next use of the same
// text: compiling one is most of a small write's work, since the triggers on
// `records` are compiled into every statement that touches it. Bounded, as a
// few texts are built (a list of placeholders); past the bound a statement is
// prepared and finalized as before.
constexpr size_t kKeptPerConnection = 1024;
struct Kept {
  std::unordered_map<std::string, std::vector<sqlite3_stmt *>> idle;
  size_t made = 0;
};
std::mutex gKeptMu;
std::unordered_map<sqlite3 *, Kept> gKept;
} // namespace

bool DbError::diskFull() const {
  if ((code_ & 0xff) == SQLITE_FULL)
    return true;
  if ((code_ & 0xff) != SQLITE_IOERR)
    return false;
  if (sysErrno_ == ENOSPC || sysErrno_ == EDQUOT || sysErrno_ == EFBIG)
    return true;
  // SQLite reads ENOSPC as full but a write past the file size this process
  // is allowed as a bare write error, often without its errno.
  rlimit size{};
  return code_ == SQLITE_IOERR_WRITE && getrlimit(RLIMIT_FSIZE, &size) == 0 &&
         size.rlim_cur != RLIM_INFINITY;
}

bool DbError::cannotWrite() const {
  int primary = code_ & 0xff;
  return primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN ||
         primary == SQLITE_PERM || primary == SQLITE_IOERR;
}

Stmt::Stmt(sqlite3 *db, const char *sql) : db_(db) {
  bool room = false; // this connection keeps its statements and has room for one more
  {
    std::lock_guard<std::mutex> lock(gKeptMu);
    auto conn = gKept.find(db);
    if (conn != gKept.end()) {
      auto at = conn->second.idle.find(sql);
      if (at != conn->second.idle.end() && !at->second.empty()) {
        st_ = at->second.back();
        at->second.pop_back();
        kept_ = true;
        return;
      }
      room = conn->second.made < kKeptPerConnection;
    }
  }
  if (sqlite3_prepare_v3(db, sql, -1, room ? SQLITE_PREPARE_PERSISTENT : 0, &st_, nullptr) != SQLITE_OK)
    fail(db, "prepare");
  // Kept under its text as SQLite holds it: a text with more after its statement is not kept.
  if (room && std::strcmp(sqlite3_sql(st_), sql) == 0) {
    std::lock_guard<std::mutex> lock(gKeptMu);
    if (auto conn = gKept.find(db); conn != gKept.end() && conn->second.made < kKeptPerConnection) {
      ++conn->second.made;
      kept_ = true;
    }
  }
}

Stmt::~Stmt() {
  if (!kept_) {
    sqlite3_finalize(st_);
    return;
  }
  sqlite3_reset(st_);
  sqlite3_clear_bindings(st_);
  std::lock_guard<std::mutex> lock(gKeptMu);
  auto conn = gKept.find(db_);
  if (conn == gKept.end())
    sqlite3_finalize(st_);
  else
    conn->second.idle[sqlite3_sql(st_)].push_back(st_);
}

Stmt &Stmt::bind(int i, std::string_view text) {
  if (sqlite3_bind_text(st_, i, text.data(), static_cast<int>(text.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK)
    fail(db_, "bind");
  return *this;
}

Stmt &Stmt::bind(int i, int64_t value) {
  if (sqlite3_bind_int64(st_, i, value) != SQLITE_OK)
    fail(db_, "bind");
  return *this;
}

Stmt &Stmt::bindNull(int i) {
  if (sqlite3_bind_null(st_, i) != SQLITE_OK)
    fail(db_, "bind");
  return *this;
}

Stmt &Stmt::bindBlob(int i, std::string_view bytes) {
  if (sqlite3_bind_blob(st_, i, bytes.data(), static_cast<int>(bytes.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK)
    fail(db_, "bind");
  return *this;
}

bool Stmt::step() {
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW)
    return true;
  if (rc == SQLITE_DONE)
    return false;
  fail(db_, "step");
}

void Stmt::run() {
  while (step()) {
  }
}

void Stmt::reset() {
  sqlite3_reset(st_);
  sqlite3_clear_bindings(st_);
}

int64_t Stmt::integer(int col) const { return sqlite3_column_int64(st_, col); }

std::string Stmt::text(int col) const {
  auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st_, col));
  int n = sqlite3_column_bytes(st_, col);
  return p ? std::string(p, static_cast<size_t>(n)) : std::string();
}

std::string_view Stmt::view(int col) const {
  // The value once, then its text and length without the connection's lock
  // again: every caller holds the database's own lock.
  sqlite3_value *v = sqlite3_column_value(st_, col);
  auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
  return p ? std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(v))) : std::string_view();
}

void Stmt::appendText(int col, std::string &out) const {
  auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st_, col));
  if (p)
    out.append(p, static_cast<size_t>(sqlite3_column_bytes(st_, col)));
}

bool Stmt::isNull(int col) const {
  return sqlite3_column_type(st_, col) == SQLITE_NULL;
}

Db::Db(const std::string &file, bool durable) {
  if (sqlite3_open_v2(file.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                          SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw DbError("cannot open the database " + file + ": " + msg);
  }
  sqlite3_busy_timeout(db_, 5000);
  sqlite3_extended_result_codes(db_, 1);
  try {
    // Reads the file's header: an unreadable file or one that is no database
    // fails here, and is named.
    bool wal = false;
    for (Stmt q(db_, "PRAGMA journal_mode=WAL"); q.step();)
      wal = q.text(0) == "wal";
    // A bill the service has acknowledged is on the disk when the power goes:
    // SQLite does everything NORMAL does, and the log is synced after each
    // commit by syncCommitted(), outside the lock, once for all commits made
    // meanwhile. Without `durable` (the benchmark's comparison) the commits
    // are not waited for. Without a log SQLite syncs each commit itself.
    exec(wal || !durable ? "PRAGMA synchronous=NORMAL" : "PRAGMA synchronous=FULL");
    exec("PRAGMA foreign_keys=ON");
    // A year's readings walk tens of megabytes of postings and heads: kept in
    // the connection's own cache (64 MB) rather than read again from the file.
    exec("PRAGMA cache_size=-65536");
    durable_ = durable;
    logFile_ = file + "-wal";
    // Replaces SQLite's own hook, whose only work was this checkpoint.
    sqlite3_wal_hook(db_, &Db::onCommit, this);
    std::lock_guard<std::mutex> lock(gKeptMu);
    gKept[db_];
  } catch (const DbError &e) {
    sqlite3_close(db_);
    db_ = nullptr;
    throw DbError("cannot open the database " + file + ": " + e.what(), e.code(),
                  e.sysErrno());
  }
}

Db::~Db() {
  {
    std::lock_guard<std::mutex> lock(gKeptMu);
    if (auto conn = gKept.find(db_); conn != gKept.end()) {
      for (auto &[sql, idle] : conn->second.idle)
        for (sqlite3_stmt *st : idle)
          sqlite3_finalize(st);
      gKept.erase(conn);
    }
  }
  sqlite3_close(db_);
}

// Runs on the committing thread, the commit written to the log.
int Db::onCommit(void *self, sqlite3 *db, const char *name, int pages) {
  tOwed = ++static_cast<Db *>(self)->committed_;
  if (pages >= kCheckpointPages)
    sqlite3_wal_checkpoint(db, name);
  return SQLITE_OK;
}

void Db::syncCommitted() {
  const uint64_t want = tOwed;
  tOwed = 0;
  if (!durable_ || want == 0)
    return;
  std::unique_lock<std::mutex> lock(syncMu_);
  while (synced_ < want) {
    if (syncing_) {
      syncCv_.wait(lock);
      continue;
    }
    // Every commit counted so far is in the log: this one sync covers them all.
    syncing_ = true;
    const uint64_t upTo = committed_.load();
    lock.unlock();
    const int err = syncFile(logFile_);
    lock.lock();
    syncing_ = false;
    syncCv_.notify_all();
    if (err)
      throw DbError(std::string("sync of the database log: ") + std::strerror(err),
                    SQLITE_IOERR_FSYNC, err);
    synced_ = std::max(synced_, upTo);
  }
}

void Db::addColumn(const char *table, const char *column, const char *decl) {
  const std::string info = std::string("PRAGMA table_info(") + table + ")";
  bool has = false;
  for (Stmt q(db_, info.c_str()); q.step();)
    has = has || q.text(1) == column;
  if (!has)
    exec((std::string("ALTER TABLE ") + table + " ADD COLUMN " + column + " " + decl).c_str());
}

void Db::exec(const char *sql) {
  char *err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    throw DbError(msg, sqlite3_extended_errcode(db_), sqlite3_system_errno(db_));
  }
}

int64_t Db::changes() const { return sqlite3_changes(db_); }

Tx::Tx(Db &db) : db_(db) { db_.exec("BEGIN IMMEDIATE"); }

Tx::~Tx() {
  if (!done_) {
    try {
      db_.exec("ROLLBACK");
    } catch (...) {
    }
  }
}

void Tx::commit() {
  db_.exec("COMMIT");
  done_ = true;
}

} // namespace svc
