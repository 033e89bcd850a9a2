// The poppler adapter on the sample form template: values written through the
// control are read back by other tools (qpdf, pdftotext after flattening) and
// seen in a render. The control of runs without a window is held to the
// window's: the same objects, the same answers and the same written bytes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "formetta/fill/poppler_core_document_control.h"
#include "formetta/fill/poppler_document_control.h"

namespace formetta::fill {
namespace {

namespace fs = std::filesystem;

std::string runTool(const std::string& command) {
    std::string out;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    pclose(pipe);
    return out;
}

// The text a reader that flattens the form sees.
std::string flattenedText(const fs::path& pdf) {
    const fs::path flat = pdf.string() + ".flat.pdf";
    runTool("qpdf --flatten-annotations=all '" + pdf.string() + "' '" + flat.string() + "'");
    return runTool("pdftotext -layout '" + flat.string() + "' -");
}

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

class PopplerControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int count = 0;
        folder = fs::temp_directory_path() / ("formetta-poppler-test-" + std::to_string(::getpid()) +
                                              "-" + std::to_string(++count));
        fs::create_directories(folder);
        form = folder / "form.pdf";
        fs::copy_file(FORMETTA_SAMPLE_FORM, form);
        ASSERT_EQ(control.openDocument(form.string(), ""), 1) << control.lastError();
        for (int p = 1; p <= control.pageCount(); ++p)
            for (PdfObject* o : control.pageObjects(p)) byName.emplace(o->Attribute("Name"), o);
    }
    void TearDown() override {
        control.closeDocument();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    PdfObject& object(const std::string& name) {
        const auto it = byName.find(name);
        EXPECT_NE(it, byName.end()) << name;
        return *it->second;
    }

    fs::path folder;
    fs::path form;
    PopplerDocumentControl control;
    std::multimap<std::string, PdfObject*> byName;
};

TEST_F(PopplerControlTest, PagesAndObjectNames) {
    EXPECT_EQ(control.pageCount(), 3);
    EXPECT_EQ(control.pageObjects(1).size(), 17u);
    EXPECT_EQ(control.pageObjects(2).size(), 12u);
    EXPECT_EQ(control.pageObjects(3).size(), 15u);
    EXPECT_TRUE(control.pageObjects(0).empty());
    EXPECT_TRUE(control.pageObjects(4).empty());
    // The field's own partial name, not the qualified one.
    EXPECT_EQ(byName.count("NAME[0]"), 1u);
    EXPECT_EQ(byName.count("form1[0].NAME[0]"), 0u);
    EXPECT_EQ(byName.count("DOB%1"), 1u);
    EXPECT_EQ(byName.count("PROV"), 3u);
    const std::pair<const char*, ObjectKind> kinds[] = {
        {"PATIENTA", ObjectKind::Text}, {"MALE", ObjectKind::CheckBox},
        {"SEX", ObjectKind::Choice},    {"PROV", ObjectKind::RadioButton}};
    for (const auto& [name, kind] : kinds) {
        SCOPED_TRACE(name);
        EXPECT_EQ(object(name).kind(), kind);
    }
    EXPECT_EQ(object("CHART").Attribute("Text"), "see chart");
    EXPECT_EQ(object("CHART").Attribute("Colour"), "");
}

TEST_F(PopplerControlTest, OpenFailures) {
    PopplerDocumentControl other;
    EXPECT_EQ(other.openDocument((folder / "missing.pdf").string(), ""), 0);
    std::ofstream(folder / "not.pdf") << "hello, not a PDF\n";
    EXPECT_EQ(other.openDocument((folder / "not.pdf").string(), ""), 2);
    EXPECT_FALSE(other.isOpen());
    EXPECT_EQ(other.pageCount(), 0);
}

TEST_F(PopplerControlTest, SavedValuesSurviveFlatteningAndReadBack) {
    const std::pair<const char*, const char*> texts[] = {
        {"NAME[0]", "SMITH, JOHN"},
        {"PATIENTC", "Regina, SK  S4P 1A1"},  // pdftotext shows one blank: read from qpdf
        {"DOB%1", "Mar 05, 1980"},
        {"CHART", "chart 42"},  // a field that had a value and an appearance
        {"APTTYPE1", "First visit"},
    };
    for (const auto& [name, text] : texts) ASSERT_TRUE(object(name).setAttribute("Text", text));
    ASSERT_TRUE(object("MALE").setAttribute("Text", "M"));
    ASSERT_TRUE(object("SEX").setAttribute("Text", "f"));

    const fs::path saved = folder / "saved.pdf";
    ASSERT_TRUE(control.writeDocumentCopy(saved.string())) << control.lastError();
    EXPECT_TRUE(contains(runTool("qpdf --check '" + saved.string() + "'"), "No syntax or stream"));

    const std::string flat = flattenedText(saved);
    for (const auto& [name, text] : texts) {
        SCOPED_TRACE(name);
        if (std::string(name) != "PATIENTC") {
            EXPECT_TRUE(contains(flat, text)) << flat;
        }
    }
    EXPECT_TRUE(contains(flat, "Regina, SK S4P 1A1")) << flat;
    EXPECT_FALSE(contains(flat, "see chart"));

    const std::string json = runTool("qpdf --json=2 --json-key=acroform '" + saved.string() + "'");
    EXPECT_TRUE(contains(json, "\"fullname\": \"form1[0].NAME[0]\"")) << json;
    EXPECT_TRUE(contains(json, "\"value\": \"u:SMITH, JOHN\"")) << json;
    EXPECT_TRUE(contains(json, "\"value\": \"u:Mar 05, 1980\"")) << json;
    EXPECT_TRUE(contains(json, "\"value\": \"u:Regina, SK  S4P 1A1\"")) << json;
    EXPECT_TRUE(contains(json, "\"value\": \"/Yes\"")) << json;  // MALE ticked
    EXPECT_TRUE(contains(json, "\"value\": \"u:F\"")) << json;   // SEX chosen
}

TEST_F(PopplerControlTest, CheckBoxRadioAndChoiceValues) {
    struct Row {
        const char* object;
        const char* value;
        bool accepted;
        const char* readBack;
    };
    const Row rows[] = {
        {"MALE", "M", true, "Yes"},       {"MALE", "no", true, ""},
        {"MALE", "Yes", true, "Yes"},     {"MALE", "0", true, ""},
        {"FEMALE", " x ", true, "Yes"},   {"FEMALE", "false", true, ""},
        // The vocabulary's values: FEMALE carries "F" for a female patient
        // and must tick; an empty value never ticks.
        {"FEMALE", "F", true, "Yes"},     {"FEMALE", "", true, ""},
        {"MALE", "M", true, "Yes"},       {"MALE", "  ", true, ""},
        {"SEX", "m", true, "M"},          {"SEX", "U", true, "U"},
        {"SEX", "Z", false, "U"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.object) + "=" + row.value);
        EXPECT_EQ(object(row.object).setAttribute("Text", row.value), row.accepted);
        EXPECT_EQ(object(row.object).Attribute("Text"), row.readBack);
    }
    // Radio buttons: each button of the group carries the group's name; the one
    // whose on-state name equals the value is switched on.
    std::vector<PdfObject*> prov;
    for (auto [it, end] = byName.equal_range("PROV"); it != end; ++it) prov.push_back(it->second);
    ASSERT_EQ(prov.size(), 3u);
    for (PdfObject* button : prov) EXPECT_TRUE(button->setAttribute("Text", "sk"));
    std::vector<std::string> states;
    for (PdfObject* button : prov) states.push_back(button->Attribute("Text"));
    EXPECT_EQ(states, (std::vector<std::string>{"", "SK", ""}));
    // Switching another button on switches the first one off.
    EXPECT_TRUE(prov[0]->setAttribute("Text", "AB"));
    states.clear();
    for (PdfObject* button : prov) states.push_back(button->Attribute("Text"));
    EXPECT_EQ(states, (std::vector<std::string>{"AB", "", ""}));
    EXPECT_FALSE(object("PATIENTA").setAttribute("Colour", "red"));
}

