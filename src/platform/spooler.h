// The print spooler as the print commands need it: the printers with their
// paper, and raw jobs handed over unchanged. One backend talks to CUPS;
// tests plant a fake.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nurvo::platform {

struct PrinterInfo {
    std::string name;
    bool is_default = false;
    double paper_mm = 0;  // width of the paper it is set to; 0 when unknown
};

class Spooler {
public:
    virtual ~Spooler() = default;
    // In the spooler's order. Throws std::runtime_error with the system's
    // message when the list cannot be read.
    virtual std::vector<PrinterInfo> printers() = 0;
    // One raw job. Answers "" once every byte is queued, else the refusal
    // (one of the print_raw sentences).
    virtual std::string print_raw(const std::string& printer, const std::string& title,
                                  const std::vector<std::uint8_t>& bytes) = 0;
};

// The CUPS backend: the server CUPS's own client settings name (CUPS_SERVER,
// client.conf), else the local scheduler.
Spooler& cups_spooler();

// A width in millimetres from a media name (PWG "iso_a4_210x297mm",
// "oe_80mm-roll_80x297mm", PPD "A4", legacy "na_letter"); 0 when unknown.
double media_width_mm(const std::string& media);

} // namespace nurvo::platform
