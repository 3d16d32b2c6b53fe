// Party cards entered more than once: found by name, merged onto one card
// with every document that named the others, and a merge put back.
#include "service.hpp"
#include "util.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace svc {

namespace {

// A missing key or a value that is not text reads as "", so the callers test for empty instead of
// catching an error.
std::string str(const json &doc, const char *key) {
  auto it = doc.find(key);
  return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

double num(const json &doc, const char *key) {
  auto it = doc.find(key);
  return it != doc.end() && it->is_number() ? it->get<double>() : 0;
}

// "Mehta  Pharma" and "mehta pharma" are one name.
std::string squeezed(const std::string &name) {
  std::string out;
  // The unsigned char matters: std::isspace and std::tolower are undefined for negative values,
  // which the bytes of non-ASCII names can be where char is signed. "Mehta  Pharma" becomes
  // "mehtapharma", and a name of spaces alone becomes "", which callers take as no name.
  for (unsigned char ch : name)
    if (!std::isspace(ch))
      out += static_cast<char>(std::tolower(ch));
  return out;
}


// Where a card is named: the collection, the field holding the card's id,
// the field holding its name, the kind the shop counts it as, and the phone
// and GSTIN fields that tell same-named cards apart on a document that
// carries no id (bills and notes name their customer only by name and phone).
struct Link {
  const char *coll, *idField, *nameField, *kind, *phoneField, *gstinField;
};
// Both the counting in usesOf and the move in the merge route walk this table. A collection left
// out of it would be neither counted nor moved, and its documents would go on naming a card the
// merge has deleted.
const Link kLinks[] = {
    {"purchases", "vendorId", "vendorName", "purchases", "", ""},
    {"debit-notes", "vendorId", "vendorName", "debitNotes", "", ""},
    {"payments", "partyId", "partyName", "payments", "", ""},
    {"expenses", "vendorId", "paidTo", "expenses", "", ""},
    {"invoices", "customerId", "customerName", "bills", "customerPhone", "customerGstin"},
    {"credit-notes", "customerId", "customerName", "creditNotes", "customerPhone", "customerGstin"},
    {"quotations", "customerId", "customerName", "quotations", "customerPhone", "customerGstin"},
};

} // namespace

// Four routes share this work: one groups same-named cards and suggests which to keep, one lists
// past merges, one merges, and one undoes. The merge files the removed cards whole, with each
// document's former id and name, in a "vendor-merges" record, and the undo works from that record
// alone. Each route holds the database mutex while it reads or writes, and the two that write do
// so in one transaction.
void Service::installMerges(httplib::Server &server) {
  // Every linked document of each card in the groups, by kind (locked by
  // caller): one carrying a card's id is that card's; one with no such id is
  // the card whose phone, else GSTIN, it carries, when just one card of its
  // name has it. A document naming only the name belongs to no card more
  // than another, so it is counted on none.
  auto usesOf = [this](int64_t shop, const std::map<std::string, std::vector<json>> &byName) {
    std::map<std::string, json> uses;
    std::map<std::string, const std::vector<json> *> groupOfId;
    for (const auto &[key, cards] : byName)
      for (const auto &c : cards) {
        // Each card starts with an empty object, so a card that no document names still has an
        // entry and counts as zero uses.
        uses[str(c, "_id")] = json::object();
        groupOfId[str(c, "_id")] = &cards;
      }
    // Gives the id of the one card that matches, or "" when the value is blank, nothing matches or
    // two cards do. With cards A and B on the same phone, a bill carrying that phone goes to
    // neither.
    auto onlyOne = [](const std::vector<json> &cards, const std::string &value, auto same) {
      std::string hit;
      if (value.empty())
        return hit;
      for (const auto &c : cards)
        if (same(c, value)) {
          if (!hit.empty())
            return std::string();
          hit = str(c, "_id");
        }
      return hit;
    };
    for (const auto &l : kLinks) {
      // A link with no phone or GSTIN field asks for a key called "none" instead, so the four
      // selected columns keep their places for every collection.
      auto field = [](const char *f) { return std::string(*f ? f : "none"); };
      // Field names cannot be bound as SQL parameters, so they are joined into the text; they come
      // only from kLinks. The shop and collection are bound.
      const std::string sql = "SELECT json_extract(doc, '$." + field(l.idField) + "'), json_extract(doc, '$." +
                              field(l.nameField) + "'), json_extract(doc, '$." + field(l.phoneField) +
                              "'), json_extract(doc, '$." + field(l.gstinField) +
                              "') FROM records WHERE shop = ? AND coll = ?";
      Stmt q(db_.raw(), sql.c_str());
      q.bind(1, shop).bind(2, l.coll);
      while (q.step()) {
        std::string owner = q.text(0);
        // An id that is not among the grouped cards is dropped, and the document is then matched
        // by name with phone or GSTIN.
        if (!groupOfId.count(owner)) {
          owner.clear();
          const std::string name = squeezed(q.text(1));
          // These prefixes must match the "type|name" keys the duplicates route builds. Customers
          // are tried first, and suppliers only if no customer card is settled on.
          for (const char *t : {"customer|", "supplier|"}) {
            auto g = byName.find(t + name);
            if (name.empty() || g == byName.end())
              continue;
            // Phones are compared through lastTen on both sides. GSTIN is tried only when the
            // phone settles nothing, whether it is blank, unmatched or shared by two cards.
            owner = onlyOne(g->second, lastTen(q.text(2)),
                            [](const json &c, const std::string &v) { return lastTen(str(c, "phone")) == v; });
            if (owner.empty())
              owner = onlyOne(g->second, squeezed(q.text(3)),
                              [](const json &c, const std::string &v) { return squeezed(str(c, "gstNumber")) == v; });
            if (!owner.empty())
              break;
          }
        }
        if (!owner.empty())
          uses[owner][l.kind] = uses[owner].value(l.kind, 0) + 1;
      }
    }
    return uses;
  };

  server.Get("/api/vendors/duplicates", guarded([this, usesOf](const httplib::Request &req,
                                                               httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "parties");
    std::string type = req.get_param_value("type");
    std::lock_guard<std::mutex> lock(db_.mutex());
    std::map<std::string, std::vector<json>> byName;
    for (auto &c : docsOf(s.firm, "vendors")) {
      // Whatever is not exactly "customer", a missing type included, is grouped as a supplier.
      std::string t = str(c, "type") == "customer" ? "customer" : "supplier";
      if ((type.empty() || type == t) && !squeezed(str(c, "name")).empty())
        byName[t + "|" + squeezed(str(c, "name"))].push_back(std::move(c));
    }
    // Only names with two or more cards are duplicates. erase returns the next iterator, so the
    // loop has no step of its own.
    for (auto it = byName.begin(); it != byName.end();)
      it = it->second.size() < 2 ? byName.erase(it) : std::next(it);
    auto usesByCard = usesOf(s.firm, byName);
    json groups = json::array();
    for (auto &[key, cards] : byName) {
      json records = json::array();
      std::string phone, gstin, keep;
      bool phones = false, gstins = false;
      // Starting below zero lets the first card win even with no uses. For counts 0, 3, 3 the
      // second card is kept: 0 beats -1, 3 beats 0, and the later 3 only ties.
      int64_t most = -1;
      for (const auto &c : cards) {
        const std::string id = str(c, "_id");
        const json &uses = usesByCard[id];
        int64_t n = 0;
        for (const auto &[k, v] : uses.items())
          n += v.get<int64_t>();
        if (n > most) {
          most = n;
          keep = id;
        }
        std::string p = lastTen(str(c, "phone")), g = str(c, "gstNumber");
        // Each phone is held against the first one found in the group, which is enough to notice
        // any two that differ. A blank phone is no evidence either way, and GSTINs are treated
        // alike below.
        if (!p.empty() && !phone.empty() && p != phone)
          phones = true;
        if (!g.empty() && !gstin.empty() && g != gstin)
          gstins = true;
        if (phone.empty())
          phone = p;
        if (gstin.empty())
          gstin = g;
        bool customer = str(c, "type") == "customer";
        records.push_back({{"_id", id}, {"name", str(c, "name")}, {"phone", str(c, "phone")},
                           {"address", str(c, "address")}, {"gstin", g}, {"uses", uses},
                           {"money", customer ? json{{"totalSpent", num(c, "totalSpent")}}
                                              : json{{"openingBalance", num(c, "openingBalance")}}}});
      }
      json reasons = json::array();
      if (phones)
        reasons.push_back("different phone numbers");
      if (gstins)
        reasons.push_back("different GSTINs");
      groups.push_back({{"name", str(cards.front(), "name")}, {"sure", reasons.empty()}, {"reasons", reasons},
                        {"records", records}, {"keep", keep}});
    }
    sendJson(res, 200, {{"groups", groups}});
  }));

