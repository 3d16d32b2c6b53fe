/*
 * Checks the text encoding used for command keys and the application definition built from fixed
 * values and environment variables. The definition tests set a variable, build the definition anew
 * and compare the addresses, windows and permissions that come out. Some go through the startup
 * thread instead of calling the builder directly, which also shows that a failure there reaches
 * the caller as an exception. Since the environment belongs to the whole process, the fixture
 * clears it around each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "config/definition.h"
#include "framework/z85.h"
#include "main/startup.h"

namespace nurvo::test {
namespace {

using config::Definition;

// Four bytes become five characters, so the eight bytes here give ten. A wrong length is treated
// differently each way: encoding throws, while decoding answers with an empty optional.
TEST(Z85, MatchesTheReferenceVector) {
    const fw::Bytes bytes = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
    EXPECT_EQ(fw::z85_encode(bytes), "HelloWorld");
    EXPECT_EQ(fw::z85_decode("HelloWorld"), bytes);
    EXPECT_EQ(fw::z85_encode({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}), "%nSc000000");
    EXPECT_THROW(fw::z85_encode({1, 2, 3}), std::invalid_argument);
    EXPECT_FALSE(fw::z85_decode("Hello"
                                "Worl"));               // not whole groups
    EXPECT_FALSE(fw::z85_decode("Hello World"));        // blank is not a digit
    // "%nSc0" is the largest group, four bytes of 0xFF; raising its last digit by one gives 2^32,
    // which no longer fits in four bytes.
    EXPECT_FALSE(fw::z85_decode("%nSc1"));              // above 2^32 - 1
}

TEST(Z85, CommandKeyIsTwentyCharactersOfFreshRandom) {
    // Sixteen random bytes make four groups of five characters, hence 20. Two keys could only be
    // equal by a negligible chance.
    std::string a = fw::make_command_key(), b = fw::make_command_key();
    EXPECT_EQ(a.size(), 20u);
    // This has to be an ASSERT, because the next line dereferences the result.
    ASSERT_TRUE(fw::z85_decode(a));
    EXPECT_EQ(fw::z85_decode(a)->size(), 16u);
    EXPECT_NE(a, b);
}

// Clears the three address variables before and after each test, so neither the caller's shell nor
// an earlier test can change the defaults being checked.
class DefinitionTest : public ::testing::Test {
protected:
    void SetUp() override { TearDown(); }
    void TearDown() override {
        for (const char* name : {"NURVO_SERVER_URL", "NURVO_STOREFRONT_URL", "NURVO_RIDER_APP_URL"}) ::unsetenv(name);
    }
};

TEST_F(DefinitionTest, ProductAndWindows) {
    Definition d = host::start_definition_thread();
    EXPECT_EQ(d.product.name, "Nurvo Pharmacy");
    EXPECT_EQ(d.product.version, "2.7.104");
    // Length and ending are checked instead of the whole text: ".pharmacy" takes 9 of the 17
    // characters, leaving 8 before it.
    EXPECT_EQ(d.product.identifier.size(), 17u);
    EXPECT_TRUE(d.product.identifier.ends_with(".pharmacy"));
    EXPECT_EQ(d.product.package_name, "nurvo-pharmacy");
    EXPECT_EQ(d.product.description, "Nurvo Pharmacy — billing and stock for a chemist's counter");

    // The count must hold before the list is indexed, and the order matters: the main window comes
    // first, the splash second.
    ASSERT_EQ(d.windows.size(), 2u);
    const auto& main = d.windows[0];
    const auto& splash = d.windows[1];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.page, "index.html");
    EXPECT_EQ(std::tie(main.width, main.height), std::make_tuple(1360, 850));
    EXPECT_EQ(main.min_width, 1024);
    EXPECT_EQ(main.min_height, 640);
    // The main window starts hidden while the splash below starts visible and on top.
    EXPECT_FALSE(main.visible);
    EXPECT_FALSE(main.decorations);
    EXPECT_TRUE(main.resizable && main.maximizable && main.minimizable && main.closable && main.centred);
    EXPECT_FALSE(main.always_on_top || main.skip_taskbar || main.background);

    EXPECT_EQ(splash.label, "splash");
    EXPECT_EQ(splash.page, "splash.html");
    EXPECT_EQ(std::tie(splash.width, splash.height), std::make_tuple(480, 300));
    EXPECT_FALSE(splash.min_width || splash.min_height);
    EXPECT_TRUE(splash.visible && splash.always_on_top && splash.skip_taskbar && splash.closable && splash.centred);
    EXPECT_FALSE(splash.resizable || splash.maximizable || splash.minimizable || splash.decorations);
    EXPECT_EQ(splash.background, "#0B3B37");
    for (const auto& w : d.windows) {
        EXPECT_EQ(w.title, "Nurvo Pharmacy");
        EXPECT_FALSE(w.fullscreen || w.transparent || w.maximized || w.always_on_bottom || w.content_protected);
        EXPECT_TRUE(w.focus);
    }
}

// The trailing slash of the address is dropped before the scope and the update address are built
// from it, so neither gets a double slash; the port is kept.
TEST_F(DefinitionTest, ServerAddressDrivesScopeAndUpdates) {
    ::setenv("NURVO_SERVER_URL", "https://shop.example:8443/", 1);
    Definition d = config::build_context();
    EXPECT_EQ(d.server_url, "https://shop.example:8443");
    EXPECT_EQ(d.http_scope, (std::vector<std::string>{"https://shop.example:8443/*"}));
    EXPECT_EQ(d.updater.endpoints, (std::vector<std::string>{"https://shop.example:8443/pharmacy/updates/latest.json"}));
    EXPECT_EQ(d.updater.install_mode, "passive");

    // In turn: no scheme, a scheme other than http or https, a path, a user name before the host,
    // and no host at all.
    for (const char* bad : {"shop.example", "ftp://shop.example", "https://shop.example/api", "http://a@b", "https://"}) {
        ::setenv("NURVO_SERVER_URL", bad, 1);
        EXPECT_THROW(host::start_definition_thread(), std::runtime_error) << bad;
    }
}

TEST_F(DefinitionTest, TheStorefrontAndTheRiderAppFollowTheServerUnlessSetApart) {
    ::setenv("NURVO_SERVER_URL", "https://shop.example:8443", 1);
    EXPECT_EQ(config::build_context().storefront_url, "https://shop.example:8443/storefront");
    EXPECT_EQ(config::build_context().rider_app_url, "https://shop.example:8443/rider");
    ::setenv("NURVO_STOREFRONT_URL", "https://store.example/s/", 1);
    ::setenv("NURVO_RIDER_APP_URL", "https://ride.example/", 1);
    // A path is allowed here, unlike in the server address, and only its closing slash is dropped:
    // "/s/" becomes "/s".
    EXPECT_EQ(config::build_context().storefront_url, "https://store.example/s");
    EXPECT_EQ(config::build_context().rider_app_url, "https://ride.example");
    // Each variable is unset after its bad values; otherwise a bad storefront address left in
    // place could cause the throw expected of the rider one.
    for (const char* name : {"NURVO_STOREFRONT_URL", "NURVO_RIDER_APP_URL"}) {
        for (const char* bad : {"store.example", "javascript:alert(1)", "https://store.example/?x=1"}) {
            ::setenv(name, bad, 1);
            EXPECT_THROW(config::build_context(), std::runtime_error) << name << " " << bad;
        }
        ::unsetenv(name);
    }
}

TEST_F(DefinitionTest, CapabilitiesGiveTheLaunchWindowOnlyEventsAndItsOwnClose) {
    Definition d = config::build_context();
    std::set<std::string> splash, main;
    // The definition maps each capability to its windows; the loop turns that round into one set
    // of capabilities per window.
    for (const auto& [name, windows] : d.capabilities) {
        if (windows.contains("splash")) splash.insert(name);
        if (windows.contains("main")) main.insert(name);
        EXPECT_TRUE(windows.contains("main")) << name;
        EXPECT_LE(windows.size(), 2u) << name;
    }
    EXPECT_EQ(splash, (std::set<std::string>{"event:emit", "event:emit_to", "event:listen", "event:unlisten",
                                             "window:close"}));
    // As the loop requires "main" in every entry, this is also the total number of capabilities,
    // so adding or removing one means changing the 26.
    EXPECT_EQ(main.size(), 26u);
    EXPECT_EQ(d.gate_windows, (std::set<std::string>{"main", "splash"}));
}

} // namespace
} // namespace nurvo::test
