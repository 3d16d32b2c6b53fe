// Starts the real nurvo-service on a free loopback port with a fresh
// database, keeps every line it prints, and talks JSON to it over HTTP.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace svctest {

using json = nlohmann::json;

struct Answer {
  int status = 0;
  json body;           // null when the answer was not JSON
  std::string raw;
  std::string contentType;
  std::string retryAfter; // the Retry-After header, when sent
};

class ServiceProcess {
public:
  // extraArgs go after --port/--db (a second --db wins); extraEnv are
  // "NAME=value"; binary is another build of the service, else this one.
  explicit ServiceProcess(std::vector<std::string> extraArgs = {},
                          std::vector<std::string> extraEnv = {},
                          const std::string &binary = {});
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess &) = delete;
  ServiceProcess &operator=(const ServiceProcess &) = delete;

  int port() const { return port_; }
  int pid() const { return pid_; }
  const std::filesystem::path &dir() const { return dir_; }
  std::filesystem::path dbFile() const { return dir_ / "service.db"; }

  // Every line printed so far.
  std::vector<std::string> lines();
  size_t lineCount();
  // The first line at or after `from` that begins with `prefix`.
  std::optional<std::string> waitLine(const std::string &prefix, size_t from,
                                      std::chrono::milliseconds within =
                                          std::chrono::seconds(5));

  using Extra = std::vector<std::pair<std::string, std::string>>;
  Answer call(const std::string &method, const std::string &path,
              const json *body = nullptr, const std::string &token = {});
  // A request carrying headers of its own besides the sign-in.
  Answer callWith(const std::string &method, const std::string &path, const json *body,
                  const std::string &token, const Extra &extra);
  Answer get(const std::string &path, const std::string &token = {}) {
    return call("GET", path, nullptr, token);
  }
  Answer post(const std::string &path, const json &body, const std::string &token = {}) {
    return call("POST", path, &body, token);
  }
  Answer put(const std::string &path, const json &body, const std::string &token = {}) {
    return call("PUT", path, &body, token);
  }
  Answer del(const std::string &path, const std::string &token = {}) {
    return call("DELETE", path, nullptr, token);
  }
  // Exactly these bytes on a new connection, from the loopback address
  // `from` (any of 127.0.0.0/8) when given; the answer's status and body.
  Answer rawRequest(const std::string &bytes, const std::string &from = {});
  // A body sent as is (not JSON-encoded).
  Answer sendText(const std::string &method, const std::string &path,
                  const std::string &text, const std::string &token = {},
                  const Extra &extra = {});

private:
  void readOutput();

  std::filesystem::path dir_;
  int pid_ = -1;
  int outFd_ = -1;
  int port_ = 0;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  bool ended_ = false;
};

// A shop signed up through the real code path: code from the console,
// verified, then the account made.
struct Shop {
  std::string phone;
  std::string password;
  std::string access;
  std::string refresh;
  json user;
};

std::string nextPhone();
Shop signUp(ServiceProcess &svc, const std::string &shopName = "Test Medicals");
// The code the service printed for this phone at or after line `from`.
std::string codeFor(ServiceProcess &svc, const std::string &phone, size_t from);

} // namespace svctest
