// Who a bill is for and how it is paid, over real HTTP: a customer's khata
// and loyalty worked out from the shop's bills, receipts and advances set
// against bills as they are filed, and a doctor's payout booked as an expense.
#include "shared_service.h"

#include <gtest/gtest.h>

using namespace svctest;

namespace {

class Parties : public SharedService<Parties> {};

json creditBill(const std::string &name, const std::string &phone, double total, json more = json::object()) {
  json b = {{"customerName", name}, {"customerPhone", phone}, {"paymentMethod", "credit"}, {"grandTotal", total},
            {"creditPaid", 0}, {"items", json::array({{{"productName", "Dolo"}, {"qty", 1}, {"price", total}}})}};
  b.update(more);
  return b;
}

TEST_F(Parties, KhataAndLoyaltyComeFromTheShopsOwnBills) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  ASSERT_EQ(svc().post("/api/invoices", creditBill("Ravi", "+91 98765 43210", 250), t).status, 201);
  ASSERT_EQ(svc().post("/api/invoices", creditBill("Ravi", "09876543210", 180, {{"paymentMethod", "cash"}, {"loyaltyPointsRedeemed", 1}}), t).status, 201);
  ASSERT_EQ(svc().post("/api/khata", {{"name", "Ravi"}, {"phone", "9876543210"}, {"type", "you_will_give"}, {"amount", 300}}, t).status, 201);
  ASSERT_EQ(svc().post("/api/khata", {{"name", "Ravi"}, {"type", "you_will_get"}, {"amount", 40}}, t).status, 201);

  Answer mine = svc().get("/api/khata/customer/9876543210", t);
  ASSERT_EQ(mine.status, 200) << mine.raw;
  ASSERT_EQ(mine.body["entries"].size(), 2u) << "the advance and the credit bill's shadow; the cash bill has none";
  const json &shadow = mine.body["entries"][1];
  EXPECT_EQ(shadow["type"], "you_will_get");
  EXPECT_EQ(shadow["balance"], 250);
  EXPECT_FALSE(shadow["invoiceId"].get<std::string>().empty());
  Answer byName = svc().get("/api/khata/customer/_nophone?name=%20ravi", t);
  ASSERT_EQ(byName.body["entries"].size(), 1u) << "udhaar noted under the name before the number was known";
  EXPECT_EQ(byName.body["entries"][0]["amount"], 40);

  // One point per ₹100 of every bill to the number, however it was written, less what was spent.
  Answer points = svc().get("/api/customers/loyalty/919876543210", t);
  ASSERT_EQ(points.status, 200) << points.raw;
  EXPECT_EQ(points.body["loyaltyPoints"], 2 + 1 - 1);
  EXPECT_EQ(svc().get("/api/customers/loyalty/12345", t).status, 400);

  Shop other = signUp(svc());
  EXPECT_EQ(svc().get("/api/khata/customer/9876543210", other.access).body["entries"].size(), 0u);
}

TEST_F(Parties, ReceiptsAndAdvancesAreSetAgainstBills) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  std::string older = svc().post("/api/invoices", creditBill("Meena", "9822200002", 120), t).body["invoice"]["_id"];
  json receipt = {{"direction", "received"}, {"partyName", "Meena"}, {"partyKind", "customer"}, {"amount", 200}, {"method", "cash"},
                  {"allocations", json::array({{{"kind", "invoice"}, {"bill", older}, {"amount", 70}}})}};
  Answer filed = svc().post("/api/payments", receipt, t);
  ASSERT_EQ(filed.status, 201) << filed.raw;
  EXPECT_EQ(filed.body["payment"]["unallocated"], 130);
  json bill = svc().get("/api/invoices/" + older, t).body["invoice"];
  EXPECT_EQ(bill["creditPaid"], 70);
  EXPECT_EQ(bill["creditStatus"], "partial");

  // A bill paid out of that money on account takes it off the receipt.
  std::string voucher = filed.body["payment"]["_id"];
  json paid = creditBill("Meena", "9822200002", 100, {{"advanceFrom", json::array({{{"kind", "voucher"}, {"id", voucher}, {"amount", 100}}})}});
  ASSERT_EQ(svc().post("/api/invoices", paid, t).status, 201);
  Answer listed = svc().get("/api/payments?party=meena&partyKind=customer&limit=500", t);
  ASSERT_EQ(listed.body["payments"].size(), 1u) << listed.raw;
  EXPECT_EQ(listed.body["payments"][0]["unallocated"], 30);
  EXPECT_EQ(svc().get("/api/payments?party=Somebody", t).body["payments"].size(), 0u);
}

TEST_F(Parties, APayoutIsBookedAsAnExpenseAndGoesWithIt) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  Answer card = svc().post("/api/doctors", {{"name", "Dr B K Sen"}, {"commission", {{"pct", 10}, {"basis", "taxable"}}}}, t);
  ASSERT_EQ(card.status, 201) << card.raw;
  std::string id = card.body["doctor"]["_id"];
  Answer paid = svc().post("/api/doctors/" + id + "/payouts", {{"amount", 450.5}, {"period", "20260901-20260930"}}, t);
  ASSERT_EQ(paid.status, 201) << paid.raw;
  ASSERT_EQ(paid.body["doctor"]["payouts"].size(), 1u);
  EXPECT_EQ(paid.body["doctor"]["payouts"][0]["mode"], "cash");
  json expenses = svc().get("/api/expenses", t).body["expenses"];
  ASSERT_EQ(expenses.size(), 1u);
  EXPECT_EQ(expenses[0]["category"], "Doctor commission");
  EXPECT_EQ(expenses[0]["amount"], 450.5);
  EXPECT_EQ(svc().post("/api/doctors/" + id + "/payouts", {{"amount", 0}}, t).status, 400);

  std::string pid = paid.body["doctor"]["payouts"][0]["id"];
  Answer undone = svc().del("/api/doctors/" + id + "/payouts/" + pid, t);
  ASSERT_EQ(undone.status, 200) << undone.raw;
  EXPECT_EQ(undone.body["doctor"]["payouts"].size(), 0u);
  EXPECT_EQ(svc().get("/api/expenses", t).body["expenses"].size(), 0u);
  EXPECT_EQ(svc().del("/api/doctors/" + id + "/payouts/" + pid, t).status, 404);
}

} // namespace
