// The local stand-in for the shop's server: accounts and sign-in, the shop's
// records as JSON documents, application data, and the page files.
#pragma once

#include "db.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace svc {

using json = nlohmann::json;

struct Config {
  std::string host = "127.0.0.1";
  int port = 0;
  std::string dbFile;
  std::filesystem::path webDir; // empty: no page files
  std::filesystem::path masterFile; // the shipped medicine list; empty: none
  int64_t accessTtlSec = 30LL * 24 * 3600; // the client expects access tokens to last 30 days
  int64_t refreshTtlSec = 30LL * 24 * 3600;
  // How long one second of the sign-in waits lasts (tests shorten it).
  int64_t waitUnitMs = 1000;
  // What one caller's address, one phone, and one store may file through each
  // of the storefront's doors (checkouts, sign-ups) in an hour of the waits'
  // units. The address is counted first, so that one outsider rotating phones
  // runs out long before the store does; the store's own ceiling stands far
  // above a busy chemist's day, as a last stop for many addresses at once.
  int64_t doorPerAddress = 30;
  int64_t doorPerPhone = 20;
  int64_t doorPerStore = 5000;
  // Up to this many vouchers, a ledger's other sides are looked up document
  // by document; more are read in one pass over the period's lines.
  size_t fewRows = 2000;
  // The service's own secret, kept outside the database (see main.cpp).
  std::string key;
};

// One line at a time on stdout, flushed, so a reader of the pipe sees whole
// lines as they happen.
class Console {
public:
  void line(const std::string &text);

private:
  std::mutex mu_;
};

// A refusal: thrown inside a handler, written as the JSON refusal body.
struct Refusal {
  int status;
  std::string message;
  std::string code;
  std::vector<std::string> missing;
  // field name, what is wrong with it
  std::vector<std::pair<std::string, std::string>> fields;
  int64_t retryAfterSec = 0; // a wait, said in the answer's Retry-After too
};

[[noreturn]] void refuse(int status, std::string message,
                         std::string code = {});
[[noreturn]] void refuseWait(int status, std::string message, std::string code,
                             int64_t retryAfterSec);
[[noreturn]] void refuseFields(
    std::string message,
    std::vector<std::pair<std::string, std::string>> fields);

// Who is asking: the shop, and for a staff login the staff record's id and
// the keys it holds now (read afresh on every request).
struct Session {
  int64_t shop = 0;
  std::string shopUid;
  std::string staffId;
  std::vector<std::string> permissions;
  // The business in use: the `shops` row its records are filed under (the
  // login's own for its first business).
  int64_t firm = 0;
  // Whose work a filing is: a staff login's own id and name; for the owner
  // sending a staff member's work held on a computer, that member's. Empty:
  // the owner's own, who may name a salesman on the bill.
  std::string personId;
  std::string personName;
  bool isStaff() const { return !staffId.empty(); }
};

// Puts the person a filing is by on a bill, note or receipt, whatever the
// body says; a staff login's correction keeps who it was filed by (`was`).
void stampPerson(const Session &s, const json *was, json &doc);

// Whether the login holds one of the keys ("a|b"); the owner holds them all.
bool holdsKey(const Session &s, const std::string &keys);

// Refuses a staff login that holds none of the keys (the first is named); the owner passes.
void requireAny(const Session &s, std::initializer_list<const char *> keys);

// Refuses a sale that leaves money owed (a credit bill not paid off) naming
// neither customer nor phone: nobody could be asked for it.
void guardNamedDue(const json &bill);
// Refuses a dated document whose day the books cannot read (gate.cpp).
void guardDocDate(const std::string &coll, const json &doc);
// Refuses a day that is not one (400 BAD_DATE naming `field`).
void guardDay(const json &value, const std::string &field);
// Refuses a note's line past the counter's bounds, off the paisa or off a GST slab (gate.cpp).
void guardNoteLines(const json &items);

