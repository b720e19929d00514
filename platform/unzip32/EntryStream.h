// The uncompressed data of one entry, in chunks from fixed buffers.
#pragma once

#include "Catalog.h"
#include "Inflater.h"

#include <optional>
#include <string>
#include <string_view>
#include <zip.h>

namespace kzunzip {

// Plain stored and deflated data is read straight from the file at the catalogue's offsets; encrypted
// stored and deflated data comes raw (decrypted) from libzip. Both are inflated and checked here, with
// large buffers. Other methods are decoded by libzip; their output is checked here as well.
class EntryStream {
public:
    // True when the engine reads the entry's data itself, without libzip.
    static bool readsItself(const Entry &e);
    // The flags to open the entry with in libzip for this stream.
    static zip_flags_t openFlags(const Entry &e);

    // The data of e, from csize bytes at dataStart in fd (readsItself(e) must hold), of which the first
    // are already read into head (it stays valid while the stream reads).
    EntryStream(int fd, uint64_t dataStart, const Entry &e, std::string_view head);
    // The data of e through libzip, opened with openFlags(e).
    EntryStream(zip_file_t *file, const Entry &e);
    ~EntryStream();
    EntryStream(const EntryStream &) = delete;
    EntryStream &operator=(const EntryStream &) = delete;

    // The next chunk in data: its length, 0 once all data was read and checked, -1 on failure.
    long read(const char *&data);
    // The most a chunk holds.
    static size_t chunkSize();
    // Later chunks are decoded into buffer (of chunkSize() bytes) instead of the stream's own, so the
    // caller may keep a chunk while the next one is read. A chunk may still point elsewhere.
    void useOutput(unsigned char *buffer) { out_ = buffer; }
    // Why the last read failed: this entry's failure, with the reason alone.
    const zipformat::EngineError &error() const { return error_; }

private:
    long fail(int code, const std::string &reason);
    long failFromZip();
    long failDamaged(const char *reason);
    // Up to cap bytes of the stored (for libzip entries: decrypted or decoded) data, in buf or where
    // data points to; 0 at its end.
    long fetch(const unsigned char *&data, unsigned char *buf, size_t cap);
    long readDecoded(const char *&data);
    long readDeflated(const char *&data);
    long readDeflatedWhole(const char *&data);
    long finish();

    zip_file_t *file_ = nullptr;
    int fd_ = -1;
    uint64_t next_ = 0; // in the file
    uint64_t left_ = 0; // stored bytes still to read from the file
    std::string_view head_;
    const Entry &entry_;
    unsigned char *out_ = nullptr;
    // Made when the data is first decoded in pieces: its state is large, and most entries never need it.
    Inflater &inflater();
    std::optional<Inflater> inflater_;
    bool started_ = false;
    bool inputDone_ = false;
    bool streamEnd_ = false;
    uint32_t crc_ = 0;
    zipformat::EngineError error_;
};

// The result code for a libzip error on an entry.
int codeForZipError(int zipError, bool encrypted);

} // namespace kzunzip
