#include "formetta/data/jet_values.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace formetta::data {

std::string jetDateText(double days) {
    auto day = static_cast<std::int64_t>(std::trunc(days));
    auto seconds = static_cast<std::int64_t>(std::llround(std::fabs(days - std::trunc(days)) * 86400.0));
    if (seconds >= 86400) {
        seconds -= 86400;
        day += 1;
    }
    // Days since 1970-01-01, then the civil date (proleptic Gregorian calendar).
    std::int64_t z = day - 25569 + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
    char buf[48];
    int n = std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(y),
                          static_cast<long long>(m), static_cast<long long>(d));
    std::string out(buf, static_cast<std::size_t>(n));
    if (seconds != 0) {
        n = std::snprintf(buf, sizeof buf, " %02lld:%02lld", static_cast<long long>(seconds / 3600),
                          static_cast<long long>(seconds / 60 % 60));
        out.append(buf, static_cast<std::size_t>(n));
        if (seconds % 60 != 0) {
            n = std::snprintf(buf, sizeof buf, ":%02lld", static_cast<long long>(seconds % 60));
            out.append(buf, static_cast<std::size_t>(n));
        }
    }
    return out;
}

namespace {

// Folds ASCII and Latin-1 capital letters (UTF-8) to small ones.
std::string foldCase(std::string_view s) {
    std::string out(s);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c + 32);
        } else if (c == 0xC3 && i + 1 < out.size()) {
            const auto n = static_cast<unsigned char>(out[i + 1]);
            if (n >= 0x80 && n <= 0x9E && n != 0x97) out[i + 1] = static_cast<char>(n + 32);
            ++i;
        }
    }
    return out;
}

bool isNumeric(const Value& v) { return v.isInteger() || v.isReal(); }

}  // namespace

int compareJetValues(const Value& a, const Value& b) {
    if (a.isNull() || b.isNull()) return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    if (isNumeric(a) && isNumeric(b)) {
        if (a.isInteger() && b.isInteger()) {
            const auto x = *a.toInteger();
            const auto y = *b.toInteger();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        const double x = *a.toNumber();
        const double y = *b.toNumber();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (isNumeric(a) != isNumeric(b)) return isNumeric(a) ? -1 : 1;
    const std::string x = a.isText() ? foldCase(a.toText()) : a.toText();
    const std::string y = b.isText() ? foldCase(b.toText()) : b.toText();
    const int c = x.compare(y);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace formetta::data
