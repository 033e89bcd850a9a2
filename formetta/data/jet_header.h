// The first page of a database file: which kind of file it is, and for an
// Access (Jet) file its version and database password.
//
// A Jet file's first page keeps a block starting at 0x18 (126 bytes in Jet 3,
// 128 bytes in Jet 4 and later) RC4-encrypted with a fixed key. Inside that
// block, at 0x42, lies the database password: 20 single-byte characters (Jet 3)
// or 20 UCS-2 characters (Jet 4 and later), zero-padded. Jet 4 and later mask
// the password further with the whole-day part of the creation date (a double
// at 0x72), as a 32-bit little-endian integer repeated over the 40 bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace formetta::data {

enum class DatabaseFileKind {
    Empty,   // no bytes at all
    Jet,     // "Standard Jet DB" (Jet 3, Jet 4) or "Standard ACE DB"
    Sqlite,  // "SQLite format 3"
    Other,   // anything else (e.g. an encrypted SQLCipher file)
};

// How many leading bytes of a file the functions below need.
inline constexpr std::size_t kJetHeaderBytes = 0x18 + 128;

// The kind of a file from its first bytes.
DatabaseFileKind databaseFileKind(std::string_view head);

// The kind of the file at `path` (Other when it cannot be read).
DatabaseFileKind databaseFileKindOf(const std::string& path);

struct JetHeader {
    int version = 0;       // 0 Jet 3, 1 Jet 4, 2 and later ACE
    std::string password;  // UTF-8; empty when the file has none
};

// The header of a Jet file from its first kJetHeaderBytes bytes (or more);
// nullopt when these bytes are not a Jet file's header.
std::optional<JetHeader> readJetHeader(std::string_view head);

// Encrypts or decrypts (the same operation) the RC4 block of a Jet header in
// place; `head` holds at least kJetHeaderBytes bytes of the file's start.
void cipherJetHeader(std::string& head);

// Writes `password` (ASCII, at most 20 characters) into a Jet 4 header as the
// file stores it; `head` holds at least kJetHeaderBytes bytes. For tests that
// re-protect a copy of a file with another password.
bool writeJet4Password(std::string& head, std::string_view password);

// True when a file with this header opens with the given password: a file
// without a password opens with any, one with a password only with the same
// text (letter case counts).
bool jetPasswordMatches(const JetHeader& header, const std::optional<std::string>& given);

}  // namespace formetta::data
