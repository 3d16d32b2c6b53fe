// Money set against documents: what a receipt or the counter sets against a
// sale bill, what is paid on a distributor's bill. Only the route that moves
// the money writes it; a document never reads as paid past its worth; and
// when a document is corrected below what was set against it, or deleted,
// the money goes back to its voucher as the party's advance. Every function
// here runs under the caller's lock and transaction.
#include "books.hpp"
#include "gate.hpp"
#include "service.hpp"
#include "util.hpp"
#include "vouchers.hpp"

#include <algorithm>
#include <cmath>

namespace svc {

namespace {

using books::num;
using books::str;
using gate::paisa;

constexpr double kNothing = 0.004;

std::string rupees(double v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "₹%.2f", paisa(v));
  return buf;
}

bool isList(const json &doc, const char *key) { return doc.contains(key) && doc[key].is_array(); }

// One amount of a payment line: a number above nothing, to the paisa.
double legAmount(const json &leg, const std::string &field) {
  const json amount = leg.is_object() ? leg.value("amount", json()) : json();
  const double v = amount.is_number() ? amount.get<double>() : -1;
  if (!(v > kNothing) || !std::isfinite(v) || std::fabs(v * 100 - std::round(v * 100)) > 1e-6 * std::max(1.0, v * 100))
    refuseFields("Each payment in \"" + field + "\" is an amount above ₹0, to the paisa.",
                 {{field, "Each payment in \"" + field + "\" is an amount above ₹0, to the paisa."}});
  books::cents(v);
  return v;
}

std::string statusOf(double paid, double total) {
  return paid + kNothing >= total ? "paid" : paid > kNothing ? "partial" : "unpaid";
}

std::string billNumber(const json &bill) {
  std::string n = str(bill, "invoiceId");
  return n.empty() ? str(bill, "_id") : n;
}

std::string purchaseNumber(const json &p) {
  std::string n = str(p, "billNo");
  return n.empty() ? str(p, "purchaseNo") : n;
}

// When a purchase was made out, for taking a distributor's bills oldest first.
int64_t purchaseWhen(const json &p) {
  for (const char *k : {"billDate", "date", "createdAt"})
    if (auto t = parseIsoTime(str(p, k)))
      return *t;
  return 0;
}

// The bill's own fields that only the routes moving money write.
const char *const kCollected[] = {"creditPaid", "creditPayments", "creditPaidAt", "creditPaidMethod"};

// Whose money a document is: a name as compared and a phone's last ten digits.
struct Party {
  std::string name, phone;
};

Party partyOf(const json &doc, const char *nameKey, const char *phoneKey) {
  Party p{folded(str(doc, nameKey)), lastTen(str(doc, phoneKey))};
  if (p.phone.size() < 6)
    p.phone.clear();
  return p;
}

Party customerOf(const json &bill) { return partyOf(bill, "customerName", "customerPhone"); }

// One person: by phone when both carry one, else by name.
bool samePerson(const Party &a, const Party &b) {
  if (!a.phone.empty() && !b.phone.empty())
    return a.phone == b.phone;
  return !a.name.empty() && a.name == b.name;
}

// A bill's customer as it stands on the bill, for words.
std::string customerWords(const json &bill) {
  std::string n = str(bill, "customerName");
  return n.empty() ? str(bill, "customerPhone") : n;
}

// How a bill's payment line names the held money it came from.
std::string heldKey(const json &source) {
  const std::string kind = str(source, "kind"), id = str(source, "id");
  return kind == "khata" ? "ka:" + id : kind == "note" ? "cn:" + id : id;
}

// A bill paid at the counter by a way that takes the money there and then.
bool paidOutright(const std::string &way) { return way != "credit" && way != "split"; }

// What a correction gave back to the customer's advance, said once by the
// route that answers it (`saidOf`) and never filed.
void heldBack(json &bill, double amount) { bill["_heldBack"] = paisa(num(bill, "_heldBack") + amount); }

double advanceOn(const json &bill) {
  double sum = 0;
  for (const auto &h : bill.value("advanceFrom", json::array()))
    if (h.is_object())
      sum += num(h, "amount");
  return paisa(sum);
}

} // namespace

// A voucher's allocations raise what each named bill has had paid: a sale
// bill's `creditPaid` (with the voucher named in its log) on a receipt, a
// purchase's `paidAmount` on a payment. A bill the shop does not have takes
// nothing: its line is dropped and the money stays free on the voucher.
void Service::allocate(int64_t shop, json &payment) {
  if (!payment.contains("allocations") || !payment["allocations"].is_array()) {
    payment["unallocated"] = std::max(0.0, paisa(num(payment, "amount")));
    return;
  }
  const bool received = payment.value("direction", std::string()) == "received";
  double placed = 0;
  json kept = json::array();
  for (auto a : payment["allocations"]) {
    if (!a.is_object())
      continue;
    std::string kind = a.value("kind", std::string("invoice"));
    std::string bill = str(a, "bill");
    double amount = paisa(num(a, "amount"));
    Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = ? AND id = ?");
    q.bind(1, shop).bind(2, received ? "invoices" : "purchases").bind(3, bill);
    if (kind != (received ? "invoice" : "purchase") || bill.empty() || amount <= kNothing || !q.step())
      continue;
    json doc = json::parse(q.text(0));
    // A voucher's money is its party's: set only against that party's own bills.
    const bool theirs = received ? samePerson(customerOf(doc), partyOf(payment, "partyName", "partyPhone"))
                                 : folded(str(doc, "vendorName")) == folded(str(payment, "partyName"));
    if (!theirs)
      continue;
    // A bill takes what it still owes as it stands now, under this lock, and
    // no more than the voucher has left: the rest stays on the voucher, held.
    amount = paisa(std::min({amount, vouchers::dueOn(received, doc), num(payment, "amount") - placed}));
    if (amount <= kNothing)
      continue;
    a["amount"] = amount;
    kept.push_back(a);
    if (received) {
      double paid = paisa(num(doc, "creditPaid") + amount);
      doc["creditPaid"] = paid;
      // The money came on the voucher's day, whenever it was keyed.
      std::string at = books::istNoon(payment.value("date", json()));
      doc["creditPaidAt"] = at.empty() ? payment.value("createdAt", isoTime(nowMs())) : at;
      if (!isList(doc, "creditPayments"))
        doc["creditPayments"] = json::array();
      doc["creditPayments"].push_back({{"amount", amount},
                                       {"method", payment.value("method", std::string("cash"))},
                                       {"at", doc["creditPaidAt"]},
                                       // The day the voucher says the money came, which the ageing counts it on.
                                       {"date", payment.value("date", json())},
                                       {"voucher", payment.value("_id", std::string())},
                                       {"remarks", payment.value("note", std::string())}});
      doc["creditStatus"] = statusOf(paid, num(doc, "grandTotal"));
    } else {
      doc["paidAmount"] = paisa(num(doc, "paidAmount") + amount);
    }
    storeDoc(shop, doc);
    placed += amount;
  }
  payment["allocations"] = kept;
  payment["unallocated"] = std::max(0.0, paisa(num(payment, "amount") - placed));
}

