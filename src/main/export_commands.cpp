/*
 * Saves bytes from a page where the user chooses, and shows a saved file in its folder. For a
 * save, the suggested name yields the dialog's filter, the dialog is handed to the main thread,
 * and the worker blocks on a future until the choice arrives. Only then is the file opened and
 * written, so a cancelled box touches nothing on disk.
 */
#include "export_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>

#include "framework/args.h"

namespace nurvo::host {

using fw::Json;

SaveFilter save_filter_for(const std::string& file_name) {
    const auto dot = file_name.rfind('.');
    // A name with no dot counts whole as the extension: "report" gives Excel with "report", while
    // "stock.old.csv" gives CSV with "csv".
    std::string extension = dot == std::string::npos ? file_name : file_name.substr(dot + 1);
    // Letters are not folded: "PDF" is offered under Excel like any other extension.
    std::string name = extension == "pdf" ? "PDF" : extension == "csv" ? "CSV" : extension == "json" ? "JSON" : "Excel";
    return {name, extension};
}

std::string write_whole_file(const std::string& path, const fw::Bytes& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return std::strerror(errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than asked: if 4 of 10 go, the next call sends 6 from
        // offset 4.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Copied before close, which may change errno.
            const std::string error = std::strerror(errno);
            ::close(fd);
            return error;
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close.
    if (::close(fd) != 0) return std::strerror(errno);
    return "";
}

namespace {

// A path in the file system's own bytes, as text the page can read.
std::string as_unicode(const std::string& path) {
    // A Linux path need not be valid UTF-8, and a strict dump throws on bad bytes; here they
    // become replacement characters.
    return Json::parse(Json(path).dump(-1, ' ', false, Json::error_handler_t::replace)).get<std::string>();
}

} // namespace

void save_export(fw::App& app, fw::CommandMessage& m) {
    const std::string name = fw::arg_text(m, "name");
    const fw::Bytes data = fw::arg_bytes(m, "data");
    const SaveFilter filter = save_filter_for(name);
    const Json opts = {
        {"filters", Json::array({{{"name", filter.name}, {"extensions", Json::array({filter.extension})}}})},
        {"defaultPath", name},
    };

    // The box lives on the main thread; this worker waits for its answer.
    auto chosen = std::make_shared<std::promise<Json>>();
    auto answer = chosen->get_future();
    fw::Platform& platform = app.platform();
    // A promise cannot be copied, so the callbacks share it by pointer.
    platform.run_on_main([&platform, opts, chosen] {
        platform.save_dialog(opts, [chosen](Json picked) { chosen->set_value(std::move(picked)); });
    });
    const Json picked = answer.get();
    // Anything but a non-empty string counts as cancelled, which is no error.
    if (!picked.is_string() || picked.get<std::string>().empty()) return m.resolver.resolve(nullptr);

    const std::string path = picked.get<std::string>();
    const std::string error = write_whole_file(path, data);
    if (!error.empty()) return m.resolver.reject(error);
    m.resolver.resolve(as_unicode(path));
}

void reveal_saved(fw::App& app, fw::CommandMessage& m) {
    const std::string given = fw::arg_text(m, "path");
    if (given.empty()) return m.resolver.reject("There is no file to show.");
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::absolute(given, ec);
    // With an error code, exists answers false instead of throwing, so a file that cannot be
    // checked is reported the same way.
    if (ec || !std::filesystem::exists(path, ec)) return m.resolver.reject("That file is no longer there.");
    const std::string error = app.platform().reveal_file(path.string());
    if (error.empty()) m.resolver.resolve(nullptr);
    else m.resolver.reject(error);
}

} // namespace nurvo::host
