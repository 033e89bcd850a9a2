#include "formetta/cli/shell_run.h"

#include <QGuiApplication>
#include <QLocale>
#include <QMessageLogContext>

#include <unistd.h>

#include <array>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "formetta/cli/command_line.h"
#include "formetta/cli/output_file.h"
#include "formetta/cli/pdf_join.h"
#include "formetta/cli/shell_user_interface.h"
#include "formetta/data/clinic_connections.h"
#include "formetta/data/clinic_records.h"
#include "formetta/data/database_files.h"
#include "formetta/data/odbc_server.h"
#include "formetta/fill/clinic_fill_sources.h"
#include "formetta/fill/fill_pass.h"
#include "formetta/fill/poppler_core_document_control.h"
#include "formetta/startup/startup.h"
#include "formetta/startup/text_util.h"
#include "platform/settings_store.h"

namespace formetta::cli {

namespace {

// The progress frame, which nobody sees here.
class NoFillView final : public fill::FillView {
public:
    void setStatus(const std::string&) override {}
    void setProgress(int) override {}
};

// Everything a run works with, built as main() builds it for the window.
class ShellSession {
public:
    ShellSession()
        : store_(platform::openUserSettingsStore()),
          settings_(*store_),
          ui_(std::cerr, exit_),
          reporter_(state_, ui_, clock_),
          engine_(data::makeDatabaseFileEngine()),
          sqlDriver_(data::makeOdbcServerDriver()),
          db_(clinicServices()),
          startup_{state_, settings_, reporter_, clock_, exit_} {
        state_.installationDbPassword =
            startup::readInstallationConfig(startup::installationConfigPath()).defaultDbPassword;
        const QLocale locale = QLocale::system();
        monthNames_ = [locale](int month) {
            return locale.monthName(month, QLocale::ShortFormat).toStdString();
        };
    }

    data::ClinicServices clinicServices() {
        return data::ClinicServices{state_, settings_, reporter_, events_, exit_, *engine_,
                                    *sqlDriver_};
    }

    // The fill pass for the located patient over a fresh document; the
    // filled document's bytes, or "" with the reason in `why`.
    std::string fill(std::string& why) {
        data::ClinicRecords records(db_, clinicServices());
        fill::ClinicFillSources sources(db_, records, state_);
        fill::PopplerCoreDocumentControl control;
        if (form_) control.useHeldFile(form_);
        NoFillView view;
        fill::FillPassServices services{control, sources, view, events_, reporter_, monthNames_};
        const int messagesBefore = ui_.messageCount();
        const fill::FillOutcome outcome = fill::MakeMeAPDF(state_.ViewFile, services);
        std::string bytes;
        if (!outcome.opened) {
            why = "the form could not be opened";
        } else if (ui_.messageCount() != messagesBefore) {
            // A report while filling: some field is not as the window fills it.
            why = "the fill reported an error";
        } else {
            bytes = control.documentBytes();
            if (bytes.empty()) why = control.lastError();
        }
        control.closeDocument();
        return bytes;
    }

    // The end of a run that went its way: the databases closed, and in SQL
    // mode the chart rows and the server connection too, so the server sees
    // the client leave rather than lose its connection.
    void closeAll() {
        db_.CLOSEDATABASE();
        db_.InfoRS.close();
        if (db_.SqlConnection) db_.SqlConnection->close();
    }

