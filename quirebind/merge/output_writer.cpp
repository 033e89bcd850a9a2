#include "output_writer.h"

#include <cinttypes>
#include <cstdio>

#include "quirebind/reading/conversions.h"

namespace quirebind::merge {

using reading::ObjectKind;

namespace {

// The value's last `width` decimal digits, with leading zeros, into `out`.
void putDigits(char* out, Long value, int width) {
    auto v = static_cast<std::uint32_t>(value < 0 ? -std::int64_t{value} : std::int64_t{value});
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
}

Long toLong(std::int64_t position) {
    const auto checked = reading::CheckedLong(position);
    return checked ? *checked : -1;
}

// The line without its trailing spaces, CR and LF.
std::string_view withoutTrailingBlanks(std::string_view line) {
    size_t n = line.size();
    while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\r' || line[n - 1] == '\n')) {
        --n;
    }
    return line.substr(0, n);
}

bool isWritten(const reading::ObjectRecord& record) {
    return record.lKind != ObjectKind::None && record.lKind != ObjectKind::Listed && record.lFirstLine >= 0 &&
           record.lLastLine >= 0;
}

}  // namespace

void AppendXrefEntry(std::string& out, Long offset, Long gen, std::string_view type) {
    char digits[17];
    putDigits(digits, offset, 10);
    digits[10] = ' ';
    putDigits(digits + 11, gen, 5);
    digits[16] = ' ';
    out.append(digits, sizeof digits);
    out += type;
    out += "\r\n";
}

std::string XrefEntry(Long offset, Long gen, std::string_view type) {
    std::string entry;
    AppendXrefEntry(entry, offset, gen, type);
    return entry;
}

Long OutputWriter::fail(const std::string& why) {
    status_.noteRefusal(3, "WriteOutputFile", why);
    return -1;
}

Long OutputWriter::WriteTextAt(std::string_view text, Long position) {
    if (!output_.isOpen() || position < 0) {
        return -1;
    }
    const std::int64_t end = output_.writeTextAt(text, position);
    return end < 0 ? -1 : toLong(end);
}

Long OutputWriter::CopyStreamData(int inputFile, Long dataStart, Long dataLength, Long position) {
    if (inputFile < 0) {
        return -1;
    }
    const Long afterKeyword = WriteTextAt("stream\n", position);
    if (afterKeyword < 1) {
        return 0;
    }
    const std::int64_t afterData = output_.copyFrom(inputFile, dataStart, dataLength, afterKeyword);
    if (afterData < 0 || toLong(afterData) < 0) {
        return -1;
    }
    const Long end = WriteTextAt("endstream\r\n", toLong(afterData));
    return end < 1 ? 0 : end;
}

Long OutputWriter::writeObject(Long index, Long position) {
    auto& record = tables_.objects[static_cast<size_t>(index)];
    if (lineCounterLimited_ && record.lLastLine >= kLineCounterLimit) {
        return fail("object " + std::to_string(index) + ": its text lines reach index " +
                    std::to_string(record.lLastLine) + ", beyond the writer's 16-bit line counter (32766)");
    }
    record.lOffset = position;
    for (Long j = record.lFirstLine; j <= record.lLastLine; ++j) {
        const std::string& line = tables_.sObjLines.at(static_cast<size_t>(j));
        position = WriteTextAt(withoutTrailingBlanks(line), position);
        if (position >= 1) {
            position = WriteTextAt("\r", position);
        }
        if (position < 1) {
            return fail("writing object " + std::to_string(index) + " failed");
        }
    }
    if (record.lKind == ObjectKind::Stream) {
        if (record.lStreamLength < 0 || record.lStreamStart < 0) {
            return fail("stream object " + std::to_string(index) + " has no usable /Length");
        }
        const int input = (record.bDoc == 1 || record.bDoc == 2) ? tables_.iFileNum[record.bDoc] : -1;
        position = CopyStreamData(input, record.lStreamStart, record.lStreamLength, position);
        if (position < 1) {
            return fail("copying the " + std::to_string(record.lStreamLength) + " bytes of stream data of object " +
                        std::to_string(index) + " from offset " + std::to_string(record.lStreamStart) +
                        " of input " + std::to_string(record.bDoc) + " failed");
        }
    }
    position = WriteTextAt("endobj\r\n", position);
    return position < 1 ? fail("writing object " + std::to_string(index) + " failed") : position;
}

Long OutputWriter::WriteOutputFile(const std::string& outTrailer) {
    status_.appendDoing(2, std::string("Pass #4 of building output file:") + " Write the output file");
    Long position = WriteTextAt(tables_.sHeader1[3], 0);
    if (position >= 1) {
        position = WriteTextAt(tables_.sHeader2[3], position);
    }
    if (position < 1) {
        return fail("writing the header failed");
    }
    const Long total = std::min<Long>(tables_.lTotalObjects, static_cast<Long>(tables_.objects.size()));
    if (total != tables_.lTotalObjects) {
        return fail("the object table holds fewer records than the document's size");
    }
    for (Long i = 1; i < total; ++i) {
        auto& record = tables_.objects[static_cast<size_t>(i)];
        if (isWritten(record)) {
            position = writeObject(i, position);
            if (position < 1) {
                return -1;
            }
        } else {
            record.lOffset = 0;
            record.lGen = reading::kFreeListGeneration;
            record.sXrefType = "f";
        }
    }
    const Long xrefStart = position;
    position = WriteTextAt("xref\r\n0 " + std::to_string(total) + "\r\n", position);
    std::string entries;
    entries.reserve(OutputFile::kTextBufferSize / 2 + 64);
    for (Long i = 0; i < total && position >= 1; ++i) {
        const auto& record = tables_.objects[static_cast<size_t>(i)];
        AppendXrefEntry(entries, record.lOffset, record.lGen, record.sXrefType);
        if (entries.size() >= OutputFile::kTextBufferSize / 2 || i == total - 1) {
            position = WriteTextAt(entries, position);
            entries.clear();
        }
    }
    if (position >= 1) {
        position = WriteTextAt(outTrailer, position);
    }
    if (position >= 1) {
        position = WriteTextAt(std::to_string(xrefStart) + "\r\n%%EOF\r\n", position);
    }
    if (position < 1 || !output_.flush()) {
        return fail("writing the cross-reference table or the trailer failed");
    }
    return position;
}

}  // namespace quirebind::merge
