// Field values of the database engine and their text and number forms.
#include "formetta/data/db_engine.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

namespace formetta::data {

Value Value::integer(std::int64_t v) {
    Value r;
    r.v_ = v;
    return r;
}

Value Value::real(double v) {
    Value r;
    r.v_ = v;
    return r;
}

Value Value::text(std::string v) {
    Value r;
    r.v_ = Text{std::move(v)};
    return r;
}

Value Value::blob(std::string bytes) {
    Value r;
    r.v_ = Blob{std::move(bytes)};
    return r;
}

std::string Value::toText() const {
    if (const auto* i = std::get_if<std::int64_t>(&v_)) {
        return std::to_string(*i);
    }
    if (const auto* d = std::get_if<double>(&v_)) {
        std::array<char, 64> buf{};
        auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), *d);
        if (ec != std::errc()) {
            return {};
        }
        return std::string(buf.data(), end);
    }
    if (const auto* t = std::get_if<Text>(&v_)) {
        return t->s;
    }
    if (const auto* b = std::get_if<Blob>(&v_)) {
        return b->s;
    }
    return {};
}

std::optional<double> Value::toNumber() const {
    if (const auto* i = std::get_if<std::int64_t>(&v_)) {
        return static_cast<double>(*i);
    }
    if (const auto* d = std::get_if<double>(&v_)) {
        return *d;
    }
    const auto* t = std::get_if<Text>(&v_);
    if (t == nullptr) {
        return std::nullopt;
    }
    std::string_view s = t->s;
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
    }
    if (s.empty()) {
        return std::nullopt;
    }
    double out = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out,
                                     std::chars_format::fixed);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(out)) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::int64_t> Value::toInteger() const {
    if (const auto* i = std::get_if<std::int64_t>(&v_)) {
        return *i;
    }
    if (const auto* d = std::get_if<double>(&v_)) {
        // The range check keeps the conversion defined: 2^63 is exact in a double.
        if (std::trunc(*d) == *d && *d >= -9223372036854775808.0 && *d < 9223372036854775808.0) {
            return static_cast<std::int64_t>(*d);
        }
        return std::nullopt;
    }
    const auto* t = std::get_if<Text>(&v_);
    if (t == nullptr) {
        return std::nullopt;
    }
    std::string_view s = t->s;
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
    }
    std::int64_t out = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return out;
}

std::optional<SeekComparison> seekComparisonFromText(std::string_view text) {
    if (text == "=") return SeekComparison::Equal;
    if (text == ">=") return SeekComparison::GreaterOrEqual;
    if (text == ">") return SeekComparison::Greater;
    if (text == "<=") return SeekComparison::LessOrEqual;
    if (text == "<") return SeekComparison::Less;
    return std::nullopt;
}

}  // namespace formetta::data
