// The PDF printer backend's own steps: file names from job titles, where the
// file goes, and writing it whole.
#include "drivers/pdf_backend.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const std::string kPdf = "%PDF-1.7\n1 0 obj << >> endobj\n%%EOF\n";

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/pdf-backend-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempFolder() { fs::remove_all(path); }
    std::string path;
};

// An input descriptor holding the text (a pipe would do for small texts; a
// file keeps any size).
int inputOf(const TempFolder& folder, const std::string& text) {
    const std::string path = folder.path + "/.input";
    writeFile(path, text);
    const int fd = ::open(path.c_str(), O_RDONLY);
    ::unlink(path.c_str());
    return fd;
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PdfBackend, FileNameFromTitle) {
    struct Case {
        const char* name;
        std::string title;
        const char* expected;
    };
    const Case cases[] = {
        {"plain", "Consent form", "Consent form"},
        {"extension dropped", "Consent.pdf", "Consent"},
        {"slashes", "../../etc/passwd", "_.._etc_passwd"},
        {"leading dots", "..hidden", "hidden"},
        {"only dots", "..", "job-42"},
        {"empty", "", "job-42"},
        {"control characters", std::string("a\nb\tc\x7f"), "a_b_c_"},
        {"utf-8 kept", "Fiche de r\xC3\xA9sum\xC3\xA9", "Fiche de r\xC3\xA9sum\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(drivers::fileNameFromTitle(c.title, "42"), c.expected);
    }
}

TEST(PdfBackend, ALongTitleIsCutWithoutSplittingACharacter) {
    std::string title(199, 'a');
    title += "\xC3\xA9\xC3\xA9";  // the cut at 200 bytes falls inside the first é
    EXPECT_EQ(drivers::fileNameFromTitle(title, "1"), std::string(199, 'a'));
}

TEST(PdfBackend, ChooseOutputPath) {
    struct Case {
        const char* name;
        std::optional<std::string> outputFile;
        std::string home;
        const char* expectedPath;  // "" = refused
        bool usedDefault;
    };
    const Case cases[] = {
        {"OutputFile", "/data/WS1-3.PDF", "/home/ann", "/data/WS1-3.PDF", false},
        {"no OutputFile", std::nullopt, "/home/ann", "/home/ann/QuilloraPDF/Consent.pdf", true},
        {"empty OutputFile", "", "/home/ann", "/home/ann/QuilloraPDF/Consent.pdf", true},
        {"relative OutputFile", "data/x.pdf", "/home/ann", "", false},
        {"OutputFile is a folder", "/data/", "/home/ann", "", false},
        {"no home", std::nullopt, "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::MemorySettingsStore settings;
        if (c.outputFile) {
            ASSERT_TRUE(settings.writeValue("Software\\QuilloraPDF", "OutputFile", *c.outputFile));
        }
        std::string path;
        bool usedDefault = false;
        const auto result =
            drivers::chooseOutputPath(settings, c.home, "Consent.pdf", "7", path, usedDefault);
        if (std::string(c.expectedPath).empty()) {
            EXPECT_FALSE(result.ok());
            continue;
        }
        ASSERT_TRUE(result.ok()) << result.error;
        EXPECT_EQ(path, c.expectedPath);
        EXPECT_EQ(usedDefault, c.usedDefault);
    }
}

TEST(PdfBackend, WritesTheDocumentWithItsOwnModeAndReplacesAnOldFile) {
    TempFolder folder;
    std::string path = folder.path + "/WS1-3.PDF";
    writeFile(path, "old");
    const mode_t old = ::umask(077);  // what the scheduler gives its backends
    const int in = inputOf(folder, kPdf);
    std::string identity;
    const auto result = drivers::writeDocument(in, path, false, &identity);
    ::close(in);
    ::umask(old);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(path, folder.path + "/WS1-3.PDF");
    EXPECT_EQ(readFile(path), kPdf);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // The file Formetta may take is this very one.
    EXPECT_EQ(identity, std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino));
    EXPECT_EQ(namesIn(folder.path), std::vector<std::string>{"WS1-3.PDF"});
}

TEST(PdfBackend, KeepsAnExistingFileWhenWritingToTheDefaultFolder) {
    TempFolder folder;
    writeFile(folder.path + "/Consent.pdf", "first");
    writeFile(folder.path + "/Consent (2).pdf", "second");
    std::string path = folder.path + "/Consent.pdf";
    const int in = inputOf(folder, kPdf);
    const auto result = drivers::writeDocument(in, path, true);
    ::close(in);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(path, folder.path + "/Consent (3).pdf");
    EXPECT_EQ(readFile(path), kPdf);
    EXPECT_EQ(readFile(folder.path + "/Consent.pdf"), "first");
    EXPECT_EQ(namesIn(folder.path),
              (std::vector<std::string>{"Consent (2).pdf", "Consent (3).pdf", "Consent.pdf"}));
}

TEST(PdfBackend, RefusalsLeaveTheTargetAndNoTemporaryFile) {
    struct Case {
        const char* name;
        std::string input;
        bool targetIsFolder;
        bool folderMissing;
    };
    const Case cases[] = {
        {"not a PDF document", "hello, printer\n", false, false},
        {"empty job", "", false, false},
        {"job language without a document", "\x1b%-12345X@PJL\n", false, false},
        {"target is a folder", kPdf, true, false},
        {"folder missing", kPdf, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        std::string path = folder.path + (c.folderMissing ? "/missing/out.pdf" : "/out.pdf");
        if (c.targetIsFolder) {
            fs::create_directory(path);
            writeFile(path + "/inside", "x");
        } else if (!c.folderMissing) {
            writeFile(path, "old");
        }
        const int in = inputOf(folder, c.input);
        const auto result = drivers::writeDocument(in, path, false);
        ::close(in);
        EXPECT_FALSE(result.ok());
        EXPECT_FALSE(result.error.empty());
        if (c.targetIsFolder) {
            EXPECT_EQ(readFile(path + "/inside"), "x");
        } else if (!c.folderMissing) {
            EXPECT_EQ(readFile(path), "old");
        }
        EXPECT_EQ(namesIn(folder.path).size(), c.folderMissing ? 0u : 1u);
    }
}

TEST(PdfBackend, PrinterJobLanguageAroundTheDocumentIsCutOff) {
    // What the generic PDF printer's queue sends after its filters.
    const std::string uel = "\x1b%-12345X";
    struct Case {
        const char* name;
        std::string input;
    };
    const Case cases[] = {
        {"wrapped", uel + "@PJL\n@PJL JOB NAME = \"t\"\n@PJL ENTER LANGUAGE = PDF\n" + kPdf + uel +
                        "@PJL EOJ\n" + uel},
        {"wrapped, no closing lines", uel + "@PJL\n" + kPdf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        std::string path = folder.path + "/out.pdf";
        const int in = inputOf(folder, c.input);
        const auto result = drivers::writeDocument(in, path, false);
        ::close(in);
        ASSERT_TRUE(result.ok()) << result.error;
        EXPECT_EQ(readFile(path), kPdf);
    }
}

TEST(PdfBackend, ALargeDocumentArrivesWhole) {
    TempFolder folder;
    std::string big = "%PDF-1.4\n";
    for (int i = 0; big.size() < 300000; ++i) big += "line " + std::to_string(i) + "\n";
    std::string path = folder.path + "/big.pdf";
    const int in = inputOf(folder, big);
    ASSERT_TRUE(drivers::writeDocument(in, path, false).ok());
    ::close(in);
    EXPECT_EQ(readFile(path), big);
}

TEST(PdfBackend, OnlyLoginAccountsGetTheirJobsWritten) {
    struct Case {
        const char* name;
        uid_t uid;
        const char* shell;
        bool written;
    };
    const Case cases[] = {
        {"clinic staff", 1001, "/bin/bash", true},
        {"first normal id", 1000, "/bin/sh", true},
        {"system account", 999, "/bin/sh", false},
        {"service", 1, "/usr/sbin/nologin", false},
        {"nobody", 65534, "/usr/sbin/nologin", false},
        {"locked by /bin/false", 1002, "/bin/false", false},
        {"no shell", 1003, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(drivers::isLoginAccount(c.uid, c.shell, 1000), c.written);
    }
    TempFolder folder;
    const std::string defs = folder.path + "/login.defs";
    writeFile(defs, "# UID_MIN 7\nUID_MAX\t\t60000\nUID_MIN\t\t 2000\nSYS_UID_MIN 100\n");
    EXPECT_EQ(drivers::firstNormalUid(defs), 2000u);
    EXPECT_EQ(drivers::firstNormalUid(folder.path + "/missing"), 1000u);
}

TEST(PdfBackend, JobOptionValue) {
    const std::string options =
        "job-uuid=urn:uuid:7 quillora-job-token=tabc123 title='a b' note=\"x y\" flag";
    EXPECT_EQ(drivers::jobOptionValue(options, "quillora-job-token"), "tabc123");
    EXPECT_EQ(drivers::jobOptionValue(options, "title"), "a b");
    EXPECT_EQ(drivers::jobOptionValue(options, "note"), "x y");
    EXPECT_EQ(drivers::jobOptionValue(options, "flag"), "");
    EXPECT_EQ(drivers::jobOptionValue(options, "missing"), "");
    EXPECT_EQ(drivers::jobOptionValue("xquillora-job-token=tevil", "quillora-job-token"), "");
    EXPECT_EQ(drivers::jobOptionValue("", "quillora-job-token"), "");
}

// The user's own Formetta approves its job by number in the user's store
// before the job can run; any other job in the user's name is refused, and
// an approval serves one job.
TEST(PdfBackend, AJobIsWrittenOnlyWhenTheUsersStoreApprovesItAndOnlyOnce) {
    struct Case {
        const char* name;
        std::optional<std::string> approved;
        std::string jobId;
        bool allowed;
    };
    const Case cases[] = {
        {"the approved job", "41", "41", true},
        {"another job", "41", "42", false},
        {"a number that merely starts alike", "41", "411", false},
        {"nothing approved", std::nullopt, "41", false},
        {"empty approval", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::MemorySettingsStore store;
        if (c.approved) {
            ASSERT_TRUE(store.writeValue(drivers::kSettingsKey, "ApprovedJob", *c.approved));
        }
        EXPECT_EQ(drivers::takeApproval(store, c.jobId).ok(), c.allowed);
        if (c.allowed) {
            EXPECT_EQ(store.readValue(drivers::kSettingsKey, "ApprovedJob"), std::nullopt);
            EXPECT_FALSE(drivers::takeApproval(store, c.jobId).ok());
        } else {
            EXPECT_EQ(store.readValue(drivers::kSettingsKey, "ApprovedJob"), c.approved);
        }
    }
}

// The scheduler reads the backend's standard error line by line as control
// lines: a user's text (OutputFile, a title) must never start a line.
TEST(PdfBackend, LoggedTextsCannotStartALineOfTheirOwn) {
    struct Case {
        const char* name;
        std::string text;
        std::string logged;
    };
    const Case cases[] = {
        {"plain path", "/data/WS1-3.PDF", "/data/WS1-3.PDF"},
        {"line break", "/x\nSTATE: +shutdown", "/x\\x0ASTATE: +shutdown"},
        {"carriage return and tab", "a\rb\tc", "a\\x0Db\\x09c"},
        {"escape and delete", std::string("a\x1b[2Jb\x7f"), "a\\x1B[2Jb\\x7F"},
        {"backslash written twice", "a\\x0A", "a\\\\x0A"},
        {"text beyond ASCII kept", "/data/Lévesque.pdf", "/data/Lévesque.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(drivers::escapeForLog(c.text), c.logged);
    }
}

TEST(PdfBackend, DeviceLineNamesTheScheme) {
    EXPECT_EQ(drivers::deviceLine(),
              "direct quillorapdf:/ \"Quillora PDF printer\" \"QuilloraPDF (writes PDF files)\"");
}

}  // namespace