// The same amounts taken back off, and the voucher's lines out of each bill's log.
void Service::unallocate(int64_t shop, const json &payment) {
  if (!payment.contains("allocations") || !payment["allocations"].is_array())
    return;
  const bool received = payment.value("direction", std::string()) == "received";
  const std::string id = payment.value("_id", std::string());
  for (const auto &a : payment["allocations"]) {
    if (!a.is_object() || a.value("kind", std::string("invoice")) != (received ? "invoice" : "purchase"))
      continue;
    Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = ? AND id = ?");
    q.bind(1, shop).bind(2, received ? "invoices" : "purchases").bind(3, str(a, "bill"));
    if (!q.step())
      continue;
    json doc = json::parse(q.text(0));
    double amount = paisa(num(a, "amount"));
    if (received) {
      double paid = std::max(0.0, paisa(num(doc, "creditPaid") - amount));
      doc["creditPaid"] = paid;
      json kept = json::array();
      bool dropped = false;
      for (const auto &c : doc.value("creditPayments", json::array()))
        if (!dropped && c.is_object() && str(c, "voucher") == id && paisa(num(c, "amount")) == amount)
          dropped = true;
        else
          kept.push_back(c);
      doc["creditPayments"] = kept;
      doc["creditStatus"] = statusOf(paid, num(doc, "grandTotal"));
    } else {
      doc["paidAmount"] = std::max(0.0, paisa(num(doc, "paidAmount") - amount));
    }
    storeDoc(shop, doc);
  }
}

// A bill paid out of held money: each source is set against it, none gives
// more than it still holds (two counters spending one advance at once), and
// only the bill's own customer's money is spent: a receipt or an advance he
// left, or a note of his set against the khata.
void Service::spendHeld(int64_t shop, const json &invoice) {
  auto from = invoice.find("advanceFrom");
  if (from == invoice.end() || !from->is_array())
    return;
  const Party customer = customerOf(invoice);
  for (const auto &h : *from) {
    if (!h.is_object())
      continue;
    std::string kind = str(h, "kind"), id = str(h, "id");
    double amount = paisa(num(h, "amount"));
    const char *coll = kind == "voucher" ? "payments" : kind == "khata" ? "khata" : kind == "note" ? "credit-notes" : nullptr;
    if (!coll || id.empty() || amount <= kNothing)
      continue;
    Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = ? AND id = ?");
    q.bind(1, shop).bind(2, coll).bind(3, id);
    if (!q.step())
      refuse(409, "The advance this bill is paid from is not on file any more — read the customer's advances again.",
             "ADVANCE_GONE");
    json doc = json::parse(q.text(0));
    Party owner = kind == "voucher" ? partyOf(doc, "partyName", "partyPhone")
                  : kind == "khata" ? partyOf(doc, "name", "phone")
                                    : customerOf(doc);
    const bool held = kind == "voucher"   ? str(doc, "direction") == "received" && str(doc, "partyKind") != "vendor" &&
                                                !(doc.contains("source") && doc["source"].is_object() &&
                                                  str(doc["source"], "kind") == "quotation")
                      : kind == "khata" ? str(doc, "type") == "you_will_give"
                                        : str(doc, "refundMethod") == "credit";
    if (!held || !samePerson(owner, customer)) {
      std::string whose = kind == "voucher" ? str(doc, "partyName") : kind == "khata" ? str(doc, "name") : str(doc, "customerName");
      refuse(409, std::string("That money is not ") + (customerWords(invoice).empty() ? "this customer" : customerWords(invoice)) +
                      "'s to spend" + (held && !whose.empty() ? " — it is held for " + whose : "") +
                      ". A bill is paid only out of money its own customer left with the shop.",
             "NOT_THEIR_ADVANCE");
    }
    const double left = kind == "voucher" ? (doc.contains("unallocated") ? num(doc, "unallocated") : num(doc, "amount"))
                        : kind == "khata" ? num(doc, "amount") - num(doc, "paidAmount")
                                          : num(doc, "unallocated");
    if (amount > left + kNothing)
      refuse(409, "The customer's advance has " + rupees(std::max(0.0, left)) + " left, not " + rupees(amount) +
                      " — it was used on another bill meanwhile. Read the advance again and save.",
             "ADVANCE_USED");
    if (kind == "khata") {
      doc["paidAmount"] = paisa(num(doc, "paidAmount") + amount);
      if (doc["paidAmount"].get<double>() + kNothing >= num(doc, "amount"))
        doc["status"] = "settled";
    } else {
      doc["unallocated"] = std::max(0.0, paisa(left - amount));
      if (!isList(doc, "allocations"))
        doc["allocations"] = json::array();
      doc["allocations"].push_back({{"kind", "invoice"}, {"bill", invoice.value("_id", std::string())},
                                    {"billNo", invoice.value("invoiceId", std::string())},
                                    {"amount", amount}});
    }
    storeDoc(shop, doc);
  }
}

