#include "formetta/cli/command_line.h"

#include <map>

namespace formetta::cli {

bool isShellCommandLine(const std::vector<std::string>& args) {
    return !args.empty() && args[0].rfind("--", 0) == 0;
}

namespace {

ParsedCommandLine usageError(std::string why) {
    ParsedCommandLine parsed;
    parsed.error = std::move(why);
    return parsed;
}

}  // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args) {
    // Options with a value, and the flags.
    static const char* const kValued[] = {"--output", "--batch", "--patients", "--output-dir",
                                          "--merge", "--check", "--patient"};
    std::map<std::string, std::string> values;
    std::vector<std::string> positional;
    bool help = false;
    bool version = false;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg.rfind("--", 0) != 0) {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help") {
            help = true;
            continue;
        }
        if (arg == "--version") {
            version = true;
            continue;
        }
        const std::size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        bool known = false;
        for (const char* valued : kValued) known = known || name == valued;
        if (!known) return usageError("unknown option " + name);
        if (values.count(name) != 0) return usageError(name + " is given twice");
        if (eq != std::string::npos) {
            values[name] = arg.substr(eq + 1);
        } else {
            if (i + 1 >= args.size()) return usageError(name + " needs a value");
            values[name] = args[++i];
        }
        if (values[name].empty()) return usageError(name + " needs a value");
    }

    ParsedCommandLine parsed;
    CommandLine& c = parsed.command;
    if (help) {
        c.mode = Mode::Help;
        return parsed;
    }
    if (version) {
        c.mode = Mode::Version;
        return parsed;
    }
    auto take = [&values](const char* name, std::string& into) {
        const auto it = values.find(name);
        if (it == values.end()) return false;
        into = it->second;
        values.erase(it);
        return true;
    };
    const bool batch = take("--batch", c.form);
    const bool check = !batch && take("--check", c.form);
    if (batch) {
        c.mode = Mode::Batch;
        if (!take("--patients", c.patientList)) return usageError("--batch needs --patients LIST");
        if (!take("--output-dir", c.outputDir)) return usageError("--batch needs --output-dir DIR");
        take("--merge", c.merge);
        if (!positional.empty()) return usageError("unexpected argument " + positional.front());
    } else if (check) {
        c.mode = Mode::Check;
        take("--patient", c.patient);
        if (!positional.empty()) return usageError("unexpected argument " + positional.front());
    } else if (take("--output", c.output)) {
        c.mode = Mode::Output;
        if (positional.size() != 2) return usageError("--output OUT.pdf needs FORM and PATIENT");
        c.form = positional[0];
        c.patient = positional[1];
    } else {
        return usageError("choose --output, --batch or --check");
    }
    if (c.form.empty()) return usageError("the form file is empty");
    if (!values.empty()) {
        return usageError(values.begin()->first + " does not go with this command");
    }
    return parsed;
}

std::string usageText() {
    return R"(Usage:
  formetta FORM PATIENT
      Fill the form for one patient in the window "Fillvane" (print, save).
  formetta --output OUT.pdf FORM PATIENT
      Fill the form for one patient without a window and write the filled
      document to OUT.pdf; nothing is printed and FORM is not replaced.
  formetta --batch FORM --patients LIST --output-dir DIR [--merge ALL.pdf]
      Fill the form for every patient number of LIST (one a line; "-" reads
      standard input) into DIR/<form name>-<patient>.pdf, with the databases
      opened once; --merge joins the filled documents, in LIST's order, into
      ALL.pdf.
  formetta --check FORM [--patient N]
      List the form's fields, one a line, separated by tabs: page, name, type,
      the keyword that fills the field (or "unknown"), and with --patient the
      value the field gets for patient N.
  formetta --help | --version

Exit status:
  0  done: the document(s) written with every field filled; --check: every
     field is known
  1  not done: start-up failed, a question needed an answer (password,
     retry, data folder), the form could not be filled or a file not written
  2  wrong usage; or FORM PATIENT started without a display
  3  FORM PATIENT: the window closed without the filled form being saved
     (FORM is unchanged)
  4  --batch: some patients were not filled (each one on stderr as
     "PATIENT: reason"; the summary "N filled, M failed" ends the run)
  5  --check: some fields match no keyword

Settings read: the user's settings store (~/.config/quillora/registry, or
$XDG_CONFIG_HOME/quillora/registry), application ZEP, sections Options
(XrayValue, CanadianDate), Login (Term) and Paths (DataPath, ExtDocs,
Templates); the installation's default database password from
/etc/quillora/zep.conf (or the file named by QUILLORA_ZEP_CONF).
Files: the data folder (default /var/lib/quillora/Data/) with zep.mdb,
Appoint.mdb, QuendalPharmacy.mdb, ClinicInfo.txt, the label files, sql.txt
(SQL mode) and the error log ELOG.TXT.
Messages go to stderr, one line each; they are also logged to ELOG.TXT as the
window logs them. See formetta(1).
)";
}

}  // namespace formetta::cli
