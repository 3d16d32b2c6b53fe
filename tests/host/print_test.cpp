// The print commands through the gate, with a spooler and a page engine in
// memory. The CUPS backend itself is tested against a real cupsd in
// cups_spooler_test.cpp.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "framework/args.h"
#include "harness.h"
#include "print/print_commands.h"

namespace nurvo::test {
namespace {

using fw::Json;
namespace fs = std::filesystem;

// Tests set `list`, `list_error` or `refusal` before a call and read `jobs` after it. No lock
// guards these fields: print_raw runs on another thread, and it is the wait on the future in
// Print::raw() that puts its write to `jobs` before the test's read.
struct FakeSpooler : platform::Spooler {
    std::vector<platform::PrinterInfo> list;
    std::string list_error;  // thrown by printers() when set
    std::string refusal;     // print_raw's answer
    struct Job {
        std::string printer, title;
        fw::Bytes bytes;
        std::thread::id thread;
    };
    std::vector<Job> jobs;
    std::vector<platform::PrinterInfo> printers() override {
        if (!list_error.empty()) throw std::runtime_error(list_error);
        return list;
    }
    std::string print_raw(const std::string& p, const std::string& t, const fw::Bytes& b) override {
        // The job is recorded before the refusal goes back, so `jobs` counts what reached the
        // spooler, whether it was accepted or not.
        jobs.push_back({p, t, b, std::this_thread::get_id()});
        return refusal;
    }
};

// print() returns with the job unfinished and keeps its callback. A test ends the job by calling
// that `done` itself, so it can look at the state while one job is under way and another waits.
struct FakePagePrinter : print::PagePrinter {
    struct Job {
        std::string window;
        print::PageJob job;
        std::function<void(Json)> done;
    };
    std::vector<Job> started;
    void print(const std::string& w, const print::PageJob& j, std::function<void(Json)> done) override {
        started.push_back({w, j, std::move(done)});
    }
};

class Print : public ::testing::Test {
protected:
    void SetUp() override {
        print::use_spooler(&spooler);
        print::use_page_printer(&pages);
    }
    // The print code was handed plain pointers to members of this fixture, so both are taken back
    // here, before the fixture and its fakes are destroyed.
    void TearDown() override {
        print::use_spooler(nullptr);
        print::use_page_printer(nullptr);
    }
    // Builds the message by hand, because the bytes and headers travel beside the arguments, and
    // waits for the resolver's answer. A command that gives none within 10 seconds yields a
    // default Outcome instead of hanging the run.
    Outcome raw(fw::Bytes bytes, std::map<std::string, std::string> headers, bool is_raw = true) {
        // Shared with the resolver's lambda: an answer that comes after the timeout still finds a
        // live promise, where a local one would be gone.
        auto promise = std::make_shared<std::promise<Outcome>>();
        auto future = promise->get_future();
        fw::CommandMessage m;
        m.name = "print_raw";
        m.key = h.app->command_key();
        m.window = "main";
        m.raw = is_raw;
        m.bytes = std::move(bytes);
        m.headers = std::move(headers);
        m.resolver = fw::Resolver([promise](bool ok, const Json& v) { promise->set_value({true, ok, v}); });
        h.app->handle(std::move(m));
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return {};
        return future.get();
    }
    // Runs the main thread's queued work until the page engine has started `count` jobs.
    void pump_until_started(std::size_t count) {
        while (pages.started.size() < count && h.fake.wait_for_posted()) h.fake.pump();
    }
    FakeSpooler spooler;
    FakePagePrinter pages;
    // Declared after the two fakes and so destroyed before them: whatever its destructor still
    // runs finds the spooler and the page engine in place.
    Harness h;
};

TEST_F(Print, PrintersListPutsTheDefaultFirstAndKeepsTheRestInOrder) {
    EXPECT_EQ(h.call("printers_list").value, Json::array());  // no printers: an empty list, no error

    // The default printer stands third, so it has to be moved. The rest must keep this order:
    // sorted by name, Fax would come second, and sorted by rising paper width, Office would come
    // before Kitchen. A width of 0 does not drop a printer from the list.
    spooler.list = {{"Kitchen", false, 80}, {"Office", false, 57.5}, {"Laser", true, 210}, {"Fax", false, 0}};
    Outcome out = h.call("printers_list");
    ASSERT_TRUE(out.ok) << out.value;
    EXPECT_EQ(out.value, Json::parse(R"([
        {"name":"Laser","isDefault":true,"paperMm":210.0},
        {"name":"Kitchen","isDefault":false,"paperMm":80.0},
        {"name":"Office","isDefault":false,"paperMm":57.5},
        {"name":"Fax","isDefault":false,"paperMm":0.0}])"));

    // `list` is still filled, so this also shows that an exception from the spooler becomes the
    // command's error, word for word, and not a partial list.
    spooler.list_error = "Bad file descriptor (1030)";
    EXPECT_EQ(h.call("printers_list").error(), "Bad file descriptor (1030)");
}

TEST_F(Print, PrintRawChecksInOrderAndHandsTheBytesOverUnchanged) {
    // The zero in the middle would cut the slip to two bytes if it were handled as a C string, and
    // 0xFF is not valid in UTF-8, so a trip through text would show.
    const fw::Bytes slip = {0x1B, 0x40, 0x00, 0xFF, 0x0A};
    // Each row fails one check. The last row has a well-formed printer name that no spooler knows,
    // and the answer is still about the empty body: that check comes before the spooler is asked.
    // "%20%20 " decodes to three spaces, which count as no name.
    struct Case {
        const char* what;
        fw::Bytes bytes;
        std::map<std::string, std::string> headers;
        bool is_raw;
        const char* error;
    } refused[] = {
        {"JSON body", slip, {{"printer", "Laser"}}, false, "the bytes must be the request body"},
        {"spaces for a printer", slip, {{"printer", "%20%20 "}}, true, "no printer named"},
        {"no printer header", slip, {}, true, "no printer named"},
        {"a printer name with a control byte", slip, {{"printer", "Las\x01r"}}, true, "no printer named"},
        {"empty body, unknown printer", {}, {{"printer", "No Such"}}, true, "nothing to print"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(raw(c.bytes, c.headers, c.is_raw).error(), c.error) << c.what;
    }
    // All five refusals must happen before the spooler is called, since the fake would have
    // recorded a job even for a refused print.
    EXPECT_TRUE(spooler.jobs.empty());

    // Names as the page encodes them: spaces, hyphens, letters outside ASCII,
    // a "%" that is not an escape, and a broken UTF-8 sequence.
    Outcome out = raw(slip, {{"Printer", "TVS%20MSP-250%20%E0%A4%B9"}, {"title", "Bill%20%2312%zz"}});
    ASSERT_TRUE(out.ok) << out.value;
    EXPECT_EQ(out.value, nullptr);
    ASSERT_EQ(spooler.jobs.size(), 1u);
    // %20 becomes a space, the plain hyphen stays, and %E0%A4%B9 becomes the three bytes of one
    // letter. The header was sent as "Printer" and the other calls send "printer", so its name is
    // matched without regard to case.
    EXPECT_EQ(spooler.jobs[0].printer, "TVS MSP-250 \xE0\xA4\xB9");
    // %23 becomes "#", while "%zz" stays as typed because z is not a hex digit.
    EXPECT_EQ(spooler.jobs[0].title, "Bill #12%zz");
    EXPECT_EQ(spooler.jobs[0].bytes, slip);
    // The spooler may keep a job waiting: never on the window's thread.
    EXPECT_NE(spooler.jobs[0].thread, std::this_thread::get_id());

    // A lone FF byte cannot occur in UTF-8. It is replaced by U+FFFD, the bytes EF BF BD, and the
    // job still goes out under the repaired name.
    EXPECT_TRUE(raw(slip, {{"printer", "%FFLaser"}}).ok);
    EXPECT_EQ(spooler.jobs.back().printer, "\xEF\xBF\xBDLaser");
    EXPECT_EQ(spooler.jobs.back().title, "Nurvo");  // no title: the queue shows the program's name

    spooler.refusal = "the print queue took 0 of 5 bytes";
    EXPECT_EQ(raw(slip, {{"printer", "Laser"}}).error(), "the print queue took 0 of 5 bytes");
}

// Calls the option reader directly, without the gate or the page engine, so each rule can be
// checked on the PageJob it returns. Bad options come out as a thrown fw::ArgumentError.
print::PageJob job_of(const Json& opts) {
    fw::CommandMessage m;
    m.name = "print_page";
    m.args = {{"opts", opts}};
    return print::read_page_job(m);
}

TEST_F(Print, PageOptionsFollowTheHostRules) {
    auto j = job_of(Json::object());
    EXPECT_EQ(j.copies, 1);
    EXPECT_TRUE(j.collate && j.color && !j.landscape);
    EXPECT_EQ(j.duplex, print::Duplex::One);
    EXPECT_DOUBLE_EQ(j.margin_top, 0.3);
    EXPECT_DOUBLE_EQ(j.scale, 1);
    EXPECT_EQ(j.pages_per_side, 1);
    // With no options these stay unset instead of getting a made-up value, so later code can tell
    // "not asked for" from a real choice.
    EXPECT_FALSE(j.printer || j.pdf_path || j.width_in || j.custom_media);

    // Whole numbers outside 1 to 99 are pulled to the nearer end, 0 to 1 and 250 to 99. The scale
    // is held between 0.1 and 2 in the same way.
    EXPECT_EQ(job_of({{"copies", 0}}).copies, 1);
    EXPECT_EQ(job_of({{"copies", 250}}).copies, 99);
    EXPECT_DOUBLE_EQ(job_of({{"scale", 5}}).scale, 2);
    EXPECT_DOUBLE_EQ(job_of({{"scale", 0.01}}).scale, 0.1);
    EXPECT_EQ(job_of({{"duplex", "LONG"}}).duplex, print::Duplex::One);  // the match is exact
    EXPECT_EQ(job_of({{"duplex", "short"}}).duplex, print::Duplex::Short);
    // A blank name counts as no printer, but a real one keeps its outer spaces: the queue's name
    // has to match exactly.
    EXPECT_FALSE(job_of({{"printer", "  "}}).printer);
    EXPECT_EQ(job_of({{"printer", " Laser "}}).printer, " Laser ");

    // marginIn sets the sides that have no value of their own and is cut from 3 to 2. marginTopIn
    // wins for the top, and its 0 is a real margin, not a missing one that would fall back to
    // marginIn.
    j = job_of({{"marginIn", 3}, {"marginTopIn", 0}});
    EXPECT_DOUBLE_EQ(j.margin_left, 2);
    EXPECT_DOUBLE_EQ(j.margin_right, 2);
    EXPECT_DOUBLE_EQ(j.margin_bottom, 2);
    EXPECT_DOUBLE_EQ(j.margin_top, 0);

    // Compare with the next job, which has the same width: a height of 0.1 leaves both sizes
    // unset, while 5.5 keeps both. One unusable side drops the pair, yet custom_media still says
    // that a size was asked for.
    j = job_of({{"pageWidthIn", 3.15}, {"pageHeightIn", 0.1}});
    EXPECT_TRUE(j.custom_media);
    EXPECT_FALSE(j.width_in || j.height_in);  // left to the engine
    // Landscape does not swap the sides: 3.15 stays the width and 5.5 the height.
    j = job_of({{"pageWidthIn", 3.15}, {"pageHeightIn", 5.5}, {"landscape", true}});
    EXPECT_EQ(j.width_in, 3.15);
    EXPECT_EQ(j.height_in, 5.5);
    EXPECT_TRUE(j.landscape);

    // A count that is not supported leaves the field unset, which differs from the 1 given when
    // the option is missing.
    EXPECT_FALSE(job_of({{"pagesPerSide", 3}}).pages_per_side);
    EXPECT_EQ(job_of({{"pagesPerSide", 16}, {"pageRanges", "1-3, 5"}}).page_ranges, "1-3, 5");
    // Both options are valid by themselves, so it is the PDF path that clears them.
    j = job_of({{"pdfPath", "/tmp/x.pdf"}, {"pageRanges", "2"}, {"pagesPerSide", 2}});
    EXPECT_EQ(j.page_ranges, "");  // a PDF is the whole document
    EXPECT_FALSE(j.pages_per_side);
    EXPECT_EQ(j.pdf_path, "/tmp/x.pdf");

    // A wrong type is refused, not converted: "2" is not read as a number, nor 1 as true, nor 7 as
    // a name. Fractions and negative copies are refused too, unlike 0 and 250, which are pulled
    // into range.
    for (const Json& bad : {Json::parse(R"({"copies":1.5})"), Json::parse(R"({"copies":-1})"),
                            Json::parse(R"({"scale":"2"})"), Json::parse(R"({"landscape":1})"),
                            Json::parse(R"({"printer":7})")}) {
        EXPECT_THROW(job_of(bad), fw::ArgumentError) << bad;
    }
    EXPECT_EQ(h.call("print_page", {{"opts", {{"copies", "two"}}}}).error(),
              "print_page: 'copies' of the argument 'opts' must be a whole number, 0 or more.");
    EXPECT_TRUE(pages.started.empty());
}

// The event names no job, so two page jobs at once must not overlap: the
// second starts only after the first has told the page it is done.
TEST_F(Print, PageJobsRunOneAtATimeEachAnsweredByItsOwnEvent) {
    // The answer comes before anything is printed. This thread both makes the call and pumps the
    // main thread's work, so a command that waited for the print would block here.
    EXPECT_EQ(h.call("print_page", {{"opts", {{"printer", "Laser"}}}}).value, nullptr);
    EXPECT_EQ(h.call("print_page", {{"opts", {{"pdfPath", "/tmp/b.pdf"}}}}).value, nullptr);
    pump_until_started(1);
    // pump_until_started stops as soon as the first job has started. This extra round gives a
    // wrongly queued second job its chance to start, without which the next check would prove
    // little.
    h.fake.pump();
    ASSERT_EQ(pages.started.size(), 1u);
    EXPECT_EQ(pages.started[0].job.printer, "Laser");
    EXPECT_TRUE(h.fake.delivered.empty());

    pages.started[0].done({{"ok", true}, {"status", "printed"}, {"pdf", false}});
    pump_until_started(2);
    ASSERT_EQ(pages.started.size(), 2u);
    EXPECT_EQ(pages.started[1].job.pdf_path, "/tmp/b.pdf");
    // Nothing is pumped after this, so the event must reach the window within the callback itself.
    pages.started[1].done({{"ok", true}, {"status", "saved"}, {"pdf", true}});

    std::vector<std::string> statuses;
    for (const auto& d : h.fake.delivered)
        if (d.window == "main" && d.event == "print://done") statuses.push_back(d.payload["status"]);
    EXPECT_EQ(statuses, (std::vector<std::string>{"printed", "saved"}));
}

TEST_F(Print, PrintPdfPathAsksTheSaveDialogForOnePdf) {
    h.fake.dialog_answer = "/home/shop/Bill-12.pdf";
    // The command waits for the dialog's answer on this thread, so a second thread plays the main
    // thread and runs the queued dialog. An ASSERT inside the lambda leaves the lambda, not the
    // test.
    std::thread answer([&] { ASSERT_TRUE(h.fake.wait_for_posted()); h.fake.pump(); });
    Outcome out = h.call("print_pdf_path", {{"name", "Bill-12.pdf"}});
    // Joined before the ASSERT below can leave the test: destroying a std::thread that is still
    // joinable ends the program.
    answer.join();
    EXPECT_EQ(out.value, "/home/shop/Bill-12.pdf");
    ASSERT_EQ(h.fake.dialog_opts.size(), 1u);
    EXPECT_EQ(h.fake.dialog_opts[0]["defaultPath"], "Bill-12.pdf");
    EXPECT_EQ(h.fake.dialog_opts[0]["filters"], Json::parse(R"([{"name":"PDF","extensions":["pdf"]}])"));

    h.fake.dialog_answer = nullptr;  // the shop cancelled
    std::thread cancel([&] { ASSERT_TRUE(h.fake.wait_for_posted()); h.fake.pump(); });
    out = h.call("print_pdf_path", {{"name", "x.pdf"}});
    cancel.join();
    EXPECT_TRUE(out.ok);
    // A cancelled dialog is a success with null, so the page can tell it from a failure.
    EXPECT_EQ(out.value, nullptr);
}

class ThrowAwayPdf : public Print {
protected:
    void SetUp() override {
        Print::SetUp();
        // Worked out before TMPDIR is changed, because temp_directory_path() reads that variable.
        // The process id keeps two runs at the same time apart.
        root_ = fs::temp_directory_path() / ("nurvo-print-test-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        // Copied into a string, since the later setenv may invalidate the pointer from getenv. An
        // empty optional means the variable was not set, and TearDown then unsets it again.
        if (const char* old = std::getenv("TMPDIR")) old_ = old;
        if (const char* run = std::getenv("XDG_RUNTIME_DIR")) old_runtime_ = run;
        ::setenv("TMPDIR", root_.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
    }
    void TearDown() override {
        if (old_) ::setenv("TMPDIR", old_->c_str(), 1);
        else ::unsetenv("TMPDIR");
        if (old_runtime_) ::setenv("XDG_RUNTIME_DIR", old_runtime_->c_str(), 1);
        else ::unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(root_);
        Print::TearDown();
    }
    // Asks for a path, checks its folder and returns the bare file name. It uses EXPECT because
    // ASSERT cannot leave a function that returns a value.
    std::string name_of(const std::string& asked) {
        Outcome out = h.call("print_temp_pdf_path", {{"name", asked}});
        EXPECT_TRUE(out.ok) << out.value;
        fs::path p = out.value.get<std::string>();
        // The root is resolved first, so the comparison also holds where the temporary folder is
        // itself reached through a link.
        EXPECT_EQ(p.parent_path(), fs::canonical(root_) / "Nurvo");
        return p.filename().string();
    }
    fs::path root_;
    std::optional<std::string> old_, old_runtime_;
};

// The folder's name taken first by someone else: a link planted to a folder of
// theirs, or a folder another user made. No PDF path is given out in either.
TEST_F(ThrowAwayPdf, NoPdfPathInAFolderSomebodyElseMade) {
    const fs::path folder = root_ / "Nurvo", theirs = root_ / "theirs";
    fs::create_directories(theirs);
    fs::create_symlink(theirs, folder);
    // The message names the folder as the app knows it, not the place the link leads to.
    const std::string refusal = "The folder for bill PDFs, " + folder.string() +
                                ", is not this user's own, so nothing was written there. Remove it and try again.";
    EXPECT_EQ(h.call("print_temp_pdf_path", {{"name", "bill"}}).error(), refusal);
    EXPECT_TRUE(fs::is_empty(theirs));
    EXPECT_TRUE(fs::is_symlink(folder)) << "left as found";

    // Removes the link itself; the folder it points to stays.
    fs::remove(folder);
    fs::create_directories(folder);
    // The link checks above have run by now; without root the rest is reported as skipped.
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    EXPECT_EQ(h.call("print_temp_pdf_path", {{"name", "bill"}}).error(), refusal);
    ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
    EXPECT_TRUE(h.call("print_temp_pdf_path", {{"name", "bill"}}).ok) << "this user's own folder again";
}

TEST_F(ThrowAwayPdf, NamesAreCleanedAndStamped) {
    // A space, slash or dot becomes a hyphen and an underscore stays. A closing ".pdf" is taken
    // off, even twice, but ".PDF" is not, which leaves "Sale_1-PDF". In the last row the space and
    // the three-byte ₹ give one hyphen each, so characters are replaced, not bytes.
    struct Case { const char* asked; const char* stem; } cases[] = {
        {"Bill INV/12.pdf", "Bill-INV-12"},
        {"", "bill"},
        {"x.pdf.pdf", "x"},
        {"Sale_1.PDF", "Sale_1-PDF"},
        {"\xE0\xA4\xAC\xE0\xA4\xBF\xE0\xA4\xB2 \xE2\x82\xB9", "\xE0\xA4\xAC\xE0\xA4\xBF\xE0\xA4\xB2--"},  // Devanagari stays, ₹ goes
    };
    for (const auto& c : cases) {
        const std::string name = name_of(c.asked);
        EXPECT_TRUE(std::regex_match(name, std::regex(std::string(c.stem) + "-[0-9]{13,}\\.pdf"))) << c.asked << " → " << name;
    }
}

// Many requests in one millisecond, with the same name, still get their own files.
TEST_F(ThrowAwayPdf, TwoRequestsNeverShareAPath) {
    std::set<std::string> seen;
    for (int i = 0; i < 500; ++i) seen.insert(name_of("bill.pdf"));
    EXPECT_EQ(seen.size(), 500u);
    // Nor does a path that a file already holds (from another run of the program).
    const fs::path folder = fs::canonical(root_) / "Nurvo";
    const std::string next = print::temp_pdf_path(folder, "bill").filename().string();
    std::ofstream(folder / next) << "%PDF";
    EXPECT_NE(name_of("bill"), next);
}

TEST_F(ThrowAwayPdf, OnlyTheAppsOwnFilesAreReadOrRemoved) {
    Outcome made = h.call("print_temp_pdf_path", {{"name", "bill"}});
    const std::string mine = made.value.get<std::string>();
    // The length is given because the literal holds a zero byte, where a plain conversion to
    // std::string would stop after "%PDF".
    std::ofstream(mine, std::ios::binary) << std::string("%PDF\x00\xFF", 6);
    const fs::path theirs = root_ / "elsewhere.pdf";
    std::ofstream(theirs) << "%PDF";
    // Begins with the app's folder as text but leads to the file beside it, so a check of the
    // prefix alone would accept it.
    const std::string around = (root_ / "Nurvo" / ".." / "elsewhere.pdf").string();

    for (const char* command : {"print_read_pdf", "print_remove_pdf"}) {
        for (const std::string& path : {theirs.string(), around}) {
            EXPECT_EQ(h.call(command, {{"path", path}}).error(), "not one of the app's own files") << command;
        }
    }
    EXPECT_TRUE(fs::exists(theirs));

    // The bytes come back as numbers, with 0 and 255 intact.
    EXPECT_EQ(h.call("print_read_pdf", {{"path", mine}}).value, Json::parse("[37,80,68,70,0,255]"));
    EXPECT_EQ(h.call("print_remove_pdf", {{"path", mine}}).value, nullptr);
    EXPECT_FALSE(fs::exists(mine));
    EXPECT_FALSE(h.call("print_read_pdf", {{"path", mine}}).ok);  // gone: the system's message
}

} // namespace
} // namespace nurvo::test
