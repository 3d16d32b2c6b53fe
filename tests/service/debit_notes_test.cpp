// Goods sent back to a distributor on a debit note, over real HTTP: the note
// meets the gate on every route that files it or moves its stock, whoever
// sends it; its money comes off what he is owed and the rest is his advance,
// and his ledger, his bills and his advances tell one story after each step.
#include "shared_service.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace svctest;

namespace {

class DebitNotes : public SharedService<DebitNotes> {};

double figure(const json &doc, const char *key) {
  return doc.is_object() && doc.contains(key) && doc[key].is_number() ? doc[key].get<double>() : 0.0;
}

// A staff member holding `perms`, signed in: their access token.
std::string staffToken(ServiceProcess &svc, const Shop &shop, json perms) {
  const std::string phone = nextPhone();
  Answer made = svc.post("/api/staff", {{"name", "Ravi"}, {"phone", phone}, {"password", "pass1"}, {"role", "staff"},
                                        {"permissions", perms}}, shop.access);
  EXPECT_EQ(made.status, 201) << made.raw;
  Answer in = svc.post("/api/staff/login", {{"ownerPhone", shop.phone}, {"staffPhone", phone}, {"password", "pass1"}});
  EXPECT_EQ(in.status, 200) << in.raw;
  return in.body.value("accessToken", "");
}

// A medicine with one batch of `stock` strips at MRP ₹100.
json medicine(ServiceProcess &svc, const std::string &t, const std::string &name, const std::string &batch, double stock) {
  Answer a = svc.post("/api/products", {{"name", name}, {"mrp", 100}, {"gstRate", "12%"}, {"quantity", stock},
                                        {"extra", {{"batches", {{{"batchNo", batch}, {"expiryDate", "12/28"}, {"mrp", 100},
                                                                 {"stock", stock}}}}}}}, t);
  EXPECT_EQ(a.status, 201) << a.raw;
  return a.body["product"];
}

// A purchase line: `qty` paid and `free` free of the medicine's batch at ₹40, 12 % GST on top.
json bought(const json &med, const std::string &batch, double qty, double free = 0) {
  return {{"productId", med["_id"]}, {"productName", med["name"]}, {"qty", qty}, {"free", free}, {"unitPrice", 40},
          {"gstRate", "12"}, {"batchNo", batch}, {"expiryDate", "12/28"}, {"mrp", 100}};
}

// A note's line: `qty` strips back at ₹40, GST on top, as the return screen files them.
json sentBack(const json &med, const std::string &batch, double qty, double price = 40, json rate = 12) {
  return {{"productId", med["_id"]}, {"productName", med["name"]}, {"qty", qty}, {"price", price},
          {"gstType", "exclude"}, {"gstRate", rate}, {"batchNo", batch}};
}

json purchaseOf(const std::string &vendor, const std::string &billNo, int daysAgo, json items, double paid = 0) {
  json p = {{"vendorName", vendor}, {"billNo", billNo}, {"billDate", istDay(-daysAgo)}, {"items", items},
            {"paymentMethod", paid > 0 ? "cash" : "credit"},
            {"payments", paid > 0 ? json::array({{{"method", "cash"}, {"amount", paid}}}) : json::array()}};
  return p;
}

std::string filed(ServiceProcess &svc, const std::string &t, const json &p) {
  Answer a = svc.post("/api/purchases", p, t);
  EXPECT_EQ(a.status, 201) << a.raw;
  return a.body["purchase"].value("_id", "");
}

json note(const std::string &vendor, const std::string &purchase, json items, const std::string &ref = "") {
  json n = {{"adjustDues", true}, {"vendorName", vendor}, {"items", items}, {"reduceStock", false}, {"app", "pharmacy"}};
  if (!purchase.empty())
    n["purchaseOrderId"] = purchase;
  if (!ref.empty())
    n["clientRef"] = ref;
  return n;
}

// A move of one batch's count for a debit note, worked on the medicine as it stands.
Answer moveFor(ServiceProcess &svc, const std::string &owner, const std::string &token, const json &med,
               const std::string &noteId, const std::string &ref, double off) {
  const std::string path = "/api/products/" + med["_id"].get<std::string>();
  json now = svc.get(path, owner).body["product"];
  json extra = now["extra"];
  extra["batches"][0]["stock"] = extra["batches"][0]["stock"].get<double>() - off;
  return svc.put(path, {{"quantity", extra["batches"][0]["stock"]}, {"extra", extra}, {"updatedAt", now["updatedAt"]},
                        {"stockFor", {{"coll", "debit-notes"}, {"id", noteId}, {"move", ref}}}}, token);
}

} // namespace

