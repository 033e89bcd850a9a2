// Reading text files in the delimited form the clinic's files use: items
// separated by commas or line ends, an item in double quotes may hold commas,
// blanks around an unquoted item are dropped. Line ends are CR LF, LF or CR.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "formetta/startup/error_report.h"

namespace formetta::data {

class DelimitedReader {
public:
    explicit DelimitedReader(std::string text) : text_(std::move(text)) {}

    // True when nothing is left to read.
    bool eof() const { return pos_ >= text_.size(); }
    // The next item, its delimiter consumed. Error 62 at the end of the text.
    startup::Result<std::string> readItem();
    // The next item as a number: the numeric part at its start (0 when none).
    startup::Result<double> readNumber();
    // The rest of the current line, its line end consumed. Error 62 at the end.
    startup::Result<std::string> readLine();

private:
    bool atLineEnd() const;
    void skipLineEnd();
    std::string text_;
    std::size_t pos_ = 0;
};

// The whole file as text; error 53 when it cannot be read, 75 when the name
// is a link or not a plain file (nothing is read through it).
startup::Result<std::string> readWholeFile(const std::string& path);
// Opens the file for reading and writing and closes it again, which creates an
// empty file when there is none (mode 0660 in the data folder's group, as
// the staff share it); error 75, and nothing created, through a link or for
// what is not a plain file.
startup::Status touchFile(const std::string& path);

}  // namespace formetta::data
