#pragma once
// The promises of platform.h as one table of cases, run against every host:
// the fake, the POSIX host, the Windows host. Each host supplies a Scratch,
// which arranges files for it the way the host's users would.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/platform.h"

namespace korvelin::testing {

// A lock that another run holds on a file, until destroyed.
class OtherLock {
 public:
  virtual ~OtherLock() = default;
  // Whether the other run got the lock; it does not wait for it.
  virtual bool Held() const = 0;
};

// A host under test and a scratch area of its own.
class Scratch {
 public:
  virtual ~Scratch() = default;
  virtual Platform& Host() = 0;
  // The name the host is given for a name in the scratch area, which the
  // cases write with '/' between components.
  virtual std::string Path(const std::string& name) = 0;
  virtual void AddFile(const std::string& name, const std::string& bytes) = 0;
  virtual void AddDirectory(const std::string& name) = 0;
  // A symbolic link to a file added before; false where the host has none.
  virtual bool AddLink(const std::string& name, const std::string& target) = 0;
  // Sets a file's modification time to 2001-01-01 12:00:00 UTC.
  virtual void MakeOld(const std::string& name) = 0;
  virtual bool Exists(const std::string& name) = 0;
  virtual std::string Bytes(const std::string& name) = 0;
  // Points the user's cache at a directory of the scratch area, which the
  // case made; with an empty name the user has none.
  virtual void SetCacheHome(const std::string& name) = 0;
  // Another run (another process, where locks belong to processes) tries a
  // lock byte of runs on the file.
  virtual std::unique_ptr<OtherLock> LockElsewhere(const std::string& name, LockOffset byte,
                                                   LockKind kind) = 0;
};

using ScratchFactory = std::unique_ptr<Scratch> (*)();

struct ContractCase {
  const char* Name;
  void (*Check)(Scratch& scratch);
};
const std::vector<ContractCase>& ContractCases();
inline void PrintTo(const ContractCase& c, std::ostream* out) {
  *out << c.Name;
}

class PlatformContract : public ::testing::TestWithParam<std::tuple<ScratchFactory, ContractCase>> {
};
std::string ContractCaseName(const ::testing::TestParamInfo<PlatformContract::ParamType>& info);

// A host's cases: INSTANTIATE_TEST_SUITE_P(Host, PlatformContract, ContractFor(&MakeScratch),
// ContractCaseName).
inline auto ContractFor(ScratchFactory factory) {
  return ::testing::Combine(::testing::Values(factory), ::testing::ValuesIn(ContractCases()));
}

}  // namespace korvelin::testing
