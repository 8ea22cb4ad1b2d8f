#include "core/runstate.h"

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

void BeginRunState(Platform& runHost) {
  state = RunState{};
  host = &runHost;
}

}  // namespace korvelin
