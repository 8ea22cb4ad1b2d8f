#pragma once
// Reading a configuration text line by line, as the program's text files are
// read: failures are never fail-stop here, they stay pending instead.

#include <cstddef>

#include "core/iostatus.h"
#include "platform/platform.h"
#include "util/shorttext.h"

namespace korvelin {

class TextReader {
 public:
  // Opens the file; a failure leaves the reader empty and the failure pending.
  explicit TextReader(std::string_view name);
  // A reader still open when the run ends early closes its file quietly.
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;
  // True once the end of the file, a Ctrl-Z or a failure has been reached.
  bool AtEnd();
  // The next line, without its line end: CR LF, a lone CR or a lone LF. A
  // line longer than 255 characters is cut; the rest up to its end is skipped.
  LineText ReadLine();
  // Closing a file that never opened leaves 103 pending, with why the open
  // failed.
  void Close();

 private:
  // Makes the next byte available; false at the end or after a failure.
  bool Fill();
  int PeekByte();
  void Fail(int error);

  PathText name_;  // the file a pending failure names
  FileId file_ = kNoFile;
  bool open_ = false;
  IoStatus openFailure_;  // a failed open, whether or not it is the one pending
  bool ended_ = false;
  unsigned char buffer_[4096];
  std::size_t length_ = 0;
  std::size_t next_ = 0;
};

}  // namespace korvelin
