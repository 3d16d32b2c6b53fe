/*
 * Runs the service as a child process on a temporary database and talks HTTP to it. The
 * constructor spawns the binary, a thread collects its standard output by line, and the port is
 * read from the line saying it listens; the destructor stops the process and removes the
 * directory. Those lines, guarded by one mutex, also carry the sign-up codes, so a caller takes a
 * line count before asking for a code and searches from there. Requests go through an HTTP client
 * or, for raw bytes, a plain socket.
 */
#include "service_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char **environ;

namespace svctest {

namespace {
std::atomic<int> gPhone{0};
}

ServiceProcess::ServiceProcess(std::vector<std::string> extraArgs,
                               std::vector<std::string> extraEnv,
                               const std::string &binary) {
  char tmpl[] = "/tmp/nurvo-svc-test-XXXXXX";
  if (!mkdtemp(tmpl))
    throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;

  // Port 0 lets the system pick a free port, so several services can run at once; the one chosen
  // is read from the output below.
  std::vector<std::string> args = {binary.empty() ? std::string(NURVO_SERVICE_BIN) : binary, "--port", "0", "--db",
                                   dbFile().string()};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  std::vector<char *> argv;
  // argv points into the strings of args, so args must not grow or change from here until the
  // spawn. The same holds for env and envp.
  for (auto &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env;
  for (char **e = environ; *e; ++e)
    env.emplace_back(*e);
  // The caller's first: the first of two same names is the one read.
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  env.emplace_back("NURVO_SERVICE_FAST_HASH=1");
  std::vector<char *> envp;
  for (auto &e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  int fds[2];
  if (pipe(fds) != 0)
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end has to go: while it is open the reader would see no end of
  // output after the service exits, and joining it would hang.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    throw std::runtime_error(std::string("cannot start ") + argv[0]);
  }
  pid_ = pid;
  outFd_ = fds[0];
  reader_ = std::thread([this] { readOutput(); });

  auto ready = waitLine("nurvo-service listening on http://127.0.0.1:", 0,
                        std::chrono::seconds(60));  // a ceiling for a busy machine
  // The destructor does not run for an object whose constructor throws, so the cleaning up is done
  // here. The thread above all must be joined, as destroying a joinable std::thread ends the
  // program.
  if (!ready) {
    // Leave nothing running behind the failed start.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    reader_.join();
    close(outFd_);
    outFd_ = -1;
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    throw std::runtime_error("the service did not start");
  }
  port_ = std::stoi(ready->substr(ready->rfind(':') + 1));
}

// The order matters: the exit of the process closes its end of the pipe, which lets the reader
// finish, and only then is the descriptor it reads from closed. The directory goes last, when the
// process no longer uses the database.
ServiceProcess::~ServiceProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (reader_.joinable())
    reader_.join();
  if (outFd_ >= 0)
    close(outFd_);
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void ServiceProcess::readOutput() {
  std::string pending;
  char buf[4096];
  for (;;) {
    ssize_t n = read(outFd_, buf, sizeof buf);
    if (n <= 0)
      break;
    pending.append(buf, static_cast<size_t>(n));
    size_t nl;
    // One read can hold several lines or part of one: "ab\ncd" stores "ab" and keeps "cd" for the
    // next read. Text still without a newline when the output ends is dropped.
    while ((nl = pending.find('\n')) != std::string::npos) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        lines_.push_back(pending.substr(0, nl));
      }
      cv_.notify_all();
      pending.erase(0, nl + 1);
    }
  }
  // Wakes the waiters at the end of output, so they give up at once instead of sitting out their
  // time.
  std::lock_guard<std::mutex> lock(mu_);
  ended_ = true;
  cv_.notify_all();
}

std::vector<std::string> ServiceProcess::lines() {
  std::lock_guard<std::mutex> lock(mu_);
  return lines_;
}

size_t ServiceProcess::lineCount() {
  std::lock_guard<std::mutex> lock(mu_);
  return lines_.size();
}

// Finds a line that starts with prefix at index from or later, so lines printed before the
// caller's action are passed over. The deadline is set once, and wake-ups for other lines do not
// extend it.
std::optional<std::string> ServiceProcess::waitLine(const std::string &prefix,
                                                    size_t from,
                                                    std::chrono::milliseconds within) {
  std::unique_lock<std::mutex> lock(mu_);
  auto deadline = std::chrono::steady_clock::now() + within;
  for (;;) {
    for (size_t i = from; i < lines_.size(); ++i)
      if (lines_[i].rfind(prefix, 0) == 0)
        return lines_[i];
    if (ended_ || cv_.wait_until(lock, deadline) == std::cv_status::timeout) {
      // A line may have been stored between the timeout and the lock being taken again, so the
      // lines are searched once more before giving up.
      for (size_t i = from; i < lines_.size(); ++i)
        if (lines_[i].rfind(prefix, 0) == 0)
          return lines_[i];
      return std::nullopt;
    }
  }
}

