// The fill pass's sources over the clinic's open databases and records: the
// located patient row of DbLookupPatient and the loaders of ClinicRecords.
#pragma once

#include "formetta/data/clinic_connections.h"
#include "formetta/data/clinic_records.h"
#include "formetta/fill/fill_sources.h"

namespace formetta::fill {

class ClinicFillSources final : public FillSources {
public:
    ClinicFillSources(data::ClinicConnections& db, data::ClinicRecords& records,
                      const startup::ProgramState& state)
        : db_(db), records_(records), state_(state) {}

    data::DbStatus repositionPatient() override;
    data::FieldRead patientField(std::string_view name) override;
    void LoadADoc(const data::Value& Dr) override { records_.LoadADoc(Dr); }
    std::string DocInfo(int slot) const override { return records_.docInfoText(slot); }
    void GetPhones(const std::string& DocName, std::string& DocPhone, std::string& DocFax,
                   std::string& DocEmail) override {
        records_.GetPhones(DocName, DocPhone, DocFax, DocEmail);
    }
    void GrabQuendalPharmacy(double PharmacyID, std::string& PharmacyName,
                             std::string& PharmacyPhone) override;
    ClinicValues readClinicInfo() override { return records_.readClinicInfo(); }
    void Load_Labels() override { records_.Load_Labels(); }
    void Load_Notes2() override { records_.Load_Notes2(); }
    std::string InputLabels(int slot) const override;
    std::string AptItems(int slot) const override;

private:
    data::ClinicConnections& db_;
    data::ClinicRecords& records_;
    const startup::ProgramState& state_;
};

}  // namespace formetta::fill