// One document's money into and out of one money account, in paise.
// What one document moved through one money account on one day.
struct Movement {
  std::string coll;
  std::string doc;
  std::string day;
  int64_t seq = 0; // filing order, for documents of one day
  int64_t in = 0;
  int64_t out = 0;
  // How a statement line names it: "coll:doc" on the document's first day, "coll:doc@day" after.
  std::string key;
  std::string party; // the document's party, folded
};

// One party's money as the records that post it hold it (standing.cpp).
struct PartyShare {
  std::string name, phone;
  double billed = 0, returned = 0, received = 0, givenBack = 0, offBills = 0;
  json bills = json::array(); // its open bills
  json held = json::array();  // money held for it
  double given = 0;           // given back to it by voucher: comes off the newest held money
  int64_t last = 0;
};

struct Tokens {
  std::string access;
  std::string refresh;
};

class Service {
public:
  Service(Db &db, Config config, Console &console);
  void install(httplib::Server &server);
  // The port listened on, once bound: the only one a request may name.
  void setPort(int port) { port_ = port; }

  // The permission keys a staff record may hold.
  static const std::vector<std::string> &permissionKeys();

private:
  using Handler = std::function<void(const httplib::Request &,
                                     httplib::Response &)>;
  Handler guarded(Handler h);
  // A route whose request carries a body: read here, at most 8 MiB however
  // it is sent, before the (guarded) handler runs.
  void post(httplib::Server &server, const std::string &pattern, Handler h);
  void put(httplib::Server &server, const std::string &pattern, Handler h);
  // Whether the Host header names this service: a loopback name or the
  // configured address, on the port listened on.
  bool ownHost(const std::string &host) const;
  bool ownOrigin(const std::string &origin) const;

  // accounts (auth.cpp)
  void installAuth(httplib::Server &server);
  Session session(const httplib::Request &req);
  // The business a request works in: the one a held write names, else the
  // login's active one (a counter still standing in another is told).
  void placeSession(const httplib::Request &req, Session &s);
  void requireKey(const Session &s, const std::string &key);
  Tokens issueTokens(int64_t shop, const std::string &staffId);
  json ownerUser(int64_t shop);
  json staffUser(int64_t shop, const std::string &staffId);
  void sendCode(const std::string &phone, const std::string &purpose);
  void useCode(const std::string &phone, const std::string &purpose,
               const std::string &code);
  std::string codeDigest(const std::string &phone, const std::string &code);
  // Wrong passwords, per account and per phone (locked by caller).
  void passwordWait(const std::vector<std::string> &keys, const char *tooMany = "Too many wrong passwords.");
  [[noreturn]] void wrongPassword(const std::vector<std::string> &keys,
                                  int status, const char *words,
                                  const char *code = "WRONG_PASSWORD");
  void passwordRight(const std::vector<std::string> &keys);
  // Ends every session of a login; the owner's when staffId is empty.
  void endSessions(int64_t shop, const std::string &staffId);

  // the shop lock's password check (lock.cpp)
  void installLock(httplib::Server &server);

  // records (records.cpp)
  void installRecords(httplib::Server &server);
  json profileOf(int64_t shop); // locked by caller
  void guardOwnAccount(int64_t book, const std::string &coll, const json &doc);

  // several businesses (companies.cpp); the *Of/first calls are locked by caller
  void installCompanies(httplib::Server &server);
  int64_t firmOf(int64_t shop);
  void firstCompany(int64_t shop);
  json companyOf(const std::string &doc, int64_t firm);
  // Whether the business claims back the GST it pays: the counter's one answer.
  bool claimsGst(int64_t book);

  // document numbering (numbering.cpp); the *Of/keep/taken calls are locked by caller
  void installNumbering(httplib::Server &server);
  json numberingOf(int64_t shop);
  void keepNumbering(int64_t shop, const json &numbering);
  bool billNumberTaken(int64_t shop, const std::string &number);
  bool billNumberCancelled(int64_t shop, const std::string &number);
  // The folded number column, its index and the triggers that keep it (at start).
  void keyBills();
  std::string peekBill(int64_t shop, json &numbering, const std::string &series);
  json numberBill(int64_t shop, json &doc); // the `renumbered` answer, or null
  std::string peekPurchase(int64_t shop, json &numbering);
  void numberPurchase(int64_t shop, json &doc);
  // Takes the next number of a paper ("creditNote", "debitNote", ...) in the
  // series named (its main series when '' or retired).

