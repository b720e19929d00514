/*
 * Writes chunks to a descriptor on a thread of its own, so the producer can fill one buffer while
 * another is being written. The producer takes a buffer from freeBuffer, fills it and passes it to
 * submit; run writes chunks in the order submitted and puts their buffers back on the free list.
 * Call finish before destruction, because the destructor discards chunks still queued.
 */
#include "BackgroundWriter.h"

#include <cerrno>
#include <unistd.h>

namespace kzunzip {

namespace {

constexpr int kBuffers = 4;

int writeAllOrErrno(int fd, const char *data, size_t n) {
    while (n > 0) {
        const ssize_t done = write(fd, data, n);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            return errno;
        if (done == 0)
            return EIO;
        // A write may take only part of the data; the loop goes on with the rest.
        data += done;
        n -= size_t(done);
    }
    return 0;
}

} // namespace

BackgroundWriter::BackgroundWriter(int fd, size_t chunkSize) : fd_(fd) {
    for (int i = 0; i < kBuffers; ++i) {
        storage_.emplace_back(new unsigned char[chunkSize]);
        free_.push_back(storage_.back().get());
    }
    thread_ = std::thread([this] { run(); });
}

BackgroundWriter::~BackgroundWriter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
        queue_.clear();
    }
    changed_.notify_all();
    thread_.join();
}

unsigned char *BackgroundWriter::freeBuffer() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !free_.empty() || error_ != 0; });
    if (error_ != 0)
        return nullptr;
    unsigned char *buffer = free_.back();
    free_.pop_back();
    return buffer;
}

void BackgroundWriter::submit(unsigned char *buffer, const char *data, size_t length) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back({buffer, data, length});
    }
    changed_.notify_all();
}

bool BackgroundWriter::finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    // An empty queue is not enough: the last chunk leaves it before its write begins.
    changed_.wait(lock, [this] { return (queue_.empty() && !writing_) || error_ != 0; });
    errno = error_;
    return error_ == 0;
}

void BackgroundWriter::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !queue_.empty() || closing_; });
        if (closing_)
            return;
        const Chunk chunk = queue_.front();
        queue_.erase(queue_.begin());
        writing_ = true;
        // Unlocked during the write so the producer can go on taking and submitting buffers.
        lock.unlock();
        const int error = writeAllOrErrno(fd_, chunk.data, chunk.length);
        lock.lock();
        writing_ = false;
        free_.push_back(chunk.buffer);
        if (error != 0) {
            // The error stays set, so freeBuffer returns null from here on and does not wait for
            // the dropped chunks' buffers.
            error_ = error;
            queue_.clear();
        }
        changed_.notify_all();
    }
}

} // namespace kzunzip
