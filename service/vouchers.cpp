// Receipts, payments and expenses: the money they carry, what a voucher may
// put on a bill, and what the collection routes may write of any document.
#include "vouchers.hpp"

#include "books.hpp"
#include "gate.hpp"
#include "service.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace svc::vouchers {

namespace {

using Faults = std::vector<std::pair<std::string, std::string>>;

// What the books hold at most, as `books::cents` takes it.
constexpr double kAmountMost = 99999.0 * 1000000.0;

// One amount: a number, not below nothing, within the books, and to the
// paisa unless `rounded` (a share on a bill, filed rounded to the paisa).
void money(const json &value, const std::string &field, Faults &bad, bool rounded = false) {
  if (value.is_null())
    return;
  if (!value.is_number()) {
    bad.push_back({field, "\"" + field + "\" must be a number."});
    return;
  }
  const double v = value.get<double>();
  if (!std::isfinite(v) || std::fabs(v) > kAmountMost) {
    bad.push_back({field, "An amount above ₹99,99,90,00,000 is not taken — type the figure again."});
    return;
  }
  if (v < 0) {
    bad.push_back({field, "\"" + field + "\" cannot be below nothing — type the amount as it was paid."});
    return;
  }
  // A figure to the paisa is a whole number of paise, give or take the float's own error.
  const double paise = v * 100;
  if (!rounded && std::fabs(paise - std::round(paise)) > std::max(1e-6, paise * 1e-15))
    bad.push_back({field, "\"" + field + "\" goes to the paisa at most — two places after the point."});
}

} // namespace

void checkMoney(const std::string &coll, const json &body) {
  if (coll != "payments" && coll != "expenses")
    return;
  Faults bad;
  for (const char *field : {"amount", "gstAmount"})
    if (auto it = body.find(field); it != body.end())
      money(*it, field, bad);
  // A receipt, payment or expense of nothing moves no money and takes no number.
  if (auto it = body.find("amount"); bad.empty() && it != body.end() && it->is_number() && it->get<double>() < 0.005)
    bad.push_back({"amount", coll == "expenses" ? "An expense of ₹0 is no expense — type the amount paid."
                                                : "A voucher of ₹0 moves no money — type the amount received or paid."});
  if (auto al = body.find("allocations"); al != body.end() && al->is_array())
    for (const auto &a : *al)
      if (a.is_object() && a.contains("amount"))
        money(a["amount"], "allocations", bad, true);
  if (!bad.empty())
    refuseFields(bad.front().second, bad);
}

double dueOn(bool sale, const json &bill) {
  // A sale bill not on the khata was paid when it was made: it owes nothing.
  if (sale && books::str(bill, "paymentMethod") != "credit")
    return 0;
  const double paid = books::num(bill, sale ? "creditPaid" : "paidAmount");
  return std::max(0.0, gate::paisa(books::num(bill, "grandTotal") - paid));
}

bool isDocument(const std::string &coll) {
  static const char *kinds[] = {"invoices", "purchases", "expenses", "payments", "khata", "credit-notes",
                                "debit-notes"};
  return std::find(std::begin(kinds), std::end(kinds), coll) != std::end(kinds);
}

void guardVersion(const std::string &coll, const std::string &what, const json &seen) {
  if (isDocument(coll) && (!seen.is_string() || seen.get<std::string>().empty())) {
    const std::string words = "Say which copy of this " + what +
                              " was changed: send its \"updatedAt\" as it was read, or read it again and redo the change.";
    refuseFields(words, {{"updatedAt", words}});
  }
}

void guardSeen(const std::string &what, const json &seen, const json &onFile) {
  if (seen.is_string() && seen != onFile.value("updatedAt", json()))
    refuse(409, "This " + what + " changed on another computer meanwhile — read it again and redo the change.", "STALE");
}

void guardEdit(const std::string &coll, const std::string &what, const json &body) {
  if (coll == "credit-notes" || coll == "debit-notes")
    refuse(409, "A filed note is not changed — put it right with a new note.", "NOTE_FILED");
  guardVersion(coll, what, body.value("updatedAt", json()));
}

void keepOwned(const std::string &coll, const json *was, json &doc) {
  auto keep = [&](const char *field) {
    if (was && was->contains(field))
      doc[field] = (*was)[field];
    else
      doc.erase(field);
  };
  // Only the PhonePe attach puts a payment's reference on a bill.
  if (coll == "invoices")
    keep("transactionRef");
  // A voucher keeps the number it was filed under; what is free on it is worked out afresh.
  if (coll == "payments" && was && was->contains("voucherNo"))
    keep("voucherNo");
  // A debit note's money held as an advance is the note's: only where it is
  // set changes here, never how much, whose or that it came from the note.
  if (coll == "payments") {
    keep("debitNote");
    if (was && was->contains("debitNote"))
      for (const char *k : {"amount", "direction", "partyKind", "partyName", "vendorId", "method", "account", "date", "note"})
        keep(k);
  }
}

} // namespace svc::vouchers