  // credit and debit notes, and the numbers of deleted documents (returns.cpp)
  void installReturns(httplib::Server &server);
  // Keeps the number of a document being deleted; locked by caller.
  void noteCancelled(int64_t book, const std::string &coll, const std::string &docText);
  // A credit note filed from a page's body against one of the shop's bills,
  // `said` on it telling where its money went; locked by caller.
  json fileCreditNote(int64_t book, const json &body);
  // A debit note filed from a page's body, its money set (`said` on it); locked by caller.
  json fileDebitNote(int64_t book, const json &body);
  // A note on the khata set against its bill as far as the bill can take it,
  // the rest held on the note (`setOnBill`, `unallocated`); answers how far the
  // bill's due went down.
  double setNoteOnBill(int64_t book, json &bill, json &note);
  // A credit note being deleted: refused while its refund stands handed over or
  // its held money was spent; else its bill owes and holds again what it took.
  void releaseNote(int64_t book, const json &note);

  // the register of scheduled supplies (h1.cpp): a bill's Schedule H, H1, X
  // and G lines keep the serials they were given when it is filed (`was`
  // null), corrected, or deleted (`now` null); locked by caller but install
  void installRegister(httplib::Server &server);
  void registerBill(int64_t book, const json *was, const json *now);

  // many medicines and past sale bills at once (imports.cpp)
  void installImports(httplib::Server &server);

  // estimates filed as quotations (quotations.cpp)
  void installQuotations(httplib::Server &server);

  // PhonePe payments kept and put on bills (phonepe.cpp); all but install locked by caller.
  void installPhonePe(httplib::Server &server);
  // A payment put on a bill collects it: a khata bill by a UPI receipt of the
  // payment's day, a cash bill of its amount moved to UPI. Answers it in words.
  std::string phonePeOnBill(int64_t firm, json &txn, json &bill);
  // A payment off its bill (which, when it still stands, drops the reference),
  // what it collected undone; refused, in words, when its receipt is inside
  // closed books or its money went on another bill, unless PhonePe said it `failed`.
  void phonePeOffBill(int64_t firm, json &txn, bool failed = false);
  // Whether the payment's bill or receipt stands inside closed books.
  bool phonePeInClosedBooks(int64_t firm, const json &txn);
  // Every payment on the bill but `keep` off it (a deleted bill's, in the
  // delete's own write); true when one had collected the bill.
  bool freePhonePe(int64_t firm, const std::string &billId, const std::string &keep = {});
  // A received voucher numbered in the main receipt series, filed and set against its bills.
  void fileReceipt(int64_t book, json &receipt);
  // A receipt's lines naming bills PhonePe has paid in full are cut; all of them cut is a 409.
  void guardPaidByPhonePe(int64_t book, json &receipt);

  // a party's standing, worked once from the records (standing.cpp); locked by caller but install
  void installStanding(httplib::Server &server);
  std::map<std::string, PartyShare> partyShares(int64_t book, bool customers, const std::vector<std::string> &only);
  json standingOf(int64_t book, bool customers, const std::string &name, const std::string &phone);
  json standingJson(PartyShare share, bool customers);