    startup::ProgramState state_;
    std::unique_ptr<platform::SettingsStore> store_;
    startup::ZepSettings settings_;
    startup::SystemClock clock_;
    startup::ProcessExit exit_;
    startup::NoEventPump events_;
    ShellUserInterface ui_;
    startup::ErrorReporter reporter_;
    std::unique_ptr<data::Engine> engine_;
    std::unique_ptr<data::SqlServerDriver> sqlDriver_;
    data::ClinicConnections db_;
    startup::StartupServices startup_;
    fill::MonthNames monthNames_;
    // The form, read once for a batch (none: each fill reads the file).
    std::shared_ptr<const fill::PopplerCoreDocumentControl::HeldFile> form_;
};

// One patient's seek and fill read the clinic's database files as one state
// of them (no row of another state mixed in), and the files are locked and
// checked once for the patient instead of once a statement.
class PatientReading {
public:
    explicit PatientReading(data::ClinicConnections& db) : held_{db.DbMain, db.Db2} {
        for (const auto& database : held_)
            if (database) database->beginReading();
    }
    ~PatientReading() {
        for (const auto& database : held_)
            if (database) database->endReading();
    }
    PatientReading(const PatientReading&) = delete;
    PatientReading& operator=(const PatientReading&) = delete;

private:
    std::array<std::shared_ptr<data::Database>, 2> held_;
};

// Refuses an output that would replace the form file itself.
bool isTheForm(const std::string& output, const std::string& form) {
    OutputFolder folder;
    return folder.open(folderOf(output), false).empty() &&
           folder.isSameFile(nameOf(output), form);
}

int runOutput(const CommandLine& c) {
    ShellSession s;
    if (isTheForm(c.output, c.form)) {
        s.ui_.say(c.output + ": is the form file itself; the form is never replaced");
        return kExitFailure;
    }
    if (startup::MainWithArguments(c.form, c.patient, s.startup_, s.db_) == startup::Flow::Ended)
        return kExitFailure;
    std::string why;
    const std::string bytes = s.fill(why);
    if (bytes.empty()) {
        s.ui_.say(c.output + ": not written: " + why);
        s.closeAll();
        return kExitFailure;
    }
    const std::string failed = writeOutputFile(c.output, bytes);
    s.closeAll();
    if (!failed.empty()) {
        s.ui_.say(failed);
        return kExitFailure;
    }
    return kExitOk;
}

// The form's name for the batch's files: the file name without ".pdf".
std::string formName(const std::string& form) {
    std::string name = nameOf(form);
    if (name.size() > 4) {
        std::string tail = name.substr(name.size() - 4);
        for (char& ch : tail) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (tail == ".pdf") name.resize(name.size() - 4);
    }
    return name;
}

// A patient number that can be part of a file name.
bool usablePatientNumber(const std::string& patient) {
    if (patient == "." || patient == "..") return false;
    for (const char ch : patient) {
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '/' || byte < 0x20 || byte == 0x7f) return false;
    }
    return true;
}

// The patient numbers of LIST: one a line, blanks around them and empty
// lines ignored.
bool readPatientList(const std::string& list, std::vector<std::string>& patients,
                     ShellUserInterface& ui) {
    std::ifstream file;
    std::istream* in = &std::cin;
    if (list != "-") {
        file.open(list);
        if (!file) {
            ui.say(list + ": cannot read the patient list");
            return false;
        }
        in = &file;
    }
    std::string line;
    while (std::getline(*in, line)) {
        std::string patient = startup::trimBlanks(line);
        while (!patient.empty() && (patient.back() == '\r' || patient.back() == '\t'))
            patient = startup::trimBlanks(patient.substr(0, patient.size() - 1));
        if (!patient.empty()) patients.push_back(patient);
    }
    if (in->bad()) {
        ui.say(list + ": cannot read the patient list");
        return false;
    }
    return true;
}

std::string joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const std::string& text : texts) {
        if (!all.empty()) all += "; ";
        all += text;
    }
    return all;
}

