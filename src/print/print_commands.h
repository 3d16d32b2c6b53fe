// The host's print commands: the spooler's printers and raw jobs, page jobs
// on the web view's print engine (answered by "print://done"), the save
// dialog's PDF path and throw-away PDFs in the app's temporary folder.
#pragma once

#include <filesystem>
#include <string>

#include "framework/app.h"
#include "page_job.h"
#include "platform/spooler.h"

namespace nurvo::print {

// What the commands print through; null puts back the CUPS spooler, or no
// page printer (print_page then fails every job at once).
void use_spooler(platform::Spooler* spooler);
void use_page_printer(PagePrinter* printer);

void printers_list(fw::App& app, fw::CommandMessage& m);     // a task
void print_raw(fw::App& app, fw::CommandMessage& m);         // a task: the spooler may keep it waiting
void print_page(fw::App& app, fw::CommandMessage& m);        // on the spot; the job waits its turn
void print_pdf_path(fw::App& app, fw::CommandMessage& m);    // a task: the dialog does not hold the gate
void print_temp_pdf_path(fw::App& app, fw::CommandMessage& m);
void print_read_pdf(fw::App& app, fw::CommandMessage& m);
void print_remove_pdf(fw::App& app, fw::CommandMessage& m);

// A header of a raw job, percent-decoded as UTF-8 (bad sequences become
// U+FFFD); empty when missing or holding anything but tabs and printable ASCII.
std::string header_value(const fw::CommandMessage& m, const std::string& name);
// A new path in `folder` for a throw-away PDF, never one given before in this
// run nor one that exists.
std::filesystem::path temp_pdf_path(const std::filesystem::path& folder, const std::string& name);

} // namespace nurvo::print
