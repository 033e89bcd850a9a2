// The input labels (appointment-type texts) and the pharmacy of a patient.
#pragma once

#include <array>
#include <string>

#include "formetta/data/db_engine.h"
#include "formetta/startup/error_report.h"
#include "formetta/startup/program_state.h"

namespace formetta::data {

// Texts of the viewer window that the appointment fields show.
struct AppointmentTexts {
    // Slots 0..50; 1..33 can come from the label file.
    std::array<std::string, 51> InputLabels;
    // Slots 0..10; 1..6 take items 22 to 27 of the newest chart row of tab 2.
    std::array<std::string, 11> AptItems;
    // Set while a chart-row read runs, so that a second read started from a
    // window event meanwhile returns at once.
    bool notesBusy = false;
};

// Fills InputLabels from DataPath + "QuendalInputLabels0.txt" when that file
// is longer than 5 bytes, else from "QuendalInputLabels.txt" (lines "number,
// text"); creates the label files and "QuendalInputWidths0.txt" empty when
// missing, and reads the widths file through. Failures are reported and the
// reading goes on.
void Load_Labels(startup::ErrorReporter& reporter, const startup::ProgramState& state,
                 AppointmentTexts& texts);

// What the pharmacy routine fills; a value whose source is null keeps what it
// held before (and the failed assignment is reported).
struct PharmacyValues {
    std::string PharmacyName;
    std::string PharmacyBlock;  // name, address, city, postal, phone and fax, CR LF between
    std::string PharmacyPhone;  // "Phone: " phone " Fax: " fax
    std::string PharmacyNote;   // "Note2" in lower case
};

// Looks the pharmacy up in DataPath + "QuendalPharmacy.mdb" (table
// "Pharmacy", index "PharmacyID"), opened in the engine's workspace 0 and
// closed again afterwards.
void GrabQuendalPharmacy(startup::ErrorReporter& reporter, const startup::ProgramState& state,
                         Engine& engine, double PharmacyID, PharmacyValues& out);

}  // namespace formetta::data
