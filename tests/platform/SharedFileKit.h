// Helpers for the tests of the files we share with other programs: fixtures on disk, a look at a
// file's identity, the warnings a call prints, and a bound on calls that must not block.
#pragma once

#include "common/QtFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStringList>
#include <QTest>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <thread>

namespace kit {

using kztest::readFile;
using kztest::writeFile;

// What lstat says, for telling that a file was left exactly as it was (same inode, size, time).
struct Identity {
    bool exists = false;
    mode_t mode = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long mtimeNs = 0;
    bool operator==(const Identity &) const = default;
};

inline Identity identity(const QString &path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {true, st.st_mode, st.st_ino, st.st_size, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
}

inline bool makeFifo(const QString &path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

inline bool makeLink(const QString &target, const QString &link) {
    QDir().mkpath(QFileInfo(link).absolutePath());
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

inline QStringList entries(const QString &folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Collects the warnings printed while it lives (from any thread).
class Warnings {
public:
    Warnings() {
        s_current = this;
        m_previous = qInstallMessageHandler(&Warnings::handle);
    }
    ~Warnings() {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList lines() const {
        QMutexLocker locker(&m_mutex);
        return m_lines;
    }
    // How many lines contain the text.
    qsizetype count(const QString &text) const { return lines().filter(text).size(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtWarningMsg && s_current) {
            QMutexLocker locker(&s_current->m_mutex);
            s_current->m_lines << text;
        }
    }
    static inline Warnings *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_lines;
};

// Runs call on a thread of its own and waits up to timeoutMs for it; nullopt when it is still
// blocked (the thread is then left behind, as a blocked open cannot be cancelled).
template <typename Result> std::optional<Result> within(int timeoutMs, std::function<Result()> call) {
    struct Shared {
        std::atomic<bool> done{false};
        Result result{};
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, call] {
        shared->result = call();
        shared->done = true;
    }).detach();
    if (!QTest::qWaitFor([&] { return shared->done.load(); }, timeoutMs))
        return std::nullopt;
    return shared->result;
}

constexpr int kNoHangMs = 20000; // generous: a blocked call never returns at all

} // namespace kit
