// Joins PDF documents into one, page after page in the order given, keeping
// each document's form fields with their values and appearances; fields whose
// names clash with an earlier document's are renamed, so that every page
// keeps its own values. Works through libqpdf, which only pdf_join.cpp sees.
#pragma once

#include <string>
#include <vector>

namespace formetta::cli {

struct JoinInput {
    std::string name;   // for messages
    std::string bytes;  // the whole document
};

// "" and the joined document in `joined`, or the reason it failed.
std::string joinPdfDocuments(const std::vector<JoinInput>& inputs, std::string& joined);

}  // namespace formetta::cli
