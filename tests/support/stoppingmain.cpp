// The program stopping itself at chosen points, for tests that act while a
// run stands there (SteppedRun): the host's own, except that it stops
// (SIGSTOP) before creating a file and before waiting for the exclusive
// write lock, and goes on when continued.

#include <csignal>

#include "app/run.h"
#include "support/platformwrapper.h"
#include "userfile/userfilelocks.h"

namespace korvelin {
namespace {

class StoppingPlatform final : public PlatformWrapper {
 public:
  using PlatformWrapper::PlatformWrapper;

  int Create(std::string_view name, FileId& file, bool& created) override {
    ::raise(SIGSTOP);
    return PlatformWrapper::Create(name, file, created);
  }
  int Lock(FileId file, LockRange range, LockKind kind, int timeoutMs) override {
    if (range == LockByte::Write && kind == LockKind::Exclusive) ::raise(SIGSTOP);
    return PlatformWrapper::Lock(file, range, kind, timeoutMs);
  }
};

}  // namespace
}  // namespace korvelin

int main(int argc, char** argv) {
  auto host = korvelin::MakeHostPlatform(argc, argv);
  korvelin::StoppingPlatform stopping(*host);
  int code = korvelin::RunProgram(stopping);
  stopping.FlushOutput();
  return code;
}
