// Output passes #1 and #2: the lengths of streams whose /Length is an indirect
// reference, and the output numbers of the second document's objects. The output
// number of every object is its index in the object table, so the first
// document's objects keep their numbers and every object of the second document
// gets its own number plus lSize1, also inside its object texts.
#pragma once

#include <string>
#include <string_view>

#include "quirebind/reading/document_tables.h"
#include "quirebind/reading/merge_status.h"

namespace quirebind::merge {

using reading::Long;

// Pass #1, then pass #2; true when both succeeded. Progress in txtDoing(2).
bool RelocateObjects(reading::DocumentTables& tables, reading::MergeStatus& status);

// Pass #2; false when the user cancelled.
bool RenumberSecondDocument(reading::DocumentTables& tables, reading::MergeStatus& status);

// The line with every object header ("n g obj") and indirect reference ("n g R")
// renumbered by `shift`, each exactly once.
std::string RenumberReferencesInLine(std::string_view line, Long shift);

// True when the line holds an indirect reference ("n g R", split by any white space
// or comments) to object number objNum. Walks the line only where a word of it
// could start such a reference.
bool LineReferencesObject(std::string_view line, Long objNum);

// The same answer, found by walking the whole line as the renumbering does.
bool LineReferencesObjectByWalk(std::string_view line, Long objNum);

}  // namespace quirebind::merge
