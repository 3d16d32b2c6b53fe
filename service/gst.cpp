// The shop's GST for a period, read off the books' postings: the tax on the
// bills less the credit notes, against the credit on purchases (less the
// debit notes, and by head) and on expenses.
#include "books.hpp"
#include "service.hpp"
#include "util.hpp"

namespace svc {

void Service::installGst(httplib::Server &server) {
  server.Get("/api/accounting/gst-summary", guarded([this](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "reports");
    std::string from = req.get_param_value("startDate"), to = req.get_param_value("endDate");
    for (auto *d : {&from, &to})
      if (!d->empty() && !books::isDay(*d))
        refuseFields("\"startDate\" and \"endDate\" are days (YYYY-MM-DD).",
                     {{"startDate", "\"startDate\" and \"endDate\" are days (YYYY-MM-DD)."}});
    std::lock_guard<std::mutex> lock(db_.mutex());
    // Per collection: the GST ledgers' two sides, and how many documents touched them.
    Stmt q(db_.raw(), "SELECT coll, ledger, SUM(debit), SUM(credit), COUNT(DISTINCT doc) FROM postings "
                      "WHERE shop = ? AND day >= ? AND day <= ? AND ledger IN ('gst-out', 'gst-in') "
                      "AND coll IN ('invoices', 'credit-notes', 'purchases', 'debit-notes', 'expenses') "
                      "GROUP BY coll, ledger");
    q.bind(1, s.firm).bind(2, from).bind(3, to.empty() ? "9999-12-31" : to);
    int64_t billed = 0, returned = 0, bought = 0, sentBack = 0, spent = 0, expenses = 0;
    while (q.step()) {
      std::string coll = q.text(0), ledger = q.text(1);
      int64_t dr = q.integer(2), cr = q.integer(3);
      if (coll == "invoices" && ledger == "gst-out") billed = cr - dr;
      else if (coll == "purchases" && ledger == "gst-in") bought = dr - cr;
      else if (coll == "debit-notes" && ledger == "gst-in") sentBack = cr - dr;
      else if (coll == "expenses" && ledger == "gst-in") { spent = dr - cr; expenses = q.integer(4); }
      else if (coll == "credit-notes" && ledger == "gst-out") returned = dr - cr;
    }
    // Every credit note of the period counts, whether or not it carried tax.
    Stmt n(db_.raw(), "SELECT COUNT(DISTINCT doc) FROM postings WHERE shop = ? AND coll = 'credit-notes' "
                      "AND day >= ? AND day <= ?");
    n.bind(1, s.firm).bind(2, from).bind(3, to.empty() ? "9999-12-31" : to);
    int64_t notes = n.step() ? n.integer(0) : 0;
    const int64_t output = billed - returned, purchase = bought - sentBack, input = purchase + spent;
    // The purchases' credit by head, less what went back by debit note. A
    // document filed before its heads were kept counts as bought within the state.
    int64_t igst = 0, cgst = 0, sgst = 0;
    {
      Stmt h(db_.raw(), "SELECT coll, ledger, SUM(debit) - SUM(credit) FROM postings WHERE shop = ? AND day >= ? "
                        "AND day <= ? AND ledger IN ('memo:gst-in:igst', 'memo:gst-in:cgst', 'memo:gst-in:sgst') "
                        "AND coll IN ('purchases', 'debit-notes') GROUP BY coll, ledger");
      h.bind(1, s.firm).bind(2, from).bind(3, to.empty() ? "9999-12-31" : to);
      while (h.step()) {
        const std::string ledger = h.text(1);
        (ledger == "memo:gst-in:igst" ? igst : ledger == "memo:gst-in:cgst" ? cgst : sgst) += h.integer(2);
      }
      const int64_t unsplit = purchase - igst - cgst - sgst;
      const int64_t half = unsplit >= 0 ? (unsplit + 1) / 2 : -((-unsplit) / 2);
      cgst += half;
      sgst += unsplit - half;
    }
    auto r = [](int64_t c) { return books::rupees(c); };
    sendJson(res, 200, {{"success", true},
                        {"gst", {{"outputGst", r(output)}, {"outputGstBilled", r(billed)}, {"salesReturnGst", r(returned)},
                                 {"salesReturnCount", notes}, {"purchaseGst", r(purchase)},
                                 {"purchaseGstBilled", r(bought)}, {"purchaseReturnGst", r(sentBack)},
                                 {"purchaseIgst", r(igst)}, {"purchaseCgst", r(cgst)}, {"purchaseSgst", r(sgst)},
                                 {"expenseGst", r(spent)}, {"expenseCount", expenses}, {"inputGst", r(input)},
                                 {"netPayable", r(output - input)}}}});
  }));
}

} // namespace svc
