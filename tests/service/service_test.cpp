// The local service over real HTTP: the binary, a fresh database, a free port.
#include "shared_service.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

using namespace svctest;

namespace {

// The class hands itself to its base as the template argument, and the tests below reach the
// service through svc(). A test that needs flags of its own, such as a short token life or a web
// folder, starts a ServiceProcess instead.
class Service : public SharedService<Service> {};

// Collects the names under "fields" in a refusal, in the order the service sent them. An answer
// without that list gives an empty vector, so a comparison with the expected names fails plainly
// instead of throwing.
std::vector<std::string> fieldsOf(const Answer &a) {
  std::vector<std::string> out;
  // The contains() check has to come before the lookup: a is const, and operator[] on a const json
  // must not be given a missing key.
  if (a.body.is_object() && a.body.contains("fields"))
    for (const auto &f : a.body["fields"])
      out.push_back(f.get<std::string>());
  return out;
}

} // namespace

TEST_F(Service, HealthAnswersWithoutSignIn) {
  Answer a = svc().get("/api/health");
  EXPECT_EQ(a.status, 200);
  // The whole body is compared, so an extra key in the health answer fails the test too.
  EXPECT_EQ(a.body, json({{"ok", true}}));
}

TEST_F(Service, SignUpNeedsTheCheckedCodeThenLoginAndRefreshOnce) {
  std::string phone = nextPhone(), password = "first-pass";
  // The same form is posted twice, first refused and later accepted, so the checked code is what
  // makes the difference between the two answers.
  json form = {{"name", "Asha"}, {"shopName", "Asha Medicals"}, {"phone", phone},
               {"password", password}, {"app", "pharmacy"}};
  // Not yet checked: refused with words the sign-up card recognises.
  Answer early = svc().post("/api/auth/signup", form);
  EXPECT_EQ(early.status, 400);
  EXPECT_NE(early.body["message"].get<std::string>().find("not verified"), std::string::npos);

  // The line count is taken before the code is asked for. Taken afterwards, it could already lie
  // past the line with the code, and codeFor would search too late.
  size_t from = svc().lineCount();
  ASSERT_EQ(svc().post("/api/auth/signup-otp", {{"phone", phone}}).status, 200);
  std::string code = codeFor(svc(), phone, from);
  ASSERT_EQ(code.size(), 6u);
  // The guess must differ from the real code whatever that is: for 000000 it becomes 111111, for
  // any other code it is 000000.
  std::string wrong = code == "000000" ? "111111" : "000000";
  Answer bad = svc().post("/api/auth/verify-signup-otp", {{"phone", phone}, {"otp", wrong}});
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body["code"], "WRONG_CODE");
  // The right code is still accepted after one wrong try; CodeGivesUpAfterFiveWrongTries covers
  // the point where it no longer is.
  ASSERT_EQ(svc().post("/api/auth/verify-signup-otp", {{"phone", phone}, {"otp", code}}).status, 200);

  Answer made = svc().post("/api/auth/signup", form);
  ASSERT_EQ(made.status, 201) << made.raw;
  EXPECT_EQ(made.body["user"]["shopName"], "Asha Medicals");
  EXPECT_EQ(made.body["user"]["role"], "owner");
  // The user carries the same id under both names, so a caller may read either one.
  EXPECT_EQ(made.body["user"]["id"], made.body["user"]["_id"]);

  // The phone now has an account: a second sign-up is told so.
  Answer again = svc().post("/api/auth/signup-otp", {{"phone", phone}});
  EXPECT_EQ(again.status, 409);
  EXPECT_NE(again.body["message"].get<std::string>().find("already exists"), std::string::npos);

  // A known phone with a wrong password gives 401, while a phone without an account gives 404 on
  // the next line, so the two cases can be told apart.
  EXPECT_EQ(svc().post("/api/auth/login", {{"phone", phone}, {"password", "nope-nope"}}).status, 401);
  EXPECT_EQ(svc().post("/api/auth/login", {{"phone", nextPhone()}, {"password", password}}).status, 404);
  Answer in = svc().post("/api/auth/login", {{"phone", phone}, {"password", password}});
  ASSERT_EQ(in.status, 200);
  EXPECT_EQ(in.body["user"]["id"], made.body["user"]["id"]);
  std::string refresh = in.body["refreshToken"];

  Answer renewed = svc().post("/api/auth/refresh", {{"refreshToken", refresh}});
  ASSERT_EQ(renewed.status, 200);
  // A renewal has to replace both tokens. Handing the old refresh token back would break the
  // single use checked below.
  EXPECT_NE(renewed.body["accessToken"], in.body["accessToken"]);
  EXPECT_NE(renewed.body["refreshToken"], refresh);
  EXPECT_EQ(renewed.body["user"]["id"], made.body["user"]["id"]);
  EXPECT_EQ(svc().get("/api/products", renewed.body["accessToken"]).status, 200);
  // Used once: the old refresh token is gone, the new one works.
  EXPECT_EQ(svc().post("/api/auth/refresh", {{"refreshToken", refresh}}).status, 401);
  EXPECT_EQ(svc().post("/api/auth/refresh", {{"refreshToken", renewed.body["refreshToken"]}}).status, 200);

  // Neither the password nor a token ever reaches the console.
  for (const auto &line : svc().lines()) {
    // The search covers every line since the process started, and so takes in the refused sign-up
    // and the failed logins as well as the successful ones.
    EXPECT_EQ(line.find(password), std::string::npos) << line;
    EXPECT_EQ(line.find(in.body["accessToken"].get<std::string>()), std::string::npos) << line;
    EXPECT_EQ(line.find(refresh), std::string::npos) << line;
  }
}

