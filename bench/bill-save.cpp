// A bill's save as the shop's file grows: one counter's lone save with 1,000,
// 10,000 and 100,000 bills on file, and 50 counters of one shop saving at
// once, the service as it stood at an older commit beside this one, in one
// run. Bills of eight lines, each a medicine on the shelf in a batch of its
// own, at honest figures; every save answered 201 or the run stops.
// The first 1,000 bills are filed through the service; the rest are copies
// of them (under new ids and numbers, with their lines in the books) written
// straight into the file while no service has it open, since 100,000 saves
// one by one would take most of an hour. A build that keys its bills keys
// the copies as it starts, as it would a file from before it.
// Run: build-dir/bench/bill_save_bench <old nurvo-service>
#include "service_process.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

using namespace svctest;

namespace {

constexpr int kFiled = 1000;        // bills filed through the service
constexpr int kLoneSaves = 60;      // timed at each size, after 5 not timed
constexpr int kCounters = 50, kEach = 20;
const std::vector<std::string> kEnv = {"NURVO_SERVICE_ACCESS_TTL=86400"};

double ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double at(std::vector<double> v, double q) {
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(static_cast<double>(v.size()) * q))];
}

[[noreturn]] void stop(const std::string &why) {
  std::fprintf(stderr, "bill-save bench: %s\n", why.c_str());
  std::exit(1);
}

void sql(sqlite3 *db, const std::string &text) {
  char *err = nullptr;
  if (sqlite3_exec(db, text.c_str(), nullptr, nullptr, &err) != SQLITE_OK)
    stop(err ? err : "sqlite error");
}

// Eight medicines on the shelf, each with a batch at MRP 32.50 that expires in 2027.
std::vector<std::string> shelve(ServiceProcess &svc, const Shop &shop) {
  std::vector<std::string> ids;
  for (int i = 0; i < 8; ++i) {
    const std::string name = "Paracetamol 650mg Tablet " + std::to_string(i);
    json batch = {{"batchNo", "B" + std::to_string(1000 + i)}, {"expiryDate", "08/27"}, {"mrp", 32.5}, {"stock", 1000000}};
    Answer a = svc.post("/api/products",
                        {{"name", name}, {"category", "General"}, {"mrp", 32.5}, {"gstRate", 5}, {"quantity", 1000000},
                         {"extra", {{"batches", json::array({batch})}}}},
                        shop.access);
    if (a.status != 201)
      stop("a medicine was refused: " + a.raw);
    ids.push_back(a.body["product"]["_id"]);
  }
  return ids;
}

// Eight lines of 2 at 29.10 less 2.91, GST 5% inside: 442.32, rounded to
// 442. No number typed: the service numbers it, as at the counter.
json bill(const std::string &ref, const std::vector<std::string> &goods) {
  json lines = json::array();
  for (int i = 0; i < 8; ++i)
    lines.push_back({{"productId", goods[i]}, {"productName", "Paracetamol 650mg Tablet " + std::to_string(i)},
                     {"batchNumber", "B" + std::to_string(1000 + i)}, {"expiryDate", "08/27"}, {"qty", 2},
                     {"packQty", 2}, {"freeQty", 0}, {"mrp", 32.5}, {"price", 29.1}, {"lineDiscount", 2.91},
                     {"gstType", "include"}, {"gstRate", 5}, {"hsnCode", "30049099"}, {"total", 55.29}});
  return {{"date", "2026-10-01"}, {"customerName", "Walk-in"}, {"customerPhone", "9876543210"},
          {"doctorName", "Dr Rao"}, {"items", lines}, {"subtotal", 421.26}, {"gst", 21.06},
          {"roundOff", -0.32}, {"grandTotal", 442.0}, {"paymentMethod", "cash"}, {"clientRef", ref}};
}

struct Counter {
  httplib::Client cli;
  httplib::Headers auth;
  Counter(int port, const std::string &token) : cli("127.0.0.1", port), auth{{"Authorization", "Bearer " + token}} {
    cli.set_read_timeout(std::chrono::seconds(120));
  }
  // One save, timed; the run stops on a refusal.
  double save(const json &body) {
    const std::string text = body.dump();
    auto t0 = std::chrono::steady_clock::now();
    auto r = cli.Post("/api/invoices", auth, text, "application/json");
    const double took = ms(std::chrono::steady_clock::now() - t0);
    if (!r || r->status != 201)
      stop("a bill was refused: " + (r ? r->body.substr(0, 300) : std::string("no answer")));
    return took;
  }
};

