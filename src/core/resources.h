#pragma once
// What a run holds, given back on every path: a run may end from deep
// inside (a failure is fail-stop), and nothing it opened or held may outlast
// the part of the run that needed it.

#include <string_view>

#include "core/iostatus.h"
#include "platform/platform.h"
#include "util/shorttext.h"

namespace korvelin {

// Open and Create of the host, tried again while another open refuses to
// share the file: a program that opened it without sharing, a virus
// scanner's look, or an SMB server whose lease break on another client had
// not finished in a minute (Samba then refuses the open as a sharing
// violation; the Linux client says EBUSY). For up to 10 s from the first
// refusal, pausing 10 ms doubling to 1 s; then the refusal stands.
int OpenShared(std::string_view name, OpenMode mode, Links links, FileId& file);
int CreateShared(std::string_view name, FileId& file, bool& created);

// A file the run opened, with the name it was opened under: what fails on
// it is reported under that name. Close closes it fail-stop on the way that
// succeeds; a run that ends before then closes it quietly on the way out.
class OpenFile {
 public:
  // Opens fail-stop.
  OpenFile(std::string_view name, OpenMode mode, Links links);
  // Takes over a file opened otherwise.
  OpenFile(FileId file, std::string_view name) : file_(file), name_(name) {}
  OpenFile(OpenFile&& other) noexcept;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile();

  FileId Id() const { return file_; }
  const PathText& Name() const { return name_; }
  // What an operation on this file came to.
  IoStatus Status(int error) const { return {error, name_}; }
  void Close();
  // Closes the file and opens it again by its name, fail-stop: a handle of
  // its own, holding no lock.
  void Reopen(OpenMode mode, Links links);

 private:
  FileId file_ = kNoFile;
  PathText name_;
};

// Holds keyboard breaks and termination requests while the file is changed;
// a break that came meanwhile ends the run once released.
class SignalHold {
 public:
  SignalHold();
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;
  ~SignalHold();
};

}  // namespace korvelin
