// The books' readings over a year: 30,000 bills, 3,000 purchases and 2,000
// expenses and vouchers, filed through the service's own routes; then the
// trial balance, profit and loss, balance sheet, account balances, the vouchers
// of one month, a ledger's vouchers and the parties' balances for the year, each
// read ten times on a kept-alive connection, by the build of an earlier commit
// and by this one, each over its own year; and the old build's database read
// by this build, which must answer every reading byte for byte alike.
#include "service_process.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// Four lines of 2 at 59, GST 12% inside: 472, of it 50.57 GST. `goods` are
// the four medicines, the shop's own on its shelf without an MRP.
json bill(int n, int of, const std::vector<std::string> &goods) {
  static const char *ways[] = {"cash", "upi", "card", "credit"};
  json items = json::array();
  for (int i = 0; i < 4; i++)
    items.push_back({{"productId", goods[i]}, {"productName", "Medicine " + std::to_string(i)}, {"qty", 2}, {"price", 59},
                     {"costPrice", 41.3}, {"gstType", "include"}, {"gstRate", 12}});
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

struct Read {
  const char *name;
  std::string path;
  double aim;
};

const char *kYear = "startDate=2025-04-01&endDate=2026-03-31";

std::vector<Read> timedReads() {
  std::string year = kYear;
  return {
      {"trial balance", "/api/accounting/trial-balance?" + year, 500},
      {"profit and loss", "/api/accounting/pnl?" + year, 500},
      {"balance sheet", "/api/accounting/balance-sheet?" + year, 500},
      {"account balances", "/api/accounts/balances", 500},
      {"vouchers, a month", "/api/accounting/vouchers?startDate=2025-10-01&endDate=2025-10-31", 300},
      {"sales ledger", "/api/accounting/ledger-vouchers?ledger=sales&" + year, 500},
      {"a customer's ledger", "/api/accounting/ledger-vouchers?ledger=debtors&party=Customer%207&withAdvance=1&" + year, 500},
      {"party balances", "/api/accounting/party-balances?ledger=debtors&" + year, 500},
  };
}

// Every reading the two builds must answer alike, byte for byte.
std::vector<std::string> comparedReads() {
  std::vector<std::string> out;
  for (const auto &r : timedReads())
    out.push_back(r.path);
  const std::string half = "startDate=2025-10-01&endDate=2026-03-31";
  for (const char *p : {"startDate=2025-04-01&endDate=2025-04-30", "startDate=2026-02-01T00:00:00%2B05:30&endDate=2026-02-28",
                        "startDate=2025-12-15&endDate=2025-12-15&type=Receipt", "startDate=2025-07-01&endDate=2025-07-31&type=Purchase",
                        "startDate=2025-08-01&endDate=2025-08-31&ledger=creditors",
                        "startDate=2025-09-01&endDate=2025-09-30&ledger=exp:Electricity"})
    out.push_back(std::string("/api/accounting/vouchers?") + p);
  for (const char *l : {"sales", "debtors", "creditors", "purch", "gst-out", "gst-in", "exp:Electricity", "opening-diff",
                        "mode:wallet", "retained"})
    for (const std::string &when : {std::string(kYear), half})
      out.push_back("/api/accounting/ledger-vouchers?ledger=" + std::string(l) + "&" + when);
  for (const char *q : {"ledger=debtors&party=Customer%2042", "ledger=debtors&party=customer%2042&withAdvance=1",
                        "ledger=creditors&party=Supplier%203", "ledger=creditors&party=Party%201&withAdvance=1",
                        "ledger=debtors&party=Party%204&withAdvance=1"})
    out.push_back("/api/accounting/ledger-vouchers?" + std::string(q) + "&" + half);
  for (const char *l : {"debtors", "creditors"}) {
    out.push_back("/api/accounting/party-balances?ledger=" + std::string(l) + "&" + kYear);
    out.push_back("/api/accounting/party-balances?ledger=" + std::string(l) + "&" + half);
  }
  return out;
}

// The year filed through the service's routes from eight connections.
void fileYear(ServiceProcess &svc, const Shop &shop, int bills) {
  const int purchases = bills / 10, others = bills / 15;
  for (json a : {json{{"name", "Drawer"}, {"kind", "cash"}, {"openingBalance", 5000}, {"openingDate", "2025-04-01"}, {"isDefault", true}},
                 json{{"name", "Bank"}, {"kind", "bank"}, {"openingBalance", 90000}, {"openingDate", "2025-04-01"}, {"isDefault", true}}})
    svc.post("/api/accounts", a, shop.access);
  std::vector<std::string> goods;
  for (int i = 0; i < 4; i++)
    goods.push_back(svc.post("/api/products", {{"name", "Medicine " + std::to_string(i)}, {"category", "General"}}, shop.access)
                        .body["product"]["_id"]);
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
          body = bill(n, bills, goods);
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
  std::printf("  filed %d bills, %d purchases, %d expenses and vouchers in %.1f s%s\n", bills, purchases, others,
              ms(std::chrono::steady_clock::now() - t0) / 1000, failed ? " (some refused!)" : "");
}

// `started`, when given, is set to when the answer's first bytes came: the rest is the
// client taking in the body, which for a year's ledger of tens of megabytes is a good part.
std::string get(httplib::Client &cli, const std::string &token, const std::string &path,
                std::chrono::steady_clock::time_point *started = nullptr) {
  bool first = true;
  auto r = cli.Get(path, {{"Authorization", "Bearer " + token}}, [&](uint64_t, uint64_t) {
    if (first && started)
      *started = std::chrono::steady_clock::now();
    first = false;
    return true;
  });
  if (!r || r->status != 200) {
    std::fprintf(stderr, "%s failed: %s\n", path.c_str(), r ? std::to_string(r->status).c_str() : httplib::to_string(r.error()).c_str());
    std::exit(1);
  }
  return r->body;
}

double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Each timed reading's median over ten reads on a kept-alive connection, the whole answer
// taken in; and in `firstBytes`, the medians until its first bytes came.
std::vector<double> medians(ServiceProcess &svc, const std::string &token, std::vector<double> &firstBytes) {
  httplib::Client cli("127.0.0.1", svc.port());
  cli.set_read_timeout(std::chrono::seconds(60));
  std::vector<double> out;
  for (const auto &read : timedReads()) {
    std::vector<double> times, firsts;
    for (int i = 0; i < 10; i++) {
      auto s = std::chrono::steady_clock::now(), started = s;
      get(cli, token, read.path, &started);
      times.push_back(ms(std::chrono::steady_clock::now() - s));
      firsts.push_back(ms(started - s));
    }
    out.push_back(median(times));
    firstBytes.push_back(median(firsts));
  }
  return out;
}

} // namespace