TEST_F(PopplerControlTest, ChangeEventOncePerChange) {
    std::vector<std::string> changed;
    control.setChangeHandler([&](PdfObject& o) { changed.push_back(o.Attribute("Name")); });
    ASSERT_TRUE(object("PATIENTA").setAttribute("Text", "A"));
    ASSERT_TRUE(object("PATIENTA").setAttribute("Text", "A"));  // no change
    ASSERT_TRUE(object("MALE").setAttribute("Text", "Y"));
    EXPECT_EQ(changed, (std::vector<std::string>{"PATIENTA", "MALE"}));
}

// Dark pixels inside a field's rectangle of a rendered page.
int darkPixels(const QImage& image, const NormalRect& r) {
    int dark = 0;
    const int x0 = static_cast<int>(r.left * image.width());
    const int y0 = static_cast<int>(r.top * image.height());
    const int x1 = static_cast<int>((r.left + r.width) * image.width());
    const int y1 = static_cast<int>((r.top + r.height) * image.height());
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (qGray(image.pixel(x, y)) < 100) ++dark;
    return dark;
}

TEST_F(PopplerControlTest, RenderShowsTheValue) {
    PdfObject& name = object("NAME[0]");
    const QImage before = control.renderPage(1, 1.0);
    ASSERT_FALSE(before.isNull());
    EXPECT_NEAR(before.width(), 612, 1);
    EXPECT_NEAR(before.height(), 792, 1);
    EXPECT_EQ(darkPixels(before, name.rect()), 0);
    ASSERT_TRUE(name.setAttribute("Text", "SMITH, JOHN"));
    const QImage after = control.renderPage(1, 1.0);
    EXPECT_GT(darkPixels(after, name.rect()), 30);
    EXPECT_TRUE(control.renderPage(9, 1.0).isNull());
    EXPECT_NEAR(control.pageSizePoints(1).width(), 612, 0.5);
}

