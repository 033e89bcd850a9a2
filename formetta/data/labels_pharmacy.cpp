#include "formetta/data/labels_pharmacy.h"

#include <cmath>
#include <optional>

#include "formetta/data/clinic_connections.h"
#include "formetta/data/delimited_text.h"
#include "formetta/data/file_lookup.h"
#include "formetta/startup/text_util.h"

namespace formetta::data {

using startup::Failure;
using startup::Procedure;
using startup::Result;
using startup::Status;

namespace {

// The file `name` of the data folder, in whatever letter case it is stored.
std::string dataFile(const startup::ProgramState& state, const char* name) {
    return findEntryNoCase(state.DataPath, name).value_or(state.DataPath + name);
}

// An array index as the program computes it: the nearest whole number.
long long indexOf(double n) { return std::llround(n); }

void readLabels(Procedure& proc, const std::string& path, AppointmentTexts& texts) {
    auto text = readWholeFile(path);
    if (!proc.ok(text)) return;
    DelimitedReader reader(std::move(text).value());
    while (!reader.eof()) {
        auto number = reader.readNumber();
        auto label = reader.readLine();
        if (!proc.ok(number) || !proc.ok(label)) continue;
        const long long n = indexOf(number.value());
        if (n > 0 && n < 34) texts.InputLabels[static_cast<std::size_t>(n)] = label.value();
    }
}

void readWidths(Procedure& proc, const std::string& path) {
    auto text = readWholeFile(path);
    if (!proc.ok(text)) return;
    // Kept as the practice product writes them; Formetta only reads them through.
    std::array<double, 51> widths{};
    std::array<double, 51> positions{};
    DelimitedReader reader(std::move(text).value());
    while (!reader.eof()) {
        auto number = reader.readNumber();
        auto width = reader.readNumber();
        auto position = reader.readNumber();
        if (!proc.ok(number) || !proc.ok(width) || !proc.ok(position)) continue;
        const long long n = indexOf(number.value());
        if (n < 0 || n > 50) {
            proc.fail(Failure::of(startup::err::kSubscriptOutOfRange));
            continue;
        }
        widths[static_cast<std::size_t>(n)] = width.value();
        positions[static_cast<std::size_t>(n)] = position.value();
    }
}

}  // namespace

void Load_Labels(startup::ErrorReporter& reporter, const startup::ProgramState& state,
                 AppointmentTexts& texts) {
    Procedure proc(reporter, startup::tags::Load_Labels);
    const std::string labels0 = dataFile(state, "QuendalInputLabels0.txt");
    proc.ok(touchFile(labels0));
    std::string chosen = labels0;
    {
        auto content = readWholeFile(labels0);
        if (!content.ok() || content.value().size() <= 5)
            chosen = dataFile(state, "QuendalInputLabels.txt");
    }
    const std::string widths = dataFile(state, "QuendalInputWidths0.txt");
    if (chosen != labels0) proc.ok(touchFile(chosen));
    proc.ok(touchFile(widths));
    readLabels(proc, chosen, texts);
    readWidths(proc, widths);
}

namespace {

// A field that must not be null: its text, or the failure of assigning it.
Result<std::string> textOf(const FieldRead& read) {
    if (!read.status.ok()) return Failure{read.status.number, read.status.description};
    if (read.value.isNull()) return Failure::of(startup::err::kInvalidUseOfNull);
    return read.value.toText();
}

// Several fields joined: null anywhere makes the whole text fail.
Result<std::string> joined(TableView& view, std::initializer_list<std::string_view> parts) {
    std::string out;
    bool isField = false;  // parts alternate: literal, field, literal, field, ...
    for (std::string_view part : parts) {
        if (isField) {
            auto t = textOf(view.field(part));
            if (!t.ok()) return t.failure();
            out += t.value();
        } else {
            out += part;
        }
        isField = !isField;
    }
    return out;
}

void readPharmacy(Procedure& proc, TableView& view, double PharmacyID, PharmacyValues& out) {
    proc.ok(toStatus(view.setIndex("PharmacyID")));
    const Value key = std::floor(PharmacyID) == PharmacyID
                          ? Value::integer(static_cast<std::int64_t>(PharmacyID))
                          : Value::real(PharmacyID);
    proc.ok(toStatus(view.seek(SeekComparison::Equal, {key})));
    if (view.noMatch()) return;

    if (auto name = textOf(view.field("Pharmacy")); proc.ok(name)) out.PharmacyName = name.value();
    if (auto block = joined(view, {"", "Pharmacy", "\r\n", "Address1", "\r\n", "City", "\r\n",
                                   "Postal"});
        proc.ok(block))
        out.PharmacyBlock = block.value();
    {
        const FieldRead note = view.field("Note2");
        if (!proc.ok(toStatus(note.status))) {
        } else if (!note.value.isNull()) {
            out.PharmacyNote = startup::toLowerAscii(note.value.toText());
        }
    }
    if (auto block = joined(view, {"\r\nPhone: ", "Phone", " Fax: ", "Fax"}); proc.ok(block))
        out.PharmacyBlock += block.value();
    if (auto phone = joined(view, {"Phone: ", "Phone", " Fax: ", "Fax"}); proc.ok(phone))
        out.PharmacyPhone = phone.value();
}

}  // namespace

void GrabQuendalPharmacy(startup::ErrorReporter& reporter, const startup::ProgramState& state,
                         Engine& engine, double PharmacyID, PharmacyValues& out) {
    Procedure proc(reporter, startup::tags::GrabQuendalPharmacy);
    out.PharmacyNote.clear();
    const std::string expected = state.DataPath + "QuendalPharmacy.mdb";
    const std::optional<std::string> path = findEntryNoCase(state.DataPath, "QuendalPharmacy.mdb");
    if (!path) {
        reporter.showMessage("Missing Database:  " + expected);
        return;
    }
    std::shared_ptr<Workspace> workspace = engine.workspace(0);
    std::shared_ptr<Database> db;
    std::shared_ptr<TableView> view;
    if (!workspace) {
        proc.fail(Failure::of(startup::err::kObjectVariableNotSet));
        return;
    }
    proc.ok(toStatus(workspace->openDatabase(*path, OpenOptions{}, db)));
    if (db) proc.ok(toStatus(db->openTable("Pharmacy", TableViewMode::Updatable, view)));
    if (view) {
        proc.ok(toStatus(view->setLockEdits(false)));
        if (PharmacyID > 0) readPharmacy(proc, *view, PharmacyID, out);
        view->close();
    }
    if (db) db->close();
}

}  // namespace formetta::data
