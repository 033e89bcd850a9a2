// The reference data of a form besides the patient row: the provider
// (DocInfo, loaded by LoadADoc), the phones of referring and family doctors
// (GetPhones), the clinic file, the input labels, the appointment items of the
// newest chart row of tab 2 (Load_Notes2), and the pharmacy.
//
// One ClinicRecords lives beside the ClinicConnections it reads through; its
// members DocInfo, Clinic and Texts are the program's values of those names.
#pragma once

#include <array>
#include <string>

#include "formetta/data/clinic_connections.h"
#include "formetta/data/clinic_file.h"
#include "formetta/data/db_engine.h"
#include "formetta/data/labels_pharmacy.h"

namespace formetta::data {

class ClinicRecords {
public:
    ClinicRecords(ClinicConnections& connections, ClinicServices services)
        : db_(connections), s_(services) {}

    // Loads provider `Dr` (the patient's "Doctor" value) from DbLookupDoctor
    // into DocInfo. Returns at once when the databases are closed or Dr is 0.
    // A failure while seeking is retried: after reopening the provider view,
    // then after a wait of one second; the third failure is logged and the
    // user is asked "Retry?" (No ends the program, Yes reopens the databases).
    // A lost connection (errors 91, 3420) marks the databases "CLOSED".
    void LoadADoc(const Value& Dr);
    // Slot 0..50 of DocInfo as text ("" when empty or out of range).
    std::string docInfoText(int slot) const;

    // Phone, fax and e-mail of the doctor named DocName in RefDoc (index
    // "REFNAME"), each as stored; empty texts when there is no such doctor.
    void GetPhones(const std::string& DocName, std::string& DocPhone, std::string& DocFax,
                   std::string& DocEmail);

    // Reads "ClinicInfo.txt" into Clinic (and returns it).
    const ClinicValues& readClinicInfo();

    // Fill Texts.InputLabels and Texts.AptItems.
    void Load_Labels();
    void Load_Notes2();
    void Load_NotesSQL2();

    // The pharmacy's values; `out` keeps what a failed read did not replace.
    void GrabQuendalPharmacy(double PharmacyID, PharmacyValues& out);

    // Slot 0 holds the provider number asked for, slots 1..50 texts.
    std::array<Value, 51> DocInfo;
    ClinicValues Clinic;
    AppointmentTexts Texts;

private:
    enum class SeekOutcome { Found, NoMatch, Failed };
    SeekOutcome seekProvider(const Value& Dr, startup::Failure& failure);
    void readProviderFields();
    bool reopenLookupDoctor();
    Value patientNumber(startup::Procedure& proc);

    ClinicConnections& db_;
    ClinicServices s_;
};

// A row's tab: its "Tab" value, 2 when null, not a number or outside 1..18.
int chartRowTab(const Value& tab);

// True when two key values name the same patient (numbers compare as
// numbers, anything else as text).
bool samePatient(const Value& a, const Value& b);

}  // namespace formetta::data
