#include "output_writer.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>

#include "quirebind/reading/conversions.h"

namespace quirebind::merge {

using reading::ObjectKind;

namespace {

// "00" to "99", for writing two decimal digits at a time.
constexpr auto kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[static_cast<size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        pairs[static_cast<size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// The value's last `width` decimal digits into `out`, which holds `width` zeros:
// the leading zeros are left as they are.
void putDigits(char* out, Long value, int width) {
    auto v = static_cast<std::uint32_t>(value < 0 ? -std::int64_t{value} : std::int64_t{value});
    int i = width;
    for (; i >= 2 && v != 0; i -= 2) {
        const std::uint32_t pair = v % 100;
        v /= 100;
        out[i - 2] = kDigitPairs[2 * pair];
        out[i - 1] = kDigitPairs[2 * pair + 1];
    }
    if (i == 1) {
        out[0] = static_cast<char>('0' + v % 10);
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

// A cross-reference entry of a one-character type: 20 bytes at `entry`.
constexpr size_t kXrefEntrySize = 20;
void putXrefEntry(char* entry, Long offset, Long gen, char type) {
    std::memcpy(entry, "0000000000 00000 ", 17);
    putDigits(entry, offset, 10);
    putDigits(entry + 11, gen, 5);
    entry[17] = type;
    entry[18] = '\r';
    entry[19] = '\n';
}

bool isWritten(const reading::ObjectRecord& record) {
    return record.lKind != ObjectKind::None && record.lKind != ObjectKind::Listed && record.lFirstLine >= 0 &&
           record.lLastLine >= 0;
}

}  // namespace

void AppendXrefEntry(std::string& out, Long offset, Long gen, std::string_view type) {
    char entry[kXrefEntrySize];
    putXrefEntry(entry, offset, gen, type.empty() ? ' ' : type[0]);
    if (type.size() == 1) {
        out.append(entry, sizeof entry);  // the usual entry, appended whole
        return;
    }
    out.append(entry, 17);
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

bool OutputWriter::handOver() {
    if (pending_.empty()) {
        return true;
    }
    const Long end = WriteTextAt(pending_, pendingStart_);
    pending_.clear();
    return end >= 1;
}

bool OutputWriter::endsAt(size_t before, Long position, Long& end) const {
    const std::int64_t e = std::int64_t{position} + static_cast<std::int64_t>(pending_.size() - before);
    if (e > std::numeric_limits<Long>::max()) {
        return false;
    }
    end = static_cast<Long>(e);
    return true;
}

Long OutputWriter::writeObject(Long index, Long position) {
    auto& record = tables_.objects[static_cast<size_t>(index)];
    if (lineCounterLimited_ && record.lLastLine >= kLineCounterLimit) {
        return fail("object " + std::to_string(index) + ": its text lines reach index " +
                    std::to_string(record.lLastLine) + ", beyond the writer's 16-bit line counter (32766)");
    }
    const auto writingFailed = [&] { return fail("writing object " + std::to_string(index) + " failed"); };
    record.lOffset = position;
    if (pending_.empty()) {
        pendingStart_ = position;
    }
    size_t before = pending_.size();
    for (Long j = record.lFirstLine; j <= record.lLastLine; ++j) {
        const std::string& line = tables_.sObjLines.at(static_cast<size_t>(j));
        const std::string_view text = withoutTrailingBlanks(line);
        if (text.size() < line.size() && line[text.size()] == '\r') {
            pending_.append(line.data(), text.size() + 1);  // the line already ends with its CR
        } else {
            pending_.append(text);
            pending_ += '\r';
        }
    }
    if (!endsAt(before, position, position)) {
        return writingFailed();
    }
    if (record.lKind == ObjectKind::Stream) {
        if (record.lStreamLength < 0 || record.lStreamStart < 0) {
            return fail("stream object " + std::to_string(index) + " has no usable /Length");
        }
        const auto copyFailed = [&] {
            return fail("copying the " + std::to_string(record.lStreamLength) + " bytes of stream data of object " +
                        std::to_string(index) + " from offset " + std::to_string(record.lStreamStart) +
                        " of input " + std::to_string(record.bDoc) + " failed");
        };
        const int input = (record.bDoc == 1 || record.bDoc == 2) ? tables_.iFileNum[record.bDoc] : -1;
        if (input < 0) {
            return copyFailed();
        }
        // The object's text and "stream" go out first: the data is copied behind them.
        before = pending_.size();
        pending_ += "stream\n";
        if (!endsAt(before, position, position) || !handOver()) {
            return copyFailed();
        }
        const std::int64_t afterData =
            output_.copyFrom(input, record.lStreamStart, record.lStreamLength, position);
        if (afterData < 0 || toLong(afterData) < 0) {
            return copyFailed();
        }
        position = toLong(afterData);
        pendingStart_ = position;
        before = 0;
        pending_ += "endstream\r\n";
        if (!endsAt(before, position, position)) {
            return copyFailed();
        }
    }
    before = pending_.size();
    pending_ += "endobj\r\n";
    if (!endsAt(before, position, position) || (pending_.size() >= kHandOverSize && !handOver())) {
        return writingFailed();
    }
    return position;
}

Long OutputWriter::WriteOutputFile(const std::string& outTrailer) {
    status_.appendDoing(2, std::string("Pass #4 of building output file:") + " Write the output file");
    pending_.clear();
    pending_.reserve(kHandOverSize + 1024);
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
                handOver();  // what was gathered before the failure goes out, as far as it can
                return -1;
            }
        } else {
            record.lOffset = 0;
            record.lGen = reading::kFreeListGeneration;
            record.sXrefType = "f";
        }
    }
    const Long xrefStart = position;
    const auto append = [this, &position](std::string_view text) {
        if (pending_.empty()) {
            pendingStart_ = position;
        }
        const size_t before = pending_.size();
        pending_.append(text);
        if (!endsAt(before, position, position)) {
            position = -1;
        }
    };
    append("xref\r\n0 " + std::to_string(total) + "\r\n");
    // The entries of the usual shape are built in a batch of 64 and gathered with
    // one append; an entry of a longer type goes on its own.
    char batch[64 * kXrefEntrySize];
    size_t used = 0;
    const auto gatherBatch = [&] {
        if (used > 0) {
            append(std::string_view(batch, used));
            used = 0;
            if (position >= 1 && pending_.size() >= kHandOverSize && !handOver()) {
                position = -1;
            }
        }
    };
    for (Long i = 0; i < total && position >= 1; ++i) {
        const auto& record = tables_.objects[static_cast<size_t>(i)];
        if (record.sXrefType.size() == 1) {
            putXrefEntry(batch + used, record.lOffset, record.lGen, record.sXrefType[0]);
            used += kXrefEntrySize;
            if (used == sizeof batch) {
                gatherBatch();
            }
            continue;
        }
        gatherBatch();
        if (position >= 1) {
            std::string entry;
            AppendXrefEntry(entry, record.lOffset, record.lGen, record.sXrefType);
            append(entry);
        }
    }
    if (position >= 1) {
        gatherBatch();
    }
    if (position >= 1) {
        append(outTrailer);
    }
    if (position >= 1) {
        append(std::to_string(xrefStart) + "\r\n%%EOF\r\n");
    }
    if (position < 1 || !handOver() || !output_.flush()) {
        handOver();
        return fail("writing the cross-reference table or the trailer failed");
    }
    return position;
}

}  // namespace quirebind::merge