// Every route that files a debit note or moves its goods, by the owner, a
// login that may only buy and one that may only bill: lines within the
// counter's bounds, no more back than the purchase brought in less its
// earlier notes, filed once per clientRef, its stock move within its lines.
TEST_F(DebitNotes, EveryRouteThatFilesOneMeetsTheGateWhoeverSendsIt) {
  Shop shop = signUp(svc());
  const std::string &owner = shop.access;
  struct Login {
    const char *who;
    std::string token;
  };
  const Login logins[] = {{"the owner", owner},
                          {"a purchase-only login", staffToken(svc(), shop, {"purchase"})},
                          {"a billing-only login", staffToken(svc(), shop, {"billing"})}};
  for (size_t l = 0; l < 3; ++l) {
    const Login &who = logins[l];
    const std::string tag = std::to_string(l);
    const json dolo = medicine(svc(), owner, "Dolo 650 " + tag, "B1", 50), cet = medicine(svc(), owner, "Cetzine " + tag, "C1", 50);
    const json crocin = medicine(svc(), owner, "Crocin " + tag, "K1", 50);
    const std::string vendor = "Mehta Pharma " + tag;
    // 10 strips and 2 free of Dolo, 5 of Cetzine: 12 and 5 came in.
    const std::string p = filed(svc(), owner, purchaseOf(vendor, "MP-" + tag, 3, {bought(dolo, "B1", 10, 2), bought(cet, "C1", 5)}));
    // The owner sent 2 Dolo back first: 10 are left to go back.
    Answer first = svc().post("/api/debit-notes", note(vendor, p, {sentBack(dolo, "B1", 2)}), owner);
    ASSERT_EQ(first.status, 201) << first.raw;
    const std::string firstId = first.body["debitNote"]["_id"];

    auto post = [&](json body) { return [body](ServiceProcess &s, const std::string &t) { return s.post("/api/debit-notes", body, t); }; };
    struct Case {
      const char *what;
      std::function<Answer(ServiceProcess &, const std::string &)> send;
      int status[3]; // the owner, the buyer, the biller
      const char *code;
      int sameAs = -1; // the case whose note a retry answers
    };
    const Case cases[] = {
        {"4 Dolo back against the purchase", post(note(vendor, p, {sentBack(dolo, "B1", 4)}, "dn-a-" + tag)), {201, 201, 403}, ""},
        {"7 Dolo more, with 6 of the 12 left", post(note(vendor, p, {sentBack(dolo, "B1", 7)})), {400, 400, 403}, "MORE_THAN_BOUGHT"},
        {"the last 6 Dolo and the 5 Cetzine", post(note(vendor, p, {sentBack(dolo, "B1", 6), sentBack(cet, "C1", 5)})), {201, 201, 403}, ""},
        {"one Cetzine more than came in", post(note(vendor, p, {sentBack(cet, "C1", 1)})), {400, 400, 403}, "MORE_THAN_BOUGHT"},
        {"a medicine the purchase did not bring", post(note(vendor, p, {sentBack(crocin, "K1", 1)})), {400, 400, 403}, "NOT_ON_PURCHASE"},
        {"against his purchase under another supplier's name", post(note("Shah Traders", p, {sentBack(dolo, "B1", 1)})), {400, 400, 403},
         "INVALID_FIELDS"},
        {"no purchase: 1e9 strips", post(note(vendor, "", {sentBack(dolo, "B1", 1e9)})), {400, 400, 403}, "OUT_OF_BOUNDS"},
        {"no purchase: a strip at ₹50.005", post(note(vendor, "", {sentBack(dolo, "B1", 1, 50.005)})), {400, 400, 403}, "NOT_PAISA"},
        {"no purchase: GST at 7 %", post(note(vendor, "", {sentBack(dolo, "B1", 1, 40, 7)})), {400, 400, 403}, "GST_SLAB"},
        {"no purchase: a rate past ₹10,00,000", post(note(vendor, "", {sentBack(dolo, "B1", 1, 1000001)})), {400, 400, 403}, "OUT_OF_BOUNDS"},
        {"no purchase: one strip", post(note(vendor, "", {sentBack(dolo, "B1", 1)})), {201, 201, 403}, ""},
        {"the first case sent again under its clientRef", post(note(vendor, p, {sentBack(dolo, "B1", 4)}, "dn-a-" + tag)),
         {201, 201, 403}, "", 0},
        {"the owner's note's 2 strips off B1",
         [&](ServiceProcess &s, const std::string &t) { return moveFor(s, owner, t, dolo, firstId, "dn:first:" + tag, 2); },
         {200, 200, 403}, ""},
        {"20 strips more off B1 for that note",
         [&](ServiceProcess &s, const std::string &t) { return moveFor(s, owner, t, dolo, firstId, "dn:more:" + tag, 20); },
         {200, 400, 403}, "BEYOND_DOCUMENT"},
    };
    std::vector<json> answers;
    for (const auto &c : cases) {
      Answer a = c.send(svc(), who.token);
      answers.push_back(a.body);
      EXPECT_EQ(a.status, c.status[l]) << who.who << ", " << c.what << ": " << a.raw;
      if (a.status >= 400) {
        EXPECT_EQ(a.body.value("code", ""), a.status == 403 ? "NO_PERMISSION" : c.code) << who.who << ", " << c.what;
        EXPECT_FALSE(a.body.value("message", "").empty()) << who.who << ", " << c.what << ": a refusal says why";
      }
      if (c.sameAs >= 0 && a.status == 201) {
        EXPECT_EQ(a.body["debitNote"]["_id"], answers[static_cast<size_t>(c.sameAs)]["debitNote"]["_id"]) << who.who << ", " << c.what;
      }
    }
    // What was filed against the purchase, and what left the shelf.
    int against = 0;
    const json notes = svc().get("/api/debit-notes?limit=500", owner).body["debitNotes"];
    for (const auto &n : notes)
      against += n.value("purchaseOrderId", "") == p;
    EXPECT_EQ(against, l == 2 ? 1 : 3) << who.who << ": the owner's first note and the two that fitted";
    const json shelf = svc().get("/api/products/" + dolo["_id"].get<std::string>(), owner).body["product"];
    const double expected = l == 0 ? 28 : l == 1 ? 48 : 50;
    EXPECT_EQ(shelf["extra"]["batches"][0]["stock"], expected) << who.who;
    EXPECT_EQ(shelf["quantity"], expected) << who.who;
    // Everything that came in went back: the purchase owes nothing, the rest of the notes are his advance.
    const json filedP = svc().get("/api/purchases/" + p, owner).body["purchase"];
    if (l < 2) {
      EXPECT_DOUBLE_EQ(figure(filedP, "paidAmount"), figure(filedP, "grandTotal")) << who.who;
    }
  }
}

