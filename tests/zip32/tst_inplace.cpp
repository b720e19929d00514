// Adds to an existing archive are written in place: the existing entries' bytes stay exactly as they
// were, the archive stays the same file, and other tools still read it. Replacing an entry and
// compacting dead space rewrite the archive.
#include "ZipTestSupport.h"

#include <filesystem>
#include <sys/stat.h>

using namespace zt;

namespace {

ino_t inodeOf(const std::string &path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_ino;
}

// The archive makers: a command run in the source folder that writes the archive named by {out}.
struct Maker {
    const char *label;
    std::vector<std::string> command;
};

void PrintTo(const Maker &m, std::ostream *os) {
    *os << m.label;
}

// Python's zipfile writing to a stream it cannot seek in, so every entry ends in a data descriptor; with
// force_zip64 that is the 24-byte Zip64 form, although the central records need no Zip64 sizes.
const char *const kPythonStreaming = R"(
import sys, zipfile
class Stream:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def tell(self): return self.f.tell()
    def seek(self, *args): raise OSError('not seekable')
    def flush(self): self.f.flush()
out, force, names = sys.argv[1], sys.argv[2] == '1', sys.argv[3:]
with open(out, 'wb') as f, zipfile.ZipFile(Stream(f), 'w', zipfile.ZIP_DEFLATED) as z:
    for n in names:
        with open(n, 'rb') as src, z.open(n, 'w', force_zip64=force) as e:
            e.write(src.read())
)";

std::vector<std::string> withFiles(std::vector<std::string> command) {
    for (const char *f : {"a.txt", "sub/b.txt", "c.bin"})
        command.emplace_back(f);
    return command;
}

class ForeignArchive : public ZipTest, public ::testing::WithParamInterface<Maker> {
protected:
    void SetUp() override {
        ZipTest::SetUp();
        const std::string tool = GetParam().command[0];
        if (tool != "ours" && !haveTool(tool))
            GTEST_SKIP() << tool << " is not installed";
    }
};

} // namespace

