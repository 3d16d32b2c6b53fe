// The rules a document must meet whichever way it comes in, as plain
// functions: a loose unit's MRP, the GST slabs, money to the paisa, and a
// bill number as a reader of the series sees it.
#pragma once

#include <nlohmann/json.hpp>

#include <sqlite3.h>

#include <string>

namespace svc::gate {

using json = nlohmann::json;

// The most one box of a bill line takes, as the counter's own boxes.
constexpr double kQtyMost = 99999;
constexpr double kRateMost = 1000000;

// Nearest at `places` decimals, halves upward, on the figure's decimal text
// after its binary noise is cleared at 9 places: the counter's rounding.
double roundAt(double v, int places);
// Money to the paisa: the one rounding of rupees the service does.
inline double paisa(double v) { return roundAt(v, 2); }
// One loose unit's MRP: the pack's MRP shared over its units, to the paisa.
double looseMrp(double packMrp, double perPack);
// Whether the figure is one of the GST slabs.
bool atSlab(double rate);
// The slabs as a refusal lists them: "0, 0.25, 3, 5, 12, 18, 28 or 40".
std::string slabWords();
// Whether a figure is whole paise.
bool toPaisa(double v);

// A bill number as the series compares it: without any space, format or
// zero-width character, in small letters.
std::string billNumberKey(const std::string &number);
// The number as it is filed: invisible characters out, spaces off both ends.
std::string billNumberShown(const std::string &number);
// A batch number as every rule matches it (the MRP, expiry and stock rules,
// the store's picks): without any space, format or zero-width character, in
// small letters.
std::string batchKey(const std::string &number);
// The batch number of a batch entry as clients file it: `batchNo`, else `batch`.
std::string batchKeyOf(const json &entry);
// The GST state code (two digits) a text names: the code itself, "29-Karnataka",
// a GSTIN's first two digits, or the state's name in any case; "" for none.
std::string stateCode(const std::string &written);
// `bill_key(text)` in SQL, for the lookups of numbers.
void keyBillNumbers(sqlite3 *db);

} // namespace svc::gate
