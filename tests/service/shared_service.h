// One running service for every test of a suite, and small file helpers:
//   class Floods : public SharedService<Floods> {};
#pragma once

#include "service_process.h"

#include <gtest/gtest.h>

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

} // namespace svctest
