// The guards table: counters of wrong tries and of uses per window, by key
// (auth.cpp); shared with the store's public doors.
#pragma once

#include "db.hpp"

#include <cstdint>
#include <string>

namespace svc {

// One counter of the guards table.
struct Guard {
  int64_t count = 0, atMs = 0, untilMs = 0;
};

Guard readGuard(Db &db, const std::string &key);
void writeGuard(Db &db, const std::string &key, const Guard &g);
// "45 seconds", "15 minutes", "2 hours", rounded up.
std::string waitWords(int64_t seconds);

} // namespace svc
