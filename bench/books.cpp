// The books' readings over a year: 30,000 bills, 3,000 purchases and 2,000
// expenses and vouchers, filed through the service's own routes; then the
// trial balance, profit and loss, balance sheet, account balances, the vouchers
// of one month, a ledger's vouchers and the parties' balances for the year, each
// read ten times on a kept-alive connection.
// Run: build-dir/bench/books_bench [bills]   (default 30000)
#include "service_process.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace svctest;

namespace {

std::string dayOf(int n, int of) {
  // Spread over 1 April 2025 to 31 March 2026.
  static const int lengths[] = {30, 31, 30, 31, 31, 30, 31, 30, 31, 31, 28, 31};
  int d = static_cast<int>(static_cast<long>(n) * 365 / of);
  int m = 0;
  while (d >= lengths[m]) {
    d -= lengths[m];
    m++;
  }
  char out[48];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d", m < 9 ? 2025 : 2026, (m + 3) % 12 + 1, d + 1);
  return out;
}

json bill(int n, int of) {
  static const char *ways[] = {"cash", "upi", "card", "credit"};
  json items = json::array();
  for (int i = 0; i < 4; i++)
    items.push_back({{"productName", "Medicine " + std::to_string(i)}, {"qty", 2}, {"price", 59}, {"costPrice", 41.3}});
  return {{"date", dayOf(n, of)}, {"customerName", "Customer " + std::to_string(n % 300)}, {"items", items},
          {"grandTotal", 472}, {"gst", 50.57}, {"paymentMethod", ways[n % 4]}};
}

json purchase(int n, int of) {
  return {{"vendorName", "Supplier " + std::to_string(n % 20)}, {"billNo", "S" + std::to_string(n)},
          {"billDate", dayOf(n, of)}, {"grandTotal", 11200}, {"taxAmount", 1200}, {"paidAmount", 5000},
          {"payments", json::array({{{"method", "bank"}, {"amount", 5000}}})}};
}

json expenseOrVoucher(int n, int of, std::string &path) {
  if (n % 2) {
    path = "/api/expenses";
    return {{"title", "Electricity"}, {"category", "Electricity"}, {"amount", 1180}, {"gst", true}, {"gstAmount", 180},
            {"paymentMethod", "cash"}, {"date", dayOf(n, of)}};
  }
  path = "/api/payments";
  return {{"direction", n % 4 ? "given" : "received"}, {"partyName", "Party " + std::to_string(n % 30)},
          {"amount", 700}, {"method", "upi"}, {"date", dayOf(n, of)}};
}

double ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

} // namespace

int main(int argc, char **argv) {
  const int bills = argc > 1 ? std::atoi(argv[1]) : 30000;
  const int purchases = bills / 10, others = bills / 15;
  ServiceProcess svc({}, {"NURVO_SERVICE_SYNC_NORMAL=1"});
  Shop shop = signUp(svc);
  for (json a : {json{{"name", "Drawer"}, {"kind", "cash"}, {"openingBalance", 5000}, {"openingDate", "2025-04-01"}, {"isDefault", true}},
                 json{{"name", "Bank"}, {"kind", "bank"}, {"openingBalance", 90000}, {"openingDate", "2025-04-01"}, {"isDefault", true}}})
    svc.post("/api/accounts", a, shop.access);

  const int total = bills + purchases + others;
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
          body = bill(n, bills);
        else if (n < bills + purchases) {
          path = "/api/purchases";
          body = purchase(n - bills, purchases);
        } else
          body = expenseOrVoucher(n - bills - purchases, others, path);
        auto r = cli.Post(path, auth, body.dump(), "application/json");
        if (!r || r->status != 201)
          ++failed;
      }
    });
  for (auto &t : threads)
    t.join();
  std::printf("filed %d bills, %d purchases, %d expenses and vouchers in %.1f s%s\n", bills, purchases, others,
              ms(std::chrono::steady_clock::now() - t0) / 1000, failed ? " (some refused!)" : "");

  const char *year = "startDate=2025-04-01&endDate=2026-03-31";
  struct Read {
    const char *name;
    std::string path;
    double aim;
  };
  const Read reads[] = {
      {"trial balance", std::string("/api/accounting/trial-balance?") + year, 500},
      {"profit and loss", std::string("/api/accounting/pnl?") + year, 500},
      {"balance sheet", std::string("/api/accounting/balance-sheet?") + year, 500},
      {"account balances", "/api/accounts/balances", 500},
      {"vouchers, a month", "/api/accounting/vouchers?startDate=2025-10-01&endDate=2025-10-31", 300},
      {"sales ledger", std::string("/api/accounting/ledger-vouchers?ledger=sales&") + year, 500},
      {"a customer's ledger", std::string("/api/accounting/ledger-vouchers?ledger=debtors&party=Customer%207&withAdvance=1&") + year, 500},
      {"party balances", std::string("/api/accounting/party-balances?ledger=debtors&") + year, 500},
  };
  httplib::Client cli("127.0.0.1", svc.port());
  cli.set_read_timeout(std::chrono::seconds(60));
  httplib::Headers auth = {{"Authorization", "Bearer " + shop.access}};
  for (const auto &[name, path, aim] : reads) {
    std::vector<double> times;
    for (int i = 0; i < 10; i++) {
      auto s = std::chrono::steady_clock::now();
      auto r = cli.Get(path, auth);
      times.push_back(ms(std::chrono::steady_clock::now() - s));
      if (!r || r->status != 200) {
        std::fprintf(stderr, "%s failed: %s\n", name, r ? std::to_string(r->status).c_str() : httplib::to_string(r.error()).c_str());
        return 1;
      }
    }
    std::sort(times.begin(), times.end());
    std::printf("  %-20s median %6.1f ms, slowest %6.1f ms (aim: under %.0f ms)\n", name, times[times.size() / 2],
                times.back(), aim);
  }
  return 0;
}
