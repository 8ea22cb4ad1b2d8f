#pragma once

namespace korvelin {

// --forget (forget true) and --reset of UserName: removes the user's record,
// or sets its views to 0, under the locks that exclude every other run;
// says what it did. Exit 13 with a message when the user has no record.
void ChangeOneUser(bool forget);

}  // namespace korvelin