namespace {
Answer toAnswer(const httplib::Result &r) {
  Answer a;
  if (!r)
    return a;
  a.status = r->status;
  a.raw = r->body;
  a.contentType = r->get_header_value("Content-Type");
  a.retryAfter = r->get_header_value("Retry-After");
  // The false makes bad JSON a discarded value instead of an exception; it is then turned into
  // null, with the text still there in raw.
  a.body = json::parse(r->body, nullptr, false);
  if (a.body.is_discarded())
    a.body = nullptr;
  return a;
}
} // namespace

// The text is sent as it is, so a test can post broken JSON; GET and DELETE ignore it.
Answer ServiceProcess::sendText(const std::string &method, const std::string &path,
                                const std::string &text, const std::string &token,
                                const Extra &extra) {
  httplib::Client cli("127.0.0.1", port_);
  cli.set_read_timeout(std::chrono::seconds(20));
  httplib::Headers headers = {{"x-app", "pharmacy"}};
  for (const auto &[k, v] : extra)
    headers.emplace(k, v);
  if (!token.empty())
    headers.emplace("Authorization", "Bearer " + token);
  const char *type = "application/json";
  if (method == "GET")
    return toAnswer(cli.Get(path, headers));
  if (method == "DELETE")
    return toAnswer(cli.Delete(path, headers));
  if (method == "POST")
    return toAnswer(cli.Post(path, headers, text, type));
  if (method == "PUT")
    return toAnswer(cli.Put(path, headers, text, type));
  throw std::logic_error("method " + method);
}

Answer ServiceProcess::call(const std::string &method, const std::string &path,
                            const json *body, const std::string &token) {
  return sendText(method, path, body ? body->dump() : std::string(), token);
}

Answer ServiceProcess::callWith(const std::string &method, const std::string &path, const json *body,
                                const std::string &token, const Extra &extra) {
  return sendText(method, path, body ? body->dump() : std::string(), token, extra);
}

// Reads until the server closes the connection, so the bytes have to be a request after which it
// does. A non-empty from is the local address to connect from, and failing to bind it returns the
// blank answer.
Answer ServiceProcess::rawRequest(const std::string &bytes, const std::string &from) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  Answer a;
  if (!from.empty()) {
    sockaddr_in mine{};
    mine.sin_family = AF_INET;
    if (inet_pton(AF_INET, from.c_str(), &mine.sin_addr) != 1 || bind(fd, reinterpret_cast<sockaddr *>(&mine), sizeof mine) != 0) {
      close(fd);
      return a;
    }
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    close(fd);
    return a;
  }
  (void)!write(fd, bytes.data(), bytes.size());
  std::string got;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0)
    got.append(buf, static_cast<size_t>(n));
  close(fd);
  if (got.rfind("HTTP/1.1 ", 0) == 0)
    a.status = std::stoi(got.substr(9, 3));
  size_t split = got.find("\r\n\r\n");
  a.raw = split == std::string::npos ? "" : got.substr(split + 4);
  a.body = json::parse(a.raw, nullptr, false);
  if (a.body.is_discarded())
    a.body = nullptr;
  return a;
}

std::string nextPhone() {
  char buf[16];
  // For process 12345 the first number is 345 × 100000 + 1 = 34500001, padded to nine digits after
  // the leading 9: "9034500001". Processes whose last three digits differ get separate ranges, so
  // their numbers do not meet within the first 99999.
  std::snprintf(buf, sizeof buf, "9%09d", getpid() % 1000 * 100000 + ++gPhone);
  return buf;
}

std::string codeFor(ServiceProcess &svc, const std::string &phone, size_t from) {
  auto line = svc.waitLine("code for " + phone + ": ", from);
  if (!line)
    return {};
  return line->substr(line->rfind(' ') + 1);
}

Shop signUp(ServiceProcess &svc, const std::string &shopName) {
  Shop shop;
  shop.phone = nextPhone();
  shop.password = "secret-" + shop.phone;
  // Taken before the request, since the code may be printed before the answer arrives; counting
  // afterwards could skip its line.
  size_t from = svc.lineCount();
  if (svc.post("/api/auth/signup-otp", {{"phone", shop.phone}}).status != 200)
    throw std::runtime_error("signup-otp refused");
  std::string code = codeFor(svc, shop.phone, from);
  if (svc.post("/api/auth/verify-signup-otp", {{"phone", shop.phone}, {"otp", code}})
          .status != 200)
    throw std::runtime_error("verify refused");
  Answer a = svc.post("/api/auth/signup", {{"name", "Owner " + shop.phone},
                                           {"shopName", shopName},
                                           {"phone", shop.phone},
                                           {"password", shop.password},
                                           {"email", "shop@example.in"},
                                           {"address", "1 Market Road"},
                                           {"gstin", ""},
                                           {"drugLicense", "DL-1"},
                                           {"app", "pharmacy"}});
  if (a.status != 201)
    throw std::runtime_error("signup refused: " + a.raw);
  shop.access = a.body["accessToken"];
  shop.refresh = a.body["refreshToken"];
  shop.user = a.body["user"];
  return shop;
}

} // namespace svctest
