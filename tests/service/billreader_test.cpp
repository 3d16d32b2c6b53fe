// The stand-in bill reader over real HTTP: the table text a computer read off
// a distributor's bill back into rows by its heading names, the letterhead
// above it, a sheet's part, and a photo or PDF sent whole refused.
#include "shared_service.h"

#include <gtest/gtest.h>

using namespace svctest;

namespace {

class BillReader : public SharedService<BillReader> {};

json row(const json &items, size_t i) { return items.at(i); }

TEST_F(BillReader, ReadsTheRowsUnderTheHeadingAndTheLetterheadAboveIt) {
  Shop shop = signUp(svc());
  // As Tesseract gives a real bill: short headings close together come as one
  // cell ("Pack Batch", "Expiry Qty") while the rows under them come apart.
  std::string text =
      "TABLE, REBUILT FROM WHERE EACH WORD SITS ON THE PAGE.\n"
      "SHREE BALAJI PHARMA DISTRIBUTORS\n"
      "Shop 4, Market Yard, Pune 411037 | GSTIN 27AABCS1429B1Z5\n"
      "TAX INVOICE | Bill No: SB/2417 | Date: 14/12/2026\n"
      "Sr | Product | Pack Batch | Expiry Qty | Free | Rate | MRP | CGST % | SGST %\n"
      "1 | DOLOPAR 650 TAB | 15S | BT4417 | 08/27 | 12 | 10+1 | 41.60 | 58.24 | 6 | 6\n"
      "2 | Item Description | 3S | KX2093 | 11/26 | 20 | 0 | ₹1,071.25 | 99.75 | 9 | 9\n"
      "Grand Total: 10731.70\n"
      "\nEVERY LINE THE OCR READ, in its own order.\n"
      "Product Qty\nNOT A ROW | 5\n";
  Answer a = svc().post("/api/assistant/parse-bill", {{"text", text}, {"read", "scan"}}, shop.access);
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.body["via"], "text");
  EXPECT_EQ(a.body["supplier"], "SHREE BALAJI PHARMA DISTRIBUTORS");
  EXPECT_EQ(a.body["billNo"], "SB/2417");
  EXPECT_EQ(a.body["date"], "14/12/2026");
  const json &items = a.body["items"];
  ASSERT_EQ(items.size(), 2u) << "the total line and the reader's own lines are no rows: " << a.raw;
  json first = row(items, 0);
  EXPECT_EQ(first["name"], "DOLOPAR 650 TAB");
  EXPECT_EQ(first["pack"], "15S");
  EXPECT_EQ(first["batch"], "BT4417");
  EXPECT_EQ(first["expiry"], "08/27");
  EXPECT_EQ(first["qty"], 12);
  EXPECT_EQ(first["free"], 1) << "10+1 is one free pack";
  EXPECT_EQ(first["costPrice"], 41.6);
  EXPECT_EQ(first["mrp"], 58.24);
  EXPECT_EQ(first["gst"], 12) << "CGST 6 and SGST 6";
  EXPECT_EQ(row(items, 1)["costPrice"], 1071.25);
  EXPECT_EQ(row(items, 1)["gst"], 18);
}