// `amount` of what a voucher (or a khata advance, "ka:<id>") set on bill
// `billId` goes back to it: free again as the customer's advance.
void Service::giveBackToVoucher(int64_t shop, const std::string &voucher, const std::string &billId, double amount) {
  const bool khata = voucher.rfind("ka:", 0) == 0, note = voucher.rfind("cn:", 0) == 0;
  Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = ? AND id = ?");
  q.bind(1, shop).bind(2, khata ? "khata" : note ? "credit-notes" : "payments").bind(3, khata || note ? voucher.substr(3) : voucher);
  if (!q.step())
    return;
  json doc = json::parse(q.text(0));
  if (khata) {
    doc["paidAmount"] = std::max(0.0, paisa(num(doc, "paidAmount") - amount));
    doc["status"] = num(doc, "paidAmount") + kNothing >= num(doc, "amount") ? "settled" : "open";
    storeDoc(shop, doc);
    return;
  }
  double left = amount;
  json &list = doc["allocations"];
  if (!list.is_array())
    list = json::array();
  for (size_t i = list.size(); i-- > 0 && left > kNothing;) {
    json &a = list[i];
    if (!a.is_object() || str(a, "bill") != billId)
      continue;
    const double take = std::min(left, num(a, "amount"));
    a["amount"] = paisa(num(a, "amount") - take);
    left = paisa(left - take);
    if (num(a, "amount") <= kNothing)
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
  }
  if (note) {
    // A note's money held is what it did not set against its own bill, less what later bills spent.
    doc["unallocated"] = paisa(num(doc, "unallocated") + amount - left);
    storeDoc(shop, doc);
    return;
  }
  double placed = 0;
  for (const auto &a : list)
    if (a.is_object())
      placed += num(a, "amount");
  doc["unallocated"] = std::max(0.0, paisa(num(doc, "amount") - placed));
  storeDoc(shop, doc);
}

// A bill with money set against it by a voucher (a receipt, an advance) keeps
// its customer and stays on the khata: the money is that customer's, against
// that bill. One with money taken at the counter stays on the khata too, until
// that collection is taken off.
void Service::guardHeldBill(int64_t book, const json &was, const json &now) {
  const bool sameCustomer = customerOf(was).name == customerOf(now).name && customerOf(was).phone == customerOf(now).phone;
  const bool staysCredit = str(was, "paymentMethod") != "credit" || str(now, "paymentMethod") == "credit";
  if (sameCustomer && staysCredit)
    return;
  const std::string change = sameCustomer ? "change how it was paid" : "change its customer";
  std::vector<std::pair<std::string, double>> vouchers; // voucher id, amount
  double counter = 0;
  std::string counterDay;
  for (const auto &leg : was.value("creditPayments", json::array())) {
    if (!leg.is_object() || str(leg, "method") == "credit_note")
      continue;
    if (!str(leg, "voucher").empty())
      vouchers.emplace_back(str(leg, "voucher"), num(leg, "amount"));
    else if (str(was, "paymentMethod") == "credit") {
      counter += num(leg, "amount");
      const std::string day = books::istDay(leg.value("date", json()).is_null() ? leg.value("at", json()) : leg["date"]);
      if (!day.empty())
        counterDay = day;
    }
  }
  if (str(was, "paymentMethod") != "credit")
    for (const auto &h : was.value("advanceFrom", json::array()))
      if (h.is_object())
        vouchers.emplace_back(heldKey(h), num(h, "amount"));
  if (!vouchers.empty() && (!sameCustomer || !staysCredit || paidOutright(str(was, "paymentMethod")))) {
    if (sameCustomer && paidOutright(str(was, "paymentMethod")))
      return; // an advance-paid bill moves between ways of paying the rest; its advance stays on it
    const auto &[id, amount] = vouchers.front();
    std::string what = "an advance";
    if (id.rfind("ka:", 0) == 0)
      what = "an advance from the khata";
    else if (id.rfind("cn:", 0) == 0)
      what = "a credit note";
    else {
      Stmt q(db_.raw(), "SELECT json_extract(doc, '$.voucherNo') FROM records WHERE shop = ? AND coll = 'payments' AND id = ?");
      q.bind(1, book).bind(2, id);
      what = q.step() && !q.text(0).empty() ? "receipt " + q.text(0) : "a receipt";
    }
    refuse(409, "Bill " + billNumber(was) + " has " + rupees(amount) + " set against it by " + what + " of " +
                    (customerWords(was).empty() ? std::string("its customer") : customerWords(was)) +
                    " — take the receipt off the bill first, then " + change + ".",
           "RECEIPT_ON_BILL");
  }
  if (counter > kNothing && !staysCredit)
    refuse(409, "Bill " + billNumber(was) + " has " + rupees(counter) + " collected on it at the counter" +
                    (counterDay.empty() ? "" : " on " + books::dayWords(counterDay)) +
                    " — take that collection off the bill first, then " + change + ".",
           "COLLECTED");
}

