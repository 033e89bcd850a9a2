#include "formetta/fill/clinic_fill_sources.h"

namespace formetta::fill {

namespace {

data::DbStatus viewNotSet() {
    return data::DbStatus{data::kErrObjectNotSet, "Object variable or With block variable not set"};
}

template <std::size_t N>
std::string slotText(const std::array<std::string, N>& slots, int slot) {
    if (slot < 0 || static_cast<std::size_t>(slot) >= N) return {};
    return slots[static_cast<std::size_t>(slot)];
}

}  // namespace

data::DbStatus ClinicFillSources::repositionPatient() {
    if (!db_.DbLookupPatient) return viewNotSet();
    if (state_.PatientBookmark.empty()) return {};
    return db_.DbLookupPatient->setBookmark(state_.PatientBookmark);
}

data::FieldRead ClinicFillSources::patientField(std::string_view name) {
    if (!db_.DbLookupPatient) return data::FieldRead{data::Value{}, viewNotSet()};
    return db_.DbLookupPatient->field(name);
}

void ClinicFillSources::GrabQuendalPharmacy(double PharmacyID, std::string& PharmacyName,
                                            std::string& PharmacyPhone) {
    data::PharmacyValues values;
    values.PharmacyName = PharmacyName;
    values.PharmacyPhone = PharmacyPhone;
    records_.GrabQuendalPharmacy(PharmacyID, values);
    PharmacyName = values.PharmacyName;
    PharmacyPhone = values.PharmacyPhone;
}

std::string ClinicFillSources::InputLabels(int slot) const {
    return slotText(records_.Texts.InputLabels, slot);
}

std::string ClinicFillSources::AptItems(int slot) const {
    return slotText(records_.Texts.AptItems, slot);
}

}  // namespace formetta::fill
