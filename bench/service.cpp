// How fast the local service answers a 500-row page of realistic bills.
// Run: build-dir/service/service_bench [bills]   (default 2000 bills)
#include "service_process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace svctest;

namespace {

json bill(int n) {
  json lines = json::array();
  for (int i = 0; i < 8; ++i)
    lines.push_back({{"productId", "p" + std::to_string(n * 8 + i)},
                     {"name", "Paracetamol 650mg Tablet " + std::to_string(i)},
                     {"batch", "B" + std::to_string(1000 + i)},
                     {"expiry", "08/27"},
                     {"qty", 2},
                     {"packQty", 2},
                     {"free", 0},
                     {"mrp", 32.5},
                     {"rate", 29.1},
                     {"discount", 5},
                     {"gstRate", 5},
                     {"hsn", "30049099"},
                     {"total", 55.29}});
  return {{"invoiceId", "INV-" + std::to_string(n)},
          {"date", "2025-10-01"},
          {"customerName", "Walk-in"},
          {"customerPhone", "9876543210"},
          {"doctorName", "Dr Rao"},
          {"items", lines},
          {"subtotal", 442.32},
          {"discountTotal", 22.1},
          {"cgst", 10.5},
          {"sgst", 10.5},
          {"roundOff", -0.22},
          {"grandTotal", 441.0},
          {"paymentMode", "cash"},
          {"clientRef", "bench-" + std::to_string(n)}};
}

double ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char **argv) {
  int bills = argc > 1 ? std::atoi(argv[1]) : 2000;
  ServiceProcess svc;
  Shop shop = signUp(svc);
  for (int i = 0; i < bills; ++i)
    if (svc.post("/api/invoices", bill(i), shop.access).status != 201) {
      std::fprintf(stderr, "filing bill %d failed\n", i);
      return 1;
    }
  const int pages = (bills + 499) / 500;
  std::vector<double> times;
  size_t bytes = 0;
  httplib::Client cli("127.0.0.1", svc.port());
  httplib::Headers auth = {{"Authorization", "Bearer " + shop.access}};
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
  for (const auto &line : svc.lines())
    if (line.rfind("GET /api/invoices ", 0) == 0)
      served.push_back(std::atof(line.substr(line.rfind(' ') + 1).c_str()));
  std::sort(served.begin(), served.end());
  std::sort(times.begin(), times.end());
  std::printf("%d bills, %zu page reads of 500 (largest answer %.1f KiB, one kept-alive connection)\n",
              bills, times.size(), bytes / 1024.0);
  std::printf("round trip: median %.2f ms, p95 %.2f ms, max %.2f ms (target: under 50 ms)\n",
              times[times.size() / 2], times[times.size() * 95 / 100], times.back());
  if (!served.empty())
    std::printf("in the service: median %.0f ms, p95 %.0f ms, max %.0f ms\n",
                served[served.size() / 2], served[served.size() * 95 / 100], served.back());
  return 0;
}