TEST_F(PopplerControlTest, SavingOntoTheOpenDocumentReplacesItWhole) {
    ASSERT_TRUE(object("PATIENTA").setAttribute("Text", "FIRST SAVE"));
    ASSERT_TRUE(control.writeDocumentCopy(form.string())) << control.lastError();
    EXPECT_GT(fs::file_size(form), fs::file_size(FORMETTA_SAMPLE_FORM));
    // The control still reads its document and saves again.
    ASSERT_TRUE(object("PATIENTB").setAttribute("Text", "SECOND SAVE"));
    ASSERT_TRUE(control.writeDocumentCopy(form.string())) << control.lastError();
    const std::string flat = flattenedText(form);
    EXPECT_TRUE(contains(flat, "FIRST SAVE")) << flat;
    EXPECT_TRUE(contains(flat, "SECOND SAVE")) << flat;
}

TEST_F(PopplerControlTest, WriteFailsIntoAMissingFolder) {
    EXPECT_FALSE(control.writeDocumentCopy((folder / "no" / "such" / "out.pdf").string()));
    EXPECT_FALSE(control.lastError().empty());
}

TEST_F(PopplerControlTest, ValuesOutsideLatin1) {
    ASSERT_TRUE(object("PATIENTA").setAttribute("Text", "Ωmega Ünal"));
    EXPECT_EQ(object("PATIENTA").Attribute("Text"), "Ωmega Ünal");
    const fs::path saved = folder / "unicode.pdf";
    ASSERT_TRUE(control.writeDocumentCopy(saved.string()));
    EXPECT_TRUE(contains(flattenedText(saved), "Ωmega Ünal"));
}