  server.Get("/api/vendors/merges", guarded([this](const httplib::Request &req,
                                                   httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "parties");
    size_t limit = 10;
    // Text that is not a number, or is too large for one, makes stoll throw and leaves the limit
    // at 10. Numbers are held to 1 to 100, so 0 gives 1 and 500 gives 100.
    try {
      if (req.has_param("limit"))
        limit = static_cast<size_t>(std::clamp(std::stoll(req.get_param_value("limit")), 1LL, 100LL));
    } catch (...) {
    }
    std::lock_guard<std::mutex> lock(db_.mutex());
    auto all = docsOf(s.firm, "vendor-merges");
    json out = json::array();
    for (auto it = all.rbegin(); it != all.rend() && out.size() < limit; ++it) {
      json m = *it;
      // The card copies and the list of changes serve only the undo, so they are left out of the
      // listing.
      m.erase("cards");
      m.erase("changes");
      out.push_back(m);
    }
    sendJson(res, 200, {{"merges", out}});
  }));

  post(server, "/api/vendors/merge", guarded([this](const httplib::Request &req,
                                                    httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "parties_edit");
    json body = bodyObject(req);
    std::string keep = str(body, "keep");
    // The kept card is left out of this list, since every card on it is deleted further down. A
    // request to merge a card only into itself therefore ends up empty and is refused.
    std::vector<std::string> merge;
    if (body.contains("merge") && body["merge"].is_array())
      for (const auto &m : body["merge"])
        if (m.is_string() && m.get<std::string>() != keep)
          merge.push_back(m.get<std::string>());
    if (keep.empty() || merge.empty())
      refuseFields("Say which card to keep and which to merge into it.",
                   {{"merge", "Say which card to keep and which to merge into it."}});
    std::lock_guard<std::mutex> lock(db_.mutex());
    // Moving the documents, deleting the cards and filing the merge record are committed together,
    // so no card goes without the record that can bring it back.
    Tx tx(db_);
    json kept = json::parse(docText(s.firm, "vendors", keep, "vendor"));
    std::vector<json> cards;
    bool unsure = false;
    for (const auto &id : merge) {
      json c = json::parse(docText(s.firm, "vendors", id, "vendor"));
      if (squeezed(str(c, "name")) != squeezed(str(kept, "name")) || str(c, "type") != str(kept, "type"))
        refuse(400, "Only cards of one name and kind are merged.", "NOT_ALIKE");
      // Each card is compared with the kept one, and only where both sides have a value. A card
      // with no phone raises no doubt about phones.
      std::string a = lastTen(str(c, "phone")), b = lastTen(str(kept, "phone"));
      std::string g = str(c, "gstNumber"), h = str(kept, "gstNumber");
      if ((!a.empty() && !b.empty() && a != b) || (!g.empty() && !h.empty() && g != h))
        unsure = true;
      cards.push_back(std::move(c));
    }
    if (unsure && !body.value("force", false))
      refuse(409, "These cards have different phone numbers or GSTINs — confirm they are one party.", "NOT_SURE");
    // Every document naming a merged card moves onto the kept one; what it said is kept for an undo.
    json moved = json::object(), changes = json::array();
    for (const auto &l : kLinks)
      for (auto &doc : docsOf(s.firm, l.coll)) {
        std::string on = str(doc, l.idField);
        // Documents move by id alone. A bill that names its customer only by name and phone has no
        // id to match and stays as it is.
        if (std::find(merge.begin(), merge.end(), on) == merge.end())
          continue;
        // This must be noted before the lines below overwrite the id and name, or the undo would
        // have only the new values.
        changes.push_back({{"coll", l.coll}, {"id", str(doc, "_id")}, {"idField", l.idField},
                           {"nameField", l.nameField}, {"was", on}, {"name", str(doc, l.nameField)}});
        doc[l.idField] = keep;
        // A name is replaced only where the document had one; a blank stays blank, and the undo
        // follows the same rule.
        if (!str(doc, l.nameField).empty())
          doc[l.nameField] = str(kept, "name");
        storeDoc(s.firm, doc);
        moved[l.kind] = moved.value(l.kind, 0) + 1;
      }
    json names = json::array();
    for (const auto &c : cards) {
      names.push_back(str(c, "name"));
      Stmt(db_.raw(), "DELETE FROM records WHERE shop = ? AND coll = 'vendors' AND id = ?")
          .bind(1, s.firm).bind(2, str(c, "_id")).run();
    }
    int64_t now = nowMs();
    std::string mid = randomHex(12);
    // The undo reads "keep", "cards" and "changes" from this record, so a change to their shape
    // must be made in both routes.
    json record = {{"_id", mid}, {"at", isoTime(now)}, {"name", str(kept, "name")}, {"names", names},
                   {"keep", keep}, {"moved", moved}, {"cards", cards}, {"changes", changes}};
    Stmt(db_.raw(), "INSERT INTO records (shop, coll, id, doc, created_ms, updated_ms) VALUES (?, 'vendor-merges', ?, ?, ?, ?)")
        .bind(1, s.firm).bind(2, mid).bind(3, record.dump()).bind(4, now).bind(5, now).run();
    tx.commit();
    sendJson(res, 200, {{"success", true}, {"moved", moved}, {"merge", mid}});
  }));

  post(server, "/api/vendors/merge/([^/]+)/undo", guarded([this](const httplib::Request &req,
                                                                 httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "parties_edit");
    std::lock_guard<std::mutex> lock(db_.mutex());
    Tx tx(db_);
    json m = json::parse(docText(s.firm, "vendor-merges", req.matches[1].str(), "merge"));
    if (!str(m, "undoneAt").empty())
      refuse(409, "This merge was undone already.", "UNDONE");
    int64_t now = nowMs();
    int64_t restored = 0;
    for (const auto &c : m.value("cards", json::array())) {
      // Cards return under their old ids, so the ids put back on documents find them again. A card
      // whose id is already on file is left as it is and not counted as restored.
      Stmt(db_.raw(), "INSERT OR IGNORE INTO records (shop, coll, id, doc, created_ms, updated_ms) VALUES (?, 'vendors', ?, ?, ?, ?)")
          .bind(1, s.firm).bind(2, str(c, "_id")).bind(3, c.dump()).bind(4, now).bind(5, now).run();
      restored += db_.changes();
    }
    // A document moved since (or gone) is left as it now is.
    for (const auto &ch : m.value("changes", json::array())) {
      Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = ? AND id = ?");
      q.bind(1, s.firm).bind(2, str(ch, "coll")).bind(3, str(ch, "id"));
      if (!q.step())
        continue;
      json doc = json::parse(q.text(0));
      const std::string idField = str(ch, "idField"), nameField = str(ch, "nameField");
      // Only a document still on the kept card goes back. If a bill was moved from A to K by the
      // merge and later put on B, it stays on B.
      if (str(doc, idField.c_str()) != str(m, "keep"))
        continue;
      doc[idField] = str(ch, "was");
      if (!str(ch, "name").empty())
        doc[nameField] = str(ch, "name");
      storeDoc(s.firm, doc);
    }
    // Stored in the same transaction as the restored cards and documents; this mark is what makes
    // a second undo of the merge refused.
    m["undoneAt"] = isoTime(now);
    storeDoc(s.firm, m);
    tx.commit();
    sendJson(res, 200, {{"success", true}, {"restored", restored}});
  }));
}

} // namespace svc