// What a bill's own POST or PUT may say of the money on it. A correction
// keeps what is on file, and files what it adds: money taken now (payment
// lines after those on file, naming no voucher) as a collection of the day,
// and more of the customer's advance (entries of `advanceFrom` beyond those
// on file). A new bill is paid what its own lines of payment come to (money
// taken at the counter, and advances it names in `advanceFrom`), never a bare figure.
void Service::keepCollected(int64_t book, json &bill, const json *was) {
  if (was) {
    guardHeldBill(book, *was, bill);
    const json sentLegs = isList(bill, "creditPayments") ? bill["creditPayments"] : json::array();
    const json sentHeld = isList(bill, "advanceFrom") ? bill["advanceFrom"] : json::array();
    for (const char *k : kCollected)
      if (was->contains(k))
        bill[k] = (*was)[k];
      else
        bill.erase(k);
    for (const char *k : {"advanceFrom", "advance"})
      if (was->contains(k))
        bill[k] = (*was)[k];
      else
        bill.erase(k);
    const bool credit = str(bill, "paymentMethod") == "credit";
    // Payment lines on file are matched one for one; what is left over is new.
    std::vector<json> onFile;
    for (const auto &leg : (*was).value("creditPayments", json::array()))
      onFile.push_back(leg);
    const std::string now = isoTime(nowMs());
    double taken = 0;
    for (const auto &leg : sentLegs) {
      // The same line as read: equal, or its id, or its amount and moment.
      auto same = std::find_if(onFile.begin(), onFile.end(), [&](const json &f) {
        if (f == leg)
          return true;
        if (!f.is_object() || !leg.is_object())
          return false;
        const std::string id = str(f, "id").empty() ? str(f, "_id") : str(f, "id");
        if (!id.empty() && (str(leg, "id") == id || str(leg, "_id") == id))
          return true;
        return !str(f, "at").empty() && str(f, "at") == str(leg, "at") && std::fabs(num(f, "amount") - num(leg, "amount")) <= kNothing;
      });
      if (same != onFile.end()) {
        onFile.erase(same);
        continue;
      }
      if (!credit)
        continue; // a bill paid outright has had its whole total taken
      // A line a voucher or note wrote belongs to it and changes there.
      if (!leg.is_object() || !str(leg, "voucher").empty() || str(leg, "method") == "credit_note" ||
          str(leg, "method") == "credit" || str(leg, "method") == "advance")
        continue;
      json line = {{"amount", paisa(legAmount(leg, "creditPayments"))},
                   {"method", str(leg, "method").empty() ? std::string("cash") : str(leg, "method")},
                   {"at", now}, {"id", randomHex(6)}};
      std::string day = books::istDay(leg.value("date", json()));
      if (day.empty())
        day = books::istDay(leg.value("at", json()));
      line["date"] = day.empty() ? books::istDay(json(now)) : day;
      if (!str(leg, "account").empty())
        line["account"] = leg["account"];
      if (!str(leg, "remarks").empty())
        line["remarks"] = leg["remarks"];
      guardPaymentDay(book, line);
      if (!isList(bill, "creditPayments"))
        bill["creditPayments"] = json::array();
      bill["creditPayments"].push_back(line);
      taken = paisa(taken + num(line, "amount"));
    }
    if (taken > kNothing) {
      bill["creditPaid"] = paisa(num(bill, "creditPaid") + taken);
      bill["creditPaidAt"] = now;
    }
    // More of the advance: what the sent entries hold above those on file.
    json more = json::array();
    json kept = isList(bill, "advanceFrom") ? bill["advanceFrom"] : json::array();
    for (const auto &h : sentHeld) {
      if (!h.is_object())
        continue;
      double extra = paisa(num(h, "amount"));
      auto same = std::find_if(kept.begin(), kept.end(), [&](const json &k) {
        return k.is_object() && str(k, "kind") == str(h, "kind") && str(k, "id") == str(h, "id");
      });
      if (same != kept.end()) {
        extra = std::max(0.0, paisa(num(h, "amount") - num(*same, "amount")));
        if (extra > kNothing)
          (*same)["amount"] = paisa(num(h, "amount"));
      } else if (extra > kNothing) {
        kept.push_back({{"kind", str(h, "kind")}, {"id", str(h, "id")}, {"amount", extra}});
      }
      if (extra > kNothing)
        more.push_back({{"kind", str(h, "kind")}, {"id", str(h, "id")}, {"amount", extra}});
    }
    if (!more.empty()) {
      json spend = bill;
      spend["advanceFrom"] = more;
      spendHeld(book, spend);
      bill["advanceFrom"] = kept;
      bill["advance"] = advanceOn(bill);
    }
    // On the khata an advance is a payment line naming its voucher, as a new bill files it.
    if (credit) {
      json &log = bill["creditPayments"];
      if (!log.is_array())
        log = json::array();
      const bool wasCredit = str(*was, "paymentMethod") == "credit";
      for (const auto &h : wasCredit ? more : json(bill.value("advanceFrom", json::array()))) {
        if (!h.is_object())
          continue;
        log.push_back({{"amount", paisa(num(h, "amount"))}, {"method", str(h, "kind") == "voucher" ? "cash" : "advance"},
                       {"remarks", "Advance set against this bill"}, {"at", now}, {"voucher", heldKey(h)}});
        bill["creditPaid"] = paisa(num(bill, "creditPaid") + num(h, "amount"));
      }
    }
    return;
  }
  if (!isList(bill, "creditPayments")) {
    // An opening balance brought in says its collected part as one figure;
    // any other bill is paid only what its lines of payment show.
    if (str(bill, "docType") != "OPENING") {
      bill.erase("creditPaid");
      return;
    }
    if (bill.contains("creditPaid") && !bill["creditPaid"].is_null()) {
      const json &v = bill["creditPaid"];
      if (!v.is_number() || v.get<double>() < 0 || !std::isfinite(v.get<double>()))
        refuseFields("\"creditPaid\" is an amount of ₹0 or more.", {{"creditPaid", "\"creditPaid\" is an amount of ₹0 or more."}});
      books::cents(v.get<double>());
    }
    return;
  }
  double paid = 0;
  for (const auto &leg : bill["creditPayments"]) {
    paid += legAmount(leg, "creditPayments");
    const std::string voucher = str(leg, "voucher");
    if (voucher.empty())
      continue;
    // Held money on a new bill comes from the advances the bill says it spends.
    bool named = false;
    for (const auto &h : bill.value("advanceFrom", json::array()))
      if (h.is_object() && heldKey(h) == voucher && std::fabs(num(h, "amount") - num(leg, "amount")) <= kNothing)
        named = true;
    if (!named)
      refuseFields("A payment on a new bill that names a voucher is an advance the bill spends — name it in "
                   "\"advanceFrom\", or take the receipt through Collect.",
                   {{"creditPayments", "A payment that names a voucher is set through that voucher."}});
  }
  bill["creditPaid"] = paisa(paid);
}

