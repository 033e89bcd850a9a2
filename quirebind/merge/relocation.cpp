#include "relocation.h"

#include <array>
#include <optional>

#include "quirebind/reading/conversions.h"
#include "quirebind/reading/token_scanning.h"

namespace quirebind::merge {

using reading::DocumentTables;
using reading::MergeStatus;
using reading::ObjectKind;

namespace {

constexpr const char* kCrLf = "\r\n";

// The value text of a bare-integer object as a 32-bit integer: blanks around an
// optional sign and decimal digits; nothing for any other text.
std::optional<Long> ToLong(std::string_view text) {
    const std::string_view t = reading::TrimSetView(text, reading::kBlanks);
    size_t i = 0;
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        i = 1;
    }
    if (i >= t.size()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (; i < t.size(); ++i) {
        if (!reading::IsDigitChar(t[i])) {
            return std::nullopt;
        }
        value = value * 10 + (t[i] - '0');
        if (value > (std::int64_t{1} << 31)) {
            return std::nullopt;
        }
    }
    return reading::CheckedLong(negative ? -value : value);
}

bool validIndex(const DocumentTables& tables, Long index) {
    return index >= 0 && index < static_cast<Long>(tables.objects.size());
}

// Checks one missing-length record and fills in its stream's length.
bool resolveMissingLength(DocumentTables& tables, MergeStatus& status, Long r) {
    const auto& record = tables.missingLengths.at(static_cast<size_t>(r));
    const auto refuse = [&](const std::string& why) {
        status.noteRefusal(record.iDoc, "RelocateObjects",
                           "stream object " + std::to_string(record.lStreamObjNum) + ": " + why);
        return false;
    };
    if (!validIndex(tables, record.lStreamIndex) || !validIndex(tables, record.lLengthIndex)) {
        return refuse("its /Length " + std::to_string(record.lLengthObjNum) + " " +
                      std::to_string(record.lLengthGen) + " R names an object outside the document");
    }
    auto& stream = tables.objects[static_cast<size_t>(record.lStreamIndex)];
    if (stream.lKind != ObjectKind::Stream || stream.lStreamLength != -1) {
        return refuse("not a stream whose length is still unknown");
    }
    const auto& length = tables.objects[static_cast<size_t>(record.lLengthIndex)];
    const auto value = ToLong(length.sValue);
    if (!value || *value < 0) {
        return refuse("its /Length object " + std::to_string(record.lLengthObjNum) +
                      " is not a non-negative integer");
    }
    if (length.lObjNum != record.lLengthObjNum || length.lGen != record.lLengthGen) {
        return refuse("its /Length names object " + std::to_string(record.lLengthObjNum) + " generation " +
                      std::to_string(record.lLengthGen) + ", but that object has generation " +
                      std::to_string(length.lGen));
    }
    stream.lStreamLength = *value;
    return true;
}

}  // namespace

bool RelocateObjects(DocumentTables& tables, MergeStatus& status) {
    status.setDoing(2, std::string("Pass #1 of building output file:") + " get missing lengths and relocate objects");
    const Long count = tables.lNumMissingLengths;
    for (Long r = 0; r < count; ++r) {
        if (static_cast<size_t>(r) >= tables.missingLengths.size() || !resolveMissingLength(tables, status, r)) {
            return false;
        }
    }
    status.appendDoing(2, "   -> OK : the missing length of " + std::to_string(count) + "  object" +
                              (count > 1 ? "s" : "") + " has been found" + kCrLf +
                              "Pass #2 for output file: compute new object numbers");
    const bool ok = RenumberSecondDocument(tables, status);
    status.appendDoing(2, std::string("   -> ") + (ok ? "OK" : "FAILED or cancelled") + kCrLf);
    return ok;
}

bool RenumberSecondDocument(DocumentTables& tables, MergeStatus& status) {
    const Long shift = tables.lSize1;
    const Long end = std::min<Long>(tables.lTotalObjects, static_cast<Long>(tables.objects.size()));
    for (Long i = shift; i < end; ++i) {
        status.letPendingEventsRun();
        if (status.CheckAbort()) {
            status.noteRefusal(3, "RenumberSecondDocument", "cancelled at object " + std::to_string(i));
            return false;
        }
        auto& record = tables.objects[static_cast<size_t>(i)];
        if (record.lKind != ObjectKind::None && record.lKind != ObjectKind::Listed && record.lFirstLine >= 0) {
            for (Long j = record.lFirstLine; j <= record.lLastLine; ++j) {
                if (status.CheckAbort()) {
                    status.noteRefusal(3, "RenumberSecondDocument", "cancelled at object " + std::to_string(i));
                    return false;
                }
                auto& line = tables.sObjLines.at(static_cast<size_t>(j));
                line = reading::TrimBlanks(RenumberReferencesInLine(line, shift)) + '\r';
            }
        }
        record.lObjNum = i;
    }
    return true;
}

std::string RenumberReferencesInLine(std::string_view text, Long shift) {
    static const std::array<std::string, 2> keywords{"obj", "R"};
    std::string line(text);
    Long p = 1;
    while (p <= static_cast<Long>(line.size()) - 4) {
        reading::ObjectRefScan scan;
        const Long next = reading::ScanObjectRef(line, p, keywords, scan);
        if (scan.objNum >= 0 && scan.gen >= 0) {
            const std::string number = std::to_string(std::int64_t{scan.objNum} + shift);
            line.replace(static_cast<size_t>(scan.numPos - 1), static_cast<size_t>(scan.numLen), number);
            if (next == 0) {
                break;
            }
            p = next + static_cast<Long>(number.size()) - scan.numLen;
        } else {
            if (next <= p) {  // nothing left, or no progress
                break;
            }
            p = next;
        }
    }
    return line;
}

}  // namespace quirebind::merge