  // party cards and purchase payments (purchases.cpp)
  void installPurchases(httplib::Server &server);
  // The card already filed for this one (same name and type, phones agreeing
  // or either blank), or null; locked by caller.
  json vendorOnFile(int64_t shop, const json &body);
  // A distributor's bill number already on file for that distributor is refused; locked by caller.
  void guardPurchaseOnce(int64_t book, const json &doc);
  // parties, khata, loyalty and doctors' payouts (parties.cpp); the helpers are locked by caller
  void installParties(httplib::Server &server);
  // duplicate party cards merged and put back (merges.cpp)
  void installMerges(httplib::Server &server);
  std::vector<json> docsOf(int64_t shop, const char *coll);
  // One record's text, or 404 "There is no such <what> record."; locked by caller.
  std::string docText(int64_t book, const std::string &coll, const std::string &id, const std::string &what);
  json productDoc(int64_t book, const std::string &id); // null when the shop has no such medicine
  void storeDoc(int64_t shop, json &doc);
  json paymentsOfParty(int64_t shop, const httplib::Request &req);
  // money set against documents (allocations.cpp), locked by caller: a
  // voucher's allocations put on its bills and taken back off,
  void allocate(int64_t shop, json &payment);
  void unallocate(int64_t shop, const json &payment);
  // held advances a new bill spends,
  void spendHeld(int64_t shop, const json &invoice);
  // what a voucher set on a bill given back to it as the party's advance,
  void giveBackToVoucher(int64_t shop, const std::string &voucher, const std::string &billId, double amount);
  // a bill's collected part as its own POST/PUT may say it, against its
  // total once worked out, and given back when the bill is deleted,
  void keepCollected(int64_t book, json &bill, const json *was);
  void fitCollected(int64_t book, json &bill, const json *was);
  void fitAdvance(int64_t book, json &bill, const json *was);
  // what a correction gave back as the customer's advance, in words ('' for nothing), taken off the bill,
  static std::string saidOf(json &bill);
  // a bill with money set against it keeps its customer and stays on the khata,
  void guardHeldBill(int64_t book, const json &was, const json &now);
  // and a receipt set against bills keeps its party,
  void guardVoucherParty(const json &was, const json &now);
  void releaseBill(int64_t book, const json &bill);
  // a purchase's paid part the same way, the excess kept as the distributor's advance,
  void keepPurchasePaid(int64_t book, json &purchase, const json *was);
  void fitPurchasePaid(int64_t book, json &purchase, const json *was);
  void releasePurchase(int64_t book, json purchase);
  void keepAsAdvance(int64_t book, json &purchase, double excess);
  // a purchase a debit note stands against, neither corrected nor deleted,
  void guardNotedPurchase(int64_t book, const json &was, const json *now);
  // a debit note's money on the distributor's bills (its own purchase first)
  // and the rest held on the note's voucher as his advance, that voucher kept,
  void settleDebitNote(int64_t book, json &note, bool onBills);
  void holdNoteMoney(int64_t book, const json &note, double amount);
  void guardNoteVoucher(const json &voucher);
  // and payments logged on a purchase: on open days, never past what it owes.
  void guardPurchasePayments(int64_t book, const json &purchase, const json &legs, double before);
  void guardPaymentDay(int64_t book, const json &leg);

