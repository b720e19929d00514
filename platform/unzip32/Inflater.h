// Raw deflate decoding and CRC-32 with the fastest routines the build has: ISA-L's streaming inflater
// and its carry-less-multiply CRC where available (two to three times zlib's speed on one core),
// libdeflate for data that fits a buffer whole, zlib otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kzunzip {

// The CRC-32 of the bytes, continued from crc (0 to start), as zlib's crc32 computes it.
uint32_t crc32Of(uint32_t crc, const unsigned char *data, size_t length);

class Inflater {
public:
    Inflater();
    ~Inflater();
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;

    bool ok() const;
    // The next input; the bytes stay the caller's and must stay valid until they are used up.
    void setInput(const unsigned char *data, size_t length);
    bool inputUsed() const;

    enum class Step { More, End, Damaged };
    // Decodes into out, up to cap bytes; produced tells how many came. End once the stream's last block
    // is out; More when it needs more input or room.
    Step run(unsigned char *out, size_t cap, size_t &produced);

    // Decodes a whole stream of inLength bytes into out in one call, telling the decoded length in
    // produced. False when the data is damaged or needs more than cap bytes, or no such decoder was
    // built in (decode it streaming to learn why).
    static bool decodeWhole(const unsigned char *in, size_t inLength, unsigned char *out, size_t cap,
                            size_t &produced);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace kzunzip
