// Floods and odd requests: bodies past the limit however they are sent, slow
// senders, bounded searches, foreign pages and hosts, paging, NUL, a full
// disk and a database that cannot be written.
#include "shared_service.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>

using namespace svctest;

namespace {

class Floods : public SharedService<Floods> {};

int connectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

struct Streamed {
  int status = 0;
  size_t sentBeforeAnswer = 0;
};

// Sends `head` and then body bytes (as chunks when `chunked`) up to `most`,
// reading as it goes, as a browser does: stops once the answer's status
// line is in or the connection ends.
Streamed streamBody(int port, const std::string &head, bool chunked, size_t most) {
  Streamed out;
  int fd = connectTo(port);
  if (fd < 0)
    return out;
  (void)!write(fd, head.data(), head.size());
  const std::string piece(64 * 1024, 'x');
  std::string frame = chunked ? "10000\r\n" + piece + "\r\n" : piece;
  std::string got;
  size_t sent = 0, at = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, static_cast<short>(POLLIN | (sent < most ? POLLOUT : 0)), 0};
    if (poll(&p, 1, 1000) <= 0)
      continue;
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[4096];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0)
        break;
      got.append(buf, static_cast<size_t>(n));
      if (got.find("\r\n") != std::string::npos)
        break;
    } else if (p.revents & POLLOUT) {
      ssize_t n = send(fd, frame.data() + at, frame.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0)
        break;
      at += static_cast<size_t>(n);
      sent += static_cast<size_t>(n);
      if (at == frame.size())
        at = 0;
    }
  }
  close(fd);
  if (got.rfind("HTTP/1.1 ", 0) == 0)
    out.status = std::stoi(got.substr(9, 3));
  out.sentBeforeAnswer = sent;
  return out;
}

// The binary run to its end with these arguments: exit status and output.
std::pair<int, std::string> runService(const std::string &args) {
  std::string out;
  FILE *p = popen((std::string(NURVO_SERVICE_BIN) + ' ' + args + " 2>&1").c_str(), "r");
  if (!p)
    return {-1, ""};
  char buf[512];
  while (fgets(buf, sizeof buf, p))
    out += buf;
  return {pclose(p), out};
}

// The file's "immutable" attribute; false when the filesystem has none.
bool setImmutable(const std::filesystem::path &file, bool on) {
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return ok;
}

std::string head(int port, const std::string &lines) {
  return lines + "Host: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
}

} // namespace

TEST_F(Floods, ABodyPastTheLimitIsRefusedBeforeItIsRead) {
  Shop shop = signUp(svc());
  const std::string start = "POST /api/products HTTP/1.1\r\nHost: 127.0.0.1:" +
                            std::to_string(svc().port()) +
                            "\r\nContent-Type: application/json\r\nAuthorization: Bearer " +
                            shop.access + "\r\n";
  const size_t most = 200u << 20;
  struct Case {
    const char *what;
    std::string head;
    bool chunked;
  } cases[] = {
      {"chunked", start + "Transfer-Encoding: chunked\r\n\r\n", true},
      {"with a length", start + "Content-Length: " + std::to_string(most) + "\r\n\r\n", false},
  };
  for (const auto &c : cases) {
    Streamed s = streamBody(svc().port(), c.head, c.chunked, most);
    EXPECT_EQ(s.status, 413) << c.what;
    EXPECT_LT(s.sentBeforeAnswer, 32u << 20) << c.what << ": the answer waited for the body";
  }
  EXPECT_EQ(svc().get("/api/products", shop.access).body["total"], 0) << "nothing was filed";
  // A chunked body within the limit is read as any other.
  Answer small = svc().rawRequest(
      "POST /api/products HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(svc().port()) +
      "\r\nContent-Type: application/json\r\nAuthorization: Bearer " + shop.access +
      "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
      "e\r\n{\"name\":\"Dolo\"\r\n1\r\n}\r\n0\r\n\r\n");
  EXPECT_EQ(small.status, 201) << small.raw;
}

