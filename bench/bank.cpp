// A year's bank statement against a year of books: 30,000 bills and 2,000
// expenses filed through the service's own routes, then a statement of 3,000
// lines brought in and matched, and the ageing of dues as at today.
// Run: build-dir/bench/bank_bench [bills]   (default 30000)
#include "service_process.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace svctest;

namespace {

// Day n of `of`, spread over 1 April 2025 to 31 March 2026; bank form when asked.
std::string dayOf(int n, int of, bool bankForm = false) {
  // The months run from April, so index 0 is April's 30 days and index 10 is February's 28; the
  // twelve add up to 365, the span n is scaled to.
  static const int lengths[] = {30, 31, 30, 31, 31, 30, 31, 30, 31, 31, 28, 31};
  // n must lie in 0 to of - 1, which keeps d in 0 to 364 and the loop inside the table. With n
  // 15,000 of 30,000, d is 182; five months take 153 of it and leave 29, which is 30 September
  // 2025.
  int d = static_cast<int>(static_cast<long>(n) * 365 / of);
  int m = 0;
  while (d >= lengths[m]) {
    d -= lengths[m];
    m++;
  }
  // Indexes 0 to 8 are April to December 2025, and 9 to 11 are January to March 2026: an m of 9
  // gives (9 + 3) % 12 + 1, month 1.
  int y = m < 9 ? 2025 : 2026, month = (m + 3) % 12 + 1;
  char out[48];
  if (bankForm)
    std::snprintf(out, sizeof out, "%02d/%02d/%04d", d + 1, month, y);
  else
    std::snprintf(out, sizeof out, "%04d-%02d-%02d", y, month, d + 1);
  return out;
}

// The total depends on the bill's number alone, so the statement can work out again the sum a bill
// was filed with. Totals run from 120.00 to 3,019.99; bill 1 comes to 120 + 37 + 0.01, or 157.01.
double billTotal(int n) { return 120 + (n * 37) % 2900 + (n % 100) / 100.0; }

double ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

} // namespace

