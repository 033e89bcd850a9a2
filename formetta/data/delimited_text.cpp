#include "formetta/data/delimited_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "formetta/data/clinic_connections.h"
#include "formetta/startup/folder_access.h"
#include "platform/file_io.h"

namespace formetta::data {

using startup::Failure;
using startup::Result;
using startup::Status;

bool DelimitedReader::atLineEnd() const {
    return pos_ < text_.size() && (text_[pos_] == '\r' || text_[pos_] == '\n');
}

void DelimitedReader::skipLineEnd() {
    if (pos_ < text_.size() && text_[pos_] == '\r') {
        ++pos_;
        if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
    } else if (pos_ < text_.size() && text_[pos_] == '\n') {
        ++pos_;
    }
}

Result<std::string> DelimitedReader::readItem() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    if (eof()) return Failure::of(startup::err::kInputPastEndOfFile);
    std::string item;
    if (text_[pos_] == '"') {
        const std::size_t close = text_.find('"', pos_ + 1);
        const std::size_t end = close == std::string::npos ? text_.size() : close;
        item = text_.substr(pos_ + 1, end - pos_ - 1);
        pos_ = close == std::string::npos ? text_.size() : close + 1;
        // Anything between the closing quote and the delimiter is dropped.
        while (pos_ < text_.size() && text_[pos_] != ',' && !atLineEnd()) ++pos_;
    } else {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] != ',' && !atLineEnd()) ++pos_;
        item = text_.substr(start, pos_ - start);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.pop_back();
    }
    if (pos_ < text_.size() && text_[pos_] == ',')
        ++pos_;
    else
        skipLineEnd();
    return item;
}

Result<double> DelimitedReader::readNumber() {
    auto item = readItem();
    if (!item.ok()) return item.failure();
    return leadingNumber(item.value());
}

Result<std::string> DelimitedReader::readLine() {
    if (eof()) return Failure::of(startup::err::kInputPastEndOfFile);
    const std::size_t start = pos_;
    while (pos_ < text_.size() && !atLineEnd()) ++pos_;
    std::string line = text_.substr(start, pos_ - start);
    skipLineEnd();
    return line;
}

// Data files sit in the shared data folder: never read or created through a
// link (another member could point one at this user's own files), never
// blocking on a pipe planted under the name.
constexpr int kDataFileFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

Result<std::string> readWholeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | kDataFileFlags);
    if (fd < 0)
        return Failure::of(errno == ELOOP ? startup::err::kPathFileAccessError
                                          : startup::err::kFileNotFound);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Failure::of(startup::err::kPathFileAccessError);
    }
    std::string text;
    const bool read = platform::readAll(fd, text);
    ::close(fd);
    if (!read) return Failure::of(startup::err::kFileNotFound);
    return text;
}

Status touchFile(const std::string& path) {
    bool created = true;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | kDataFileFlags, startup::kSharedFileMode);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = ::open(path.c_str(), O_RDWR | kDataFileFlags);
    }
    if (fd < 0) return Failure::of(startup::errorNumberForErrno(errno));
    struct stat info {};
    const bool plain = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (created) startup::shareNewFile(fd, path);
    ::close(fd);
    if (!plain) return Failure::of(startup::err::kPathFileAccessError);
    return Status::success();
}

}  // namespace formetta::data