// The bill's paid part against its total, once its figures are worked out.
// A new bill paid past its total is refused. A correction below what was set
// against it gives the excess back to its receipts, newest first, as the
// customer's advance; money taken at the counter or by a collection has no
// voucher to go back to, so that is refused, naming it.
void Service::fitCollected(int64_t book, json &bill, const json *was) {
  const double total = num(bill, "grandTotal");
  double paid = num(bill, "creditPaid");
  if (paid > kNothing && paid > total + kNothing && !was) {
    const std::string words = rupees(paid) + " is set as paid on a bill of " + rupees(total) +
                              " — a bill is paid at most its total. Keep the rest as the customer's advance "
                              "with a receipt.";
    refuseFields(words, {{"creditPaid", words}});
  }
  if (paid > kNothing && paid > total + kNothing) {
    double excess = paisa(paid - total);
    json &log = bill["creditPayments"];
    if (!log.is_array())
      log = json::array();
    double onVouchers = 0;
    for (const auto &leg : log)
      if (leg.is_object() && !str(leg, "voucher").empty() && str(leg, "method") != "credit_note")
        onVouchers += num(leg, "amount");
    if (onVouchers + kNothing < excess) {
      std::string when;
      for (const auto &leg : log)
        if (leg.is_object() && str(leg, "voucher").empty()) {
          const std::string day = books::istDay(leg.value("date", json()).is_null() ? leg.value("at", json()) : leg["date"]);
          if (!day.empty())
            when = " on " + books::dayWords(day);
        }
      refuse(409,
             "Bill " + billNumber(bill) + " has " + rupees(paid) + " collected on it" + when +
                 ", more than the corrected total of " + rupees(total) +
                 ", and part of it was taken at the counter — take that collection off the bill first, then correct it.",
             "COLLECTED");
    }
    for (size_t i = log.size(); i-- > 0 && excess > kNothing;) {
      json &leg = log[i];
      if (!leg.is_object() || str(leg, "voucher").empty() || str(leg, "method") == "credit_note")
        continue;
      const double take = std::min(excess, num(leg, "amount"));
      giveBackToVoucher(book, str(leg, "voucher"), str(bill, "_id"), take);
      heldBack(bill, take);
      leg["amount"] = paisa(num(leg, "amount") - take);
      if (num(leg, "amount") <= kNothing)
        log.erase(log.begin() + static_cast<std::ptrdiff_t>(i));
      excess = paisa(excess - take);
      paid = paisa(paid - take);
    }
    bill["creditPaid"] = paid;
  }
  if (bill.contains("creditPaid") || str(bill, "paymentMethod") == "credit") {
    bill["creditPaid"] = paid;
    bill["creditStatus"] = statusOf(paid, total);
  }
  fitAdvance(book, bill, was);
}

// A bill paid outright with part of it out of the customer's advance: the
// advance pays at most the total (a correction below it gives the excess
// back, newest first) and the rest is what was taken by the bill's way.
void Service::fitAdvance(int64_t book, json &bill, const json *was) {
  if (str(bill, "paymentMethod") == "credit" || !isList(bill, "advanceFrom"))
    return;
  const double total = num(bill, "grandTotal");
  double excess = paisa(advanceOn(bill) - total);
  if (excess > kNothing && !was) {
    const std::string words = rupees(advanceOn(bill)) + " of the advance is set on a bill of " + rupees(total) +
                              " — a bill spends at most its total.";
    refuseFields(words, {{"advanceFrom", words}});
  }
  json &from = bill["advanceFrom"];
  for (size_t i = from.size(); i-- > 0 && excess > kNothing;) {
    json &h = from[i];
    if (!h.is_object())
      continue;
    const double take = std::min(excess, num(h, "amount"));
    giveBackToVoucher(book, heldKey(h), str(bill, "_id"), take);
    heldBack(bill, take);
    h["amount"] = paisa(num(h, "amount") - take);
    if (num(h, "amount") <= kNothing)
      from.erase(from.begin() + static_cast<std::ptrdiff_t>(i));
    excess = paisa(excess - take);
  }
  const double advance = advanceOn(bill);
  if (advance > kNothing)
    bill["advance"] = advance;
  else
    bill.erase("advance");
  if (paidOutright(str(bill, "paymentMethod")))
    bill["paidAmount"] = std::max(0.0, paisa(total - advance));
}

std::string Service::saidOf(json &bill) {
  const double back = num(bill, "_heldBack");
  bill.erase("_heldBack");
  if (back <= kNothing)
    return "";
  std::string who = bill.contains("vendorName") ? str(bill, "vendorName") : customerWords(bill);
  if (who.empty())
    who = bill.contains("vendorName") ? "the distributor" : "the customer";
  return rupees(back) + " held for " + who + " as an advance";
}

