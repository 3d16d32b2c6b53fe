// Party cards filed twice and money paid against a filed purchase, over real HTTP.
#include "shared_service.h"

#include <gtest/gtest.h>

using namespace svctest;

namespace {

class Purchases : public SharedService<Purchases> {};

json card(const std::string &name, const std::string &phone, const std::string &type = "supplier") {
  return {{"name", name}, {"phone", phone}, {"type", type}, {"app", "pharmacy"}};
}

TEST_F(Purchases, ACardOfTheSameNameAndTypeIsTheOneOnFile) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  Answer first = svc().post("/api/vendors", card("Mehta Pharma", "98100 11111"), t);
  ASSERT_EQ(first.status, 201) << first.raw;
  std::string id = first.body["vendor"]["_id"];
  EXPECT_FALSE(first.body.contains("existing"));

  struct Case { json body; bool same; const char *why; };
  const Case cases[] = {
      {card("  mehta PHARMA ", "9810011111"), true, "trimmed, any case, phones as digits"},
      {card("Mehta Pharma", ""), true, "a blank phone agrees with any"},
      {card("Mehta Pharma", "9999900000"), false, "another number is another party"},
      {card("Mehta Pharma", "9810011111", "customer"), false, "a customer is not the supplier"},
  };
  for (const auto &c : cases) {
    Answer a = svc().post("/api/vendors", c.body, t);
    if (c.same) {
      EXPECT_EQ(a.status, 200) << c.why;
      EXPECT_EQ(a.body.value("existing", false), true) << c.why;
      EXPECT_EQ(a.body["vendor"]["_id"], id) << c.why;
    } else {
      EXPECT_EQ(a.status, 201) << c.why;
      EXPECT_NE(a.body["vendor"]["_id"], id) << c.why;
    }
  }
  Answer list = svc().get("/api/vendors?limit=1000", t);
  EXPECT_EQ(list.body["total"], 3);
  // Another shop's card of that name is not this shop's.
  Shop other = signUp(svc());
  EXPECT_EQ(svc().post("/api/vendors", card("Mehta Pharma", ""), other.access).status, 201);
}

TEST_F(Purchases, PaymentsJoinThePurchasesLog) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  Answer filed = svc().post("/api/purchases", {{"vendorName", "Mehta Pharma"}, {"billNo", "A1"}, {"grandTotal", 1000},
                                               {"paidAmount", 100.1}, {"payments", json::array()}}, t);
  ASSERT_EQ(filed.status, 201) << filed.raw;
  std::string id = filed.body["purchase"]["_id"];
  std::string path = "/api/purchases/" + id + "/payment";

  Answer one = svc().post(path, {{"amount", 200.005}, {"paymentMethod", "upi"}, {"note", "April"}, {"ref", "UTR9"}}, t);
  ASSERT_EQ(one.status, 200) << one.raw;
  EXPECT_DOUBLE_EQ(one.body["purchase"]["paidAmount"].get<double>(), 300.11);
  EXPECT_EQ(one.body["purchase"]["payments"][0]["method"], "upi");
  EXPECT_EQ(one.body["purchase"]["payments"][0]["ref"], "UTR9");

  Answer two = svc().post(path, {{"legs", json::array({{{"amount", 150}, {"method", "bank"}, {"account", "acc1"},
                                                        {"date", "2026-04-02"}}})}, {"note", "cheque"}}, t);
  ASSERT_EQ(two.status, 200) << two.raw;
  EXPECT_DOUBLE_EQ(two.body["purchase"]["paidAmount"].get<double>(), 450.11);
  const json &leg = two.body["purchase"]["payments"][1];
  EXPECT_EQ(leg["account"], "acc1");
  EXPECT_EQ(leg["date"], "2026-04-02");
  EXPECT_EQ(leg["note"], "cheque");
  EXPECT_EQ(svc().get("/api/purchases/" + id, t).body["purchase"]["paidAmount"], 450.11) << "filed, not only answered";

  EXPECT_EQ(svc().post(path, {{"amount", 0}}, t).status, 400);
  EXPECT_EQ(svc().post(path, {{"legs", json::array()}}, t).status, 400);
  EXPECT_EQ(svc().post("/api/purchases/nope/payment", {{"amount", 5}}, t).status, 404);
  Shop other = signUp(svc());
  EXPECT_EQ(svc().post(path, {{"amount", 5}}, other.access).status, 404) << "another shop's purchase is not there";
}

} // namespace
