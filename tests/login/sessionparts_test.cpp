// What the PAM hook reads of users' input: su's command line, and the
// process tree sshd's sessions are found in, both ways of reading it.
#include "sessionparts.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

namespace {

struct SuCase {
  std::string words;  // as /proc/PID/cmdline has them, with | for the NULs
  bool runs_command;
};

TEST(SuCommandLine, TellsALoginShellFromACommand) {
  const SuCase cases[] = {
      {"su|-l|bob", false},
      {"su|-|bob", false},
      {"su|bob", false},
      {"su|-lf|bob", false},
      {"su|-l|--|bob", false},
      {"su|-s|/bin/sh|bob", false},    // -s takes the next word
      {"su|-s/bin/sh|-l|bob", false},  // or the rest of its own
      {"su|--shell|/bin/sh|-l|bob", false},
      {"su|--sh|/bin/sh|-l|bob", false},  // a prefix of --shell
      {"su|-w|PATH|-l|bob", false},
      {"su|-g|wheel|-G|adm|-l|bob", false},
      {"su|-l|bob|-c|true", true},
      {"su|-c|true|bob", true},
      {"su|-lctrue|bob", true},
      {"su|-lc|true|bob", true},
      {"su|--command=true|bob", true},
      {"su|--comm|true|bob", true},  // a prefix of --command
      {"su|--session-command=true|bob", true},
      {"su|-l|bob|script", true},  // words for the shell
      {"su|bob|--|-c|true", true},
      {"su|--|-c|bob", true},  // after --, -c is a word
  };
  for (const auto& [words, runs_command] : cases) {
    std::string line = words;
    std::replace(line.begin(), line.end(), '|', '\0');
    EXPECT_EQ(SuRunsCommand(line), runs_command) << words;
  }
}

TEST(SuCommandLine, AClusterOfAHundredThousandLettersIsOneWord) {
  std::string line = "su";
  line += '\0';
  line += '-';
  line += std::string(100000, 'l');
  line += '\0';
  line += "bob";
  EXPECT_FALSE(SuRunsCommand(line));
  line += '\0';
  line += "-c";
  EXPECT_TRUE(SuRunsCommand(line));
}

// A child of this test with argv[0] set as sshd sets its title.
class ChildFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    child_ = fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      execlp("sleep", "sshd-session: bob@pts/7", "30", static_cast<char*>(nullptr));
      _exit(127);
    }
    // Until it has exec'd.
    for (int i = 0; i < 500 && FirstWord(child_) != kTitle; ++i) usleep(2000);
  }
  void TearDown() override {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  static constexpr const char* kTitle = "sshd-session: bob@pts/7";
  pid_t child_ = -1;
};

TEST_F(ChildFixture, TheTitleIsTheFirstWord) {
  EXPECT_EQ(FirstWord(child_), kTitle);
}

TEST_F(ChildFixture, BothWaysFindTheChild) {
  std::vector<pid_t> scanned = ChildrenByScan(getpid());
  EXPECT_NE(std::find(scanned.begin(), scanned.end(), child_), scanned.end());
  std::vector<pid_t> listed;
  if (ChildrenFromList(getpid(), listed)) {
    EXPECT_EQ(listed, scanned);
  }
  std::vector<pid_t> either = ChildrenOf(getpid());
  EXPECT_NE(std::find(either.begin(), either.end(), child_), either.end());
  // And only children: not this process itself.
  EXPECT_EQ(std::find(scanned.begin(), scanned.end(), getpid()), scanned.end());
}

}  // namespace
