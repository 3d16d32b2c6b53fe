// The CUPS backend against a cupsd of the test's own (tests/lib/test-cupsd.sh):
// raw queues whose device writes each job to a folder.
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/spooler.h"

namespace nurvo::test {
namespace {

namespace fs = std::filesystem;

// Starts a private print server once for the whole suite, sends jobs through the spooler backend
// and reads back what the queue's device wrote to disk. The suite setup fills dir_ and started_,
// which the tests share, and the teardown stops the server and removes the folder. Tests outside
// the fixture check the paper-width parser alone and need no server.
class CupsSpooler : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps test runs going on at the same time apart; the removal clears what
        // an earlier process with the same id left behind.
        dir_ = fs::temp_directory_path() / ("nurvo-cupsd-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        // Each queue is given as name=media; Plain has no media, which is the case where the width
        // is expected to be 0.
        const std::string start = std::string(NURVO_TEST_CUPSD) + " start '" + dir_.string() +
                                  "' Laser=iso_a4_210x297mm Roll-80=oe_80mm-roll_80x297mm"
                                  " Roll58=custom_roll58_57.5x200mm Letter=na_letter_8.5x11in Plain";
        started_ = std::system(start.c_str()) == 0;
        const std::string sock = (dir_ / "sock").string();
        ::setenv("CUPS_SERVER", sock.c_str(), 1);
        // The variable is for child processes and the call is for the CUPS library in this
        // process; both lead to the private socket instead of the machine's own server.
        cupsSetServer(sock.c_str());
        // Laser becomes the default queue here, which the listing test relies on.
        if (started_) started_ = std::system(("CUPS_SERVER='" + sock + "' lpadmin -d Laser").c_str()) == 0;
    }
    static void TearDownTestSuite() {
        (void)std::system((std::string(NURVO_TEST_CUPSD) + " stop '" + dir_.string() + "'").c_str());
        std::error_code ec;
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not upset the teardown.
        fs::remove_all(dir_, ec);
    }
    void SetUp() override { ASSERT_TRUE(started_) << "the test cupsd did not start"; }

    // The captured job, once the backend has written it whole.
    static std::string job_bytes(int job, std::string* title = nullptr) {
        // The file's existence is the only sign that the job is complete, and the title is read
        // without a wait of its own. After 60 seconds without a file the result is empty, so the
        // caller's comparison fails instead of hanging.
        const fs::path file = dir_ / "out" / (std::to_string(job) + ".job");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(file) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // polling a condition
        std::ifstream in(file, std::ios::binary);
        if (title) std::getline(std::ifstream(dir_ / "out" / (std::to_string(job) + ".title")), *title);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static inline fs::path dir_;
    static inline bool started_ = false;
};

TEST_F(CupsSpooler, ListsEveryQueueWithTheWidthOfItsPaper) {
    auto list = platform::cups_spooler().printers();
    // Going through a map makes the order of the queues irrelevant, while a missing or extra queue
    // still fails. Inches are expected as millimetres: 8.5 × 25.4 = 215.9.
    std::map<std::string, std::pair<bool, double>> got;
    for (const auto& p : list) got[p.name] = {p.is_default, p.paper_mm};
    std::map<std::string, std::pair<bool, double>> want = {
        {"Laser", {true, 210}}, {"Roll-80", {false, 80}}, {"Roll58", {false, 57.5}},
        {"Letter", {false, 215.9}}, {"Plain", {false, 0}}};
    EXPECT_EQ(got, want);
}

TEST_F(CupsSpooler, ARawJobReachesTheDeviceByteForByte) {
    std::vector<std::uint8_t> bytes;
    // 7 shares no factor with 256, so every run of 256 bytes holds each value once; i = 148 gives
    // 1036, which is 12 (0x0C) modulo 256.
    for (int i = 0; i < 70000; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 7));  // every byte value, 0 and 0x0C too
    // The title ends in the rupee sign as three UTF-8 bytes, to show that text beyond ASCII
    // arrives unchanged.
    EXPECT_EQ(platform::cups_spooler().print_raw("Roll-80", "Bill 12 \xE2\x82\xB9", bytes), "");
    int job = 0;
    cups_job_t* jobs = nullptr;
    int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "Roll-80", 0, CUPS_WHICHJOBS_ALL);
    // The highest id in the queue is taken as the job just sent. If the list fails or is empty,
    // job stays 0 and the test stops before the long wait.
    for (int i = 0; i < n; ++i) job = std::max(job, jobs[i].id);
    cupsFreeJobs(n, jobs);
    ASSERT_GT(job, 0);
    std::string title;
    const std::string got = job_bytes(job, &title);
    EXPECT_EQ(got, std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(title, "Bill 12 \xE2\x82\xB9");
}

TEST_F(CupsSpooler, AnUnknownPrinterIsRefusedWithTheSystemsMessage) {
    const std::string refusal = platform::cups_spooler().print_raw("No-Such-Printer", "x", {1, 2});
    // rfind from position 0 matches only at the very start, so this is a prefix check; the next
    // one demands that some reason follows the prefix.
    EXPECT_EQ(refusal.rfind("could not open the printer: ", 0), 0u) << refusal;
    EXPECT_GT(refusal.size(), std::string("could not open the printer: ").size());
}

// Covers full media names in millimetres and inches, a bare size name and an unknown one, which
// gives 0. In the custom name the 58 of "roll58" must not be mistaken for the width, which is
// 57.5.
TEST(MediaWidth, ReadsTheNamesDriversUse) {
    EXPECT_DOUBLE_EQ(platform::media_width_mm("iso_a4_210x297mm"), 210);
    EXPECT_DOUBLE_EQ(platform::media_width_mm("A4"), 210);
    EXPECT_DOUBLE_EQ(platform::media_width_mm("na_letter_8.5x11in"), 215.9);
    EXPECT_DOUBLE_EQ(platform::media_width_mm("custom_roll58_57.5x200mm"), 57.5);
    EXPECT_DOUBLE_EQ(platform::media_width_mm("nonsense"), 0);
}

} // namespace
} // namespace nurvo::test
