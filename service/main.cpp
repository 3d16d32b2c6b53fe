// nurvo-service --port P [--host 127.0.0.1] --db FILE [--web DIR]
//               [--master FILE.tsv.gz] [--access-ttl SECONDS]
//               [--wait-unit-ms MS] [--few-rows N]
#include "connections.hpp"
#include "service.hpp"
#include "util.hpp"

#include <sodium.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace {

int usage(const std::string &why) {
  std::cerr << "nurvo-service: " << why << "\n"
            << "usage: nurvo-service --port P [--host 127.0.0.1] --db FILE "
               "[--web DIR] [--master FILE.tsv.gz] [--access-ttl SECONDS] "
               "[--wait-unit-ms MS] [--door-per-address N] [--door-per-phone N] [--door-per-store N] "
               "[--few-rows N] [--updates DIR] [--clock FILE]\n";
  return 2;
}

bool wholeNumber(const std::string &s, int64_t lo, int64_t hi, int64_t &out) {
  if (s.empty() || s.size() > 12 || s.find_first_not_of("0123456789") != std::string::npos)
    return false;
  out = std::stoll(s);
  return out >= lo && out <= hi;
}

bool loopback(const std::string &host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

} // namespace

int main(int argc, char **argv) {
  if (sodium_init() < 0) {
    std::cerr << "nurvo-service: libsodium could not start\n";
    return 1;
  }
  // Page answers are around a megabyte each: keep freed memory in the heap
  // for the next one instead of handing it back and faulting it in again.
  mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
  // The database is one lock anyway; a shared heap stays warm.
  mallopt(M_ARENA_MAX, 2);

  svc::Config cfg;
  std::string updatesDir;
  bool havePort = false;
  if (const char *ttl = std::getenv("NURVO_SERVICE_ACCESS_TTL")) {
    int64_t n;
    if (!wholeNumber(ttl, 1, 365LL * 24 * 3600, n))
      return usage("NURVO_SERVICE_ACCESS_TTL must be a number of seconds");
    cfg.accessTtlSec = n;
  }
  if (const char *fast = std::getenv("NURVO_SERVICE_FAST_HASH"))
    svc::setFastHash(std::string(fast) == "1");

  for (int i = 1; i < argc; ++i) {
    std::string opt = argv[i];
    if (i + 1 >= argc)
      return usage(opt + " needs a value");
    std::string val = argv[++i];
    int64_t n;
    if (opt == "--port") {
      if (!wholeNumber(val, 0, 65535, n))
        return usage("--port must be a port number");
      cfg.port = static_cast<int>(n);
      havePort = true;
    } else if (opt == "--host") {
      cfg.host = val;
    } else if (opt == "--db") {
      cfg.dbFile = val;
    } else if (opt == "--web") {
      std::error_code ec;
      auto dir = std::filesystem::canonical(val, ec);
      if (ec || !std::filesystem::is_directory(dir))
        return usage("--web " + val + " is not a folder");
      cfg.webDir = dir;
    } else if (opt == "--updates") {
      // The update feed and its packages (scripts/publish-update.sh writes them).
      std::error_code ec;
      auto dir = std::filesystem::canonical(val, ec);
      if (ec || !std::filesystem::is_directory(dir))
        return usage("--updates " + val + " is not a folder");
      updatesDir = dir.string();
    } else if (opt == "--master") {
      std::error_code ec;
      if (!std::filesystem::is_regular_file(val, ec))
        return usage("--master " + val + " is not a file");
      cfg.masterFile = val;
    } else if (opt == "--access-ttl") {
      if (!wholeNumber(val, 1, 365LL * 24 * 3600, n))
        return usage("--access-ttl must be a number of seconds");
      cfg.accessTtlSec = n;
    } else if (opt == "--wait-unit-ms") {
      // Tests make the sign-in waits short instead of waiting minutes.
      if (!wholeNumber(val, 1, 1000, n))
        return usage("--wait-unit-ms must be a number of milliseconds from 1 to 1000");
      cfg.waitUnitMs = n;
    } else if (opt == "--door-per-address" || opt == "--door-per-phone" || opt == "--door-per-store") {
      // Tests plant small limits on the storefront's checkouts and sign-ups.
      if (!wholeNumber(val, 1, 1000000, n))
        return usage(opt + " must be a number from 1 to 1000000");
      (opt == "--door-per-address" ? cfg.doorPerAddress : opt == "--door-per-phone" ? cfg.doorPerPhone : cfg.doorPerStore) = n;
    } else if (opt == "--clock") {
      // Tests set the service's day in this file and move it on.
      svc::setClockFile(val);
    } else if (opt == "--few-rows") {
      // Tests set 0 so that a small ledger is read the way a year's is.
      if (!wholeNumber(val, 0, 1000000, n))
        return usage("--few-rows must be a number of vouchers from 0 to 1000000");
      cfg.fewRows = static_cast<size_t>(n);
    } else {
      return usage("unknown option " + opt);
    }
  }
  if (!havePort)
    return usage("--port is required");
  if (cfg.dbFile.empty())
    return usage("--db is required");
  if (!loopback(cfg.host))
    return usage("--host must be a loopback address; this service is for this machine only");

  // Ctrl+C and SIGTERM stop the server cleanly, from a thread of their own.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  // A file grown past the size allowed is a full disk to SQLite, and is
  // answered as one, not the end of the service.
  std::signal(SIGXFSZ, SIG_IGN);

  try {
    // The code digests' key lives beside the database, not in it: a copy of
    // the database alone gives no code away.
    cfg.key = svc::loadOrMakeKey(cfg.dbFile + ".key");
    // Only the benchmark's before-and-after comparison turns durability off.
    const char *lax = std::getenv("NURVO_SERVICE_SYNC_NORMAL");
    const bool durable = !(lax && std::string(lax) == "1");
    svc::Db db(cfg.dbFile, durable);
    svc::Console console;
    console.line(durable ? "database: every acknowledged write is on the disk (the log synced before each answer)"
                         : "database: commits not waited for, for comparison only");
    svc::Service service(db, cfg, console);
    httplib::Server server;
    // Enough workers that sign-ins waiting on the password threads leave
    // plenty for reads; a head must be in within 5 s and a body within 10.
    server.new_task_queue = [] {
      return new svc::Workers(48, std::chrono::seconds(5), std::chrono::seconds(10));
    };
    service.install(server);
    if (!updatesDir.empty())
      server.set_mount_point("/pharmacy/updates", updatesDir);

    int port = cfg.port;
    if (port == 0)
      port = server.bind_to_any_port(cfg.host);
    else if (!server.bind_to_port(cfg.host, port))
      port = -1;
    if (port <= 0) {
      std::cerr << "nurvo-service: cannot listen on " << cfg.host << ':' << cfg.port << "\n";
      return 1;
    }
    service.setPort(port);
    svc::widenBacklog(port);
    std::atomic<bool> listenEnded{false};
    std::thread stopper([&] {
      int sig = 0;
      sigwait(&stopSignals, &sig);
      // A stop asked before the server runs would be lost: wait for it.
      while (!server.is_running() && !listenEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      server.stop();
    });
    console.line("nurvo-service listening on http://" + cfg.host + ':' +
                 std::to_string(port));
    server.listen_after_bind();
    listenEnded = true;
    // Ended by something other than a signal: wake the waiting thread.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
  } catch (const std::exception &e) {
    std::cerr << "nurvo-service: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
