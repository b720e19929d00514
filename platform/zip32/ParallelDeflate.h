// Deflates a large file on several cores: the file is cut into blocks, each deflated on its own thread
// with the 32 KiB before it as its dictionary and ended with a sync flush, so the blocks joined in order
// are one ordinary deflate stream that every reader takes, hardly larger than one deflated in one go.
// The block CRCs are combined into the entry's.
#ifndef KAZMO_PARALLELDEFLATE_H
#define KAZMO_PARALLELDEFLATE_H

#include <zip.h>

#include <cstdint>
#include <functional>

namespace zip32 {

// Files from this size on are worth the threads.
constexpr uint64_t kParallelDeflateFrom = 8u << 20;

// How many threads deflate a large file: the cores this process may use, within bounds.
unsigned parallelDeflateThreads();

// Called while the reader waits for a block; false stops the add.
using DeflateWait = std::function<bool()>;

// A source that gives input's data deflated at level (raw, as an entry stores it), with its CRC and
// size in its stat once all is read, so libzip writes the data as it comes. Takes over input (freed
// with the source); its errors, a stop asked for by its reads included, come through unchanged.
// While it waits for the deflaters, it calls stillWanted every few milliseconds.
zip_source_t *openParallelDeflateSource(zip_t *za, zip_source_t *input, int level, unsigned threads,
                                        DeflateWait stillWanted);

} // namespace zip32

#endif