TEST_F(Floods, SlowSendersAreCutAndHealthStillAnswers) {
  // More slow senders than the old pool had workers, each trickling an
  // endless head a byte at a time: the pace is what is under test.
  const int slow = 40;
  std::vector<int> fds;
  for (int i = 0; i < slow; ++i) {
    int fd = connectTo(svc().port());
    ASSERT_GE(fd, 0);
    const std::string start = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    ASSERT_EQ(write(fd, start.data(), start.size()), static_cast<ssize_t>(start.size()));
    fds.push_back(fd);
  }
  std::atomic<bool> trickling{true};
  std::thread pacer([&] {
    while (trickling) {
      for (int fd : fds)
        (void)!send(fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  });
  EXPECT_EQ(svc().get("/api/health").status, 200);

  // Every slow sender is cut: its connection ends, well before it would
  // have finished.
  size_t ended = 0;
  std::vector<bool> done(fds.size(), false);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (ended < fds.size() && std::chrono::steady_clock::now() < deadline) {
    for (size_t i = 0; i < fds.size(); ++i) {
      if (done[i])
        continue;
      pollfd p{fds[i], POLLIN, 0};
      char buf[256];
      if (poll(&p, 1, 0) > 0 && recv(fds[i], buf, sizeof buf, MSG_DONTWAIT) <= 0) {
        done[i] = true;
        ++ended;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  trickling = false;
  pacer.join();
  for (int fd : fds)
    close(fd);
  EXPECT_EQ(ended, fds.size());
  EXPECT_EQ(svc().get("/api/health").status, 200);
}

TEST_F(Floods, ASearchIsBoundedInWordsAndLength) {
  Shop shop = signUp(svc());
  auto search = [&](const std::string &q) {
    std::string query;
    for (char c : q)
      query += c == ' ' ? std::string("%20") : std::string(1, c);
    return svc().get("/api/medicine-master?q=" + query, shop.access);
  };
  std::string many;
  for (int i = 0; i < 300; ++i)
    many += "paracetamoll" + std::to_string(i) + ' ';
  for (const std::string &q : {many, std::string("paracetamol ") + std::string(120, 'x'),
                               std::string("a b c d e f g h i")}) {
    Answer a = search(q);
    EXPECT_EQ(a.status, 400) << q.substr(0, 40);
    EXPECT_EQ(a.body["fields"], json({"q"}));
  }
  EXPECT_EQ(search("dolo 650 tablet strip of fifteen mg").status, 200) << "eight words are a search";
}

TEST_F(Floods, ForeignPagesHostsAndPlainTextAreRefused) {
  const int port = svc().port();
  const std::string p = std::to_string(port);
  const std::string body = "{\"phone\":\"" + nextPhone() + "\"}";
  auto post = [&](const std::string &extra, const std::string &type) {
    return "POST /api/auth/signup-otp HTTP/1.1\r\n" + extra + "Content-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  };
  struct Case {
    const char *what;
    std::string request;
    int status;
  } cases[] = {
      {"another host", "GET /api/health HTTP/1.1\r\nHost: evil.example:" + p + "\r\nConnection: close\r\n\r\n", 421},
      {"another port", "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:1\r\nConnection: close\r\n\r\n", 421},
      {"no host", "GET /api/health HTTP/1.1\r\nConnection: close\r\n\r\n", 421},
      {"localhost", "GET /api/health HTTP/1.1\r\nHost: localhost:" + p + "\r\nConnection: close\r\n\r\n", 200},
      {"plain text", head(port, post("", "text/plain")) + body, 415},
      {"a form", head(port, post("", "application/x-www-form-urlencoded")) + body, 415},
      {"another site's page", head(port, post("Origin: http://evil.example\r\n", "application/json")) + body, 403},
      {"a page of no site", head(port, post("Origin: null\r\n", "application/json")) + body, 403},
      {"the service's own page", head(port, post("Origin: http://127.0.0.1:" + p + "\r\n", "application/json")) + body, 200},
  };
  for (const auto &c : cases) {
    Answer a = svc().rawRequest(c.request);
    EXPECT_EQ(a.status, c.status) << c.what << ": " << a.raw;
    if (c.status != 200) {
      EXPECT_TRUE(a.body.is_object() && !a.body["message"].get<std::string>().empty()) << c.what;
    }
  }
}

TEST_F(Floods, PagingOutOfRangeAndBytesAfterANulAreRefused) {
  Shop shop = signUp(svc());
  for (const char *page : {"99999999999999999", "9223372036854775807", "1000001"}) {
    Answer a = svc().get(std::string("/api/products?limit=1000&page=") + page, shop.access);
    EXPECT_EQ(a.status, 400) << page;
    EXPECT_EQ(a.body["fields"], json({"page"})) << page;
  }
  EXPECT_EQ(svc().get("/api/products?limit=1000&page=1000000", shop.access).body["products"], json::array());
  Answer nul = svc().sendText("POST", "/api/products", std::string("{\"name\":\"Dolo\"}\0{\"x\":1}", 23),
                              shop.access);
  EXPECT_EQ(nul.status, 400);
  EXPECT_EQ(nul.body["code"], "BAD_JSON");
  EXPECT_EQ(svc().get("/api/products", shop.access).body["total"], 0);
}

TEST(FloodsDisk, AFullDiskAndAnUnwritableDatabaseAreSaidSo) {
  ServiceProcess svc;
  ASSERT_TRUE(svc.waitLine("database: every acknowledged write is on the disk", 0).has_value())
      << "acknowledged writes are synced";
  Shop shop = signUp(svc);
  // No file of the service may grow: to SQLite the disk is full.
  rlimit before{};
  ASSERT_EQ(prlimit(svc.pid(), RLIMIT_FSIZE, nullptr, &before), 0);
  rlimit tiny{1, before.rlim_max};
  ASSERT_EQ(prlimit(svc.pid(), RLIMIT_FSIZE, &tiny, nullptr), 0);
  Answer full = svc.post("/api/products", {{"name", std::string(64 * 1024, 'x')}}, shop.access);
  EXPECT_EQ(full.status, 507) << full.raw;
  EXPECT_EQ(full.body["code"], "DISK_FULL");
  EXPECT_NE(full.raw.find("The service's disk is full"), std::string::npos) << full.raw;
  ASSERT_EQ(prlimit(svc.pid(), RLIMIT_FSIZE, &before, nullptr), 0);
  EXPECT_EQ(svc.post("/api/products", {{"name", "Dolo"}}, shop.access).status, 201) << "room again";

  // The database's files made unchangeable (root writes through modes).
  const std::vector<std::filesystem::path> files = {svc.dbFile(), svc.dbFile().string() + "-wal"};
  size_t frozen = 0;
  for (const auto &f : files)
    frozen += setImmutable(f, true);
  if (frozen == files.size()) {
    Answer locked = svc.post("/api/products", {{"name", "Pan 40"}}, shop.access);
    EXPECT_EQ(locked.status, 503) << locked.raw;
    EXPECT_EQ(locked.body["code"], "DB_NOT_WRITABLE");
    EXPECT_NE(locked.raw.find("The service cannot write its database"), std::string::npos) << locked.raw;
  }
  for (const auto &f : files)
    setImmutable(f, false);
  if (frozen != files.size())
    GTEST_SKIP() << "this filesystem cannot make a file unchangeable";
}

// The log removed under the running service: SQLite goes on writing to the
// removed file, so a write would vanish at the next start. It is refused.
TEST(FloodsDisk, AWriteWhoseLogIsGoneIsNotAcknowledged) {
  ServiceProcess svc;
  Shop shop = signUp(svc);
  ASSERT_EQ(svc.post("/api/products", {{"name", "Dolo"}}, shop.access).status, 201);
  ASSERT_TRUE(std::filesystem::remove(svc.dbFile().string() + "-wal"));
  Answer lost = svc.post("/api/products", {{"name", "Pan 40"}}, shop.access);
  EXPECT_EQ(lost.status, 503) << lost.raw;
  EXPECT_EQ(lost.body["code"], "DB_NOT_WRITABLE");
  EXPECT_NE(lost.raw.find("check that the database file is still in its place"), std::string::npos) << lost.raw;
  EXPECT_EQ(svc.get("/api/health").status, 200) << "reads still answer";
}

TEST(FloodsDisk, AStartOnAnUnreadableDatabaseNamesTheFile) {
  char tmpl[] = "/tmp/nurvo-svc-bad-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::filesystem::path dir = tmpl, db = dir / "shop.db";
  std::ofstream(db) << std::string(8192, 'z');
  auto [status, out] = runService("--port 0 --db " + db.string());
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find(db.string()), std::string::npos) << out;
  std::filesystem::remove_all(dir);
}