// A bill deleted: what its receipts and advances set against it is theirs again.
void Service::releaseBill(int64_t book, const json &bill) {
  for (const auto &leg : bill.value("creditPayments", json::array()))
    if (leg.is_object() && !str(leg, "voucher").empty() && str(leg, "method") != "credit_note")
      giveBackToVoucher(book, str(leg, "voucher"), str(bill, "_id"), num(leg, "amount"));
  // A bill not on the khata carries its advance in `advanceFrom` alone.
  if (str(bill, "paymentMethod") != "credit")
    for (const auto &h : bill.value("advanceFrom", json::array()))
      if (h.is_object() && num(h, "amount") > kNothing)
        giveBackToVoucher(book, heldKey(h), str(bill, "_id"), num(h, "amount"));
}

// A receipt or payment set against bills is its party's: its party, its
// direction and its kind of party stay while any of its money is on a bill.
void Service::guardVoucherParty(const json &was, const json &now) {
  double placed = 0;
  for (const auto &a : was.value("allocations", json::array()))
    if (a.is_object())
      placed += num(a, "amount");
  if (placed <= kNothing)
    return;
  if (folded(str(was, "partyName")) == folded(str(now, "partyName")) && str(was, "direction") == str(now, "direction") &&
      str(was, "partyKind") == str(now, "partyKind"))
    return;
  std::string no = str(was, "voucherNo");
  refuse(409, (no.empty() ? std::string("This voucher") : "Voucher " + no) + " has " + rupees(placed) +
                  " set against bills of " + str(was, "partyName") +
                  " — take it off those bills first, then change whose it is.",
         "VOUCHER_ON_BILLS");
}

// A purchase a debit note stands against is neither corrected nor deleted:
// the goods went back on the note. A change that touches none of what the
// note was worked from passes. A bill that only took a note's money is not
// held: that money goes back to the note's advance (`keepAsAdvance`).
void Service::guardNotedPurchase(int64_t book, const json &was, const json *now) {
  if (now) {
    bool same = true;
    for (const char *k : {"items", "grandTotal", "subtotal", "gst", "discount", "roundOff", "billDate", "date", "billNo",
                          "vendorName", "vendorId"})
      same = same && was.value(k, json()) == now->value(k, json());
    if (same)
      return;
  }
  std::string named;
  Stmt q(db_.raw(), "SELECT json_extract(doc, '$.debitNoteId') FROM records WHERE shop = ? AND coll = 'debit-notes' "
                    "AND json_extract(doc, '$.purchaseOrderId') = ? ORDER BY seq");
  q.bind(1, book).bind(2, str(was, "_id"));
  while (q.step())
    named += (named.empty() ? "" : ", ") + q.text(0);
  if (named.empty())
    return;
  refuse(409, "Purchase " + purchaseNumber(was) + " has debit note " + named +
                  " against it, so it can be neither deleted nor corrected — the goods went back on the note. "
                  "Anything more going back goes on a new debit note.",
         "DEBIT_NOTE");
}

// A debit note's money, in the order the distributor owes it back: set on
// the note's own purchase first, then on his other unpaid bills oldest
// first, each a `debit_note` line of its payments up to what the bill owes;
// what is left he was not owed, and is held on a payment voucher as his
// advance, so his next bill can be paid from it. `onBills` false: all of it
// is held. The note keeps how much went each way and says it (`said`).
void Service::settleDebitNote(int64_t book, json &note, bool onBills) {
  const std::string vendor = str(note, "vendorName"), own = str(note, "purchaseOrderId"), number = str(note, "debitNoteId");
  double left = paisa(num(note, "totalDebit"));
  std::vector<json> open;
  if (onBills) {
    // His bills by the party index of the books' heads, not a walk of every purchase.
    Stmt q(db_.raw(), "SELECT r.doc FROM doc_heads h JOIN records r ON r.id = h.doc AND r.shop = h.shop "
                      "WHERE h.shop = ? AND h.pkey = ? AND h.coll = 'purchases' AND r.coll = 'purchases' ORDER BY r.seq");
    q.bind(1, book).bind(2, folded(vendor));
    while (q.step()) {
      json p = json::parse(q.text(0), nullptr, false);
      if (p.is_object() && vouchers::dueOn(false, p) > kNothing)
        open.push_back(std::move(p));
    }
  }
  std::stable_sort(open.begin(), open.end(), [&](const json &a, const json &b) {
    const bool an = str(a, "_id") == own, bn = str(b, "_id") == own;
    return an != bn ? an : purchaseWhen(a) < purchaseWhen(b);
  });
  for (auto &p : open) {
    if (left <= kNothing)
      break;
    const double take = paisa(std::min(left, vouchers::dueOn(false, p)));
    if (!isList(p, "payments"))
      p["payments"] = json::array();
    p["payments"].push_back({{"method", "debit_note"}, {"amount", take}, {"at", note["date"]}, {"ref", number},
                             {"noteId", str(note, "_id")}, {"note", "Debit note " + number}});
    p["paidAmount"] = paisa(num(p, "paidAmount") + take);
    storeDoc(book, p);
    left = paisa(left - take);
  }
  const double set = paisa(num(note, "totalDebit") - left);
  if (left > kNothing)
    holdNoteMoney(book, note, left);
  note["setOnBills"] = set;
  note["heldAsAdvance"] = std::max(0.0, left);
  const std::string who = folded(vendor).empty() ? std::string("the distributor") : vendor;
  const std::string held = rupees(left) + " held for " + who + " as an advance";
  note["said"] = left <= kNothing ? rupees(set) + " taken off " + who + "'s bills"
                 : set <= kNothing ? held
                                   : rupees(set) + " taken off his bills, " + held;
}

