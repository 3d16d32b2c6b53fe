// The HTTP side shared by every path: bodies, refusals, logging.
#include "service.hpp"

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
  return body;
}

void sendRaw(httplib::Response &res, int status, std::string body) {
  res.status = status;
  res.set_content(std::move(body), "application/json; charset=utf-8");
}

void sendJson(httplib::Response &res, int status, const json &body) {
  sendRaw(res, status, body.dump(-1, ' ', false, json::error_handler_t::replace));
}

json bodyObject(const httplib::Request &req) {
  if (req.body.empty())
    refuse(400, "The request has no body; a JSON object was expected.",
           "BAD_JSON");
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
    CREATE TABLE IF NOT EXISTS appdata (
      shop INTEGER NOT NULL REFERENCES shops(id),
      key TEXT NOT NULL,
      data TEXT NOT NULL,
      updated_ms INTEGER NOT NULL,
      PRIMARY KEY (shop, key));
  )sql");
  loadMaster();
}

Service::Handler Service::guarded(Handler h) {
  return [h = std::move(h)](const httplib::Request &req,
                            httplib::Response &res) {
    try {
      h(req, res);
    } catch (const Refusal &r) {
      sendJson(res, r.status, refusalBody(r));
    } catch (const std::exception &e) {
      std::cerr << "error on " << req.method << ' ' << printable(req.path)
                << ": " << e.what() << std::endl;
      sendJson(res, 500,
               {{"message", "The service could not finish this request."},
                {"code", "SERVER_ERROR"}});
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
      [](const httplib::Request &req, httplib::Response &res) {
        tStart = std::chrono::steady_clock::now();
        tStarted = true;
        // Without a length the library would wait for the body until the
        // connection closes; say so at once instead.
        if ((req.method == "POST" || req.method == "PUT" || req.method == "PATCH") &&
            !req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
          sendJson(res, 411,
                   {{"message", "A request with a body must give its length (Content-Length)."},
                    {"code", "LENGTH_REQUIRED"}});
          return httplib::Server::HandlerResponse::Handled;
        }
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
          r.message = "The request is too large: the most a request may "
                      "carry is 8 MiB.";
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
  installNumbering(server); // before the records' own "/api/invoices/{id}"
  installRecords(server);
  installMaster(server);

  // Everything else: the page files, or a JSON 404.
  server.Get(R"(/.*)", guarded([this](const httplib::Request &req,
                                      httplib::Response &res) {
               serveWeb(req, res);
             }));
}

} // namespace svc
