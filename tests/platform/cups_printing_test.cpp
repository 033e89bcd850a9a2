// The CUPS printing adapter against the private scheduler of the test
// fixture (queues Office, QuilloraPDF, QuilloraPDFFiltered), run as the
// fixture's unprivileged user with its own HOME.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/printing.h"
#include "platform/settings_store.h"

namespace fs = std::filesystem;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

std::string home() { return std::getenv("HOME"); }

// Waits (bounded) until the user's jobs on the printer are finished.
void waitForQueue(platform::Printing& printing, const std::string& printer) {
    for (int i = 0; i < 600 && printing.activeJobs(printer) > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

class CupsPrintingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(::geteuid(), 0u) << "run through as_print_user.sh";
        fs::remove_all(home() + "/.cups");
        printing = platform::openCupsPrinting();
    }
    std::unique_ptr<platform::Printing> printing;
};

TEST_F(CupsPrintingTest, ListsTheInstalledQueuesByName) {
    EXPECT_EQ(printing->installedPrinters(),
              (std::vector<std::string>{"Office", "QuilloraPDF", "QuilloraPDFFiltered"}));
}

TEST_F(CupsPrintingTest, TheDefaultPrinterIsTheUsersOwnChoice) {
    EXPECT_EQ(printing->defaultPrinter(), "");  // the scheduler has no default

    ASSERT_TRUE(printing->setDefaultPrinter("QuilloraPDF")) << printing->lastError();
    EXPECT_EQ(printing->defaultPrinter(), "QuilloraPDF");
    EXPECT_NE(readFile(home() + "/.cups/lpoptions").find("Default QuilloraPDF"), std::string::npos);

    ASSERT_TRUE(printing->setDefaultPrinter("Office"));
    EXPECT_EQ(printing->defaultPrinter(), "Office");

    EXPECT_FALSE(printing->setDefaultPrinter("NoSuchPrinter"));
    EXPECT_FALSE(printing->lastError().empty());
    EXPECT_EQ(printing->defaultPrinter(), "Office");

    ASSERT_TRUE(printing->setDefaultPrinter(""));
    EXPECT_EQ(printing->defaultPrinter(), "");
}

TEST_F(CupsPrintingTest, AJobToAMissingQueueIsRefusedWithTheSchedulersReason) {
    const auto sent = printing->printPdf("NoSuchPrinter", "t", "%PDF-1.4\n%%EOF\n", {});
    EXPECT_FALSE(sent.ok);
    EXPECT_FALSE(sent.error.empty());
}

TEST_F(CupsPrintingTest, AJobReachesThePdfPrinterWhole) {
    const std::string out = home() + "/adapter-job.PDF";
    fs::remove(out);
    auto settings = platform::openUserSettingsStore();
    ASSERT_TRUE(settings->writeValue("Software\\QuilloraPDF", "OutputFile", out));
    std::string pdf = "%PDF-1.4\n";
    pdf += std::string(100000, 'x') + "\n%%EOF\n";

    // The printer writes only the job the user's store approves: the job's
    // number is known, and stored, before its document is sent.
    int created = 0;
    const auto sent = printing->printPdf("QuilloraPDF", "adapter test", pdf, {}, [&](int jobId) {
        created = jobId;
        ASSERT_TRUE(settings->writeValue("Software\\QuilloraPDF", "ApprovedJob",
                                         std::to_string(jobId)));
    });
    ASSERT_TRUE(sent.ok) << sent.error;
    EXPECT_GT(sent.jobId, 0);
    EXPECT_EQ(created, sent.jobId);
    waitForQueue(*printing, "QuilloraPDF");
    EXPECT_EQ(printing->activeJobs("QuilloraPDF"), 0);
    EXPECT_EQ(readFile(out), pdf);
    fs::remove(out);
}

// The scheduler knows who is on the other end of its local socket: a client
// that claims another user's name (lp -U) gets no job into the PDF printer.
TEST_F(CupsPrintingTest, AJobInAnotherUsersNameIsRefused) {
    const std::string file = home() + "/forged.pdf";
    std::ofstream(file) << "%PDF-1.4\n% forged\n%%EOF\n";
    const std::string lp = "lp -d QuilloraPDF '" + file + "' </dev/null >/dev/null 2>&1";
    EXPECT_NE(std::system(("lp -U root" + lp.substr(2)).c_str()), 0);
    // The same job in the user's own name is taken (and then refused by the
    // printer, as no save of the user's approved it).
    EXPECT_EQ(std::system(lp.c_str()), 0);
    waitForQueue(*printing, "QuilloraPDF");
    EXPECT_EQ(printing->activeJobs("QuilloraPDF"), 0);
    fs::remove(file);
}

}  // namespace
