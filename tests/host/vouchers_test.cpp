/*
 * Exercises the voucher rules as plain functions first, then through the command gate on the fake
 * window system. The pure tests settle which addresses may be opened and which navigations the
 * window may follow. The command tests then send open_vouchers and vouchers_shown through a
 * Harness built with kLive as its live prefix, and read the outcome from the fake's records of
 * windows and calls. A refused address must leave no window behind, and a second accepted one must
 * reuse the first window.
 */
#include <gtest/gtest.h>

#include "harness.h"
#include "main/vouchers.h"

namespace nurvo::test {
namespace {

const std::string kLive = "https://vouchers.example-hubble.in/";  // 35 characters, as the service's are
const std::string kTest = "https://vouchers.sandbox.example-hubble.in/";

TEST(VoucherAddress, OnlyTheTwoPrefixesByteForByteThenParsed) {
    const std::string refused = "refused: not a Hubble voucher address";
    struct Case {
        std::string url, live, test, problem;
    } cases[] = {
        {kLive + "brand/x?token=a", kLive, kTest, ""},
        {kTest + "brand/x", kLive, kTest, ""},
        {kLive, kLive, kTest, ""},
        {"https://vouchers.example-hubble.in", kLive, kTest, refused},             // the host without its "/"
        {"https://vouchers.example-hubble.in.evil.test/x", kLive, kTest, refused},  // a longer host
        {"https://vouchers.example-hubble.in@evil.test/", kLive, kTest, refused},
        {"HTTPS://VOUCHERS.EXAMPLE-HUBBLE.IN/brand", kLive, kTest, refused},       // the prefix in capitals
        {" " + kLive, kLive, kTest, refused},                                      // nothing trimmed
        {"", kLive, kTest, refused},
        {"https://anything.test/", kLive, "", refused},                            // an empty test prefix
        {"", kLive, "", refused},
        {"https://anything.test/", "", "", refused},
        // The prefix matched, but the address is no address: parsed second.
        {"https://bad host/x", kLive, "https://bad host/", "bad url"},
        {kLive + "a b", kLive, kTest, "bad url"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " | " + c.test);
        EXPECT_EQ(host::voucher_address_problem(c.url, c.live, c.test), c.problem);
    }
}

TEST(VoucherNavigation, PaymentAppsFilesAndOurOwnPagesGoNowhere) {
    for (const char* uri : {"upi://pay?pa=shop@upi", "UPI://pay", "tez://upi/pay", "gpay://upi/pay",
                            "intent://pay#Intent;scheme=upi;end", "phonepe://pay", "paytmmp://pay", "Paytmmp:x",
                            "file:///etc/passwd", "FILE:///etc/passwd", "nurvo://app/index.html"}) {
        SCOPED_TRACE(uri);
        EXPECT_FALSE(host::voucher_navigation_allowed(uri));
    }
    for (const char* uri : {"upix://pay", "https://vouchers.example-hubble.in/next", "http://127.0.0.1:9/x",
                            "about:blank", "/relative/upi:pay", "upi", "phonepe.html", "nurvox://app/"}) {
        SCOPED_TRACE(uri);
        EXPECT_TRUE(host::voucher_navigation_allowed(uri));
    }
}

TEST(OpenVouchers, OneWindowReusedForTheSecondAddress) {
    config::Definition d = config::build_context();
    d.voucher_live = kLive;
    Harness h(std::move(d));
    // Cutting one character takes off the final "/", the smallest change that must be refused.
    EXPECT_EQ(h.call("open_vouchers", {{"url", kLive.substr(0, kLive.size() - 1)}}).error(),
              "refused: not a Hubble voucher address");
    EXPECT_TRUE(h.fake.outside.empty());

    ASSERT_TRUE(h.call("open_vouchers", {{"url", kLive + "brand/a"}}).ok);
    ASSERT_EQ(h.fake.outside.size(), 1u);
    const fw::OutsideWindow& w = h.fake.outside[0];
    EXPECT_EQ(w.title, "Nurvo — Health vouchers");
    EXPECT_EQ((std::pair{w.inner.width, w.inner.height}), (std::pair{460, 780}));
    EXPECT_EQ((std::pair{w.least.width, w.least.height}), (std::pair{380, 560}));
    ASSERT_TRUE(w.navigation_allowed);
    EXPECT_FALSE(w.navigation_allowed("upi://pay"));

    // Forgets the calls of the first opening, so that the exact list below holds the second
    // command's work alone.
    h.fake.calls.clear();
    ASSERT_TRUE(h.call("open_vouchers", {{"url", kLive + "brand/b"}}).ok);
    EXPECT_EQ(h.fake.outside.size(), 1u);
    // The fake keeps the opening definition in outside and the current state in windows, so the
    // new address shows here while outside still has one entry.
    EXPECT_EQ(h.fake.windows["vouchers"].url, kLive + "brand/b");
    EXPECT_EQ(h.fake.calls, (std::vector<std::string>{"navigate vouchers", "unminimize vouchers", "focus vouchers"}));
}

TEST(VouchersShown, SaysWhetherTheWindowIsOpen) {
    config::Definition d = config::build_context();
    d.voucher_live = kLive;
    Harness h(std::move(d));
    EXPECT_EQ(h.call("vouchers_shown").value, false);
    ASSERT_TRUE(h.call("open_vouchers", {{"url", kLive + "brand/a"}}).ok);
    EXPECT_EQ(h.call("vouchers_shown").value, true);
    // The window goes without any command being sent, so the answer has to follow the window
    // itself and not a memory of having opened it.
    h.fake.close("vouchers");  // the user closed it
    EXPECT_EQ(h.call("vouchers_shown").value, false);
}

} // namespace
} // namespace nurvo::test
