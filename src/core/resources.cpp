#include "core/resources.h"

#include <utility>

#include "core/report.h"
#include "core/runstate.h"

namespace korvelin {

OpenFile::OpenFile(std::string_view name, OpenMode mode, Links links) : name_(name) {
  CheckPending();
  FailStopOn(Status(Host().Open(name, mode, links, file_)));
}

OpenFile::OpenFile(OpenFile&& other) noexcept
    : file_(std::exchange(other.file_, kNoFile)), name_(other.name_) {}

OpenFile::~OpenFile() {
  if (file_ != kNoFile) Host().Close(file_);
}

void OpenFile::Close() {
  FileId file = std::exchange(file_, kNoFile);
  CheckPending();
  FailStopOn(Status(Host().Close(file)));
}

void OpenFile::Reopen(OpenMode mode, Links links) {
  Close();
  FailStopOn(Status(Host().Open(name_, mode, links, file_)));
}

SignalHold::SignalHold() {
  Host().HoldSignals(true);
}

SignalHold::~SignalHold() {
  Host().HoldSignals(false);
}

}  // namespace korvelin
