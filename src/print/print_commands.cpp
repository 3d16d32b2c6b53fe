#include "print_commands.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>

#include "framework/args.h"
#include "main/startup.h"

namespace nurvo::print {

namespace fs = std::filesystem;

namespace {

// Null means the CUPS backend is used.
std::atomic<platform::Spooler*> g_spooler{nullptr};
std::atomic<PagePrinter*> g_page_printer{nullptr};

platform::Spooler& spooler() {
    platform::Spooler* s = g_spooler.load();
    return s ? *s : platform::cups_spooler();
}

bool blank(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Lets header_value tell a true escape from a stray percent sign.
    return -1;
}

// Bytes read as UTF-8, each bad sequence becoming U+FFFD.
std::string valid_utf8(const std::string& in) {
    static const std::string kReplacement = "\xEF\xBF\xBD";
    std::string out;
    for (std::size_t i = 0; i < in.size();) {
        const auto c = static_cast<unsigned char>(in[i]);
        // The first byte gives the length; 0 marks a byte that cannot start a sequence, such as a
        // lone continuation byte.
        int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool ok = len > 0 && i + len <= in.size();
        for (int k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(in[i + k]) & 0xC0) == 0x80;
        if (ok && len > 1) {  // no overlong forms, surrogates or values past U+10FFFF
            // The mask leaves the first byte's own value bits: 0x1F, 0x0F or 0x07 for lengths 2, 3
            // and 4. E2 82 AC gives 2, then 130, then 8364, which is U+20AC.
            unsigned cp = c & (0x7F >> len);
            for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(in[i + k]) & 0x3F);
            ok = cp >= (len == 2 ? 0x80u : len == 3 ? 0x800u : 0x10000u) && cp <= 0x10FFFF &&
                 !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (ok) {
            out.append(in, i, static_cast<std::size_t>(len));
            i += static_cast<std::size_t>(len);
        } else {
            out += kReplacement;
            // Moves on by one byte only, so a good character after a broken start survives: E2
            // followed by "A" gives U+FFFD and then "A".
            ++i;
        }
    }
    return out;
}

// Outside ASCII, a letter or digit of some script: everything but the blocks
// of punctuation, symbols, arrows, spaces and pictographs.
bool is_word_letter(unsigned cp) {
    // This block is controls and signs apart from the two ordinal letters and the micro sign.
    if (cp >= 0x80 && cp <= 0xBF) return cp == 0xAA || cp == 0xB5 || cp == 0xBA;
    if (cp == 0xD7 || cp == 0xF7) return false;
    if (cp >= 0x2000 && cp <= 0x2BFF) return false;
    if (cp >= 0x3000 && cp <= 0x303F) return false;
    if (cp >= 0xFE00 && cp <= 0xFE6F) return false;
    if (cp >= 0xFF00 && cp <= 0xFF0F) return false;
    // U+FFFD stands for bytes that were not valid text, so it is no letter.
    if (cp == 0xFFFD || cp >= 0x1F000) return false;
    return true;
}

std::string file_error(const std::error_code& ec) {
    return ec.message() + " (" + std::to_string(ec.value()) + ")";
}

// Page jobs run one at a time, in the order asked: the event names no job,
// so each "print://done" must belong to the oldest job still waiting.
struct PageQueue {
    // Guards both fields below; take it for any look at or change to them.
    std::mutex mutex;
    std::deque<std::pair<std::string, PageJob>> waiting;
    // True from the moment a job is taken until its result has been emitted.
    bool running = false;
};
PageQueue& page_queue() {
    static PageQueue q;
    return q;
}

void start_next(fw::App& app) {
    auto& q = page_queue();
    std::pair<std::string, PageJob> next;
    {
        // The lock ends before the printer is called. A printer may finish at once, and finish
        // takes this same mutex, so holding it would deadlock.
        std::lock_guard lock(q.mutex);
        if (q.running || q.waiting.empty()) return;
        next = std::move(q.waiting.front());
        q.waiting.pop_front();
        q.running = true;
    }
    const bool pdf = next.second.pdf_path.has_value();
    // Captures only the app, not the local job, because a printer may call it long after
    // start_next has returned. The app must outlive the job.
    auto finish = [&app](fw::Json result) {
        // Emitted while running is still true, so no later job can start and report ahead of this
        // one.
        app.emit("print://done", result);
        {
            std::lock_guard lock(page_queue().mutex);
            page_queue().running = false;
        }
        // Posted instead of called directly, so a row of jobs that fail at once does not nest ever
        // deeper.
        app.platform().run_on_main([&app] { start_next(app); });
    };
    PagePrinter* printer = g_page_printer.load();
    if (!printer) {
        finish({{"ok", false}, {"status", "error"}, {"pdf", pdf}, {"message", "this build cannot print pages"}});
        return;
    }
    printer->print(next.first, next.second, finish);
}

} // namespace

// Passing null brings back CUPS. The object must stay alive while it is installed.
void use_spooler(platform::Spooler* spooler) { g_spooler = spooler; }
void use_page_printer(PagePrinter* printer) { g_page_printer = printer; }

// The name must be given in lower case, since only the header's own key is lowered. When a header
// is repeated, the last one counts. A missing header and an unusable one both give an empty
// string.
std::string header_value(const fw::CommandMessage& m, const std::string& name) {
    const std::string* raw = nullptr;
    for (const auto& [key, value] : m.headers)
        if (key.size() == name.size() &&
            std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) { return std::tolower(a) == b; }))
            raw = &value;
    if (!raw) return "";
    // Checks the text before decoding: characters beyond ASCII must arrive as percent escapes, or
    // the whole value is refused.
    for (unsigned char c : *raw)
        if (c != '\t' && (c < 32 || c > 126)) return "";
    std::string bytes;
    for (std::size_t i = 0; i < raw->size(); ++i) {
        // Only a percent sign with two hex digits is decoded, so "50%" stays as it is. "%41" gives
        // 4 * 16 + 1 = 65, the letter "A".
        if ((*raw)[i] == '%' && i + 2 < raw->size() && hex((*raw)[i + 1]) >= 0 && hex((*raw)[i + 2]) >= 0) {
            bytes += static_cast<char>(hex((*raw)[i + 1]) * 16 + hex((*raw)[i + 2]));
            i += 2;
        } else {
            bytes += (*raw)[i];
        }
    }
    // Escapes can spell any bytes, so the result is checked as UTF-8 only after they are joined.
    return valid_utf8(bytes);
}

