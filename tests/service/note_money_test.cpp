// Where a credit note's money goes, over real HTTP: on the khata it comes off
// what the bill still owes and the rest is held for the customer, so the
// customer's dues, advances and the debtors ledger agree; a bill returned in
// steps nets out to the paisa; a note whose refund was handed over, or whose
// held money was spent, stays.
#include "shared_service.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

using namespace svctest;

namespace {

class ReturnsMoney : public SharedService<ReturnsMoney> {};

double figure(const json &doc, const char *key) {
  return doc.is_object() && doc.contains(key) && doc[key].is_number() ? doc[key].get<double>() : 0.0;
}

int64_t paise(double v) { return std::llround(v * 100); }

// A line of `qty` strips at `price`, GST inside at `rate` %.
json strips(const std::string &id, const std::string &name, double qty, double price, double rate = 12) {
  return {{"productId", id}, {"productName", name}, {"qty", qty}, {"price", price}, {"total", qty * price},
          {"gstType", "include"}, {"gstRate", rate}};
}

json back(const std::string &id, const std::string &name, double qty, double price) {
  return {{"productId", id}, {"productName", name}, {"qty", qty}, {"price", price}};
}

// A store selling Dolo at `price` a strip (12 % inside) from one batch.
struct Store {
  std::string slug, dolo;
};

Store openStore(ServiceProcess &svc, const std::string &t, const std::string &slug, double price, double delivery = 0) {
  const double stock = 10;
  json dolo = {{"name", "Dolo 650"}, {"sellingPrice", price}, {"mrp", price}, {"gstRate", "12%"}, {"quantity", stock},
               {"extra", {{"app", "pharmacy"}, {"batches", {{{"batchNo", "D1"}, {"expiryDate", "10/29"}, {"stock", stock}, {"mrp", price}}}}}}};
  Store s{slug, svc.post("/api/products", dolo, t).body["product"]["_id"]};
  EXPECT_EQ(svc.post("/api/store/setup", {{"slug", slug}, {"storeName", "Note Medicos"}, {"deliveryCharge", delivery}}, t).status, 201);
  EXPECT_EQ(svc.put("/api/store/products/" + s.dolo, {{"onStore", true}, {"price", price}}, t).status, 200);
  EXPECT_EQ(svc.put("/api/store/toggle", json::object(), t).body["isActive"], true);
  return s;
}

Answer move(ServiceProcess &svc, const std::string &t, const std::string &order, const std::string &to) {
  return svc.put("/api/store/orders/" + order + "/status", {{"status", to}, {"reason", "Not needed"}}, t);
}

// An order of `qty` strips by Sita taken to delivered: the order's id and its bill's.
std::pair<std::string, std::string> delivered(ServiceProcess &svc, const std::string &t, const Store &s, double qty) {
  Answer placed = svc.post("/storefront/api/" + s.slug + "/orders",
                           {{"customerName", "Sita"}, {"customerPhone", "9876543210"}, {"address", "12 MG Road"}, {"pincode", "411001"},
                            {"paymentMethod", "cod"}, {"items", {{{"productId", s.dolo}, {"qty", qty}}}}});
  EXPECT_EQ(placed.status, 201) << placed.raw;
  const std::string id = placed.body["order"].value("orderId", "");
  Answer done;
  for (const char *to : {"accepted", "packed", "out_for_delivery", "delivered"})
    done = move(svc, t, id, to);
  EXPECT_EQ(done.status, 200) << done.raw;
  return {id, done.body["order"].value("invoiceId", "")};
}

json listOf(ServiceProcess &svc, const std::string &t, const std::string &path, const char *key) {
  return svc.get(path, t).body.value(key, json::array());
}

// The shop's credit notes in the order they were filed.
json notesOf(ServiceProcess &svc, const std::string &t) {
  json notes = listOf(svc, t, "/api/credit-notes", "creditNotes");
  std::sort(notes.begin(), notes.end(), [](const json &a, const json &b) { return a.value("creditNoteId", "") < b.value("creditNoteId", ""); });
  return notes;
}

// What the shop's documents say Sita owes: her credit bills' dues less what
// her receipts and notes hold for her; and what the debtors ledger says.
std::pair<double, double> owedBothWays(ServiceProcess &svc, const std::string &t) {
  double owed = 0;
  for (const auto &b : listOf(svc, t, "/api/invoices?limit=100", "invoices"))
    if (b.value("paymentMethod", "") == "credit")
      owed += figure(b, "grandTotal") - figure(b, "creditPaid");
  for (const auto &p : listOf(svc, t, "/api/payments", "payments"))
    owed -= figure(p, "unallocated");
  for (const auto &n : notesOf(svc, t))
    owed -= figure(n, "unallocated");
  double ledger = 0;
  Answer pb = svc.get("/api/accounting/party-balances?ledger=debtors", t);
  for (const auto &r : pb.body["parties"]["rows"])
    if (r.value("party", "") == "Sita")
      ledger = figure(r, "closing");
  return {owed, ledger};
}

// Part of a note's held money spent: its `unallocated` lowered in the
// service's file, as a later bill spending it leaves the note.
void spendOnFile(ServiceProcess &svc, const std::string &noteId, double left) {
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(svc.dbFile().c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt *st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE records SET doc = json_set(doc, '$.unallocated', ?) WHERE coll = 'credit-notes' AND id = ?",
                               -1, &st, nullptr), SQLITE_OK);
  sqlite3_bind_double(st, 1, left);
  sqlite3_bind_text(st, 2, noteId.c_str(), -1, SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
  sqlite3_finalize(st);
  EXPECT_EQ(sqlite3_changes(db), 1);
  sqlite3_close(db);
}

} // namespace

