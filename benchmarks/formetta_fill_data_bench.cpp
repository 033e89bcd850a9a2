// Time of what Formetta reads from the clinic's database files for one fill:
// opening the databases and their views, locating the patient, and every value
// of the fill (patient fields, provider, referring and family doctors,
// pharmacy, labels, appointment items, the keyword table), for two data
// folders holding the same data (an Access one and a SQLite one). Both must
// give the same values; wall and processor times and their ratios are printed.
//
//   formetta_fill_data_bench ACCESS_FOLDER SQLITE_FOLDER PATIENT [ROUNDS [access|sqlite]]
//
// With "access" or "sqlite" after the rounds, only that folder is read, ROUNDS
// times (for a profiler, or with 1 round for the time of a fill in a fresh
// process, as Formetta makes one fill per run).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "formetta/data/clinic_records.h"
#include "formetta/fill/clinic_fill_sources.h"
#include "formetta/fill/field_vocabulary.h"
#include "tests/formetta/data/clinic_test_harness.h"

namespace {

using namespace formetta;

std::vector<std::string> fillValues(const std::string& folder, const std::string& patient) {
    data::testing::ClinicHarness h;
    h.state.DataPath = folder;
    h.state.DbPassword = "ANY";
    h.state.DateFormat = "Mmm DD, YYYY";
    h.clinic.OpenDatabase();
    if (!h.clinic.DatabasesOpen) return {"not open: " + h.everythingShown()};
    const startup::PatientLocation at = h.clinic.locatePatient(patient);
    if (at.noMatch) return {"no match"};
    h.state.PatientBookmark = at.bookmark;
    data::ClinicRecords records(h.clinic, data::ClinicServices{h.state, h.settings, h.reporter,
                                                               h.events, h.exit, *h.engine,
                                                               h.server});
    fill::ClinicFillSources sources(h.clinic, records, h.state);
    const fill::ClinicValues clinic = sources.readClinicInfo();
    sources.Load_Labels();
    sources.Load_Notes2();
    startup::Procedure proc(h.reporter, startup::tags::MakeMeAPDF);
    fill::VocabularyContext ctx;
    ctx.DateFormat = h.state.DateFormat;
    ctx.now = h.clock.wall;
    const fill::FieldTable table = fill::BuildFieldTable(sources, clinic, ctx, proc);
    std::vector<std::string> lines;
    for (const fill::FieldRow& row : table) {
        if (!row.keyword.empty()) lines.push_back(row.keyword + "=" + row.value);
    }
    for (int slot = 1; slot <= 6; ++slot) lines.push_back(sources.AptItems(slot));
    lines.push_back(h.everythingShown());
    return lines;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s ACCESS_FOLDER SQLITE_FOLDER PATIENT [ROUNDS]\n", argv[0]);
        return 2;
    }
    const std::string access = std::string(argv[1]) + "/";
    const std::string sqlite = std::string(argv[2]) + "/";
    const std::string patient = argv[3];
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 20;
    if (argc > 5) {
        const std::string only = argv[5];
        if (only != "access" && only != "sqlite") {
            std::fprintf(stderr, "%s: the last argument is access or sqlite\n", argv[0]);
            return 2;
        }
        std::size_t values = 0;
        std::vector<double> ms;
        for (int r = 0; r < rounds; ++r) {
            const auto t0 = std::chrono::steady_clock::now();
            values += fillValues(only == "access" ? access : sqlite, patient).size();
            ms.push_back(std::chrono::duration<double, std::milli>(
                             std::chrono::steady_clock::now() - t0)
                             .count());
        }
        std::printf("%s: %zu values in %d rounds; first round %.3f ms, median %.3f ms\n",
                    only.c_str(), values, rounds, ms.front(), median(ms));
        return 0;
    }

    const std::vector<std::string> a = fillValues(access, patient);
    const std::vector<std::string> b = fillValues(sqlite, patient);
    if (a != b || a.size() < 10) {
        std::fprintf(stderr, "the two folders give different values (or none):\n");
        for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
            const std::string x = i < a.size() ? a[i] : "";
            const std::string y = i < b.size() ? b[i] : "";
            if (x != y) std::fprintf(stderr, "  access: %s\n  sqlite: %s\n", x.c_str(), y.c_str());
        }
        return 1;
    }
    // The two folders take turns in runs of ten rounds: a round right after
    // one of the other folder would find the processor's caches full of the
    // other's data, which is not how a fill runs. Wall time per round and
    // processor time (user and system) per run are kept.
    constexpr int kRun = 10;
    std::vector<double> wall[2];
    double cpu[2] = {0, 0};
    auto cpuNow = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return (static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3) +
               (static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3);
    };
    for (int done = 0; done < rounds; done += kRun) {
        for (int which = 0; which < 2; ++which) {
            const double c0 = cpuNow();
            for (int r = done; r < std::min(rounds, done + kRun); ++r) {
                const auto t0 = std::chrono::steady_clock::now();
                (void)fillValues(which == 0 ? access : sqlite, patient);
                wall[which].push_back(std::chrono::duration<double, std::milli>(
                                          std::chrono::steady_clock::now() - t0)
                                          .count());
            }
            cpu[which] += cpuNow() - c0;
        }
    }
    auto mean = [](const std::vector<double>& v) {
        double sum = 0;
        for (double x : v) sum += x;
        return sum / static_cast<double>(v.size());
    };
    const double n = static_cast<double>(wall[0].size());
    std::printf("open, locate patient %s and read every value of the fill (%d rounds each):\n",
                patient.c_str(), rounds);
    std::printf("                 wall median   wall mean   processor mean\n");
    std::printf("  Access files: %9.2f ms %9.2f ms %11.2f ms\n", median(wall[0]), mean(wall[0]),
                cpu[0] / n);
    std::printf("  SQLite files: %9.2f ms %9.2f ms %11.2f ms\n", median(wall[1]), mean(wall[1]),
                cpu[1] / n);
    std::printf("  ratio Access/SQLite: %.2f (wall median), %.2f (wall mean), %.2f (processor)\n",
                median(wall[0]) / median(wall[1]), mean(wall[0]) / mean(wall[1]), cpu[0] / cpu[1]);
    return 0;
}
