#include "formetta/data/connection_text.h"

#include <optional>

namespace formetta::data {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    }
    return true;
}

// Keyword characters: letters, digits and the few marks drivers use in names.
bool isKeywordChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '-' || c == '.' || c == ' ';
}

struct Item {
    std::string key;
    std::string value;
};

ConnectionTextCheck refused(std::string reason) {
    ConnectionTextCheck out;
    out.reason = std::move(reason);
    return out;
}

// Splits "key=value;key={va;lue};..." ("}}" inside braces is one "}").
// An item that is not of that shape refuses the whole text.
std::optional<std::vector<Item>> parseItems(std::string_view text, std::string& reason) {
    std::vector<Item> items;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t semi = text.find(';', i);
        const std::size_t eq = text.find('=', i);
        if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
            const std::size_t end = semi == std::string_view::npos ? text.size() : semi;
            if (!trimmed(text.substr(i, end - i)).empty()) {
                reason = "an item of the connection text is not of the form keyword=value";
                return std::nullopt;
            }
            i = end + 1;
            continue;
        }
        Item item;
        item.key = std::string(trimmed(text.substr(i, eq - i)));
        std::size_t j = eq + 1;
        while (j < text.size() && isBlank(text[j])) ++j;
        if (j < text.size() && text[j] == '{') {
            bool closed = false;
            for (++j; j < text.size(); ++j) {
                if (text[j] == '}') {
                    if (j + 1 < text.size() && text[j + 1] == '}') {
                        item.value += '}';
                        ++j;
                        continue;
                    }
                    closed = true;
                    ++j;
                    break;
                }
                item.value += text[j];
            }
            while (j < text.size() && isBlank(text[j])) ++j;
            if (!closed || (j < text.size() && text[j] != ';')) {
                reason = "a braced value of the connection text is not closed before the next item";
                return std::nullopt;
            }
            i = j + 1;
        } else {
            const std::size_t end = semi == std::string_view::npos ? text.size() : semi;
            item.value = std::string(trimmed(text.substr(j, end - j)));
            i = end + 1;
        }
        items.push_back(std::move(item));
    }
    return items;
}

// The value as the rebuilt text carries it: plain where it cannot be misread,
// else in braces. A value that would need braces and holds "}" is not passed
// on, since drivers disagree on how a "}" inside braces is written.
std::optional<std::string> quotedValue(const std::string& v) {
    const bool needsBraces = v.find(';') != std::string::npos ||
                             (!v.empty() && (v.front() == '{' || isBlank(v.front()) ||
                                             isBlank(v.back())));
    if (!needsBraces) return v;
    if (v.find('}') != std::string::npos) return std::nullopt;
    return "{" + v + "}";
}

}  // namespace

ConnectionTextCheck checkConnectionText(std::string_view text,
                                        const std::vector<std::string>& registeredDrivers) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            return refused("the connection text holds a control character");
        }
    }
    std::string reason;
    const auto items = parseItems(text, reason);
    if (!items) return refused(reason);

    const Item* dsn = nullptr;
    const Item* driver = nullptr;
    for (const Item& item : *items) {
        if (item.key.empty()) return refused("an item of the connection text has no keyword");
        for (const char c : item.key) {
            if (!isKeywordChar(c)) {
                return refused("the keyword \"" + item.key + "\" of the connection text is not a plain name");
            }
        }
        // Keywords with which the driver manager reads or writes a file.
        if (equalNoCase(item.key, "FILEDSN") || equalNoCase(item.key, "SAVEFILE")) {
            return refused("the connection text may not name a file (" + item.key + "=)");
        }
        const Item** slot = equalNoCase(item.key, "DSN")      ? &dsn
                            : equalNoCase(item.key, "DRIVER") ? &driver
                                                              : nullptr;
        if (slot) {
            if (*slot) return refused("the connection text names " + item.key + "= twice");
            *slot = &item;
        }
    }
    if (dsn && driver) {
        return refused("the connection text names both a data source (DSN=) and a driver (Driver=)");
    }
    if (!dsn && !driver) {
        return refused("the connection text names neither a data source (DSN=) nor a driver (Driver=)");
    }

    std::string registeredName;
    if (dsn) {
        if (dsn->value.empty() || dsn->value.find_first_of("/\\[]") != std::string::npos) {
            return refused("the data source name of the connection text is not a plain name");
        }
    } else {
        if (driver->value.find_first_of("/\\") != std::string::npos) {
            return refused("the connection text names a driver by a path; name a driver of the "
                           "system's driver list instead");
        }
        for (const std::string& name : registeredDrivers) {
            if (!driver->value.empty() && equalNoCase(name, driver->value)) {
                registeredName = name;
                break;
            }
        }
        if (registeredName.empty()) {
            return refused("the driver \"" + driver->value +
                           "\" of the connection text is not in the system's driver list");
        }
    }

    ConnectionTextCheck out;
    for (const Item& item : *items) {
        const bool isDriver = &item == driver;
        const auto value = quotedValue(isDriver ? registeredName : item.value);
        if (!value) {
            return refused("the value of " + item.key + "= holds both \";\" and \"}\"");
        }
        out.text += item.key + "=" + *value + ";";
    }
    out.accepted = true;
    return out;
}

}  // namespace formetta::data
