// The direct writer of the compatibility reader: writes the merged document
// straight from the two documents as the library parsed them, without copying the
// second document into the first and without the library's own writer, which for
// documents of thousands of objects cost more than reading them.
//
// The output: the header with the higher version of the two; the first
// document's catalog, its /Pages pointing at a new page-tree root whose kids are
// the first document's pages followed by the second's (each page with the
// attributes it inherited written into it, its /Parent the new root); the fixed
// information dictionary; every other object reachable from those, numbered in
// the order it is reached (both documents' objects kept apart, so the second
// document's objects get numbers of their own after the first's), each stream with
// its data exactly as stored (still compressed, /Length its stored length,
// /Filter and /DecodeParms as they were); one classic cross-reference table; a
// trailer with /Size, /Root and /Info. Object streams and cross-reference streams
// are structure of the input files and are never written as objects.
#pragma once

#include <functional>
#include <string>

class QPDF;

namespace quirebind::compat {

// The information dictionary of every output, as Quirebind's own writer writes it.
extern const char* const kOutputInfoDictionary;

// Whether the direct writer writes this pair: neither document encrypted (stored
// stream data of an encrypted document cannot go into an unencrypted output
// unchanged), and a second document without form fields or optional content,
// which need the library's merging of the catalogs.
bool CanWriteJoined(QPDF& first, QPDF* second);

struct JoinedOutcome {
    bool ok = false;
    bool cancelled = false;
    long long length = -1;  // bytes written, when ok
};

// Writes the merge of `first` and `second` (null: `first` alone) into the empty
// file `fd` from offset 0; `version` is the output's header version. Throws what
// the library throws on a document it cannot serve; a failed write or a cancel is
// an outcome that is not ok (then the file holds an unusable beginning).
JoinedOutcome WriteJoined(QPDF& first, QPDF* second, const std::string& version, int fd,
                          const std::function<bool()>& cancelled);

// The higher of two header versions ("1.4", "1.7", "2.0"); an empty one loses.
std::string HigherVersion(const std::string& a, const std::string& b);

}  // namespace quirebind::compat
