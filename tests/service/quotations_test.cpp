// Estimates filed as quotations, over real HTTP.
#include "shared_service.h"

#include <gtest/gtest.h>

using namespace svctest;

namespace {

// Checks how quotations are numbered, edited, listed, deleted and kept apart between shops. Each
// test posts the body that estimate builds and carries the returned _id into later calls. The
// steps of the first test depend on their order, since the counter is changed between its two
// filings.
class Quotations : public SharedService<Quotations> {};

// The total includes 12% GST, so 112 would split into a subtotal of 100 and GST of 12. The price
// is half the total because the quantity is 2.
json estimate(const std::string &who, double total) {
  return {{"series", ""}, {"customerName", who}, {"customerPhone", ""},
          {"items", {{{"productName", "Dolo 650"}, {"qty", 2}, {"price", total / 2}, {"unit", "Strip"}, {"total", total},
                      {"gstType", "include"}, {"gstRate", "12"}}}},
          {"subtotal", total / 1.12}, {"gst", total - total / 1.12}, {"grandTotal", total}, {"notes", ""}, {"app", "pharmacy"}};
}

TEST_F(Quotations, NumberedFromTheEstimateCounterAndKeptByThatNumberWhenEdited) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  Answer first = svc().post("/api/quotations", estimate("Asha", 100), t);
  ASSERT_EQ(first.status, 201) << first.raw;
  EXPECT_EQ(first.body["quotation"]["quotationId"], "QT-0001");
  const std::string id = first.body["quotation"]["_id"];
  // The body sends no date, so the quotation takes its time of creation.
  EXPECT_EQ(first.body["quotation"]["date"], first.body["quotation"]["createdAt"]);

  // Moves the counter before the edit, so a number issued afresh on editing would show.
  ASSERT_EQ(svc().put("/api/numbering/estimate", {{"prefix", "EST-"}, {"next", 42}}, t).status, 200);
  json edited = estimate("Asha Rani", 150);
  edited["quotationId"] = "SOMETHING-ELSE";
  Answer put = svc().put("/api/quotations/" + id, edited, t);
  ASSERT_EQ(put.status, 200) << put.raw;
  EXPECT_EQ(put.body["quotation"]["quotationId"], "QT-0001") << "an edit keeps its number";
  EXPECT_EQ(put.body["quotation"]["customerName"], "Asha Rani");

  Answer second = svc().post("/api/quotations", estimate("Walk-in", 50), t);
  EXPECT_EQ(second.body["quotation"]["quotationId"], "EST-0042");

  Answer list = svc().get("/api/quotations?limit=200", t);
  ASSERT_EQ(list.status, 200) << list.raw;
  ASSERT_EQ(list.body["quotations"].size(), 2u);
  EXPECT_EQ(list.body["quotations"][0]["quotationId"], "EST-0042") << "newest first";
  EXPECT_EQ(svc().get("/api/quotations?limit=1", t).body["quotations"].size(), 1u);
  // A limit of 0 is refused, not read as no limit.
  EXPECT_EQ(svc().get("/api/quotations?limit=0", t).status, 400);

  EXPECT_EQ(svc().del("/api/quotations/" + id, t).status, 200);
  // Once deleted, the id answers 404 to another delete and to an edit.
  EXPECT_EQ(svc().del("/api/quotations/" + id, t).status, 404);
  EXPECT_EQ(svc().put("/api/quotations/" + id, edited, t).status, 404);
  EXPECT_EQ(svc().get("/api/quotations", t).body["quotations"].size(), 1u);
}

TEST_F(Quotations, EachShopSeesOnlyItsOwn) {
  Shop a = signUp(svc()), b = signUp(svc());
  Answer made = svc().post("/api/quotations", estimate("Asha", 100), a.access);
  ASSERT_EQ(made.status, 201);
  const std::string id = made.body["quotation"]["_id"];
  EXPECT_EQ(svc().get("/api/quotations", b.access).body["quotations"].size(), 0u);
  EXPECT_EQ(svc().del("/api/quotations/" + id, b.access).status, 404);
  EXPECT_EQ(svc().post("/api/quotations", {{"items", "not a list"}}, a.access).status, 400);
}

} // namespace