struct Made {
  std::string token;
  std::vector<std::string> goods;
};

// A shop with its medicines and 1,000 bills, filed by `binary` into `file`.
Made makeShop(const std::string &binary, const std::string &file, const std::string &tag) {
  ServiceProcess svc({"--db", file}, kEnv, binary);
  Shop shop = signUp(svc);
  Made m{shop.access, shelve(svc, shop)};
  std::atomic<int> next{0};
  std::vector<std::thread> streams;
  for (int s = 0; s < 8; ++s)
    streams.emplace_back([&] {
      Counter c(svc.port(), m.token);
      for (int n; (n = next++) < kFiled;)
        c.save(bill(tag + "-filed-" + std::to_string(n), m.goods));
    });
  for (auto &t : streams)
    t.join();
  return m;
}

std::vector<std::string> columnsOf(sqlite3 *db, const std::string &table) {
  std::vector<std::string> out;
  sqlite3_stmt *q = nullptr;
  sqlite3_prepare_v2(db, ("PRAGMA table_info(" + table + ")").c_str(), -1, &q, nullptr);
  while (sqlite3_step(q) == SQLITE_ROW)
    out.push_back(reinterpret_cast<const char *>(sqlite3_column_text(q, 1)));
  sqlite3_finalize(q);
  return out;
}

// Copies of the first 1,000 bills until `want` are on file: new ids, client
// references and numbers (the series carried on, its counter moved past
// them), and each copy's lines in the books under its own id.
void growTo(const std::string &file, int want) {
  sqlite3 *db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK)
    stop("cannot open " + file);
  sqlite3_busy_timeout(db, 20000);
  sql(db, "BEGIN");
  sql(db, "CREATE TEMP TABLE src AS SELECT seq, id, doc, shop, client_ref, created_ms, updated_ms, "
          "ROW_NUMBER() OVER (ORDER BY seq) - 1 AS j FROM records WHERE coll = 'invoices' ORDER BY seq LIMIT 1000");
  sqlite3_stmt *count = nullptr;
  sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM records WHERE coll = 'invoices'", -1, &count, nullptr);
  sqlite3_step(count);
  const int have = static_cast<int>(sqlite3_column_int64(count, 0));
  sqlite3_finalize(count);
  // The books' tables as this build keeps them: every column copied, the document's id made the copy's.
  std::vector<std::string> copies;
  for (const char *table : {"postings", "doc_heads"}) {
    const auto cols = columnsOf(db, table);
    if (std::find(cols.begin(), cols.end(), "doc") == cols.end())
      continue;
    std::string names, values;
    for (const auto &c : cols) {
      if (c == "seq" || c == "id")
        continue;
      names += (names.empty() ? "" : ", ") + c;
      values += std::string(values.empty() ? "" : ", ") +
                (c == "doc" ? "t.doc || '-c' || ?1" : c == "number" ? "printf('INV-%04d', ?2 + s.j + 1)" : "t." + c);
    }
    copies.push_back(std::string("INSERT INTO ") + table + " (" + names + ") SELECT " + values + " FROM " + table +
                     " t JOIN src s ON s.id = t.doc AND s.shop = t.shop");
  }
  copies.push_back("INSERT INTO records (shop, coll, id, doc, client_ref, created_ms, updated_ms) "
                   "SELECT shop, 'invoices', id || '-c' || ?1, json_set(doc, '$._id', id || '-c' || ?1, '$.id', "
                   "id || '-c' || ?1, '$.clientRef', client_ref || '-c' || ?1, '$.invoiceId', printf('INV-%04d', ?2 + j + 1), "
                   "'$.invoiceNumber', printf('INV-%04d', ?2 + j + 1)), client_ref || '-c' || ?1, created_ms, updated_ms "
                   "FROM src ORDER BY j");
  std::vector<sqlite3_stmt *> stmts;
  for (const auto &text : copies) {
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, text.c_str(), -1, &st, nullptr) != SQLITE_OK)
      stop(sqlite3_errmsg(db));
    stmts.push_back(st);
  }
  int on = have;
  for (int k = have / 1000; on < want; ++k, on += 1000)
    for (auto *st : stmts) {
      sqlite3_bind_int(st, 1, k);
      sqlite3_bind_int(st, 2, on);
      if (sqlite3_step(st) != SQLITE_DONE)
        stop(sqlite3_errmsg(db));
      sqlite3_reset(st);
    }
  for (auto *st : stmts)
    sqlite3_finalize(st);
  sql(db, "UPDATE records SET doc = json_set(doc, '$.bills.next', " + std::to_string(on + 1) +
              ") WHERE coll = 'numbering'");
  sql(db, "COMMIT");
  sql(db, "PRAGMA wal_checkpoint(TRUNCATE)");
  sqlite3_close(db);
}

