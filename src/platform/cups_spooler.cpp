/*
 * Lists the printers CUPS knows with the width of their paper, and sends raw bytes to a named one
 * as a job with a single document. Widths come from the destination's details or its options, with
 * media names turned into millimetres by media_width_mm. Failure is told in two ways: listing
 * throws, while printing returns a text that is empty on success.
 */
#include "spooler.h"

#include <cups/cups.h>

#include <cmath>
#include <stdexcept>

namespace nurvo::platform {

namespace {

// Reads the status CUPS keeps of its last call, so it has to run before another CUPS call replaces
// it.
std::string last_error() {
    const char* text = cupsLastErrorString();
    std::string message = text && *text ? text : "the print system did not say why";
    return message + " (" + std::to_string(static_cast<int>(cupsLastError())) + ")";
}

// 0 stands for an unknown width, and infinite, negative and not-a-number values become 0 too;
// 79.96 becomes 80.
double round1(double mm) {
    if (!std::isfinite(mm) || mm <= 0) return 0;
    return std::round(mm * 10) / 10;
}

// The paper the destination is set to: the driver's own default media when
// CUPS knows the printer's sizes, else the queue's "media" default.
double paper_of(cups_dest_t& dest) {
    double mm = 0;
    if (cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, &dest)) {
        cups_size_t size{};
        // CUPS gives sizes in hundredths of a millimetre: 8000 is 80 mm.
        if (cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, &dest, info, 0, &size)) mm = size.width / 100.0;
        if (mm <= 0)
            if (ipp_attribute_t* a = cupsFindDestDefault(CUPS_HTTP_DEFAULT, &dest, info, "media"))
                if (const char* media = ippGetString(a, 0, nullptr)) mm = media_width_mm(media);
        cupsFreeDestInfo(info);
    }
    if (mm <= 0)
        if (const char* media = cupsGetOption("media", dest.num_options, dest.options)) mm = media_width_mm(media);
    return round1(mm);
}

class CupsSpooler final : public Spooler {
public:
    std::vector<PrinterInfo> printers() override {
        cups_dest_t* dests = nullptr;
        int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
        // An empty list alone is no failure. It throws only when the status lies beyond the
        // successful ones, and "not found" still means that there are no printers.
        if (count == 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE &&
            cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND)
            throw std::runtime_error(last_error());
        std::vector<PrinterInfo> list;
        for (int i = 0; i < count; ++i) {
            cups_dest_t& d = dests[i];
            if (d.instance || !d.name || !*d.name) continue;  // instances are the same queue again
            list.push_back({d.name, d.is_default != 0, paper_of(d)});
        }
        cupsFreeDests(count, dests);
        return list;
    }

    std::string print_raw(const std::string& printer, const std::string& title,
                          const std::vector<std::uint8_t>& bytes) override {
        cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, printer.c_str(), nullptr);
        if (!dest) return "could not open the printer: " + last_error();
        // The lookup only shows that the queue exists; the calls below go by its name.
        cupsFreeDests(1, dest);
        int job = cupsCreateJob(CUPS_HTTP_DEFAULT, printer.c_str(), title.c_str(), 0, nullptr);
        if (job <= 0) return "the print queue refused the job";
        // The raw format has the bytes passed on unconverted, and the closing 1 marks this as the
        // job's last document.
        if (cupsStartDocument(CUPS_HTTP_DEFAULT, printer.c_str(), job, title.c_str(), CUPS_FORMAT_RAW, 1) !=
            HTTP_STATUS_CONTINUE) {
            // The job already exists here, so it is cancelled and does not stay in the queue
            // without a document.
            cupsCancelJob2(CUPS_HTTP_DEFAULT, printer.c_str(), job, 0);
            return "the print queue would not start a page";
        }
        bool wrote = cupsWriteRequestData(CUPS_HTTP_DEFAULT, reinterpret_cast<const char*>(bytes.data()),
                                          bytes.size()) == HTTP_STATUS_CONTINUE;
        // Finished whatever the write did, so the queue keeps no half-open job.
        bool finished = cupsFinishDocument(CUPS_HTTP_DEFAULT, printer.c_str()) == IPP_STATUS_OK;
        if (wrote && finished) return "";
        return "the print queue took 0 of " + std::to_string(bytes.size()) + " bytes";
    }
};

} // namespace

// Tries the name as a PWG, then a PPD, then a legacy one: "iso_a4_210x297mm", "A4" and "iso-a4"
// each give 210. An unknown name gives 0. The entry found belongs to CUPS and is not freed.
double media_width_mm(const std::string& media) {
    pwg_media_t* m = pwgMediaForPWG(media.c_str());
    if (!m) m = pwgMediaForPPD(media.c_str());
    if (!m) m = pwgMediaForLegacy(media.c_str());
    return m ? m->width / 100.0 : 0;
}

Spooler& cups_spooler() {
    static CupsSpooler spooler;
    return spooler;
}

} // namespace nurvo::platform
