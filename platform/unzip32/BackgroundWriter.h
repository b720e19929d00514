// Writes a large entry's data on a second thread while the next chunks are decoded, so the file
// system's write time hides behind the decoder's, which is the limit on one core.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kzunzip {

class BackgroundWriter {
public:
    // Writes to fd in chunks of up to chunkSize bytes.
    BackgroundWriter(int fd, size_t chunkSize);
    ~BackgroundWriter(); // drops what is not written yet
    BackgroundWriter(const BackgroundWriter &) = delete;
    BackgroundWriter &operator=(const BackgroundWriter &) = delete;

    // A buffer of chunkSize bytes nobody uses, once one is free; null once a write failed.
    unsigned char *freeBuffer();
    // Queues length bytes at data to be written; they were decoded into buffer (from freeBuffer), which
    // comes free once they are written. data must stay valid until then.
    void submit(unsigned char *buffer, const char *data, size_t length);
    // Waits until all is written. False with errno set when a write failed.
    bool finish();

private:
    struct Chunk {
        unsigned char *buffer;
        const char *data;
        size_t length;
    };
    void run();

    int fd_;
    std::vector<std::unique_ptr<unsigned char[]>> storage_;
    std::vector<unsigned char *> free_;
    std::vector<Chunk> queue_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool closing_ = false;
    bool writing_ = false;
    int error_ = 0;
    std::thread thread_;
};

} // namespace kzunzip
