// bill-fixture png <path> <width> <height> | pdf <path> <pages> [blank]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bill_drawing.h"

// Picks the drawing by the first argument and exits 0 only if it succeeded. A known word with too
// few arguments gets the usage text and exit code 1; atoi turns a size that is no number into 0.
int main(int argc, char** argv) {
    using namespace nurvo::test;
    std::string what = argc > 1 ? argv[1] : "";
    bool ok = false;
    if (what == "png" && argc == 5) ok = draw_bill_png(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    else if (what == "pdf" && argc >= 4) ok = draw_bill_pdf(argv[2], std::atoi(argv[3]), argc > 4 && std::string(argv[4]) == "blank");
    else std::fprintf(stderr, "usage: bill-fixture png <path> <width> <height> | pdf <path> <pages> [blank]\n");
    return ok ? 0 : 1;
}
