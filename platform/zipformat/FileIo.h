// Whole reads and writes at a file offset, and the process's file mode mask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <sys/types.h>

namespace zipformat {

// All `len` bytes at `at`; false (errno set) when the write fails.
bool writeAt(int fd, const void *data, size_t len, uint64_t at);
// All `len` bytes from `at`; false when the file ends first (errno 0) or reading fails.
bool readAt(int fd, void *data, size_t len, uint64_t at);
// Copies len bytes at `from` in `in` to `to` in `out`, in the kernel where the two files allow it, else
// by reading and writing; beat is called after each piece (a copy of gigabytes must stay stoppable).
// False (errno set) when reading or writing fails.
bool copyRange(int in, uint64_t from, int out, uint64_t to, uint64_t len, const std::function<void()> &beat);
// The process's file mode mask, read without setting it: umask() can only be read by changing it for a
// moment, and a file another thread creates in that moment would get the wrong mode.
mode_t processUmask();

} // namespace zipformat