// A lone counter's saves one after another: the median, and the start-up.
std::pair<double, double> loneSave(const std::string &binary, const std::string &file, const Made &m,
                                   const std::string &tag) {
  auto t0 = std::chrono::steady_clock::now();
  ServiceProcess svc({"--db", file}, kEnv, binary);
  Counter c(svc.port(), m.token);
  c.cli.Get("/api/health");
  const double start = ms(std::chrono::steady_clock::now() - t0);
  std::vector<double> times;
  for (int i = 0; i < 5 + kLoneSaves; ++i) {
    const double t = c.save(bill(tag + "-" + std::to_string(i), m.goods));
    if (i >= 5)
      times.push_back(t);
  }
  return {at(times, 0.5), start};
}

struct Together {
  double perSec, p50, p99;
};

Together together(const std::string &binary, const std::string &file, const Made &m, const std::string &tag) {
  ServiceProcess svc({"--db", file}, kEnv, binary);
  std::mutex mu;
  std::vector<double> times;
  auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int n = 0; n < kCounters; ++n)
    threads.emplace_back([&, n] {
      Counter c(svc.port(), m.token);
      std::vector<double> mine;
      for (int i = 0; i < kEach; ++i)
        mine.push_back(c.save(bill(tag + "-" + std::to_string(n) + "-" + std::to_string(i), m.goods)));
      std::lock_guard<std::mutex> lock(mu);
      times.insert(times.end(), mine.begin(), mine.end());
    });
  for (auto &t : threads)
    t.join();
  const double secs = ms(std::chrono::steady_clock::now() - t0) / 1000;
  return {kCounters * kEach / secs, at(times, 0.5), at(times, 0.99)};
}

struct Figures {
  double lone[3], start[3];
  Together all;
};

constexpr int kSizes[3] = {1000, 10000, 100000};

Figures measure(const std::string &binary, const std::string &dir, const std::string &tag) {
  const std::string base = dir + "/" + tag + "-base.db", file = dir + "/" + tag + ".db";
  const Made m = makeShop(binary, base, tag);
  growTo(base, kFiled);
  Figures f{};
  std::filesystem::copy_file(base, file);
  f.all = together(binary, file, m, tag + "-together");
  std::filesystem::remove(file);
  for (int i = 0; i < 3; ++i) {
    growTo(base, kSizes[i]);
    std::tie(f.lone[i], f.start[i]) = loneSave(binary, base, m, tag + "-lone-" + std::to_string(i));
  }
  std::filesystem::remove(base);
  return f;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2)
    stop("name the old nurvo-service to set beside this one");
  char tmpl[] = "/tmp/nurvo-bill-save-XXXXXX";
  if (!mkdtemp(tmpl))
    stop("no folder for the files");
  const std::string dir = tmpl;
  const Figures was = measure(argv[1], dir, "old");
  const Figures now = measure("", dir, "new");
  std::filesystem::remove_all(dir);
  std::printf("a bill of eight lines saved (round trip, every commit on the disk before the answer):\n");
  std::printf("  %-48s %10s %10s\n", "", "old", "new");
  for (int i = 0; i < 3; ++i) {
    char what[64];
    std::snprintf(what, sizeof what, "one counter, %d bills on file (median)", kSizes[i]);
    std::printf("  %-48s %7.2f ms %7.2f ms\n", what, was.lone[i], now.lone[i]);
  }
  std::printf("  %-48s %8.2fx %8.2fx  (aim for new: at most 1.2x)\n", "  100,000 on file against 1,000", was.lone[2] / was.lone[0],
              now.lone[2] / now.lone[0]);
  std::printf("  %-48s %7.0f ms %7.0f ms\n", "  start-up with 100,000 on file", was.start[2], now.start[2]);
  std::printf("  %d counters saving %d bills each at once, 1,000 on file:\n", kCounters, kEach);
  std::printf("  %-48s %10.0f %10.0f  (aim for new: at least %.0f)\n", "    bills/s", was.all.perSec, now.all.perSec,
              0.8 * was.all.perSec);
  std::printf("  %-48s %7.1f ms %7.1f ms\n", "    p50", was.all.p50, now.all.p50);
  std::printf("  %-48s %7.1f ms %7.1f ms\n", "    p99", was.all.p99, now.all.p99);
  return 0;
}
