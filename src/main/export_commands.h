// Saving a file the page made and showing it in its folder: the host's side
// of every Excel, PDF and return file the shop takes away.
#pragma once

#include <string>

#include "framework/app.h"

namespace nurvo::host {

// The save box's one filter for a suggested name: its name ("PDF", "CSV" or
// "Excel") and the extension it offers, exactly as written.
struct SaveFilter {
    std::string name;
    std::string extension;
};
SaveFilter save_filter_for(const std::string& file_name);

// All of the bytes to path, the file created or emptied first.
// Answers "" or the system's error text (never the path).
std::string write_whole_file(const std::string& path, const fw::Bytes& bytes);

// {name, data}: asks where through the save box (on the main thread while
// this worker waits), writes there, answers the path or null when cancelled.
void save_export(fw::App& app, fw::CommandMessage& m);
// {path}: an existing file shown selected in its folder.
void reveal_saved(fw::App& app, fw::CommandMessage& m);

} // namespace nurvo::host