// Looks for the plain text of two passwords and two tokens in the raw database bytes, so a secret
// would be found in whatever table or column it had been written.
TEST_F(Service, SecretsAreStoredOnlyAsHashes) {
  Shop shop = signUp(svc());
  Answer staff = svc().post("/api/staff", {{"name", "Ravi"}, {"phone", "9000000001"},
                                           {"password", "ravi-pass-77"}, {"role", "biller"},
                                           {"permissions", {"billing"}}}, shop.access);
  ASSERT_EQ(staff.status, 201);
  EXPECT_FALSE(staff.body["staff"].contains("password"));
  // SQLite's write-ahead log lies beside the database under the -wal suffix and can hold recent
  // commits that the main file lacks. Reading the main file alone could miss the very rows written
  // above.
  std::string stored = fileBytes(svc().dbFile()) + fileBytes(svc().dbFile().string() + "-wal");
  // Without this check an unreadable or empty file would let all the searches below pass, since
  // nothing can be found in an empty string.
  ASSERT_FALSE(stored.empty());
  EXPECT_EQ(stored.find(shop.password), std::string::npos);
  EXPECT_EQ(stored.find("ravi-pass-77"), std::string::npos);
  EXPECT_EQ(stored.find(shop.access), std::string::npos);
  EXPECT_EQ(stored.find(shop.refresh), std::string::npos);
}

// Runs a service of its own because the one-second access life would upset tests that go on using
// a token for longer.
TEST(ServiceExpiry, AnExpiredAccessTokenIsRefusedAndRefreshStillWorks) {
  ServiceProcess svc({"--access-ttl", "1"});
  Shop shop = signUp(svc);
  EXPECT_EQ(svc.get("/api/invoices", shop.access).status, 200);
  // 1300 ms is the one-second life plus 300 ms of margin. The request before the pause has to come
  // within that second, so slow steps should not be put between sign-up and it.
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  Answer late = svc.get("/api/invoices", shop.access);
  EXPECT_EQ(late.status, 401);
  // The code is what tells a client to renew the session, which the refresh token still allows
  // although the access token has run out.
  EXPECT_EQ(late.body["code"], "SESSION_EXPIRED");
  Answer renewed = svc.post("/api/auth/refresh", {{"refreshToken", shop.refresh}});
  ASSERT_EQ(renewed.status, 200);
  // The renewed token also lives for one second, so it is used at once.
  EXPECT_EQ(svc.get("/api/invoices", renewed.body["accessToken"]).status, 200);
}

TEST_F(Service, ResetPasswordWithTheWhatsAppCode) {
  Shop shop = signUp(svc());
  EXPECT_EQ(svc().post("/api/auth/forgot-password-whatsapp", {{"phone", nextPhone()}}).status, 404);
  size_t from = svc().lineCount();
  ASSERT_EQ(svc().post("/api/auth/forgot-password-whatsapp", {{"phone", shop.phone}}).status, 200);
  std::string code = codeFor(svc(), shop.phone, from);
  ASSERT_EQ(code.size(), 6u);

  // A password that is too short is refused without using up the code: the same code is accepted
  // further down, after this refusal and one wrong guess.
  Answer shortPw = svc().post("/api/auth/reset-password",
                              {{"phone", shop.phone}, {"otp", code}, {"newPassword", "abc"}});
  EXPECT_EQ(shortPw.status, 400);
  EXPECT_EQ(fieldsOf(shortPw), std::vector<std::string>{"newPassword"});
  std::string wrong = code == "000000" ? "111111" : "000000";
  EXPECT_EQ(svc().post("/api/auth/reset-password",
                       {{"phone", shop.phone}, {"otp", wrong}, {"newPassword", "brand-new"}}).status, 400);
  ASSERT_EQ(svc().post("/api/auth/reset-password",
                       {{"phone", shop.phone}, {"otp", code}, {"newPassword", "brand-new"}}).status, 200);
  // The code is spent.
  EXPECT_EQ(svc().post("/api/auth/reset-password",
                       {{"phone", shop.phone}, {"otp", code}, {"newPassword", "other-one"}}).status, 400);
  // After the reset the old password is refused and the new one works, which shows that the
  // password was replaced and not added to. The refused third reset left no trace either, as
  // "brand-new" still signs in.
  EXPECT_EQ(svc().post("/api/auth/login", {{"phone", shop.phone}, {"password", shop.password}}).status, 401);
  EXPECT_EQ(svc().post("/api/auth/login", {{"phone", shop.phone}, {"password", "brand-new"}}).status, 200);
}

