// Clears appearance states that readers misread after a form was filled.
//
// When poppler gives a text field a new appearance it leaves (or adds) the
// entry /AS /N next to an /AP whose /N is a single stream. An appearance
// state only means something when /N is a dictionary of states, so most
// viewers ignore it; but flattening (qpdf --flatten-annotations) and the
// generic PDF print filter of CUPS look the state up, find nothing and drop
// the field's appearance: the printed or saved page comes out without the
// value. This pass blanks such /AS entries out.
//
// It works on the bytes of a whole PDF file and replaces each stale entry
// with blanks of the same length, so every byte offset (cross-reference
// tables, startxref) stays valid and no object is renumbered. Only objects
// that stand in the file as text are seen (not those packed in object
// streams); poppler writes the objects it changed that way.
#pragma once

#include <cstddef>
#include <string>

namespace formetta::fill {

// Returns the number of entries blanked out.
std::size_t clearStaleAppearanceStates(std::string& pdf);

}  // namespace formetta::fill
