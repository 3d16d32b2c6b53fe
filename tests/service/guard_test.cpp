// Guessing and sessions: codes and passwords limited, sessions ended by a
// new password or a renewal, staff kept to their keys, codes stored keyed.
#include "shared_service.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

using namespace svctest;

namespace {

// Drives sign-up, login, staff and read routes over HTTP and checks both the status and the reason
// given, since 401, 403 and 429 mean different refusals here. The tests on this fixture use one
// service and keep apart by taking new phones or signing up new shops. The timed test runs a
// service of its own, because it shortens the waits for the whole process. Codes are picked up
// with codeFor from a line count taken before the request, and staff logins come from staffIn or
// are made in place. The last tests look at the stored bytes and at which reads a key opens.
class Guards : public SharedService<Guards> {};

// Keeps the six digits of a real code, so the refusal is for a wrong code and not for its shape.
// The code 000000 gets 111111, and any other gets 000000.
std::string wrongOf(const std::string &code) { return code == "000000" ? "111111" : "000000"; }

// A body that is no object, or has no message, gives false, so the expectation fails and prints
// the raw answer instead of throwing.
bool says(const Answer &a, const std::string &words) {
  return a.body.is_object() && a.body.contains("message") &&
         a.body["message"].get<std::string>().find(words) != std::string::npos;
}

// Polls with the wrong password until `wrongs` more wrong tries have been
// counted (a try during a wait is refused unchecked and not counted); the
// answer to the last counted one.
Answer countWrong(ServiceProcess &svc, const std::string &path, const json &form, int wrongs) {
  // Stays a default Answer if no tries are asked for.
  Answer last;
  // Bounds the loop if the waits never end. The answer returned may then be a 429, which the
  // callers' checks on status or message catch.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (wrongs > 0 && std::chrono::steady_clock::now() < deadline) {
    last = svc.post(path, form);
    // Any status but 429 counts as a checked try, so the form must be one the service really
    // checks and finds wrong.
    if (last.status != 429)
      --wrongs;
  }
  return last;
}

// A staff member of the shop holding `perms`, signed in: their id and access token.
std::pair<std::string, std::string> staffIn(ServiceProcess &svc, const Shop &shop, const std::string &phone,
                                            const json &perms) {
  Answer added = svc.post("/api/staff", {{"name", "S " + phone}, {"phone", phone}, {"password", "pass1"},
                                         {"permissions", perms}}, shop.access);
  EXPECT_EQ(added.status, 201) << added.raw;
  Answer in = svc.post("/api/staff/login", {{"ownerPhone", shop.phone}, {"staffPhone", phone}, {"password", "pass1"}});
  EXPECT_EQ(in.status, 200) << in.raw;
  // The id comes first, for paths under /api/staff/, and the access token second. A token missing
  // from the login answer becomes an empty string.
  return {added.body["staff"].value("_id", ""), in.body.value("accessToken", "")};
}

} // namespace

TEST_F(Guards, CodesPerPhoneAreLimitedAcrossCodes) {
  // Five codes an hour to one phone; the sixth is refused with a wait.
  std::string phone = nextPhone();
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(svc().post("/api/auth/signup-otp", {{"phone", phone}}).status, 200) << i;
  Answer sixth = svc().post("/api/auth/signup-otp", {{"phone", phone}});
  EXPECT_EQ(sixth.status, 429);
  EXPECT_EQ(sixth.body["code"], "TOO_MANY_CODES");
  EXPECT_TRUE(says(sixth, "Wait 1 hour, then ask for a new one.")) << sixth.raw;
  // The default of 0 makes a missing retryAfter fail here as well.
  EXPECT_GT(sixth.body.value("retryAfter", 0), 0);

  // Wrong tries count per phone whatever code they were made against: two
  // codes' five tries each, and the third code is refused even when right.
  std::string other = nextPhone();
  for (int round = 0; round < 2; ++round) {
    // Counted before the code is asked for, so that codeFor starts after the lines of earlier
    // rounds and cannot pick up an old code for the same phone.
    size_t from = svc().lineCount();
    ASSERT_EQ(svc().post("/api/auth/signup-otp", {{"phone", other}}).status, 200);
    std::string code = codeFor(svc(), other, from);
    // The tenth wrong try must still answer WRONG_CODE. The stop shows on the next try, whatever
    // its code.
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(svc().post("/api/auth/verify-signup-otp", {{"phone", other}, {"otp", wrongOf(code)}})
                    .body["code"], "WRONG_CODE");
  }
  size_t from = svc().lineCount();
  ASSERT_EQ(svc().post("/api/auth/signup-otp", {{"phone", other}}).status, 200);
  std::string code = codeFor(svc(), other, from);
  // This is the third code of the five allowed in an hour, so the refusal comes from the ten wrong
  // tries and not from the limit on codes.
  Answer right = svc().post("/api/auth/verify-signup-otp", {{"phone", other}, {"otp", code}});
  EXPECT_EQ(right.status, 429);
  EXPECT_EQ(right.body["code"], "TOO_MANY_TRIES");
  EXPECT_TRUE(says(right, "Wait ")) << right.raw;
}

