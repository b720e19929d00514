/*
 * Deflates a file on several threads and gives libzip the result as one raw deflate stream. Source
 * reads the input in blocks on the caller's thread, queues each in the Pool and in inFlight_, and
 * gives out their output in file order, whichever thread finishes first. Each block is primed with
 * the data before it, so matches can reach back across block borders. From submit until `done` a
 * block belongs to the pool, and the reader uses its results only after waitFor returns true. The
 * CRC and size are complete only once the last block has been read, and stat reports the CRC from
 * then on.
 */
#include "ParallelDeflate.h"

#include "FunctionSource.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <sched.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zip32 {
namespace {

constexpr size_t kBlock = 1u << 20;
// Deflate matches reach back at most 32 KiB, so a longer dictionary would gain nothing.
constexpr size_t kWindow = 32u << 10;

struct Block {
    std::string dictionary; // the last 32 KiB before the block
    std::string data;
    size_t length = 0; // of data, which goes once deflated
    bool last = false;
    std::string out;
    uLong crc = 0;
    bool failed = false;
    // Set and tested under the pool's mutex, which also makes the results written before it
    // visible to the reader.
    bool done = false;
};

// The deflaters: each takes the oldest waiting block; the reader collects blocks in file order.
class Pool {
public:
    Pool(int level, unsigned threads) : level_(level) {
        // Started in the body, when the mutex and queue declared after threads_ already exist.
        for (unsigned i = 0; i < threads; ++i)
            threads_.emplace_back([this] { work(); });
    }
    // Blocks still waiting are dropped; a thread in the middle of a block finishes it first, so
    // the joins can take that long.
    ~Pool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
        }
        wake_.notify_all();
        for (std::thread &t : threads_)
            t.join();
    }

    void submit(const std::shared_ptr<Block> &block) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            waiting_.push_back(block);
        }
        wake_.notify_one();
    }

    // True once the block is deflated; false when stillWanted said stop first.
    bool waitFor(const Block &block, const DeflateWait &stillWanted) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Wakes every 20 ms to ask the caller, with the lock released so that workers can go on. A
        // block that is already done returns without asking.
        while (!done_.wait_for(lock, std::chrono::milliseconds(20), [&block] { return block.done; })) {
            lock.unlock();
            const bool wanted = !stillWanted || stillWanted();
            lock.lock();
            if (!wanted)
                return false;
        }
        return true;
    }

private:
    void work() {
        z_stream z{};
        // Negative window bits give raw deflate without zlib's header and checksum, as zip entries
        // hold it. If this fails the thread still runs and marks its blocks failed, so the reader
        // is not left waiting.
        const bool ready = deflateInit2(&z, level_, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return closing_ || !waiting_.empty(); });
            if (closing_)
                break;
            std::shared_ptr<Block> block = waiting_.front();
            waiting_.pop_front();
            lock.unlock();
            block->failed = !ready || !deflateBlock(z, *block);
            lock.lock();
            block->done = true;
            done_.notify_all();
        }
        if (ready)
            deflateEnd(&z);
    }

    static bool deflateBlock(z_stream &z, Block &b) {
        // Starts an independent stream but keeps the allocated memory. The dictionary must be set
        // after this and before any deflating.
        if (deflateReset(&z) != Z_OK)
            return false;
        if (!b.dictionary.empty() &&
            deflateSetDictionary(&z, reinterpret_cast<const Bytef *>(b.dictionary.data()),
                                 uInt(b.dictionary.size())) != Z_OK)
            return false;
        // Covers the block's own data, not the dictionary, and must be taken before the data is
        // released below.
        b.crc = crc32(0, reinterpret_cast<const Bytef *>(b.data.data()), uInt(b.data.size()));
        b.out.resize(deflateBound(&z, uLong(b.data.size())) + 16);
        z.next_in = reinterpret_cast<Bytef *>(b.data.data());
        z.avail_in = uInt(b.data.size());
        z.next_out = reinterpret_cast<Bytef *>(b.out.data());
        z.avail_out = uInt(b.out.size());
        // A sync flush ends the block on a byte boundary without ending the stream; the last block ends it.
        const int r = deflate(&z, b.last ? Z_FINISH : Z_SYNC_FLUSH);
        // The single call must have taken all the input; a partial result would break the joined
        // stream.
        if (r != (b.last ? Z_STREAM_END : Z_OK) || z.avail_in != 0)
            return false;
        b.out.resize(b.out.size() - z.avail_out);
        // Swapping with an empty string gives the memory back, which clear() need not do.
        std::string().swap(b.data);
        std::string().swap(b.dictionary);
        return true;
    }

    int level_;
    std::vector<std::thread> threads_;
    std::deque<std::shared_ptr<Block>> waiting_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    bool closing_ = false;
};