class RecordingSink final : public PrintJobSink {
public:
    bool submitPrintJob(const PrintJob& job, std::string& whyNot) override {
        jobs.push_back(job);
        std::ifstream in(job.pdfPath, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files.push_back(bytes.str());
        if (!accept) whyNot = "printer stopped";
        return accept;
    }
    std::vector<PrintJob> jobs;
    std::vector<std::string> files;
    bool accept = true;
};

TEST_F(PopplerControlTest, PrintJobSendsOneDocumentWithTheChanges) {
    RecordingSink sink;
    control.setPrintJobSink(&sink);
    ASSERT_TRUE(object("PATIENTA").setAttribute("Text", "PRINTED VALUE"));
    control.setPrintSetting(3);
    ASSERT_TRUE(control.startPrintJob("QuilloraPDF", 0));
    EXPECT_FALSE(control.startPrintJob("QuilloraPDF", 0));  // one job at a time
    for (int p = 1; p <= control.pageCount(); ++p) ASSERT_TRUE(control.printPage(p));
    EXPECT_FALSE(control.printPage(4));
    ASSERT_TRUE(control.endPrintJob()) << control.lastError();

    ASSERT_EQ(sink.jobs.size(), 1u);
    const PrintJob& job = sink.jobs[0];
    EXPECT_EQ(job.printer, "QuilloraPDF");
    EXPECT_FALSE(job.confirm);
    EXPECT_EQ(job.pages, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(job.pageCount, 3);
    EXPECT_EQ(job.printSetting, 3);
    EXPECT_FALSE(fs::exists(job.pdfPath));  // removed once submitted
    const fs::path copy = folder / "printed.pdf";
    std::ofstream(copy, std::ios::binary) << sink.files[0];
    EXPECT_TRUE(contains(flattenedText(copy), "PRINTED VALUE"));

    sink.accept = false;
    ASSERT_TRUE(control.startPrintJob("Office", 1));
    ASSERT_TRUE(control.printPage(2));
    EXPECT_FALSE(control.endPrintJob());
    EXPECT_EQ(control.lastError(), "printer stopped");
    EXPECT_TRUE(sink.jobs[1].confirm);
}

TEST_F(PopplerControlTest, PrintJobMisuse) {
    EXPECT_FALSE(control.printPage(1));
    EXPECT_FALSE(control.endPrintJob());
    ASSERT_TRUE(control.startPrintJob("P", 0));
    EXPECT_FALSE(control.endPrintJob());  // no pages
    ASSERT_TRUE(control.startPrintJob("P", 0));
    ASSERT_TRUE(control.printPage(1));
    EXPECT_FALSE(control.endPrintJob());  // no sink
    EXPECT_EQ(control.lastError(), "no printer connection");
    control.closeDocument();
    EXPECT_FALSE(control.startPrintJob("P", 0));
}

TEST_F(PopplerControlTest, ZoomKeptInRange) {
    int notified = 0;
    control.setViewListener([&] { ++notified; });
    const std::pair<int, int> rows[] = {{5, 10}, {10, 10}, {204, 204}, {408, 408}, {999, 408}};
    for (const auto& [asked, kept] : rows) {
        control.setZoom(asked);
        EXPECT_EQ(control.zoom(), kept);
    }
    EXPECT_EQ(notified, 5);
    control.setViewListener({});
}

// The written document with the times of change ("/M (D:20240101120000Z)")
// blanked, since the two controls write a few moments apart.
std::string withoutTimes(std::string pdf) {
    for (std::size_t at = pdf.find("(D:"); at != std::string::npos; at = pdf.find("(D:", at + 1))
        for (std::size_t i = at + 3; i < pdf.size() && pdf[i] >= '0' && pdf[i] <= '9'; ++i)
            pdf[i] = '0';
    return pdf;
}

// Every object of every page, in order.
std::vector<PdfObject*> allObjects(PdfDocumentControl& control) {
    std::vector<PdfObject*> all;
    for (int p = 1; p <= control.pageCount(); ++p)
        for (PdfObject* o : control.pageObjects(p)) all.push_back(o);
    return all;
}

void expectSameObjects(PdfDocumentControl& window, PdfDocumentControl& shell) {
    const std::vector<PdfObject*> a = allObjects(window);
    const std::vector<PdfObject*> b = allObjects(shell);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(a[i]->Attribute("Name"));
        EXPECT_EQ(b[i]->Attribute("Name"), a[i]->Attribute("Name"));
        EXPECT_EQ(b[i]->Attribute("Text"), a[i]->Attribute("Text"));
        EXPECT_EQ(b[i]->kind(), a[i]->kind());
        EXPECT_EQ(b[i]->isReadOnly(), a[i]->isReadOnly());
        EXPECT_DOUBLE_EQ(b[i]->rect().left, a[i]->rect().left);
        EXPECT_DOUBLE_EQ(b[i]->rect().top, a[i]->rect().top);
        EXPECT_DOUBLE_EQ(b[i]->rect().width, a[i]->rect().width);
        EXPECT_DOUBLE_EQ(b[i]->rect().height, a[i]->rect().height);
    }
}

TEST(PopplerCoreControl, FillsAndWritesExactlyAsTheWindowsControl) {
    std::string why;
    const auto held = PopplerCoreDocumentControl::readFile(FORMETTA_SAMPLE_FORM, why);
    ASSERT_NE(held, nullptr) << why;
    // Values of every kind: plain text, text that needs escapes, accented and
    // non-Latin-1 text, a value cleared, ticks, radio buttons, choices (one
    // that no option takes) and an attribute that does not exist.
    struct Step {
        const char* object;
        const char* attribute;
        const char* value;
    };
    const Step steps[] = {
        {"NAME[0]", "Text", "SMITH, JOHN"},      {"PATIENTA", "Text", "(306) 555-1212 \\ x"},
        {"PATIENTB", "Text", "Zo\xc3\xab M\xc3\xbcller"}, {"PATIENTC", "Text", "\xce\xa9mega"},
        {"CHART", "Text", ""},                   {"DOB%1", "Text", "Mar 05, 1980"},
        {"MALE", "Text", "M"},                   {"FEMALE", "Text", "no"},
        {"PROV", "Text", "sk"},                  {"SEX", "Text", "f"},
        {"SEX", "Text", "Z"},                    {"APTTYPE1", "Text", "First visit"},
        {"PATIENTD", "Colour", "red"},
    };
    for (const bool fromMemory : {false, true}) {
        SCOPED_TRACE(fromMemory ? "form held in memory" : "form read from its file");
        PopplerDocumentControl window;
        PopplerCoreDocumentControl shell;
        if (fromMemory) shell.useHeldFile(held);
        ASSERT_EQ(window.openDocument(FORMETTA_SAMPLE_FORM, ""), 1);
        ASSERT_EQ(shell.openDocument(FORMETTA_SAMPLE_FORM, ""), 1) << shell.lastError();
        ASSERT_EQ(shell.pageCount(), window.pageCount());
        expectSameObjects(window, shell);

        std::vector<std::string> changedWindow, changedShell;
        window.setChangeHandler([&](PdfObject& o) { changedWindow.push_back(o.Attribute("Name")); });
        shell.setChangeHandler([&](PdfObject& o) { changedShell.push_back(o.Attribute("Name")); });
        const std::vector<PdfObject*> a = allObjects(window);
        const std::vector<PdfObject*> b = allObjects(shell);
        for (const Step& step : steps) {
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (a[i]->Attribute("Name") != step.object) continue;
                SCOPED_TRACE(std::string(step.object) + " " + step.attribute + "=" + step.value);
                EXPECT_EQ(b[i]->setAttribute(step.attribute, step.value),
                          a[i]->setAttribute(step.attribute, step.value));
                EXPECT_EQ(shell.lastError(), window.lastError());
            }
        }
        EXPECT_EQ(changedShell, changedWindow);
        expectSameObjects(window, shell);
        const std::string windowBytes = window.documentBytes();
        const std::string shellBytes = shell.documentBytes();
        ASSERT_FALSE(windowBytes.empty());
        EXPECT_EQ(withoutTimes(shellBytes), withoutTimes(windowBytes));
    }
}

