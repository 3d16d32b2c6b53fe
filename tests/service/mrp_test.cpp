// No bill line above its batch's printed MRP, whichever way the bill comes in:
// what the buyer pays (the GST on top of an "exclude" line included) against
// the batch on the medicine's record; a "GST extra" bill keeps its GST outside.
#include "shared_service.h"

#include <gtest/gtest.h>

using namespace svctest;

namespace {

class Mrp : public SharedService<Mrp> {};

// A strip of 10 printed ₹95 (batch B95), 12 % GST.
std::string stripOn(ServiceProcess &svc, const Shop &shop) {
  Answer made = svc.post("/api/products", {{"name", "Dolo"}, {"mrp", 120}, {"sellingPrice", 98}, {"gstRate", "12%"},
                                           {"gstType", "include"}, {"quantity", 50},
                                           {"extra", {{"unitsPerPack", 10},
                                                      {"batches", {{{"batchNo", "B95"}, {"stock", 50}, {"mrp", 95}}}}}}},
                         shop.access);
  EXPECT_EQ(made.status, 201) << made.raw;
  return made.body["product"].value("_id", "");
}

json line(const std::string &id, double price, const char *gstType, json more = json::object()) {
  json l = {{"productId", id}, {"productName", "Dolo"}, {"batchNumber", "B95"}, {"qty", 1}, {"price", price},
            {"gstType", gstType}, {"gstRate", "12%"}, {"mrp", 95}};
  l.update(more);
  return l;
}

} // namespace

TEST_F(Mrp, ALineChargedAboveItsBatchsMrpIsRefused) {
  Shop shop = signUp(svc());
  const std::string id = stripOn(svc(), shop);
  struct Case {
    json item;
    std::string gstMode;
    int status;
    std::string code = "ABOVE_MRP";
  };
  const Case cases[] = {
      {line(id, 84.82, "exclude"), "", 201},                                  // ₹95.00 with GST
      {line(id, 87.5, "exclude"), "", 400},                                   // ₹98.00 with GST
      {line(id, 95, "include"), "", 201},
      {line(id, 96, "include", {{"mrp", 200}}), "", 400},                     // the batch's MRP, not the line's
      {line(id, 96, "include", {{"batchNumber", " b95 "}}), "", 400},
      {line(id, 96, "include", {{"batchNumber", "B95\u00a0"}}), "", 400},     // a no-break space is the same batch
      {line(id, 96, "include", {{"batchNumber", "\u3000b\u200b95"}}), "", 400},
      {line(id, 96, "include", {{"batchNumber", "ZZ9"}}), "", 400},            // a batch not on file: the lowest MRP, not the medicine's ₹120
      {line(id, 95, "include", {{"batchNumber", "ZZ9"}}), "", 201},
      {line(id, 98, "include", {{"returned", true}}), "", 400},               // taken back: held to it too
      {line(id, 8.48, "exclude", {{"loose", true}, {"unitsPerPack", 10}}), "", 201},   // ₹9.50 a tablet
      {line(id, 8.6, "exclude", {{"loose", true}, {"unitsPerPack", 10}}), "", 400},
      {line(id, 95, "exclude"), "exclude", 201},                              // GST extra: the rate itself
      {line(id, 96, "exclude"), "exclude", 400},
      {line("", 99, "include", {{"productId", json()}}), "", 400, "NOT_ON_SHELF"},  // no record, nothing to hold it to
  };
  for (const Case &c : cases) {
    Answer a = svc().post("/api/invoices", {{"items", {c.item}}, {"gstMode", c.gstMode}}, shop.access);
    EXPECT_EQ(a.status, c.status) << c.item.dump() << " " << c.gstMode << " " << a.raw;
    if (c.status == 400) {
      EXPECT_EQ(a.body.value("code", ""), c.code) << a.raw;
    }
  }
  Answer said = svc().post("/api/invoices", {{"items", {line(id, 87.5, "exclude")}}}, shop.access);
  EXPECT_EQ(said.body.value("message", ""),
            "Dolo batch B95: ₹98.00 with GST is above its MRP of ₹95.00 — bring the rate down to the MRP and save again.");

  // A GST extra bill turned to GST on top of nothing else puts the same line over; a remark alone passes.
  Answer extra = svc().post("/api/invoices", {{"items", {line(id, 90, "exclude")}}, {"gstMode", "exclude"}}, shop.access);
  ASSERT_EQ(extra.status, 201) << extra.raw;
  const std::string path = "/api/invoices/" + extra.body["invoice"].value("_id", "");
  EXPECT_EQ(svc().put(path, versioned(svc(), path, shop.access, {{"gstMode", ""}}), shop.access).status, 400);
  EXPECT_EQ(svc().put(path, versioned(svc(), path, shop.access, {{"remarks", "paid later"}}), shop.access).status, 200);

  // Bills brought in from another program meet the same rule, one by one.
  Answer imported = svc().post("/api/import/vyapar",
                               {{"invoices", {{{"invoiceId", "V-1"}, {"items", {line(id, 90, "exclude")}}},
                                              {{"invoiceId", "V-2"}, {"items", {line(id, 80, "exclude", {{"total", 89.6}})}}, {"grandTotal", 89.6}}}}},
                               shop.access);
  ASSERT_EQ(imported.status, 200) << imported.raw;
  EXPECT_EQ(imported.body["created"]["invoices"], 1);
  ASSERT_EQ(imported.body["skipped"].size(), 1u);
  EXPECT_EQ(imported.body["skipped"][0].get<std::string>().rfind("Bill V-1: Dolo batch B95: ₹100.80 with GST", 0), 0u)
      << imported.raw;
}