TEST_F(Service, CodeGivesUpAfterFiveWrongTries) {
  std::string phone = nextPhone();
  size_t from = svc().lineCount();
  ASSERT_EQ(svc().post("/api/auth/signup-otp", {{"phone", phone}}).status, 200);
  std::string code = codeFor(svc(), phone, from);
  std::string wrong = code == "000000" ? "111111" : "000000";
  // The five answers are not looked at here; what counts is their effect on the sixth try, which
  // brings the right code and is refused all the same.
  for (int i = 0; i < 5; ++i)
    svc().post("/api/auth/verify-signup-otp", {{"phone", phone}, {"otp", wrong}});
  Answer a = svc().post("/api/auth/verify-signup-otp", {{"phone", phone}, {"otp", code}});
  EXPECT_EQ(a.status, 400);
  // The sixth try gets CODE_EXPIRED and not WRONG_CODE, so a client can offer a new code instead
  // of asking for the old one again.
  EXPECT_EQ(a.body["code"], "CODE_EXPIRED");
}

TEST_F(Service, CheckPasswordOwnerOnly) {
  Shop shop = signUp(svc());
  EXPECT_EQ(svc().post("/api/auth/check-password", {{"password", shop.password}}, shop.access).status, 200);
  Answer wrong = svc().post("/api/auth/check-password", {{"password", "guess"}}, shop.access);
  EXPECT_EQ(wrong.status, 400);  // not 401: the sign-in itself is fine
  // The right password does not stand in for a sign-in: without an access token the answer is 401.
  EXPECT_EQ(svc().post("/api/auth/check-password", {{"password", shop.password}}).status, 401);
}

