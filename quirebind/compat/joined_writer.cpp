#include "quirebind/compat/joined_writer.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "quirebind/compat/output_sink.h"

namespace quirebind::compat {

const char* const kOutputInfoDictionary =
    "<< /CreationDate (D:20080101010101) /ModDate (D:20080101010101) /Producer (Quirebind) >>";

namespace {

// The output numbers fixed before the walk: the catalog, the new page-tree root,
// the information dictionary; the pages follow from kFirstPage on.
constexpr int kCatalog = 1;
constexpr int kPageRoot = 2;
constexpr int kInfo = 3;
constexpr int kFirstPage = 4;
// Objects written between two questions whether the user cancelled.
constexpr int kCancelStride = 256;
// Bytes of cross-reference entries gathered before they are handed to the file.
constexpr size_t kTableChunk = 60000;

bool secondHasFieldsOrLayers(QPDF& second) {
    QPDFObjectHandle root = second.getRoot();
    QPDFObjectHandle acroForm = root.getKey("/AcroForm");
    const bool hasFields = acroForm.isDictionary() && acroForm.getKey("/Fields").isArray() &&
                           acroForm.getKey("/Fields").getArrayNItems() > 0;
    return hasFields || root.getKey("/OCProperties").isDictionary();
}

// A name that can be written as it is held: only regular characters after the
// slash (everything else is written with the library's escapes).
bool isPlainName(const std::string& name) {
    if (name.empty() || name.front() != '/') {
        return false;
    }
    for (size_t i = 1; i < name.size(); ++i) {
        const char c = name[i];
        if (c < '!' || c > '~') {
            return false;
        }
        switch (c) {
        case '#': case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%':
            return false;
        default:
            break;
        }
    }
    return true;
}

class JoinedWriter {
public:
    JoinedWriter(QPDF& first, QPDF* second, int fd, const std::function<bool()>& cancelled)
        : docs_{&first, second}, out_(fd), cancelled_(cancelled) {}

    JoinedOutcome write(const std::string& version);

private:
    struct Entry {
        int doc = -1;  // 0 the first document, 1 the second, -1 an object made here
        QPDFObjectHandle object;
    };

    static std::uint64_t keyOf(int doc, QPDFObjGen id) {
        return (static_cast<std::uint64_t>(doc) << 62) |
               (static_cast<std::uint64_t>(static_cast<std::uint32_t>(id.getObj())) << 24) |
               (static_cast<std::uint64_t>(static_cast<std::uint32_t>(id.getGen())) & 0xFFFFFFU);
    }
    // The output number of an indirect object of document `doc`; an object not met
    // before gets the next number and is written in its turn.
    int numberOf(int doc, QPDFObjectHandle object);
    // Gives the object `number` unless it has one already.
    void mapTo(int doc, QPDFObjectHandle object, int number);
    void numberPages();

    void appendNumber(long long value);
    void appendReference(int number);
    void appendName(const std::string& name);
    void appendValue(int doc, QPDFObjectHandle& value);
    void appendDirect(int doc, QPDFObjectHandle& value);
    // The dictionary with the value of `replacedKey` (when not null) written as
    // `replacement`, whether the key was there or not.
    void appendDictionary(int doc, QPDFObjectHandle& dict, const char* replacedKey, std::string_view replacement);
    bool writeObject(int number);
    bool writeStream(int doc, QPDFObjectHandle stream);
    bool writeTable();

