// Texts from outside (file names and contents, driver and database texts, a
// user's settings) made safe for a log line or a message.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The text with every control character written as an escape, so that
// nothing in it can start a line (or a record) of its own: the C0 controls
// and DEL as "\x0A", and the Unicode line breaks NEL, LINE SEPARATOR and
// PARAGRAPH SEPARATOR (as UTF-8) as "\u0085", "\u2028", "\u2029". With
// escapeBackslash a backslash is written "\\", so that every escape in the
// result stands for a control character (for readers that parse the text).
std::string escapeControls(std::string_view text, bool escapeBackslash);

}  // namespace platform