// Run: books_bench OLD-SERVICE [bills]   (default 30000)
int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: books_bench OLD-SERVICE [bills]\n");
    return 2;
  }
  const std::string oldBin = argv[1];
  const int bills = argc > 2 ? std::atoi(argv[2]) : 30000;
  char tmpl[] = "/tmp/nurvo-books-bench-XXXXXX";
  if (!mkdtemp(tmpl))
    return 1;
  const std::string dir = tmpl, oldDb = dir + "/old.db";

  std::printf("old build, a fresh year:\n");
  std::vector<double> before, beforeFirst;
  std::vector<std::string> oldAnswers;
  std::string token;
  {
    ServiceProcess svc({"--db", oldDb}, {"NURVO_SERVICE_SYNC_NORMAL=1", "NURVO_SERVICE_ACCESS_TTL=7200"}, oldBin);
    Shop shop = signUp(svc);
    token = shop.access;
    fileYear(svc, shop, bills);
    before = medians(svc, token, beforeFirst);
    httplib::Client cli("127.0.0.1", svc.port());
    cli.set_read_timeout(std::chrono::seconds(60));
    for (const auto &path : comparedReads())
      oldAnswers.push_back(get(cli, token, path));
  }

  // The new build on the old build's database: it adds what it keeps at start, then must answer alike.
  {
    auto t0 = std::chrono::steady_clock::now();
    ServiceProcess svc({"--db", oldDb}, {"NURVO_SERVICE_SYNC_NORMAL=1", "NURVO_SERVICE_ACCESS_TTL=7200"});
    std::printf("new build on the old database: started (heads filled) in %.1f s\n",
                ms(std::chrono::steady_clock::now() - t0) / 1000);
    httplib::Client cli("127.0.0.1", svc.port());
    cli.set_read_timeout(std::chrono::seconds(60));
    std::vector<std::string> paths = comparedReads();
    int same = 0;
    for (size_t i = 0; i < paths.size(); i++) {
      if (get(cli, token, paths[i]) == oldAnswers[i])
        same++;
      else
        std::printf("  DIFFERS: %s\n", paths[i].c_str());
    }
    std::printf("  %d of %zu readings answered byte for byte as the old build did\n", same, paths.size());
    if (same != static_cast<int>(paths.size()))
      return 1;
  }
  std::filesystem::remove_all(dir);

  std::printf("new build, a fresh year:\n");
  std::vector<double> after, afterFirst;
  {
    ServiceProcess svc({}, {"NURVO_SERVICE_SYNC_NORMAL=1", "NURVO_SERVICE_ACCESS_TTL=7200"});
    Shop shop = signUp(svc);
    fileYear(svc, shop, bills);
    after = medians(svc, shop.access, afterFirst);
  }
  std::printf("  %-20s %10s %10s %8s\n", "median of 10", "old", "new", "aim");
  const auto reads = timedReads();
  for (size_t i = 0; i < reads.size(); i++)
    std::printf("  %-20s %7.1f ms %7.1f ms %5.0f ms%s\n", reads[i].name, before[i], after[i], reads[i].aim,
                after[i] <= reads[i].aim ? "" : "  (over the aim)");
  std::printf("  the same reads until the answer's first bytes came (the rest is this client taking in the body):\n");
  for (size_t i = 0; i < reads.size(); i++)
    std::printf("  %-20s %7.1f ms %7.1f ms\n", reads[i].name, beforeFirst[i], afterFirst[i]);
  return 0;
}