class Source {
public:
    Source(zip_source_t *input, int level, unsigned threads, DeflateWait stillWanted)
        : input_(input), level_(level), threads_(threads), stillWanted_(std::move(stillWanted)) {
        zip_error_init(&error_);
    }
    // The input belongs to this object and is freed with it.
    ~Source() {
        pool_.reset();
        zip_source_free(input_);
        zip_error_fini(&error_);
    }

    zip_int64_t handle(void *data, zip_uint64_t len, zip_source_cmd_t cmd);

private:
    zip_int64_t open();
    zip_int64_t read(void *data, zip_uint64_t len);
    zip_int64_t stat(void *data, zip_uint64_t len);
    void close();
    zip_int64_t failFromInput() {
        zip_error_set(&error_, zip_error_code_zip(zip_source_error(input_)),
                      zip_error_code_system(zip_source_error(input_)));
        return -1;
    }
    // Reads the next block of the file and hands it to the deflaters; false on a read error.
    bool readAhead();

    zip_source_t *input_;
    int level_;
    unsigned threads_;
    DeflateWait stillWanted_;
    zip_error_t error_;
    std::unique_ptr<Pool> pool_;
    std::deque<std::shared_ptr<Block>> inFlight_;
    std::string window_; // the last 32 KiB read
    bool inputEnded_ = false;
    bool inputOpen_ = false;
    std::shared_ptr<Block> current_;
    size_t currentPos_ = 0;
    uLong crc_ = 0;
    uint64_t size_ = 0;
    bool finished_ = false;
};

bool Source::readAhead() {
    auto block = std::make_shared<Block>();
    block->data.resize(kBlock);
    size_t have = 0;
    // A read may return less than asked for, so this goes on until the block is full or the input
    // ends.
    while (have < kBlock) {
        const zip_int64_t n = zip_source_read(input_, block->data.data() + have, kBlock - have);
        if (n < 0)
            return false;
        if (n == 0) {
            // The end shows only when a read returns 0. A file of exactly 1 MiB thus gives a full
            // block that is not last, then an empty last one that ends the stream.
            inputEnded_ = true;
            break;
        }
        have += size_t(n);
    }
    block->data.resize(have);
    block->length = have;
    block->last = inputEnded_;
    block->dictionary = window_;
    const std::string &tail = block->data.size() >= kWindow ? block->data : window_ + block->data;
    // Keeps the last 32 KiB as the next block's dictionary: of a full block, the bytes from
    // 1015808 on.
    window_.assign(tail, tail.size() - std::min(kWindow, tail.size()), std::string::npos);
    inFlight_.push_back(block);
    pool_->submit(block);
    return true;
}

zip_int64_t Source::open() {
    if (zip_source_open(input_) < 0)
        return failFromInput();
    inputOpen_ = true;
    // Each open gets new threads and cleared state, so a second reading does not start with the
    // window or CRC of the first.
    pool_ = std::make_unique<Pool>(level_, threads_);
    inFlight_.clear();
    window_.clear();
    current_.reset();
    currentPos_ = 0;
    inputEnded_ = finished_ = false;
    crc_ = crc32(0, nullptr, 0);
    size_ = 0;
    return 0;
}

