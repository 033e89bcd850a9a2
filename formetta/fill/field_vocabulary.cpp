#include "formetta/fill/field_vocabulary.h"

#include <cstdio>
#include <optional>

#include "formetta/fill/text_case.h"
#include "formetta/startup/shared_routines.h"
#include "formetta/startup/text_util.h"

namespace formetta::fill {

using startup::CalendarDate;
using startup::trimBlanks;

std::string englishMonthAbbreviation(int month) {
    static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (month < 1 || month > 12) return {};
    return names[month - 1];
}

namespace {

std::string twoDigits(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

std::string fourDigits(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d", n);
    return buf;
}

}  // namespace

std::string formatDate(const CalendarDate& date, const std::string& pattern,
                       const MonthNames& monthNames) {
    std::string out;
    std::size_t i = 0;
    while (i < pattern.size()) {
        const std::string_view rest = std::string_view(pattern).substr(i);
        if (rest.starts_with("YYYY")) {
            out += fourDigits(date.year);
            i += 4;
        } else if (rest.starts_with("Mmm")) {
            out += monthNames ? monthNames(date.month) : englishMonthAbbreviation(date.month);
            i += 3;
        } else if (rest.starts_with("MM")) {
            out += twoDigits(date.month);
            i += 2;
        } else if (rest.starts_with("DD")) {
            out += twoDigits(date.day);
            i += 2;
        } else {
            out += pattern[i];
            ++i;
        }
    }
    return out;
}

std::string timeOfDayText(const startup::LocalTime& now) {
    const int hour12 = now.hour % 12 == 0 ? 12 : now.hour % 12;
    return twoDigits(hour12) + ":" + twoDigits(now.minute) + (now.hour < 12 ? " AM" : " PM");
}

std::optional<CalendarDate> dateFromValue(const data::Value& value) {
    if (!value.isText()) return std::nullopt;
    const std::string text = trimBlanks(value.toText());
    int y = 0, m = 0, d = 0;
    char sep1 = 0, sep2 = 0;
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%4d%c%2d%c%2d%n", &y, &sep1, &m, &sep2, &d, &consumed) != 5)
        return std::nullopt;
    if (sep1 != sep2 || (sep1 != '-' && sep1 != '/')) return std::nullopt;
    if (consumed != 10) return std::nullopt;
    if (static_cast<std::size_t>(consumed) < text.size() && text[10] != ' ' && text[10] != 'T')
        return std::nullopt;
    static const int daysIn[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1 || d > daysIn[m - 1]) return std::nullopt;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (m == 2 && d == 29 && !leap) return std::nullopt;
    return CalendarDate{y, m, d};
}

namespace {

// The patient row as the table reads it: a field is used only when it is
// readable and not null; a read error is reported and counts as null.
class PatientRow {
public:
    PatientRow(FillSources& sources, startup::Procedure& proc) : sources_(sources), proc_(proc) {}

