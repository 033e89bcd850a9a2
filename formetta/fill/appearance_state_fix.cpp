#include "formetta/fill/appearance_state_fix.h"

#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace formetta::fill {

namespace {

bool isWhite(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}
bool isDelimiter(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}
bool isRegular(char c) { return !isWhite(c) && !isDelimiter(c); }

enum class Tok { End, DictOpen, DictClose, ArrayOpen, ArrayClose, Name, String, Word, Other };

struct Token {
    Tok kind = Tok::End;
    std::size_t start = 0;
    std::size_t end = 0;  // one past the last byte
    std::string_view text;
};

// A scanner over the file's bytes that knows just enough PDF syntax to walk
// objects: strings (with nesting and escapes) and comments are skipped whole,
// so a value that happens to read "/AS /N" inside them is never touched.
class Scanner {
public:
    explicit Scanner(std::string_view s) : s_(s) {}

    std::size_t pos() const { return pos_; }
    void seek(std::size_t p) { pos_ = p; }

    Token next() {
        skipWhiteAndComments();
        Token t;
        t.start = pos_;
        if (pos_ >= s_.size()) {
            t.end = pos_;
            return t;
        }
        const char c = s_[pos_];
        if (c == '<' && peek(1) == '<') {
            pos_ += 2;
            t.kind = Tok::DictOpen;
        } else if (c == '>' && peek(1) == '>') {
            pos_ += 2;
            t.kind = Tok::DictClose;
        } else if (c == '[') {
            ++pos_;
            t.kind = Tok::ArrayOpen;
        } else if (c == ']') {
            ++pos_;
            t.kind = Tok::ArrayClose;
        } else if (c == '(') {
            skipLiteralString();
            t.kind = Tok::String;
        } else if (c == '<') {
            const auto close = s_.find('>', pos_);
            pos_ = close == std::string_view::npos ? s_.size() : close + 1;
            t.kind = Tok::String;
        } else if (c == '/') {
            ++pos_;
            while (pos_ < s_.size() && isRegular(s_[pos_])) ++pos_;
            t.kind = Tok::Name;
        } else if (isRegular(c)) {
            while (pos_ < s_.size() && isRegular(s_[pos_])) ++pos_;
            t.kind = Tok::Word;
        } else {
            ++pos_;  // a stray ')', '>', '{' or '}'
            t.kind = Tok::Other;
        }
        t.end = pos_;
        t.text = s_.substr(t.start, t.end - t.start);
        return t;
    }

private:
    char peek(std::size_t ahead) const {
        return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0';
    }
    void skipWhiteAndComments() {
        while (pos_ < s_.size()) {
            if (isWhite(s_[pos_])) {
                ++pos_;
            } else if (s_[pos_] == '%') {
                while (pos_ < s_.size() && s_[pos_] != '\n' && s_[pos_] != '\r') ++pos_;
            } else {
                return;
            }
        }
    }
    void skipLiteralString() {
        int depth = 0;
        while (pos_ < s_.size()) {
            const char c = s_[pos_++];
            if (c == '\\') {
                ++pos_;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')') {
                if (--depth == 0) return;
            }
        }
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

std::optional<long> wholeNumber(std::string_view text) {
    if (text.empty() || text.size() > 10) return std::nullopt;
    long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

// A parsed value: what the fix needs to know about it.
struct Value {
    enum class Kind { Dict, Ref, Number, Other } kind = Kind::Other;
    std::size_t end = 0;
    long number = 0;  // the object number of a Ref, the value of a Number
    struct Entry {
        std::string key;
        std::size_t keyStart = 0;
        Value* value = nullptr;
    };
    std::vector<Entry> entries;  // of a Dict
    std::vector<std::unique_ptr<Value>> owned;

    const Value* find(std::string_view key) const {
        for (const auto& e : entries)
            if (e.key == key) return e.value;
        return nullptr;
    }
};

// Deep nesting is refused rather than followed: no real object nests this far.
constexpr int kMaxDepth = 64;

class Parser {
public:
    explicit Parser(std::string_view s) : scan_(s) {}
    Scanner& scanner() { return scan_; }

    // Parses one value starting with `first`; nullopt at the end of the data.
    bool parse(const Token& first, Value& out, int depth) {
        if (first.kind == Tok::End || depth > kMaxDepth) return false;
        out.end = first.end;
        switch (first.kind) {
            case Tok::DictOpen:
                return parseDict(out, depth);
            case Tok::ArrayOpen:
                return parseArray(out, depth);
            case Tok::Word:
                return parseNumberOrRef(first, out);
            default:
                out.kind = Value::Kind::Other;
                return true;
        }
    }

private:
    bool parseDict(Value& out, int depth) {
        out.kind = Value::Kind::Dict;
        for (;;) {
            const Token key = scan_.next();
            if (key.kind == Tok::DictClose) {
                out.end = key.end;
                return true;
            }
            if (key.kind != Tok::Name) return false;
            auto value = std::make_unique<Value>();
            if (!parse(scan_.next(), *value, depth + 1)) return false;
            out.entries.push_back({std::string(key.text), key.start, value.get()});
            out.end = value->end;
            out.owned.push_back(std::move(value));
        }
    }
    bool parseArray(Value& out, int depth) {
        out.kind = Value::Kind::Other;
        for (;;) {
            const Token t = scan_.next();
            if (t.kind == Tok::ArrayClose) {
                out.end = t.end;
                return true;
            }
            Value item;
            if (!parse(t, item, depth + 1)) return false;
        }
    }
    // "12" or "12 0 R": looks two tokens ahead and steps back when it is no
    // reference.
    bool parseNumberOrRef(const Token& first, Value& out) {
        const auto num = wholeNumber(first.text);
        out.kind = num ? Value::Kind::Number : Value::Kind::Other;
        out.number = num.value_or(0);
        if (!num) return true;
        const std::size_t back = scan_.pos();
        const Token gen = scan_.next();
        const Token r = scan_.next();
        if (wholeNumber(gen.text) && r.kind == Tok::Word && r.text == "R") {
            out.kind = Value::Kind::Ref;
            out.end = r.end;
        } else {
            scan_.seek(back);
        }
        return true;
    }

    Scanner scan_;
};

struct ObjectSeen {
    std::unique_ptr<Value> value;
    bool isStream = false;
};

// Skips a stream's data: by its /Length when that is a direct number that
// lands on "endstream", else by searching for the keyword.
void skipStreamData(std::string_view s, Scanner& scan, const Value& dict) {
    std::size_t p = scan.pos();
    if (p < s.size() && s[p] == '\r') ++p;
    if (p < s.size() && s[p] == '\n') ++p;
    const Value* length = dict.find("/Length");
    if (length && length->kind == Value::Kind::Number) {
        std::size_t after = p + static_cast<std::size_t>(length->number);
        while (after < s.size() && isWhite(s[after])) ++after;
        if (s.substr(after).starts_with("endstream")) {
            scan.seek(after + 9);
            return;
        }
    }
    const auto found = s.find("endstream", p);
    scan.seek(found == std::string_view::npos ? s.size() : found + 9);
}

}  // namespace

std::size_t clearStaleAppearanceStates(std::string& pdf) {
    const std::string_view s(pdf);
    Parser parser(s);
    Scanner& scan = parser.scanner();
    std::map<long, ObjectSeen> objects;

    // Walk "N G obj <value> [stream ... endstream] endobj" sequences; anything
    // else (xref tables, trailers, garbage) is stepped over token by token.
    Token a = scan.next();
    Token b = scan.next();
    for (;;) {
        const Token c = scan.next();
        if (c.kind == Tok::End) break;
        const auto num = wholeNumber(a.text);
        if (a.kind == Tok::Word && num && b.kind == Tok::Word && wholeNumber(b.text) &&
            c.kind == Tok::Word && c.text == "obj") {
            ObjectSeen seen;
            seen.value = std::make_unique<Value>();
            const std::size_t start = scan.pos();
            if (parser.parse(scan.next(), *seen.value, 0)) {
                const std::size_t afterValue = scan.pos();
                const Token kw = scan.next();
                if (kw.kind == Tok::Word && kw.text == "stream") {
                    seen.isStream = true;
                    skipStreamData(s, scan, *seen.value);
                } else {
                    scan.seek(afterValue);
                }
                objects[*num] = std::move(seen);
            } else {
                scan.seek(start);
            }
            a = scan.next();
            b = scan.next();
            continue;
        }
        a = b;
        b = c;
    }

    std::size_t cleared = 0;
    for (auto& [number, seen] : objects) {
        const Value& dict = *seen.value;
        if (seen.isStream || dict.kind != Value::Kind::Dict) continue;
        const Value* ap = dict.find("/AP");
        if (!ap || ap->kind != Value::Kind::Dict) continue;
        const Value* normal = ap->find("/N");
        if (!normal || normal->kind != Value::Kind::Ref) continue;
        const auto target = objects.find(normal->number);
        if (target == objects.end() || !target->second.isStream) continue;
        for (const auto& entry : dict.entries) {
            if (entry.key != "/AS") continue;
            for (std::size_t i = entry.keyStart; i < entry.value->end; ++i) pdf[i] = ' ';
            ++cleared;
        }
    }
    return cleared;
}

}  // namespace formetta::fill
