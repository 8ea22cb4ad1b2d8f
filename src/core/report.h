#pragma once
// The one way a run prints its message lines and ends.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/iostatus.h"
#include "platform/platform.h"

namespace korvelin {

// The name a failure of the program's output is reported under.
inline constexpr std::string_view kStandardOutput = "standard output";
inline constexpr std::string_view kStandardError = "standard error";

// Thrown to end the run; RunProgram turns it into the exit status.
struct RunEnd {
  int Code;
};
[[noreturn]] void EndRun(int code);

// Prints a message line that informs, unless quiet; the run goes on.
void Inform(std::string_view text);
// Prints the message line unless quiet, marked as an error for codes 1 to
// 127, and ends the run with the code.
[[noreturn]] void Fail(std::string_view text, int code);

// Standard output that is not fail-stop: a failure stays pending, and while
// one is pending nothing is written.
void WriteText(std::string_view bytes, OutputKind kind = OutputKind::Program);
// Leaves a failure pending, unless one already is.
void SetPending(const IoStatus& status);

// What a failure's report says caused it: the host's own words and the name
// of its error where the host said ("no locks available (ENOLCK)"), else
// what the number means.
std::string ReasonOf(const IoStatus& failure);
// The failure a file leaves that was found but would not open, once it is
// closed: 103, with why the open failed, which the number alone hides.
IoStatus NotOpened(const IoStatus& openFailure);

// Ends the run with the failure's error number and the "Runtime error" line
// that names its file, printed even in quiet mode.
[[noreturn]] void RuntimeError(const IoStatus& failure);
// Ends the run with the pending failure, if there is one; every fail-stop
// operation does this before it acts.
void CheckPending();
// Ends the run through RuntimeError when the status is a failure.
void FailStopOn(const IoStatus& status);

}  // namespace korvelin
