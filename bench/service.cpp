// How fast the local service answers a 500-row page of realistic bills; how
// many bills 50 counters file at once, with every write synced and (for
// comparison) without; how fast the health check answers while 32 clients
// send wrong passwords.
// Run: build-dir/bench/service_bench [bills]   (default 2000 bills)
//      build-dir/bench/service_bench guessing  (the last part alone)
//      build-dir/bench/service_bench doors OLD-SERVICE  (the store's public
//        doors at 150,000 other records: the old build beside this one)
//      build-dir/bench/service_bench phonepe <old nurvo-service>
//        a one-row PhonePe sync and a one-day list with 100 and 40,000
//        payments kept, by an older build of the service beside this one
#include "service_process.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>

using namespace svctest;

namespace {

// The eight medicines the bills name: the shop's own goods, on its shelf without an MRP.
std::vector<std::string> shelve(ServiceProcess &svc, const Shop &shop) {
  // The ids come back in the order of the names, since bill() pairs goods[i] with the name that
  // ends in i.
  std::vector<std::string> ids;
  for (int i = 0; i < 8; ++i)
    ids.push_back(svc.post("/api/products", {{"name", "Paracetamol 650mg Tablet " + std::to_string(i)}, {"category", "General"}},
                           shop.access)
                      .body["product"]["_id"]);
  return ids;
}

// Eight lines of 2 at 29.10 less 5%, GST 5% inside: 442.32, rounded to the rupee.
json bill(int n, const std::vector<std::string> &goods) {
  // Each line is 58.20 less 2.91, so 55.29, and eight make 442.32. Taking out the 5% inside leaves
  // 421.26 and 21.06 of GST, and a round-off of -0.32 brings the bill to 442. Change a price or
  // the number of lines and these typed figures must change with it.
  json lines = json::array();
  // goods must hold at least eight ids, as the first eight are read without a check.
  for (int i = 0; i < 8; ++i)
    lines.push_back({{"productId", goods[i]},
                     {"productName", "Paracetamol 650mg Tablet " + std::to_string(i)},
                     {"batchNumber", "B" + std::to_string(1000 + i)},
                     {"expiryDate", "08/27"},
                     {"qty", 2},
                     {"packQty", 2},
                     {"freeQty", 0},
                     {"mrp", 32.5},
                     {"price", 29.1},
                     {"lineDiscount", 2.91},
                     {"gstType", "include"},
                     {"gstRate", 5},
                     {"hsnCode", "30049099"},
                     {"total", 55.29}});
  // n goes into both the bill's number and its client reference, so callers give each bill of a
  // shop an n of its own.
  return {{"invoiceId", "INV-" + std::to_string(n)},
          {"date", "2025-10-01"},
          {"customerName", "Walk-in"},
          {"customerPhone", "9876543210"},
          {"doctorName", "Dr Rao"},
          {"items", lines},
          {"subtotal", 421.26},
          {"gst", 21.06},
          {"roundOff", -0.32},
          {"grandTotal", 442.0},
          {"paymentMethod", "cash"},
          {"clientRef", "bench-" + std::to_string(n)}};
}

double ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The list is taken by value, so the caller's order is left as it was. Of 10,000 times the one at
// index 9,900 is returned, with 99 above it; an empty list gives 0, before size() - 1 could wrap
// round.
double p99(std::vector<double> v) {
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

// 50 clients, 200 bills each, each on a kept-alive connection of its own.
void fileTogether(bool durable) {
  const int clients = 50, each = 200;
  // An empty list leaves the service at its own setting, the durable case; the variable is added
  // just for the comparison run.
  std::vector<std::string> env;
  if (!durable)
    env.push_back("NURVO_SERVICE_SYNC_NORMAL=1");
  // A new service for each call, so the second run does not start with the first one's bills on
  // file.
  ServiceProcess svc({}, env);
  Shop shop = signUp(svc);
  const std::vector<std::string> goods = shelve(svc, shop);
  // mu guards times alone. Each client gathers its own figures and takes the lock once, after its
  // last bill, so waiting for the lock is in no measured time.
  std::mutex mu;
  std::vector<double> times;
  std::atomic<int> failed{0};
  auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  // c is captured by value because the loop goes on changing it; the rest can be captured by
  // reference since the threads are joined before this function returns.
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      httplib::Client cli("127.0.0.1", svc.port());
      cli.set_read_timeout(std::chrono::seconds(60));
      httplib::Headers auth = {{"Authorization", "Bearer " + shop.access}};
      std::vector<double> mine;
      for (int i = 0; i < each; ++i) {
        // Client c files the numbers c * 200 to c * 200 + 199, so client 3 has 600 to 799 and no
        // two clients share one. The body is written out before the clock starts, to time the
        // request alone.
        std::string body = bill(c * each + i, goods).dump();
        auto s = std::chrono::steady_clock::now();
        auto r = cli.Post("/api/invoices", auth, body, "application/json");
        mine.push_back(ms(std::chrono::steady_clock::now() - s));
        if (!r || r->status != 201)
          ++failed;
      }
      std::lock_guard<std::mutex> lock(mu);
      times.insert(times.end(), mine.begin(), mine.end());
    });
  for (auto &t : threads)
    t.join();
  // This is the wall time from before the first thread started until the last one ended, so the
  // rate covers opening the connections too.
  double secs = ms(std::chrono::steady_clock::now() - t0) / 1000;
  // The count is asked of the service instead of being added up from the answers, so the printed
  // line shows what is really on file; -1 means the answer held no total.
  int filed = svc.get("/api/invoices?limit=1", shop.access).body.value("total", -1);
  std::printf("  %-32s %5d of %d filed%s, %6.0f requests/s, p99 %6.1f ms\n",
              durable ? "durable, synced before answered:" : "not waited for (not durable):",
              filed, clients * each, failed ? " (some refused!)" : "", clients * each / secs,
              p99(times));
}

