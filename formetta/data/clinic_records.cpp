#include "formetta/data/clinic_records.h"

#include <cmath>

#include "formetta/startup/shared_routines.h"
#include "formetta/startup/text_util.h"

namespace formetta::data {

using startup::Failure;
using startup::Procedure;

namespace {

constexpr int kLostConnection1 = startup::err::kObjectVariableNotSet;  // 91
constexpr int kLostConnection2 = startup::err::kObjectInvalid;         // 3420

Failure notSet() { return Failure::of(startup::err::kObjectVariableNotSet); }

// The last `n` characters of a text.
std::string rightChars(const std::string& text, std::size_t n) {
    return text.size() <= n ? text : text.substr(text.size() - n);
}

bool isZero(const Value& v) {
    const auto n = v.toNumber();
    return n.has_value() && *n == 0.0;
}

}  // namespace

int chartRowTab(const Value& tab) {
    const auto n = tab.toNumber();
    if (!n) return 2;
    const double rounded = std::nearbyint(*n);
    if (rounded < 1 || rounded > 18) return 2;
    return static_cast<int>(rounded);
}

bool samePatient(const Value& a, const Value& b) {
    const auto na = a.toNumber();
    const auto nb = b.toNumber();
    if (na && nb) return *na == *nb;
    return a.toText() == b.toText();
}

std::string ClinicRecords::docInfoText(int slot) const {
    if (slot < 0 || slot > 50) return {};
    return DocInfo[static_cast<std::size_t>(slot)].toText();
}

ClinicRecords::SeekOutcome ClinicRecords::seekProvider(const Value& Dr, Failure& failure) {
    TableView* view = db_.DbLookupDoctor.get();
    if (view == nullptr) {
        failure = notSet();
        return SeekOutcome::Failed;
    }
    for (const DbStatus& step : {view->moveFirst(), view->setIndex("NewDoc_Numb"),
                                 view->seek(SeekComparison::Equal, {Dr})}) {
        // moveFirst on an empty view has no row to stand on; the seek decides.
        if (!step.ok() && step.number != kErrNoCurrentRecord) {
            failure = toFailure(step);
            return SeekOutcome::Failed;
        }
    }
    return view->noMatch() ? SeekOutcome::NoMatch : SeekOutcome::Found;
}

void ClinicRecords::readProviderFields() {
    TableView& view = *db_.DbLookupDoctor;
    auto raw = [&view](std::string_view name) {
        FieldRead read = view.field(name);
        return read.status.ok() ? read.value : Value{};
    };
    // A null joined to text adds nothing, as the stored forms of these
    // numbers have always been built.
    DocInfo[1] = raw("Doc_Name");
    DocInfo[2] = Value::text(rightChars("0000" + raw("NewMCIB").toText(), 4));
    DocInfo[8] = Value::text(rightChars("000" + startup::trimBlanks(raw("Clinic").toText()), 3));
    DocInfo[10] = Value::text(startup::trimBlanks(raw("OtherNumb").toText()));
    DocInfo[36] = raw("Expand1");
    DocInfo[38] = raw("Expand3");
    for (std::size_t slot = 1; slot <= 50; ++slot) {
        Value& v = DocInfo[slot];
        v = v.isNull() ? Value::text("")
                       : Value::text(startup::toUpperAscii(startup::trimBlanks(v.toText())));
    }
}

bool ClinicRecords::reopenLookupDoctor() {
    if (db_.DbLookupDoctor) db_.DbLookupDoctor->close();
    db_.DbLookupDoctor.reset();
    if (!db_.DbMain) return false;
    std::shared_ptr<TableView> view;
    if (!db_.DbMain->openTable("Doctor", TableViewMode::Updatable, view).ok() || !view)
        return false;
    (void)view->setLockEdits(false);
    db_.DbLookupDoctor = view;
    return true;
}

void ClinicRecords::LoadADoc(const Value& Dr) {
    Procedure proc(s_.reporter, startup::tags::LoadADoc);
    if (db_.ClosedMark == "CLOSED" || !db_.DatabasesOpen) return;
    int counter = 0;
    for (;;) {
        if (isZero(Dr)) return;
        DocInfo[0] = Dr;
        for (std::size_t slot = 1; slot <= 50; ++slot) DocInfo[slot] = Value::text("");

        Failure failure;
        switch (seekProvider(Dr, failure)) {
            case SeekOutcome::NoMatch: return;
            case SeekOutcome::Found: readProviderFields(); return;
            case SeekOutcome::Failed: break;
        }

        if (failure.number == kLostConnection1 || failure.number == kLostConnection2) {
            db_.ClosedMark = "CLOSED";
            return;
        }
        ++counter;
        if (counter == 1) {
            (void)reopenLookupDoctor();
            continue;
        }
        ++counter;
        if (counter < 5) {
            startup::WAIT_A_SEC(1.0, s_.events, s_.reporter.clock());
            continue;
        }
        s_.reporter.appendRecord(
            startup::recordText(startup::RecordForm::LErl, proc.ErrorPrefix(), failure, proc.line()));
        const std::string question = "Error Details:  Occured in " + proc.ErrorPrefix() + "Erl: " +
                                     startup::numberText(proc.line()) + " Error Number: " +
                                     startup::numberText(failure.number) + " " +
                                     failure.description;
        if (!s_.reporter.askYesNoLines({question, "Retry?"})) {
            db_.END_PROGRAM();
            return;
        }
        counter = 0;
        db_.CLOSEDATABASE();
        db_.OpenDatabase();
        if (db_.ended()) return;
    }
}

void ClinicRecords::GetPhones(const std::string& DocName, std::string& DocPhone,
                              std::string& DocFax, std::string& DocEmail) {
    Procedure proc(s_.reporter, startup::tags::GetPhones);
    DocPhone.clear();
    DocFax.clear();
    DocEmail.clear();
    TableView* view = db_.DbRefDoc.get();
    if (view == nullptr) {
        // Both statements on the missing view fail; then the match test fails
        // too, which leaves the routine.
        proc.fail(notSet());
        proc.fail(notSet());
        return;
    }
    proc.ok(toStatus(view->setIndex("REFNAME")));
    proc.ok(toStatus(view->seek(SeekComparison::Equal, {Value::text(DocName)})));
    if (view->noMatch()) return;
    auto copy = [&](std::string_view name, std::string& target) {
        const FieldRead read = view->field(name);
        if (!proc.ok(toStatus(read.status))) return;
        if (!read.value.isNull()) target = read.value.toText();
    };
    copy("Phone", DocPhone);
    copy("Fax", DocFax);
    copy("Email", DocEmail);
}

const ClinicValues& ClinicRecords::readClinicInfo() {
    Clinic = data::readClinicInfo(s_.state.DataPath);
    return Clinic;
}

void ClinicRecords::Load_Labels() { data::Load_Labels(s_.reporter, s_.state, Texts); }

void ClinicRecords::GrabQuendalPharmacy(double PharmacyID, PharmacyValues& out) {
    data::GrabQuendalPharmacy(s_.reporter, s_.state, s_.engine, PharmacyID, out);
}

Value ClinicRecords::patientNumber(Procedure& proc) {
    TableView* patient = db_.DbLookupPatient.get();
    if (patient == nullptr) {
        proc.fail(notSet());
        return {};
    }
    if (!s_.state.PatientBookmark.empty())
        proc.ok(toStatus(patient->setBookmark(s_.state.PatientBookmark)));
    const FieldRead number = patient->field("Pat_Numb");
    proc.ok(toStatus(number.status));
    return number.value;
}

void ClinicRecords::Load_Notes2() {
    Procedure proc(s_.reporter, startup::tags::Load_Notes2);
    startup::UserInterface& ui = s_.reporter.ui();
    ui.setBusyPointer(true);
    if (db_.SqlMode) {
        Load_NotesSQL2();
        ui.setBusyPointer(false);
        return;
    }
    if (Texts.notesBusy) {
        ui.setBusyPointer(false);
        return;
    }
    Texts.notesBusy = true;

    const Value patient = patientNumber(proc);
    TableView* notes = db_.DbNotes.get();
    bool walk = notes != nullptr;
    if (notes == nullptr) {
        // Without a notes view its statements fail, and so does the test that
        // ends the search.
        proc.fail(notSet());
        proc.fail(notSet());
    } else {
        proc.ok(toStatus(notes->setIndex("Pat_Type_Date")));
        walk = proc.ok(toStatus(notes->seek(SeekComparison::GreaterOrEqual, {patient}))) &&
               !notes->noMatch();
    }
    while (walk && !notes->eof()) {
        const FieldRead number = notes->field("Pat_Numb");
        // A failed read stops the walk as the test it feeds would.
        if (!proc.ok(toStatus(number.status)) || number.value.isNull() || isZero(number.value) ||
            !samePatient(number.value, patient))
            break;
        const FieldRead tab = notes->field("Tab");
        if (proc.ok(toStatus(tab.status)) && chartRowTab(tab.value) == 2) {
            for (std::size_t k = 1; k <= 6; ++k) {
                // Errors ignored: a null or unreadable item keeps the old text.
                const FieldRead item = notes->field("Item" + std::to_string(k + 21));
                if (item.status.ok() && !item.value.isNull()) Texts.AptItems[k] = item.value.toText();
            }
            break;
        }
        if (!proc.ok(toStatus(notes->moveNext()))) break;
    }
    Texts.notesBusy = false;
    ui.setBusyPointer(false);
}

void ClinicRecords::Load_NotesSQL2() {
    Procedure proc(s_.reporter, startup::tags::Load_NotesSQL2);
    proc.line(40);
    if (Texts.notesBusy) return;
    proc.line(70);
    Texts.notesBusy = true;

    proc.line(140);
    const Value patient = patientNumber(proc);
    proc.line(230);
    long limit = 0;
    db_.Grab_InfoRS(patient, limit);

    proc.line(250);
    RecordSet& rows = db_.InfoRS;
    if (rows.isOpen() && rows.recordCount() > 0) {
        proc.line(290);
        proc.ok(toStatus(rows.moveFirst()));
        bool filled = false;
        while (!rows.eof()) {
            proc.line(310);
            const FieldRead number = rows.field("Pat_Numb");
            if (!proc.ok(toStatus(number.status))) break;
            proc.line(330);
            const bool skip = number.value.isNull() || isZero(number.value);
            if (!skip && !samePatient(number.value, patient)) break;
            if (!skip && !filled) {
                proc.line(350);
                const FieldRead tab = rows.field("Tab");
                if (proc.ok(toStatus(tab.status)) && chartRowTab(tab.value) == 2) {
                    for (std::size_t k = 1; k <= 6; ++k) {
                        proc.line(400 + static_cast<int>(k) * 10);
                        const FieldRead item = rows.field("Item" + std::to_string(k + 21));
                        if (!proc.ok(toStatus(item.status))) continue;
                        Texts.AptItems[k] = item.value.isNull() ? std::string{} : item.value.toText();
                    }
                    // Later rows of tab 2 are older; they are passed over.
                    filled = true;
                }
            }
            proc.line(660);
            if (!proc.ok(toStatus(rows.moveNext()))) break;
        }
    }
    proc.line(700);
    Texts.notesBusy = false;
}

}  // namespace formetta::data