  // the double-entry books (postings.cpp, books.cpp); locked by caller but install
  void installBooks(httplib::Server &server);
  // A document's posting lines, written afresh (any old ones replaced), or taken away.
  void repost(int64_t book, const std::string &coll, const json &doc);
  void unpost(int64_t book, const std::string &id);
  // The document's row of what the voucher readings show of it.
  void putHead(int64_t book, const std::string &coll, const json &doc);
  // The business's closing day ("YYYY-MM-DD"), or empty while its books are open.
  std::string lockedDay(int64_t book);
  // Refuses a write whose document is dated, before or after it, on or before the closing day.
  void guardBooks(int64_t book, const std::string &coll, const json *was, const json *now);
  bool inClosedBooks(int64_t book, const std::string &coll, const json &doc);
  // Refuses a bill with a line charged above its batch's MRP (mrp.cpp); `was`,
  // the version on file, whose lines as they stand are not asked again;
  // `pastSales`, the import's bills, whose lines may name no medicine.
  // `products`: the bill's medicines by id, as read for its other checks.
  void guardMrp(int64_t book, const json &doc, const json *was, std::map<std::string, json> &products,
                bool pastSales = false);
  // A medicine of the shop read once for a bill's checks and kept in `read`
  // (null when the shop has no such medicine); locked by caller.
  const json &medicineOnce(int64_t book, const std::string &id, std::map<std::string, json> &read);
  // The one check of each kind of document (gate.cpp), called by every route
  // that writes it; `was`, the version on file, whose lines as they stand are
  // not asked again. Locked by caller.
  void guardDoc(int64_t book, const std::string &coll, json &doc, const json *was);
  // `pastSale`: a bill of sales made elsewhere, brought in by the import: its
  // total is its lines' amounts as the sheet gives them.
  void guardBill(int64_t book, json &doc, const json *was, bool pastSale = false);
  void guardBillFigures(json &doc, const json *was, bool pastSale, const json &settings);
  void guardGstHalves(int64_t book, json &doc, double tax);
  json settingsOf(int64_t book);
  void guardPurchase(json &doc, const json *was, const json &settings);
  // A purchase's supplier card, whether it came from another state, and its
  // GST filed by head accordingly (gate.cpp); locked by caller.
  json supplierCardOf(int64_t book, const json &doc);
  bool boughtFromAnotherState(int64_t book, const json &doc);
  void fileGstHeads(json &doc, bool inter);
  void guardKhataLine(const json &doc);
  void guardProduct(const json &product);
  // A correction keeps its bill number unless the one it names is free.
  void guardBillNumber(int64_t book, const json &was, json &doc);
  // A credit (debit) note never dated before the bill (purchase) it goes against.
  void guardNoteDay(const std::string &coll, const json &note, const std::string &againstColl, const json &against);
  bool blocksExpired(const json &settings);
  // A new record filed and posted. `dated`: a record without a day takes the
  // moment it is filed, and one dated inside closed books is refused.
  void fileDoc(int64_t book, const std::string &coll, json &doc, bool dated = false);
  // The record of `coll` filed before under the body's `clientRef`, or null: a send made twice files once.
  json filedByRef(int64_t book, const std::string &coll, const json &body);
  // A journal entry's document from a body checked against the chart, and the next entry's number.
  json journalDoc(int64_t book, const json &body);
  std::string nextJournalNo(int64_t book);
  // What moved through one money account, document by document, by day and
  // filing order: the very rows its balance on Cash & bank is added up from.
  std::vector<Movement> movementsOf(int64_t book, const std::string &account);
  json paymentsList(int64_t book, const httplib::Request &req);
  json expensesList(int64_t book, const httplib::Request &req);
  // the books read voucher by voucher (daybook.cpp)
  void installDaybook(httplib::Server &server);
  // the period's GST from the postings (gst.cpp)
  void installGst(httplib::Server &server);
  // The next number of a paper's series ("" or unknown: its main series), taken.
  std::string numberPaper(int64_t shop, const std::string &paper, const std::string &series);

  // a bank's statement against the books, and one account's statement (bank.cpp)
  void installBank(httplib::Server &server);
  // who owes, and is owed, for how long (ageing.cpp)
  void installAgeing(httplib::Server &server);
  // one ledger's vouchers and the parties' shares of debtors and creditors (ledgers.cpp)
  void installLedgers(httplib::Server &server);
  // health vouchers' addresses and the voucher service's stand-in pages (hubble.cpp)
  void installHubble(httplib::Server &server);

  // one medicine's history and the stock ledger under it (history.cpp)
  void installHistory(httplib::Server &server);
  // A medicine written: a change of its stock is kept in the ledger (locked by caller).
  void recordStock(int64_t book, const json *was, const json &doc, int64_t now);
  json itemHistory(int64_t book, const std::string &productId, const std::string &from, const std::string &to);

  // deleting all of a shop's data (reset.cpp)
  void installReset(httplib::Server &server);
  json resetRows(int64_t firm); // locked by caller

  // the national medicine list (master.cpp)
  void loadMaster();
  void installMaster(httplib::Server &server);

  // the bill reader's stand-in (billreader.cpp)
  void installReader(httplib::Server &server);

