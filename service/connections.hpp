// The workers that serve connections, and a watch over them: a request's
// head must be in within a few seconds of the connection being ready for
// it, and its body within a few more, whatever pace the sender keeps, so a
// few slow senders cannot hold every worker.
#pragma once

#include <httplib.h>

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace svc {

class Workers : public httplib::TaskQueue {
public:
  Workers(size_t threads, std::chrono::milliseconds headLimit,
          std::chrono::milliseconds bodyLimit);
  ~Workers() override;

  void enqueue(std::function<void()> fn) override;
  void shutdown() override;

  // Marks on the connection of the calling worker; nothing on other threads.
  static void headIn();   // the head is in: the body's time starts
  static void bodyIn();   // the whole request is in: no limit while it is served
  static void answered(); // the answer is out: the next head's time starts
  // Once the answer is out, the connection is closed and nothing more of it
  // is read as a request (a body refused part-way, or before it began).
  static void closeAfterAnswer(bool bodyFollows);

private:
  struct Conn {
    int fd = -1;
    ino_t ino = 0;
    int64_t deadlineMs = 0; // 0: no limit now
    bool closeAfter = false;
    bool drain = false; // a body may still be on its way
  };
  struct Job {
    std::function<void()> fn;
    int fd;
    ino_t ino;
  };

  void work();
  void watch();
  // The socket accepted just now: the one socket of this process that no
  // job holds yet. -1 when it cannot be told.
  int newSocket(ino_t &ino);
  static void setDeadline(int64_t fromNowMs);

  const std::chrono::milliseconds headLimit_, bodyLimit_;
  std::mutex mu_;
  std::condition_variable cv_;      // a job, or the end
  std::condition_variable watchCv_; // the end, for the watch
  std::deque<Job> jobs_;
  std::set<ino_t> held_; // sockets queued or being served
  std::map<std::thread::id, Conn *> serving_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
  std::thread watcher_;
};

// The library listens with a queue of five connections: a burst of clients
// beyond that waits a second or more for its handshake. Widened here.
void widenBacklog(int port);

} // namespace svc
