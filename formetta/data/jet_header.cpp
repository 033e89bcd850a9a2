#include "formetta/data/jet_header.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace formetta::data {
namespace {

constexpr std::size_t kCipherStart = 0x18;
constexpr std::size_t kVersionAt = 0x14;
constexpr std::size_t kPasswordAt = 0x42;
constexpr std::size_t kCreationDateAt = 0x72;

// The fixed RC4 key of the header block.
constexpr std::array<std::uint8_t, 4> kHeaderKey = {0xC7, 0xDA, 0x39, 0x6B};

void rc4(std::uint8_t* data, std::size_t size) {
    std::array<std::uint8_t, 256> s{};
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>(i);
    std::uint8_t j = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        j = static_cast<std::uint8_t>(j + s[i] + kHeaderKey[i % kHeaderKey.size()]);
        std::swap(s[i], s[j]);
    }
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    for (std::size_t k = 0; k < size; ++k) {
        a = static_cast<std::uint8_t>(a + 1);
        b = static_cast<std::uint8_t>(b + s[a]);
        std::swap(s[a], s[b]);
        data[k] ^= s[static_cast<std::uint8_t>(s[a] + s[b])];
    }
}

bool startsWithAt(std::string_view head, std::size_t at, std::string_view text) {
    return head.size() >= at + text.size() && head.substr(at, text.size()) == text;
}

std::size_t cipherLength(int version) { return version == 0 ? 126 : 128; }

// The 4-byte mask of Jet 4 passwords: the whole days of the creation date.
std::array<std::uint8_t, 4> dateMask(std::string_view plain) {
    double date = 0;
    std::memcpy(&date, plain.data() + kCreationDateAt, sizeof date);
    std::uint32_t days = 0;
    if (std::isfinite(date) && date > -2147483648.0 && date < 2147483648.0) {
        days = static_cast<std::uint32_t>(static_cast<std::int32_t>(date));
    }
    return {static_cast<std::uint8_t>(days), static_cast<std::uint8_t>(days >> 8),
            static_cast<std::uint8_t>(days >> 16), static_cast<std::uint8_t>(days >> 24)};
}

void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

int versionOf(std::string_view head) {
    return static_cast<std::uint8_t>(head[kVersionAt]);
}

}  // namespace

DatabaseFileKind databaseFileKind(std::string_view head) {
    if (head.empty()) return DatabaseFileKind::Empty;
    if (startsWithAt(head, 0, std::string_view("SQLite format 3\0", 16)))
        return DatabaseFileKind::Sqlite;
    if (startsWithAt(head, 4, "Standard Jet DB") || startsWithAt(head, 4, "Standard ACE DB"))
        return DatabaseFileKind::Jet;
    return DatabaseFileKind::Other;
}

DatabaseFileKind databaseFileKindOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return DatabaseFileKind::Other;
    std::string head(32, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return databaseFileKind(head);
}

void cipherJetHeader(std::string& head) {
    if (head.size() < kJetHeaderBytes) return;
    rc4(reinterpret_cast<std::uint8_t*>(head.data()) + kCipherStart,
        cipherLength(versionOf(head)));
}

std::optional<JetHeader> readJetHeader(std::string_view head) {
    if (head.size() < kJetHeaderBytes || databaseFileKind(head) != DatabaseFileKind::Jet)
        return std::nullopt;
    std::string plain(head.substr(0, kJetHeaderBytes));
    cipherJetHeader(plain);
    JetHeader out;
    out.version = versionOf(plain);
    if (out.version == 0) {
        // Jet 3: 20 single-byte characters (the file's code page; read as Latin-1).
        for (std::size_t i = 0; i < 20; ++i) {
            const auto c = static_cast<std::uint8_t>(plain[kPasswordAt + i]);
            if (c == 0) break;
            appendUtf8(out.password, c);
        }
        return out;
    }
    const auto mask = dateMask(plain);
    for (std::size_t i = 0; i < 20; ++i) {
        const std::size_t at = kPasswordAt + 2 * i;
        const auto lo = static_cast<std::uint8_t>(plain[at] ^ mask[(2 * i) % 4]);
        const auto hi = static_cast<std::uint8_t>(plain[at + 1] ^ mask[(2 * i + 1) % 4]);
        const std::uint32_t c = lo | (static_cast<std::uint32_t>(hi) << 8);
        if (c == 0) break;
        appendUtf8(out.password, c);
    }
    return out;
}

bool writeJet4Password(std::string& head, std::string_view password) {
    if (head.size() < kJetHeaderBytes || password.size() > 20 || versionOf(head) == 0)
        return false;
    cipherJetHeader(head);
    const auto mask = dateMask(head);
    for (std::size_t i = 0; i < 20; ++i) {
        const std::uint8_t c = i < password.size() ? static_cast<std::uint8_t>(password[i]) : 0;
        const std::size_t at = kPasswordAt + 2 * i;
        head[at] = static_cast<char>(c ^ mask[(2 * i) % 4]);
        head[at + 1] = static_cast<char>(mask[(2 * i + 1) % 4]);
    }
    cipherJetHeader(head);
    return true;
}

bool jetPasswordMatches(const JetHeader& header, const std::optional<std::string>& given) {
    if (header.password.empty()) return true;
    return given.has_value() && *given == header.password;
}

}  // namespace formetta::data