TEST_P(ForeignArchive, AddInPlaceKeepsEveryExistingByte) {
    writeFile(path("src/a.txt"), sampleText(30000, 1));
    writeFile(path("src/sub/b.txt"), sampleText(5000, 2));
    writeFile(path("src/c.bin"), sampleText(70000, 3));
    const std::string archive = path("a.zip");
    std::vector<std::string> command = withFiles(GetParam().command);
    if (command[0] == "ours") {
        for (size_t i = 1; i < command.size(); ++i)
            ASSERT_EQ(runEngine({archive, {path("src/" + command[i])}, false, path("src").c_str()}).code, 0);
    } else {
        for (std::string &arg : command)
            if (arg == "{out}")
                arg = archive;
        const ToolRun made = runTool(command, path("src"));
        ASSERT_EQ(made.exitCode, 0) << made.output;
    }
    const std::string before = readFile(archive);
    const DirectoryPlace oldDirectory = centralDirectory(before);
    const uint64_t entriesEnd = oldDirectory.offset;
    ASSERT_GT(entriesEnd, 0u);
    const bool strict = readArchive(archive).ok;
    const Listing old = readArchive(archive, strict);
    ASSERT_TRUE(old.ok);
    const ino_t inode = inodeOf(archive);

    writeFile(path("new.txt"), sampleText(9000, 4));
    const EngineResult r = runEngine({archive, {path("new.txt")}});
    ASSERT_EQ(r.code, 0) << (r.printed.empty() ? "" : r.printed[0]);

    const std::string after = readFile(archive);
    EXPECT_EQ(inodeOf(archive), inode) << "the add replaced the archive file";
    EXPECT_EQ(after.substr(0, entriesEnd), before.substr(0, entriesEnd)) << "an existing entry changed";
    // The existing entries' directory records come first in the new directory, exactly as they were.
    EXPECT_EQ(after.substr(centralDirectory(after).offset, oldDirectory.size),
              before.substr(oldDirectory.offset, oldDirectory.size));
    const Listing listing = readArchive(archive, strict);
    ASSERT_TRUE(listing.ok);
    ASSERT_EQ(listing.entries.size(), old.entries.size() + 1);
    for (size_t i = 0; i < old.entries.size(); ++i) {
        EXPECT_EQ(listing.entries[i].name, old.entries[i].name);
        EXPECT_EQ(listing.entries[i].data, old.entries[i].data);
    }
    EXPECT_EQ(listing.entries.back().name, "new.txt");
    EXPECT_EQ(listing.entries.back().data, sampleText(9000, 4));
    EXPECT_EQ(toolsRefusal(archive), "");
    EXPECT_EQ(hiddenFiles(dir()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    InPlace, ForeignArchive,
    ::testing::Values(Maker{"Ours", {"ours"}}, Maker{"Zip", {"zip", "-q", "{out}"}},
                      Maker{"ZipForcedZip64", {"zip", "-q", "-fz", "{out}"}},
                      Maker{"SevenZip", {"7zz", "a", "-tzip", "-bd", "{out}"}},
                      Maker{"Bsdtar", {"bsdtar", "--format", "zip", "-cf", "{out}"}},
                      Maker{"PythonStreamed", {"python3", "-c", kPythonStreaming, "{out}", "0"}},
                      Maker{"PythonStreamedZip64", {"python3", "-c", kPythonStreaming, "{out}", "1"}}),
    [](const auto &info) { return std::string(info.param.label); });

using InPlace = ZipTest;

// Data behind the end record is unusual enough for a complete rewrite; the rewrite still keeps every
// byte of the existing entries, the 24-byte data descriptor of the last one included.
TEST_F(InPlace, ArchiveWithDataBehindIsRewrittenKeepingEveryEntryByte) {
    writeFile(path("src/a.txt"), sampleText(30000, 1));
    writeFile(path("src/sub/b.txt"), sampleText(5000, 2));
    writeFile(path("src/c.bin"), sampleText(70000, 3));
    const ToolRun made =
        runTool(withFiles({"python3", "-c", kPythonStreaming, path("a.zip"), "1"}), path("src"));
    ASSERT_EQ(made.exitCode, 0) << made.output;
    writeFile(path("a.zip"), readFile(path("a.zip")) + "data behind the archive");
    const std::string before = readFile(path("a.zip"));
    const uint64_t entriesEnd = centralDirectory(before).offset;
    const ino_t inode = inodeOf(path("a.zip"));
    writeFile(path("new.txt"), "new");

    ASSERT_EQ(runEngine({path("a.zip"), {path("new.txt")}}).code, 0);
    const std::string after = readFile(path("a.zip"));
    EXPECT_NE(inodeOf(path("a.zip")), inode);
    EXPECT_EQ(after.substr(0, entriesEnd), before.substr(0, entriesEnd));
    const Listing listing = readArchive(path("a.zip"), false);
    ASSERT_TRUE(listing.ok);
    EXPECT_EQ(listing.names(), (std::vector<std::string>{"a.txt", "sub/b.txt", "c.bin", "new.txt"}));
    EXPECT_EQ(toolsRefusal(path("a.zip")), "");
}

TEST_F(InPlace, ReplacingAnEntryRewritesTheArchive) {
    writeFile(path("f.txt"), "first version");
    writeFile(path("g.txt"), "other");
    ASSERT_EQ(runEngine({path("a.zip"), {path("f.txt"), path("g.txt")}}).code, 0);
    const ino_t inode = inodeOf(path("a.zip"));
    writeFile(path("f.txt"), "the second version");

    ASSERT_EQ(runEngine({path("a.zip"), {path("f.txt")}}).code, 0);
    EXPECT_NE(inodeOf(path("a.zip")), inode);
    const Listing listing = readArchive(path("a.zip"));
    ASSERT_TRUE(listing.ok);
    ASSERT_EQ(listing.names(), (std::vector<std::string>{"f.txt", "g.txt"}));
    EXPECT_EQ(listing.entries[0].data, "the second version");
    EXPECT_EQ(hiddenFiles(dir()), std::vector<std::string>{});
}

// An archive whose entries leave most of it unused (here 3 MiB between two entries) is rewritten whole on
// the next add, which drops the unused space.
TEST_F(InPlace, DeadSpaceIsCompactedByTheNextAdd) {
    // The middle entry's record is taken out of the central directory, as a tool that deletes an entry
    // without moving the others would: its bytes are left as dead space.
    const char *script = R"(
import io, struct, sys, zipfile
buf = io.BytesIO()
with zipfile.ZipFile(buf, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('first.txt', 'first ' * 1000)
    z.writestr(zipfile.ZipInfo('dead.bin'), b'\0' * (3 << 20), zipfile.ZIP_STORED)
    z.writestr('second.txt', 'second ' * 1000)
data = buf.getvalue()
end = data.rindex(b'PK\5\6')
count, size, start = struct.unpack('<HII', data[end + 10:end + 20])
records, at = [], start
for _ in range(count):
    n, m, k = struct.unpack('<HHH', data[at + 28:at + 34])
    records.append(data[at:at + 46 + n + m + k])
    at += 46 + n + m + k
kept = b''.join(r for r in records if b'dead.bin' not in r)
tail = struct.pack('<4sHHHHIIH', b'PK\5\6', 0, 0, count - 1, count - 1, len(kept), start, 0)
open(sys.argv[1], 'wb').write(data[:start] + kept + tail)
)";
    const ToolRun made = runTool({"python3", "-c", script, path("gaps.zip")});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const uintmax_t before = std::filesystem::file_size(path("gaps.zip"));
    writeFile(path("third.txt"), "third");

    ASSERT_EQ(runEngine({path("gaps.zip"), {path("third.txt")}}).code, 0);
    EXPECT_LT(std::filesystem::file_size(path("gaps.zip")), before - (3 << 20) + 4096);
    const Listing listing = readArchive(path("gaps.zip"));
    ASSERT_TRUE(listing.ok);
    ASSERT_EQ(listing.names(), (std::vector<std::string>{"first.txt", "second.txt", "third.txt"}));
    EXPECT_EQ(listing.entries[1].data.substr(0, 14), "second second ");
    EXPECT_EQ(toolsRefusal(path("gaps.zip")), "");
}

namespace {

// The bytes of `name`'s central record in the archive, and of its local header and data (up to the
// next local header or the directory).
struct StoredEntry {
    std::string record;
    std::string local;
};

uint64_t le(const std::string &s, size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | uint8_t(s[at + size_t(i)]);
    return v;
}

StoredEntry storedEntry(const std::string &archive, const std::string &name) {
    const DirectoryPlace directory = centralDirectory(archive);
    std::vector<uint64_t> starts{directory.offset};
    StoredEntry found;
    uint64_t localAt = 0;
    for (size_t at = size_t(directory.offset); at + 46 <= directory.offset + directory.size;) {
        const size_t length =
            46 + le(archive, at + 28, 2) + le(archive, at + 30, 2) + le(archive, at + 32, 2);
        starts.push_back(le(archive, at + 42, 4));
        if (archive.compare(at + 46, le(archive, at + 28, 2), name) == 0) {
            found.record = archive.substr(at, length);
            localAt = starts.back();
        }
        at += length;
    }
    uint64_t next = directory.offset;
    for (uint64_t start : starts) {
        if (start > localAt && start < next)
            next = start;
    }
    if (!found.record.empty())
        found.local = archive.substr(size_t(localAt), size_t(next - localAt));
    return found;
}

} // namespace

// The entry an add in place writes is the one a complete rewrite writes at the same place: the same name,
// time, sizes, attributes and extra fields, byte for byte.
TEST_F(InPlace, WritesTheEntryARewriteWrites) {
    writeFile(path("src/a.txt"), sampleText(30000, 1));
    ASSERT_EQ(runEngine({path("inplace.zip"), {path("src/a.txt")}}).code, 0);
    // Data behind the end record sends the second archive down the complete rewrite.
    writeFile(path("rewrite.zip"), readFile(path("inplace.zip")) + "data behind");
    writeFile(path("new.txt"), sampleText(9000, 4));
    setMtime(path("new.txt"), 1700000000);
    ::chmod(path("new.txt").c_str(), 0640);

    ASSERT_EQ(runEngine({path("inplace.zip"), {path("new.txt")}}).code, 0);
    ASSERT_EQ(runEngine({path("rewrite.zip"), {path("new.txt")}}).code, 0);
    const StoredEntry inPlace = storedEntry(readFile(path("inplace.zip")), "new.txt");
    const StoredEntry rewritten = storedEntry(readFile(path("rewrite.zip")), "new.txt");
    ASSERT_EQ(inPlace.local.substr(0, 4), std::string("PK\3\4"));
    EXPECT_EQ(inPlace.record, rewritten.record);
    EXPECT_EQ(inPlace.local, rewritten.local);
    EXPECT_EQ(toolsRefusal(path("inplace.zip")), "");
}
