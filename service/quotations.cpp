// Estimates, filed as quotations: numbered from the shop's estimate counter
// when first filed, and kept by that number however often they are edited.
// Nothing here touches stock or the takings.
#include "service.hpp"
#include "util.hpp"

#include <algorithm>
#include <charconv>

namespace svc {

namespace {

// Serves both as the default when no limit is asked for and as the ceiling on one that is.
constexpr int64_t kMostListed = 1000;

// A missing key, a null and a value of another type all come back as empty text, so callers test
// for emptiness alone.
std::string textOf(const json &doc, const char *key) {
  auto it = doc.find(key);
  return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The number of quotations to list: no parameter gives 1000, "20" gives 20, and "5000" is cut to
// 1000 rather than refused.
int64_t limitOf(const httplib::Request &req) {
  if (!req.has_param("limit"))
    return kMostListed;
  std::string v = req.get_param_value("limit");
  int64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // Parsing stops at the first character that is not a digit, so "12abc" yields 12 with the end
  // pointer short; comparing it with the text's end refuses such input. Empty or overflowing text
  // sets the error code instead.
  if (ec != std::errc() || end != v.data() + v.size() || n < 1)
    refuseFields("\"limit\" must be a whole number from 1.", {{"limit", "\"limit\" must be a whole number from 1."}});
  return std::min(n, kMostListed);
}

void checkBody(const json &body) {
  // A null "items" is refused here, while the text fields below accept null.
  if (body.contains("items") && !body["items"].is_array())
    refuseFields("\"items\" must be a list.", {{"items", "\"items\" must be a list."}});
  for (const char *k : {"customerName", "customerPhone", "notes", "series"})
    if (body.contains(k) && !body[k].is_null() && !body[k].is_string())
      refuseFields(std::string("\"") + k + "\" must be text.", {{k, std::string("\"") + k + "\" must be text."}});
}

// What the page may set on a quotation; the number, ids and times are the service's.
bool theirs(const std::string &key) {
  // The series is held back because the number was drawn from it: filing sets it separately, and
  // an edit that sends another one leaves the filed series as it was.
  return key != "_id" && key != "id" && key != "quotationId" && key != "createdAt" &&
         key != "updatedAt" && key != "date" && key != "series";
}

} // namespace

void Service::installQuotations(httplib::Server &server) {
  server.Get("/api/quotations", guarded([this](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "quotations");
    const int64_t limit = limitOf(req);
    std::lock_guard<std::mutex> lock(db_.mutex());
    std::vector<json> all = docsOf(s.firm, "quotations");
    // Newest first, so a limit keeps the ones the shop is likely to come back for.
    std::reverse(all.begin(), all.end());
    json list = json::array();
    // Moving a document out leaves its slot in the vector, so the total still counts the whole
    // list: with 1500 on file and a limit of 20, the answer has 20 rows and a total of 1500.
    for (auto &d : all) {
      if (static_cast<int64_t>(list.size()) >= limit)
        break;
      list.push_back(std::move(d));
    }
    sendJson(res, 200, {{"quotations", list}, {"total", all.size()}});
  }));

  post(server, "/api/quotations", guarded([this](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "quotations");
    json body = bodyObject(req);
    checkBody(body);
    std::lock_guard<std::mutex> lock(db_.mutex());
    // Drawing the number and filing the quotation share one transaction, committed only after both
    // have succeeded.
    Tx tx(db_);
    json doc = json::object();
    for (const auto &[k, v] : body.items())
      if (theirs(k))
        doc[k] = v;
    const std::string series = textOf(body, "series");
    if (!series.empty())
      doc["series"] = series;
    doc["quotationId"] = numberPaper(s.firm, "estimate", series);
    fileDoc(s.firm, "quotations", doc, true);   // dated the moment it is made
    tx.commit();
    sendJson(res, 201, {{"success", true}, {"quotation", doc}});
  }));

  put(server, "/api/quotations/([^/]+)", guarded([this](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "quotations");
    json body = bodyObject(req);
    checkBody(body);
    const std::string id = req.matches[1];
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    // An unknown id is refused with 404 here, before anything is written. Fields the body leaves
    // out keep their filed values; those it sends are replaced whole.
    json doc = json::parse(docText(s.firm, "quotations", id, "quotation"));
    for (const auto &[k, v] : body.items())
      if (theirs(k))
        doc[k] = v;
    storeDoc(s.firm, doc);
    tx.commit();
    sendJson(res, 200, {{"success", true}, {"quotation", doc}});
  }));

  server.Delete("/api/quotations/([^/]+)", guarded([this](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "quotations");
    const std::string id = req.matches[1];
    std::lock_guard<std::mutex> lock(db_.mutex());
    Stmt(db_.raw(), "DELETE FROM records WHERE shop = ? AND coll = 'quotations' AND id = ?")
        .bind(1, s.firm).bind(2, id).run();
    // The count belongs to the latest statement on the connection, so it is read while the lock is
    // still held. Deleting the same id twice answers 404 the second time.
    if (db_.changes() == 0)
      refuse(404, "There is no such quotation record.", "NOT_FOUND");
    sendJson(res, 200, {{"success", true}, {"id", id}});
  }));
}

} // namespace svc
