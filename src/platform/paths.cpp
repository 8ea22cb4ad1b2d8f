#include "platform/platform.h"

namespace korvelin {

const PathConventions& DosPaths() {
  static const PathConventions paths{CharSet{'\0', ':', '\\'}, '\\', ';', ':'};
  return paths;
}

const PathConventions& PosixPaths() {
  static const PathConventions paths{CharSet{'\0', '/'}, '/', ':', '\0'};
  return paths;
}

}  // namespace korvelin
