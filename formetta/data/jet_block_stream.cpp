#include "formetta/data/jet_block_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace formetta::data {
namespace {

// Memory for block buffers, handed from one stream to the next. Buffers of
// this size would otherwise be fresh pages of the process for every opened
// file (mapped, faulted in and zeroed, then returned to the system at close),
// which costs more than reading the blocks. Only memory passes between
// streams: a stream reads every block it serves itself.
class BufferPool {
public:
    static constexpr std::size_t kKeep = 32;
    std::unique_ptr<char[]> take(std::size_t size) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!free_.empty()) {
                auto b = std::move(free_.back());
                free_.pop_back();
                return b;
            }
        }
        return std::unique_ptr<char[]>(new char[size]);
    }
    void give(std::unique_ptr<char[]> b) {
        if (!b) return;
        const std::lock_guard<std::mutex> lock(mutex_);
        if (free_.size() < kKeep) free_.push_back(std::move(b));
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<char[]>> free_;
};

BufferPool& bufferPool() {
    static BufferPool* pool = new BufferPool();  // never destroyed: streams may close at exit
    return *pool;
}

// A read-only stdio stream over a file that reads it in blocks of 64 KiB and
// serves the page reads from them. A few block buffers are reused (least
// recently used first): fresh memory for every block would cost more than the
// reads. Larger blocks save few reads but cost a fresh process more in memory
// that has to be handed to it page by page. Its size is the file's size when
// it was opened.
}  // namespace

class BlockStream {
public:
    static constexpr std::size_t kBlock = 64 * 1024;
    static constexpr std::size_t kSlots = 8;

    BlockStream(int fd, off64_t size) : fd_(fd), size_(size) {}
    ~BlockStream() {
        for (Slot& slot : slots_) bufferPool().give(std::move(slot.data));
        ::close(fd_);
    }
    BlockStream(const BlockStream&) = delete;
    BlockStream& operator=(const BlockStream&) = delete;

    static ssize_t read(void* cookie, char* buf, std::size_t n) {
        auto* self = static_cast<BlockStream*>(cookie);
        std::size_t done = 0;
        while (done < n && self->pos_ < self->size_) {
            const auto index = static_cast<std::size_t>(self->pos_) / kBlock;
            const Slot* block = self->block(index);
            if (block == nullptr) return done > 0 ? static_cast<ssize_t>(done) : -1;
            const std::size_t at = static_cast<std::size_t>(self->pos_) - index * kBlock;
            if (at >= block->size) break;  // the file ended early
            const std::size_t take = std::min(n - done, block->size - at);
            std::memcpy(buf + done, block->data.get() + at, take);
            done += take;
            self->pos_ += static_cast<off64_t>(take);
        }
        return static_cast<ssize_t>(done);
    }

    static int seek(void* cookie, off64_t* offset, int whence) {
        auto* self = static_cast<BlockStream*>(cookie);
        off64_t base = 0;
        if (whence == SEEK_CUR) base = self->pos_;
        else if (whence == SEEK_END) base = self->size_;
        const off64_t target = base + *offset;
        if (target < 0) return -1;
        self->pos_ = target;
        *offset = target;
        return 0;
    }

    static int close(void* cookie) {
        delete static_cast<BlockStream*>(cookie);
        return 0;
    }

    const unsigned char* bytes(std::uint64_t offset, std::size_t size) {
        if (size == 0 || size > kBlock || offset >= static_cast<std::uint64_t>(size_) ||
            size > static_cast<std::uint64_t>(size_) - offset) {
            return nullptr;
        }
        const auto index = static_cast<std::size_t>(offset / kBlock);
        const std::size_t at = static_cast<std::size_t>(offset % kBlock);
        if (at + size > kBlock) return nullptr;
        const Slot* block = this->block(index);
        if (block == nullptr || at + size > block->size) return nullptr;
        return reinterpret_cast<const unsigned char*>(block->data.get()) + at;
    }

private:
    struct Slot {
        std::size_t index = static_cast<std::size_t>(-1);
        std::unique_ptr<char[]> data;
        std::size_t size = 0;  // bytes read into data
        std::uint64_t used = 0;
    };

    const Slot* block(std::size_t index) {
        ++clock_;
        Slot* victim = &slots_[0];
        for (Slot& slot : slots_) {
            if (slot.index == index) {
                slot.used = clock_;
                return &slot;
            }
            if (slot.used < victim->used) victim = &slot;
        }
        victim->index = static_cast<std::size_t>(-1);
        victim->size = 0;
        if (!victim->data) victim->data = bufferPool().take(kBlock);
        std::size_t got = 0;
        while (got < kBlock) {
            const ssize_t n = ::pread(fd_, victim->data.get() + got, kBlock - got,
                                      static_cast<off_t>(index * kBlock + got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return nullptr;
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        victim->size = got;
        victim->index = index;
        victim->used = clock_;
        return victim;
    }

    int fd_;
    off64_t size_;
    off64_t pos_ = 0;
    std::array<Slot, kSlots> slots_;
    std::uint64_t clock_ = 0;
};

BlockFile openBlockStream(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return {};
    }
    auto* stream = new BlockStream(fd, st.st_size);
    const cookie_io_functions_t io{BlockStream::read, nullptr, BlockStream::seek,
                                   BlockStream::close};
    FILE* f = fopencookie(stream, "r", io);
    if (f == nullptr) {
        delete stream;
        return {};
    }
    return BlockFile{f, stream};
}

const unsigned char* blockBytes(BlockStream& blocks, std::uint64_t offset, std::size_t size) {
    return blocks.bytes(offset, size);
}

}  // namespace formetta::data