    std::array<QPDF*, 2> docs_;
    OutputSink out_;
    const std::function<bool()>& cancelled_;
    std::vector<Entry> objects_;  // by output number; [0] unused
    std::unordered_map<std::uint64_t, int> numbers_;
    int pagesEnd_ = kFirstPage;  // the pages are the numbers kFirstPage .. pagesEnd_ - 1
    std::vector<std::int64_t> offsets_;
    std::string text_;
    std::string data_;
};

int JoinedWriter::numberOf(int doc, QPDFObjectHandle object) {
    const auto [it, added] = numbers_.try_emplace(keyOf(doc, object.getObjGen()), static_cast<int>(objects_.size()));
    if (added) {
        objects_.push_back(Entry{doc, std::move(object)});
    }
    return it->second;
}

void JoinedWriter::mapTo(int doc, QPDFObjectHandle object, int number) {
    if (object.isIndirect()) {
        numbers_.try_emplace(keyOf(doc, object.getObjGen()), number);
    }
}

void JoinedWriter::numberPages() {
    objects_.assign(kFirstPage, Entry{});
    objects_[kCatalog] = Entry{0, docs_[0]->getRoot()};
    mapTo(0, objects_[kCatalog].object, kCatalog);
    for (int doc = 0; doc < 2; ++doc) {
        if (docs_[static_cast<size_t>(doc)] == nullptr) {
            continue;
        }
        // A reference to either old page-tree root stands for the new one.
        QPDF& pdf = *docs_[static_cast<size_t>(doc)];
        mapTo(doc, pdf.getRoot().getKey("/Pages"), kPageRoot);
        for (const QPDFObjectHandle& page : pdf.getAllPages()) {
            numberOf(doc, page);
        }
    }
    pagesEnd_ = static_cast<int>(objects_.size());
}

void JoinedWriter::appendNumber(long long value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text_.append(digits, static_cast<size_t>(end - digits));
}

void JoinedWriter::appendReference(int number) {
    appendNumber(number);
    text_ += " 0 R";
}

void JoinedWriter::appendName(const std::string& name) {
    if (isPlainName(name)) {
        text_ += name;
    } else {
        text_ += QPDFObjectHandle::newName(name).unparse();
    }
}

void JoinedWriter::appendValue(int doc, QPDFObjectHandle& value) {
    if (value.isIndirect()) {
        appendReference(numberOf(doc, value));
    } else {
        appendDirect(doc, value);
    }
}

void JoinedWriter::appendDirect(int doc, QPDFObjectHandle& value) {
    switch (value.getTypeCode()) {
    case ::ot_array:
        text_ += "[";
        for (QPDFObjectHandle& item : value.getArrayAsVector()) {
            text_ += ' ';
            appendValue(doc, item);
        }
        text_ += " ]";
        return;
    case ::ot_dictionary:
        appendDictionary(doc, value, nullptr, {});
        return;
    case ::ot_integer:
        appendNumber(value.getIntValue());
        return;
    case ::ot_name: {
        const std::string name = value.getName();
        if (isPlainName(name)) {
            text_ += name;
        } else {
            text_ += value.unparse();
        }
        return;
    }
    case ::ot_null:
    case ::ot_boolean:
    case ::ot_real:
    case ::ot_string:
        text_ += value.unparse();
        return;
    default:
        // A stream is never direct; operators and inline images live only in
        // content streams; anything else is not an object of a parsed document.
        throw std::runtime_error("an object of an unexpected type (" + std::string(value.getTypeName()) + ")");
    }
}

void JoinedWriter::appendDictionary(int doc, QPDFObjectHandle& dict, const char* replacedKey,
                                    std::string_view replacement) {
    text_ += "<<";
    for (auto& [key, value] : dict.getDictAsMap()) {
        // A direct null is the same as no entry at all.
        if ((replacedKey != nullptr && key == replacedKey) || (!value.isIndirect() && value.isNull())) {
            continue;
        }
        text_ += ' ';
        appendName(key);
        text_ += ' ';
        appendValue(doc, value);
    }
    if (replacedKey != nullptr) {
        text_ += ' ';
        text_ += replacedKey;
        text_ += ' ';
        text_ += replacement;
    }
    text_ += " >>";
}

bool JoinedWriter::writeStream(int doc, QPDFObjectHandle stream) {
    QPDFObjectHandle dict = stream.getDict();
    QPDFObjectHandle type = dict.getKey("/Type");
    if (type.isName() && (type.getName() == "/ObjStm" || type.getName() == "/XRef")) {
        // The input file's own structure, not content: a reference to it reads null.
        text_ += "null\nendobj\n";
        return out_.append(text_);
    }
    data_.clear();
    Pl_String collect("stored stream data", nullptr, data_);
    bool filtered = false;
    if (!stream.pipeStreamData(&collect, &filtered, 0, qpdf_dl_none, true, false)) {
        throw std::runtime_error("the data of object " + std::to_string(stream.getObjectID()) +
                                 " cannot be read");
    }
    appendDictionary(doc, dict, "/Length", std::to_string(data_.size()));
    text_ += "\nstream\n";
    // The end-of-line before "endstream" is not part of the data (/Length).
    return out_.append(text_) && out_.append(data_) && out_.append("\nendstream\nendobj\n");
}

bool JoinedWriter::writeObject(int number) {
    text_.clear();
    appendNumber(number);
    text_ += " 0 obj\n";
    // A copy: writing the object may add objects and move the table.
    Entry entry = objects_[static_cast<size_t>(number)];
    if (number == kPageRoot) {
        text_ += "<< /Type /Pages /Kids [";
        for (int page = kFirstPage; page < pagesEnd_; ++page) {
            text_ += ' ';
            appendReference(page);
        }
        text_ += " ] /Count ";
        appendNumber(pagesEnd_ - kFirstPage);
        text_ += " >>";
    } else if (number == kInfo) {
        text_ += kOutputInfoDictionary;
    } else if (entry.object.isStream()) {
        return writeStream(entry.doc, entry.object);
    } else if (number == kCatalog && entry.object.isDictionary()) {
        appendDictionary(entry.doc, entry.object, "/Pages", "2 0 R");
    } else if (number >= kFirstPage && number < pagesEnd_ && entry.object.isDictionary()) {
        appendDictionary(entry.doc, entry.object, "/Parent", "2 0 R");
    } else {
        appendDirect(entry.doc, entry.object);
    }
    text_ += "\nendobj\n";
    return out_.append(text_);
}

bool JoinedWriter::writeTable() {
    const std::int64_t tableStart = out_.position();
    text_ = "xref\n0 ";
    appendNumber(static_cast<long long>(offsets_.size()));
    text_ += "\n0000000000 65535 f\r\n";
    for (size_t number = 1; number < offsets_.size(); ++number) {
        // Offset in 10 digits, generation 0, in use: 20 bytes.
        char entry[] = "0000000000 00000 n\r\n";
        for (std::int64_t rest = offsets_[number], digit = 9; digit >= 0 && rest > 0; --digit, rest /= 10) {
            entry[digit] = static_cast<char>('0' + rest % 10);
        }
        text_.append(entry, sizeof entry - 1);
        if (text_.size() >= kTableChunk) {
            if (!out_.append(text_)) {
                return false;
            }
            text_.clear();
        }
    }
    text_ += "trailer\n<< /Size ";
    appendNumber(static_cast<long long>(offsets_.size()));
    text_ += " /Root 1 0 R /Info 3 0 R >>\nstartxref\n";
    appendNumber(tableStart);
    text_ += "\n%%EOF\n";
    return out_.append(text_);
}

JoinedOutcome JoinedWriter::write(const std::string& version) {
    JoinedOutcome outcome;
    for (QPDF* pdf : docs_) {
        if (pdf != nullptr) {
            // A page may take its media box, crop box, rotation and resources from
            // the /Pages nodes above it; under the new root it would lose them.
            QPDFPageDocumentHelper(*pdf).pushInheritedAttributesToPage();
        }
    }
    numberPages();
    text_.reserve(64 * 1024);
    offsets_.assign(1, 0);
    if (!out_.append("%PDF-" + version + "\n%\xbf\xf7\xa2\xfe\n")) {
        return outcome;
    }
    // objects_ grows while objects are written: each reference to an object not
    // yet numbered adds it behind the others.
    for (size_t number = 1; number < objects_.size(); ++number) {
        if (number % kCancelStride == 0 && cancelled_ && cancelled_()) {
            outcome.cancelled = true;
            return outcome;
        }
        offsets_.push_back(out_.position());
        if (!writeObject(static_cast<int>(number))) {
            return outcome;
        }
    }
    if (!writeTable() || !out_.close()) {
        return outcome;
    }
    outcome.ok = true;
    outcome.length = out_.position();
    return outcome;
}

}  // namespace

bool CanWriteJoined(QPDF& first, QPDF* second) {
    if (first.isEncrypted()) {
        return false;
    }
    return second == nullptr || (!second->isEncrypted() && !secondHasFieldsOrLayers(*second));
}

JoinedOutcome WriteJoined(QPDF& first, QPDF* second, const std::string& version, int fd,
                          const std::function<bool()>& cancelled) {
    JoinedWriter writer(first, second, fd, cancelled);
    return writer.write(version);
}

std::string HigherVersion(const std::string& a, const std::string& b) {
    const auto parse = [](const std::string& text) {
        int major = -1;
        int minor = -1;
        if (std::sscanf(text.c_str(), "%d.%d", &major, &minor) < 1) {
            major = -1;
        }
        return std::pair<int, int>(major, minor);
    };
    return parse(b) > parse(a) ? b : a;
}

}  // namespace quirebind::compat
