/* Measurement only: turns fsync and fdatasync into no-ops, so a benchmark can show what share of the
 * time the flushes to disk take. Loaded with LD_PRELOAD; never part of the program. */
int fsync(int fd) {
    (void)fd;
    return 0;
}

int fdatasync(int fd) {
    (void)fd;
    return 0;
}
