// The page files, served at "/" from --web DIR on the same origin as "/api".
#include "service.hpp"

#include <fstream>
#include <sstream>

namespace svc {

namespace {

// The match is exact and includes the dot, as `extension()` gives it: "app.min.js" looks up ".js",
// while "LOGO.PNG" finds nothing and goes out as plain bytes.
const char *mimeOf(const std::string &ext) {
  static const std::pair<const char *, const char *> types[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".tsv", "text/tab-separated-values; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".gz", "application/gzip"},
      {".wasm", "application/wasm"},
      {".pdf", "application/pdf"},
      {".webmanifest", "application/manifest+json"},
  };
  for (const auto &[e, type] : types)
    if (ext == e)
      return type;
  return "application/octet-stream";
}

} // namespace

void Service::serveWeb(const httplib::Request &req, httplib::Response &res) {
  const std::string &path = req.path;
  // No check below returns after calling this, so `refuse` has to leave by throwing.
  auto notFound = [&] {
    refuse(404, "Nothing is at " + req.method + ' ' + path + '.', "NOT_FOUND");
  };
  // Only whole "/api" segments are turned away: "/apiary" is still looked up as a page.
  if (cfg_.webDir.empty() || path.rfind("/api/", 0) == 0 || path == "/api")
    notFound();

  // Refuse any way out of the folder before touching the disk: parent
  // segments, backslashes, NUL.
  std::string rel = path.substr(1);
  if (rel.find('\0') != std::string::npos || rel.find('\\') != std::string::npos)
    notFound();
  // Segments are compared whole, so a name like "a..b" passes.
  std::stringstream parts(rel);
  for (std::string seg; std::getline(parts, seg, '/');)
    if (seg == "..")
      notFound();

  namespace fs = std::filesystem;
  std::error_code ec;
  // An absolute `rel`, as "//etc/x" yields, replaces `webDir` here; the comparison with the root
  // below then refuses it.
  fs::path file = cfg_.webDir / fs::path(rel);
  if (rel.empty() || fs::is_directory(file, ec))
    file /= "index.html";
  // Symbolic links pointing outside the folder are refused as well.
  fs::path real = fs::weakly_canonical(file, ec);
  if (ec)
    notFound();
  // Compared by path component, since a text prefix would let "/srv/web2" pass for "/srv/web".
  // `webDir` must itself be canonical, or no file would match.
  auto [rootEnd, realAt] = std::mismatch(cfg_.webDir.begin(), cfg_.webDir.end(),
                                         real.begin(), real.end());
  // `weakly_canonical` accepts names that do not exist, so a missing file is refused here.
  if (rootEnd != cfg_.webDir.end() || !fs::is_regular_file(real, ec))
    notFound();

  std::ifstream in(real, std::ios::binary);
  if (!in)
    notFound();
  std::ostringstream data;
  data << in.rdbuf();
  res.status = 200;
  // The type follows the resolved file, so a link is served as its target's kind.
  res.set_content(data.str(), mimeOf(real.extension().string()));
}

} // namespace svc
