// The HTTP side shared by every path: bodies, refusals, logging.
#include "connections.hpp"
#include "service.hpp"
#include "util.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>

namespace svc {

namespace {

constexpr size_t kMaxBody = 8 * 1024 * 1024;
// Deeper than this is no record of ours, and would only cost stack.
constexpr int kMaxDepth = 64;

thread_local std::chrono::steady_clock::time_point tStart;
thread_local bool tStarted = false;

// Nesting depth of JSON text, counting brackets outside strings.
int depthOf(const std::string &text) {
  int depth = 0, most = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > most)
        most = depth;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return most;
}

const char *kTooLarge = "The request is too large: the most a request may carry is 8 MiB.";

bool hasBody(const std::string &method) {
  return method == "POST" || method == "PUT" || method == "PATCH";
}

std::string lowered(std::string s) {
  for (auto &c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "application/json", with or without parameters such as a charset.
bool isJsonType(const std::string &type) {
  std::string t = lowered(type.substr(0, type.find(';')));
  t.erase(0, t.find_first_not_of(" \t"));
  t.erase(t.find_last_not_of(" \t") + 1);
  return t == "application/json";
}

// The path as logged: no control characters, so one request is one line.
std::string printable(const std::string &path) {
  std::string out;
  out.reserve(path.size());
  for (unsigned char c : path)
    out += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
  return out;
}

} // namespace

void Console::line(const std::string &text) {
  std::lock_guard<std::mutex> lock(mu_);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void refuse(int status, std::string message, std::string code) {
  throw Refusal{status, std::move(message), std::move(code), {}, {}};
}

void refuseWait(int status, std::string message, std::string code,
                int64_t retryAfterSec) {
  throw Refusal{status, std::move(message), std::move(code), {}, {}, retryAfterSec};
}

void refuseFields(std::string message,
                  std::vector<std::pair<std::string, std::string>> fields) {
  throw Refusal{400, std::move(message), "INVALID_FIELDS", {},
                std::move(fields)};
}

json refusalBody(const Refusal &r) {
  json body = {{"message", r.message}};
  if (!r.fields.empty()) {
    json errors = json::array(), names = json::array();
    for (const auto &[field, what] : r.fields) {
      errors.push_back({{"message", what}, {"field", field}});
      names.push_back(field);
    }
    body["errors"] = errors;
    body["fields"] = names;
  }
  if (!r.code.empty())
    body["code"] = r.code;
  if (!r.missing.empty())
    body["missing"] = r.missing;
  if (r.retryAfterSec > 0)
    body["retryAfter"] = r.retryAfterSec;
  return body;
}

void sendRaw(httplib::Response &res, int status, std::string body) {
  res.status = status;
  // Moved, not copied: a year's ledger is tens of megabytes, and set_content copies.
  res.body = std::move(body);
  res.headers.erase("Content-Type");
  res.set_header("Content-Type", "application/json; charset=utf-8");
}

void sendJson(httplib::Response &res, int status, const json &body) {
  sendRaw(res, status, body.dump(-1, ' ', false, json::error_handler_t::replace));
}

json bodyObject(const httplib::Request &req) {
  if (req.body.empty())
    refuse(400, "The request has no body; a JSON object was expected.",
           "BAD_JSON");
  // The parser stops at a NUL and would take what comes before it alone.
  if (req.body.find('\0') != std::string::npos)
    refuse(400, "The request body is not valid JSON.", "BAD_JSON");
  if (depthOf(req.body) > kMaxDepth)
    refuse(400, "The JSON body is nested too deeply to be a record.",
           "BAD_JSON");
  json body = json::parse(req.body, nullptr, false);
  if (body.is_discarded())
    refuse(400, "The request body is not valid JSON.", "BAD_JSON");
  if (!body.is_object())
    refuse(400, "The request body must be a JSON object.", "BAD_JSON");
  return body;
}

Service::Service(Db &db, Config config, Console &console)
    : db_(db), cfg_(std::move(config)), console_(console) {
  db_.exec(R"sql(
    CREATE TABLE IF NOT EXISTS shops (
      id INTEGER PRIMARY KEY,
      uid TEXT NOT NULL UNIQUE,
      phone TEXT NOT NULL UNIQUE,
      pass_hash TEXT NOT NULL,
      doc TEXT NOT NULL,
      created_ms INTEGER NOT NULL);
    CREATE TABLE IF NOT EXISTS codes (
      phone TEXT NOT NULL,
      purpose TEXT NOT NULL,
      code_hash BLOB,
      expires_ms INTEGER NOT NULL DEFAULT 0,
      tries INTEGER NOT NULL DEFAULT 0,
      verified_until_ms INTEGER NOT NULL DEFAULT 0,
      PRIMARY KEY (phone, purpose));
    CREATE TABLE IF NOT EXISTS tokens (
      hash BLOB PRIMARY KEY,
      kind TEXT NOT NULL,
      shop INTEGER NOT NULL REFERENCES shops(id),
      staff TEXT NOT NULL DEFAULT '',
      expires_ms INTEGER NOT NULL);
    CREATE TABLE IF NOT EXISTS guards (
      key TEXT PRIMARY KEY,
      count INTEGER NOT NULL,
      at_ms INTEGER NOT NULL,
      until_ms INTEGER NOT NULL DEFAULT 0);
    CREATE TABLE IF NOT EXISTS records (
      seq INTEGER PRIMARY KEY AUTOINCREMENT,
      shop INTEGER NOT NULL REFERENCES shops(id),
      coll TEXT NOT NULL,
      id TEXT NOT NULL UNIQUE,
      doc TEXT NOT NULL,
      client_ref TEXT,
      secret TEXT,
      created_ms INTEGER NOT NULL,
      updated_ms INTEGER NOT NULL);
    CREATE INDEX IF NOT EXISTS records_list ON records(shop, coll, seq);
    CREATE INDEX IF NOT EXISTS records_updated ON records(shop, coll, updated_ms);
    CREATE UNIQUE INDEX IF NOT EXISTS records_ref
      ON records(shop, coll, client_ref) WHERE client_ref IS NOT NULL;
    CREATE TABLE IF NOT EXISTS doc_moves (
      shop INTEGER NOT NULL,
      coll TEXT NOT NULL,
      doc TEXT NOT NULL,
      product TEXT NOT NULL,
      part TEXT NOT NULL,
      moved INTEGER NOT NULL, -- thousandths of a pack, a take below 0
      PRIMARY KEY (shop, coll, doc, product, part));
    CREATE TABLE IF NOT EXISTS doc_filers (
      shop INTEGER NOT NULL,
      coll TEXT NOT NULL,
      doc TEXT NOT NULL,
      staff TEXT NOT NULL, -- '' the owner
      PRIMARY KEY (shop, coll, doc));
    CREATE TABLE IF NOT EXISTS appdata (
      shop INTEGER NOT NULL REFERENCES shops(id),
      key TEXT NOT NULL,
      data TEXT NOT NULL,
      updated_ms INTEGER NOT NULL,
      PRIMARY KEY (shop, key));
  )sql");
  // Each sign-in's two tokens carry one session mark, so a renewal ends the
  // access token it replaces.
  db_.addColumn("tokens", "session", "TEXT NOT NULL DEFAULT ''");
  db_.exec("CREATE INDEX IF NOT EXISTS tokens_session ON tokens(session)");
  db_.exec("CREATE INDEX IF NOT EXISTS tokens_login ON tokens(shop, staff)");
  loadMaster();
}

bool Service::ownHost(const std::string &host) const {
  std::string name = lowered(host), port;
  size_t colon = name.rfind(':');
  if (colon != std::string::npos && name.find(']', colon) == std::string::npos) {
    port = name.substr(colon + 1);
    name.erase(colon);
  }
  if (!port.empty() && port != std::to_string(port_))
    return false;
  std::string configured = lowered(cfg_.host);
  if (configured.find(':') != std::string::npos)
    configured = "[" + configured + "]";
  return name == "127.0.0.1" || name == "localhost" || name == "[::1]" ||
         name == configured;
}

bool Service::ownOrigin(const std::string &origin) const {
  // "http://host:port" and nothing after it; the port must be said.
  const std::string scheme = "http://";
  if (origin.rfind(scheme, 0) != 0)
    return false;
  std::string hostPort = origin.substr(scheme.size());
  size_t colon = hostPort.rfind(':');
  return hostPort.find('/') == std::string::npos && colon != std::string::npos &&
         hostPort.find(']', colon) == std::string::npos && ownHost(hostPort);
}

namespace {

httplib::Server::HandlerWithContentReader bodyFirst(
    std::function<void(const httplib::Request &, httplib::Response &)> h) {
  return [h = std::move(h)](const httplib::Request &req, httplib::Response &res,
                            const httplib::ContentReader &reader) {
    std::string body;
    bool tooLarge = false;
    bool whole = reader([&](const char *data, size_t n) {
      if (body.size() + n > kMaxBody) {
        tooLarge = true;
        return false;
      }
      body.append(data, n);
      return true;
    });
    if (tooLarge || !whole) {
      // What is left of the body is never read.
      Workers::closeAfterAnswer(true);
      if (tooLarge)
        sendJson(res, 413, {{"message", kTooLarge}, {"code", "TOO_LARGE"}});
      else
        sendJson(res, 400, {{"message", "The request could not be read."},
                            {"code", "BAD_REQUEST"}});
      return;
    }
    // The library's own request object, not a copy: the body goes in it.
    const_cast<httplib::Request &>(req).body = std::move(body);
    h(req, res);
  };
}

} // namespace

void Service::post(httplib::Server &server, const std::string &pattern, Handler h) {
  server.Post(pattern, bodyFirst(std::move(h)));
}

void Service::put(httplib::Server &server, const std::string &pattern, Handler h) {
  server.Put(pattern, bodyFirst(std::move(h)));
}

namespace {

void sendDbError(const httplib::Request &req, httplib::Response &res, const DbError &e) {
  std::cerr << "error on " << req.method << ' ' << printable(req.path)
            << ": " << e.what() << " (SQLite " << e.code() << ", errno "
            << e.sysErrno() << ")" << std::endl;
  // Said so that the counter can tell the chemist what to mend.
  if (e.diskFull())
    sendJson(res, 507,
             {{"message", "The service's disk is full, so nothing new can be saved — "
                          "free some space on this computer, then try again."},
              {"code", "DISK_FULL"}});
  else if (e.cannotWrite())
    sendJson(res, 503,
             {{"message", "The service cannot write its database — check that the "
                          "database file is still in its place and may be written to, "
                          "then start the service again."},
              {"code", "DB_NOT_WRITABLE"}});
  else
    sendJson(res, 500,
             {{"message", "The service could not finish this request."},
              {"code", "SERVER_ERROR"}});
}

} // namespace

Service::Handler Service::guarded(Handler h) {
  return [this, h = std::move(h)](const httplib::Request &req,
                                  httplib::Response &res) {
    // The request is in whole: no time limit while it is served.
    Workers::bodyIn();
    try {
      h(req, res);
    } catch (const Refusal &r) {
      if (r.retryAfterSec > 0)
        res.set_header("Retry-After", std::to_string(r.retryAfterSec));
      sendJson(res, r.status, refusalBody(r));
    } catch (const PasswordsBusy &) {
      res.set_header("Retry-After", "1");
      sendJson(res, 503,
               {{"message", "The service is busy checking other sign-ins — try again in a moment."},
                {"code", "BUSY"},
                {"retryAfter", 1}});
    } catch (const DbError &e) {
      sendDbError(req, res, e);
    } catch (const std::exception &e) {
      std::cerr << "error on " << req.method << ' ' << printable(req.path)
                << ": " << e.what() << std::endl;
      sendJson(res, 500,
               {{"message", "The service could not finish this request."},
                {"code", "SERVER_ERROR"}});
    }
    // Nothing this request wrote is answered before it is on the disk.
    try {
      db_.syncCommitted();
    } catch (const DbError &e) {
      res.headers.erase("Retry-After");
      sendDbError(req, res, e);
    }
  };
}

void Service::install(httplib::Server &server) {
  server.set_payload_max_length(kMaxBody);
  // An answer goes out as headers then body: without this the body waits for
  // the client's delayed acknowledgement, some 40 ms on every request.
  server.set_tcp_nodelay(true);
  server.set_keep_alive_timeout(3);
  server.set_read_timeout(10);
  server.set_write_timeout(10);

  server.set_pre_routing_handler(
      [this](const httplib::Request &req, httplib::Response &res) {
        tStart = std::chrono::steady_clock::now();
        tStarted = true;
        // Refused before any body is read, so nothing of it is read at all.
        auto refused = [&](int status, const char *message, const char *code) {
          Workers::closeAfterAnswer(
              req.has_header("Transfer-Encoding") ||
              (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0"));
          sendJson(res, status, {{"message", message}, {"code", code}});
          return httplib::Server::HandlerResponse::Handled;
        };
        // A page of another site can reach this computer's loopback through
        // a name of its own (DNS rebinding): only this service's names.
        if (!ownHost(req.get_header_value("Host")))
          return refused(421, "This service answers only requests addressed to it on this "
                              "computer (127.0.0.1 or localhost).", "FOREIGN_HOST");
        if (req.has_header("Content-Length")) {
          const std::string v = req.get_header_value("Content-Length");
          uint64_t n = 0;
          auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
          if (ec != std::errc() || end != v.data() + v.size())
            return refused(400, "The request could not be read.", "BAD_REQUEST");
          if (n > kMaxBody)
            return refused(413, kTooLarge, "TOO_LARGE");
        }
        const bool body = hasBody(req.method);
        // Without a length the library would wait for the body until the
        // connection closes; say so at once instead.
        if (body && !req.has_header("Content-Length") && !req.has_header("Transfer-Encoding"))
          return refused(411, "A request with a body must give its length (Content-Length).",
                         "LENGTH_REQUIRED");
        // A page of another site may send a form or plain text here from the
        // shop's own browser; the program's pages send no Origin (the
        // desktop's plug-in) or this service's own.
        if (req.method != "GET" && req.method != "HEAD" && req.method != "OPTIONS" &&
            req.has_header("Origin") && !ownOrigin(req.get_header_value("Origin")))
          return refused(403, "This service takes changes only from the program's own pages.",
                         "FOREIGN_ORIGIN");
        if (body && !isJsonType(req.get_header_value("Content-Type")))
          return refused(415, "The request body must be JSON, sent as application/json.",
                         "NOT_JSON");
        // The head is in; the body, if any, has its own time from here.
        Workers::headIn();
        return httplib::Server::HandlerResponse::Unhandled;
      });

  // method, path without its query, status, milliseconds: nothing else, so
  // no token, password or code can reach the log.
  server.set_logger([this](const httplib::Request &req,
                           const httplib::Response &res) {
    long ms = 0;
    if (tStarted) {
      ms = static_cast<long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(
              std::chrono::steady_clock::now() - tStart)
              .count());
      tStarted = false;
    }
    console_.line(req.method + ' ' + printable(req.path) + ' ' +
                  std::to_string(res.status) + ' ' + std::to_string(ms) +
                  "ms");
    // The answer is written: the connection waits for its next request.
    Workers::answered();
  });

  // Refusals the library makes itself (no route, body too large, a request
  // it could not read) get the same JSON body as ours.
  server.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request &req, httplib::Response &res) {
        if (!res.body.empty())
          return httplib::Server::HandlerResponse::Unhandled;
        Refusal r{res.status, "", "", {}, {}};
        switch (res.status) {
        case 404:
          r.message = "Nothing is at " + req.method + ' ' +
                      printable(req.path) + '.';
          r.code = "NOT_FOUND";
          break;
        case 413:
          r.message = kTooLarge;
          r.code = "TOO_LARGE";
          break;
        case 400:
          r.message = "The request could not be read.";
          r.code = "BAD_REQUEST";
          break;
        default:
          r.message = "Request failed (" + std::to_string(res.status) + ")";
          break;
        }
        sendJson(res, r.status, refusalBody(r));
        return httplib::Server::HandlerResponse::Handled;
      }));

  server.set_exception_handler([](const httplib::Request &,
                                  httplib::Response &res, std::exception_ptr) {
    sendJson(res, 500,
             {{"message", "The service could not finish this request."},
              {"code", "SERVER_ERROR"}});
  });

  server.Get("/api/health", [](const httplib::Request &, httplib::Response &res) {
    sendJson(res, 200, {{"ok", true}});
  });

  installAuth(server);
  installLock(server);
  installNumbering(server); // before the records' own "/api/invoices/{id}"
  installPurchases(server);
  installParties(server);
  installStanding(server);
  installMerges(server); // before the records' own "/api/vendors/{id}"
  installReturns(server); // before the records' own "/api/invoices/{id}"
  installGst(server);
  installBooks(server); // before the records' own "/api/accounts/{id}" and "/api/payments/{id}"
  installDaybook(server);
  installBank(server);
  installAgeing(server);
  installLedgers(server);
  installHubble(server);
  installQuotations(server);
  installPhonePe(server);
  installReset(server); // before the records' own "/api/profile"
  installHistory(server);
  installRegister(server);
  installImports(server);
  installRecords(server);
  installCompanies(server);
  installMaster(server);
  installReader(server);
  installStore(server);
  installStoreSetup(server);
  installStoreCoupons(server);
  installStoreShipping(server);
  installStoreDesign(server);

  // Everything else: the page files, or a JSON 404; a body sent anywhere
  // else is read within the same limit and answered 404.
  server.Get(R"(/.*)", guarded([this](const httplib::Request &req,
                                      httplib::Response &res) {
               serveWeb(req, res);
             }));
  auto nowhere = [](const httplib::Request &req, httplib::Response &) {
    refuse(404, "Nothing is at " + req.method + ' ' + printable(req.path) + '.', "NOT_FOUND");
  };
  post(server, R"(/.*)", guarded(nowhere));
  put(server, R"(/.*)", guarded(nowhere));
  server.Patch(R"(/.*)", bodyFirst(guarded(nowhere)));
}

} // namespace svc
