#include "platform/hostbase.h"

namespace korvelin {

std::string HostBase::ProgramPath() {
  if (!programPathKnown_) programPath_ = FindProgramPath();
  programPathKnown_ = true;
  return programPath_;
}

}  // namespace korvelin
