#include "page_tree.h"

#include <array>
#include <limits>

#include "quirebind/merge/relocation.h"
#include "quirebind/reading/conversions.h"
#include "quirebind/reading/dictionary_parser.h"
#include "quirebind/reading/token_scanning.h"

namespace quirebind::merge {

using reading::ObjectKind;

namespace {

const std::array<std::string, 1> kRefKeyword{"R"};

std::string str(Long value) { return std::to_string(value); }

bool isBlank(char c) { return c == ' ' || c == '\r' || c == '\n'; }

}  // namespace

bool PageTreeJoiner::refuse(const std::string& why) {
    status_.noteRefusal(3, "PastePageCatalogs", why);
    return false;
}

bool PageTreeJoiner::validObject(Long index) const {
    return index >= 0 && index < tables_.lTotalObjects && index < static_cast<Long>(tables_.objects.size());
}

std::string PageTreeJoiner::dictionaryText(Long index) const {
    const auto& record = tables_.objects.at(static_cast<size_t>(index));
    if (record.lLastLine < 0) {
        return {};
    }
    const std::string& body = tables_.sObjLines.at(static_cast<size_t>(record.lLastLine));
    return reading::TrimTrailingSet(reading::TrimLineEnds(body), reading::kBlanks);
}

Long PageTreeJoiner::parseBody(Long index) {
    reading::DictionaryParser parser(tables_, status_);
    return parser.ParseDictionary(dictionaryText(index), 1, false).firstEntry;
}

void PageTreeJoiner::setBody(Long index, std::string text) {
    const auto& record = tables_.objects.at(static_cast<size_t>(index));
    tables_.sObjLines.at(static_cast<size_t>(record.lLastLine)) = std::move(text);
}

Long PageTreeJoiner::findEntry(Long firstEntry, std::string_view key) {
    for (Long e = firstEntry; e >= 0; e = tables_.dictEntries.at(static_cast<size_t>(e)).lNext) {
        if (status_.CheckAbort()) {
            return -2;
        }
        if (tables_.dictEntries.at(static_cast<size_t>(e)).sKey == key) {
            return e;
        }
    }
    return -1;
}

PagesReference PageTreeJoiner::FindPagesReference(Long catalogIndex) {
    if (!validObject(catalogIndex) ||
        tables_.objects[static_cast<size_t>(catalogIndex)].lObjNum != catalogIndex ||
        tables_.objects[static_cast<size_t>(catalogIndex)].lLastLine < 0) {
        refuse("the catalog " + str(catalogIndex) + " is not an object of the document");
        return {};
    }
    const Long first = parseBody(catalogIndex);
    if (first < 0) {
        refuse("the catalog " + str(catalogIndex) + " is not a dictionary");
        return {};
    }
    for (Long e = first; e >= 0; e = tables_.dictEntries.at(static_cast<size_t>(e)).lNext) {
        if (status_.CheckAbort()) {
            refuse("cancelled");
            return {};
        }
        const auto& entry = tables_.dictEntries.at(static_cast<size_t>(e));
        if (entry.sKey == "/Pages") {
            reading::ObjectRefScan scan;
            reading::ScanObjectRef(entry.sValue, 1, kRefKeyword, scan);
            if (scan.objNum >= 0 && scan.gen >= 0) {
                return {scan.objNum, scan.gen, true, first};
            }
            refuse("the /Pages entry of the catalog " + str(catalogIndex) + " is not a reference");
            return {};
        }
    }
    refuse("the catalog " + str(catalogIndex) + " has no /Pages entry");
    return {};
}

Long PageTreeJoiner::ResolveIntegerValue(std::string_view text) const {
    const std::string trimmed = reading::TrimBlanks(reading::TrimLineEnds(text));
    reading::Integer used = 0;
    const Long value = reading::ParseLeadingNumber(trimmed, used);
    if (used >= 1 && static_cast<size_t>(used) == trimmed.size()) {
        return value;
    }
    reading::ObjectRefScan scan;
    reading::ScanObjectRef(text, 1, kRefKeyword, scan);
    if (scan.objNum < 0 || scan.gen < 0 || !validObject(scan.objNum)) {
        return -1;
    }
    const std::string& target = tables_.objects[static_cast<size_t>(scan.objNum)].sValue;
    const std::string targetText = reading::TrimBlanks(target);
    const Long targetValue = reading::ParseLeadingNumber(targetText, used);
    if (used < 1 || static_cast<size_t>(used) != targetText.size()) {
        return -1;
    }
    return targetValue;
}

std::optional<std::string> PageTreeJoiner::RebuildDictionaryText(Long firstEntry) {
    if (firstEntry < 0 || firstEntry >= tables_.lNumDictEntries ||
        static_cast<size_t>(firstEntry) >= tables_.dictEntries.size()) {
        return std::string();
    }
    std::string text = "<<\r";
    const auto append = [&text](const std::string& item) {
        const bool joinsDirectly = (!item.empty() && isBlank(item.front())) ||
                                   (!text.empty() && (isBlank(text.back()) || text.back() == '/'));
        if (!joinsDirectly) {
            text += ' ';
        }
        text += item;
    };
    Long e = firstEntry;
    while (true) {
        if (status_.CheckAbort()) {
            return std::nullopt;
        }
        const auto& entry = tables_.dictEntries.at(static_cast<size_t>(e));
        append(entry.sKey);
        append(entry.sValue);
        if (entry.lNext < 0) {
            break;
        }
        e = entry.lNext;
    }
    text += "\r>>";
    return text;
}

std::optional<Long> PageTreeJoiner::pageCount(Long pagesIndex, const char* which) {
    if (!validObject(pagesIndex) || tables_.objects[static_cast<size_t>(pagesIndex)].lLastLine < 0) {
        refuse(std::string("the page-tree root of the ") + which + " document (object " + str(pagesIndex) +
               ") is not an object of the document");
        return std::nullopt;
    }
    const Long first = parseBody(pagesIndex);
    if (first < 0) {
        refuse(std::string("the page-tree root of the ") + which + " document (object " + str(pagesIndex) +
               ") is not a dictionary");
        return std::nullopt;
    }
    const Long e = findEntry(first, "/Count");
    if (e == -2) {
        refuse("cancelled");
        return std::nullopt;
    }
    const std::string value = e >= 0 ? tables_.dictEntries[static_cast<size_t>(e)].sValue : std::string();
    const Long count = value.empty() ? -1 : ResolveIntegerValue(value);
    if (count < 0) {
        refuse(std::string("the page-tree root of the ") + which + " document (object " + str(pagesIndex) +
               ") has no usable /Count");
        return std::nullopt;
    }
    return count;
}

bool PageTreeJoiner::addParent(Long pagesIndex, const std::string& parent) {
    const std::string text = dictionaryText(pagesIndex);
    const auto close = text.rfind(">>");
    if (close == std::string::npos) {
        return refuse("the page-tree root " + str(pagesIndex) + " has no \">>\"");
    }
    setBody(pagesIndex, text.substr(0, close) + parent + ">>\r");
    return true;
}

bool PageTreeJoiner::infoMayBeReplaced(Long index, Long firstIndex, Long endIndex) const {
    const auto& record = tables_.objects[static_cast<size_t>(index)];
    if (record.lKind != ObjectKind::Plain || record.lLastLine < 0 ||
        !dictionaryText(index).starts_with("<<")) {
        return false;
    }
    for (int slot = 1; slot <= 2; ++slot) {
        if (tables_.lRootObj[static_cast<size_t>(slot)] == index - (slot == 2 ? tables_.lSize1 : 0) &&
            index >= (slot == 2 ? tables_.lSize1 : 0)) {
            return false;
        }
    }
    const Long end = std::min<Long>(endIndex, static_cast<Long>(tables_.objects.size()));
    for (Long i = firstIndex; i < end; ++i) {
        const auto& other = tables_.objects[static_cast<size_t>(i)];
        if (i == index || other.lKind == ObjectKind::None || other.lKind == ObjectKind::Listed ||
            other.lFirstLine < 0) {
            continue;
        }
        for (Long j = other.lFirstLine + 1; j <= other.lLastLine; ++j) {
            if (LineReferencesObject(tables_.sObjLines.at(static_cast<size_t>(j)), index)) {
                return false;
            }
        }
    }
    return true;
}

bool PageTreeJoiner::warnAboutDroppedCatalogEntries(Long first) {
    const struct {
        const char* key;
        const char* what;
    } dropped[] = {
        {"/OCProperties", "its optional-content layers (/OCProperties): layers hidden in it may show in the output"},
        {"/AcroForm", "its form (/AcroForm): its fields may not work or show in the output"},
    };
    for (const auto& entry : dropped) {
        const Long e = findEntry(first, entry.key);
        if (e == -2) {
            return false;
        }
        if (e >= 0) {
            droppedCatalogWarnings_.push_back(std::string("the second document's catalog is not copied, and with it ") +
                                              entry.what + " (the compatibility reader merges them)");
        }
    }
    return true;
}

Long PageTreeJoiner::appendOutputInfo() {
    const Long index = tables_.lTotalObjects;
    if (static_cast<Long>(tables_.objects.size()) != index) {
        return -1;
    }
    const Long header = tables_.AppendObjLine(std::to_string(index) + " 0 obj\r");
    const Long body = tables_.AppendObjLine(std::string(kOutputInfo));
    if (header < 0 || body < 0) {
        return -1;
    }
    reading::ObjectRecord record;
    record.lObjNum = index;
    record.lGen = 0;
    record.sXrefType = "n";
    record.lKind = ObjectKind::Plain;
    record.bDoc = 1;
    record.lFirstLine = header;
    record.lLastLine = body;
    tables_.objects.push_back(std::move(record));
    tables_.lTotalObjects = index + 1;
    return index;
}

bool PageTreeJoiner::PastePageCatalogs() {
    status_.appendDoing(2, std::string("Pass #3 of building output file:") + " paste catalogs of pages together");
    const Long root1 = tables_.lRootObj[1];
    const PagesReference pages1 = FindPagesReference(root1);
    if (!pages1.found) {
        return false;
    }
    tables_.lRootObj[3] = tables_.lRootObj[1];
    tables_.lInfoObj[3] = tables_.lInfoObj[1];
    const Long root = tables_.lRootObj[3];
    Long info = tables_.lInfoObj[3];
    const auto replaceInfo = [this](Long index) {
        if (index > 0 && validObject(index)) {
            const auto& record = tables_.objects[static_cast<size_t>(index)];
            if (record.lObjNum == index && record.lLastLine >= 0) {
                setBody(index, std::string(kOutputInfo));
            }
        }
    };
    if (!validObject(root)) {
        return refuse("the trailer's /Root " + str(root) + " is not an object of the document");
    }
    if (!validObject(info)) {
        return refuse("the first document's trailer names no usable information dictionary (/Info)");
    }
    // The fixed information dictionary takes the place of the first document's own
    // only when nothing else uses that object; an /Info that names the page tree, the
    // catalog or any other referenced object keeps its object, and the fixed
    // dictionary gets a number of its own behind the last object.
    if (!infoMayBeReplaced(info, 0, tables_.lSize1)) {
        info = appendOutputInfo();
        if (info < 0) {
            return refuse("no room for the information dictionary");
        }
        tables_.lInfoObj[3] = info;
    } else {
        replaceInfo(info);
    }
    outTrailer_ = "trailer\r\n<< /Size " + str(tables_.lTotalObjects) + "\r/Root " + str(root) + " " +
                  str(tables_.objects[static_cast<size_t>(root)].lGen) + " R\r/Info " + str(info) + " " +
                  str(tables_.objects[static_cast<size_t>(info)].lGen) + " R\r>>\r\nstartxref\r\n";

    if (!tables_.boPdfOk[2]) {
        // The count only tells the user how long the output is: a document without
        // a usable one is rewritten all the same.
        const Long first = validObject(pages1.objNum) &&
                                   tables_.objects[static_cast<size_t>(pages1.objNum)].lLastLine >= 0
                               ? parseBody(pages1.objNum)
                               : -1;
        const Long e = first >= 0 ? findEntry(first, "/Count") : -1;
        outputPages_ = e >= 0 ? ResolveIntegerValue(tables_.dictEntries[static_cast<size_t>(e)].sValue) : -1;
        status_.appendDoing(2, " -> OK \r\n");
        return true;
    }
    const auto count1 = pageCount(pages1.objNum, "first");
    if (!count1) {
        return false;
    }
    const Long root2 = tables_.lSize1 + tables_.lRootObj[2];
    const PagesReference pages2 = FindPagesReference(root2);
    if (!pages2.found) {
        return false;
    }
    const auto count2 = pageCount(pages2.objNum, "second");
    if (!count2) {
        return false;
    }
    // The catalogs are parsed once: their texts do not change before they are read
    // again below (the second catalog's only after the warnings).
    if (!warnAboutDroppedCatalogEntries(pages2.catalogEntries)) {
        return refuse("cancelled");
    }
    const std::int64_t total = std::int64_t{*count1} + *count2;
    outputPages_ = total > std::numeric_limits<Long>::max() ? -1 : static_cast<Long>(total);
    setBody(root2, "<<\r/Type /Pages /Kids [ " + str(pages1.objNum) + " " + str(pages1.gen) + " R " +
                       str(pages2.objNum) + " " + str(pages2.gen) + " R ] /Count " + std::to_string(total) +
                       "\r>>\r");
    auto& newRoot = tables_.objects[static_cast<size_t>(root2)];
    newRoot.lKind = ObjectKind::Plain;
    newRoot.lFirstEntry = -1;
    newRoot.boDictPending = false;
    const std::string ref = " " + str(root2) + " " + str(newRoot.lGen) + " R ";

    const Long catalogFirst = root1 != root2 ? pages1.catalogEntries : parseBody(root1);
    const Long pagesEntry = findEntry(catalogFirst, "/Pages");
    if (pagesEntry == -2) {
        return refuse("cancelled");
    }
    if (pagesEntry < 0) {
        return refuse("the catalog " + str(root1) + " could not be read again");
    }
    tables_.dictEntries[static_cast<size_t>(pagesEntry)].sValue = ref;
    const auto catalog = RebuildDictionaryText(catalogFirst);
    if (!catalog) {
        return refuse("cancelled");
    }
    setBody(root1, *catalog);

    const std::string parent = "/Parent" + ref;
    if (!addParent(pages1.objNum, parent) || !addParent(pages2.objNum, parent)) {
        return false;
    }
    if (tables_.lInfoObj[2] > 0) {
        tables_.lInfoObj[2] += tables_.lSize1;
        // Nothing of the output names the second document's information
        // dictionary; it is overwritten only when nothing else uses its object.
        const Long info2 = tables_.lInfoObj[2];
        if (validObject(info2) && info2 < tables_.lSize1 + tables_.lSize2 &&
            infoMayBeReplaced(info2, tables_.lSize1, tables_.lSize1 + tables_.lSize2)) {
            replaceInfo(info2);
        }
    }
    status_.appendDoing(2, "   -> OK\r\n");
    return true;
}

}  // namespace quirebind::merge
