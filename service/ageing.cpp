// Who owes the shop and whom the shop owes, and for how long, as at a day;
// and the suppliers with an Udyam number whose bills are unpaid past 45 days.
// Worked out from the bills, khata and purchases at the time of asking.
#include "books.hpp"
#include "service.hpp"
#include "util.hpp"

#include <algorithm>
#include <map>

namespace svc {

using books::cents;
using books::num;
using books::rupees;
using books::str;

namespace {

// The test against this is strictly greater, so a purchase 45 days old is not listed as overdue
// and one of 46 days is. The figure also goes out in the reply as "days".
constexpr int kMsmeDays = 45;
// Each entry is the key a band's amount is sent under and its label. The position must match what
// bandOf returns, since rows() and totals() index this table by band number.
const char *kBands[][2] = {{"b0", "0–30 days"}, {"b1", "31–60 days"}, {"b2", "61–90 days"}, {"b3", "Over 90 days"}};

// Upper edges belong to the lower band: 30 days gives 0, 31 gives 1, 90 gives 2 and 91 gives 3.
int bandOf(int64_t days) { return days <= 30 ? 0 : days <= 60 ? 1 : days <= 90 ? 2 : 3; }


// Money set against a document after the as-at day was not yet paid on it:
// a leg counts on the day it was paid (a voucher's own day), else when it was taken.
int64_t paidAfter(const json &doc, const char *legs, const std::string &asOf) {
  // Summed in cents. The caller takes it off the paid figure on the document, which holds payments
  // of any day.
  int64_t after = 0;
  for (const auto &leg : doc.value(legs, json::array())) {
    if (!leg.is_object())
      continue;
    std::string day = books::istDay(leg.value("date", json()));
    if (day.empty())
      day = books::istDay(leg.value("at", json()));
    // Days compare as text, which works for YYYY-MM-DD. A leg with no readable day stays empty, is
    // never greater than asOf, and so counts as already paid.
    if (day > asOf)
      after += cents(num(leg, "amount"));
  }
  return after;
}

// Amounts are integer cents until rows() turns them to rupees. The four bands add up to `total`.
// `udyam` is filled in by the purchases loop, not by Side::add, so receivables have none.
struct Party {
  std::string name, phone, udyam, oldest;
  int64_t total = 0;
  json bills = json::array();
  int64_t bands[4] = {0, 0, 0, 0};
};

// One direction of debt, grouped by party key. add() raises the party's sums and the side's own
// together, so the totals agree with the rows without a second pass.
struct Side {
  std::map<std::string, Party> parties;
  int64_t total = 0;
  int64_t bands[4] = {0, 0, 0, 0};

  // `bill` {ref, what}: the document owed on, its day, age and due added to it.
  void add(const std::string &key, const std::string &name, const std::string &phone, const std::string &day,
           int64_t days, int64_t due, json bill) {
    Party &p = parties[key];
    bill["at"] = day;
    bill["days"] = days;
    bill["due"] = rupees(due);
    p.bills.push_back(std::move(bill));
    // The first name or phone that is not empty stays; a later bill with another spelling does not
    // replace it.
    if (p.name.empty())
      p.name = name;
    if (p.phone.empty())
      p.phone = phone;
    if (p.oldest.empty() || day < p.oldest)
      p.oldest = day;
    int b = bandOf(days);
    p.total += due;
    p.bands[b] += due;
    total += due;
    bands[b] += due;
  }

  json rows() const {
    std::vector<const Party *> list;
    for (const auto &[k, p] : parties)
      list.push_back(&p);
    // Largest debt first. Equal totals keep the map's key order, so the list does not shuffle
    // between requests.
    std::stable_sort(list.begin(), list.end(), [](const Party *a, const Party *b) { return a->total > b->total; });
    json out = json::array();
    for (const Party *p : list) {
      // A copy is sorted because rows() is const and the parties are only pointed to.
      json bills = p->bills;
      std::stable_sort(bills.begin(), bills.end(), [](const json &a, const json &b) { return str(a, "at") < str(b, "at"); });
      json r = {{"name", p->name}, {"phone", p->phone}, {"total", rupees(p->total)}, {"oldest", p->oldest},
                {"bills", std::move(bills)}};
      if (!p->udyam.empty())
        r["udyam"] = p->udyam;
      for (int b = 0; b < 4; b++)
        r[kBands[b][0]] = rupees(p->bands[b]);
      out.push_back(std::move(r));
    }
    return out;
  }

