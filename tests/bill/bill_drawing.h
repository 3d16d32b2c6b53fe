// A distributor's bill of known rows, drawn at test time so that the reading
// tests and the benchmark need no stored pictures.
#pragma once

#include <string>
#include <vector>

namespace nurvo::test {

struct BillRow {
    std::string product, pack, batch, expiry, qty, rate, mrp, amount;
};

const std::vector<BillRow>& bill_rows();

// The bill on an A4 page (595 × 842 points) as a PNG of width × height pixels.
bool draw_bill_png(const std::string& path, int width, int height);
// The bill as a PDF of `pages` A4 pages (each the same bill); blank pages when `blank`.
bool draw_bill_pdf(const std::string& path, int pages, bool blank = false);

} // namespace nurvo::test
