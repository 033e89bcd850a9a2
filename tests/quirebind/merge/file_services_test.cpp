// File and path routines of the merge runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include <gtest/gtest.h>

#include "quirebind/merge/file_services.h"
#include "test_pdfs.h"

namespace quirebind::merge {
namespace {

TEST(SplitTest, PathAndExtension) {
    struct Row {
        const char* name;
        const char* path;
        const char* fileName;
        const char* directory;
        const char* base;
        const char* extension;
    };
    const Row rows[] = {
        {"full path", "/docs/a.b.pdf", "a.b.pdf", "/docs", "/docs/a.b", "pdf"},
        {"bare name", "a.pdf", "a.pdf", "", "a", "pdf"},
        {"slash first", "/a.pdf", "a.pdf", "", "/a", "pdf"},
        {"no dot", "README", "README", "", "README", ""},
        {"dot in a folder name", "/old.dir/README", "README", "/old.dir", "/old", "dir/README"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string name;
        std::string directory;
        SplitPath(row.path, name, directory);
        EXPECT_EQ(name, row.fileName);
        EXPECT_EQ(directory, row.directory);
        std::string base;
        std::string extension;
        SplitExtension(row.path, base, extension);
        EXPECT_EQ(base, row.base);
        EXPECT_EQ(extension, row.extension);
    }
}

TEST(DeleteFileForcedTest, DeletesReadOnlyFileAndIgnoresMissingOne) {
    test::TempDir dir("delete");
    const std::string path = dir.path() + "/read-only.pdf";
    test::WriteFile(path, "data");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    DeleteFileForced(path);
    EXPECT_FALSE(test::Exists(path));
    DeleteFileForced(path);  // gone already: nothing happens
    EXPECT_FALSE(FileCanBeOpened(path));
    // A link is deleted itself; the file it points to stays as it was.
    const std::string target = dir.path() + "/target.pdf";
    test::WriteFile(target, "keep me");
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    DeleteFileForced(path);
    struct stat st {};
    EXPECT_NE(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(test::ReadFile(target), "keep me");
}

TEST(SetFileLengthTest, CutsKeepsOrRefuses) {
    test::TempDir dir("length");
    const std::string path = dir.path() + "/f.bin";
    test::WriteFile(path, std::string(1000, 'x'));
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const int readOnly = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(readOnly, 0);
    struct Row {
        const char* name;
        int fd;
        int64_t length;
        bool ok;
        size_t sizeAfter;
    };
    const Row rows[] = {
        {"same length", fd, 1000, true, 1000},
        {"cut", fd, 10, true, 10},
        {"beyond 31 bits", fd, int64_t{1} << 31, false, 10},
        {"negative", fd, -1, false, 10},
        {"no descriptor", -1, 5, false, 10},
        {"open for reading only", readOnly, 5, false, 10},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        struct stat after {};
        EXPECT_EQ(SetFileLength(row.fd, row.length, &after), row.ok);
        EXPECT_EQ(test::ReadFile(path).size(), row.sizeAfter);
        if (row.ok) {
            // The status handed back is the file's, with its new length.
            EXPECT_EQ(static_cast<size_t>(after.st_size), row.sizeAfter);
            struct stat own {};
            ASSERT_EQ(::fstat(row.fd, &own), 0);
            EXPECT_EQ(after.st_ino, own.st_ino);
        }
    }
    ::close(fd);
    ::close(readOnly);
}

TEST(EmptyFileTest, EmptiesExistingFileOnly) {
    test::TempDir dir("empty");
    const std::string path = dir.path() + "/f.bin";
    test::WriteFile(path, "abc");
    EXPECT_TRUE(EmptyFile(path));
    EXPECT_EQ(test::ReadFile(path), "");
    EXPECT_FALSE(EmptyFile(dir.path() + "/missing"));
    EXPECT_FALSE(test::Exists(dir.path() + "/missing"));
    // Never through a link: the file it points to keeps its bytes.
    test::WriteFile(path, "abc");
    ASSERT_EQ(::symlink(path.c_str(), (dir.path() + "/link").c_str()), 0);
    EXPECT_FALSE(EmptyFile(dir.path() + "/link"));
    EXPECT_EQ(test::ReadFile(path), "abc");
}

TEST(MakeTempFileNameTest, UniqueNameInDirectoryThatDoesNotExist) {
    test::TempDir dir("temp");
    struct Row {
        const char* name;
        const char* prefix;
        const char* extension;
        const char* expectedStart;
        const char* expectedEnd;
    };
    const Row rows[] = {
        {"prefix cut to three", "Pdfmerge", "", "Pdf", ".TMP"},
        {"default prefix", "", "", "PAT", ".TMP"},
        {"extension without dot", "Pdf", "pdf", "Pdf", ".pdf"},
        {"extension with dot", "Pdf", ".pdf", "Pdf", ".pdf"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string made = MakeTempFileName(dir.path(), row.prefix, row.extension);
        ASSERT_FALSE(made.empty());
        std::string name;
        std::string directory;
        SplitPath(made, name, directory);
        EXPECT_EQ(directory, GetLongFullPathName(dir.path()));
        EXPECT_EQ(name.rfind(row.expectedStart, 0), 0U) << name;
        EXPECT_TRUE(name.size() > 4 && name.substr(name.size() - 4) == row.expectedEnd) << name;
        EXPECT_FALSE(test::Exists(made));
    }
    // Nothing is left behind in the folder.
    EXPECT_TRUE(test::Run("find " + test::Quote(dir.path()) + " -type f").output.empty());
    EXPECT_EQ(MakeTempFileName(dir.path() + "/missing", "Pdf", ""), "");
}

TEST(PrivateTempNamesTest, DistinctNamesInTheCanonicalFolderWithoutFiles) {
    test::TempDir parent("names");
    ASSERT_EQ(::mkdir((parent.path() + "/sub").c_str(), 0700), 0);
    PrivateTempNames names(parent.path() + "/sub/../sub/");
    const std::string folder = GetLongFullPathName(parent.path()) + "/sub/";
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        const std::string name = names.next(i % 2 == 0 ? "Pdfmerge" : "");
        ASSERT_EQ(name.rfind(folder + (i % 2 == 0 ? "Pdf" : "PAT"), 0), 0U) << name;
        ASSERT_EQ(name.size(), folder.size() + 13) << name;
        const std::string random = name.substr(folder.size() + 3, 6);
        EXPECT_EQ(random.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
                  std::string::npos)
            << name;
        EXPECT_EQ(name.substr(name.size() - 4), ".TMP");
        EXPECT_TRUE(seen.insert(name).second) << "given twice: " << name;
    }
    EXPECT_TRUE(test::Run("find " + test::Quote(parent.path()) + " -type f").output.empty());
    EXPECT_EQ(PrivateTempNames("").next("Pdf"), "");
}

TEST(GetLongFullPathNameTest, ResolvesAndKeepsTrailingSlash) {
    test::TempDir dir("long");
    const std::string real = GetLongFullPathName(dir.path());
    ASSERT_EQ(::mkdir((dir.path() + "/sub").c_str(), 0755), 0);
    EXPECT_EQ(GetLongFullPathName(dir.path() + "/sub/../sub/"), real + "/sub/");
    EXPECT_EQ(GetLongFullPathName(dir.path() + "/./sub"), real + "/sub");
    EXPECT_EQ(GetLongFullPathName("a/"), "a/");
    EXPECT_EQ(GetLongFullPathName("relative/path"), "relative/path");
    const std::string temp = GetSystemTempDir();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), '/');
}

TEST(PrivateTempDirTest, OwnFolderOfMode0700RemovedWithItsFiles) {
    test::TempDir parent("private");
    std::string reason;
    const std::string dir = MakePrivateTempDir(parent.path(), reason);
    ASSERT_FALSE(dir.empty()) << reason;
    EXPECT_EQ(dir.rfind(parent.path() + "/quirebind-", 0), 0U);
    EXPECT_EQ(dir.back(), '/');
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700U);
    test::WriteFile(dir + "Pdf1.TMP", "data");
    EXPECT_TRUE(RemovePrivateTempDir(dir));
    EXPECT_FALSE(test::Exists(dir));
    EXPECT_TRUE(MakePrivateTempDir(parent.path() + "/missing", reason).empty());
    EXPECT_NE(reason.find("cannot create a private folder"), std::string::npos);
}

TEST(EscapeForLogTest, ControlCharactersAndBackslashes) {
    struct Row {
        const char* name;
        std::string in;
        std::string out;
    };
    const Row rows[] = {
        {"plain", "/docs/a b.pdf", "/docs/a b.pdf"},
        {"line breaks", "a\nb\r.pdf", "a\\nb\\r.pdf"},
        {"tab, escape, delete", std::string("\t\x1b\x7f", 3), "\\t\\x1b\\x7f"},
        {"a backslash cannot fake an escape", "a\\nb", "a\\\\nb"},
        {"bytes above 127 stay", "\xC3\xA9.pdf", "\xC3\xA9.pdf"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(EscapeForLog(row.in), row.out);
    }
}

}  // namespace
}  // namespace quirebind::merge