// Three strips of ₹100 on a bill to Sita, by the counter or the online store,
// then returned; every row read back from the service's own documents.
TEST_F(ReturnsMoney, ANoteOnTheKhataSetsWhatTheBillOwesAndHoldsTheRestForTheCustomer) {
  struct Note {
    double set, held;
  };
  struct Case {
    const char *name;
    bool store;              // the bill of a delivered online order, returned whole by "Returned"
    const char *method;      // the bill's way of payment
    double receipt, counter; // collected by a receipt, and at the counter with the bill
    std::vector<double> back; // strips back, one note each (the store: all)
    const char *refund;
    double paid;
    const char *status;
    double receiptHeld;
    std::vector<Note> notes;
    const char *said; // the last note's sentence
    double owes;      // Sita's debtors balance after
  };
  const Case cases[] = {
      {"collected in full by a receipt, returned whole", false, "credit", 300, 0, {3}, "credit", 300, "paid", 300, {{300, 0}},
       "₹300.00 held for Sita", -300},
      {"₹200 of ₹300 collected by a receipt, ₹200 back", false, "credit", 200, 0, {2}, "credit", 300, "paid", 100, {{200, 0}},
       "₹100.00 set against the bill, ₹100.00 held for Sita", -100},
      {"nothing collected, one strip back", false, "credit", 0, 0, {1}, "credit", 100, "partial", 0, {{100, 0}},
       "₹100.00 set against the bill", 200},
      {"collected at the counter, returned whole", false, "credit", 0, 300, {3}, "credit", 300, "paid", 0, {{0, 300}},
       "₹300.00 held for Sita", -300},
      {"a cash bill returned to the khata", false, "cash", 0, 0, {3}, "credit", 0, "", 0, {{0, 300}}, "₹300.00 held for Sita", -300},
      {"two notes, ₹150 collected by a receipt", false, "credit", 150, 0, {1, 2}, "credit", 300, "paid", 150, {{100, 0}, {200, 0}},
       "₹50.00 set against the bill, ₹150.00 held for Sita", -150},
      {"a strip paid back in cash", false, "credit", 0, 0, {1}, "cash", 0, "unpaid", 0, {{0, 0}}, "₹100.00 paid back in cash", 300},
      {"an online order on the khata collected by a receipt, returned", true, "credit", 300, 0, {3}, "credit", 300, "paid", 300,
       {{300, 0}}, "₹300.00 held for Sita", -300},
      {"an online order paid in cash, returned", true, "cash", 0, 0, {3}, "cash", 0, "", 0, {{0, 0}}, "₹300.00 paid back in cash", 0},
  };
  int n = 0;
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    Shop shop = signUp(svc());
    const std::string &t = shop.access;
    std::string bill, order;
    Store store;
    if (k.store) {
      store = openStore(svc(), t, "note-money-" + std::to_string(n++), 100);
      std::tie(order, bill) = delivered(svc(), t, store, 3);
      if (std::string(k.method) == "credit") {
        const std::string path = "/api/invoices/" + bill;
        Answer moved = svc().put(path, versioned(svc(), path, t, {{"paymentMethod", "credit"}}), t);
        ASSERT_EQ(moved.status, 200) << moved.raw;
      }
    } else {
      json b = {{"customerName", "Sita"}, {"paymentMethod", k.method}, {"grandTotal", 300},
                {"items", {strips(onShelf(svc(), t, "Dolo 650"), "Dolo 650", 3, 100)}}};
      if (k.counter > 0)
        b["creditPayments"] = {{{"amount", k.counter}, {"method", "cash"}}};
      Answer a = svc().post("/api/invoices", b, t);
      ASSERT_EQ(a.status, 201) << a.raw;
      bill = a.body["invoice"]["_id"];
    }
    std::string receipt;
    if (k.receipt > 0) {
      Answer r = svc().post("/api/payments", {{"direction", "received"}, {"partyName", "Sita"}, {"amount", k.receipt}, {"method", "cash"},
                                              {"allocations", {{{"kind", "invoice"}, {"bill", bill}, {"amount", k.receipt}}}}}, t);
      ASSERT_EQ(r.status, 201) << r.raw;
      receipt = r.body["payment"]["_id"];
      ASSERT_EQ(figure(r.body["payment"], "unallocated"), 0) << "the receipt went on the bill whole";
    }
    std::string said;
    if (k.store) {
      Answer r = move(svc(), t, order, "returned");
      ASSERT_EQ(r.status, 200) << r.raw;
    } else {
      const std::string dolo = onShelf(svc(), t, "Dolo 650");
      for (double q : k.back) {
        Answer a = svc().post("/api/credit-notes", {{"invoiceId", bill}, {"refundMethod", k.refund}, {"items", {back(dolo, "Dolo 650", q, 100)}}}, t);
        ASSERT_EQ(a.status, 201) << a.raw;
        said = a.body.value("said", "");
      }
    }

    const json b = svc().get("/api/invoices/" + bill, t).body["invoice"];
    EXPECT_EQ(figure(b, "creditPaid"), k.paid) << b.dump();
    EXPECT_EQ(b.value("creditStatus", ""), k.status);
    EXPECT_EQ(b.value("returnStatus", ""), k.back.size() == 1 && k.back[0] < 3 ? "partial" : "full");
    if (!receipt.empty()) {
      EXPECT_EQ(figure(svc().get("/api/payments/" + receipt, t).body["payment"], "unallocated"), k.receiptHeld);
    }
    const json notes = notesOf(svc(), t);
    ASSERT_EQ(notes.size(), k.notes.size());
    for (size_t i = 0; i < notes.size(); ++i) {
      EXPECT_EQ(figure(notes[i], "setOnBill"), k.notes[i].set) << notes[i].dump();
      EXPECT_EQ(figure(notes[i], "unallocated"), k.notes[i].held) << notes[i].dump();
    }
    EXPECT_EQ(notes.back().value("said", ""), k.said);
    if (!k.store) {
      EXPECT_EQ(said, k.said) << "the answer says it too";
    }
    const auto [owed, ledger] = owedBothWays(svc(), t);
    EXPECT_EQ(paise(ledger), paise(k.owes));
    EXPECT_EQ(paise(owed), paise(ledger)) << "dues less what is held for her is what the ledger says";
  }
}

