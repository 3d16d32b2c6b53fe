/*
 * Runs the server's connections on a fixed set of threads and cuts off those that take too long.
 * enqueue works out which socket a job is for and queues both; a worker then registers the
 * connection with a deadline, and a watcher thread shuts it once that passes. While the job runs,
 * headIn, bodyIn and answered move the deadline, finding their connection through a thread-local.
 * `mu_` guards the queue, the held sockets and the deadlines.
 */
#include "connections.hpp"
#include "util.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace svc {

namespace {

// Set by work() around each job. On any other thread the pool is null and the static calls do
// nothing.
struct Current {
  Workers *pool = nullptr;
  void *conn = nullptr;
};
thread_local Current tCurrent;

// A steady clock, so a change of the system's time neither cuts a connection nor spares one.
int64_t steadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

Workers::Workers(size_t threads, std::chrono::milliseconds headLimit,
                 std::chrono::milliseconds bodyLimit)
    : headLimit_(headLimit), bodyLimit_(bodyLimit) {
  for (size_t i = 0; i < threads; ++i)
    threads_.emplace_back([this] { work(); });
  watcher_ = std::thread([this] { watch(); });
}

Workers::~Workers() { shutdown(); }

// Looks for the one connected socket whose inode is not yet held; the caller holds `mu_`. With
// none or several it answers -1, as it cannot tell which is the job's, and that job runs without a
// deadline.
int Workers::newSocket(ino_t &ino) {
  DIR *dir = opendir("/proc/self/fd");
  if (!dir)
    return -1;
  int found = -1, count = 0;
  while (dirent *e = readdir(dir)) {
    char *end = nullptr;
    long fd = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end)
      continue;
    struct stat st {};
    if (fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode) ||
        held_.count(st.st_ino))
      continue;
    // The listening socket is not connected.
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr *>(&peer), &len) != 0)
      continue;
    found = static_cast<int>(fd);
    ino = st.st_ino;
    ++count;
  }
  closedir(dir);
  return count == 1 ? found : -1;
}

void Workers::enqueue(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    ino_t ino = 0;
    int fd = newSocket(ino);
    if (fd >= 0)
      held_.insert(ino);
    jobs_.push_back({std::move(fn), fd, ino});
  }
  cv_.notify_one();
}

void Workers::shutdown() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The destructor calls this too; joining the threads a second time would fail.
    if (stopping_)
      return;
    stopping_ = true;
  }
  cv_.notify_all();
  watchCv_.notify_all();
  for (auto &t : threads_)
    t.join();
  watcher_.join();
}

void Workers::work() {
  for (;;) {
    Job job;
    Conn conn;
    {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Reached with an empty queue only when stopping, so jobs already queued are still run.
      if (jobs_.empty())
        return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      conn.fd = job.fd;
      conn.ino = job.ino;
      // The time starts when a worker takes the job, so waiting in the queue costs the client
      // nothing.
      conn.deadlineMs = steadyMs() + headLimit_.count();
      if (conn.fd >= 0)
        serving_[std::this_thread::get_id()] = &conn;
    }
    tCurrent = {this, &conn};
    job.fn();
    tCurrent = {};
    std::lock_guard<std::mutex> lock(mu_);
    // `conn` lives on this thread's stack, so it must leave the map, under the lock, before the
    // loop turns and destroys it.
    serving_.erase(std::this_thread::get_id());
    held_.erase(job.ino);
  }
}

// A connection past its time is shut both ways: the worker's read returns
// at once and the worker moves on.
void Workers::watch() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stopping_) {
    watchCv_.wait_for(lock, std::chrono::milliseconds(100));
    int64_t now = steadyMs();
    for (auto &[thread, conn] : serving_) {
      (void)thread;
      struct stat st {};
      // A descriptor number may have been closed and given to another connection since. Comparing
      // inodes keeps the watcher from shutting the wrong one. A deadline of 0 means none.
      if (conn->fd >= 0 && conn->deadlineMs && now > conn->deadlineMs &&
          fstat(conn->fd, &st) == 0 && st.st_ino == conn->ino) {
        ::shutdown(conn->fd, SHUT_RDWR);
        conn->deadlineMs = 0;
      }
    }
  }
}

