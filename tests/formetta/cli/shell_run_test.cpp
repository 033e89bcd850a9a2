// formetta --output, --batch and --check on the sample clinic, run as a user
// runs them. The filled documents are compared field by field with the
// document the window saves for the same patient: the window (frmMain with
// the same start-up, document control and Save) runs in this process on the
// offscreen platform, and its Save goes to a stand-in for the PDF printer
// that writes the printed document into TempName, as the printer's backend
// does; closing the window then puts that file in place of the form.
#include <gtest/gtest.h>

#include <QApplication>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "formetta/data/clinic_connections.h"
#include "formetta/data/clinic_records.h"
#include "formetta/data/database_files.h"
#include "formetta/data/odbc_server.h"
#include "formetta/fill/clinic_fill_sources.h"
#include "formetta/fill/field_vocabulary.h"
#include "formetta/fill/poppler_document_control.h"
#include "formetta/fill/print_job_sink.h"
#include "formetta/fill/save_print.h"
#include "formetta/shell/frm_main.h"
#include "formetta/shell/viewer_run.h"
#include "formetta/startup/startup.h"
#include "drivers/pdf_printer_protocol.h"
#include "platform/printing.h"
#include "platform/settings_store.h"

namespace formetta {
namespace {

namespace fs = std::filesystem;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string shellQuoted(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// One field of a document: page, name, kind and value.
struct Field {
    int page = 0;
    std::string name;
    int kind = 0;
    std::string text;
    bool operator==(const Field&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Field& f) {
    return os << f.page << "|" << f.name << "|" << f.kind << "|" << f.text;
}

std::vector<Field> fieldsOf(const std::string& path) {
    fill::PopplerDocumentControl control;
    std::vector<Field> fields;
    if (control.openDocument(path, "") != 1) return fields;
    for (int p = 1; p <= control.pageCount(); ++p)
        for (fill::PdfObject* o : control.pageObjects(p))
            fields.push_back(Field{p, o->Attribute("Name"), static_cast<int>(o->kind()),
                                   o->Attribute("Text")});
    return fields;
}

std::string valueOf(const std::vector<Field>& fields, const std::string& name) {
    for (const Field& f : fields)
        if (f.name == name) return f.text;
    return "(no field " + name + ")";
}

// The fields with the values that depend on the clock blanked, for comparing
// documents filled in different minutes.
std::vector<Field> withoutClock(std::vector<Field> fields) {
    for (Field& f : fields)
        if (f.name == "TIMEOFDAY" || f.name == "DATE") f.text.clear();
    return fields;
}

int minuteNow() {
    const startup::LocalTime t = startup::SystemClock().now();
    return t.hour * 60 + t.minute;
}

class ShellRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/formetta-cli-XXXXXX";
        top_ = ::mkdtemp(pattern);
        const char* sample = std::getenv("FORMETTA_SAMPLE_OUT");
        ASSERT_NE(sample, nullptr) << "FORMETTA_SAMPLE_OUT is not set";
        fs::copy(sample, top_ + "/files", fs::copy_options::recursive);
        fs::remove_all(top_ + "/files/protected");
        fs::remove(top_ + "/files/ELOG.TXT");
        fs::copy(std::string(sample) + "/protected", top_ + "/protected",
                 fs::copy_options::recursive);
        fs::remove(top_ + "/protected/ELOG.TXT");
        password_ = readFile(std::string(sample) + "/protected.password");
        password_.erase(password_.find_last_not_of("\r\n") + 1);
        // The Access files of the clinic (in the repository: a missing one
        // fails the run), with the sample's text files.
        const std::string jet = FORMETTA_JET_FIXTURES_DEFAULT "/clinic/";
        {
            fs::create_directory(top_ + "/access");
            for (const char* f : {"ClinicInfo.txt", "QuendalInputLabels0.txt",
                                  "QuendalInputLabels.txt", "QuendalInputWidths0.txt"})
                fs::copy_file(std::string(sample) + "/" + f, top_ + "/access/" + f);
            for (const char* f : {"zep.mdb", "Appoint.mdb", "QuendalPharmacy.mdb"})
                fs::copy_file(jet + f, top_ + "/access/" + f);
        }
        fs::create_directories(top_ + "/ext/Templates");
        fs::create_directories(top_ + "/config/quillora/registry");
        fs::create_directories(top_ + "/printer");
        fs::create_directories(top_ + "/work");
        setenv("XDG_CONFIG_HOME", (top_ + "/config").c_str(), 1);
        setenv("HOME", top_.c_str(), 1);
        installationPassword("");
    }
    static void TearDownTestSuite() { fs::remove_all(top_); }

    // The installation file's default database password.
    static void installationPassword(const std::string& password) {
        writeFile(top_ + "/zep.conf", "XrayValue=" + password + "\n");
        setenv("QUILLORA_ZEP_CONF", (top_ + "/zep.conf").c_str(), 1);
    }

    // Points the user's settings at a data folder.
    static void useDataFolder(const std::string& folder) {
        writeFile(top_ + "/config/quillora/registry/vb and vba program settings.reg",
                  "[Software\\VB and VBA Program Settings\\ZEP\\Paths]\n"
                  "\"DataPath\"=\"" + folder + "/\"\n"
                  "\"ExtDocs\"=\"" + top_ + "/ext/\"\n"
                  "\"Templates\"=\"" + top_ + "/ext/Templates/\"\n"
                  "[Software\\VB and VBA Program Settings\\ZEP\\Login]\n"
                  "\"Term\"=\"WS1\"\n");
    }

    // A fresh copy of the sample form.
    static std::string formCopy(const std::string& name) {
        const std::string path = top_ + "/work/" + name;
        fs::copy_file(FORMETTA_SAMPLE_FORM, path, fs::copy_options::overwrite_existing);
        return path;
    }

    static RunResult formetta(const std::vector<std::string>& args, const std::string& input = "") {
        std::string command = shellQuoted(FORMETTA_EXE);
        for (const std::string& a : args) command += " " + shellQuoted(a);
        const std::string in = top_ + "/stdin", out = top_ + "/stdout", err = top_ + "/stderr";
        writeFile(in, input);
        command += " <" + shellQuoted(in) + " >" + shellQuoted(out) + " 2>" + shellQuoted(err);
        RunResult run;
        const int raw = std::system(command.c_str());
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        run.out = readFile(out);
        run.err = readFile(err);
        return run;
    }

    // The window's run for one patient, ending with Exit: Save prints to the
    // stand-in printer, and closing puts the saved file in place of the form.
    // Returns the form's path (now the saved document), or "" when the
    // start-up ended.
    static std::string windowSave(const std::string& patient) {
        const std::string form = formCopy("window-" + patient + ".pdf");
        std::unique_ptr<platform::SettingsStore> store = platform::openUserSettingsStore();
        startup::ZepSettings settings(*store);
        startup::ProgramState state;
        state.installationDbPassword =
            startup::readInstallationConfig(startup::installationConfigPath()).defaultDbPassword;
        startup::SystemClock clock;
        startup::RecordingExit exit;
        startup::NoEventPump events;
        startup::RecordingUserInterface ui;
        startup::ErrorReporter reporter(state, ui, clock);
        std::unique_ptr<data::Engine> engine = data::makeDatabaseFileEngine();
        std::unique_ptr<data::SqlServerDriver> sqlDriver = data::makeOdbcServerDriver();
        data::ClinicServices services{state, settings, reporter, events, exit, *engine, *sqlDriver};
        data::ClinicConnections db(services);
        startup::StartupServices startupServices{state, settings, reporter, clock, exit};
        if (startup::Main(form + " " + patient, startupServices, db) == startup::Flow::Ended)
            return {};

        std::unique_ptr<platform::SettingsStore> registry =
            platform::openSettingsStoreAt(top_ + "/printer");
        platform::FakePrinting printing;
        printing.printers = {"QuilloraPDF"};
        printing.defaultName = "QuilloraPDF";
        // The PDF printer: writes the job that Formetta approved into
        // OutputFile (0600) and records the job and the file it wrote.
        printing.onJob = [&registry, &printing](const platform::FakePrinting::Job& job) {
            const std::string number = std::to_string(printing.jobs.size());
            if (registry->readValue("Software\\QuilloraPDF", "ApprovedJob") != number) return;
            (void)registry->deleteValue("Software\\QuilloraPDF", "ApprovedJob");
            const auto target = registry->readValue("Software\\QuilloraPDF", "OutputFile");
            struct stat info {};
            if (target) {
                writeFile(*target, job.pdf);
                ::chmod(target->c_str(), 0600);
                ::stat(target->c_str(), &info);
            }
            (void)registry->writeValue("Software\\QuilloraPDF", "WrittenJob", number);
            (void)registry->writeValue("Software\\QuilloraPDF", "WrittenFile",
                                       drivers::fileIdentityText(info.st_dev, info.st_ino));
        };
        data::ClinicRecords records(db, services);
        fill::ClinicFillSources sources(db, records, state);
        fill::PopplerDocumentControl control;
        fill::ConfirmingPrintDialog dialog;
        fill::PrintingJobSink sink(printing, dialog, registry.get());
        control.setPrintJobSink(&sink);
        fill::ControlPrintableDocument document(control);
        fill::SavePrintServices saveServices{state,    reporter, events,   clock, printing,
                                             *registry, document, [](double) {}, 0.0};
        fill::SaveAndPrint saveAndPrint(saveServices);
        shell::SaveAndPrintActions actions(saveAndPrint);
        const QLocale locale = QLocale::system();
        shell::frmMain window(shell::FrmMainServices{
            state, reporter, events, control, sources, actions, [locale](int month) {
                return locale.monthName(month, QLocale::ShortFormat).toStdString();
            }});
        window.show();
        for (int i = 0; i < 2000 && !window.filled(); ++i) QApplication::processEvents();
        EXPECT_TRUE(window.filled());
        window.cmdExit_Click();
        QApplication::processEvents();
        control.setPrintJobSink(nullptr);
        EXPECT_EQ(ui.shown, std::vector<std::string>{});
        return form;
    }

    static std::string top_;
    static std::string password_;
};

std::string ShellRunTest::top_;
std::string ShellRunTest::password_;

// Every folder kind and sample patient: --output writes what the window saves,
// field for field, and --batch writes what --output writes.
TEST_F(ShellRunTest, OutputAndBatchWriteWhatTheWindowSaves) {
    struct Case {
        const char* folder;
        const char* password;  // the installation's default database password
    };
    for (const Case& c : {Case{"files", ""}, Case{"protected", "sample"}, Case{"access", ""}}) {
        SCOPED_TRACE(c.folder);
        if (!fs::exists(top_ + "/" + c.folder)) {
            std::cout << "[ note ] no " << c.folder << " folder (Access test files absent)\n";
            continue;
        }
        useDataFolder(top_ + "/" + c.folder);
        installationPassword(std::string(c.password) == "sample" ? password_ : "");
        std::map<std::string, std::vector<Field>> byOutput;
        // (1002's pharmacy row cannot be read whole: see the batch test.)
        for (const std::string patient : {"1001", "1003", "1004"}) {
            SCOPED_TRACE(patient);
            // Values of the day and time are filled too: both runs must fall
            // in the same minute.
            for (int attempt = 0; attempt < 3; ++attempt) {
                const int minute = minuteNow();
                const std::string saved = windowSave(patient);
                ASSERT_FALSE(saved.empty());
                const std::string out = top_ + "/work/out-" + patient + ".pdf";
                const RunResult run = formetta({"--output", out, formCopy("form.pdf"), patient});
                ASSERT_EQ(run.status, 0) << run.err;
                EXPECT_EQ(run.err, "");
                EXPECT_EQ(run.out, "");
                if (minute != minuteNow()) continue;
                const std::vector<Field> windowFields = fieldsOf(saved);
                byOutput[patient] = fieldsOf(out);
                ASSERT_FALSE(windowFields.empty());
                EXPECT_EQ(byOutput[patient], windowFields);
                struct stat st {};
                ASSERT_EQ(::stat(out.c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 0777, 0600u);
                break;
            }
        }
        // The fill really ran.
        EXPECT_EQ(valueOf(byOutput["1001"], "PATIENTA"), "SMITH, JOHN");

        // The batch runs minutes after the --output runs above: the time of
        // day is compared on its own, against the batch's own clock.
        const startup::LocalTime before = startup::SystemClock().now();
        const std::string dir = top_ + "/work/batch-" + c.folder;
        const RunResult run = formetta({"--batch", formCopy("intake.pdf"), "--patients", "-",
                                        "--output-dir", dir},
                                       "1001\n1003\n1004\n");
        const startup::LocalTime after = startup::SystemClock().now();
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "3 filled, 0 failed\n");
        for (const std::string patient : {"1001", "1003", "1004"}) {
            std::vector<Field> batch = fieldsOf(dir + "/intake-" + patient + ".pdf");
            const std::string time = valueOf(batch, "TIMEOFDAY");
            EXPECT_TRUE(time == fill::timeOfDayText(before) || time == fill::timeOfDayText(after)) << time;
            EXPECT_EQ(withoutClock(batch), withoutClock(byOutput[patient])) << patient;
        }
    }
    installationPassword("");
}

// A run that cannot do its job says why on one line, ends with status 1, and
// leaves the output (and the form) as they were.
TEST_F(ShellRunTest, OutputFailuresEndWithAClearMessageAndChangeNothing) {
    fs::create_directories(top_ + "/empty");
    const std::string form = formCopy("keep.pdf");
    const std::string formBytes = readFile(form);
    const std::string out = top_ + "/work/existing.pdf";
    const std::string linkTarget = top_ + "/work/target.txt";
    fs::remove(top_ + "/work/link.pdf");
    fs::create_symlink(linkTarget, top_ + "/work/link.pdf");
    struct Case {
        const char* what;
        std::string folder;
        std::string installationPassword;
        std::string output;
        std::string patient;
        std::string expected;  // on stderr
    };
    const Case cases[] = {
        {"patient not found", "files", "", out, "9999",
         "formetta: Error.  Unable to locate this patient - Internal Error\n"},
        {"password needed", "protected", "WRONG", out, "1001",
         "formetta: Please enter database password now -- this needs an answer"},
        {"no data folder", "empty", "", out, "1001",
         "formetta: Datapath is not set.  Would you like to enter it now?\\r\\n\\r\\nThe data "
         "folder " + top_ + "/empty/ holds no ZEP.MDB. -- this needs an answer"},
        {"output is the form", "files", "", form, "1001", "is the form file itself"},
        {"output is a link", "files", "", top_ + "/work/link.pdf", "1001",
         "is a symbolic link; not written through it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(out, "old output");
        writeFile(linkTarget, "precious");
        useDataFolder(top_ + "/" + c.folder);
        installationPassword(c.installationPassword);
        const RunResult run = formetta({"--output", c.output, form, c.patient});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
        EXPECT_EQ(readFile(out), "old output");
        EXPECT_EQ(readFile(linkTarget), "precious");
        EXPECT_EQ(readFile(form), formBytes);
        for (const auto& e : fs::directory_iterator(top_ + "/work"))
            EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
    installationPassword("");
}

// A patient's failure (not found, a row the fill cannot read whole, a number
// that cannot name a file) is reported and the batch goes on; --merge joins
// the filled documents in the list's order, each keeping its own values.
TEST_F(ShellRunTest, BatchGoesOnAfterAFailureAndMergesInListOrder) {
    useDataFolder(top_ + "/files");
    const std::string list = top_ + "/work/list.txt";
    writeFile(list, "1004\n9999\n1002\n\n  1001 \r\n../x\n");
    const std::string dir = top_ + "/work/mixed";
    const std::string all = top_ + "/work/all.pdf";
    const RunResult run = formetta({"--batch", formCopy("consent.pdf"), "--patients", list,
                              "--output-dir", dir, "--merge", all});
    EXPECT_EQ(run.status, 4);
    const std::string pharmacy =
        "Error Line:  0 Error occured in ZEP Version: " + std::string(startup::programVersion()) +
        "Module: Formetta SLQ - GrabQuendalPharmacy Error Number:  94 Invalid use of Null";
    EXPECT_EQ(run.err,
              "9999: Error.  Unable to locate this patient - Internal Error\n"
              "1002: " + pharmacy + "; " + pharmacy + "\n"
              "../x: not a usable patient number\n"
              "2 filled, 3 failed\n");
    std::set<std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) files.insert(e.path().filename());
    EXPECT_EQ(files, (std::set<std::string>{"consent-1001.pdf", "consent-1004.pdf"}));
    // The window logs the reports of the broken row too.
    EXPECT_NE(readFile(top_ + "/files/ELOG.TXT").find("GrabQuendalPharmacy"), std::string::npos);

    const std::vector<Field> first = fieldsOf(dir + "/consent-1004.pdf");
    const std::vector<Field> second = fieldsOf(dir + "/consent-1001.pdf");
    const std::vector<Field> merged = fieldsOf(all);
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(merged.size(), first.size() + second.size());
    // Same values page by page; clashing names may have been renamed.
    for (std::size_t i = 0; i < merged.size(); ++i) {
        const Field& want = i < first.size() ? first[i] : second[i - first.size()];
        const int pageShift = i < first.size() ? 0 : first.back().page;
        EXPECT_EQ(merged[i].page, want.page + pageShift);
        EXPECT_EQ(merged[i].kind, want.kind);
        EXPECT_EQ(merged[i].text, want.text) << merged[i].name;
    }
    EXPECT_EQ(valueOf(merged, "PATIENTA"), "NGUYEN, THI");
}

// The sample form with names changed in place (same length, so the file
// stays whole).
std::string formVariant(const std::string& path, const std::string& from, const std::string& to) {
    std::string bytes = readFile(FORMETTA_SAMPLE_FORM);
    for (std::size_t at = bytes.find("(" + from); at != std::string::npos;
         at = bytes.find("(" + from, at + 1))
        bytes.replace(at + 1, from.size(), to);
    writeFile(path, bytes);
    return path;
}

TEST_F(ShellRunTest, CheckNamesEachFieldsKeywordOrUnknown) {
    struct Case {
        const char* what;
        std::string from, to;  // a change of field names
        int status;
        std::vector<std::string> lines;  // among the output
    };
    const Case cases[] = {
        {"sample form", "", "", 0,
         {"1\tNAME[0]\ttext\tNAME", "1\tDOB%1\ttext\tDOB", "1\tSEX\tchoice\tSEX",
          "1\tMALE\tcheckbox\tticked by MALE", "2\tAPTTYPE3\ttext\tAPTTYPE3",
          "2\tAPTTIME6\ttext\tAPTTIME6", "3\tpatienta[1]\ttext\tPATIENTA",
          "3\tPROV\tradio\tset by PROV"}},
        {"a name no keyword fills", "CHART", "CHARX", 5, {"1\tCHARX\ttext\tunknown"}},
        // Appointment times are only filled on a form with an APTTYPE field.
        {"no appointment types", "APTTYPE", "XPTTYPE", 5,
         {"2\tXPTTYPE1\ttext\tunknown", "2\tAPTTIME1\ttext\tunknown"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string form = formVariant(top_ + "/work/variant.pdf", c.from.empty() ? "NONE" : c.from,
                                             c.to.empty() ? "NONE" : c.to);
        const RunResult run = formetta({"--check", form});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, "");
        for (const std::string& line : c.lines)
            EXPECT_NE(("\n" + run.out).find("\n" + line + "\n"), std::string::npos) << line;
    }
}

// With a patient, each line ends with the value the field gets: the value
// --output writes for that patient.
TEST_F(ShellRunTest, CheckGivesTheValuesOutputWrites) {
    useDataFolder(top_ + "/files");
    const std::string form = formCopy("check.pdf");
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int minute = minuteNow();
        const RunResult bare = formetta({"--check", form});
        const RunResult withPatient = formetta({"--check", form, "--patient", "1004"});
        const std::string out = top_ + "/work/check-1004.pdf";
        ASSERT_EQ(formetta({"--output", out, form, "1004"}).status, 0);
        if (minute != minuteNow()) continue;
        EXPECT_EQ(withPatient.err, "");
        EXPECT_EQ(withPatient.status, bare.status);
        const std::vector<Field> filled = fieldsOf(out);
        std::istringstream bareLines(bare.out), valueLines(withPatient.out);
        std::string bareLine, valueLine;
        std::size_t i = 0;
        while (std::getline(bareLines, bareLine) && std::getline(valueLines, valueLine)) {
            ASSERT_LT(i, filled.size());
            const Field& f = filled[i++];
            ASSERT_EQ(valueLine.rfind(bareLine + "\t", 0), 0u) << valueLine;
            const std::string value = valueLine.substr(bareLine.size() + 1);
            switch (static_cast<fill::ObjectKind>(f.kind)) {
                case fill::ObjectKind::CheckBox:
                    EXPECT_EQ(value, f.text.empty() ? "not ticked" : "ticked") << valueLine;
                    break;
                case fill::ObjectKind::RadioButton:
                    EXPECT_EQ(value, f.text.empty() ? "off" : "on") << valueLine;
                    break;
                default: EXPECT_EQ(value, f.text) << valueLine;
            }
        }
        EXPECT_EQ(i, filled.size());
        EXPECT_FALSE(std::getline(valueLines, valueLine));
        return;
    }
}

TEST_F(ShellRunTest, HelpVersionAndWrongUsage) {
    const RunResult help = formetta({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* part : {"--output OUT.pdf FORM PATIENT", "--batch FORM", "--check FORM",
                             "Exit status", "ELOG.TXT", "zep.conf"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    const RunResult version = formetta({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("formetta ", 0), 0u);
    const RunResult wrong = formetta({"--output", "x.pdf"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("Try 'formetta --help'"), std::string::npos);
}

// SQL mode under load: eight batches at once, each opening its own
// connection to the private PostgreSQL server (through ODBC) for the chart
// rows; every document as a batch alone writes it, nothing lost, and no
// connection left open or dropped without being closed.
class SqlModeBatches : public ShellRunTest {};

std::vector<std::string> stateLines() {
    const char* state = std::getenv("FORMETTA_PG_STATE");
    std::vector<std::string> lines;
    if (state == nullptr) return lines;
    std::istringstream in(readFile(state));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_F(SqlModeBatches, EightBatchesAtOnce) {
    const std::vector<std::string> pg = stateLines();
    if (pg.size() < 3) GTEST_SKIP() << "no PostgreSQL fixture (FORMETTA_PG_STATE)";
    const std::string data = top_ + "/sql";
    fs::copy(top_ + "/files", data, fs::copy_options::recursive);
    ASSERT_EQ(std::system(("'" FORMETTA_SAMPLE_CLINIC "/grow.sh' " + shellQuoted(data) + " 400").c_str()), 0);
    writeFile(data + "/sql.txt", pg[2] + "\r\n");
    useDataFolder(data);
    const std::string form = formCopy("sql-intake.pdf");
    const std::string psql = "/usr/lib/postgresql/15/bin/psql -X -q -At -h " + shellQuoted(pg[0]) +
                             " -p " + pg[1] + " -U postgres -d postgres";
    auto serverLogEofs = [&pg] {
        const std::string log = readFile(pg[0] + "/server.log");
        std::size_t n = 0;
        for (std::size_t at = log.find("unexpected EOF"); at != std::string::npos;
             at = log.find("unexpected EOF", at + 1))
            ++n;
        return n;
    };
    const std::size_t eofsBefore = serverLogEofs();

    // Batch b: the sample patients 1001 (chart rows on the server), 1003 and
    // 1004, and 47 patients of its own.
    constexpr std::size_t kBatches = 8;
    std::vector<std::vector<std::string>> lists(kBatches);
    std::string everyone = "1001\n1003\n1004\n";
    for (std::size_t b = 0; b < kBatches; ++b) {
        lists[b] = {"1001", "1003", "1004"};
        for (std::size_t k = 0; k < 47; ++k) {
            lists[b].push_back(std::to_string(10001 + b * 47 + k));
            everyone += lists[b].back() + "\n";
        }
        std::string text;
        for (const std::string& p : lists[b]) text += p + "\n";
        writeFile(top_ + "/work/list-" + std::to_string(b), text);
    }

    for (int attempt = 0; attempt < 3; ++attempt) {
        const int minute = minuteNow();
        const std::string alone = top_ + "/work/sql-alone";
        const RunResult reference = formetta(
            {"--batch", form, "--patients", "-", "--output-dir", alone}, everyone);
        ASSERT_EQ(reference.status, 0) << reference.err;

        std::string script;
        for (std::size_t b = 0; b < kBatches; ++b) {
            const std::string n = std::to_string(b);
            script += "( " + shellQuoted(FORMETTA_EXE) + " --batch " + shellQuoted(form) + " --patients " +
                      shellQuoted(top_ + "/work/list-" + n) + " --output-dir " +
                      shellQuoted(top_ + "/work/sql-" + n) + " 2>" + shellQuoted(top_ + "/work/err-" + n) +
                      " </dev/null; echo $? >" + shellQuoted(top_ + "/work/status-" + n) + " ) & ";
        }
        script += "wait";
        ASSERT_EQ(std::system(("bash -c " + shellQuoted(script)).c_str()), 0);
        if (minute != minuteNow()) continue;

        // The chart rows came from the server.
        const std::vector<Field> first = fieldsOf(alone + "/sql-intake-1001.pdf");
        EXPECT_EQ(valueOf(first, "APTTIME1"), "14:15");
        for (std::size_t b = 0; b < kBatches; ++b) {
            SCOPED_TRACE("batch " + std::to_string(b));
            const std::string n = std::to_string(b);
            EXPECT_EQ(readFile(top_ + "/work/status-" + n), "0\n");
            EXPECT_EQ(readFile(top_ + "/work/err-" + n), "50 filled, 0 failed\n");
            std::size_t files = 0;
            for (const auto& e : fs::directory_iterator(top_ + "/work/sql-" + n)) {
                (void)e;
                ++files;
            }
            EXPECT_EQ(files, lists[b].size());
            for (const std::string& p : lists[b]) {
                const std::vector<Field> got =
                    fieldsOf(top_ + "/work/sql-" + n + "/sql-intake-" + p + ".pdf");
                ASSERT_EQ(got, fieldsOf(alone + "/sql-intake-" + p + ".pdf")) << p;
                if (p.size() == 5) {
                    EXPECT_EQ(valueOf(got, "PATIENTA").rfind("P" + p + ",", 0), 0u);
                }
            }
        }
        break;
    }
    // Every client has gone, each having closed its connection.
    FILE* count = ::popen((psql + " -c \"SELECT count(*) FROM pg_stat_activity WHERE "
                                  "backend_type = 'client backend' AND pid <> pg_backend_pid()\"")
                              .c_str(),
                          "r");
    ASSERT_NE(count, nullptr);
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, count), nullptr);
    ::pclose(count);
    EXPECT_EQ(std::string(line), "0\n");
    EXPECT_EQ(serverLogEofs(), eofsBefore);
}

}  // namespace
}  // namespace formetta

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