  json totals() const {
    json t = {{"total", rupees(total)}};
    for (int b = 0; b < 4; b++)
      t[kBands[b][0]] = rupees(bands[b]);
    return t;
  }
};

} // namespace

void Service::installAgeing(httplib::Server &server) {
  server.Get("/api/accounting/ageing", guarded([this](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "money_view");
    std::string asOf = req.get_param_value("asOf");
    if (asOf.empty())
      asOf = books::istDay(json(isoTime(nowMs())));
    auto asAt = books::dayNumber(asOf);
    // daysOld dereferences `asAt`, so a day that cannot be read has to end the request here.
    if (!asAt)
      refuseFields("\"asOf\" is a day (YYYY-MM-DD).", {{"asOf", "\"asOf\" is a day (YYYY-MM-DD)."}});
    // Age never goes below zero, and a day that has no day number counts as 0, which puts the bill
    // in the first band.
    auto daysOld = [&](const std::string &day) -> int64_t {
      auto at = books::dayNumber(day);
      return at ? std::max<int64_t>(0, *asAt - *at) : 0;
    };
    // One lock covers the reads of bills, khata, vendors and purchases, so a writer holding the
    // same mutex cannot change one between them and leave the two sides out of step.
    std::lock_guard<std::mutex> lock(db_.mutex());

    Side get;
    // Only what a credit bill's due needs is read: a year of bills is parsed in SQLite, not here.
    Stmt credit(db_.raw(), "SELECT json_object('date', doc -> '$.date', 'createdAt', doc -> '$.createdAt', "
                           "'grandTotal', doc -> '$.grandTotal', 'creditPaid', doc -> '$.creditPaid', "
                           "'customerPhone', doc -> '$.customerPhone', 'customerName', doc -> '$.customerName', "
                           "'invoiceId', doc -> '$.invoiceId', "
                           "'creditPayments', doc -> '$.creditPayments') FROM records "
                           "WHERE shop = ? AND coll = 'invoices' AND doc ->> '$.paymentMethod' = 'credit'");
    credit.bind(1, s.firm);
    while (credit.step()) {
      json b = json::parse(credit.text(0), nullptr, false);
      std::string day = books::docDay("invoices", b);
      if (!b.is_object() || day.empty() || day > asOf)
        continue;
      // A bill of 1000 with 600 paid, 250 of it after asOf, had 350 paid on the day, so 650 is
      // due.
      int64_t due = cents(num(b, "grandTotal")) - (cents(num(b, "creditPaid")) - paidAfter(b, "creditPayments", asOf));
      if (due <= 0)
        continue;
      // Phones cut to ten digits bring differently written numbers to one party. The "p:" and "n:"
      // prefixes keep a phone key from meeting a name key. Someone with a phone on one bill and
      // none on another gets two rows.
      std::string phone = lastTen(str(b, "customerPhone")), name = str(b, "customerName");
      get.add(phone.empty() ? "n:" + folded(name) : "p:" + phone, name.empty() ? phone : name, phone, day, daysOld(day),
              due, {{"ref", str(b, "invoiceId")}, {"what", "Credit bill"}});
    }
    // Udhaar written in the khata with no bill; a credit bill's own entry is the bill above.
    for (const auto &e : docsOf(s.firm, "khata")) {
      // The khata uses the same keys as the credit bills, so a person's loose udhaar and bills add
      // up in one row.
      std::string day = books::docDay("khata", e);
      if (str(e, "type") != "you_will_get" || !str(e, "invoiceId").empty() || str(e, "status") == "settled" ||
          day.empty() || day > asOf)
        continue;
      // The presence of "balance" decides, not its value: a balance of 0 drops the entry. Without
      // the field, 800 less 300 paid leaves 500.
      int64_t due = e.contains("balance") ? cents(num(e, "balance")) : cents(num(e, "amount")) - cents(num(e, "paidAmount"));
      if (due <= 0)
        continue;
      std::string phone = lastTen(str(e, "phone")), name = str(e, "name");
      std::string what = str(e, "note");
      get.add(phone.empty() ? "n:" + folded(name) : "p:" + phone, name.empty() ? phone : name, phone, day, daysOld(day),
              due, {{"ref", ""}, {"what", what.empty() ? "Udhaar in the khata" : what}});
    }

    // The supplier's card: by its id, else by its name.
    std::map<std::string, std::string> udyamById, udyamByName, phoneById;
    // Counts vendor cards with a number, whether or not anything is owed to them.
    int64_t known = 0;
    for (const auto &v : docsOf(s.firm, "vendors")) {
      std::string u = str(v, "udyamNumber");
      // Upper case makes two spellings of one number a single key in `msme`. The unsigned char
      // parameter matters, as toupper is undefined for negative values.
      std::transform(u.begin(), u.end(), u.begin(), [](unsigned char c) { return std::toupper(c); });
      // Filled before cards without a number are skipped, because the purchases loop also uses
      // this map to tell which vendor ids have a card.
      phoneById[str(v, "_id")] = str(v, "phone");
      if (u.empty())
        continue;
      known++;
      udyamById[str(v, "_id")] = u;
      udyamByName[folded(str(v, "name"))] = u;
    }
    Side give;
    struct Overdue {
      std::string ref, at;
      int64_t days, due;
    };
    std::map<std::string, std::pair<std::string, std::vector<Overdue>>> msme; // udyam -> name, bills
    int64_t msmeTotal = 0;
    for (const auto &p : docsOf(s.firm, "purchases")) {
      std::string day = books::docDay("purchases", p);
      if (day.empty() || day > asOf)
        continue;
      int64_t due = cents(num(p, "grandTotal")) - (cents(num(p, "paidAmount")) - paidAfter(p, "payments", asOf));
      if (due <= 0)
        continue;
      std::string vid = str(p, "vendorId"), name = str(p, "vendorName");
      // A card without a number is absent from udyamById, so its purchases still try the name. An
      // unknown name yields an empty string, which means no number.
      std::string udyam = udyamById.count(vid) ? udyamById[vid] : udyamByName[folded(name)];
      // A vendor id with no card on file is grouped by name instead.
      std::string key = !vid.empty() && phoneById.count(vid) ? "v:" + vid : "n:" + folded(name);
      int64_t days = daysOld(day);
      give.add(key, name, phoneById.count(vid) ? phoneById[vid] : "", day, days, due, {{"ref", str(p, "billNo")}});
      if (!udyam.empty()) {
        give.parties[key].udyam = udyam;
        // An overdue bill is listed here as well as in the payables, so msmeTotal is a part of
        // that total and not an addition to it.
        if (days > kMsmeDays) {
          auto &[who, bills] = msme[udyam];
          if (who.empty())
            who = name;
          bills.push_back({str(p, "billNo"), day, days, due});
          msmeTotal += due;
        }
      }
    }
    json suppliers = json::array();
    for (auto &[udyam, entry] : msme) {
      auto &[name, bills] = entry;
      // Longest unpaid first; bills of equal age stay in the order they were read.
      std::stable_sort(bills.begin(), bills.end(), [](const Overdue &a, const Overdue &b) { return a.days > b.days; });
      json list = json::array();
      for (const auto &b : bills)
        list.push_back({{"ref", b.ref}, {"at", b.at}, {"days", b.days}, {"due", rupees(b.due)}});
      suppliers.push_back({{"name", name}, {"udyam", udyam}, {"bills", list}});
    }
    // Sends each band's key with its label, so the reader can match the b0 to b3 amounts to their
    // headings.
    json buckets = json::array();
    for (const auto &b : kBands)
      buckets.push_back(json::array({b[0], b[1]}));
    sendJson(res, 200, {{"success", true},
                        {"ageing", {{"asOf", asOf},
                                    {"buckets", buckets},
                                    {"receivables", get.rows()},
                                    {"payables", give.rows()},
                                    {"totals", {{"receivable", get.totals()}, {"payable", give.totals()}}},
                                    {"msme", {{"known", known}, {"days", kMsmeDays}, {"total", rupees(msmeTotal)},
                                              {"suppliers", suppliers}}}}}});
  }));
}

} // namespace svc