// Follows one staff login through its whole life, and the order matters: added, signed in, refused
// for missing keys, given a key, renewed, then switched off. Later steps use the tokens and the
// staffId from earlier ones.
TEST_F(Service, StaffSignInPermissionsAndRefusals) {
  Shop shop = signUp(svc(), "Kumar Pharmacy");
  std::string staffPhone = "9800000002";
  Answer added = svc().post("/api/staff", {{"name", "Meena"}, {"phone", staffPhone},
                                           {"password", "meena1"}, {"role", "staff"},
                                           {"permissions", {"billing", "items"}}, {"commission", 2}},
                            shop.access);
  ASSERT_EQ(added.status, 201) << added.raw;
  std::string staffId = added.body["staff"]["_id"];
  // A second staff member with the same phone in the same shop is a conflict, because staff sign
  // in by the owner's phone together with their own.
  EXPECT_EQ(svc().post("/api/staff", {{"name", "Twin"}, {"phone", staffPhone}, {"password", "twin12"}},
                       shop.access).status, 409);
  // One misspelt key refuses the request even though "billing" beside it is valid. The refusal
  // names the field "permissions", not the key that was wrong.
  Answer typo = svc().post("/api/staff", {{"name", "X"}, {"phone", "9800000003"}, {"password", "abcd"},
                                          {"permissions", {"billing", "bilings"}}}, shop.access);
  EXPECT_EQ(typo.status, 400);
  EXPECT_EQ(fieldsOf(typo), std::vector<std::string>{"permissions"});

  EXPECT_EQ(svc().post("/api/staff/login", {{"ownerPhone", shop.phone}, {"staffPhone", staffPhone},
                                            {"password", "wrong!"}}).status, 401);
  Answer in = svc().post("/api/staff/login", {{"ownerPhone", shop.phone}, {"staffPhone", staffPhone},
                                              {"password", "meena1"}});
  ASSERT_EQ(in.status, 200) << in.raw;
  // A reference into in.body, so in has to stay alive and unchanged while user is read.
  const json &user = in.body["user"];
  EXPECT_EQ(user["role"], "staff");
  EXPECT_EQ(user["id"], shop.user["id"]);  // the shop's bill, whoever prints it
  EXPECT_EQ(user["shopName"], "Kumar Pharmacy");
  EXPECT_EQ(user["staffId"], staffId);
  EXPECT_EQ(user["staffPhone"], staffPhone);
  EXPECT_EQ(user["permissions"], json({"billing", "items"}));
  std::string token = in.body["accessToken"];

  EXPECT_EQ(svc().get("/api/products", token).status, 200);
  // The invoice is prepared with the owner's token but filed with the staff token. Filing works
  // with the keys this login holds, while listing invoices, tried below, needs the separate key
  // "invoices".
  EXPECT_EQ(svc().post("/api/invoices", sold(svc(), shop.access, {{"invoiceId", "A1"}, {"grandTotal", 10}}), token).status, 201);
  // Each case pairs a request with the one permission key that the staff login lacks for it.
  struct Case { const char *method, *path, *missing; };
  for (const Case &c : {Case{"POST", "/api/products", "items_edit"},
                        Case{"GET", "/api/invoices", "invoices"},
                        Case{"GET", "/api/expenses", "expenses"},
                        Case{"POST", "/api/staff", "staff"},
                        Case{"PUT", "/api/profile", "settings"}}) {
    json body = json::object();
    // The method is wrapped in a std::string so that == compares text and not pointers. A GET
    // sends no body, and the other methods send an empty object.
    Answer a = svc().call(c.method, c.path, std::string(c.method) == "GET" ? nullptr : &body, token);
    EXPECT_EQ(a.status, 403) << c.method << ' ' << c.path;
    EXPECT_EQ(a.body["code"], "NO_PERMISSION") << c.path;
    EXPECT_EQ(a.body["missing"], json({c.missing})) << c.path;
  }

  // A key given by the owner counts at once, and the renewal brings it.
  ASSERT_EQ(svc().put("/api/staff/" + staffId, {{"permissions", {"billing", "items", "items_edit"}}},
                      shop.access).status, 200);
  // This token was issued before the owner's change, so the permission must be looked up when the
  // request comes in and not taken from what the login held at sign-in.
  EXPECT_EQ(svc().post("/api/products", {{"name", "Dolo 650"}}, token).status, 201);
  EXPECT_EQ(svc().post("/api/auth/refresh", {{"refreshToken", in.body["refreshToken"]}}).status, 401)
      << "a staff refresh token is not an owner's";
  // The same refresh token was just refused by the owner's endpoint and still works here, so a try
  // at the wrong endpoint does not spend it.
  Answer renewed = svc().post("/api/staff/refresh", {{"refreshToken", in.body["refreshToken"]}});
  ASSERT_EQ(renewed.status, 200);
  EXPECT_EQ(renewed.body["user"]["permissions"], json({"billing", "items", "items_edit"}));

  // Switched off by the owner: the session ends and the sign-in is refused.
  ASSERT_EQ(svc().put("/api/staff/" + staffId, {{"isActive", false}}, shop.access).status, 200);
  Answer off = svc().get("/api/products", renewed.body["accessToken"]);
  EXPECT_EQ(off.status, 401);
  // Told apart from a sign-in that ran out: a password typed again cannot help.
  EXPECT_EQ(off.body["code"], "STAFF_INACTIVE");
  EXPECT_EQ(off.body["message"], "This staff login has been switched off by the owner.");
  // The renewal gives the same reason as the request above, so a client learns of the switch-off
  // whichever of the two it tries first.
  Answer offRenewal = svc().post("/api/staff/refresh", {{"refreshToken", renewed.body["refreshToken"]}});
  EXPECT_EQ(offRenewal.status, 401);
  EXPECT_EQ(offRenewal.body["code"], "STAFF_INACTIVE");
  // The password is right, so the refusal is 403; the wrong password earlier gave 401.
  EXPECT_EQ(svc().post("/api/staff/login", {{"ownerPhone", shop.phone}, {"staffPhone", staffPhone},
                                            {"password", "meena1"}}).status, 403);
  // The token from the first sign-in is dead as well, not just the renewed one, so the answer is
  // 401 before the password matters.
  EXPECT_EQ(svc().post("/api/auth/check-password", {{"password", "meena1"}}, token).status, 401);
}

TEST_F(Service, PagingReadsEveryRowOnce) {
  Shop shop = signUp(svc());
  // The number is chosen to leave a short last page: at 500 a page, 1234 rows make 500, 500 and
  // 234.
  const int rows = 1234;
  for (int i = 0; i < rows; ++i)
    ASSERT_EQ(svc().post("/api/products", {{"name", "Med " + std::to_string(i)}}, shop.access).status, 201);
  // The set and the counter work together. If one row came twice and another were skipped, read
  // would still be 1234 but seen would hold 1233 ids.
  std::set<std::string> seen;
  size_t read = 0;
  for (int page = 1; page <= 3; ++page) {
    Answer a = svc().get("/api/products?app=pharmacy&limit=500&page=" + std::to_string(page), shop.access);
    ASSERT_EQ(a.status, 200);
    // The total counts all matching rows and not those on the page, so it stays at 1234 on each
    // page.
    EXPECT_EQ(a.body["total"], rows);
    EXPECT_EQ(a.body["products"].size(), page < 3 ? 500u : 234u);
    for (const auto &r : a.body["products"]) {
      seen.insert(r["_id"].get<std::string>());
      EXPECT_EQ(r["_id"], r["id"]);
      ++read;
    }
  }
  EXPECT_EQ(read, static_cast<size_t>(rows));
  EXPECT_EQ(seen.size(), static_cast<size_t>(rows));
  // A page past the end is no error: it gives an empty list and still the full total, so a reader
  // can stop at the first empty page.
  Answer past = svc().get("/api/products?limit=500&page=4", shop.access);
  EXPECT_EQ(past.body["products"].size(), 0u);
  EXPECT_EQ(past.body["total"], rows);
  // A limit that is too large is cut down to 1000 instead of refused. A limit of 0 is refused, as
  // BadInputGetsAClearRefusal checks.
  EXPECT_EQ(svc().get("/api/products?limit=100000", shop.access).body["products"].size(), 1000u);
}

