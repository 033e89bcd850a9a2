// What the fill pass reads besides the form: the located patient row, the
// provider and doctor records, the clinic file, the pharmacy, the input labels
// and the appointment items. The program hands the adapter over the clinic
// data (clinic_fill_sources.h); tests hand a fake.
#pragma once

#include <string>
#include <string_view>

#include "formetta/data/clinic_file.h"
#include "formetta/data/db_engine.h"

namespace formetta::fill {

// The clinic's own values from "ClinicInfo.txt".
using ClinicValues = data::ClinicValues;

class FillSources {
public:
    virtual ~FillSources() = default;

    // Repositions the patient view on PatientBookmark.
    virtual data::DbStatus repositionPatient() = 0;
    // A field of the patient row by name (letter case ignored): its value,
    // possibly null, or the error that kept it from being read.
    virtual data::FieldRead patientField(std::string_view name) = 0;

    // Loads the provider `Dr` (the patient's "Doctor" value) into DocInfo.
    virtual void LoadADoc(const data::Value& Dr) = 0;
    // DocInfo slot 0..50 as text ("" for an empty or unknown slot).
    virtual std::string DocInfo(int slot) const = 0;
    // Phone, fax and e-mail of the referring or family doctor named DocName.
    virtual void GetPhones(const std::string& DocName, std::string& DocPhone, std::string& DocFax,
                           std::string& DocEmail) = 0;
    // The pharmacy's name and its "Phone: ... Fax: ..." line.
    virtual void GrabQuendalPharmacy(double PharmacyID, std::string& PharmacyName,
                                     std::string& PharmacyPhone) = 0;
    // Reads "ClinicInfo.txt" (creating it empty when missing).
    virtual ClinicValues readClinicInfo() = 0;

    // Fill InputLabels and AptItems; then the two readers below give them.
    virtual void Load_Labels() = 0;
    virtual void Load_Notes2() = 0;
    virtual std::string InputLabels(int slot) const = 0;  // 0..50
    virtual std::string AptItems(int slot) const = 0;     // 0..10
};

}  // namespace formetta::fill
