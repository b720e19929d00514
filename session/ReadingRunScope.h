// A run of requests on the open archive (BeginUnzipRun) for as long as the scope lasts: a loop that makes
// one engine request per entry keeps the archive's reading lock from one entry to the next.
#pragma once

class ArchiveSession;

class ReadingRunScope {
public:
    explicit ReadingRunScope(const ArchiveSession &session);
    ReadingRunScope(const ReadingRunScope &) = delete;
    ReadingRunScope &operator=(const ReadingRunScope &) = delete;
    ~ReadingRunScope();

private:
    bool open = false;
};
