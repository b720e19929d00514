/*
 * Decodes raw deflate data and computes CRC-32, with ISA-L or zlib chosen at build time behind the
 * same methods. A caller hands over bytes with setInput and calls run until it reports End or
 * Damaged, giving more input once inputUsed is true. The position in the stream is kept in State
 * between calls, so input and output may be cut anywhere. decodeWhole shares none of that state
 * and works only where libdeflate is built in.
 */
#include "Inflater.h"

#include <algorithm>
#include <zlib.h>
#undef zlib_version
#if KZ_HAVE_ISAL
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#endif
#if KZ_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace kzunzip {

uint32_t crc32Of(uint32_t crc, const unsigned char *data, size_t length) {
#if KZ_HAVE_ISAL
    return crc32_gzip_refl(crc, data, length);
#else
    while (length > 0) {
        // zlib takes the length as uInt, so long data goes in steps of at most 1 GiB: 2.5 GiB
        // takes three, each continuing the CRC of the last.
        const uInt step = uInt(std::min<size_t>(length, 1u << 30));
        crc = uint32_t(crc32(crc, data, step));
        data += step;
        length -= step;
    }
    return crc;
#endif
}

#if KZ_HAVE_ISAL

struct Inflater::State {
    inflate_state s;
};

Inflater::Inflater() : state_(new State) {
    isal_inflate_init(&state_->s);
    state_->s.crc_flag = ISAL_DEFLATE;
}

// Defaulted here, where State is complete, because unique_ptr needs the full type to delete it.
Inflater::~Inflater() = default;

bool Inflater::ok() const {
    return true;
}

void Inflater::setInput(const unsigned char *data, size_t length) {
    state_->s.next_in = const_cast<unsigned char *>(data); // the inflater only reads its input
    state_->s.avail_in = uint32_t(length);
}

bool Inflater::inputUsed() const {
    return state_->s.avail_in == 0;
}

Inflater::Step Inflater::run(unsigned char *out, size_t cap, size_t &produced) {
    inflate_state &s = state_->s;
    s.next_out = out;
    s.avail_out = uint32_t(cap);
    const int r = isal_inflate(&s);
    // Set before the error check, so bytes decoded ahead of damage are counted: cap 1000 with 300
    // left gives 700.
    produced = cap - s.avail_out;
    if (r < 0)
        return Step::Damaged;
    return s.block_state == ISAL_BLOCK_FINISH ? Step::End : Step::More;
}

#else

struct Inflater::State {
    z_stream z{};
    bool ok = false;
};

Inflater::Inflater() : state_(new State) {
    // Negative window bits make zlib expect bare deflate, without its header and checksum.
    state_->ok = inflateInit2(&state_->z, -MAX_WBITS) == Z_OK;
}

Inflater::~Inflater() {
    if (state_->ok)
        inflateEnd(&state_->z);
}

bool Inflater::ok() const {
    return state_->ok;
}

void Inflater::setInput(const unsigned char *data, size_t length) {
    state_->z.next_in = const_cast<unsigned char *>(data); // zlib only reads its input
    state_->z.avail_in = uInt(length);
}

bool Inflater::inputUsed() const {
    return state_->z.avail_in == 0;
}

Inflater::Step Inflater::run(unsigned char *out, size_t cap, size_t &produced) {
    z_stream &z = state_->z;
    z.next_out = out;
    z.avail_out = uInt(cap);
    const int r = inflate(&z, Z_NO_FLUSH);
    produced = cap - z.avail_out;
    if (r == Z_STREAM_END)
        return Step::End;
    // Z_BUF_ERROR only says no progress was possible: the caller tells an early end by its input.
    return r == Z_OK || r == Z_BUF_ERROR ? Step::More : Step::Damaged;
}

#endif

bool Inflater::decodeWhole(const unsigned char *in, size_t inLength, unsigned char *out, size_t cap,
                           size_t &produced) {
#if KZ_HAVE_LIBDEFLATE
    // One decompressor per thread, reused by later calls and freed when the thread ends.
    thread_local struct Decompressor {
        libdeflate_decompressor *d = libdeflate_alloc_decompressor();
        ~Decompressor() { libdeflate_free_decompressor(d); }
    } decompressor;
    if (!decompressor.d)
        return false;
    size_t used = 0;
    return libdeflate_deflate_decompress_ex(decompressor.d, in, inLength, out, cap, &used, &produced) ==
           LIBDEFLATE_SUCCESS;
#else
    (void)in, (void)inLength, (void)out, (void)cap, (void)produced;
    return false;
#endif
}

} // namespace kzunzip