TEST_F(Service, SinceGivesOnlyRowsChangedAtOrAfter) {
  Shop shop = signUp(svc());
  std::string a = svc().post("/api/vendors", {{"name", "A"}}, shop.access).body["vendor"]["_id"];
  svc().post("/api/vendors", {{"name", "B"}}, shop.access);
  // The pause puts the change to A clearly later than the making of B. The bound includes its own
  // moment, so if both fell on the same timestamp B would be returned too.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Answer changed = svc().put("/api/vendors/" + a, {{"phone", "9999999999"}}, shop.access);
  ASSERT_EQ(changed.status, 200);
  std::string at = changed.body["vendor"]["updatedAt"];
  Answer since = svc().get("/api/vendors?since=" + at, shop.access);
  ASSERT_EQ(since.status, 200);
  // A's own updatedAt equals the value asked for, so finding A here proves that the bound is
  // inclusive.
  ASSERT_EQ(since.body["vendors"].size(), 1u);
  EXPECT_EQ(since.body["vendors"][0]["_id"], a);
  // With since given, the total counts the changed rows and not both vendors.
  EXPECT_EQ(since.body["total"], 1);
  EXPECT_EQ(svc().get("/api/vendors?since=2000-01-01T00:00:00Z", shop.access).body["total"], 2);
  Answer bad = svc().get("/api/vendors?since=yesterday", shop.access);
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(fieldsOf(bad), std::vector<std::string>{"since"});
}

// A client that got no answer can send the same voucher again without filing it twice, since
// clientRef marks it as the same filing.
TEST_F(Service, AReplayedClientRefIsFiledOnce) {
  Shop shop = signUp(svc()), other = signUp(svc());
  json voucher = {{"clientRef", "ph-pay-abc-123456"}, {"amount", 250}, {"direction", "received"}};
  Answer first = svc().post("/api/payments", voucher, shop.access);
  ASSERT_EQ(first.status, 201);
  EXPECT_EQ(first.body["payment"]["clientRef"], "ph-pay-abc-123456");
  Answer again = svc().post("/api/payments", voucher, shop.access);
  // The replay gets the first answer again, status 201 and the same body, so the client need not
  // know that it was a replay.
  EXPECT_EQ(again.status, first.status);
  EXPECT_EQ(again.body, first.body);
  EXPECT_EQ(svc().get("/api/payments", shop.access).body["total"], 1);
  // The same key from another shop is that shop's own filing.
  Answer theirs = svc().post("/api/payments", voucher, other.access);
  EXPECT_NE(theirs.body["payment"]["_id"], first.body["payment"]["_id"]);
  EXPECT_EQ(svc().get("/api/payments", other.access).body["total"], 1);
}

TEST_F(Service, OneShopCannotReachAnothersRecords) {
  Shop a = signUp(svc()), b = signUp(svc());
  Answer made = svc().post("/api/invoices", sold(svc(), a.access, {{"invoiceId", "INV-1"}, {"grandTotal", 100}}), a.access);
  std::string id = made.body["invoice"]["_id"];
  // The other shop gets 404 and not 403, the same answer as for an id that does not exist, so it
  // cannot tell that the record is there.
  EXPECT_EQ(svc().get("/api/invoices/" + id, b.access).status, 404);
  EXPECT_EQ(svc().put("/api/invoices/" + id, {{"grandTotal", 1}}, b.access).status, 404);
  EXPECT_EQ(svc().del("/api/invoices/" + id, b.access).status, 404);
  EXPECT_EQ(svc().get("/api/invoices", b.access).body["total"], 0);
  // Reads the invoice back as its owner: a refused change or delete must also have left the record
  // alone, with its total still 100 and not 1.
  Answer still = svc().get("/api/invoices/" + id, a.access);
  ASSERT_EQ(still.status, 200);
  EXPECT_EQ(still.body["invoice"]["grandTotal"], 100);
  ASSERT_EQ(svc().put("/api/appdata/ph_settings", {{"data", {{"paper", "a5"}}}}, a.access).status, 200);
  // Both shops use the same key name, yet b sees the answer for a key not yet written: null data
  // and version 0.
  EXPECT_EQ(svc().get("/api/appdata/ph_settings", b.access).body, json({{"data", nullptr}, {"version", 0}}));
  EXPECT_EQ(svc().get("/api/appdata/ph_settings", a.access).body["data"]["paper"], "a5");
  // The owner deletes the very id that gave b a 404, so those refusals came from ownership and not
  // from a wrong id.
  EXPECT_EQ(svc().del(atVersion(svc(), "/api/invoices/" + id, a.access), a.access).status, 200);
  EXPECT_EQ(svc().get("/api/invoices/" + id, a.access).status, 404);
}

