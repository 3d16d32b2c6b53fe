// The voucher service's own window: which addresses it opens, which links
// inside it go nowhere, and the command that opens it.
#pragma once

#include <string>

#include "framework/app.h"

namespace nurvo::host {

// "" when url may open in the window; else the sentence the command fails
// with. The prefixes are compared byte for byte on the text as received; an
// empty prefix matches nothing.
std::string voucher_address_problem(const std::string& url, const std::string& live, const std::string& test);

// Whether a page of the window (or one of its pop-ups) may go to uri:
// payment apps' links, local files and the program's own pages never load.
bool voucher_navigation_allowed(const std::string& uri);

// open_vouchers {url}: the window "vouchers" on url, made or reused.
void open_vouchers(fw::App& app, fw::CommandMessage& m);

// vouchers_shown {} → whether the window "vouchers" is open: a payment may be
// under way there, so the update asks before the restart closes it.
void vouchers_shown(fw::App& app, fw::CommandMessage& m);

} // namespace nurvo::host
