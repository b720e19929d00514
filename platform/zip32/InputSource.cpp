#include "InputSource.h"

#include <cerrno>

namespace zip32 {
namespace {

// The file being read and how far it has come since the last step.
struct FileBeingRead {
    FILE *file;
    struct stat st;
    uint64_t step;
    void (*onStep)();
    uint64_t sinceStep = 0;
    zip_error_t error;
};

zip_int64_t readInput(FileBeingRead &in, void *data, zip_uint64_t len) {
    const size_t n = fread(data, 1, size_t(len), in.file);
    if (n < len && ferror(in.file)) {
        zip_error_set(&in.error, ZIP_ER_READ, errno);
        return -1;
    }
    in.sinceStep += n;
    if (in.sinceStep >= in.step) {
        in.sinceStep %= in.step;
        in.onStep();
    }
    return zip_int64_t(n);
}

zip_int64_t statInput(const FileBeingRead &in, void *data, zip_uint64_t len) {
    if (len < sizeof(zip_stat_t))
        return -1;
    auto *st = static_cast<zip_stat_t *>(data);
    zip_stat_init(st);
    st->size = zip_uint64_t(in.st.st_size);
    st->mtime = in.st.st_mtime;
    st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
    return sizeof(zip_stat_t);
}

zip_int64_t command(void *state, void *data, zip_uint64_t len, zip_source_cmd_t cmd) {
    FileBeingRead &in = *static_cast<FileBeingRead *>(state);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        in.sinceStep = 0;
        if (fseeko(in.file, 0, SEEK_SET) != 0) {
            zip_error_set(&in.error, ZIP_ER_SEEK, errno);
            return -1;
        }
        return 0;
    case ZIP_SOURCE_READ:
        return readInput(in, data, len);
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT:
        return statInput(in, data, len);
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&in.error, data, len);
    case ZIP_SOURCE_FREE:
        fclose(in.file);
        zip_error_fini(&in.error);
        delete &in;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&in.error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace

zip_source_t *openInputSource(FILE *file, const struct stat &st, uint64_t step, void (*onStep)(),
                              zip_error_t *error) {
    auto *in = new FileBeingRead{file, st, step > 0 ? step : 1, onStep, 0, {}};
    zip_error_init(&in->error);
    zip_source_t *source = zip_source_function_create(command, in, error);
    if (source == nullptr) {
        fclose(file);
        zip_error_fini(&in->error);
        delete in;
    }
    return source;
}

} // namespace zip32