TEST_F(Service, PutReplacesTopLevelFieldsAndDottedKeysWriteOneInside) {
  Shop shop = signUp(svc());
  Answer made = svc().post("/api/products",
                           {{"name", "Pan 40"}, {"mrp", 120},
                            {"extra", {{"salt", "pantoprazole"}, {"rack", "B2"}}}}, shop.access);
  std::string id = made.body["product"]["_id"];
  std::string created = made.body["product"]["createdAt"];
  // The forged _id and createdAt do not make the request fail. They are ignored while the other
  // fields are written, and the checks below compare both with the values from creation.
  Answer put = svc().put("/api/products/" + id,
                         {{"mrp", 125}, {"extra", {{"rack", "C1"}}}, {"_id", "forged"},
                          {"createdAt", "1999-01-01"}}, shop.access);
  ASSERT_EQ(put.status, 200);
  const json &p = put.body["product"];
  EXPECT_EQ(p["name"], "Pan 40");
  EXPECT_EQ(p["mrp"], 125);
  EXPECT_EQ(p["extra"], json({{"rack", "C1"}}));  // replaced whole
  EXPECT_EQ(p["_id"], id);
  EXPECT_EQ(p["createdAt"], created);
  // The dotted key writes inside "extra" and keeps its neighbour: {"rack": "C1"} becomes rack and
  // salt together, where a plain "extra" would have dropped the rack.
  Answer dotted = svc().put("/api/products/" + id, {{"extra.salt", "pantoprazole"}}, shop.access);
  EXPECT_EQ(dotted.body["product"]["extra"], json({{"rack", "C1"}, {"salt", "pantoprazole"}}));
  // Reading the product back shows that the answer to the PUT is what was stored.
  EXPECT_EQ(svc().get("/api/products/" + id, shop.access).body["product"], dotted.body["product"]);
}

TEST_F(Service, ProfileAndAppData) {
  Shop shop = signUp(svc(), "Old Name");
  Answer p = svc().get("/api/profile", shop.access);
  ASSERT_EQ(p.status, 200);
  EXPECT_EQ(p.body["profile"]["shopName"], "Old Name");
  // The profile starts with the sign-up phone as the phone for invoices, without the shop having
  // set one.
  EXPECT_EQ(p.body["profile"]["invoicePhone"], shop.phone);
  // A badly formed gstin and an unknown field are sent together, and the refusal has to name both
  // at once. The valid shopName is not listed.
  Answer bad = svc().put("/api/profile", {{"shopName", "New Name"}, {"gstin", "NOT-A-GSTIN"},
                                          {"colour", "red"}}, shop.access);
  EXPECT_EQ(bad.status, 400);
  auto fields = fieldsOf(bad);
  // Compared as sets because the order in which the fields are named does not matter here.
  EXPECT_EQ(std::set<std::string>(fields.begin(), fields.end()),
            (std::set<std::string>{"gstin", "colour"}));
  ASSERT_EQ(svc().put("/api/profile", {{"shopName", "New Name"}, {"gstin", "27AAPFU0939F1ZV"}},
                      shop.access).status, 200);
  // Signing in again shows that the user in the login answer carries the changed profile and not
  // the values given at sign-up.
  Answer in = svc().post("/api/auth/login", {{"phone", shop.phone}, {"password", shop.password}});
  EXPECT_EQ(in.body["user"]["shopName"], "New Name");
  EXPECT_EQ(in.body["user"]["gstin"], "27AAPFU0939F1ZV");

  EXPECT_EQ(svc().get("/api/appdata/ph_lock", shop.access).body, json({{"data", nullptr}, {"version", 0}}));
  ASSERT_EQ(svc().put("/api/appdata/ph_lock", {{"data", {{"v", 1}}}}, shop.access).status, 200);
  EXPECT_EQ(svc().get("/api/appdata/ph_lock", shop.access).body["data"], json({{"v", 1}}));
  // An explicit null is a valid value that clears the entry. Leaving "data" out altogether is
  // refused further down, so the two must not be treated alike.
  ASSERT_EQ(svc().put("/api/appdata/ph_lock", {{"data", nullptr}}, shop.access).status, 200);
  EXPECT_EQ(svc().get("/api/appdata/ph_lock", shop.access).body["data"], nullptr);
  Answer noData = svc().put("/api/appdata/ph_lock", {{"v", 1}}, shop.access);
  EXPECT_EQ(noData.status, 400);
  EXPECT_EQ(fieldsOf(noData), std::vector<std::string>{"data"});
}

