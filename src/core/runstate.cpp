#include "core/runstate.h"

#include <random>

namespace korvelin {
namespace {
RunState state;
Platform* host = nullptr;
}  // namespace

RunState& State() {
  return state;
}
Platform& Host() {
  return *host;
}

int Jittered(int pauseMs) {
  thread_local std::minstd_rand random(
      static_cast<std::minstd_rand::result_type>(Host().MonotonicNs()));
  return pauseMs / 2 + static_cast<int>(random() % static_cast<unsigned>(pauseMs / 2 + 1));
}

void BeginRunState(Platform& runHost) {
  state = RunState{};
  host = &runHost;
}

}  // namespace korvelin
