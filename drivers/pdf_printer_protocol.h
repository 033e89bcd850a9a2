// What Formetta and the PDF printer's backend agree on for one save.
//
// The scheduler takes the user name a local client claims, so a job "of" a
// user may come from anybody; and every local user can read a job's
// attributes. So nothing secret travels with the job. Instead the user's own
// Formetta approves its job by number, in the user's own settings store
// (readable and writable by that user only), before the job can run: it
// creates the job without its document (the scheduler cannot start a job
// whose document has not arrived), stores the job's number as ApprovedJob
// and SentJob, and only then sends the document. The backend, once it has
// become the job's user, writes a job only when ApprovedJob names that very
// job, and takes the approval out of the store before writing (an approval
// serves one job). After writing it records the job's number (WrittenJob)
// and the identity of the file it put in place (WrittenFile, device and
// inode), so that Formetta takes that very file and nothing put under its
// name afterwards.
#pragma once

#include <sys/types.h>

#include <string>

namespace drivers {

// Values under Software\QuilloraPDF of the user's settings store.
inline constexpr const char* kApprovedJobValue = "ApprovedJob";  // Formetta; the backend takes it
inline constexpr const char* kSentJobValue = "SentJob";          // Formetta: its job's number
inline constexpr const char* kWrittenJobValue = "WrittenJob";    // backend: the job it wrote
inline constexpr const char* kWrittenFileValue = "WrittenFile";  // backend: "device:inode"

// The text of WrittenFile for a file's device and inode numbers.
inline std::string fileIdentityText(dev_t device, ino_t inode) {
    return std::to_string(static_cast<unsigned long long>(device)) + ":" +
           std::to_string(static_cast<unsigned long long>(inode));
}

}  // namespace drivers
