// Storage for bytes read from a file, not zeroed before the read: a window of
// 64 KB zero-filled before every read cost more than parsing a small document.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace quirebind::reading {

class ReadBuffer {
public:
    // Room for `size` bytes, its former contents dropped; the caller reads into
    // data() and then sets the number of bytes it got with setSize.
    char* prepare(std::size_t size) {
        if (size > capacity_) {
            storage_ = std::make_unique_for_overwrite<char[]>(size);
            capacity_ = size;
        }
        size_ = 0;
        return storage_.get();
    }
    void setSize(std::size_t size) { size_ = size < capacity_ ? size : capacity_; }
    void clear() { size_ = 0; }
    std::size_t size() const { return size_; }
    std::string_view view() const { return {storage_.get(), size_}; }

private:
    std::unique_ptr<char[]> storage_;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
};

}  // namespace quirebind::reading
