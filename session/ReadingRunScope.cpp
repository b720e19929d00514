#include "session/ReadingRunScope.h"

#include "engine/UnzipBridge.h"
#include "session/ArchiveSession.h"

// A run that could not begin leaves every request as it is outside one; nothing is to be ended then.
ReadingRunScope::ReadingRunScope(const ArchiveSession &session) {
    open = !session.Path().isEmpty() && BeginUnzipRun(session.Path()) == 0;
}

ReadingRunScope::~ReadingRunScope() {
    if (open)
        EndUnzipRun();
}
