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

inline std::string fileBytes(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

} // namespace svctest