TEST(PopplerCoreControl, OpensAndRefusesAsTheWindowsControl) {
    const fs::path folder = fs::temp_directory_path() /
                            ("formetta-poppler-core-test-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "not.pdf") << "hello, not a PDF\n";
    const std::string locked = (folder / "locked.pdf").string();
    runTool("qpdf --encrypt SECRET OWNER 256 -- '" + std::string(FORMETTA_SAMPLE_FORM) + "' '" +
            locked + "'");
    ASSERT_TRUE(fs::exists(locked));
    struct Row {
        std::string path;
        std::string password;
        int expected;
    };
    const Row rows[] = {
        {(folder / "missing.pdf").string(), "", 0}, {(folder / "not.pdf").string(), "", 2},
        {folder.string(), "", 0},                   {locked, "WRONG", 3},
        {locked, "SECRET", 1},                      {FORMETTA_SAMPLE_FORM, "", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path + " / " + row.password);
        PopplerDocumentControl window;
        PopplerCoreDocumentControl shell;
        EXPECT_EQ(window.openDocument(row.path, row.password), row.expected);
        EXPECT_EQ(shell.openDocument(row.path, row.password), row.expected);
        EXPECT_EQ(shell.isOpen(), row.expected == 1);
        EXPECT_EQ(shell.pageCount(), window.pageCount());
        if (row.expected != 1) {
            EXPECT_EQ(shell.lastError(), window.lastError());
        }
    }
    std::string why;
    EXPECT_EQ(PopplerCoreDocumentControl::readFile((folder / "missing.pdf").string(), why),
              nullptr);
    EXPECT_NE(why.find("missing.pdf"), std::string::npos);
    EXPECT_EQ(PopplerCoreDocumentControl::readFile(folder.string(), why), nullptr);
    EXPECT_NE(why.find("not a regular file"), std::string::npos);
    std::error_code ec;
    fs::remove_all(folder, ec);
}

}  // namespace
}  // namespace formetta::fill

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
