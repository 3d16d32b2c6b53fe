// Which batches an online order takes, at what rate, and what its bill comes
// to, as the counter would have it (store_picks.cpp).
#pragma once

#include "service.hpp"

#include <vector>

namespace svc::store {

// This month in the shop's calendar (India), numbered as expiryKey numbers months.
int monthNow();
// A batch past its expiry month, as the counter judges one; an unreadable expiry is not.
bool expiredBatch(const json &batch, int month);

// One line of a checkout: the medicine as it is on the shelf, and how many.
struct Wanted {
  json product;
  double qty;
};
// The order's lines, each with its picks and its rate; `goods` is what they come to.
json pickLines(const std::vector<Wanted> &wanted, int month, double &goods);

// The online price the store's editor sends for a medicine: 0 (the counter
// price) up to the highest MRP among its batches (a medicine kept without
// batches: its own MRP), to the paisa; anything else is refused.
double onlinePriceOf(const json &body, const json &product);

// A bill's figures worked out as the counter works them: the goods' taxable
// value and GST after the discount, and the charges carrying the goods' own rate.
struct Figures {
  double goodsTaxable = 0, goodsTax = 0, chargeTaxable = 0, chargeTax = 0, discount = 0;
};
Figures figuresOf(const json &items, double discount, double charges);
// A filed bill's figures as its paper states them: the whole bill's taxable
// value and GST as filed, and how the goods and the delivery share them.
json paperFigures(const json &bill);

} // namespace svc::store