int runBatch(const CommandLine& c) {
    ShellSession s;
    std::vector<std::string> patients;
    if (!readPatientList(c.patientList, patients, s.ui_)) return kExitFailure;
    OutputFolder dir;
    if (std::string failed = dir.open(c.outputDir, true); !failed.empty()) {
        s.ui_.say(failed);
        return kExitFailure;
    }
    s.state_.ViewFile = c.form;
    if (startup::OpenClinic(s.startup_, s.db_) == startup::Flow::Ended) return kExitFailure;

    // poppler sets up its global tables (fonts, encodings) with the first
    // document control and drops them with the last; a control kept for the
    // whole batch keeps them, instead of building them again per patient.
    fill::PopplerCoreDocumentControl keeper;
    // The form is read once, now: every patient's document starts from the
    // same bytes. When it cannot be read, each fill tries the file itself
    // and reports what the window would.
    std::string unread;
    s.form_ = fill::PopplerCoreDocumentControl::readFile(s.state_.ViewFile, unread);

    const bool progress = ::isatty(STDERR_FILENO) != 0;
    const std::string base = formName(c.form);
    std::vector<std::string> written;  // file names, in LIST's order
    int filled = 0;
    int failed = 0;
    for (std::size_t k = 0; k < patients.size(); ++k) {
        const std::string& patient = patients[k];
        if (progress)
            std::cerr << "\rpatient " << k + 1 << " of " << patients.size() << "\x1b[K"
                      << std::flush;
        std::string why;
        const std::string fileName = base + "-" + patient + ".pdf";
        s.ui_.startGathering();
        if (!usablePatientNumber(patient)) {
            why = "not a usable patient number";
        } else {
            s.state_.PatientNumber = patient;
            s.state_.PatientBookmark.clear();
            std::string bytes;
            {
                const PatientReading reading(s.db_);
                why = startup::SeekPatient(s.startup_, s.db_);
                if (why.empty()) bytes = s.fill(why);
            }
            if (!bytes.empty()) why = dir.write(fileName, bytes, false);
        }
        s.ui_.stopGathering();
        std::vector<std::string> reasons = s.ui_.gathered();
        if (why.empty() && reasons.empty()) {
            ++filled;
            written.push_back(fileName);
            continue;
        }
        // The messages say why; the program's own reason only when there are none.
        if (reasons.empty()) reasons.push_back(why);
        ++failed;
        if (progress) std::cerr << '\r' << "\x1b[K";
        std::cerr << escapedLine(patient) << ": " << escapedLine(joined(reasons)) << '\n'
                  << std::flush;
    }
    if (progress) std::cerr << '\r' << "\x1b[K" << std::flush;
    s.closeAll();
    if (!written.empty()) {
        if (std::string problem = dir.sync(); !problem.empty()) {
            s.ui_.say(problem);
            return kExitFailure;
        }
    }

    int status = failed == 0 ? kExitOk : kExitSomeFailed;
    if (!c.merge.empty()) {
        std::vector<JoinInput> inputs;
        std::string problem;
        for (const std::string& name : written) {
            JoinInput input{name, {}};
            problem = dir.read(name, input.bytes);
            if (!problem.empty()) break;
            inputs.push_back(std::move(input));
        }
        std::string all;
        if (problem.empty()) problem = joinPdfDocuments(inputs, all);
        if (problem.empty()) problem = writeOutputFile(c.merge, all);
        if (!problem.empty()) {
            s.ui_.say(c.merge + ": not written: " + problem);
            status = kExitFailure;
        }
    }
    std::cerr << filled << " filled, " << failed << " failed\n" << std::flush;
    return status;
}

// A keyword table whose values are all empty: the keywords the fill pass
// knows, for a check without a patient.
class NoPatientSources final : public fill::FillSources {
public:
    data::DbStatus repositionPatient() override { return {}; }
    data::FieldRead patientField(std::string_view) override {
        return data::FieldRead{data::Value{}, {}};
    }
    void LoadADoc(const data::Value&) override {}
    std::string DocInfo(int) const override { return {}; }
    void GetPhones(const std::string&, std::string&, std::string&, std::string&) override {}
    void GrabQuendalPharmacy(double, std::string&, std::string&) override {}
    fill::ClinicValues readClinicInfo() override { return {}; }
    void Load_Labels() override {}
    void Load_Notes2() override {}
    std::string InputLabels(int) const override { return {}; }
    std::string AptItems(int) const override { return {}; }
};

const char* kindName(fill::ObjectKind kind) {
    switch (kind) {
        case fill::ObjectKind::Text: return "text";
        case fill::ObjectKind::CheckBox: return "checkbox";
        case fill::ObjectKind::RadioButton: return "radio";
        case fill::ObjectKind::PushButton: return "button";
        case fill::ObjectKind::Choice: return "choice";
        case fill::ObjectKind::Signature: return "signature";
    }
    return "other";
}

// What fills an object under the fill pass's rules: its keyword, its
// appointment field (APTTYPEn, APTTIMEn, n 1..6, when the form has an
// APTTYPE object), or "" for none.
std::string fillingKeyword(const std::string& rawName, const fill::FieldTable& table,
                           bool appointmentPass) {
    const std::string name = fill::objectNameKey(rawName);
    if (name.empty()) return {};
    if (appointmentPass) {
        const int n = fill::appointmentNumber(name);
        // The second pass writes last, so it decides what the field shows.
        if (n > 0 && n < 7) {
            if (name.find("APTTYPE") != std::string::npos) return "APTTYPE" + std::to_string(n);
            if (name.find("APTTIME") != std::string::npos) return "APTTIME" + std::to_string(n);
        }
    }
    const std::string key = fill::keywordOfName(name);
    if (key.empty() || fill::findKeywordRow(table, key) == 0) return {};
    return key;
}