// `amount` of a debit note's money the distributor was not owed, on the
// note's payment voucher as his advance: made the first time, dated the
// note's day. It posts nothing: the note booked the money on his account.
void Service::holdNoteMoney(int64_t book, const json &note, double amount) {
  const std::string id = str(note, "_id"), number = str(note, "debitNoteId");
  Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'payments' AND json_extract(doc, '$.debitNote.id') = ?");
  q.bind(1, book).bind(2, id);
  if (q.step()) {
    json v = json::parse(q.text(0));
    v["amount"] = paisa(num(v, "amount") + amount);
    v["unallocated"] = paisa(num(v, "unallocated") + amount);
    storeDoc(book, v);
    return;
  }
  const int64_t now = nowMs();
  const std::string vid = randomHex(12), day = books::istDay(note.value("date", json()));
  json voucher = {{"_id", vid}, {"id", vid}, {"direction", "given"}, {"partyKind", "vendor"},
                  {"partyName", str(note, "vendorName")}, {"amount", paisa(amount)}, {"method", "debit_note"},
                  {"date", day.empty() ? isoTime(now) : day},
                  {"note", "Advance — debit note " + number + " more than he was owed"},
                  {"debitNote", {{"id", id}, {"number", number}}},
                  {"allocations", json::array()}, {"unallocated", paisa(amount)},
                  {"createdAt", isoTime(now)}, {"updatedAt", isoTime(now)}};
  if (note.contains("vendorId"))
    voucher["vendorId"] = note["vendorId"];
  voucher["voucherNo"] = numberPaper(book, "payment", "");
  Stmt(db_.raw(), "INSERT INTO records (shop, coll, id, doc, created_ms, updated_ms) VALUES (?, 'payments', ?, ?, ?, ?)")
      .bind(1, book).bind(2, vid).bind(3, voucher.dump(-1, ' ', false, json::error_handler_t::replace))
      .bind(4, now).bind(5, now).run();
  repost(book, "payments", voucher);
}

// The voucher holding a debit note's money is the note's: it is not deleted
// while the note stands on the distributor's account.
void Service::guardNoteVoucher(const json &voucher) {
  if (!voucher.contains("debitNote") || !voucher["debitNote"].is_object())
    return;
  const std::string no = str(voucher, "voucherNo"), note = str(voucher["debitNote"], "number");
  refuse(409, (no.empty() ? std::string("This voucher") : "Voucher " + no) + " holds the money of debit note " + note + " for " +
                  str(voucher, "partyName") + " — it is his advance, and stays while the note does.",
         "NOTE_ADVANCE");
}

// What a purchase's own POST or PUT may say it was paid: a correction keeps
// the payments on file (they change through the purchase's payment log); a
// new purchase is paid what its payment lines come to.
void Service::keepPurchasePaid(int64_t book, json &purchase, const json *was) {
  if (was) {
    for (const char *k : {"payments", "paidAmount"})
      if (was->contains(k))
        purchase[k] = (*was)[k];
      else
        purchase.erase(k);
    return;
  }
  // Money paid with the purchase was paid on the purchase's own day.
  std::string day = books::istDay(purchase.value("billDate", json()));
  if (day.empty())
    day = books::istDay(purchase.value("date", json()));
  if (!isList(purchase, "payments") && purchase.contains("paidAmount") && !purchase["paidAmount"].is_null()) {
    // A bare figure paid is one payment of the purchase's day, so the books post the money it says left.
    const json &v = purchase["paidAmount"];
    if (!v.is_number() || v.get<double>() < 0 || !std::isfinite(v.get<double>()))
      refuseFields("\"paidAmount\" is an amount of ₹0 or more.", {{"paidAmount", "\"paidAmount\" is an amount of ₹0 or more."}});
    books::cents(v.get<double>());
    purchase["payments"] = json::array();
    if (v.get<double>() > kNothing) {
      std::string way = str(purchase, "paymentMethod");
      if (way.empty() || way == "credit" || way == "split")
        way = "cash";
      json leg = {{"method", way}, {"amount", paisa(v.get<double>())}};
      if (!str(purchase, "account").empty())
        leg["account"] = purchase["account"];
      purchase["payments"].push_back(leg);
    }
  }
  if (isList(purchase, "payments")) {
    double paid = 0;
    for (auto &leg : purchase["payments"]) {
      if (leg.is_object() && str(leg, "method") == "debit_note")
        refuseFields("Goods sent back come off a purchase through their debit note, not as a payment.",
                     {{"payments", "Goods sent back come off a purchase through their debit note."}});
      paid += legAmount(leg, "payments");
      if (leg.contains("date") && !leg["date"].is_null()) {
        guardDay(leg["date"], "payments.date");
        leg["date"] = books::istDay(leg["date"]);
      } else if (!day.empty()) {
        leg["date"] = day;
      }
      guardPaymentDay(book, leg);
    }
    purchase["paidAmount"] = paisa(paid);
  }
}

// The purchase's paid part against its total. A new purchase paid past its
// total is refused; a correction below what was paid keeps the excess as
// the distributor's advance.
void Service::fitPurchasePaid(int64_t book, json &purchase, const json *was) {
  const double total = num(purchase, "grandTotal"), paid = num(purchase, "paidAmount");
  if (paid <= total + kNothing)
    return;
  if (!was) {
    const std::string words = rupees(paid) + " is set as paid on a purchase of " + rupees(total) +
                              " — a purchase is paid at most its total. Pay the rest as the distributor's advance "
                              "from Payments.";
    refuseFields(words, {{"paidAmount", words}});
  }
  keepAsAdvance(book, purchase, paisa(paid - total));
}

// A purchase deleted: every rupee paid on it stays paid, as the distributor's advance.
void Service::releasePurchase(int64_t book, json purchase) {
  keepAsAdvance(book, purchase, num(purchase, "paidAmount"));
}