// The health check's own time while 32 clients send wrong passwords as fast
// as they are answered, each for a shop of its own. The waits are made
// short (1 ms a second) so the passwords really are checked all along.
void healthUnderGuessing() {
  ServiceProcess svc({"--wait-unit-ms", "1"}, {"NURVO_SERVICE_FAST_HASH=0"});
  const int guessers = 32;
  // The shops are signed up before any guessing starts, and the list is not changed after that, so
  // the threads can read it without a lock.
  std::vector<Shop> shops;
  for (int i = 0; i < guessers; ++i)
    shops.push_back(signUp(svc));
  std::atomic<bool> going{true};
  std::atomic<long> checked{0}, refused{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < guessers; ++i)
    threads.emplace_back([&, i] {
      httplib::Client cli("127.0.0.1", svc.port());
      const std::string body =
          json({{"phone", shops[i].phone}, {"password", "guess-" + std::to_string(i)}}).dump();
      while (going) {
        auto r = cli.Post("/api/auth/login", body, "application/json");
        // A 401 is counted as a password checked and found wrong. Anything else, a missing answer
        // included, counts as turned away, so the two printed counts show how much of the load was
        // real checking.
        if (r && r->status == 401)
          ++checked;
        else
          ++refused;
      }
    });
  // Half a second lets the guessing get under way, so that the first health checks are timed under
  // load too.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  httplib::Client cli("127.0.0.1", svc.port());
  std::vector<double> times;
  for (int i = 0; i < 1000; ++i) {
    auto s = std::chrono::steady_clock::now();
    auto r = cli.Get("/api/health");
    times.push_back(ms(std::chrono::steady_clock::now() - s));
    // The pause spreads the 1,000 checks over at least three seconds instead of one short burst.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  // The guessers loop until this is false, so it has to come before the joins or they would never
  // return. Each still finishes the request it has in hand.
  going = false;
  for (auto &t : threads)
    t.join();
  // The median below is read by index and needs the order; p99 sorts a copy of its own.
  std::sort(times.begin(), times.end());
  std::printf("health check while %d clients guess passwords (%ld checked wrong, %ld turned away): "
              "median %.2f ms, p99 %.2f ms (aim: under 10 ms)\n",
              guessers, checked.load(), refused.load(), times[times.size() / 2], p99(times));
}

// ---- The store's public doors ----
constexpr int kOtherRecords = 150000, kMedicines = 12000;

// With an even count this is the upper of the two middle values: of 30 times, the 16th. The list
// is a copy, and an empty one gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// For statements whose rows nobody needs, as no callback is given. An error ends the whole
// program, so a half-filled file is never timed.
void sql(sqlite3 *db, const std::string &text) {
  char *err = nullptr;
  if (sqlite3_exec(db, text.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "%s\n", err ? err : "sqlite error");
    std::exit(1);
  }
}

// Another shop's 150,000 bills and this shop's 12,000 medicines, written
// straight into the file while no service has it open.
void fill(const std::string &file, const std::string &otherPhone, const std::string &ourPhone) {
  sqlite3 *db = nullptr;
  sqlite3_open(file.c_str(), &db);
  // One transaction holds all 162,000 rows; without it each insert would be a commit of its own.
  sql(db, "BEGIN");
  // The service gave out the shop ids at sign-up, so they are looked up by phone. A phone that is
  // not on file gives 0.
  auto shopOf = [&](const std::string &phone) {
    sqlite3_stmt *q = nullptr;
    sqlite3_prepare_v2(db, "SELECT id FROM shops WHERE phone = ?", -1, &q, nullptr);
    sqlite3_bind_text(q, 1, phone.c_str(), -1, SQLITE_TRANSIENT);
    const int64_t id = sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int64(q, 0) : 0;
    sqlite3_finalize(q);
    return id;
  };
  const int64_t other = shopOf(otherPhone), ours = shopOf(ourPhone);
  sqlite3_stmt *put = nullptr;
  // Prepared once and used for every row, which spares parsing the same SQL 162,000 times.
  sqlite3_prepare_v2(db, "INSERT INTO records (shop, coll, id, doc, created_ms, updated_ms) VALUES (?, ?, ?, ?, 0, 0)", -1, &put, nullptr);
  auto row = [&](int64_t shop, const char *coll, const std::string &id, const json &doc) {
    const std::string text = doc.dump();
    sqlite3_bind_int64(put, 1, shop);
    // The collection names are literals that outlive the statement, so SQLite may keep the
    // pointer; the id and the document are copied as they are bound.
    sqlite3_bind_text(put, 2, coll, -1, SQLITE_STATIC);
    sqlite3_bind_text(put, 3, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(put, 4, text.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(put);
    // The statement must be reset before its values can be bound again for the next row.
    sqlite3_reset(put);
  };
  // bill() reads eight ids even though just two lines are kept here, so the list has to be eight
  // long.
  const std::vector<std::string> fillerGoods(8, "bench-filler-med");
  for (int i = 0; i < kOtherRecords; ++i) {
    json b = bill(i, fillerGoods);
    b["items"].erase(b["items"].begin() + 2, b["items"].end()); // two lines: a bill of about 800 bytes
    row(other, "invoices", "bench-bill-" + std::to_string(i), b);
  }
  for (int i = 0; i < kMedicines; ++i) {
    // timeDoors builds the same ids, "bench-med-0" to "bench-med-11999", for the bulk action and
    // the checkouts; the two must stay alike.
    const std::string id = "bench-med-" + std::to_string(i);
    row(ours, "products", id,
        {{"_id", id}, {"id", id}, {"name", "Medicine " + std::to_string(i)}, {"sellingPrice", 30}, {"mrp", 32}, {"quantity", 500},
         {"extra", {{"app", "pharmacy"}, {"schedule", ""}, {"batches", {{{"batchNo", "B1"}, {"expiryDate", "10/29"}, {"stock", 500}}}}}}});
  }
  sqlite3_finalize(put);
  sql(db, "COMMIT");
  // The copies made in doors() take the main file alone, so the rows must be moved out of the
  // write-ahead log into it first.
  sql(db, "PRAGMA wal_checkpoint(TRUNCATE)");
  sqlite3_close(db);
}

struct Doors {
  double checkout, riderIn, bulk, otherRead;
};

// The three doors, timed on one build over a copy of the filled file.
Doors timeDoors(const std::string &file, const std::string &binary, const std::string &token, const std::string &riderPhone) {
  // The token comes from the sign-up in doors() and is not renewed, so it has to last through the
  // filling and the runs of both builds.
  ServiceProcess svc({"--db", file}, {"NURVO_SERVICE_SYNC_NORMAL=1", "NURVO_SERVICE_ACCESS_TTL=7200"}, binary);
  httplib::Client cli("127.0.0.1", svc.port());
  cli.set_read_timeout(std::chrono::seconds(120));
  httplib::Headers auth = {{"Authorization", "Bearer " + token}};
  json ids = json::array();
  for (int i = 0; i < kMedicines; ++i)
    ids.push_back("bench-med-" + std::to_string(i));
  std::vector<double> bulk, checkout, riderIn, otherRead;
  for (int round = 0; round < 3; ++round) {
    // Round 0 puts the medicines on the store under Cold, round 1 takes them off, and round 2 puts
    // them back under Fever. Each round thus has something to change, and the last leaves them on
    // the store for the checkouts that follow.
    const json set = round == 1 ? json{{"onStore", false}} : json{{"onStore", true}, {"category", round ? "Fever" : "Cold"}};
    auto t0 = std::chrono::steady_clock::now();
    auto r = cli.Put("/api/store/products/bulk", auth, json({{"ids", ids}, {"set", set}}).dump(), "application/json");
    bulk.push_back(ms(std::chrono::steady_clock::now() - t0));
    if (!r || r->status != 200) {
      std::fprintf(stderr, "the bulk action failed: %s\n", r ? r->body.substr(0, 200).c_str() : "no answer");
      std::exit(1);
    }
  }
  for (int i = 0; i < 30; ++i) {
    char phone[16];
    // Each checkout has its own customer and its own medicine: i of 7 gives the phone 9800000007
    // and bench-med-7.
    std::snprintf(phone, sizeof phone, "98%08d", i);
    const json body = {{"customerName", "Meena"}, {"customerPhone", phone}, {"address", "12 MG Road"}, {"pincode", "781001"},
                       {"paymentMethod", "cod"}, {"items", {{{"productId", "bench-med-" + std::to_string(i)}, {"qty", 1}}}}};
    auto t0 = std::chrono::steady_clock::now();
    // No token is sent, as this is the customer's side; bench-doors is the slug doors() gave the
    // store.
    auto r = cli.Post("/storefront/api/bench-doors/orders", body.dump(), "application/json");
    checkout.push_back(ms(std::chrono::steady_clock::now() - t0));
    if (!r || r->status != 201) {
      std::fprintf(stderr, "a checkout failed: %s\n", r ? r->body.substr(0, 200).c_str() : "no answer");
      std::exit(1);
    }
    // The same clock and answer are used again for the sign-in, so the checkout's time has to be
    // stored before this.
    t0 = std::chrono::steady_clock::now();
    r = cli.Post("/rider/api/login", json({{"phone", riderPhone}, {"password", "secret1"}}).dump(), "application/json");
    riderIn.push_back(ms(std::chrono::steady_clock::now() - t0));
    if (!r || r->status != 200) {
      std::fprintf(stderr, "a rider sign-in failed\n");
      std::exit(1);
    }
  }
  // The shop's own read of its store while six anonymous clients look for stores that are not there.
  std::atomic<bool> going{true};
  // The lookers start after the other three timings are done, so their load falls on the shop's
  // own read alone.
  std::vector<std::thread> lookers;
  for (int i = 0; i < 6; ++i)
    lookers.emplace_back([&, i] {
      httplib::Client c("127.0.0.1", svc.port());
      const std::string body = json({{"customerName", "X"}, {"customerPhone", "9000000000"}, {"address", "Y"},
                                     {"items", {{{"productId", "p"}, {"qty", 1}}}}}).dump();
      while (going)
        c.Post("/storefront/api/no-store-" + std::to_string(i) + "/orders", body, "application/json");
    });
  for (int i = 0; i < 30; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    cli.Get("/api/store/my", auth);
    otherRead.push_back(ms(std::chrono::steady_clock::now() - t0));
  }
  // The lookers stop on this flag, so it is cleared before they are joined.
  going = false;
  for (auto &t : lookers)
    t.join();
  // The values fill Doors by position, so this order must follow that of its fields.
  return {median(checkout), median(riderIn), median(bulk), median(otherRead)};
}

int doors(const std::string &oldBin) {
  // mkdtemp writes the folder's real name over the X's, so this must be an array of its own and
  // not a pointer to a literal.
  char tmpl[] = "/tmp/nurvo-doors-bench-XXXXXX";
  if (!mkdtemp(tmpl))
    return 1;
  const std::string dir = tmpl, file = dir + "/made.db";
  // Declared outside the block because they are needed after the service that made the shops has
  // ended.
  std::string token, otherPhone, ourPhone, riderPhone = "7012345678";
  {
    // Made by the old build, so that the file holds none of the new build's indexes.
    ServiceProcess svc({"--db", file}, {"NURVO_SERVICE_SYNC_NORMAL=1", "NURVO_SERVICE_ACCESS_TTL=7200"}, oldBin);
    Shop other = signUp(svc, "Other Medicals"), ours = signUp(svc, "Door Medicals");
    token = ours.access;
    otherPhone = other.phone;
    ourPhone = ours.phone;
    // Each step of the set-up is needed by a later timing, so one that fails ends the run here
    // with the service's own answer.
    auto ok = [](const Answer &a, const char *what) {
      if (a.status >= 300) {
        std::fprintf(stderr, "%s failed: %s\n", what, a.raw.c_str());
        std::exit(1);
      }
    };
    ok(svc.post("/api/store/setup", {{"slug", "bench-doors"}, {"storeName", "Door Medicals"}}, token), "the store");
    ok(svc.put("/api/store/toggle", json::object(), token), "opening the store");
    ok(svc.put("/api/store/categories", {{"categories", {{{"name", "Fever"}, {"productIds", json::array()}}, {{"name", "Cold"}, {"productIds", json::array()}}}}}, token), "the categories");
    ok(svc.post("/api/store/riders", {{"name", "Asha"}, {"phone", riderPhone}, {"password", "secret1"}}, token), "the rider");
  }
  // The block above has closed, and the service with it, so the file can be written directly.
  fill(file, otherPhone, ourPhone);
  // Each build gets its own copy of the same rows, so the orders placed in the first run are not
  // there in the second.
  std::filesystem::copy_file(file, dir + "/old.db");
  std::filesystem::copy_file(file, dir + "/new.db");
  const Doors before = timeDoors(dir + "/old.db", oldBin, token, riderPhone);
  const Doors after = timeDoors(dir + "/new.db", "", token, riderPhone);
  std::filesystem::remove_all(dir);
  std::printf("the store's public doors, at %d other records (median, round trip):\n", kOtherRecords);
  std::printf("  %-52s %10s %10s\n", "", "old", "new");
  std::printf("  %-52s %7.1f ms %7.1f ms\n", "a checkout", before.checkout, after.checkout);
  std::printf("  %-52s %7.1f ms %7.1f ms\n", "a rider's sign-in", before.riderIn, after.riderIn);
  std::printf("  %-52s %7.1f ms %7.1f ms\n", "the bulk action over 12,000 medicines", before.bulk, after.bulk);
  std::printf("  %-52s %7.1f ms %7.1f ms\n", "the shop's store read while 6 clients try checkouts", before.otherRead, after.otherRead);
  return 0;
}

// {one-row sync, one-day list}, the median of 25 round trips each, with
// `kept` payments spread over the last year. Commits are not waited for
// (both builds alike): the figure is the reading, not the disk.
std::pair<double, double> phonePeTimes(const std::string &binary, int kept) {
  ServiceProcess svc({}, {"NURVO_SERVICE_SYNC_NORMAL=1"}, binary);
  Shop shop = signUp(svc);
  // Read once, so that the ages of all the payments are counted from the same moment.
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  // Writes a time in UTC, as the Z at its end says, whatever the machine's own time zone.
  auto at = [](int64_t secs) {
    std::time_t t = static_cast<std::time_t>(secs);
    char out[32];
    std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
    return std::string(out);
  };
  auto payment = [&](const std::string &id, int64_t secsAgo) {
    return json{{"id", id}, {"amount", 15000}, {"state", "COMPLETED"}, {"at", at(now - secsAgo)},
                {"vpa", "asha.k@ybl"}, {"app", "PhonePe"}};
  };
  // The inner loop moves i on, so this one has no step: 40,000 payments go in 40 requests of
  // 1,000, and 100 go in one.
  for (int i = 0; i < kept;) {
    json rows = json::array();
    // Ages start at an hour and are spread evenly from there: payment 20,000 of 40,000 is 182.5
    // days and an hour old. The product passes what 32 bits hold, hence the cast. Of 100 kept
    // payments one is under 24 hours old; of 40,000, 106 are.
    for (int end = std::min(kept, i + 1000); i < end; ++i)
      rows.push_back(payment("KEPT-" + std::to_string(i), 3600 + static_cast<int64_t>(i) * 365 * 86400 / kept));
    if (svc.post("/api/phonepe/sync", {{"rows", rows}}, shop.access).status != 200)
      std::fprintf(stderr, "filing the kept payments failed\n");
  }
  httplib::Client cli("127.0.0.1", svc.port());
  httplib::Headers auth = {{"Authorization", "Bearer " + shop.access}};
  std::vector<double> sync, list;
  for (int i = 0; i < 25; ++i) {
    // Each round sends a payment with a new id, dated now, so the sync has a row to add and is not
    // repeating an old one. The body is ready before the clock starts.
    std::string body = json{{"rows", {payment("NEW-" + std::to_string(i), 0)}}}.dump();
    auto t0 = std::chrono::steady_clock::now();
    auto r = cli.Post("/api/phonepe/sync", auth, body, "application/json");
    sync.push_back(ms(std::chrono::steady_clock::now() - t0));
    t0 = std::chrono::steady_clock::now();
    auto l = cli.Get("/api/phonepe/transactions?days=1&completed=1", auth);
    list.push_back(ms(std::chrono::steady_clock::now() - t0));
    if (!r || r->status != 200 || !l || l->status != 200)
      std::fprintf(stderr, "a PhonePe request failed\n");
  }
  return {median(sync), median(list)};
}

void phonePe(const std::string &oldBinary) {
  std::printf("PhonePe payments kept: median of 25 round trips, ms (aim: at 40,000 within twice the figure at 100)\n");
  std::printf("  %8s %12s %12s %12s %12s\n", "kept", "sync old", "sync new", "list old", "list new");
  // Each size starts new services for both builds, so the 40,000 do not come on top of the 100.
  for (int kept : {100, 40000}) {
    auto [oldSync, oldList] = phonePeTimes(oldBinary, kept);
    auto [newSync, newList] = phonePeTimes({}, kept);
    std::printf("  %8d %12.2f %12.2f %12.2f %12.2f\n", kept, oldSync, newSync, oldList, newList);
  }
}

} // namespace

int main(int argc, char **argv) {
  // The named parts are looked for first, as any other first argument is read as a number of
  // bills.
  if (argc > 1 && std::string(argv[1]) == "guessing") {
    healthUnderGuessing();
    return 0;
  }
  if (argc > 2 && std::string(argv[1]) == "doors")
    return doors(argv[2]);
  if (argc > 2 && std::string(argv[1]) == "phonepe") {
    phonePe(argv[2]);
    return 0;
  }
  int bills = argc > 1 ? std::atoi(argv[1]) : 2000;
  ServiceProcess svc;
  Shop shop = signUp(svc);
  const std::vector<std::string> goods = shelve(svc, shop);
  for (int i = 0; i < bills; ++i)
    if (svc.post("/api/invoices", bill(i, goods), shop.access).status != 201) {
      std::fprintf(stderr, "filing bill %d failed\n", i);
      return 1;
    }
  // Rounded up so that a last page that is not full is read too: 2,000 bills make 4 pages and
  // 2,001 make 5.
  const int pages = (bills + 499) / 500;
  std::vector<double> times;
  size_t bytes = 0;
  httplib::Client cli("127.0.0.1", svc.port());
  httplib::Headers auth = {{"Authorization", "Bearer " + shop.access}};
  // Twenty rounds over 4 pages give 80 times for the default 2,000 bills, and one failed read ends
  // the run.
  for (int round = 0; round < 20; ++round)
    for (int page = 1; page <= pages; ++page) {
      auto t0 = std::chrono::steady_clock::now();
      auto r = cli.Get("/api/invoices?limit=500&page=" + std::to_string(page), auth);
      times.push_back(ms(std::chrono::steady_clock::now() - t0));
      if (!r || r->status != 200)
        return 1;
      bytes = std::max(bytes, r->body.size());
    }
  // The service's own time for each, from its log line ("... 200 12ms").
  std::vector<double> served;
  // The prefix picks out the page reads and leaves the filing of the bills aside. The text after
  // the last space is like "12ms", of which atof takes the 12 and stops at the letters.
  for (const auto &line : svc.lines())
    if (line.rfind("GET /api/invoices ", 0) == 0)
      served.push_back(std::atof(line.substr(line.rfind(' ') + 1).c_str()));
  std::sort(served.begin(), served.end());
  std::sort(times.begin(), times.end());
  std::printf("%d bills, %zu page reads of 500 (largest answer %.1f KiB, one kept-alive connection)\n",
              bills, times.size(), bytes / 1024.0);
  std::printf("round trip: median %.2f ms, p95 %.2f ms, max %.2f ms (target: under 50 ms)\n",
              times[times.size() / 2], times[times.size() * 95 / 100], times.back());
  // With no matching log line there is nothing to index, so the service's own figures are left
  // out.
  if (!served.empty())
    std::printf("in the service: median %.0f ms, p95 %.0f ms, max %.0f ms\n",
                served[served.size() / 2], served[served.size() * 95 / 100], served.back());
  std::printf("50 counters filing 200 bills each at once:\n");
  // Each of these parts starts a service of its own, so the bills filed above do not weigh on its
  // figures.
  fileTogether(false);
  fileTogether(true);
  healthUnderGuessing();
  return 0;
}
