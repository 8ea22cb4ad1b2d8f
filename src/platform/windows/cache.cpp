// The user's own cache directory: Korvelin in the local (not roaming)
// application data, which stays on the workstation.

#include "platform/windows/widetext.h"
#include "platform/windows/windowshost.h"

namespace korvelin::windows {

std::string WindowsPlatform::CacheFile(std::string_view name, bool make) {
  std::string base = Environment("LOCALAPPDATA");
  if (base.empty()) return {};
  std::string directory = base + "\\Korvelin";
  // A directory there already is no failure; any other shows at the open.
  if (make) ::CreateDirectoryW(WideOfText(directory).c_str(), nullptr);
  return directory + "\\" + std::string(name);
}

}  // namespace korvelin::windows