// A PDF printed from text, as the program reads it by its own words: each
// printed cell its own, the pack apart from the name, and what is payable.
TEST_F(BillReader, APrintedBillKeepsEachColumnAndWhatIsPayable) {
  Shop shop = signUp(svc());
  std::string text = "TABLE, REBUILT FROM WHERE EACH WORD SITS ON THE PAGE.\n"
                     "Sri Sai Pharma Distributors\n"
                     "Invoice No: SSP-1042 | Date: 10/12/2026\n"
                     "Product | Pack | Batch | Exp | Qty | Free | Rate | MRP | GST% | Amount\n"
                     "Pan 40 Tablet | 15T | PN9 | 08/27 | 10 | 0 | 110.00 | 155.00 | 12 | 1100.00\n"
                     "Shelcal 500 Tablet | 15T | SC8 | 11/27 | 10 | 1 | 85.75 | 122.50 | 12 | 857.50\n"
                     "Electral Powder | 1S | EL5 | 02/28 | 20 | 0 | 15.00 | 21.00 | 5 | 300.00\n"
                     "Net Payable: 2507.00\n";
  Answer a = svc().post("/api/assistant/parse-bill", {{"text", text}, {"read", "scan"}}, shop.access);
  ASSERT_EQ(a.status, 200) << a.raw;
  const json &items = a.body["items"];
  ASSERT_EQ(items.size(), 3u) << a.raw;
  struct Want {
    const char *name, *pack, *batch, *expiry;
    double qty, free, rate, gst;
  };
  const Want want[] = {{"Pan 40 Tablet", "15T", "PN9", "08/27", 10, 0, 110, 12},
                       {"Shelcal 500 Tablet", "15T", "SC8", "11/27", 10, 1, 85.75, 12},
                       {"Electral Powder", "1S", "EL5", "02/28", 20, 0, 15, 5}};
  for (size_t i = 0; i < 3; i++) {
    const json &r = items.at(i);
    EXPECT_EQ(r["name"], want[i].name);
    EXPECT_EQ(r["pack"], want[i].pack) << want[i].name;
    EXPECT_EQ(r["batch"], want[i].batch) << want[i].name;
    EXPECT_EQ(r["expiry"], want[i].expiry) << want[i].name;
    EXPECT_EQ(r["qty"].get<double>(), want[i].qty) << want[i].name;
    EXPECT_EQ(r["free"].get<double>(), want[i].free) << want[i].name;
    EXPECT_EQ(r["costPrice"].get<double>(), want[i].rate) << want[i].name;
    EXPECT_EQ(r["gst"].get<double>(), want[i].gst) << want[i].name;
  }
  EXPECT_EQ(a.body["payable"].get<double>(), 2507) << a.raw;
  EXPECT_EQ(a.body["billNo"], "SSP-1042");
  EXPECT_EQ(a.body["date"], "10/12/2026");
}

TEST_F(BillReader, WhatIsPayableIsTheLastTotalUnderTheTable) {
  Shop shop = signUp(svc());
  const std::string head = "Product | Qty | Rate | Amount\nDolo 650 | 2 | 30 | 60\n";
  for (const auto &[foot, payable] : std::vector<std::pair<std::string, double>>{
           {"Sub Total: 60.00\nGrand Total: 1,063.00\n", 1063},
           {"Net Amount | Rs. 63\n", 63},
           {"Total Payable \xE2\x82\xB9 2,507.50\n", 2507.5},
           {"Thank you\n", 0}}) {
    Answer a = svc().post("/api/assistant/parse-bill", {{"text", head + foot}, {"read", "scan"}}, shop.access);
    ASSERT_EQ(a.status, 200) << a.raw;
    EXPECT_EQ(a.body["payable"].get<double>(), payable) << foot;
    EXPECT_EQ(a.body["items"].size(), 1u) << foot;
  }
}

TEST_F(BillReader, AHeadingOfOneFieldInTwoWordsStaysOneColumn) {
  Shop shop = signUp(svc());
  // "Item Description" names the medicine twice; "Batch No" is one heading.
  Answer a = svc().post("/api/assistant/parse-bill",
                        {{"text", "Item Description | Batch No | Qty | Rate\nCetzine 10 Tablet | CZ9 | 3 | 11.5\n"},
                         {"read", "sheet"}, {"sheetId", "sh-1"}, {"part", 0}, {"parts", 1}},
                        shop.access);
  ASSERT_EQ(a.status, 200) << a.raw;
  ASSERT_EQ(a.body["items"].size(), 1u) << a.raw;
  EXPECT_EQ(a.body["items"][0]["name"], "Cetzine 10 Tablet");
  EXPECT_EQ(a.body["items"][0]["batch"], "CZ9");
  EXPECT_EQ(a.body["items"][0]["qty"], 3);
  EXPECT_EQ(a.body["items"][0]["costPrice"], 11.5);
}

TEST_F(BillReader, ARowWhoseSerialNumberWasNotReadKeepsItsColumns) {
  Shop shop = signUp(svc());
  // Off a photo the small serial numbers are often lost; a row that kept its
  // own, or one short of a heading without a serial column, reads as printed.
  std::string text =
      "Sr | Product | Pack Batch | Qty | Rate\n"
      "DOLOPAR 650 TAB | 15S | BT4417 | 12 | 41.60\n"
      "2 | AZICIN 500 TAB | 3S | KX2093 | 20 | 71.25\n"
      "Product | Pack | Batch | Qty | Rate\n"
      "CETZINE 10 TAB | 10S | CZ9142 | 30\n";
  Answer a = svc().post("/api/assistant/parse-bill", {{"text", text}, {"read", "scan"}}, shop.access);
  ASSERT_EQ(a.status, 200) << a.raw;
  const json &items = a.body["items"];
  ASSERT_EQ(items.size(), 3u) << a.raw;
  const std::vector<std::vector<json>> want = {{"DOLOPAR 650 TAB", "15S", "BT4417", 12, 41.6},
                                               {"AZICIN 500 TAB", "3S", "KX2093", 20, 71.25},
                                               {"CETZINE 10 TAB", "10S", "CZ9142", 30, 0}};
  for (size_t i = 0; i < want.size(); i++) {
    const json &r = items[i];
    EXPECT_EQ((std::vector<json>{r["name"], r["pack"], r["batch"], r["qty"], r["costPrice"]}), want[i]) << r.dump();
  }
}

