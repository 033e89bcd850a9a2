#include <algorithm>

#include "formetta/data/file_lookup.h"
#include "formetta/data/sql_server.h"

namespace formetta::data {
namespace {


std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

RecordSet::RecordSet(std::vector<std::string> columns, std::vector<std::vector<Value>> rows)
    : columns_(std::move(columns)), rows_(std::move(rows)), open_(true) {}

void RecordSet::close() {
    columns_.clear();
    rows_.clear();
    position_ = 0;
    open_ = false;
}

DbStatus RecordSet::moveFirst() {
    if (!open_) {
        return DbStatus{kErrObjectInvalid, "Operation is not allowed when the object is closed."};
    }
    position_ = 0;
    return DbStatus::success();
}

DbStatus RecordSet::moveNext() {
    if (!open_) {
        return DbStatus{kErrObjectInvalid, "Operation is not allowed when the object is closed."};
    }
    if (eof()) {
        return DbStatus{kErrNoCurrentRecord, "Either BOF or EOF is True, or the current record "
                                             "has been deleted."};
    }
    ++position_;
    return DbStatus::success();
}

FieldRead RecordSet::field(std::string_view name) const {
    if (!open_) {
        return {Value(), DbStatus{kErrObjectInvalid,
                                  "Operation is not allowed when the object is closed."}};
    }
    const auto it = std::find_if(columns_.begin(), columns_.end(),
                                 [&](const std::string& c) { return equalNoCase(c, name); });
    if (it == columns_.end()) {
        return {Value(), DbStatus{kErrFieldNotFound, "Item cannot be found in the collection "
                                                     "corresponding to the requested name or "
                                                     "ordinal."}};
    }
    if (eof()) {
        return {Value(), DbStatus{kErrNoCurrentRecord, "Either BOF or EOF is True, or the "
                                                       "current record has been deleted."}};
    }
    const auto col = static_cast<std::size_t>(it - columns_.begin());
    const auto& row = rows_[position_];
    return {col < row.size() ? row[col] : Value(), DbStatus::success()};
}

std::vector<std::string> connectionSecrets(std::string_view text) {
    // Items are "key=value" separated by ";"; a value may be wrapped in braces
    // and then contain ";" (a "}" inside is written "}}").
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto eq = text.find('=', i);
        if (eq == std::string_view::npos) {
            break;
        }
        const std::string_view key = trimmed(text.substr(i, eq - i));
        std::size_t j = eq + 1;
        std::string value;
        while (j < text.size() && text[j] == ' ') ++j;
        if (j < text.size() && text[j] == '{') {
            ++j;
            while (j < text.size()) {
                if (text[j] == '}') {
                    if (j + 1 < text.size() && text[j + 1] == '}') {
                        value += '}';
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                value += text[j++];
            }
            const auto semi = text.find(';', j);
            i = semi == std::string_view::npos ? text.size() : semi + 1;
        } else {
            const auto semi = text.find(';', j);
            const std::size_t end = semi == std::string_view::npos ? text.size() : semi;
            value = std::string(trimmed(text.substr(j, end - j)));
            i = end + 1;
        }
        if ((equalNoCase(key, "PWD") || equalNoCase(key, "Password")) && !value.empty()) {
            out.push_back(value);
        }
    }
    return out;
}

}  // namespace formetta::data
