// The clinic's own name, address and phones from "ClinicInfo.txt" in the data
// folder: seven items in the delimited form (name, street address, city line,
// an item that is read and not used, postal code, phone, fax); items after the
// seventh are read and not used.
#pragma once

#include <string>

namespace formetta::data {

struct ClinicValues {
    std::string ClinicName;
    std::string ClinicAddress;
    std::string ClinicCity;
    std::string ClinicPostal;
    std::string ClinicPhone;
    std::string ClinicFax;
};

// Reads the clinic file of `dataPath` (its name found without regard to
// letter case), creating it empty when there is none. Every failure is
// ignored: a missing item leaves its value empty.
ClinicValues readClinicInfo(const std::string& dataPath);

}  // namespace formetta::data
