#include "formetta/data/clinic_file.h"

#include "formetta/data/delimited_text.h"
#include "formetta/data/file_lookup.h"

namespace formetta::data {

ClinicValues readClinicInfo(const std::string& dataPath) {
    ClinicValues values;
    const std::string path =
        findEntryNoCase(dataPath, "ClinicInfo.txt").value_or(dataPath + "ClinicInfo.txt");
    (void)touchFile(path);
    auto text = readWholeFile(path);
    if (!text.ok() || text.value().empty()) return values;

    DelimitedReader reader(std::move(text).value());
    std::string unused;
    std::string* targets[] = {&values.ClinicName,   &values.ClinicAddress, &values.ClinicCity,
                              &unused,              &values.ClinicPostal,  &values.ClinicPhone,
                              &values.ClinicFax};
    for (std::string* target : targets) {
        auto item = reader.readItem();
        if (item.ok()) *target = std::move(item).value();
    }
    // The eighth and ninth items, when present, are read and not kept.
    for (int extra = 0; extra < 2 && !reader.eof(); ++extra) (void)reader.readItem();
    return values;
}

}  // namespace formetta::data