// Lines whose strips split badly between taxable value and GST: ₹30 at 12 %
// makes ₹26.79 a strip but ₹80.36 for three, and ₹10.01 at 5 % ₹9.53 a strip
// but ₹19.07 for two. However the bill comes back, its notes add up to it.
TEST_F(ReturnsMoney, ABillReturnedInStepsNetsToThePaisa) {
  struct Case {
    const char *name;
    std::vector<std::pair<double, double>> steps; // strips of each line per note
  };
  const Case cases[] = {
      {"two steps", {{1, 0}, {2, 2}}},
      {"three steps", {{1, 1}, {1, 0}, {1, 1}}},
      {"a strip at a time", {{1, 0}, {1, 0}, {0, 1}, {1, 1}}},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    Shop shop = signUp(svc());
    const std::string &t = shop.access;
    const std::string dolo = onShelf(svc(), t, "Dolo 650"), zinc = onShelf(svc(), t, "Zincovit");
    Answer a = svc().post("/api/invoices", {{"customerName", "Sita"}, {"paymentMethod", "cash"},
                                            {"items", {strips(dolo, "Dolo 650", 3, 30), strips(zinc, "Zincovit", 2, 10.01, 5)}}}, t);
    ASSERT_EQ(a.status, 201) << a.raw;
    const json bill = a.body["invoice"];
    ASSERT_EQ(paise(figure(bill, "subtotal")) + paise(figure(bill, "gst")), paise(figure(bill, "grandTotal"))) << bill.dump();
    int64_t taxable = 0, gst = 0;
    for (const auto &[d, z] : k.steps) {
      json items = json::array();
      if (d > 0)
        items.push_back(back(dolo, "Dolo 650", d, 30));
      if (z > 0)
        items.push_back(back(zinc, "Zincovit", z, 10.01));
      Answer n = svc().post("/api/credit-notes", {{"invoiceId", bill["_id"]}, {"refundMethod", "cash"}, {"items", items}}, t);
      ASSERT_EQ(n.status, 201) << n.raw;
      const json &note = n.body["creditNote"];
      EXPECT_EQ(paise(figure(note, "subtotal")) + paise(figure(note, "gst")), paise(figure(note, "totalRefund"))) << note.dump();
      taxable += paise(figure(note, "subtotal"));
      gst += paise(figure(note, "gst"));
    }
    EXPECT_EQ(taxable, paise(figure(bill, "subtotal")));
    EXPECT_EQ(gst, paise(figure(bill, "gst")));
    std::map<std::string, double> closing;
    const json tb = svc().get("/api/accounting/trial-balance", t).body;
    for (const auto &r : tb["trialBalance"]["rows"])
      closing[r.value("key", "")] = figure(r, "closing");
    EXPECT_EQ(paise(closing["sales"] + closing["sales-ret"]), 0) << "sales less sales returns";
    EXPECT_EQ(paise(closing["gst-out"]), 0) << "output GST";
  }

  // A strip back at the counter, then the rest of the online order by "Returned", its delivery with it.
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  Store store = openStore(svc(), t, "note-steps", 30, 40);
  auto [order, billId] = delivered(svc(), t, store, 3);
  const json bill = svc().get("/api/invoices/" + billId, t).body["invoice"];
  ASSERT_EQ(figure(bill, "grandTotal"), 130) << bill.dump();
  ASSERT_EQ(svc().post("/api/credit-notes", {{"invoiceId", billId}, {"refundMethod", "cash"}, {"items", {back(store.dolo, "Dolo 650", 1, 30)}}}, t).status, 201);
  ASSERT_EQ(move(svc(), t, order, "returned").status, 200);
  int64_t taxable = 0, gst = 0, refund = 0;
  for (const auto &n : notesOf(svc(), t)) {
    taxable += paise(figure(n, "subtotal"));
    gst += paise(figure(n, "gst"));
    refund += paise(figure(n, "totalRefund"));
  }
  EXPECT_EQ(taxable, paise(figure(bill, "subtotal")));
  EXPECT_EQ(gst, paise(figure(bill, "gst")));
  EXPECT_EQ(refund, 13000);
}

