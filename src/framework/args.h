// Named arguments of a command, read by name into their declared type. A
// missing or ill-typed argument throws ArgumentError carrying the sentence
// the page gets; the dispatcher rejects with it and the body does not run.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "types.h"

namespace nurvo::fw {

struct ArgumentError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A null value counts as missing.
std::string arg_text(const CommandMessage& m, const std::string& name);
bool arg_bool(const CommandMessage& m, const std::string& name);
Json arg_object(const CommandMessage& m, const std::string& name);
Bytes arg_bytes(const CommandMessage& m, const std::string& name);  // [0..255, ...]
// Text that may be null or left out (JSON.stringify drops undefined keys).
std::optional<std::string> arg_text_or_null(const CommandMessage& m, const std::string& name);
// Any JSON value; missing gives null.
Json arg_any(const CommandMessage& m, const std::string& name);

} // namespace nurvo::fw