TEST(GuardsTimed, WrongPasswordsAreSlowedThenStoppedAndTheRightOneWorksAfter) {
  // One second of the waits lasts 10 ms here: the 15-minute stop is 9 s.
  ServiceProcess svc({"--wait-unit-ms", "10"});
  Shop shop = signUp(svc);
  const json wrong = {{"phone", shop.phone}, {"password", "not-it"}};
  const json right = {{"phone", shop.phone}, {"password", shop.password}};
  // Four wrong tries carry the plain message with no wait. The exact comparison would fail if a
  // wait were already added to it.
  for (int i = 0; i < 4; ++i) {
    Answer a = svc.post("/api/auth/login", wrong);
    EXPECT_EQ(a.status, 401);
    EXPECT_EQ(a.body["message"], "Wrong password.") << "free try " << i;
  }
  // The fifth is still checked, hence 401 and not 429, but its answer starts a wait of 2 seconds,
  // which is 20 ms here.
  Answer fifth = svc.post("/api/auth/login", wrong);
  EXPECT_EQ(fifth.status, 401);
  EXPECT_TRUE(says(fifth, "Wait 2 seconds before the next try.")) << fifth.raw;
  EXPECT_GT(fifth.body.value("retryAfter", 0), 0);

  // Five more counted tries after the first five make ten. The tries sent during the short waits
  // between them get 429 and do not add to the count.
  Answer tenth = countWrong(svc, "/api/auth/login", wrong, 5);
  EXPECT_EQ(tenth.status, 401);
  EXPECT_TRUE(says(tenth, "wait 15 minutes")) << tenth.raw;
  // Stopped: even the right password is not checked while the wait lasts.
  Answer stopped = svc.post("/api/auth/login", right);
  EXPECT_EQ(stopped.status, 429);
  EXPECT_EQ(stopped.body["code"], "TOO_MANY_TRIES");
  EXPECT_TRUE(says(stopped, "Too many wrong passwords. Wait ")) << stopped.raw;

  Answer in;
  // Far longer than the 9 seconds the stop lasts, so a slow machine does not fail the test, yet a
  // stop that never lifts ends the loop and fails the check on 200.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  do
    in = svc.post("/api/auth/login", right);
  while (in.status == 429 && std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(in.status, 200) << "the right password works once the wait is over";
  // And the count starts again.
  EXPECT_EQ(svc.post("/api/auth/login", wrong).body["message"], "Wrong password.");

  // A staff login is counted the same way.
  ASSERT_EQ(svc.post("/api/staff", {{"name", "Ravi"}, {"phone", "9811111111"}, {"password", "ravi1"},
                                    {"permissions", {"billing"}}}, shop.access).status, 201);
  const json staffWrong = {{"ownerPhone", shop.phone}, {"staffPhone", "9811111111"}, {"password", "1234"}};
  // The fifth wrong staff try gives the same 2 seconds as the owner's fifth. The owner's own wrong
  // try just above is not part of this count, or the wait would have begun one try earlier.
  Answer staffFifth = countWrong(svc, "/api/staff/login", staffWrong, 5);
  EXPECT_TRUE(says(staffFifth, "Wait 2 seconds")) << staffFifth.raw;
}

TEST_F(Guards, ANewPasswordEndsEarlierSessionsAndARenewalEndsTheAccessItReplaced) {
  Shop shop = signUp(svc());
  // A second session beside the one from sign-up, so that the renewal can be seen to end one and
  // spare the other.
  Answer second = svc().post("/api/auth/login", {{"phone", shop.phone}, {"password", shop.password}});
  ASSERT_EQ(second.status, 200);
  std::string access2 = second.body["accessToken"], refresh2 = second.body["refreshToken"];

  Answer renewed = svc().post("/api/auth/refresh", {{"refreshToken", refresh2}});
  ASSERT_EQ(renewed.status, 200);
  EXPECT_EQ(svc().get("/api/invoices", access2).status, 401) << "replaced by the renewal";
  EXPECT_EQ(svc().get("/api/invoices", renewed.body["accessToken"]).status, 200);
  EXPECT_EQ(svc().get("/api/invoices", shop.access).status, 200) << "another session is left alone";

  // Taken before the reset code is requested, as the sign-up code for this phone may already be
  // among the earlier lines.
  size_t from = svc().lineCount();
  ASSERT_EQ(svc().post("/api/auth/forgot-password-whatsapp", {{"phone", shop.phone}}).status, 200);
  std::string code = codeFor(svc(), shop.phone, from);
  ASSERT_EQ(svc().post("/api/auth/reset-password",
                       {{"phone", shop.phone}, {"otp", code}, {"newPassword", "brand-new-1"}}).status, 200);
  // Both sessions were opened with the old password, one of them renewed since. Both access tokens
  // worked just before the reset, so the 401 is due to the new password.
  for (const std::string &access : {shop.access, renewed.body["accessToken"].get<std::string>()})
    EXPECT_EQ(svc().get("/api/invoices", access).status, 401);
  // The refresh tokens must end too, or an ended session could be brought back by a renewal.
  for (const std::string &refresh : {shop.refresh, renewed.body["refreshToken"].get<std::string>()})
    EXPECT_EQ(svc().post("/api/auth/refresh", {{"refreshToken", refresh}}).status, 401);
  Answer in = svc().post("/api/auth/login", {{"phone", shop.phone}, {"password", "brand-new-1"}});
  ASSERT_EQ(in.status, 200);

  // The owner gives a staff member a new password: their sessions end.
  Answer added = svc().post("/api/staff", {{"name", "Meena"}, {"phone", "9822222222"}, {"password", "meena1"},
                                           {"permissions", {"billing"}}}, in.body["accessToken"]);
  ASSERT_EQ(added.status, 201);
  // Signed in before the password changes, so this session is one the change has to end.
  Answer staff = svc().post("/api/staff/login", {{"ownerPhone", shop.phone}, {"staffPhone", "9822222222"},
                                                 {"password", "meena1"}});
  ASSERT_EQ(staff.status, 200);
  ASSERT_EQ(svc().put("/api/staff/" + added.body["staff"]["_id"].get<std::string>(),
                      {{"password", "meena2"}}, in.body["accessToken"]).status, 200);
  // 401 says the session is over; a staff login that merely lacks a key gets 403.
  EXPECT_EQ(svc().get("/api/products", staff.body["accessToken"]).status, 401);
  EXPECT_EQ(svc().post("/api/staff/refresh", {{"refreshToken", staff.body["refreshToken"]}}).status, 401);
  EXPECT_EQ(svc().get("/api/invoices", in.body["accessToken"]).status, 200) << "the owner's own session stays";
}

TEST_F(Guards, StaffWriteNoSettingsWithoutTheKeyAndNeverTheirOwnPermissions) {
  Shop shop = signUp(svc());
  auto staffLogin = [&](const std::string &phone, const json &perms) { return staffIn(svc(), shop, phone, perms); };
  // Braces make an array of one key. With parentheses it would be a plain string and not a list of
  // permissions.
  auto [billerId, biller] = staffLogin("9833333331", json{"billing"});
  auto [officeId, office] = staffLogin("9833333332", json{"settings"});
  auto [managerId, manager] = staffLogin("9833333333", json{"billing", "staff"});
  (void)officeId;

  const json settings = {{"data", {{"paper", "a5"}}}};
  Answer refused = svc().put("/api/appdata/ph_settings", settings, biller);
  EXPECT_EQ(refused.status, 403);
  // The refusal names the key that would have opened the write.
  EXPECT_EQ(refused.body["missing"], json({"settings"}));
  EXPECT_EQ(svc().get("/api/appdata/ph_settings", biller).status, 200) << "reading stays open";
  EXPECT_EQ(svc().put("/api/appdata/ph_settings", settings, office).status, 200);
  // The owner writes without holding any key, and null is accepted as the data to store.
  EXPECT_EQ(svc().put("/api/appdata/ph_lock", {{"data", nullptr}}, shop.access).status, 200);

  // Holding "staff" sets others' keys, never its own, in any spelling.
  const json all = {"billing", "staff", "settings", "delete_invoice"};
  // The first body replaces the whole list, the second names one place inside it by a dotted path.
  // A check on the field name "permissions" alone would let the second through.
  for (const json &body : {json{{"permissions", all}}, json{{"permissions.0", "settings"}}}) {
    Answer own = svc().put("/api/staff/" + managerId, body, manager);
    EXPECT_EQ(own.status, 403) << body.dump();
    EXPECT_EQ(own.body["code"], "OWN_PERMISSIONS");
  }
  // The same login may set another member's keys, so the refusals above are about whose keys they
  // are and not about the route.
  EXPECT_EQ(svc().put("/api/staff/" + billerId, {{"permissions", {"billing", "items"}}}, manager).status, 200);
  // A new login reads the keys as they are now stored. The two it started with show that neither
  // refused write left anything behind.
  Answer renewed = svc().post("/api/staff/login", {{"ownerPhone", shop.phone}, {"staffPhone", "9833333333"},
                                                   {"password", "pass1"}});
  EXPECT_EQ(renewed.body["user"]["permissions"], json({"billing", "staff"}));
}

TEST_F(Guards, StoredCodesAreKeyedWithASecretKeptOutsideTheDatabase) {
  std::string phone = nextPhone();
  size_t from = svc().lineCount();
  ASSERT_EQ(svc().post("/api/auth/signup-otp", {{"phone", phone}}).status, 200);
  std::string code = codeFor(svc(), phone, from);
  ASSERT_EQ(code.size(), 6u);
  // Must come before any hashing. It gives 0 the first time and 1 if the library was already set
  // up, and a negative number is a failure.
  ASSERT_GE(sodium_init(), 0);

  // The exact text that is hashed, phone, colon, code. Any change to how the service joins them
  // breaks the search for the keyed digest below.
  const std::string text = phone + ':' + code;
  // An empty key is passed as null with length 0, which gives the plain digest. One lambda thus
  // makes both the digest that must be absent and the one that must be present.
  auto blake = [&](const std::string &key) {
    // Raw bytes, not hex, since they are searched for as they lie in the file.
    std::string out(crypto_generichash_BYTES, '\0');
    crypto_generichash(reinterpret_cast<unsigned char *>(out.data()), out.size(),
                       reinterpret_cast<const unsigned char *>(text.data()), text.size(),
                       key.empty() ? nullptr : reinterpret_cast<const unsigned char *>(key.data()),
                       key.size());
    return out;
  };
  const std::filesystem::path keyFile = svc().dbFile().string() + ".key";
  // The word struct is needed because the function called next has the same name as the type.
  struct stat st {};
  ASSERT_EQ(stat(keyFile.c_str(), &st), 0) << keyFile;
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string key = fileBytes(keyFile);
  // Stops the test on an empty or short key. With an empty one, the plain and the keyed digest
  // would be the same and the checks below would contradict each other.
  ASSERT_EQ(key.size(), static_cast<size_t>(crypto_generichash_KEYBYTES));

  // SQLite may hold recent writes in its write-ahead log until they are moved to the main file, so
  // the new code's digest can be in either one.
  const std::string stored = fileBytes(svc().dbFile()) + fileBytes(svc().dbFile().string() + "-wal");
  // Six digits leave a million codes, few enough to match a plain digest by trying each.
  EXPECT_EQ(stored.find(blake("")), std::string::npos) << "a plain digest of phone and code";
  // This find also gives weight to the two absences: it proves that the bytes searched do hold the
  // stored code.
  EXPECT_NE(stored.find(blake(key)), std::string::npos) << "the digest keyed with the service's key";
  EXPECT_EQ(stored.find(key), std::string::npos) << "the key itself is not in the database";
}

// Every read a screen makes, as a staff login holding no keys makes it: each is
// refused for want of its screen's key, the new ones too. A read more than one
// screen makes opens to any of their keys, never to a key of another screen.
TEST_F(Guards, AStaffLoginHoldingNoKeysReadsNothingItsKeysDoNotOpen) {
  Shop shop = signUp(svc());
  // An empty list of keys, yet a valid login, so what follows is refused for permission and not
  // for the session.
  const std::string none = staffIn(svc(), shop, "9844444441", json::array()).second;
  const std::string biller = staffIn(svc(), shop, "9844444442", json{"billing"}).second;
  // The x stands where an account id goes and names no account of this shop. Such paths must still
  // answer 403, so the key is checked before the account is looked up.
  const char *reads[] = {
      "/api/products", "/api/invoices", "/api/vendors", "/api/purchases", "/api/expenses", "/api/payments",
      "/api/khata", "/api/accounts", "/api/accounts/balances", "/api/accounts/transfers", "/api/doctors",
      "/api/credit-notes", "/api/debit-notes", "/api/staff", "/api/customers/loyalty/9876543210",
      "/api/khata/customer/9876543210", "/api/quotations", "/api/invoices/cancelled", "/api/payments/open-bills",
      "/api/vendors/duplicates", "/api/vendors/merges", "/api/stock/item-history", "/api/accounting/ageing",
      "/api/accounting/chart", "/api/accounting/journal", "/api/accounting/trial-balance",
      "/api/accounting/pnl", "/api/accounting/balance-sheet", "/api/accounting/cashflow",
      "/api/accounting/gst-summary", "/api/accounts/x/statement", "/api/accounting/account-ledger/x",
      "/api/accounting/ledger-vouchers?ledger=sales", "/api/accounting/party-balances?ledger=debtors",
  };
  for (const char *path : reads) {
    Answer a = svc().get(path, none);
    EXPECT_EQ(a.status, 403) << path << ": " << a.raw;
    // The code tells a missing key apart from other 403 answers, such as OWN_PERMISSIONS.
    EXPECT_EQ(a.body.value("code", ""), "NO_PERMISSION") << path;
  }
  // The bill's own reads open to "billing"; the money, the staff and the returns do not.
  struct Case {
    // May carry a query, as the ledger asked for is part of what is being read.
    const char *path;
    int status;
  } billing[] = {
      {"/api/accounts", 200}, {"/api/doctors", 200}, {"/api/customers/loyalty/9876543210", 200},
      {"/api/accounts/balances", 403}, {"/api/staff", 403}, {"/api/credit-notes", 403}, {"/api/debit-notes", 403},
      {"/api/accounting/ledger-vouchers?ledger=debtors", 403}, {"/api/accounting/party-balances?ledger=creditors", 403},
  };
  // The 200s show that this token works, so the 403s beside them come from the keys alone.
  // /api/accounts opens to billing while /api/accounts/balances does not: the list of accounts is
  // open, the money in them is not.
  for (const auto &c : billing) EXPECT_EQ(svc().get(c.path, biller).status, c.status) << c.path;
  Answer why = svc().get("/api/accounts/balances", biller);
  EXPECT_EQ(why.body["missing"], json({"payments"})) << why.raw;
}
