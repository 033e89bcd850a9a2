// Letter case of field names and values as the user's texts need it: upper
// case of every letter (accented ones included), not just ASCII.
#pragma once

#include <string>
#include <string_view>

namespace formetta::fill {

// Upper case of UTF-8 text.
std::string upperCase(std::string_view text);
// Upper case and leading/trailing blanks removed.
std::string trimmedUpper(std::string_view text);

}  // namespace formetta::fill
