// Output pass #4: writes the merged file from the document tables. Layout: the
// header lines; every object in table order (its lines, each cut of trailing
// blanks and ended by CR; for a stream "stream" LF, the data copied from its input,
// "endstream" CR LF; then "endobj" CR LF); one cross-reference table with a single
// subsection of 20-byte entries; the trailer text of pass #3; the offset of
// "xref", CR LF, "%%EOF", CR LF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "quirebind/merge/output_file.h"
#include "quirebind/reading/document_tables.h"
#include "quirebind/reading/merge_status.h"

namespace quirebind::merge {

using reading::Long;

// The object lines are stepped with a 16-bit signed counter: an object whose last
// line index reaches this value cannot be written, and the writer fails.
inline constexpr Long kLineCounterLimit = 32767;

class OutputWriter {
public:
    OutputWriter(reading::DocumentTables& tables, reading::MergeStatus& status, OutputFile& output)
        : tables_(tables), status_(status), output_(output) {}

    // Pass #4. Returns the length of the written output in bytes, or -1 when any
    // write failed (what was written so far stays in the file).
    Long WriteOutputFile(const std::string& outTrailer);
    // Writes the text at the 0-based position; position + its length, or -1.
    Long WriteTextAt(std::string_view text, Long position);
    // "stream" LF, dataLength bytes of the input at dataStart, "endstream" CR LF at
    // position; the position after it, or a value below 1.
    Long CopyStreamData(int inputFile, Long dataStart, Long dataLength, Long position);
    // Steps the object lines with a 32-bit counter: the 16-bit limit exists only
    // for the old platform's sake and is lifted with the compatibility option.
    void liftLineCounterLimit() { lineCounterLimited_ = false; }

private:
    // Object texts and the cross-reference table are gathered and handed to the
    // output file in pieces of about this size (well below the output file's own
    // buffer, which then still writes to the file in pieces of its full size).
    static constexpr size_t kHandOverSize = OutputFile::kTextBufferSize / 16;

    Long writeObject(Long index, Long position);
    // Where what was gathered from index `before` on ends, when what was gathered
    // before it ends at `position`; false beyond the largest position.
    bool endsAt(size_t before, Long position, Long& end) const;
    // Writes out what is gathered; false when the output file refused it.
    bool handOver();
    Long fail(const std::string& why);

    reading::DocumentTables& tables_;
    reading::MergeStatus& status_;
    OutputFile& output_;
    bool lineCounterLimited_ = true;
    std::string pending_;
    Long pendingStart_ = 0;
};

// One cross-reference entry: offset (10 digits), generation (5 digits), type, CR LF;
// longer numbers keep their last digits.
std::string XrefEntry(Long offset, Long gen, std::string_view type);
void AppendXrefEntry(std::string& out, Long offset, Long gen, std::string_view type);

}  // namespace quirebind::merge
