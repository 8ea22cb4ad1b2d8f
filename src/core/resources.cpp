#include "core/resources.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/report.h"
#include "core/runstate.h"

namespace korvelin {
namespace {

constexpr int kFirstSharingPauseMs = 10;
constexpr int kLongestSharingPauseMs = 1'000;

template <typename Attempt>
int WhileNotShared(Attempt attempt) {
  int error = attempt();
  if (error != IoError::SharingViolation) return error;
  const std::int64_t until = Host().MonotonicNs() + std::int64_t{kLockWaitMs} * 1'000'000;
  for (int pause = kFirstSharingPauseMs;
       error == IoError::SharingViolation && Host().MonotonicNs() < until;
       pause = std::min(2 * pause, kLongestSharingPauseMs)) {
    Host().Pause(Jittered(pause));
    error = attempt();
  }
  return error;
}

}  // namespace

int OpenShared(std::string_view name, OpenMode mode, Links links, FileId& file) {
  return WhileNotShared([&] { return Host().Open(name, mode, links, file); });
}

int CreateShared(std::string_view name, FileId& file, bool& created) {
  return WhileNotShared([&] { return Host().Create(name, file, created); });
}

OpenFile::OpenFile(std::string_view name, OpenMode mode, Links links) : name_(name) {
  CheckPending();
  FailStopOn(Status(OpenShared(name, mode, links, file_)));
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
  FailStopOn(Status(OpenShared(name_, mode, links, file_)));
}

SignalHold::SignalHold() {
  Host().HoldSignals(true);
}

SignalHold::~SignalHold() {
  Host().HoldSignals(false);
}

}  // namespace korvelin
