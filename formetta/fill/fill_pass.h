// MakeMeAPDF: opens the form in the document control, builds the keyword
// table, counts the objects of all pages, writes each keyword's value into
// every object named with it, and fills the appointment objects in a second
// pass when the form has any. Progress goes to the window through FillView.
#pragma once

#include <string>

#include "formetta/fill/field_vocabulary.h"
#include "formetta/fill/fill_sources.h"
#include "formetta/fill/pdf_document_control.h"
#include "formetta/startup/error_report.h"
#include "formetta/startup/runtime.h"

namespace formetta::fill {

// The progress frame as the fill pass sees it.
class FillView {
public:
    virtual ~FillView() = default;
    virtual void setStatus(const std::string& text) = 0;  // lblStatus
    virtual void setProgress(int percent) = 0;            // ProgressBar1, 0..100
};

struct FillPassServices {
    PdfDocumentControl& PDF1;
    FillSources& sources;
    FillView& view;
    startup::EventPump& events;
    startup::ErrorReporter& reporter;  // state, messages, reports, mouse pointer, clock
    MonthNames monthNames = englishMonthAbbreviation;
};

// What a run did, for the window and for tests.
struct FillOutcome {
    bool opened = false;
    int objectCount = 0;
    int objectsFilled = 0;       // pass 1 writes
    bool appointmentPass = false;
};

// The object name as the pass compares it: trimmed, upper case.
std::string objectNameKey(const std::string& name);
// The keyword of an object name: cut before the first "[", then before the
// first "%", trimmed, upper case ("patienta[1]" and "PATIENTA%2" give PATIENTA).
std::string keywordOfName(const std::string& name);
// The appointment number of an APTTYPE/APTTIME name: the numeric value of the
// last character of the name cut before its first "[" (0 when not a digit).
int appointmentNumber(const std::string& name);
// The progress percentage after `processed` of `total` objects: the integer
// part of processed / total * 100, at most 100 (0 when total is 0).
int progressPercent(int processed, int total);

// DateFormat and QuendalMode come from the reporter's program state, today and
// the time of day from its clock.
FillOutcome MakeMeAPDF(const std::string& ViewFile, FillPassServices& services);

}  // namespace formetta::fill