int main(int argc, char **argv) {
  const int bills = argc > 1 ? std::atoi(argv[1]) : 30000;
  const int expenses = bills / 15, lines = bills / 10;
  // The order matters: a bill is paid by ways[n % 4], so card bills are those with n % 4 equal to
  // 1, and the statement picks its credits by that.
  static const char *ways[] = {"cash", "card", "upi", "credit"};
  ServiceProcess svc({}, {"NURVO_SERVICE_SYNC_NORMAL=1"});
  Shop shop = signUp(svc);
  svc.post("/api/accounts", {{"name", "Drawer"}, {"kind", "cash"}, {"openingBalance", 5000}, {"openingDate", "2025-04-01"}, {"isDefault", true}}, shop.access);
  Answer bank = svc.post("/api/accounts", {{"name", "Bank"}, {"kind", "bank"}, {"openingBalance", 90000}, {"openingDate", "2025-04-01"},
                                           {"isDefault", true}}, shop.access);
  const std::string bankId = bank.body["account"]["_id"];

  // What the bills sell: the shop's own goods, on its shelf without an MRP.
  const std::string goods =
      svc.post("/api/products", {{"name", "Sundries"}, {"category", "General"}}, shop.access).body["product"]["_id"];

  const int total = bills + expenses;
  // The eight threads draw numbers from next, so no bill or expense is sent twice. A request with
  // no answer or a status other than 201 adds to failed, and the filing goes on.
  std::atomic<int> next{0}, failed{0};
  auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < 8; c++)
    threads.emplace_back([&] {
      httplib::Client cli("127.0.0.1", svc.port());
      cli.set_read_timeout(std::chrono::seconds(60));
      httplib::Headers auth = {{"Authorization", "Bearer " + shop.access}};
      for (int n; (n = next++) < total;) {
        std::string path = "/api/invoices";
        json body;
        if (n < bills)
          body = {{"date", dayOf(n, bills)}, {"customerName", "Customer " + std::to_string(n % 300)},
                  {"customerPhone", "98" + std::to_string(10000000 + n % 300)}, {"grandTotal", billTotal(n)},
                  {"paymentMethod", ways[n % 4]},
                  {"items", {{{"productId", goods}, {"productName", "Sundries"}, {"qty", 1}, {"price", billTotal(n)}}}}};
        else {
          // Expenses count from 0 again so that their dates cover the whole year too. With 30,000
          // bills, n 30,005 is expense 5: 55, paid by bank.
          int e = n - bills;
          path = "/api/expenses";
          body = {{"title", "Charges"}, {"category", "Other"}, {"amount", 50 + e % 400}, {"paymentMethod", e % 2 ? "bank" : "cash"},
                  {"date", dayOf(e, expenses)}};
        }
        auto r = cli.Post(path, auth, body.dump(), "application/json");
        if (!r || r->status != 201)
          ++failed;
      }
    });
  // The statement is sent after every thread is done, since its lines can be matched just with
  // bills already in the books.
  for (auto &t : threads)
    t.join();
  std::printf("filed %d bills and %d expenses in %.1f s%s\n", bills, expenses,
              ms(std::chrono::steady_clock::now() - t0) / 1000, failed ? " (some refused!)" : "");

  // The bank's year: two lines of three are card bills the books hold, the rest charges they do not.
  json statement = json::array();
  for (int i = 0; i < lines; i++) {
    if (i % 3 < 2) {
      // lines is a tenth of bills, so i * 4 stays below bills and no two lines name the same bill.
      // For i 600 of 3,000 this gives 2 + 2,400, and the next step turns 2,402 into 2,401.
      int n = (i * 10 / lines) + (i * 4) % bills;
      n = n - n % 4 + 1; // a card bill
      // Day and sum come from the same functions and number as the filed bill, so the two agree.
      // The sum goes as text with six decimals: bill 2,401 is "1957.010000".
      statement.push_back({{"date", dayOf(n, bills, true)}, {"description", "POS SETTLEMENT " + std::to_string(n)},
                           {"credit", std::to_string(billTotal(n))}, {"debit", ""}});
    } else {
      // No filed expense has this amount: those are whole sums from 50 to 449.
      statement.push_back({{"date", dayOf(i, lines, true)}, {"description", "SMS CHARGES " + std::to_string(i)},
                           {"debit", "11.80"}, {"credit", ""}});
    }
  }
  httplib::Client cli("127.0.0.1", svc.port());
  cli.set_read_timeout(std::chrono::seconds(120));
  httplib::Headers auth = {{"Authorization", "Bearer " + shop.access}};
  // The timed span takes in writing the lines out as JSON as well as the request and its answer.
  auto s = std::chrono::steady_clock::now();
  auto r = cli.Post("/api/accounts/" + bankId + "/statement", auth, json{{"lines", statement}}.dump(), "application/json");
  double took = ms(std::chrono::steady_clock::now() - s);
  if (!r || r->status != 200) {
    std::fprintf(stderr, "the statement was refused\n");
    return 1;
  }
  json got = json::parse(r->body);
  std::printf("  statement of %d lines: %.0f ms (aim: under 2000 ms) — %d in, %d matched by themselves\n", lines, took,
              got["inserted"].get<int>(), got["matched"].get<int>());

  std::vector<double> times;
  for (int i = 0; i < 5; i++) {
    auto a = std::chrono::steady_clock::now();
    auto g = cli.Get("/api/accounting/ageing", auth);
    times.push_back(ms(std::chrono::steady_clock::now() - a));
    if (!g || g->status != 200) {
      std::fprintf(stderr, "the ageing failed\n");
      return 1;
    }
  }
  // Once sorted, the five times have their median at index 2 and the slowest at the end.
  std::sort(times.begin(), times.end());
  std::printf("  ageing as at today: median %.0f ms, slowest %.0f ms (aim: under 500 ms)\n", times[times.size() / 2], times.back());
  // This reading is timed once and its status decides the exit code; a refused statement or a
  // failed ageing has already ended the run with 1.
  auto a = std::chrono::steady_clock::now();
  auto g = cli.Get("/api/accounts/" + bankId + "/statement", auth);
  std::printf("  the statement read back whole: %.0f ms\n", ms(std::chrono::steady_clock::now() - a));
  return g && g->status == 200 ? 0 : 1;
}