    std::optional<data::Value> value(std::string_view name) {
        data::FieldRead read = sources_.patientField(name);
        if (!read.status.ok()) {
            proc_.fail(startup::Failure::of(read.status.number, read.status.description));
            return std::nullopt;
        }
        if (read.value.isNull()) return std::nullopt;
        return read.value;
    }
    // The field as stored (converted to text, untrimmed), or nullopt when null.
    std::optional<std::string> text(std::string_view name) {
        auto v = value(name);
        if (!v) return std::nullopt;
        return v->toText();
    }

private:
    FillSources& sources_;
    startup::Procedure& proc_;
};

// The intermediate values, in the order they are computed.
struct Values {
    std::string LastName, FirstName, UpperName, Address, City, Prov, CityProv, Postal;
    std::string HomePhone, WorkPhone, CellPhone;
    std::string Provider, MCIB, ClinicNumber, LabRoute, ONumb;
    std::string PHN, DOB, Age, Sex, Male, Female, Header, Today;
    std::string RefName, RefPhone, RefFax, RefEmail;
    std::string FamilyDoc, FamPhone, FamFax, FamEmail;
    std::string NOK, Allergies, PharmacyName, PharmacyPhone, Email;
    std::string YOB, MOB, DAYOB, YDOB, Year, Month, Day, YDate;
};

std::string lastFour(const std::string& text) {
    const std::string padded = "0000" + text;
    return padded.substr(padded.size() - 4);
}

void computeNameAndAddress(PatientRow& row, Values& v) {
    if (auto s = row.text("Last_Name")) v.LastName = trimBlanks(*s);
    const auto first = row.text("First_Name");
    if (first) v.FirstName = trimBlanks(*first);
    v.UpperName = upperCase(v.LastName);
    if (first) {
        if (!v.UpperName.empty()) v.UpperName += ", ";
        v.UpperName += upperCase(v.FirstName);
    }
    if (auto s = row.text("Address1")) v.Address = *s;
    if (auto s = row.text("City")) v.City = trimBlanks(*s);
    const auto prov = row.text("Province");
    if (prov) v.Prov = trimBlanks(*prov);
    v.CityProv = v.City;
    if (prov) v.CityProv += ", " + v.Prov;
    if (auto s = row.text("Post_Code")) v.Postal = *s;
    auto phone = [&row](std::string_view name, std::string& out) {
        if (auto s = row.text(name)) {
            out = *s;
            startup::PHONEFORMAT(out);
        }
    };
    phone("Home_Phone", v.HomePhone);
    phone("Work_Phone", v.WorkPhone);
    phone("Cell_Phone", v.CellPhone);
}

void computeProvider(PatientRow& row, FillSources& sources, Values& v) {
    const auto doctor = row.value("Doctor");
    if (!doctor) return;
    sources.LoadADoc(*doctor);
    // The provider's values are shown in upper case, every letter of them
    // (accented ones too), as the patient's name is.
    v.Provider = upperCase(sources.DocInfo(1));
    v.MCIB = lastFour(upperCase(sources.DocInfo(2)));
    v.ClinicNumber = upperCase(sources.DocInfo(8));
    v.LabRoute = upperCase(sources.DocInfo(36));
    v.ONumb = upperCase(sources.DocInfo(10));
}

void computeBirthAndHeader(PatientRow& row, const VocabularyContext& ctx, startup::Procedure& proc,
                           Values& v) {
    const auto phn = row.text("PHN");
    if (phn) v.PHN = *phn;
    const auto dob = row.value("Dob");
    std::optional<CalendarDate> birth;
    if (dob) {
        birth = dateFromValue(*dob);
        if (birth) {
            v.DOB = formatDate(*birth, ctx.DateFormat, ctx.monthNames);
            const CalendarDate today{ctx.now.year, ctx.now.month, ctx.now.day};
            v.Age = std::to_string(startup::AgeInYears(*birth, today));
        } else {
            proc.fail(startup::Failure::of(startup::err::kTypeMismatch));
        }
    }
    const auto sex = row.text("SEX");
    if (sex) v.Sex = *sex;
    if (v.Sex == "M") v.Male = v.Sex;
    if (v.Sex == "F") v.Female = v.Sex;
    if (phn) v.Header += "PHN: " + v.PHN + "     ";
    if (dob) v.Header += "DOB:  " + v.DOB + "     ";
    if (sex) v.Header += "SEX: " + v.Sex + "     ";
    v.Today = formatDate(CalendarDate{ctx.now.year, ctx.now.month, ctx.now.day}, ctx.DateFormat,
                         ctx.monthNames);
    if (birth) {
        v.YOB = formatDate(*birth, "YYYY", ctx.monthNames);
        v.MOB = formatDate(*birth, "MM", ctx.monthNames);
        v.DAYOB = formatDate(*birth, "DD", ctx.monthNames);
    }
}

void computeDoctorsAndPharmacy(PatientRow& row, FillSources& sources, const VocabularyContext& ctx,
                               Values& v) {
    if (auto s = row.text("RefName")) {
        v.RefName = *s;
        sources.GetPhones(v.RefName, v.RefPhone, v.RefFax, v.RefEmail);
    }
    if (auto s = row.text("FamilyDocName")) {
        v.FamilyDoc = *s;
        sources.GetPhones(v.FamilyDoc, v.FamPhone, v.FamFax, v.FamEmail);
    }
    if (auto s = row.text("Next_Of_Kin")) v.NOK = *s;
    if (auto s = row.text(ctx.QuendalMode ? "Misc_Info2" : "Allergy1")) v.Allergies = *s;
    if (auto s = row.text("Misc_Info1")) {
        const auto id = startup::parseNumber(trimBlanks(*s));
        if (id && *id > 0) sources.GrabQuendalPharmacy(*id, v.PharmacyName, v.PharmacyPhone);
    }
    if (auto s = row.text("E_mail")) v.Email = *s;
}

}  // namespace

FieldTable BuildFieldTable(FillSources& sources, const ClinicValues& clinic,
                           const VocabularyContext& ctx, startup::Procedure& proc) {
    const data::DbStatus moved = sources.repositionPatient();
    if (!moved.ok()) proc.fail(startup::Failure::of(moved.number, moved.description));

    PatientRow row(sources, proc);
    Values v;
    computeNameAndAddress(row, v);
    computeProvider(row, sources, v);
    computeBirthAndHeader(row, ctx, proc, v);
    computeDoctorsAndPharmacy(row, sources, ctx, v);
    v.YDOB = v.YOB + "-" + v.MOB + "-" + v.DAYOB;
    const CalendarDate today{ctx.now.year, ctx.now.month, ctx.now.day};
    v.Year = formatDate(today, "YYYY", ctx.monthNames);
    v.Month = formatDate(today, "MM", ctx.monthNames);
    v.Day = formatDate(today, "DD", ctx.monthNames);
    v.YDate = v.Year + "-" + v.Month + "-" + v.Day;

    FieldTable table;
    auto put = [&table](int r, const char* keyword, const std::string& value) {
        table[static_cast<std::size_t>(r)] = FieldRow{keyword, value};
    };
    put(1, "NAME", v.UpperName);
    put(2, "PATIENTA", v.UpperName);
    put(3, "PATIENTB", v.Address);
    put(4, "PATIENTC", v.CityProv + "  " + v.Postal);
    put(5, "PATIENTD", "Home Phone: " + v.HomePhone + "  Work Phone: " + v.WorkPhone);
    put(6, "PATIENTE", v.Header);
    put(7, "PHN", v.PHN);
    put(8, "DOB", v.DOB);
    put(9, "SEX", v.Sex);
    put(10, "PROVIDER", v.Provider);
    put(11, "DOCTOR", v.Provider);
    put(12, "MCIB", v.MCIB);
    put(13, "PHONE", v.HomePhone);
    put(14, "HOME", v.HomePhone);
    put(15, "WORK", v.WorkPhone);
    put(16, "CHART", "");
    put(17, "DATE", v.Today);
    put(18, "AGE", v.Age);
    put(19, "LASTNAME", v.LastName);
    put(20, "FIRSTNAME", v.FirstName);
    put(21, "REFDOC", v.RefName);
    put(22, "FAMILYDOC", v.FamilyDoc);
    put(23, "ADDRESS", v.Address);
    put(24, "CITY", v.City);
    put(25, "PROV", v.Prov);
    put(26, "POSTAL", v.Postal);
    put(27, "MALE", v.Male);
    put(28, "FEMALE", v.Female);
    put(29, "CELL", v.CellPhone);
    put(30, "NOK", v.NOK);
    put(31, "ALLERGIES", v.Allergies);
    put(32, "SURGEON", v.Provider);
    put(33, "CLINICNAME", clinic.ClinicName);
    put(34, "CLINICADDRESS", clinic.ClinicAddress);
    put(35, "CLINICCITY", clinic.ClinicCity);
    put(36, "CLINICPOSTAL", clinic.ClinicPostal);
    put(37, "CLINICPHONE", clinic.ClinicPhone);
    put(38, "CLINICFAX", clinic.ClinicFax);
    put(39, "CLINICNUMBER", v.ClinicNumber);
    put(40, "LABROUTE", v.LabRoute);
    put(41, "EMAIL", v.Email);
    put(43, "YOB", v.YOB);
    put(44, "MOB", v.MOB);
    put(45, "DAYOB", v.DAYOB);
    put(46, "YDOB", v.YDOB);
    put(47, "YYYY", v.Year);
    put(48, "MM", v.Month);
    put(49, "DD", v.Day);
    put(50, "YDATE", v.YDate);
    put(51, "CRITICALPHONE", clinic.ClinicPhone);
    put(52, "USERNAME", "");
    put(53, "ONUMB", v.ONumb);
    put(54, "MTAS", "");
    put(55, "USERINIT", "");
    put(56, "TIMEOFDAY", timeOfDayText(ctx.now));
    put(57, "FAMILYDOCPHONE", v.FamPhone);
    put(58, "FAMILYDOCFAX", v.FamFax);
    put(59, "FAMILYDOCEMAIL", v.FamEmail);
    put(60, "REFDOCPHONE", v.RefPhone);
    put(61, "REFDOCFAX", v.RefFax);
    put(62, "REFDOCEMAIL", v.RefEmail);
    put(63, "PHARMACYNAME", v.PharmacyName);
    put(64, "PHARMACYPHONE", v.PharmacyPhone);

    for (int r = 1; r <= kFieldScanLimit; ++r) {
        auto& keyword = table[static_cast<std::size_t>(r)].keyword;
        keyword = upperCase(trimBlanks(keyword));
    }
    const std::string replacement = upperCase(trimBlanks(sources.DocInfo(38)));
    if (!replacement.empty()) {
        table[10].value = replacement;
        table[11].value = replacement;
    }
    return table;
}

int findKeywordRow(const FieldTable& table, const std::string& key, int limit) {
    for (int r = 1; r <= limit && r < kFieldTableRows; ++r) {
        const auto& keyword = table[static_cast<std::size_t>(r)].keyword;
        if (!keyword.empty() && keyword == key) return r;
    }
    return 0;
}

}  // namespace formetta::fill
