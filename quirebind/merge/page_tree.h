// Output pass #3: one document out of two. The second document's catalog object
// becomes the new root of the page tree, with the two old page-tree roots as its
// kids; the first document's catalog (the output's catalog) points at it; both
// old roots get a /Parent; the information dictionaries are replaced by a fixed
// one; and the trailer text of the output is built. With one input only the
// trailer is built and the information dictionary replaced.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quirebind/reading/document_tables.h"
#include "quirebind/reading/merge_status.h"

namespace quirebind::merge {

using reading::Long;

// The information dictionary of every output: fixed dates, not the time of the merge.
inline constexpr std::string_view kOutputInfo =
    "<<\r/CreationDate (D:20080101010101)\r/ModDate (D:20080101010101)\r/Producer (Quirebind)\r>>\r";

struct PagesReference {
    Long objNum = -1;
    Long gen = -1;
    bool found = false;
    Long catalogEntries = -1;  // the first entry of the catalog as parsed for the search
};

class PageTreeJoiner {
public:
    PageTreeJoiner(reading::DocumentTables& tables, reading::MergeStatus& status)
        : tables_(tables), status_(status) {}

    // Pass #3; true on success. On success outTrailer() holds the output's trailer
    // text, from "trailer" to the line end after "startxref".
    bool PastePageCatalogs();
    const std::string& outTrailer() const { return outTrailer_; }
    // What the output loses with the second catalog that changes what its pages
    // show (form fields, layers), one warning text each: the merge run notes them,
    // or has the compatibility reader keep them.
    const std::vector<std::string>& droppedCatalogWarnings() const { return droppedCatalogWarnings_; }
    // The number of pages of the output that pass #3 built; -1 when its page tree
    // gives no usable count.
    Long outputPages() const { return outputPages_; }

    // The object number and generation of the /Pages entry of the catalog at this
    // table index, and the catalog's entries as parsed for the search.
    PagesReference FindPagesReference(Long catalogIndex);
    // The integer a dictionary value gives directly or through a reference; -1 when
    // it cannot.
    Long ResolveIntegerValue(std::string_view text) const;
    // "<<" CR, the entries of the chain, CR ">>"; empty when firstEntry is not an
    // entry; nothing when the user cancelled.
    std::optional<std::string> RebuildDictionaryText(Long firstEntry);

private:
    bool validObject(Long index) const;
    // The body line of an object as a dictionary text (line ends and trailing blanks cut).
    std::string dictionaryText(Long index) const;
    Long parseBody(Long index);
    // The first entry with this key in the chain (-2 when cancelled, -1 when none).
    Long findEntry(Long firstEntry, std::string_view key);
    std::optional<Long> pageCount(Long pagesIndex, const char* which);
    bool addParent(Long pagesIndex, const std::string& parent);
    bool refuse(const std::string& why);
    // The information dictionary at this index is a dictionary object that neither a
    // trailer's /Root nor any object of [firstIndex, endIndex) refers to.
    bool infoMayBeReplaced(Long index, Long firstIndex, Long endIndex) const;
    // The fixed information dictionary as a new object behind the last one (the
    // output's /Size grows by one); its index, or -1.
    Long appendOutputInfo();
    // Collects a warning for each entry of the second catalog (its entries from
    // firstEntry on) that the output loses with it and that changes what its pages
    // show; false when cancelled.
    bool warnAboutDroppedCatalogEntries(Long firstEntry);
    void setBody(Long index, std::string text);

    reading::DocumentTables& tables_;
    reading::MergeStatus& status_;
    std::string outTrailer_;
    std::vector<std::string> droppedCatalogWarnings_;
    Long outputPages_ = -1;
};

}  // namespace quirebind::merge
