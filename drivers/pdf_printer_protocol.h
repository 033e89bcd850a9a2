// What Formetta and the PDF printer's backend agree on for one save.
//
// The scheduler takes the user name a local client claims, so a job "of" a
// user may come from anybody. Formetta therefore draws a secret token for
// each save and stores it in the user's own settings store (readable by that
// user only), beside OutputFile, and sends it with the job as a job option.
// The backend, once it has become the job's user, writes the job only when
// the option equals the stored token; it takes the token out of the store
// before writing (a token serves one job) and records the job's number, so
// that Formetta can check that the file it takes is the one its own job wrote.
#pragma once

namespace drivers {

// Values under Software\QuilloraPDF of the user's settings store.
inline constexpr const char* kJobTokenValue = "JobToken";      // set by Formetta
inline constexpr const char* kSentJobValue = "SentJob";        // Formetta: its job's number
inline constexpr const char* kWrittenJobValue = "WrittenJob";  // backend: the job it wrote
// The job option that carries the token.
inline constexpr const char* kJobTokenOption = "quillora-job-token";

}  // namespace drivers
