// The engine's libzip function sources: each is a class whose handle(data, len, cmd) answers libzip's
// commands; libzip holds it by pointer and frees it with ZIP_SOURCE_FREE.
#ifndef KAZMO_FUNCTIONSOURCE_H
#define KAZMO_FUNCTIONSOURCE_H

#include <zip.h>

namespace zip32 {

// A source answered by state, which it owns from then on (also when it cannot be made).
template <class State> zip_source_t *createFunctionSource(State *state, zip_error_t *error) {
    auto call = [](void *userdata, void *data, zip_uint64_t len, zip_source_cmd_t cmd) -> zip_int64_t {
        return static_cast<State *>(userdata)->handle(data, len, cmd);
    };
    zip_source_t *source = zip_source_function_create(call, state, error);
    if (source == nullptr)
        delete state;
    return source;
}

// The commands every source answers alike: its last error, freeing it, and refusing the rest.
template <class State>
zip_int64_t commonCommand(State *state, zip_error_t &error, void *data, zip_uint64_t len,
                          zip_source_cmd_t cmd) {
    switch (cmd) {
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error, data, len);
    case ZIP_SOURCE_FREE:
        delete state;
        return 0;
    default:
        zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace zip32

#endif
