// SQLite behind a small RAII layer. Every statement is prepared with bound
// parameters; the only SQL text is the fixed text in this folder.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

namespace svc {

class DbError : public std::runtime_error {
public:
  DbError(const std::string &what, int code = 0, int sysErrno = 0)
      : std::runtime_error(what), code_(code), sysErrno_(sysErrno) {}
  // SQLite's extended result code, and the errno of the failed system call.
  int code() const { return code_; }
  int sysErrno() const { return sysErrno_; }
  // The disk (or the file size allowed) has no room for the write.
  bool diskFull() const;
  // The file cannot be written: read-only, moved away or unreachable.
  bool cannotWrite() const;

private:
  int code_;
  int sysErrno_;
};

class Stmt {
public:
  Stmt(sqlite3 *db, const char *sql);
  ~Stmt();
  Stmt(const Stmt &) = delete;
  Stmt &operator=(const Stmt &) = delete;

  Stmt &bind(int i, std::string_view text);
  Stmt &bind(int i, int64_t value);
  Stmt &bindNull(int i);
  Stmt &bindBlob(int i, std::string_view bytes);

  // True while a row is ready; false once the statement is done.
  bool step();
  // Runs a statement that returns no rows.
  void run();
  // Ready to run again with new bindings (bulk loads prepare once).
  void reset();

  int64_t integer(int col) const;
  std::string text(int col) const;
  // The column's text in place: good until the next step or reset.
  std::string_view view(int col) const;
  // Appends the column's text without an intermediate copy.
  void appendText(int col, std::string &out) const;
  bool isNull(int col) const;

private:
  sqlite3 *db_;
  sqlite3_stmt *st_ = nullptr;
  bool kept_ = false; // the connection's own: reset and kept for the next use
};

class Db {
public:
  // durable: every commit synced to the disk before it is acknowledged.
  explicit Db(const std::string &file, bool durable = true);
  ~Db();
  Db(const Db &) = delete;
  Db &operator=(const Db &) = delete;

  sqlite3 *raw() { return db_; }
  // Fixed SQL only (schema, transactions): never text built from input.
  void exec(const char *sql);
  // A column a file from an older version lacks, added once (fixed SQL only).
  void addColumn(const char *table, const char *column, const char *decl);
  int64_t changes() const;
  // One connection, one writer at a time: every use holds this lock.
  std::mutex &mutex() { return mu_; }
  // Durable: returns once every commit this thread has made is on the disk.
  // Called after the lock is let go and before the answer goes out, so the
  // disk's wait holds up no other request, and one sync serves every commit
  // made meanwhile. Throws DbError when the log could not be synced.
  void syncCommitted();

private:
  static int onCommit(void *self, sqlite3 *db, const char *name, int pages);

  sqlite3 *db_ = nullptr;
  std::mutex mu_;
  bool durable_ = true;
  std::string logFile_;
  std::atomic<uint64_t> committed_{0};
  std::mutex syncMu_;
  std::condition_variable syncCv_;
  uint64_t synced_ = 0;
  bool syncing_ = false;
};

// BEGIN IMMEDIATE ... COMMIT, rolled back when left without commit().
class Tx {
public:
  explicit Tx(Db &db);
  ~Tx();
  void commit();

private:
  Db &db_;
  bool done_ = false;
};

} // namespace svc