TEST_F(ReturnsMoney, ANoteWhoseRefundWasHandedOverOrWhoseHeldMoneyWasSpentStays) {
  auto del = [&](const std::string &t, const json &note) {
    return svc().del(atVersion(svc(), "/api/credit-notes/" + note["_id"].get<std::string>(), t), t);
  };

  // An online order returned and marked refunded: its note is the refund handed over.
  {
    Shop shop = signUp(svc());
    const std::string &t = shop.access;
    Store store = openStore(svc(), t, "note-refunded", 100);
    auto [order, bill] = delivered(svc(), t, store, 2);
    ASSERT_EQ(move(svc(), t, order, "returned").status, 200);
    ASSERT_EQ(svc().post("/api/store/orders/" + order + "/refund", {{"ref", "cash"}}, t).status, 200);
    const json note = notesOf(svc(), t).at(0);
    Answer a = del(t, note);
    EXPECT_EQ(a.status, 409) << a.raw;
    EXPECT_EQ(a.body.value("code", ""), "REFUNDED");
    EXPECT_EQ(a.body.value("message", ""), "Credit note " + note["creditNoteId"].get<std::string>() + " is the refund of online order " +
                                               order + ", which is marked refunded — it cannot be deleted.");
    EXPECT_EQ(notesOf(svc(), t).size(), 1u);
  }

  // A ₹300 bill to Sita on the khata, returned whole to the khata, the note then deleted.
  struct Case {
    const char *name;
    double receipt, counter; // collected by a receipt, and at the counter with the bill
    double spent;            // of the note's held money, spent since
    bool onABill;            // by a bill that names the note
    const char *words;       // the refusal's words after the note's number; none: deleted
    double paid;             // on the bill after
    const char *status;
    double returned; // strips the bill's line holds as returned after
  };
  const Case cases[] = {
      {"set against the bill: the bill owes it again", 0, 0, 0, false, "", 0, "unpaid", 0},
      {"set in a receipt's place: the receipt's money stays hers", 300, 0, 0, false, "", 0, "unpaid", 0},
      {"held for Sita: the held money goes with it", 0, 300, 0, false, "", 300, "paid", 0},
      {"held money spent on a bill", 0, 300, 100, true, " cannot be deleted: part of it was spent on bill ", 300, "paid", 3},
      {"held money spent, no bill names it", 0, 300, 100, false,
       " cannot be deleted: part of it was spent on a later bill — take it off that bill first.", 300, "paid", 3},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    Shop shop = signUp(svc());
    const std::string &t = shop.access;
    const std::string dolo = onShelf(svc(), t, "Dolo 650");
    json sale = {{"customerName", "Sita"}, {"paymentMethod", "credit"}, {"grandTotal", 300}, {"items", {strips(dolo, "Dolo 650", 3, 100)}}};
    if (k.counter > 0)
      sale["creditPayments"] = {{{"amount", k.counter}, {"method", "cash"}}};
    Answer a = svc().post("/api/invoices", sale, t);
    ASSERT_EQ(a.status, 201) << a.raw;
    const std::string bill = a.body["invoice"]["_id"];
    if (k.receipt > 0) {
      ASSERT_EQ(svc().post("/api/payments", {{"direction", "received"}, {"partyName", "Sita"}, {"amount", k.receipt}, {"method", "cash"},
                                             {"allocations", {{{"kind", "invoice"}, {"bill", bill}, {"amount", k.receipt}}}}}, t).status, 201);
    }
    Answer filed = svc().post("/api/credit-notes", {{"invoiceId", bill}, {"refundMethod", "credit"}, {"items", {back(dolo, "Dolo 650", 3, 100)}}}, t);
    ASSERT_EQ(filed.status, 201) << filed.raw;
    const json note = filed.body["creditNote"];
    std::string spender;
    if (k.spent > 0) {
      spendOnFile(svc(), note["_id"], figure(note, "unallocated") - k.spent);
      if (k.onABill) {
        Answer b = svc().post("/api/invoices", {{"customerName", "Sita"}, {"paymentMethod", "credit"}, {"grandTotal", 100},
                                                {"advanceFrom", {{{"kind", "note"}, {"id", note["_id"]}, {"amount", k.spent}}}},
                                                {"items", {strips(dolo, "Dolo 650", 1, 100)}}}, t);
        ASSERT_EQ(b.status, 201) << b.raw;
        spender = b.body["invoice"]["invoiceId"];
      }
    }
    Answer d = del(t, note);
    const bool refused = *k.words != 0;
    EXPECT_EQ(d.status, refused ? 409 : 200) << d.raw;
    if (refused) {
      EXPECT_EQ(d.body.value("code", ""), "NOTE_SPENT");
      EXPECT_EQ(d.body.value("message", ""), "Credit note " + note["creditNoteId"].get<std::string>() + k.words +
                                                 (spender.empty() ? "" : spender + " — take it off that bill first."));
    }
    const json b = svc().get("/api/invoices/" + bill, t).body["invoice"];
    EXPECT_EQ(figure(b, "creditPaid"), k.paid) << b.dump();
    EXPECT_EQ(b.value("creditStatus", ""), k.status);
    EXPECT_EQ(figure(b["items"][0], "returnedQty"), k.returned);
    EXPECT_EQ(notesOf(svc(), t).size(), refused ? 1u : 0u);
    if (refused)
      continue;
    EXPECT_FALSE(b.contains("returnStatus")) << b.dump();
    const auto [owed, ledger] = owedBothWays(svc(), t);
    EXPECT_EQ(paise(owed), paise(ledger));
    EXPECT_EQ(paise(ledger), paise(300 - k.receipt - k.counter)) << "the bill owes again what the note took off it";
    EXPECT_EQ(svc().post("/api/credit-notes", {{"invoiceId", bill}, {"refundMethod", "credit"}, {"items", {back(dolo, "Dolo 650", 3, 100)}}}, t).status,
              201) << "the strips can come back again";
  }
}