TEST_F(Service, BadInputGetsAClearRefusal) {
  Shop shop = signUp(svc());
  // The body is plain text and not json, because several cases are not valid JSON and could not be
  // held in a json value.
  struct Case { const char *what, *method, *path; std::string body; int status; const char *code; };
  std::string deep(200, '[');
  const Case cases[] = {
      {"malformed JSON", "POST", "/api/products", "{\"name\": ", 400, "BAD_JSON"},
      {"not an object", "POST", "/api/products", "[1,2]", 400, "BAD_JSON"},
      {"empty body", "PUT", "/api/profile", "", 400, "BAD_JSON"},
      {"nested too deep", "POST", "/api/products", "{\"a\":" + deep, 400, "BAD_JSON"},
      {"wrong types", "POST", "/api/products", R"({"name": 5, "extra": []})", 400, "INVALID_FIELDS"},
      {"bad limit", "GET", "/api/products?limit=0", "", 400, "INVALID_FIELDS"},
      {"unknown api path", "GET", "/api/nothing-here", "", 404, "NOT_FOUND"},
      {"unknown method", "DELETE", "/api/products", "", 404, "NOT_FOUND"},
      {"missing record", "GET", "/api/products/0123456789abcdef01234567", "", 404, "NOT_FOUND"},
  };
  for (const auto &c : cases) {
    Answer a = svc().sendText(c.method, c.path, c.body, shop.access);
    EXPECT_EQ(a.status, c.status) << c.what;
    // Stops before the lookups below, which would throw on a string or a number and quietly turn a
    // null body into an object.
    ASSERT_TRUE(a.body.is_object()) << c.what << ": " << a.raw;
    EXPECT_EQ(a.body["code"], c.code) << c.what;
    EXPECT_FALSE(a.body["message"].get<std::string>().empty()) << c.what;
  }
  // Both wrongly typed fields are reported in one answer: name has to be text and extra an object.
  // "errors" holds one entry for each of them.
  Answer types = svc().sendText("POST", "/api/products", R"({"name": 5, "extra": []})", shop.access);
  auto fields = fieldsOf(types);
  EXPECT_EQ(std::set<std::string>(fields.begin(), fields.end()),
            (std::set<std::string>{"name", "extra"}));
  EXPECT_EQ(types.body["errors"].size(), 2u);

  // Nine MiB of text in one field is valid JSON, so the refusal is for size alone and comes as
  // 413, not as BAD_JSON.
  Answer big = svc().sendText("POST", "/api/products",
                              "{\"name\":\"" + std::string(9 * 1024 * 1024, 'x') + "\"}", shop.access);
  EXPECT_EQ(big.status, 413);
  EXPECT_EQ(big.body["code"], "TOO_LARGE");
  // Written by hand because an HTTP client normally adds a Content-Length itself. A POST that
  // gives no length is answered with 411.
  Answer noLength = svc().rawRequest("POST /api/products HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                     "Connection: close\r\n\r\n");
  EXPECT_EQ(noLength.status, 411);
  EXPECT_EQ(svc().get("/api/products", "not-a-token").status, 401);
  EXPECT_EQ(svc().get("/api/products").status, 401);
  // Still answering after all of that.
  EXPECT_EQ(svc().get("/api/health").status, 200);
  // None of the refused requests left a product behind.
  EXPECT_EQ(svc().get("/api/products", shop.access).body["total"], 0);
}

TEST_F(Service, LogsOneLinePerRequestWithoutTheQuery) {
  Shop shop = signUp(svc());
  size_t from = svc().lineCount();
  svc().get("/api/products?since=2000-01-01T00:00:00Z&limit=3", shop.access);
  // Waits for the line because output is collected on a separate thread and can arrive after the
  // answer does. The space ending the prefix matters: a line that went on with the query after the
  // path would not match.
  auto line = svc().waitLine("GET /api/products ", from);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->find('?'), std::string::npos);
  EXPECT_NE(line->find(" 200 "), std::string::npos);
  EXPECT_EQ(line->back(), 's');  // "...ms"
}

