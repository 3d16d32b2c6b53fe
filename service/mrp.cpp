// No bill line is sold above its batch's printed MRP, whichever way the bill
// comes in: the counter, the keyboard look, an import, the store's delivery.
#include "books.hpp"
#include "gate.hpp"
#include "service.hpp"
#include "store_rules.hpp"

#include <algorithm>
#include <map>

namespace svc {

namespace {

json listOf(const json &doc, const char *key) {
  json list = doc.is_object() ? doc.value(key, json::array()) : json::array();
  return list.is_array() ? list : json::array();
}

[[noreturn]] void refuseLine(size_t i, const json &it, const std::string &why) {
  const std::string name = books::str(it, "productName");
  const std::string sentence =
      "Line " + std::to_string(i + 1) + (name.empty() ? "" : " (" + name + ")") + ": " + why;
  throw Refusal{400, sentence, "NOT_ON_SHELF", {}, {{"items[" + std::to_string(i) + "].productId", sentence}}};
}

// What a line of a bill is as the rule sees it, with the bill's GST word; a
// line on file as it stands is not asked again.
std::string lineKey(const json &it, const json &bill) {
  return json::array({it.value("productId", json()), gate::batchKey(books::str(it, "batchNumber")), it.value("price", json()),
                      it.value("gstType", json()), it.value("gstRate", json()), it.value("loose", json()),
                      books::str(bill, "gstMode")})
      .dump();
}

} // namespace

const json &Service::medicineOnce(int64_t book, const std::string &id, std::map<std::string, json> &read) {
  auto [at, fresh] = read.try_emplace(id);
  if (fresh) {
    Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'products' AND id = ?");
    q.bind(1, book).bind(2, id);
    if (q.step())
      at->second = json::parse(q.text(0), nullptr, false);
  }
  return at->second;
}

// What the buyer pays for one unit (the GST on top of a line filed "exclude";
// a bill made "GST extra" is the chemist's choice and keeps its GST outside)
// against the MRP of the line's batch on the medicine's record, else the
// medicine's own; a loose unit's MRP is the pack's shared out to the paisa,
// over the strip size the record keeps when the line names none. A line taken
// back is held to it too. A line must name a medicine of this shop, else it
// has no MRP to meet: goods without one are the shop's own record (a General
// item) with none. Past sales brought in name theirs by name only and keep the
// MRP the line carries. Locked by caller.
void Service::guardMrp(int64_t book, const json &doc, const json *was, std::map<std::string, json> &products,
                       bool pastSales) {
  std::vector<std::string> onFile;
  if (was)
    for (const auto &it : listOf(*was, "items"))
      if (it.is_object())
        onFile.push_back(lineKey(it, *was));
  const bool gstExtra = books::str(doc, "gstMode") == "exclude";
  const json items = listOf(doc, "items");
  for (size_t i = 0; i < items.size(); ++i) {
    const json &it = items[i];
    if (!it.is_object())
      continue;
    if (std::find(onFile.begin(), onFile.end(), lineKey(it, doc)) != onFile.end())
      continue;
    double mrp = 0;
    bool found = false;
    const std::string pid = it.contains("productId") && !it["productId"].is_null()
                                ? (it["productId"].is_string() ? it["productId"].get<std::string>() : it["productId"].dump())
                                : "";
    if (!pid.empty()) {
      const json &p = medicineOnce(book, pid, products);
      if (p.is_object()) {
        found = true;
        // The line's batch by the one batch key; a batch the medicine does not
        // have is held to the lowest MRP among its batches.
        const std::string want = gate::batchKey(books::str(it, "batchNumber"));
        double named = 0, lowest = 0;
        if (!want.empty() && p.contains("extra") && p["extra"].is_object())
          for (const auto &b : listOf(p["extra"], "batches")) {
            const double at = b.is_object() ? books::num(b, "mrp") : 0;
            if (!(at > 0))
              continue;
            lowest = lowest > 0 ? std::min(lowest, at) : at;
            if (gate::batchKeyOf(b) == want)
              named = named > 0 ? std::min(named, at) : at;
          }
        mrp = named > 0 ? named : lowest;
        if (!(mrp > 0))
          mrp = books::num(p, "mrp");
        double perPack = books::num(it, "unitsPerPack");
        if (!(perPack > 0) && p.contains("extra") && p["extra"].is_object())
          perPack = books::num(p["extra"], "unitsPerPack");
        if (!(perPack > 0))
          perPack = books::num(p, "unitsPerPack");
        if (mrp > 0 && it.value("loose", false) == true && perPack > 1)
          mrp = gate::looseMrp(mrp, perPack);
      }
    }
    if (!found && !pid.empty())
      refuseLine(i, it, "that medicine is not on this shop's shelf (deleted, or never added here) — take the line "
                        "off and put the medicine on again from the shelf.");
    if (!found && !pastSales)
      refuseLine(i, it, "the line names no medicine — put it on from the shelf; goods without an MRP are added "
                        "to the shelf first, as a General item.");
    if (!found)
      mrp = books::num(it, "mrp");
    const double price = books::num(it, "price");
    const double slab = books::str(it, "gstType") == "exclude" && !gstExtra ? store::rateOf(it.value("gstRate", json())) : 0;
    const double paid = price * (1 + std::max(0.0, slab) / 100);
    std::string name = books::str(it, "productName");
    std::string batch = books::str(it, "batchNumber");
    if (!(mrp > 0) || paid <= mrp + 0.005)
      continue;
    refuse(400, (name.empty() ? std::string("A line") : name) + (batch.empty() ? "" : " batch " + batch) + ": " +
                    store::rupees(paid) + (slab > 0 ? " with GST" : "") + " is above its MRP of " + store::rupees(mrp) +
                    " — bring the rate down to the MRP and save again.",
           "ABOVE_MRP");
  }
}

} // namespace svc
