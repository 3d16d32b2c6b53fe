// The bill reader's stand-in: the table text a computer read off a
// distributor's bill (or one part of his spreadsheet), rows parted by " | ",
// read back into rows by the names on its heading row. A photo or a PDF sent
// whole is not read here.
#include "service.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <regex>
#include <sstream>

namespace svc {

namespace {

struct Field {
  const char *field;
  std::vector<std::string> names;
};

const std::vector<Field> &fields() {
  static const std::vector<Field> f = {
      {"name", {"product", "productname", "item", "itemname", "medicine", "medicinename", "description", "particulars", "drug"}},
      {"pack", {"pack", "packing", "packsize"}},
      {"batch", {"batch", "batchno", "bno", "lot"}},
      {"expiry", {"exp", "expiry", "expdate", "expirydate", "expdt"}},
      {"qty", {"qty", "quantity", "qnty"}},
      {"free", {"free", "freeqty", "sch", "scheme"}},
      {"rate", {"rate", "ptr", "purchaserate", "price", "netrate", "costprice"}},
      {"mrp", {"mrp"}},
      {"amount", {"amount", "amt", "netamount", "netamt"}},
      {"disc", {"disc", "dis", "discount", "disc%", "dis%"}},
      {"gst", {"gst", "gst%", "tax", "taxrate", "gstrate"}},
      {"cgst", {"cgst", "cgst%"}},
      {"sgst", {"sgst", "sgst%"}},
      {"igst", {"igst", "igst%"}},
      {"hsn", {"hsn", "hsncode", "hsnsac"}},
      {"mfr", {"company", "mfr", "mfg", "manufacturer", "brand"}},
  };
  return f;
}

std::string flat(const std::string &s) {
  std::string out;
  for (unsigned char c : s)
    if (std::isalnum(c) || c == '%')
      out += static_cast<char>(std::tolower(c));
  return out;
}

std::string trimmed(const std::string &s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos)
    return "";
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

std::vector<std::string> cellsOf(const std::string &line) {
  std::vector<std::string> cells;
  std::string cell;
  std::istringstream in(line);
  while (std::getline(in, cell, '|'))
    cells.push_back(trimmed(cell));
  return cells;
}

// Exact names first, then the longest name of 3 letters or more found inside a heading.
std::map<std::string, size_t> columnsOf(const std::vector<std::string> &cells) {
  std::map<std::string, size_t> map;
  std::vector<bool> taken(cells.size(), false);
  for (size_t i = 0; i < cells.size(); i++) {
    std::string k = flat(cells[i]);
    if (k.empty())
      continue;
    for (const auto &f : fields())
      if (std::find(f.names.begin(), f.names.end(), k) != f.names.end()) {
        if (!map.count(f.field)) {
          map[f.field] = i;
          taken[i] = true;
        }
        break;
      }
  }
  for (size_t i = 0; i < cells.size(); i++) {
    std::string k = flat(cells[i]);
    if (k.empty() || taken[i])
      continue;
    const char *best = nullptr;
    size_t bestLen = 0;
    for (const auto &f : fields()) {
      if (map.count(f.field))
        continue;
      for (const auto &n : f.names)
        if (n.size() >= 3 && n.size() > bestLen && k.find(n) != std::string::npos) {
          best = f.field;
          bestLen = n.size();
        }
    }
    if (best) {
      map[best] = i;
      taken[i] = true;
    }
  }
  return map;
}

// Short headings printed close together come as one cell ("Pack Batch",
// "Expiry Qty") while the rows under them come apart: a cell that is no
// heading itself, whose words each name a different field, is that many columns.
std::vector<std::string> headingCells(const std::vector<std::string> &cells) {
  auto fieldOf = [](const std::string &word) -> const char * {
    std::string k = flat(word);
    for (const auto &f : fields())
      if (std::find(f.names.begin(), f.names.end(), k) != f.names.end())
        return f.field;
    return nullptr;
  };
  std::vector<std::string> out;
  for (const auto &cell : cells) {
    std::vector<std::string> words;
    std::istringstream in(cell);
    for (std::string w; in >> w;)
      words.push_back(w);
    std::vector<std::string> seen;
    bool apart = words.size() > 1 && !fieldOf(cell);
    for (const auto &w : words) {
      const char *f = apart ? fieldOf(w) : nullptr;
      if (!f || std::find(seen.begin(), seen.end(), f) != seen.end()) {
        apart = false;
        break;
      }
      seen.push_back(f);
    }
    if (apart)
      out.insert(out.end(), words.begin(), words.end());
    else
      out.push_back(cell);
  }
  return out;
}

// A serial number printed small at a row's edge is often not read off a
// photo: a row one cell short of a heading that starts with the serial
// column, and not starting with a number itself, has lost that cell.
bool serialHead(const std::string &cell) {
  static const std::vector<std::string> names = {"sr", "srno", "sno", "sl", "slno", "no"};
  return std::find(names.begin(), names.end(), flat(cell)) != names.end();
}
bool serialLost(const std::vector<std::string> &heading, const std::vector<std::string> &cells) {
  static const std::regex number(R"(^\d+\.?$)");
  return !heading.empty() && serialHead(heading.front()) && cells.size() + 1 == heading.size() &&
         !std::regex_match(cells.front(), number);
}

bool isHeading(const std::map<std::string, size_t> &m) {
  return m.count("name") && (m.count("qty") || m.count("rate"));
}

double figure(const std::string &s) {
  std::string d;
  for (char c : s)
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-')
      d += c;
  try {
    return d.empty() ? 0.0 : std::stod(d);
  } catch (...) {
    return 0.0;
  }
}

// Tesseract may drop a rate's decimal point ("8840" for 88.40). A rate read
// without one that agrees with its row's amount only once the point is put
// back, two or one places from its end, and stays within the MRP, is read so.
double rateOf(const std::string &cell, double qty, double amount, double mrp) {
  const double rate = figure(cell);
  auto fits = [&](double r) { return std::llround(qty * r * 100) == std::llround(amount * 100); };
  if (cell.find_first_of(".,") != std::string::npos || !(qty > 0) || !(amount > 0) || fits(rate))
    return rate;
  for (double shift : {100.0, 10.0})
    if (fits(rate / shift) && (!(mrp > 0) || rate / shift <= mrp))
      return rate / shift;
  return rate;
}

// A typewriter's face sets one space between a name's words as wide as a
// column's gap, so a name comes in several cells ("Dolo | 650 | Tablet"). The
// name is the one column of free words: a row with more cells than its
// heading gives the name those it has too many.
void nameWhole(const std::map<std::string, size_t> &cols, size_t headSize, std::vector<std::string> &cells) {
  auto it = cols.find("name");
  if (it == cols.end() || cells.size() <= headSize || it->second >= cells.size())
    return;
  const size_t at = it->second, more = std::min(cells.size() - headSize, cells.size() - at - 1);
  for (size_t i = 1; i <= more; i++)
    cells[at] += " " + cells[at + i];
  cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(at) + 1, cells.begin() + static_cast<std::ptrdiff_t>(at + more) + 1);
}

// The row's words from its name on, so "Sub | Total" reads as one.
std::string fromName(const std::map<std::string, size_t> &cols, size_t lost, const std::vector<std::string> &cells) {
  std::string out;
  for (size_t i = cols.at("name") - lost; i < cells.size(); i++)
    out += (out.empty() ? "" : " ") + cells[i];
  return out;
}

bool totalLine(const std::string &name) {
  static const std::regex re(R"(^\s*((grand\s*)?(sub\s*)?total\b|amount\s+in\s+words|e\.?\s*&\s*o\.?\s*e\b|net\s*(payable|amount)\b|bill\s*amount\b))",
                             std::regex::icase);
  return std::regex_search(name, re);
}

// The letterhead above the table: the firm's name, its bill number and date.
void readLetterhead(const std::vector<std::string> &lines, json &out) {
  static const std::regex billNo(R"((?:invoice|inv|bill)\s*(?:no|number|#)\.?\s*[:#-]?\s*([A-Za-z0-9][A-Za-z0-9/-]*))",
                                 std::regex::icase);
  static const std::regex date(R"((\d{1,2}[/.-]\d{1,2}[/.-]\d{2,4}|\d{1,2}[- ][A-Za-z]{3,9}[- ]\d{2,4}))");
  static const std::regex notName(R"(invoice|gstin|gst\s*no|phone|\bph\b|mob|bill|date|tax|d\.?l\.?\s*no|address|road)",
                                  std::regex::icase);
  std::smatch m;
  for (const auto &line : lines) {
    if (out["billNo"].get<std::string>().empty() && std::regex_search(line, m, billNo))
      out["billNo"] = m[1].str();
    if (out["date"].get<std::string>().empty() && std::regex_search(line, m, date))
      out["date"] = m[1].str();
    if (out["supplier"].get<std::string>().empty())
      for (const auto &cell : cellsOf(line)) {
        size_t letters = std::count_if(cell.begin(), cell.end(), [](unsigned char c) { return std::isalpha(c); });
        if (letters >= 3 && !std::regex_search(cell, notName)) {
          out["supplier"] = cell;
          break;
        }
      }
  }
}

// What the bill says is to be paid, from a line under the table: the last such
// line, so a grand total printed after a sub-total is the one kept.
void readPayable(const std::string &line, json &out) {
  static const std::regex payable(
      R"((?:net\s*payable|total\s*payable|amount\s*payable|payable|grand\s*total|net\s*amount|bill\s*amount|invoice\s*total)\s*(?:amount)?\s*[:|=]?\s*(?:rs\.?|inr|\xE2\x82\xB9)?\s*([\d,]+(?:\.\d{1,2})?)\s*$)",
      std::regex::icase);
  std::smatch m;
  if (std::regex_search(line, m, payable)) {
    std::string digits;
    for (char c : m[1].str())
      if (c != ',')
        digits += c;
    out["payable"] = figure(digits);
  }
}

json readText(const std::string &text) {
  json out = {{"via", "text"}, {"items", json::array()}, {"supplier", ""},
              {"billNo", ""}, {"date", ""}, {"billDiscount", 0}, {"payable", 0}};
  std::vector<std::string> top;
  std::map<std::string, size_t> cols;
  std::vector<std::string> headCells;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    line = trimmed(line);
    if (line.rfind("EVERY LINE THE OCR READ", 0) == 0)
      break;
    if (line.empty() || line.rfind("TABLE, REBUILT", 0) == 0 || line.rfind("--- PAGE", 0) == 0)
      continue;
    std::vector<std::string> cells = cellsOf(line);
    std::vector<std::string> split = headingCells(cells);
    auto heading = columnsOf(split);
    if (isHeading(heading)) {
      cols = heading; // a heading printed again on the next page starts over
      headCells = split;
      continue;
    }
    if (cols.empty()) {
      top.push_back(line);
      continue;
    }
    size_t lost = serialLost(headCells, cells) ? 1 : 0;
    nameWhole(cols, headCells.size(), cells);
    auto at = [&](const char *f) -> std::string {
      auto it = cols.find(f);
      return it != cols.end() && it->second >= lost && it->second - lost < cells.size() ? cells[it->second - lost] : "";
    };
    readPayable(line, out);
    std::string name = at("name");
    if (name.empty() || totalLine(fromName(cols, lost, cells)))
      continue;
    const double qty = figure(at("qty")), mrp = figure(at("mrp")), amount = figure(at("amount"));
    // Taxes, round off and the like under the table carry no quantity and no rate.
    if (!(qty > 0) && !(figure(at("rate")) > 0))
      continue;
    std::string free = at("free");
    size_t plus = free.find('+');
    double gst = figure(at("gst"));
    if (!(gst > 0))
      gst = figure(at("igst"));
    if (!(gst > 0))
      gst = figure(at("cgst")) + figure(at("sgst"));
    out["items"].push_back({{"name", name}, {"batch", at("batch")}, {"expiry", at("expiry")},
                            {"qty", qty},
                            {"free", figure(plus == std::string::npos ? free : free.substr(plus + 1))},
                            {"costPrice", rateOf(at("rate"), qty, amount, mrp)}, {"amount", amount},
                            {"disc", figure(at("disc"))}, {"mrp", mrp}, {"gst", gst}, {"hsn", at("hsn")},
                            {"pack", at("pack")}, {"mfr", at("mfr")}});
  }
  readLetterhead(top, out);
  return out;
}

} // namespace

void Service::installReader(httplib::Server &server) {
  post(server, "/api/assistant/parse-bill", guarded([this](const httplib::Request &req,
                                                           httplib::Response &res) {
    session(req);
    json body = bodyObject(req);
    std::string text = body.contains("text") && body["text"].is_string() ? body["text"].get<std::string>() : "";
    if (trimmed(text).empty()) {
      if (body.contains("imageBase64") || body.contains("pdfBase64"))
        refuse(422, "This service reads only the text a computer read off the bill, not the photo or the PDF itself.",
               "TEXT_ONLY");
      refuse(400, "There is no bill text to read.", "NO_TEXT");
    }
    sendJson(res, 200, readText(text));
  }));
}

} // namespace svc
