// The program without its lock, for the tests that show what the lock
// prevents: the host's own, except that Lock does nothing and each write
// after it waits 2 ms, which widens the window in which unlocked runs
// overwrite each other.

#include <chrono>
#include <thread>

#include "app/run.h"
#include "support/platformwrapper.h"

namespace korvelin {
namespace {

class UnlockedPlatform final : public PlatformWrapper {
 public:
  using PlatformWrapper::PlatformWrapper;

  int Lock(FileId, LockRange, LockKind, int) override {
    pauseBeforeWrite_ = true;
    return IoError::None;
  }
  int Write(FileId file, const unsigned char* data, std::size_t size, std::size_t& put) override {
    if (pauseBeforeWrite_) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return PlatformWrapper::Write(file, data, size, put);
  }

 private:
  bool pauseBeforeWrite_ = false;
};

}  // namespace
}  // namespace korvelin

int main(int argc, char** argv) {
  auto host = korvelin::MakeHostPlatform(argc, argv);
  korvelin::UnlockedPlatform unlocked(*host);
  int code = korvelin::RunProgram(unlocked);
  unlocked.FlushOutput();
  return code;
}
