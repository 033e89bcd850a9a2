// The library's view of an input file: an input source over an open descriptor
// that reads through a window with positioned reads. The library's tokenizer
// takes the file 128 bytes at a time and asks for the position between two
// pieces; through a stdio stream each of those questions was an lseek system
// call (35 000 of them for a pair of 1000-page documents). Here a seek only moves
// a number, and the file is read 64 KB at a time (the library itself reads at
// most 10 KB at once). Memory stays one window, whatever the file's size.
#pragma once

#include <string>
#include <vector>

#include <qpdf/InputSource.hh>

namespace quirebind::compat {

class FileSource : public InputSource {
public:
    // Takes over `fd` (closed with the source); `size` is the file's size when it
    // was opened, the end that SEEK_END counts from.
    FileSource(int fd, std::string name, qpdf_offset_t size);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    qpdf_offset_t findAndSkipNextEOL() override;
    std::string const& getName() const override { return name_; }
    qpdf_offset_t tell() override { return offset_; }
    void seek(qpdf_offset_t offset, int whence) override;
    void rewind() override { offset_ = 0; }
    size_t read(char* into, size_t length) override;
    void unreadCh(char ch) override;

private:
    // Reads at most `length` bytes at `offset` into `into`; 0 at the end of the file.
    size_t readAt(qpdf_offset_t offset, char* into, size_t length);
    // Makes the window begin at `offset`; false when nothing is there.
    bool fill(qpdf_offset_t offset);

    int fd_;
    std::string name_;
    qpdf_offset_t size_;
    qpdf_offset_t offset_ = 0;
    std::vector<char> window_;
    qpdf_offset_t windowStart_ = 0;
    size_t windowLength_ = 0;
};

}  // namespace quirebind::compat
