#pragma once
// A fixture for running the built program in a fresh directory of its own.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/runbinary.h"
#include "support/tempdir.h"

// Skips a test that needs the program to be a POSIX process: exec details,
// another user id, FIFOs, symbolic links, `script`, signals, limits.
#define KORVELIN_SKIP_UNLESS_POSIX_PROGRAM(why)                      \
  if (!::korvelin::testing::ProgramRunsOnPosix()) {                  \
    GTEST_SKIP() << "needs the program as a POSIX process: " << why; \
  }

namespace korvelin::testing {

struct BinaryFixture : ::testing::Test {
  TempDir dir;
  ProcessOptions options;

  BinaryFixture() {
    options.WorkingDirectory = dir.Path();
    options.Env["PATH"] = "/usr/bin:/bin";
  }
  ProcessResult Run(const std::vector<std::string>& arguments) {
    ProcessResult result = RunBinary(arguments, options);
    EXPECT_FALSE(result.TimedOut);
    return result;
  }
  // A copy of the program in a directory of its own, so its directory is known.
  std::filesystem::path InstallProgram(const std::string& directory) {
    std::filesystem::create_directories(dir / directory);
    std::filesystem::path copy =
        dir / directory / std::filesystem::path(ProgramUnderTest()).filename();
    std::filesystem::copy_file(ProgramUnderTest(), copy,
                               std::filesystem::copy_options::overwrite_existing);
    options.Program = copy.string();
    return copy;
  }
  // Sets a file's modification time to a local time such as "2025-03-01 10:00:00".
  void Touch(const std::string& name, const std::string& when) {
    ASSERT_EQ(Shell("touch -d '" + when + "' '" + (dir / name).string() + "'"), 0);
  }
};

}  // namespace korvelin::testing
