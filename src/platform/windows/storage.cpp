// Where a file is stored, and writes that reach the server before a lock is
// let go. An SMB client caches a file's data only under a lease or oplock,
// which the server breaks before another client's conflicting open or write
// goes on, so reads need nothing of their own here.

#include <string>

#include "platform/windows/windowshost.h"

namespace korvelin::windows {

Storage WindowsPlatform::StorageOf(FileId file) {
  HANDLE handle = Find(file);
  if (handle == INVALID_HANDLE_VALUE) return {};
  // Only a file on a redirector (SMB, WebDAV, NFS client) has a remote
  // protocol.
  FILE_REMOTE_PROTOCOL_INFO remote{};
  if (::GetFileInformationByHandleEx(handle, FileRemoteProtocolInfo, &remote, sizeof remote)) {
    return {true, remote.Protocol == WNNC_NET_SMB ? "smb" : "remote"};
  }
  wchar_t name[MAX_PATH + 1] = {};
  if (!::GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, nullptr, name,
                                       MAX_PATH + 1)) {
    return {false, "unknown"};
  }
  std::string kind;  // NTFS, ReFS, FAT32: plain ASCII
  for (const wchar_t* c = name; *c != 0; ++c) kind += *c < 0x80 ? static_cast<char>(*c) : '?';
  return {false, kind};
}

int WindowsPlatform::ReadFromStore(FileId file) {
  OpenFile* open = files_.Find(file);
  if (open == nullptr) return IoError::FileNotOpen;
  FILE_REMOTE_PROTOCOL_INFO remote{};
  open->Remote = ::GetFileInformationByHandleEx(open->Handle, FileRemoteProtocolInfo, &remote,
                                                sizeof remote) != 0;
  return IoError::None;
}

int WindowsPlatform::Sync(FileId file) {
  HANDLE handle = Find(file);
  if (handle == INVALID_HANDLE_VALUE) return IoError::FileNotOpen;
  return ::FlushFileBuffers(handle) ? IoError::None : MapWin32Error(::GetLastError());
}

void WindowsPlatform::Pause(int milliseconds) {
  if (milliseconds > 0) ::Sleep(static_cast<DWORD>(milliseconds));
}

}  // namespace korvelin::windows
