#include "formetta/fill/appearance_state_fix.h"

#include <array>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace formetta::fill {

namespace {

// The classes of the bytes of PDF syntax, looked up in a table: the walk
// classifies every byte of every document written.
enum ByteClass : unsigned char { kRegular = 0, kWhite = 1, kDelimiter = 2 };

constexpr std::array<unsigned char, 256> kByteClasses = [] {
    std::array<unsigned char, 256> classes{};
    for (const char c : {' ', '\n', '\r', '\t', '\f', '\0'})
        classes[static_cast<unsigned char>(c)] = kWhite;
    for (const char c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'})
        classes[static_cast<unsigned char>(c)] = kDelimiter;
    return classes;
}();

bool isWhite(char c) { return kByteClasses[static_cast<unsigned char>(c)] == kWhite; }
bool isRegular(char c) { return kByteClasses[static_cast<unsigned char>(c)] == kRegular; }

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

// What the fix needs to know about a parsed value.
struct Value {
    enum class Kind { Dict, Ref, Number, Other } kind = Kind::Other;
    std::size_t end = 0;
    long number = 0;  // the object number of a Ref, the value of a Number
};

// What the fix needs to know about an object's own value: whether it is a
// dictionary, its stream length, the object its first /AP's first /N refers to (when /AP is a
// dictionary and that /N a reference), and where each of its /AS entries
// stands (from the key to the end of the value).
struct TopLevel {
    bool isDict = false;
    std::optional<long> length;  // the first /Length, when a direct number
    std::optional<long> normalRef;
    std::vector<std::pair<std::size_t, std::size_t>> states;
};

// Deep nesting is refused rather than followed: no real object nests this far.
constexpr int kMaxDepth = 64;

// Parses values without keeping them: only the summary of each value, and of
// an object's own value what TopLevel holds. Nothing is allocated per value,
// since the whole document is walked for every document written.
class Parser {
public:
    explicit Parser(std::string_view s) : scan_(s) {}
    Scanner& scanner() { return scan_; }

    // Parses an object's value starting with `first`; false at the end of the
    // data, at too deep a nesting or at a dictionary key that is no name.
    bool parseObject(const Token& first, TopLevel& top) {
        if (first.kind != Tok::DictOpen) {
            Value ignored;
            return parse(first, ignored, 0);
        }
        top.isDict = true;
        bool apSeen = false;
        bool lengthSeen = false;
        for (;;) {
            const Token key = scan_.next();
            if (key.kind == Tok::DictClose) return true;
            if (key.kind != Tok::Name) return false;
            const Token valueStart = scan_.next();
            Value value;
            if (key.text == "/AP" && !apSeen) {
                apSeen = true;
                std::optional<Value> normal;
                if (!parse(valueStart, value, 1, &normal)) return false;
                if (normal && normal->kind == Value::Kind::Ref) top.normalRef = normal->number;
            } else if (!parse(valueStart, value, 1)) {
                return false;
            }
            if (key.text == "/AS") top.states.emplace_back(key.start, value.end);
            if (key.text == "/Length" && !lengthSeen) {
                lengthSeen = true;
                if (value.kind == Value::Kind::Number) top.length = value.number;
            }
        }
    }

    // Parses one value starting with `first`. With `firstNormal`, a
    // dictionary's first /N entry is noted there.
    bool parse(const Token& first, Value& out, int depth,
               std::optional<Value>* firstNormal = nullptr) {
        if (first.kind == Tok::End || depth > kMaxDepth) return false;
        out.end = first.end;
        switch (first.kind) {
            case Tok::DictOpen:
                return parseDict(out, depth, firstNormal);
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
    bool parseDict(Value& out, int depth, std::optional<Value>* firstNormal) {
        out.kind = Value::Kind::Dict;
        for (;;) {
            const Token key = scan_.next();
            if (key.kind == Tok::DictClose) {
                out.end = key.end;
                return true;
            }
            if (key.kind != Tok::Name) return false;
            Value value;
            if (!parse(scan_.next(), value, depth + 1)) return false;
            if (firstNormal != nullptr && !*firstNormal && key.text == "/N") *firstNormal = value;
            out.end = value.end;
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
    TopLevel top;
    bool isStream = false;
};

// Skips a stream's data: by its /Length when that is a direct number that
// lands on "endstream", else by searching for the keyword.
void skipStreamData(std::string_view s, Scanner& scan, std::optional<long> length) {
    std::size_t p = scan.pos();
    if (p < s.size() && s[p] == '\r') ++p;
    if (p < s.size() && s[p] == '\n') ++p;
    if (length) {
        std::size_t after = p + static_cast<std::size_t>(*length);
        while (after < s.size() && isWhite(s[after])) ++after;
        if (after < s.size() && s.substr(after).starts_with("endstream")) {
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
    std::unordered_map<long, ObjectSeen> objects;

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
            const std::size_t start = scan.pos();
            if (parser.parseObject(scan.next(), seen.top)) {
                const std::size_t afterValue = scan.pos();
                const Token kw = scan.next();
                if (kw.kind == Tok::Word && kw.text == "stream") {
                    seen.isStream = true;
                    skipStreamData(s, scan, seen.top.length);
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
        const TopLevel& top = seen.top;
        if (seen.isStream || !top.isDict || !top.normalRef) continue;
        const auto target = objects.find(*top.normalRef);
        if (target == objects.end() || !target->second.isStream) continue;
        for (const auto& [from, to] : top.states) {
            for (std::size_t i = from; i < to; ++i) pdf[i] = ' ';
            ++cleared;
        }
    }
    return cleared;
}

}  // namespace formetta::fill