TEST(ServiceWeb, ServesTheFolderAndNothingOutsideIt) {
  namespace fs = std::filesystem;
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char tmpl[] = "/tmp/nurvo-web-test-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  fs::path root = tmpl, web = root / "web";
  fs::create_directories(web / "js");
  std::ofstream(web / "index.html") << "<!doctype html><title>counter</title>";
  std::ofstream(web / "js" / "app.js") << "const App = 1;";
  // The secret lies beside the web folder, one level above what is served, so any path that climbs
  // out by one step would reach it.
  std::ofstream(root / "secret.txt") << "TOP SECRET";
  // The link lies inside the served folder but points outside it, so a check on the text of the
  // path alone would let it through.
  fs::create_symlink(root / "secret.txt", web / "link.txt");
  {
    // The service lives in an inner block so that it is gone before the folder it serves is
    // removed.
    ServiceProcess svc({"--web", web.string()});
    Answer index = svc.get("/");
    EXPECT_EQ(index.status, 200);
    EXPECT_NE(index.raw.find("<title>counter</title>"), std::string::npos);
    // rfind with position 0 tests for a beginning, so a charset after the type is allowed.
    EXPECT_EQ(index.contentType.rfind("text/html", 0), 0u);
    Answer js = svc.get("/js/app.js");
    EXPECT_EQ(js.status, 200);
    EXPECT_EQ(js.contentType.rfind("text/javascript", 0), 0u);
    EXPECT_EQ(svc.get("/js/missing.js").status, 404);
    EXPECT_EQ(svc.get("/api/health").body, json({{"ok", true}}));
    for (const char *path : {"/../secret.txt", "/js/../../secret.txt", "/%2e%2e/secret.txt",
                             "/js/%2E%2E/%2E%2E/secret.txt", "/link.txt", "/..%5csecret.txt"}) {
      // Sent as raw bytes because a client library may tidy or re-encode the dots and percent
      // signs before they reach the service.
      Answer a = svc.rawRequest(std::string("GET ") + path +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
      // The exact refusal is left open, since the forms may be turned away at different points.
      // What must hold is that it is no success and that the secret's text is not in the answer.
      EXPECT_NE(a.status, 200) << path;
      EXPECT_EQ(a.raw.find("TOP SECRET"), std::string::npos) << path;
    }
  }
  fs::remove_all(root);
}

// A correction or delete names the version it read; once another computer has
// written the record since, it is refused and the record stays as written.
TEST_F(Service, AStaleCorrectionOrDeleteOfAFiledDocumentIsRefused) {
  Shop shop = signUp(svc());
  const std::string &t = shop.access;
  // Percent-encodes the colons of a timestamp for use in a query: 2000-01-01T00:00:00Z becomes
  // 2000-01-01T00%3A00%3A00Z. The loop ends because the replacement holds no colon itself.
  auto asQuery = [](std::string v) {
    for (size_t at; (at = v.find(':')) != std::string::npos;) v.replace(at, 1, "%3A");
    return "?updatedAt=" + v;
  };
  for (const char *coll : {"invoices", "purchases"}) {
    SCOPED_TRACE(coll);
    // The answer wraps the record under the singular name, while the path uses the plural.
    const std::string wrap = std::string(coll) == "invoices" ? "invoice" : "purchase";
    // One strip of Dolo at the total, so that the lines come to it.
    const std::string dolo = onShelf(svc(), t, "Dolo");
    // Builds a document of one line whose price, subtotal and total are all v, so the sums agree.
    // The version is added when seen is given; a first filing has none to name.
    auto worth = [&dolo](double v, const std::string &seen = "") {
      json b = {{"items", json::array({{{"productId", dolo}, {"productName", "Dolo"}, {"qty", 1}, {"price", v}}})}, {"subtotal", v}, {"gst", 0}, {"grandTotal", v}};
      if (!seen.empty())
        b["updatedAt"] = seen;
      return b;
    };
    Answer made = svc().post(std::string("/api/") + coll,
                             worth(30), t);
    ASSERT_EQ(made.status, 201) << made.raw;
    const std::string path = std::string("/api/") + coll + "/" + made.body[wrap]["_id"].get<std::string>();
    // Stands for what two computers both read before either wrote. The first correction below uses
    // it up.
    const std::string seen = made.body[wrap]["updatedAt"];

    // The first correction names the current version and is accepted. It follows the filing
    // without a pause, so the write has to move updatedAt on however soon it comes, or the next
    // one would not be stale.
    Answer other = svc().put(path, worth(120, seen), t);
    ASSERT_EQ(other.status, 200) << other.raw;
    Answer late = svc().put(path, worth(60, seen), t);
    EXPECT_EQ(late.status, 409);
    EXPECT_EQ(late.body["code"], "STALE");
    // A delete names its version in the query and not in a body, and a stale one is refused just
    // like a stale correction.
    Answer lateDelete = svc().del(path + asQuery(seen), t);
    EXPECT_EQ(lateDelete.status, 409) << lateDelete.raw;
    EXPECT_EQ(lateDelete.body["code"], "STALE");
    // The total is 120 from the accepted correction, neither the 30 first filed nor the 60 that
    // was refused.
    EXPECT_EQ(svc().get(path, t).body[wrap]["grandTotal"], 120);

    // The version comes from the answer to the accepted correction, so a client can go on to
    // delete without reading the record again.
    const std::string now = other.body[wrap]["updatedAt"];
    EXPECT_EQ(svc().del(path + asQuery(now), t).status, 200);
    EXPECT_EQ(svc().del(path + asQuery(now), t).status, 404) << "deleted already on the other computer";
  }
}