void Workers::setDeadline(int64_t fromNowMs) {
  Workers *pool = tCurrent.pool;
  if (!pool)
    return;
  auto *conn = static_cast<Conn *>(tCurrent.conn);
  std::lock_guard<std::mutex> lock(pool->mu_);
  // A negative time lifts the deadline; any other counts from now.
  conn->deadlineMs = fromNowMs < 0 ? 0 : steadyMs() + fromNowMs;
}

void Workers::headIn() {
  if (tCurrent.pool)
    setDeadline(tCurrent.pool->bodyLimit_.count());
}

void Workers::bodyIn() { setDeadline(-1); }

void Workers::answered() {
  Workers *pool = tCurrent.pool;
  if (!pool)
    return;
  auto *conn = static_cast<Conn *>(tCurrent.conn);
  if (conn->closeAfter && conn->fd >= 0) {
    setDeadline(-1);
    // The answer is out; the end of it follows. A sender still pushing a
    // body, that reads only once it has written everything, gets a short
    // while to finish, its bytes thrown away unread; one that goes quiet
    // is not waited for.
    ::shutdown(conn->fd, SHUT_WR);
    // The wait ends after 2 seconds in all, 64 MiB thrown away, or 250 ms of silence, whichever
    // comes first.
    const int64_t until = steadyMs() + 2000;
    size_t thrown = 0;
    char buf[64 * 1024];
    for (int64_t left; conn->drain && thrown < (64u << 20) && (left = until - steadyMs()) > 0;) {
      pollfd p{conn->fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 250))) <= 0)
        break;
      ssize_t n = recv(conn->fd, buf, sizeof buf, 0);
      if (n <= 0)
        break;
      thrown += static_cast<size_t>(n);
    }
    // The socket is swapped for /dev/null: closed now, and the library's
    // next read of this connection fails and ends it.
    static const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Taken because the watcher reads `fd` under the same lock. dup2 keeps the number in use, so
    // the library's own close cannot hit a descriptor opened meanwhile.
    std::lock_guard<std::mutex> lock(pool->mu_);
    if (nothing >= 0)
      dup2(nothing, conn->fd);
    else
      ::shutdown(conn->fd, SHUT_RDWR);
    conn->fd = -1;
    return;
  }
  // The connection stays open, so the limit for a request's head starts again for the next one.
  setDeadline(pool->headLimit_.count());
}

void Workers::closeAfterAnswer(bool bodyFollows) {
  if (!tCurrent.pool)
    return;
  auto *conn = static_cast<Conn *>(tCurrent.conn);
  // Only a mark: answered() acts on it, so it must be set before then.
  conn->closeAfter = true;
  conn->drain = bodyFollows;
}

// The server must already be listening on the port; otherwise nothing matches and nothing changes.
void widenBacklog(int port) {
  DIR *dir = opendir("/proc/self/fd");
  if (!dir)
    return;
  while (dirent *e = readdir(dir)) {
    char *end = nullptr;
    long fd = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end)
      continue;
    int listening = 0;
    socklen_t len = sizeof listening;
    sockaddr_storage addr{};
    socklen_t alen = sizeof addr;
    if (getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 ||
        !listening ||
        getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr *>(&addr), &alen) != 0)
      continue;
    int at = addr.ss_family == AF_INET
                 ? ntohs(reinterpret_cast<sockaddr_in *>(&addr)->sin_port)
                 : ntohs(reinterpret_cast<sockaddr_in6 *>(&addr)->sin6_port);
    // Listening again on a listening socket only changes its queue.
    if (at == port)
      listen(static_cast<int>(fd), SOMAXCONN);
  }
  closedir(dir);
}

} // namespace svc