std::string shownValue(fill::PdfObject& object) {
    const std::string text = object.Attribute("Text");
    switch (object.kind()) {
        case fill::ObjectKind::CheckBox: return text.empty() ? "not ticked" : "ticked";
        case fill::ObjectKind::RadioButton: return text.empty() ? "off" : "on";
        default: return text;
    }
}

int runCheck(const CommandLine& c) {
    ShellSession s;
    fill::PopplerCoreDocumentControl control;
    if (!c.patient.empty()) {
        // The window's start-up and fill pass, so that each value is the one
        // the field gets.
        if (startup::MainWithArguments(c.form, c.patient, s.startup_, s.db_) ==
            startup::Flow::Ended)
            return kExitFailure;
        data::ClinicRecords records(s.db_, s.clinicServices());
        fill::ClinicFillSources sources(s.db_, records, s.state_);
        NoFillView view;
        fill::FillPassServices services{control, sources, view, s.events_, s.reporter_,
                                        s.monthNames_};
        if (!fill::MakeMeAPDF(s.state_.ViewFile, services).opened) return kExitFailure;
    } else if (control.openDocument(c.form, "") != 1) {
        s.ui_.say("failed to open document " + c.form);
        return kExitFailure;
    }

    NoPatientSources none;
    startup::Procedure proc(s.reporter_, startup::tags::MakeMeAPDF);
    const fill::FieldTable table =
        fill::BuildFieldTable(none, {}, fill::VocabularyContext{}, proc);
    bool appointmentPass = false;
    for (int p = 1; p <= control.pageCount(); ++p)
        for (fill::PdfObject* object : control.pageObjects(p))
            if (fill::objectNameKey(object->Attribute("Name")).find("APTTYPE") != std::string::npos)
                appointmentPass = true;

    bool allKnown = true;
    std::ostringstream out;
    for (int p = 1; p <= control.pageCount(); ++p) {
        for (fill::PdfObject* object : control.pageObjects(p)) {
            const std::string name = object->Attribute("Name");
            const std::string keyword = fillingKeyword(name, table, appointmentPass);
            allKnown = allKnown && !keyword.empty();
            std::string how = keyword.empty() ? "unknown" : keyword;
            if (!keyword.empty() && object->kind() == fill::ObjectKind::CheckBox)
                how = "ticked by " + keyword;
            if (!keyword.empty() && object->kind() == fill::ObjectKind::RadioButton)
                how = "set by " + keyword;
            out << p << '\t' << escapedLine(name) << '\t' << kindName(object->kind()) << '\t'
                << how;
            if (!c.patient.empty()) out << '\t' << escapedLine(shownValue(*object));
            out << '\n';
        }
    }
    if (!c.patient.empty()) s.closeAll();
    std::cout << out.str() << std::flush;
    return allKnown ? kExitOk : kExitUnknown;
}

// Qt's own notes (a missing runtime folder, font look-ups) are no message of
// the program's; only its critical and fatal messages are passed on, as one
// line each.
void qtMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::cerr << "formetta: " << escapedLine(text.toStdString()) << '\n' << std::flush;
}

}  // namespace

int runFromShell(int argc, char** argv, const std::vector<std::string>& args) {
    const ParsedCommandLine parsed = parseCommandLine(args);
    if (!parsed.error.empty()) {
        std::cerr << "formetta: " << escapedLine(parsed.error) << "\n"
                  << "Try 'formetta --help' for more information.\n";
        return kExitUsage;
    }
    const CommandLine& c = parsed.command;
    if (c.mode == Mode::Help) {
        std::cout << usageText();
        return kExitOk;
    }
    if (c.mode == Mode::Version) {
        std::cout << "formetta " << startup::programVersion() << "\n";
        return kExitOk;
    }

    // No display is used: documents are drawn off screen.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qInstallMessageHandler(qtMessages);
    QGuiApplication app(argc, argv);
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
    switch (c.mode) {
        case Mode::Output: return runOutput(c);
        case Mode::Batch: return runBatch(c);
        case Mode::Check: return runCheck(c);
        default: return kExitUsage;
    }
}

}  // namespace formetta::cli