  // the online store, its orders and the storefront's checkout (store.cpp)
  void installStore(httplib::Server &server);
  // the store's record read and written whole; locked by caller (store_setup.cpp)
  json storeRecord(int64_t firm, std::string *id);
  json mustStoreRecord(int64_t firm, std::string *id);
  void storeWrite(int64_t firm, const std::string &coll, const std::string &id, json &doc, bool fresh);
  // A deleted medicine taken off the store's list and out of its categories.
  void productLeavesStore(int64_t firm, const std::string &productId);
  // the shelf of categories checked before it is filed; the settings a
  // "/store/setup" carries, put on the record (store_setup.cpp)
  void checkCategories(int64_t firm, const json &categories);
  void settingsInto(int64_t firm, json &store, const json &body);
  // customers, marketing, payments, pages and domain (store_setup.cpp)
  void installStoreSetup(httplib::Server &server);
  // coupons, and what the checkout takes off and charges (store_coupons.cpp)
  void installStoreCoupons(httplib::Server &server);
  json couponFor(int64_t firm, const std::string &code, double goods); // {code, discount, id}
  void couponUsed(int64_t firm, const std::string &id);
  void couponGivenBack(int64_t firm, json &order);
  // a delivered order's bill taken back or returned, and the shelf moves of
  // its lines; locked by caller (store_orders.cpp)
  void guardStoreBill(int64_t book, const std::string &billId);
  // a bill with a credit note against it is neither deleted (`now` null) nor
  // corrected; locked by caller (returns.cpp)
  void guardNotedBill(int64_t book, const std::string &billId, const json *now);
  json unfileStoreBill(int64_t firm, json &order);
  json returnStoreBill(int64_t firm, json &order, const std::string &reason);
  // what an order's bill says now, for the console; null without one
  json orderBill(int64_t firm, const json &order);
  json putBackBill(int64_t firm, const json &bill, const std::string &ref);
  // A medicine whose stock moved, written with the move's reference first on its list.
  json shelfWritten(int64_t firm, const std::string &id, json &product, const std::string &ref);
  // A medicine's stock moved for one document, under the key that files it
  // (stock_moves.cpp): the body's `stockFor` ({coll, id, move}, or a list of
  // them) as a list, or null when it names none; and the moves checked against
  // their documents and taken off the body, answering false when every one was
  // already made (locked by caller).
  json stockForOf(const httplib::Request &req);
  bool guardDocMove(const Session &s, int64_t book, const json &moveFor, json &body, const json &was);
  void guardOwnMove(const Session &s, int64_t book, const std::string &coll, const std::string &id);
  void noteFiler(int64_t book, const std::string &coll, const std::string &id, const Session &s);
  void noteGoneDoc(int64_t book, const std::string &coll, const std::string &id, const json &doc);
  // a delivered order's picks (or a batch-less medicine's quantity) lowered on
  // the shelf, answering the medicines written, and the bill its delivery
  // files, as the counter would (store_picks.cpp); locked by caller
  json shelveOrder(int64_t firm, const json &order, const std::string &ref);
  json storeBill(int64_t firm, const json &order);
  // shipping and its courier's test mode (store_shipping.cpp)
  void installStoreShipping(httplib::Server &server);
  // the store's design studio: themes, pictures, design, banners, home rows, branding (store_design.cpp)
  void installStoreDesign(httplib::Server &server);
  // the public doors (store_doors.cpp): the indexes they find a store, a
  // rider and a session by; the store at an address; and each door's
  // limit per phone and per store, counting this use. Locked by caller.
  void storeIndexes();
  json storeAt(const std::string &slug, int64_t *firm);
  void doorLimit(const std::string &door, int64_t firm, const std::string &from, const std::string &phone);

  // page files (web.cpp)
  void serveWeb(const httplib::Request &req, httplib::Response &res);

  Db &db_;
  Config cfg_;
  Console &console_;
  int port_ = 0;
};

// The request's JSON body: an object, or a 400 refusal.
json bodyObject(const httplib::Request &req);
void sendJson(httplib::Response &res, int status, const json &body);
void sendRaw(httplib::Response &res, int status, std::string body);
json refusalBody(const Refusal &r);
// The lock record as a login other than the owner's reads it: what it guards,
// never its hash or salt; null when no lock counts (lock.cpp).
json lockSwitches(const json &rec);

} // namespace svc
