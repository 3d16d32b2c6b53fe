/*
 * Checks how a file drop is turned into an event for the page. Each test builds real files in a
 * temporary folder and passes addresses to dropped_paths, which answers local paths or nothing, or
 * passes paths to dropped_files, which answers JSON with either the contents or an error. The
 * folder is made afresh before each test and removed after it.
 */
#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "framework/dropped_files.h"

namespace nurvo::test {
namespace {

using fw::Json;
namespace fs = std::filesystem;

class DroppedFiles : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("nurvo-drop-" + std::to_string(::getpid()));
        // Clears what an earlier run with the same process id may have left, so the cases see only
        // their own files.
        fs::remove_all(folder);
        fs::create_directories(folder / "a folder");
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path file(const std::string& name, const std::string& bytes) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return folder / name;
    }
    std::string uri(const fs::path& path) { return "file://" + path.string(); }

    fs::path folder;
};

TEST_F(DroppedFiles, OnlyLocalRegularFilesAreTaken) {
    const fs::path sheet = file("stock list.xlsx", "PK\x03\x04");
    fs::create_symlink("/dev/zero", folder / "zero");
    const std::string spaced = "file://" + folder.string() + "/stock%20list.xlsx";
    // The %20 in the address must come back as the space in the real file name.
    ASSERT_EQ(fw::dropped_paths({spaced}), std::vector<fs::path>{sheet});

    const std::vector<std::vector<std::string>> refused = {
        {},
        {"https://example.com/stock.xlsx"},
        {"file://elsewhere" + folder.string() + "/stock%20list.xlsx"},  // another computer's file
        {uri(folder / "a folder")},
        {uri(folder / "zero")},                  // a device behind a link
        {uri(folder / "gone.xlsx")},
        {spaced, "https://example.com/x"},       // one entry not a file: the whole drop is the view's
    };
    for (const auto& uris : refused) EXPECT_EQ(fw::dropped_paths(uris), std::nullopt) << Json(uris).dump();
}

TEST_F(DroppedFiles, BytesNamesAndTypesReachThePage) {
    std::string bytes = "Medicine name,MRP\nDolo 650,33.60\n";
    // The length is given because a plain literal would end at its leading zero byte; these three
    // bytes show that the contents need not be text.
    bytes += std::string("\0\xff\x80", 3);
    const Json event = fw::dropped_files({file("stock.csv", bytes), file("bill.pdf", "%PDF-1.4\n")}, 12.5, 40);
    ASSERT_FALSE(event.contains("error")) << event.dump();
    EXPECT_EQ(event["x"], 12.5);
    EXPECT_EQ(event["y"], 40);
    ASSERT_EQ(event["files"].size(), 2u);
    const Json& csv = event["files"][0];
    EXPECT_EQ(csv["name"], "stock.csv");
    EXPECT_EQ(csv["type"], "text/csv");
    EXPECT_EQ(event["files"][1]["type"], "application/pdf");
    const std::string text = csv["data"];
    // Eight spare bytes let a slightly too long result decode and then fail the comparison below.
    std::string back(bytes.size() + 8, '\0');
    size_t len = 0;
    // With no ignored characters and no end pointer, decoding fails unless the whole text is
    // padded standard base64.
    ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(back.data()), back.size(), text.data(), text.size(),
                                nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL), 0);
    EXPECT_EQ(back.substr(0, len), bytes);
}

TEST_F(DroppedFiles, AFileOverTheLimitIsRefusedByName) {
    const fs::path small = file("small.csv", "a,b\n");
    const fs::path big = file("big.xlsx", std::string(101, 'x'));
    // The fourth argument is the limit: 101 bytes is one over, and the small file is then not
    // delivered either.
    const Json event = fw::dropped_files({small, big}, 0, 0, 100);
    EXPECT_FALSE(event.contains("files"));
    const std::string error = event.value("error", "");
    EXPECT_TRUE(error.starts_with("\u201c" "big.xlsx\u201d is larger than")) << error;
    // Exactly 100 bytes is still accepted, so the limit is inclusive.
    EXPECT_TRUE(fw::dropped_files({file("edge.xlsx", std::string(100, 'x'))}, 0, 0, 100).contains("files"));
}

} // namespace
} // namespace nurvo::test