// A debit note's money comes off what the distributor is owed, its own
// purchase first and then his other unpaid bills oldest first, and the rest
// is held as his advance on a voucher his next bill is paid from. Only the
// note's own purchase is locked; a bill that only took the note's money gives
// it back to the note's advance when corrected below it or deleted. After
// every step his ledger closes at his advances less what his bills owe.
TEST_F(DebitNotes, ItsMoneyComesOffWhatHeIsOwedAndTheRestIsHisAdvance) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  const std::string vendor = "Mehta Distributors";
  const json dolo = medicine(svc(), t, "Dolo 650", "B1", 100);
  // ₹448 (₹400 paid), ₹89.60 paid in full, ₹224 unpaid.
  const std::string p1 = filed(svc(), t, purchaseOf(vendor, "MD-1", 9, {bought(dolo, "B1", 10)}, 400));
  const std::string p2 = filed(svc(), t, purchaseOf(vendor, "MD-2", 8, {bought(dolo, "B1", 2)}, 89.6));
  const std::string p3 = filed(svc(), t, purchaseOf(vendor, "MD-3", 7, {bought(dolo, "B1", 5)}));
  auto cash = [&] {
    double sum = 0;
    for (const auto &r : svc().get("/api/accounting/trial-balance", t).body["trialBalance"].value("rows", json::array()))
      if (r.value("key", "") == "mode:cash")
        sum += figure(r, "debit") - figure(r, "credit");
    return sum;
  };
  const double cashBefore = cash();
  std::string n4, n4Voucher, p5;
  auto noteOn = [&](const std::string &p, double strips, const std::string &ref = "") {
    return svc().post("/api/debit-notes", note(vendor, p, {sentBack(dolo, "B1", strips)}, ref), t);
  };
  auto bill = [&](const std::string &id) { return svc().get("/api/purchases/" + id, t).body["purchase"]; };
  auto vouchers = [&] { return svc().get("/api/payments?party=Mehta%20Distributors&partyKind=vendor", t).body["payments"]; };
  // The purchase corrected to `strips` of Dolo at ₹40 and 12 %.
  auto correct = [&](const std::string &id, double strips) {
    json now = bill(id);
    now["items"] = {bought(dolo, "B1", strips)};
    now.update({{"subtotal", 40 * strips}, {"gst", 4.8 * strips}, {"grandTotal", 44.8 * strips}, {"roundOff", 0}});
    return svc().put("/api/purchases/" + id, now, t);
  };
  struct Step {
    const char *what;
    std::function<Answer()> act;
    int status;
    double owed, advance; // what his bills owe and the advance held for him, after it
    const char *said;
  };
  const Step steps[] = {
      {"a note of ₹44.80 on a purchase owing ₹48", [&] { return noteOn(p1, 1); }, 201, 3.2 + 224, 0,
       "₹44.80 taken off Mehta Distributors's bills"},
      {"a note of ₹89.60 on that purchase now owing ₹3.20: the rest on his oldest other bill", [&] { return noteOn(p1, 2); }, 201,
       137.6, 0, "₹89.60 taken off Mehta Distributors's bills"},
      {"a note of ₹89.60 on a purchase paid in full: on his unpaid bill", [&] { return noteOn(p2, 2); }, 201, 48, 0,
       "₹89.60 taken off Mehta Distributors's bills"},
      {"the note's own purchase corrected", [&] { return correct(p1, 9); }, 409, 48, 0, ""},
      {"the bill that took ₹176 of notes corrected to ₹44.80", [&] { return correct(p3, 1); }, 200, 0, 131.2,
       "₹131.20 held for Mehta Distributors as an advance"},
      {"a note of ₹89.60 on a purchase paid in full, nothing else owed",
       [&] {
         Answer a = noteOn(p1, 2, "dn-4");
         n4 = a.body["debitNote"].value("_id", "");
         return a;
       },
       201, 0, 220.8, "₹89.60 held for Mehta Distributors as an advance"},
      {"that note sent again", [&] { return noteOn(p1, 2, "dn-4"); }, 201, 0, 220.8, "₹89.60 held for Mehta Distributors as an advance"},
      {"the bill that took a note's money deleted",
       [&] { return svc().del(atVersion(svc(), "/api/purchases/" + p3, t), t); }, 200, 0, 265.6, ""},
      {"the note's advance voucher deleted",
       [&] {
         for (const auto &v : vouchers())
           if (v.contains("debitNote") && v["debitNote"].value("id", "") == n4)
             n4Voucher = v.value("_id", "");
         return svc().del(atVersion(svc(), "/api/payments/" + n4Voucher, t), t);
       },
       409, 0, 265.6, ""},
      {"his next bill of ₹448 paid ₹89.60 from that advance",
       [&] {
         p5 = filed(svc(), t, purchaseOf(vendor, "MD-5", 1, {bought(dolo, "B1", 10)}));
         return svc().put("/api/payments/" + n4Voucher,
                          versioned(svc(), "/api/payments/" + n4Voucher, t,
                                    {{"allocations", {{{"kind", "purchase"}, {"bill", p5}, {"billNo", "MD-5"}, {"amount", 89.6}}}}}),
                          t);
       },
       200, 358.4, 176, ""},
  };
  for (const auto &s : steps) {
    Answer a = s.act();
    ASSERT_EQ(a.status, s.status) << s.what << ": " << a.raw;
    if (*s.said) {
      EXPECT_EQ(a.body.value("said", ""), s.said) << s.what;
    }
    // What his bills owe and what is held for him, as the bills and vouchers read.
    double owed = 0, advance = 0;
    const json bills = svc().get("/api/purchases?limit=500", t).body["purchases"];
    for (const auto &p : bills)
      if (p.value("vendorName", "") == vendor)
        owed += figure(p, "grandTotal") - figure(p, "paidAmount");
    for (const auto &v : vouchers())
      if (v.value("direction", "") == "given")
        advance += figure(v, "unallocated");
    EXPECT_NEAR(owed, s.owed, 0.001) << s.what;
    EXPECT_NEAR(advance, s.advance, 0.001) << s.what;
    const json ledger = svc().get("/api/accounting/ledger-vouchers?ledger=creditors&party=Mehta%20Distributors&withAdvance=1", t).body;
    EXPECT_NEAR(figure(ledger["ledger"], "closing"), advance - owed, 0.001) << s.what << ": " << ledger.dump();
    const json standing = svc().get("/api/parties/standing?kind=vendor&name=Mehta%20Distributors", t).body["standing"];
    EXPECT_NEAR(figure(standing, "balance"), owed - advance, 0.001) << s.what;
    EXPECT_NEAR(cash(), cashBefore, 0.001) << s.what << ": no money moved through the drawer";
  }
  // The own purchase stands as filed; the note's advance names it.
  EXPECT_EQ(bill(p1)["items"][0]["qty"], 10);
  const json held = svc().get("/api/payments/" + n4Voucher, t).body["payment"];
  EXPECT_EQ(held.value("note", ""), "Advance — debit note " + svc().get("/api/debit-notes/" + n4, t).body["debitNote"].value("debitNoteId", "") +
                                       " more than he was owed");
  EXPECT_DOUBLE_EQ(figure(held, "amount"), 89.6);
  EXPECT_EQ(held["allocations"][0]["bill"], p5);
}