TEST_F(BillReader, ARateWhosePointTheScanLostIsReadByItsAmount) {
  Shop shop = signUp(svc());
  // As Tesseract read a 300-dpi scan: Shelcal's 88.40 came as 8840. A rate
  // without a point that fits its amount as it is, or fits it in no way, stands.
  std::string text =
      "Sr | Product | Pack Batch | Expiry Qty | Rate | MRP | Amount\n"
      "5 | SHELCAL500 TAB | 15S | SC3308 | 09/27 | 25 | 8840 | 123.76 | 2210.00\n"
      "4 | MONTAIR LC TAB | 10S | ML5526 | 06/27 | 8 | 189 | 264.60 | 1512.00\n"
      "6 | CETZINE 10 TAB | 10S | CZ9142 | 01/28 | 30 | 1920 | 26.88 | 999.00\n"
      "7 | BECOSULES CAP | 20S | BC6604 | 04/27 | 18 | 3650 | 30.00 | 657.00\n";
  Answer a = svc().post("/api/assistant/parse-bill", {{"text", text}, {"read", "scan"}}, shop.access);
  ASSERT_EQ(a.status, 200) << a.raw;
  std::vector<json> rates;
  for (const json &r : a.body["items"]) rates.push_back(r["costPrice"]);
  EXPECT_EQ(rates, (std::vector<json>{88.4, 189, 1920, 3650})) << "the last fits its amount only above its MRP: " << a.raw;
}

TEST_F(BillReader, ANameTypedInCourierComesInCellsAndTheFootIsNoRow) {
  Shop shop = signUp(svc());
  // A typewriter face sets a space between a name's words as wide as a
  // column's gap: the name comes in as many cells as it has words.
  std::string text =
      "Product | Pack | Batch | Exp | Qty | Free | MRP | Rate | GST | Amount\n"
      "Dolo | 650 | Tablet | 15T | DL2611 | 06/28 | 20 | 2 | 32.00 | 21. 50 | 5 | 430.00\n"
      "Benadryl | 100ML | BN5521 | 09/27 | 5 | 0 | 152.00 | 115. 00 | 12 | 575.00\n"
      "Sub | Total | 2903.66\n"
      "GST | 318.34\n"
      "Grand | Total | 3222.00\n";
  Answer a = svc().post("/api/assistant/parse-bill", {{"text", text}, {"read", "scan"}}, shop.access);
  ASSERT_EQ(a.status, 200) << a.raw;
  const json &items = a.body["items"];
  ASSERT_EQ(items.size(), 2u) << "the foot's lines are no rows: " << a.raw;
  const std::vector<std::vector<json>> want = {
      {"Dolo 650 Tablet", "15T", "DL2611", "06/28", 20, 2, 32, 21.5, 5, 430},
      {"Benadryl", "100ML", "BN5521", "09/27", 5, 0, 152, 115, 12, 575}};
  for (size_t i = 0; i < want.size(); i++) {
    const json &r = items[i];
    EXPECT_EQ((std::vector<json>{r["name"], r["pack"], r["batch"], r["expiry"], r["qty"], r["free"], r["mrp"], r["costPrice"],
                                 r["gst"], r["amount"]}),
              want[i])
        << r.dump();
  }
}

TEST_F(BillReader, RefusesAPhotoOrPdfSentWholeAndAnEmptyText) {
  Shop shop = signUp(svc());
  for (const char *field : {"imageBase64", "pdfBase64"}) {
    Answer a = svc().post("/api/assistant/parse-bill", {{"text", ""}, {field, "JVBERi0="}}, shop.access);
    EXPECT_EQ(a.status, 422) << field;
    EXPECT_EQ(a.body["message"], "This service reads only the text a computer read off the bill, not the photo or the PDF itself.");
  }
  EXPECT_EQ(svc().post("/api/assistant/parse-bill", {{"text", "   "}}, shop.access).status, 400);
  EXPECT_EQ(svc().post("/api/assistant/parse-bill", {{"text", "Product | Qty\nDolo | 1"}}, "").status, 401);
}

} // namespace
