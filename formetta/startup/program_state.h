// Program-wide values of Formetta. Start-up sets them once (command line,
// settings of the application "ZEP", data folders); every other routine reads
// them. One ProgramState lives in main() and is handed to whoever needs it:
// there is no global instance.
//
// Member names are the program's given names (see docs/given_names.md), so
// that error tags, log records and the code read alike.
#pragma once

#include <string>

namespace formetta::startup {

struct ProgramState {
    // Full path of the PDF form that is filled; the saved result replaces it.
    std::string ViewFile;
    // Key of the patient in the index "Patient_Number" (text as given).
    std::string PatientNumber;
    // Password of the clinic database (setting Options/XrayValue).
    std::string DbPassword;
    // Data folder: databases, ELOG.TXT, ClinicInfo.txt, switch and label
    // files, the output file. Always ends with "/" once start-up has run.
    std::string DataPath;
    // External-documents and templates folders (only created, never read).
    std::string ExtDocsPath;
    std::string TemplatesPath;
    // Workstation name (setting Login/Term); part of TempName and of every
    // ELOG.TXT record.
    std::string Term;
    // Path of the filled PDF: DataPath + Term + "-" + digit 1..9 + ".PDF".
    std::string TempName;
    // "DD Mmm, YYYY" when CanadianDate is true, else "Mmm DD, YYYY".
    std::string DateFormat;
    // True when a file "Quendal.txt" exists in DataPath.
    bool QuendalMode = false;
    // The engine's bookmark of the located patient row, kept as text; empty
    // until the patient is found.
    std::string PatientBookmark;

    // The installation's default database password (the default of
    // Options/XrayValue). It comes from the installation's configuration
    // file, never from the program; OpenDatabase falls back to it after the
    // first "not a valid password".
    std::string installationDbPassword;
    // Why the installation's configuration file could not be read (empty
    // when it was): the password question says it, since an unreadable file
    // is why the user is asked at all.
    std::string installationConfigProblem;
};

}  // namespace formetta::startup
