/*
 * Reads single arguments out of a message. find() reduces the absent cases to a null pointer, and
 * the typed readers then throw an error naming both the command and the argument, or return a copy
 * of the value.
 */
#include "args.h"

namespace nurvo::fw {

namespace {

// The pointer looks into m.args, so it is good only while the message stays unchanged. Arguments
// that are not an object count as having no names.
const Json* find(const CommandMessage& m, const std::string& name) {
    if (!m.args.is_object()) return nullptr;
    auto it = m.args.find(name);
    if (it == m.args.end() || it->is_null()) return nullptr;
    return &*it;
}

// Marked noreturn, as is ill_typed(), so the readers can dereference the pointer after their check
// without an else.
[[noreturn]] void missing(const CommandMessage& m, const std::string& name) {
    throw ArgumentError(m.name + ": the argument '" + name + "' is missing.");
}

[[noreturn]] void ill_typed(const CommandMessage& m, const std::string& name, const char* what) {
    throw ArgumentError(m.name + ": the argument '" + name + "' must be " + what + ".");
}

} // namespace

std::string arg_text(const CommandMessage& m, const std::string& name) {
    const Json* v = find(m, name);
    if (!v) missing(m, name);
    if (!v->is_string()) ill_typed(m, name, "text");
    return v->get<std::string>();
}

bool arg_bool(const CommandMessage& m, const std::string& name) {
    const Json* v = find(m, name);
    if (!v) missing(m, name);
    if (!v->is_boolean()) ill_typed(m, name, "true or false");
    return v->get<bool>();
}

Json arg_object(const CommandMessage& m, const std::string& name) {
    const Json* v = find(m, name);
    if (!v) missing(m, name);
    if (!v->is_object()) ill_typed(m, name, "an object");
    return *v;
}

Bytes arg_bytes(const CommandMessage& m, const std::string& name) {
    const Json* v = find(m, name);
    if (!v) missing(m, name);
    if (!v->is_array()) ill_typed(m, name, "a list of byte values");
    Bytes out;
    out.reserve(v->size());
    for (const auto& b : *v) {
        // Only whole numbers 0..255: 3.5, -1, 256 and "7" are refused, not bent into a byte.
        if (!b.is_number_unsigned() && !b.is_number_integer()) ill_typed(m, name, "a list of byte values");
        // Read wide before the range test, since 256 taken straight into a byte would become 0. An
        // unsigned value beyond the signed range turns negative and is refused too.
        auto n = b.get<std::int64_t>();
        if (n < 0 || n > 255) ill_typed(m, name, "a list of byte values");
        out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

std::optional<std::string> arg_text_or_null(const CommandMessage& m, const std::string& name) {
    const Json* v = find(m, name);
    // Only absence gives nullopt; a number or list still throws, and empty text comes back as
    // text.
    if (!v) return std::nullopt;
    if (!v->is_string()) ill_typed(m, name, "text");
    return v->get<std::string>();
}

Json arg_any(const CommandMessage& m, const std::string& name) {
    const Json* v = find(m, name);
    return v ? *v : Json();
}

} // namespace nurvo::fw