// `excess` of what was paid on a purchase comes off it and stays with the
// distributor as an advance: first what vouchers set on it goes back to
// them, newest first; then the purchase's own payments, newest first, each
// part filed as a payment voucher of its own day and way, so the money that
// left the drawer stays out of it, and a debit note's part held on the
// note's own voucher.
void Service::keepAsAdvance(int64_t book, json &purchase, double excess) {
  excess = paisa(excess);
  const std::string id = str(purchase, "_id");
  std::vector<json> vouchers;
  Stmt q(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'payments' AND EXISTS (SELECT 1 FROM "
                    "json_each(records.doc, '$.allocations') WHERE json_extract(value, '$.bill') = ?) ORDER BY seq DESC");
  q.bind(1, book).bind(2, id);
  while (q.step())
    vouchers.push_back(json::parse(q.text(0)));
  for (const auto &v : vouchers) {
    if (excess <= kNothing)
      break;
    if (str(v, "direction") == "received")
      continue;
    double on = 0;
    for (const auto &a : v.value("allocations", json::array()))
      if (a.is_object() && str(a, "bill") == id)
        on += num(a, "amount");
    const double take = paisa(std::min(excess, on));
    if (take <= kNothing)
      continue;
    giveBackToVoucher(book, str(v, "_id"), id, take);
    heldBack(purchase, take);
    purchase["paidAmount"] = std::max(0.0, paisa(num(purchase, "paidAmount") - take));
    excess = paisa(excess - take);
  }
  json &log = purchase["payments"];
  if (!log.is_array())
    log = json::array();
  for (size_t i = log.size(); i-- > 0 && excess > kNothing;) {
    json &leg = log[i];
    if (!leg.is_object())
      continue;
    const double take = paisa(std::min(excess, num(leg, "amount")));
    if (take <= kNothing)
      continue;
    auto off = [&] {
      heldBack(purchase, take);
      leg["amount"] = paisa(num(leg, "amount") - take);
      if (num(leg, "amount") <= kNothing)
        log.erase(log.begin() + static_cast<std::ptrdiff_t>(i));
      purchase["paidAmount"] = std::max(0.0, paisa(num(purchase, "paidAmount") - take));
      excess = paisa(excess - take);
    };
    // A debit note's money goes back to the note, as the distributor's advance.
    if (str(leg, "method") == "debit_note") {
      Stmt n(db_.raw(), "SELECT doc FROM records WHERE shop = ? AND coll = 'debit-notes' AND "
                        "(id = ? OR json_extract(doc, '$.debitNoteId') = ?) ORDER BY id = ? DESC LIMIT 1");
      n.bind(1, book).bind(2, str(leg, "noteId")).bind(3, str(leg, "ref")).bind(4, str(leg, "noteId"));
      if (n.step())
        holdNoteMoney(book, json::parse(n.text(0)), take);
      off();
      continue;
    }
    int64_t now = nowMs();
    std::string vid = randomHex(12);
    std::string day = books::istDay(leg.value("date", json()));
    if (day.empty())
      day = books::istDay(leg.value("at", json()));
    json voucher = {{"_id", vid}, {"id", vid}, {"direction", "given"}, {"partyKind", "vendor"},
                    {"partyName", str(purchase, "vendorName")}, {"amount", take},
                    {"method", str(leg, "method").empty() ? std::string("cash") : str(leg, "method")},
                    {"date", day.empty() ? isoTime(now) : day},
                    {"note", "Advance — paid on purchase " + purchaseNumber(purchase) + ", more than it now comes to"},
                    {"allocations", json::array()}, {"unallocated", take},
                    {"createdAt", isoTime(now)}, {"updatedAt", isoTime(now)}};
    if (purchase.contains("vendorId"))
      voucher["vendorId"] = purchase["vendorId"];
    if (!str(leg, "account").empty())
      voucher["account"] = leg["account"];
    if (!str(leg, "ref").empty())
      voucher["reference"] = leg["ref"];
    voucher["voucherNo"] = numberPaper(book, "payment", "");
    Stmt(db_.raw(), "INSERT INTO records (shop, coll, id, doc, created_ms, updated_ms) VALUES (?, 'payments', ?, ?, ?, ?)")
        .bind(1, book).bind(2, vid).bind(3, voucher.dump(-1, ' ', false, json::error_handler_t::replace))
        .bind(4, now).bind(5, now).run();
    repost(book, "payments", voucher);
    off();
  }
}

// Payments logged on a purchase: each meets the closed books on its own day,
// and together with what was paid before they never pass what it owes.
// `before`, a payment of the log being changed, is not counted twice.
void Service::guardPurchasePayments(int64_t book, const json &purchase, const json &legs, double before) {
  double sum = 0;
  for (const auto &leg : legs) {
    guardPaymentDay(book, leg);
    sum += num(leg, "amount");
  }
  const double owes = paisa(vouchers::dueOn(false, purchase) + before);
  if (sum > owes + kNothing) {
    const std::string words = "Purchase " + purchaseNumber(purchase) + " owes " + rupees(owes) +
                              " — a payment on it can be at most that. Pay more as the distributor's advance "
                              "from Payments.";
    refuseFields(words, {{"amount", words}});
  }
}

// One payment's own day ("date", else the moment it was keyed) inside open books.
void Service::guardPaymentDay(int64_t book, const json &leg) {
  std::string day = books::istDay(leg.value("date", json()));
  if (day.empty())
    day = books::istDay(leg.value("at", json()));
  if (day.empty())
    day = books::istDay(isoTime(nowMs()));
  const json dated = {{"date", day}};
  guardBooks(book, "expenses", nullptr, &dated);
}

} // namespace svc
