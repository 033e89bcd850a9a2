// Values of Access (Jet) files as the clinic code sees them: the text of a
// Date/Time value, and the order the Access engine compares values in.
#pragma once

#include <string>

#include "formetta/data/db_engine.h"

namespace formetta::data {

// The text of an Access date/time value (days since 1899-12-30, the time of
// day as the fraction; before that day the fraction still counts forward):
// "YYYY-MM-DD", then " HH:MM" when there is a time of day and ":SS" when that
// has seconds.
std::string jetDateText(double days);

// Index order of two values of one column: null first, numbers by value, text
// without regard to letter case (ASCII and Latin-1 letters), bytes as bytes;
// numbers before text. Negative, zero or positive.
int compareJetValues(const Value& a, const Value& b);

}  // namespace formetta::data
