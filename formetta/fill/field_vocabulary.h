// The keyword table of one fill run: for every field keyword a form may use
// (PATIENTA, REFDOCPHONE, ...) the value computed from the patient row, the
// provider and doctors, the clinic file, the pharmacy and the clock. The
// appointment keywords (APTTYPE, APTTIME) are not in it; the fill pass handles
// them.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "formetta/fill/fill_sources.h"
#include "formetta/startup/error_report.h"
#include "formetta/startup/runtime.h"
#include "formetta/startup/shared_routines.h"

namespace formetta::fill {

// Rows 0..500; row r holds keyword and value; row 0 is not used.
inline constexpr int kFieldTableRows = 501;
// The fill pass scans rows 1 to this limit (row 42 stays empty).
inline constexpr int kFieldScanLimit = 64;

struct FieldRow {
    std::string keyword;
    std::string value;
};

using FieldTable = std::array<FieldRow, kFieldTableRows>;

// Abbreviated month name (1..12) in the user's language.
using MonthNames = std::function<std::string(int month)>;
// "Jan" .. "Dec".
std::string englishMonthAbbreviation(int month);

struct VocabularyContext {
    std::string DateFormat;  // "DD Mmm, YYYY" or "Mmm DD, YYYY"
    bool QuendalMode = false;
    startup::LocalTime now;  // today and the time of day
    MonthNames monthNames = englishMonthAbbreviation;
};

// Formats a date with a pattern made of YYYY (four-digit year), Mmm
// (abbreviated month name), MM (two-digit month) and DD (two-digit day); any
// other character is copied.
std::string formatDate(const startup::CalendarDate& date, const std::string& pattern,
                       const MonthNames& monthNames);

// "HH:MM AM" / "HH:MM PM" on a 12-hour clock (midnight is 12:MM AM).
std::string timeOfDayText(const startup::LocalTime& now);

// A date field's value as a date: text of the form YYYY-MM-DD (a time part
// after it is ignored) or YYYY/MM/DD. nullopt for anything else.
std::optional<startup::CalendarDate> dateFromValue(const data::Value& value);

// Builds the table: repositions the patient, computes the values, stores the
// rows (the clinic rows from `clinic`, read earlier by the fill pass),
// normalises the keywords and applies the provider replacement. A field that
// cannot be read is reported through `proc` (the fill pass's forms) and its
// value stays empty.
FieldTable BuildFieldTable(FillSources& sources, const ClinicValues& clinic,
                           const VocabularyContext& context, startup::Procedure& proc);

// The row of the first non-empty keyword equal to `key` among rows 1..limit, or
// 0 when there is none.
int findKeywordRow(const FieldTable& table, const std::string& key,
                   int limit = kFieldScanLimit);

}  // namespace formetta::fill
