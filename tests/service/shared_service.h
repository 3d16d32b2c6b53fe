// One running service for every test of a suite, and small file helpers:
//   class Floods : public SharedService<Floods> {};
#pragma once

#include "service_process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace svctest {

template <class Suite>
class SharedService : public ::testing::Test {
protected:
  static void SetUpTestSuite() { svc_ = new ServiceProcess(); }
  static void TearDownTestSuite() {
    delete svc_;
    svc_ = nullptr;
  }
  ServiceProcess &svc() { return *svc_; }
  static inline ServiceProcess *svc_ = nullptr;
};

// A day counted from today in India ("YYYY-MM-DD").
inline std::string istDay(int days) {
  const std::time_t t = std::time(nullptr) + 19800 + static_cast<std::time_t>(days) * 86400;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char b[16];
  std::strftime(b, sizeof b, "%Y-%m-%d", &tm);
  return b;
}

// A change or delete of a document names the copy it was worked from: the
// `updatedAt` of the record at `path` as it stands now.
inline std::string versionOf(ServiceProcess &svc, const std::string &path, const std::string &token) {
  const json read = svc.get(path, token).body;
  if (read.is_object())
    for (const auto &[key, value] : read.items())
      if (value.is_object() && value.contains("updatedAt"))
        return value["updatedAt"].get<std::string>();
  return "";
}
// `body` naming that version, for a PUT to `path`.
inline json versioned(ServiceProcess &svc, const std::string &path, const std::string &token, json body) {
  body["updatedAt"] = versionOf(svc, path, token);
  return body;
}
// `path` with that version asked, for a DELETE.
inline std::string atVersion(ServiceProcess &svc, const std::string &path, const std::string &token) {
  return path + "?updatedAt=" + versionOf(svc, path, token);
}

// A medicine on the shelf of the business in use, for a bill's line to name:
// its id, put on the first time the name is asked. It carries no MRP: the
// shop's own goods, sold at the shop's price.
inline std::string onShelf(ServiceProcess &svc, const std::string &token, const std::string &name) {
  const json list = svc.get("/api/products?limit=1000", token).body.value("products", json::array());
  for (const auto &p : list)
    if (p.value("name", "") == name)
      return p.value("_id", "");
  Answer a = svc.post("/api/products", {{"name", name}, {"category", "General"}}, token);
  EXPECT_EQ(a.status, 201) << a.raw;
  return a.body.contains("product") && a.body["product"].is_object() ? a.body["product"].value("_id", "") : "";
}

inline std::string fileBytes(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A bill stated by its figures alone, given the one line of goods they come
// to: worth its total less its round-off and charges, before its discount, at
// the GST slab its `gst` makes of it (inside the rate), its taxable value and
// GST stated where it names none; the goods a general item on the shop's
// shelf. A bill with lines is left as it is: the service works its figures
// from them.
inline json sold(ServiceProcess &svc, const std::string &token, json bill) {
  if (bill.contains("items") && bill["items"].is_array() && !bill["items"].empty())
    return bill;
  auto num = [&](const char *k) { return bill.contains(k) && bill[k].is_number() ? bill[k].get<double>() : 0.0; };
  double charges = 0;
  if (bill.contains("charges") && bill["charges"].is_array())
    for (const auto &c : bill["charges"])
      charges += c.value("amount", 0.0);
  const double value = num("grandTotal") - num("roundOff") - charges + num("discount");
  if (std::abs(value) < 0.005)
    return bill;
  const double goods = value - num("discount"), tax = num("gst");
  double slab = 0;
  for (double s : {0.0, 0.25, 3.0, 5.0, 12.0, 18.0, 28.0, 40.0})
    if (std::abs(goods - tax) > 0.005 && std::abs(tax / (goods - tax) * 100 - s) < std::abs(tax / (goods - tax) * 100 - slab))
      slab = s;
  json line = {{"productName", "Sundries"}, {"qty", 1}, {"price", std::abs(value)}, {"total", value},
               {"gstType", slab > 0 ? "include" : "na"}, {"gstRate", slab > 0 ? json(slab) : json("")}};
  if (value < 0)
    line["returned"] = true;
  // An opening balance is money owed from before: no goods behind it.
  if (bill.value("docType", "") != "OPENING")
    line["productId"] = onShelf(svc, token, "Sundries");
  bill["items"] = json::array({line});
  // A correction stating its total alone states its taxable value and GST with it.
  if (!bill.contains("subtotal") && num("discount") == 0 && charges == 0)
    bill["subtotal"] = value - tax;
  if (!bill.contains("gst"))
    bill["gst"] = tax;
  return bill;
}

} // namespace svctest
