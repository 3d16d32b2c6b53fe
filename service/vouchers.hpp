// Receipts, payments and expenses: the money they carry, what a voucher may
// put on a bill, and what the collection routes may write of any document.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace svc::vouchers {

using json = nlohmann::json;

// A receipt's, payment's or expense's figures as sent: each amount a number,
// not below nothing, to the paisa and within what the books hold. Refused
// naming the field.
void checkMoney(const std::string &coll, const json &body);

// What a voucher may still put on a bill: a khata bill's total less what was
// collected on it (a bill paid outright owes nothing), a purchase's total less
// what was paid; never below 0.
double dueOn(bool sale, const json &bill);

// The collections that hold documents: what their generic routes write is
// held to the document's own rules below.
bool isDocument(const std::string &coll);

// A change through a document's collection route, before anything is read:
// a filed note is never changed (a new note puts it right), and a document
// names the version it was read at.
void guardEdit(const std::string &coll, const std::string &what, const json &body);
// A change or delete of a document names the version it was read at (`seen`).
void guardVersion(const std::string &coll, const std::string &what, const json &seen);
// A write worked out from an older copy than `onFile` (it names the
// `updatedAt` it read, `seen`) would undo what changed since: refused, to be
// read and done again.
void guardSeen(const std::string &what, const json &seen, const json &onFile);

// The fields only another route writes (a bill's PhonePe reference, a
// purchase's payments), kept as filed (`was`), or left off a new document.
void keepOwned(const std::string &coll, const json *was, json &doc);

} // namespace svc::vouchers
