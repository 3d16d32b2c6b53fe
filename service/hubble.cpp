// Health vouchers: the signed-in address of a brand's page on the voucher
// service, and stand-ins for those pages. The voucher service cannot be
// reached from here, so its pages are played by small ones of our own on the
// program's default live prefix ("/hubble/"): each names the brand (or the
// shop's own vouchers) and the shop, and carries what the program's voucher
// window must handle: a payment app's link, a link to another page and a
// pop-up. Each page says it was shown (GET "/hubble/seen" reads the last
// ones), so a test sees what the window loaded and what it kept from it.
#include "service.hpp"
#include "util.hpp"

#include <deque>

namespace svc {

namespace {

struct Brand {
  const char *id;
  const char *name;
};

// The voucher service's own brand ids.
constexpr Brand kBrands[] = {
    {"25DEYO6H0K4AN55MIXXRGXL1XZ", "Auric"},
    {"01HGDE4MT5CVDQ7983ZHX2SEYR", "Veridicus"},
    {"01HCX1A9PF3F76726D5VH812M8", "Healthians"},
    {"01JHJ4EXWZVNHEBNCE6G8BA8WH", "Mediwheel"},
    {"01HKYV7HA7X37K6S0KM0QCJD8S", "Finusmart"},
    {"01KEKYE0TFK2Y9RVCETHCZJG2S", "Apollo Diagnostics"},
    {"01H846XCZRZYTKA39N1BPZ3WDW", "Apollo"},
    {"01HYN76DED5Z52MZH16HBSC202", "NU Ayurveda"},
    {"01HYNABX4VKB0H5K6WJDC3R12R", "Vitamin Haat"},
    {"01KZKQNT3DYD8WAHR9HQ2FWQFK", "What's Up Wellness"},
    {"01H843KZF8M0EJ01TBAN5FCNKG", "Netmeds"},
    {"01HGDE4J1TXBYNAPHT2P2WK802", "myUpchar Medicines"},
};

const Brand *brandOf(const std::string &id) {
  for (const auto &b : kBrands)
    if (id == b.id)
      return &b;
  return nullptr;
}

std::string queryText(const std::string &text) {
  static const char *hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string html(const std::string &text) {
  std::string out;
  for (char c : text) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    case '\'': out += "&#39;"; break;
    default: out += c;
    }
  }
  return out;
}

// Each load says where it is and whether the program's page API reached it;
// a key pressed says the page is still the one loaded (nothing took it away).
const char *kReport = R"(<script>
(() => {
  const tell = (what) => { new Image().src = '/hubble/seen?what=' + encodeURIComponent(what) + '&href=' + encodeURIComponent(location.href)
    + '&native=' + (typeof Native) + '&handler=' + !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.nurvo); };
  tell('load');
  addEventListener('keydown', (e) => { if (e.key === 's') tell('still'); });
})();
</script>)";

std::string page(const std::string &title, const std::string &body) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + html(title) +
         "</title></head><body style=\"font:15px sans-serif;margin:24px\">" + body + kReport + "</body></html>";
}

// Links in the order Tab reaches them.
std::string voucherPage(const std::string &heading, const std::string &shop) {
  return page(heading,
              "<h1>" + html(heading) + "</h1><p>Signed in for " + html(shop) + "</p>"
              "<p><a id=\"pay\" href=\"upi://pay?pa=vouchers@hubble&amp;am=500\">Pay ₹500 with a UPI app</a></p>"
              "<p><a id=\"file\" href=\"file:///etc/hostname\">This computer's file</a></p>"
              "<p><a id=\"next\" href=\"/hubble/next\">Choose an amount</a></p>"
              "<p><a id=\"popup\" href=\"/hubble/popup\" target=\"_blank\">Terms (a window of their own)</a></p>");
}

} // namespace

void Service::installHubble(httplib::Server &server) {
  static std::mutex seenMutex;
  static std::deque<json> seen;

  // No body is sent, but the common rules still want a JSON request.
  post(server, "/api/hubble/init", guarded([this](const httplib::Request &req, httplib::Response &res) {
    Session s = session(req);
    requireKey(s, "settings");
    const std::string route = req.get_param_value("route"), brandId = req.get_param_value("brandId");
    std::string shop;
    {
      std::lock_guard<std::mutex> lock(db_.mutex());
      shop = ownerUser(s.shop).value("shopName", "");
    }
    std::string path;
    if (route == "brand") {
      if (!brandOf(brandId))
        refuse(400, "The voucher service has no brand \"" + brandId + "\".", "BAD_BRAND");
      path = "brand?brandId=" + queryText(brandId);
    } else if (route == "transactions") {
      path = "transactions?";
    } else {
      refuse(400, "The voucher service opens a brand or the shop's own vouchers, not \"" + route + "\".", "BAD_ROUTE");
    }
    if (path.back() != '?')
      path += '&';
    path += "shop=" + queryText(shop);
    sendJson(res, 200, {{"sdkUrl", "http://" + req.get_header_value("Host") + "/hubble/" + path}});
  }));

  auto sendPage = [](httplib::Response &res, const std::string &text) {
    res.status = 200;
    res.set_header("Cache-Control", "no-store");
    res.set_content(text, "text/html; charset=utf-8");
  };
  server.Get("/hubble/brand", [sendPage](const httplib::Request &req, httplib::Response &res) {
    const Brand *b = brandOf(req.get_param_value("brandId"));
    if (!b) {
      sendPage(res, page("Hubble", "<h1>No such brand</h1>"));
      res.status = 404;
      return;
    }
    sendPage(res, voucherPage(std::string(b->name) + " vouchers", req.get_param_value("shop")));
  });
  server.Get("/hubble/transactions", [sendPage](const httplib::Request &req, httplib::Response &res) {
    sendPage(res, voucherPage("Your vouchers", req.get_param_value("shop")));
  });
  server.Get("/hubble/next", [sendPage](const httplib::Request &, httplib::Response &res) {
    sendPage(res, page("Choose an amount", "<h1>Choose an amount</h1><p>₹500 · ₹1,000 · ₹2,000</p>"));
  });
  server.Get("/hubble/popup", [sendPage](const httplib::Request &, httplib::Response &res) {
    sendPage(res, page("Terms", "<h1>Terms</h1><p>Vouchers are not refundable.</p>"
                                "<p><a id=\"close\" href=\"#\" onclick=\"window.close()\">Close</a></p>"));
  });

  server.Get("/hubble/seen", [](const httplib::Request &req, httplib::Response &res) {
    std::lock_guard<std::mutex> lock(seenMutex);
    if (req.has_param("what")) {
      json r = json::object();
      for (const char *key : {"what", "href", "native", "handler"})
        r[key] = req.get_param_value(key);
      seen.push_back(std::move(r));
      while (seen.size() > 100)
        seen.pop_front();
      res.status = 204;
      return;
    }
    sendJson(res, 200, json(seen));
  });
}

} // namespace svc