// Builds a new file name in folder without creating the file. A repeated ending is stripped, so
// "a.pdf.pdf" starts as "a".
fs::path temp_pdf_path(const fs::path& folder, const std::string& name) {
    std::string stem = name;
    while (stem.size() >= 4 && stem.compare(stem.size() - 4, 4, ".pdf") == 0) stem.resize(stem.size() - 4);
    // Letters and digits in any script stay; every other character becomes "-".
    std::string clean;
    // After this the sequences are well formed, which lets the loop below read continuation bytes
    // without checking the end.
    const std::string text = valid_utf8(stem);
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            // Slashes and dots become "-" too, so the name stays a single part inside folder.
            clean += std::isalnum(c) || c == '_' ? static_cast<char>(c) : '-';
            ++i;
            continue;
        }
        const std::size_t len = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
        unsigned cp = c & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        // The rupee sign U+20B9 is a symbol, so "Bill ₹5" becomes "Bill--5", one dash for the
        // space and one for the sign.
        clean += is_word_letter(cp) ? text.substr(i, len) : "-";
        i += len;
    }
    // Reached when the name is empty or nothing but ".pdf".
    if (clean.empty()) clean = "bill";

    // The clock's milliseconds, moved on past any stamp already given: two
    // requests in the same millisecond get two files.
    static std::mutex mutex;
    static long long last = -1;
    std::lock_guard lock(mutex);
    using namespace std::chrono;
    long long ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    if (ms < 0) ms = 0;
    // If last is 1000 and the clock still says 1000, this gives 1001. It also keeps stamps rising
    // when the clock is set back.
    ms = std::max(ms, last + 1);
    fs::path path;
    std::error_code ec;
    for (;; ++ms) {
        path = folder / (clean + "-" + std::to_string(ms) + ".pdf");
        // Steps over files left by an earlier run, which last knows nothing of. A failed check
        // counts as absent and ends the search.
        if (!fs::exists(path, ec)) break;
    }
    last = ms;
    return path;
}