zip_int64_t Source::read(void *data, zip_uint64_t len) {
    for (;;) {
        // A block's output may take several reads; the next block is fetched only when this one is
        // used up.
        if (current_ && currentPos_ < current_->out.size()) {
            const size_t n = size_t(std::min<zip_uint64_t>(len, current_->out.size() - currentPos_));
            std::copy_n(current_->out.data() + currentPos_, n, static_cast<char *>(data));
            currentPos_ += n;
            return zip_int64_t(n);
        }
        if (current_ && current_->last) {
            finished_ = true;
            return 0;
        }
        // Two blocks per thread in flight keep every thread busy while the reader waits for the oldest.
        while (!inputEnded_ && inFlight_.size() < 2 * threads_)
            if (!readAhead())
                return failFromInput();
        if (inFlight_.empty()) { // an empty file: its one block went out already
            finished_ = true;
            return 0;
        }
        current_ = inFlight_.front();
        inFlight_.pop_front();
        if (!pool_->waitFor(*current_, stillWanted_)) {
            zip_error_set(&error_, ZIP_ER_CANCELLED, 0);
            return -1;
        }
        if (current_->failed) {
            zip_error_set(&error_, ZIP_ER_ZLIB, 0);
            return -1;
        }
        // Joins the CRC so far with that of the next block, which needs the block's original
        // length. The data itself is gone by now, hence `length`. The order must be file order.
        crc_ = crc32_combine(crc_, current_->crc, z_off_t(current_->length));
        size_ += current_->length;
        currentPos_ = 0;
    }
}

void Source::close() {
    // Joins the threads before the rest is dropped. crc_, size_ and finished_ stay, so a stat
    // after closing still reports them.
    pool_.reset();
    inFlight_.clear();
    current_.reset();
    if (inputOpen_)
        zip_source_close(input_);
    inputOpen_ = false;
}

zip_int64_t Source::stat(void *data, zip_uint64_t len) {
    auto *st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error_);
    if (st == nullptr)
        return -1;
    zip_stat_t in;
    if (zip_source_stat(input_, &in) < 0)
        return failFromInput();
    *st = in;
    // Deflated already: libzip writes the data as it comes instead of deflating it again.
    st->comp_method = ZIP_CM_DEFLATE;
    st->valid |= ZIP_STAT_COMP_METHOD;
    // The input's compressed size does not describe the deflated output, and the CRC is withheld
    // until it has been computed here.
    st->valid &= ~(ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC);
    if (finished_) {
        st->crc = zip_uint32_t(crc_);
        st->size = size_;
        st->valid |= ZIP_STAT_CRC | ZIP_STAT_SIZE;
    }
    return sizeof(*st);
}

zip_int64_t Source::handle(void *data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        return open();
    case ZIP_SOURCE_READ:
        return read(data, len);
    case ZIP_SOURCE_CLOSE:
        close();
        return 0;
    case ZIP_SOURCE_STAT:
        return stat(data, len);
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        return commonCommand(this, error_, data, len, cmd);
    }
}

} // namespace

unsigned parallelDeflateThreads() {
    cpu_set_t set;
    // Counts the cores this process may run on, which can be fewer than the machine has. The
    // fallback may return 0, which the clamp makes 1; 64 cores give 16.
    const unsigned cores = sched_getaffinity(0, sizeof(set), &set) == 0 ? unsigned(CPU_COUNT(&set))
                                                                        : std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, 16u);
}

zip_source_t *openParallelDeflateSource(zip_t *za, zip_source_t *input, int level, unsigned threads,
                                        DeflateWait stillWanted) {
    // At least one thread: with 0, read() would allow 2 * 0 blocks in flight, queue nothing and
    // take the file for empty.
    auto *state = new Source(input, level, std::max(threads, 1u), std::move(stillWanted));
    // Also frees `input` when the source cannot be made, so the caller must not free it after a
    // null result.
    return createFunctionSource(state, zip_get_error(za));
}

} // namespace zip32
