// A JSON answer written straight to text, each value as a dump of it would
// write it: a reading of thousands of rows costs more as a tree of objects
// than reading the books does. The caller writes keys in the order a dump
// gives them (sorted).
#pragma once

#include "books.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <unordered_map>

namespace svc {

class Writer {
public:
  using json = nlohmann::json;

  Writer &key(const char *k) {
    comma();
    s_.append(1, '"').append(k).append("\":", 2);
    fresh_ = true;
    return *this;
  }
  Writer &open(char c) {
    comma();
    s_ += c;
    fresh_ = true;
    return *this;
  }
  Writer &close(char c) {
    s_ += c;
    fresh_ = false;
    return *this;
  }
  Writer &text(const char *k, const std::string &v) {
    key(k);
    // Plain printable ASCII stands as it is; anything else is escaped as a dump escapes it.
    bool plain = true;
    for (unsigned char c : v)
      if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
        plain = false;
        break;
      }
    if (plain) {
      s_.append(1, '"').append(v).append(1, '"');
    } else {
      s_ += json(v).dump(-1, ' ', false, json::error_handler_t::replace);
    }
    fresh_ = false;
    return *this;
  }
  Writer &money(const char *k, int64_t paise) {
    key(k);
    // The same few amounts recur on every row: each is written out once.
    thread_local std::unordered_map<int64_t, std::string> written;
    auto it = written.find(paise);
    if (it == written.end()) {
      if (written.size() > 100000)
        written.clear();
      it = written.emplace(paise, json(books::rupees(paise)).dump()).first;
    }
    s_ += it->second;
    fresh_ = false;
    return *this;
  }
  Writer &raw(const char *k, const std::string &v) {
    key(k);
    s_ += v;
    fresh_ = false;
    return *this;
  }
  Writer &reserve(size_t n) {
    s_.reserve(n);
    return *this;
  }
  // What was written, as a list of values.
  std::string list() const { return "[" + s_ + "]"; }
  std::string &done() { return s_; }

private:
  void comma() {
    if (!fresh_ && !s_.empty())
      s_ += ',';
  }
  std::string s_;
  bool fresh_ = true;
};

} // namespace svc