void printers_list(fw::App&, fw::CommandMessage& m) {
    std::vector<platform::PrinterInfo> list = spooler().printers();  // a failure rejects with its message
    // The default printer comes first, and the others keep the spooler's order.
    std::stable_partition(list.begin(), list.end(), [](const auto& p) { return p.is_default; });
    fw::Json out = fw::Json::array();
    for (const auto& p : list) out.push_back({{"name", p.name}, {"isDefault", p.is_default}, {"paperMm", p.paper_mm}});
    m.resolver.resolve(out);
}

void print_raw(fw::App&, fw::CommandMessage& m) {
    if (!m.raw) return m.resolver.reject("the bytes must be the request body");
    const std::string printer = header_value(m, "printer");
    if (blank(printer)) return m.resolver.reject("no printer named");
    if (m.bytes.empty()) return m.resolver.reject("nothing to print");
    std::string title = header_value(m, "title");
    if (blank(title)) title = "Nurvo";
    // An empty answer means the job was queued; other text is passed on as the rejection.
    const std::string refusal = spooler().print_raw(printer, title, m.bytes);
    if (refusal.empty()) m.resolver.resolve(nullptr);
    else m.resolver.reject(refusal);
}

void print_page(fw::App& app, fw::CommandMessage& m) {
    // Wrong options throw here, before anything is queued.
    PageJob job = read_page_job(m);
    if (!app.platform().exists(m.window)) return m.resolver.reject("the calling page is not in a window");
    {
        std::lock_guard lock(page_queue().mutex);
        page_queue().waiting.emplace_back(m.window, std::move(job));
    }
    // Says only that the job was accepted; its outcome comes with the event.
    m.resolver.resolve(nullptr);
    // If a job is running, start_next returns at once, and that job's finish will start this one.
    app.platform().run_on_main([&app] { start_next(app); });
}

void print_pdf_path(fw::App& app, fw::CommandMessage& m) {
    const std::string name = fw::arg_text(m, "name");
    fw::Json opts = {{"title", "Save as PDF"},
                     {"defaultPath", name},
                     {"filters", fw::Json::array({{{"name", "PDF"}, {"extensions", {"pdf"}}}})}};
    // The dialog answers after this function has returned, so the callbacks hold their own copy of
    // the resolver and never touch m.
    fw::Resolver resolver = m.resolver;
    app.platform().run_on_main([&app, opts, resolver] {
        app.platform().save_dialog(opts, [resolver](fw::Json chosen) {
            // A cancelled dialog gives no string, and the page receives null.
            resolver.resolve(chosen.is_string() ? chosen : fw::Json(nullptr));
        });
    });
}

void print_temp_pdf_path(fw::App&, fw::CommandMessage& m) {
    const std::string name = fw::arg_text(m, "name");
    const auto folder = host::trusted_temp_dir();
    if (!folder)
        return m.resolver.reject("The folder for bill PDFs, " + host::app_temp_dir().string() +
                                 ", is not this user's own, so nothing was written there. Remove it and try again.");
    m.resolver.resolve(temp_pdf_path(*folder, name).string());
}

void print_read_pdf(fw::App&, fw::CommandMessage& m) {
    const std::string path = fw::arg_text(m, "path");
    // Checked before the file is opened, so a page cannot read other files through this command.
    if (!host::app_owns_path(path)) return m.resolver.reject("not one of the app's own files");
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // errno is taken straight after the failed open, before another call can change it.
        std::error_code ec(errno, std::generic_category());
        return m.resolver.reject(file_error(ec));
    }
    // Stream buffer iterators skip no whitespace, so each byte is kept. The extra parentheses stop
    // this from being parsed as a function declaration.
    fw::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    m.resolver.resolve(bytes);  // a JSON array of byte values
}

void print_remove_pdf(fw::App&, fw::CommandMessage& m) {
    const std::string path = fw::arg_text(m, "path");
    if (!host::app_owns_path(path)) return m.resolver.reject("not one of the app's own files");
    std::error_code ec;
    if (!fs::remove(path, ec)) {
        // remove answers false without an error when the file is not there; this turns that case
        // into a proper "no such file" rejection.
        if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
        return m.resolver.reject(file_error(ec));
    }
    m.resolver.resolve(nullptr);
}

} // namespace nurvo::print
