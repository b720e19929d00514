// The uncompressed data of one entry, in chunks from fixed buffers.
#pragma once

#include "Catalog.h"

#include <string>
#include <zip.h>
#include <zlib.h>
// zlib.h maps this name onto its version function, which clashes with the version record field.
#undef zlib_version

namespace kzunzip {

// Stored and deflated data is taken raw (decrypted) from libzip and inflated and checked here, with
// large buffers; other methods go through libzip's own decoders and checks.
class EntryStream {
public:
    // The flags to open the entry with for this stream.
    static zip_flags_t openFlags(const Entry &e);

    EntryStream(zip_file_t *file, const Entry &e);
    ~EntryStream();
    EntryStream(const EntryStream &) = delete;
    EntryStream &operator=(const EntryStream &) = delete;

    // The next chunk in data: its length, 0 once all data was read and checked, -1 on failure.
    long read(const char *&data);
    int errorCode() const { return code_; }
    const std::string &reason() const { return reason_; }

private:
    long fail(int code, const std::string &reason);
    long failFromZip();
    long readStored(const char *&data);
    long readDeflated(const char *&data);
    long finish();

    zip_file_t *file_;
    const Entry &entry_;
    bool raw_;
    bool inflating_ = false;
    bool inputDone_ = false;
    bool streamEnd_ = false;
    z_stream z_{};
    uLong crc_ = crc32(0, nullptr, 0);
    int code_ = 0;
    std::string reason_;
};

// The result code for a libzip error on an entry.
int codeForZipError(int zipError, bool encrypted);

} // namespace kzunzip
