#include "app/tasks/setupcheck.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/setup/config.h"
#include "app/setup/criteria.h"
#include "app/setup/filelocation.h"
#include "app/tasks/login.h"
#include "calendar/calendar.h"
#include "core/failstop.h"
#include "core/report.h"
#include "core/resources.h"
#include "core/runstate.h"
#include "platform/dryrun.h"
#include "userfile/autoreset.h"
#include "userfile/recordreader.h"
#include "userfile/userfilelocks.h"
#include "userfile/userrecord.h"
#include "util/encoding.h"

namespace korvelin {
namespace {

// A text of the program (a path, a name, a line of the file) as UTF-8.
std::string Shown(std::string_view text) {
  return ShownAsUnicode(text);
}

void Say(const std::string& line) {
  WriteTextFailStop(line + "\n", OutputKind::Unicode);
}

std::string TwoDigits(int n) {
  return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10);
}

// A day number as YYYY-MM-DD.
std::string DateText(std::int32_t day) {
  int year = 1600;
  while (year < 3999 && DayNumber(1, 1, static_cast<std::int16_t>(year + 1)) <= day) ++year;
  int month = 1;
  while (month < 12 && DayNumber(1, static_cast<std::int16_t>(month + 1),
                                 static_cast<std::int16_t>(year)) <= day) {
    ++month;
  }
  int date =
      day - DayNumber(1, static_cast<std::int16_t>(month), static_cast<std::int16_t>(year)) + 1;
  return std::to_string(year) + "-" + TwoDigits(month) + "-" + TwoDigits(date);
}

// An instant in nanoseconds since 1970 as a UTC time, to the nanosecond.
std::string InstantText(std::int64_t ns) {
  std::int64_t seconds = ns / 1'000'000'000, fraction = ns % 1'000'000'000;
  if (fraction < 0) {
    fraction += 1'000'000'000;
    --seconds;
  }
  std::int64_t days = seconds / 86400, rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  std::string date = DateText(static_cast<std::int32_t>(days + DayNumber(1, 1, 1970)));
  char time[32];
  std::snprintf(time, sizeof time, " %02d:%02d:%02d.%09lld UTC", static_cast<int>(rest / 3600),
                static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60),
                static_cast<long long>(fraction));
  return date + time;
}

// Where a file was found, and by which rule of the search.
std::string FoundWhere(const PathText& asNamed, const PathText& found) {
  if (found == asNamed) return "found as named";
  std::string program = Host().ProgramPath();
  bool beside =
      !program.empty() && DirOf(program, Host().Paths()) == DirOf(found.View(), Host().Paths());
  return std::string(beside ? "found beside the program, " : "found in a directory of PATH, ") +
         Shown(found.View());
}

std::string Views(std::uint64_t views) {
  return std::to_string(views) + (views == 1 ? " view" : " views");
}

struct UserFileFacts {
  std::uint64_t Size = 0;
  std::uint64_t Records = 0;
  std::uint64_t AtMaxViews = 0;
  std::uint64_t Views = 0;
  std::vector<std::string> Duplicates;  // names stored more than once
  std::optional<UserRecord> User;       // the first record of UserName
  std::int64_t Modified = 0;
};

// What a mount's options mean for runs on several machines sharing the
// file: the settings that break the sharing, or that docs/locking.md shows
// to matter, each with what to do.
std::vector<std::string> SharingFindings(const Storage& storage, std::string_view options,
                                         bool autoReset) {
  std::vector<std::string_view> words;
  for (std::size_t from = 0; from <= options.size();) {
    std::size_t comma = std::min(options.find(',', from), options.size());
    words.push_back(options.substr(from, comma - from));
    from = comma + 1;
  }
  auto has = [&](std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
  };
  std::vector<std::string> found;
  const std::string& kind = storage.Kind;
  bool nfs = kind == "nfs", smb = kind == "cifs" || kind == "smb2" || kind == "smb";
  if ((nfs && (has("nolock") || has("local_lock=all") || has("local_lock=posix"))) ||
      (smb && has("nobrl"))) {
    found.push_back("The mount keeps its locks on this machine (" +
                    std::string(nfs ? "nolock or local_lock" : "nobrl") +
                    "): logins on other machines are not kept apart and lose counts. Mount "
                    "without it.");
  }
  if (smb && has("enable_oplocks=Y")) {
    found.push_back(
        "This machine's CIFS client takes oplocks and leases: under a lease it keeps locks to "
        "itself and may lose one at the server, so logins on other machines are not always "
        "kept apart, and in a storm of logins opens are refused (32) and logins end with 33. "
        "Set the cifs module's enable_oplocks to 0 (docs/locking.md, SMB).");
  }
  if (kind == "fuse" && has("quick-read=on")) {
    found.push_back(
        "This machine's GlusterFS client runs quick-read, which answers reads of a small file "
        "from what it kept for up to a second: a login may count from a view it read so, and a "
        "view is lost. Set the volume's performance.quick-read off (docs/locking.md, "
        "GlusterFS).");
  }
  if (kind == "fuse" && autoReset && has("stat-prefetch=on")) {
    found.push_back(
        "This machine's GlusterFS client runs md-cache, which answers a file's times from what "
        "it kept: with AutoReset = On, a news file saved on another machine may leave the old "
        "counts, or a login may count into the file as it was before the reset. Set the "
        "volume's performance.stat-prefetch off, and performance.quick-read off (docs/locking.md, "
        "GlusterFS).");
  }
  return found;
}

// Reads the file as the listing does, a block at a time under the shared
// write lock, so that no half-written record is read.
UserFileFacts ReadUserFile(const PathText& fileName) {
  RunState& state = State();
  UserFileFacts facts;
  OpenFile file(fileName, OpenMode::ReadOnly, Links::Refuse);
  UserFileOpened(file);
  facts.Size = SizeFailStop(file);
  facts.Modified = Host().FileTime(file.Id()).Modified;
  std::uint64_t whole = facts.Size - facts.Size % kRecordSize;
  RecordReader reader(file, true);
  std::vector<std::array<unsigned char, 16>> names;
  names.reserve(static_cast<std::size_t>(whole / kRecordSize));
  NameMatcher wanted(state.UserName);
  for (std::uint64_t at = 0; at < whole; at += kRecordSize) {
    const unsigned char* bytes = reader.Next();
    if (bytes == nullptr) break;
    UserRecord record = DecodeRecord(bytes);
    ++facts.Records;
    facts.Views += record.Views;
    facts.AtMaxViews += record.Views >= state.MaxViews;
    if (state.UserNameGiven && !facts.User && wanted.Matches(bytes)) facts.User = record;
    std::array<unsigned char, 16> key{};
    std::copy_n(bytes, std::min<std::size_t>(16, bytes[0] + 1u), key.begin());
    names.push_back(key);
  }
  file.Close();
  std::sort(names.begin(), names.end());
  for (std::size_t i = 1; i < names.size(); ++i) {
    bool first = i == 1 || names[i - 1] != names[i - 2];
    if (names[i] == names[i - 1] && first) {
      std::string_view name(reinterpret_cast<const char*>(names[i].data()) + 1,
                            std::min<std::size_t>(names[i][0], 15));
      facts.Duplicates.push_back(Shown(name));
    }
  }
  return facts;
}

// The settings in effect, each with where it came from.
void SaySettings(const ConfigReport& config) {
  const RunState& state = State();
  auto from = [&](const char* name) {
    auto at = config.SetAt.find(name);
    return at == config.SetAt.end() ? std::string("(default)")
                                    : "(line " + std::to_string(at->second) + ")";
  };
  Say("  MaxViews = " + std::to_string(state.MaxViews) + "  " + from("MaxViews"));
  Say("  FirstDate = " + DateText(state.FirstDate) + "  " + from("FirstDate"));
  Say("  LastDate = " + DateText(state.LastDate) + "  " + from("LastDate"));
  Say(std::string("  AutoReset = ") + (state.AutoReset ? "On" : "Off") + "  " + from("AutoReset"));
  Say("  NewsFile = " + Shown(state.NewsFileName.View()) + "  " + from("NewsFile"));
}

// What the login of UserName comes to: the login itself, run on a host
// that keeps every change in memory; its exit status and the last line it
// printed.
struct LoginOutcome {
  int Code = ExitCode::Nothing;
  std::string LastLine;
};

LoginOutcome DecideAsLogin() {
  const RunState asked = State();
  Platform& real = Host();
  LoginOutcome outcome;
  {
    DryRunHost dry(real);
    BeginRunState(dry);
    State().UserName = asked.UserName;
    State().UserNameGiven = true;
    try {
      outcome.Code = RunLogin();
    } catch (const RunEnd& end) {
      outcome.Code = end.Code;
    }
    dry.CloseAll();
    std::string_view said = dry.Output();
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.remove_suffix(1);
    std::size_t start = said.find_last_of('\n');
    outcome.LastLine = said.substr(start == std::string_view::npos ? 0 : start + 1);
  }
  BeginRunState(real);
  State() = asked;
  return outcome;
}

// A message line of the login as the check shows it: without the program's
// name, bars and bell.
std::string ShownLine(std::string_view line) {
  std::size_t bell = line.find('\a');
  if (bell != std::string_view::npos) line.remove_prefix(bell + 1);
  return Shown(line);
}

// The configuration file and the settings in effect; 11 when a line of it
// is wrong, else 0.
int ExplainConfig() {
  RunState& state = State();
  const PathText configAsNamed = state.ConfigFileName;
  ConfigReport config = CheckConfig();
  int code = ExitCode::Nothing;
  if (!config.Found) {
    Say(Shown(configAsNamed.View()) + ": not found; the defaults apply.");
  } else {
    Say(Shown(configAsNamed.View()) + ": " + FoundWhere(configAsNamed, state.ConfigFileName));
    for (const ConfigMistake& mistake : config.Errors) {
      Say("  line " + std::to_string(mistake.Line) + ": \"" + Shown(mistake.Text) +
          "\": " + mistake.Reason);
    }
    if (!config.Errors.empty()) {
      Say("  A login ends with 11 at the first of these lines.");
      code = ExitCode::ConfigError;
    }
    if (!config.Unread.Ok()) {
      Say("  A login cannot read it: " + ReasonOf(config.Unread) + "; it ends with " +
          std::to_string(config.Unread.Error()) + " before it counts a view.");
      if (code == ExitCode::Nothing) code = config.Unread.Error();
    }
  }
  SaySettings(config);
  return code;
}

// Whether today lies in the date window, and whether any login shows the news.
void ExplainDateWindow() {
  const RunState& state = State();
  std::int32_t today = DayNumber(Host().Today());
  std::string window = "Today, " + DateText(today) + ": ";
  if (state.FirstDate > state.LastDate) {
    window += "the window is empty (FirstDate is after LastDate): no login shows the news.";
  } else if (today < state.FirstDate) {
    window += "before the window: no login shows the news until " + DateText(state.FirstDate) + ".";
  } else if (today > state.LastDate) {
    window += "past the window: it closed after " + DateText(state.LastDate) + ".";
  } else {
    window += "inside the window.";
  }
  Say(window);
  if (state.MaxViews == 0) Say("MaxViews is 0: no login shows the news.");
}

// Where the user file is stored, and the mount's settings that matter for
// sharing it.
void SayStorage(const PathText& fileName) {
  OpenFile file(fileName, OpenMode::ReadOnly, Links::Refuse);
  Storage storage = Host().StorageOf(file.Id());
  if (storage.Network) Say("  On a network file system (" + storage.Kind + ").");
  for (const std::string& finding :
       SharingFindings(storage, Host().MountOptions(file.Id()), State().AutoReset)) {
    Say("  " + finding);
  }
  file.Close();
}

// The user file, read when the login could have read it; a fragment at its
// end sets code to 100 when nothing else did.
std::optional<UserFileFacts> ExplainUserFile(const PathText& userAsNamed,
                                             const std::optional<LoginOutcome>& login, int& code) {
  RunState& state = State();
  if (!FindFile(Host(), state.UserFileName)) {
    Say(Shown(userAsNamed.View()) +
        ": not found; the first login makes it in its current directory.");
    return std::nullopt;
  }
  if (login && login->Code == IoError::LockViolation) {
    // The login waited its time for the locks: the check waits no longer.
    Say(Shown(userAsNamed.View()) +
        ": not read: other runs held its locks all the time a login "
        "waits.");
    return std::nullopt;
  }
  UserFileFacts users = ReadUserFile(state.UserFileName);
  Say(Shown(userAsNamed.View()) + ": " + FoundWhere(userAsNamed, state.UserFileName));
  Say("  " + std::to_string(users.Size) + " bytes, " + std::to_string(users.Records) + " users, " +
      std::to_string(users.AtMaxViews) + " of them at MaxViews, " + Views(users.Views) +
      " in all.");
  if (users.Size % kRecordSize != 0) {
    Say("  It ends in a fragment of " + std::to_string(users.Size % kRecordSize) +
        " bytes: logins of users stored before it count, the others end with 100, until it is "
        "cut to whole records or emptied with /R.");
    if (code == ExitCode::Nothing) code = IoError::ReadPastEnd;
  }
  SayStorage(state.UserFileName);
  for (const std::string& name : users.Duplicates) {
    Say("  " + name +
        " has more than one record: a search counts the first, an offset hint may name a later "
        "one (/R clears them).");
  }
  return users;
}

// With AutoReset, the news file's time against the user file's; true when
// the next login resets. A missing news file sets code to 2 when nothing
// else did.
bool ExplainNews(const PathText& userAsNamed, const std::optional<UserFileFacts>& users,
                 int& code) {
  RunState& state = State();
  if (!state.AutoReset) return false;
  const PathText newsAsNamed = state.NewsFileName;
  if (!FindFile(Host(), state.NewsFileName)) {
    Say("News file " + Shown(newsAsNamed.View()) + ": not found: logins end with 2.");
    if (code == ExitCode::Nothing) code = ExitCode::NewsFileMissing;
    return false;
  }
  OpenFile news(state.NewsFileName, OpenMode::ReadOnly, Links::Follow);
  std::int64_t moment = NewsMoment(news);
  news.Close();
  Say("News file " + Shown(newsAsNamed.View()) + ": " +
      FoundWhere(newsAsNamed, state.NewsFileName));
  Say("  saved " + InstantText(moment) +
      (users ? "; " + Shown(userAsNamed.View()) + " last changed " + InstantText(users->Modified)
             : std::string()));
  bool resets = users && NewerThan(moment, users->Modified);
  if (resets) {
    Say("  The news is newer: the next login empties the user file first.");
  } else if (users) {
    Say("  The news is not newer: no reset. (A news file copied with its old time, as by "
        "cp -p, is never newer.)");
  }
  return resets;
}

// The user's own count, as the file has it.
void ExplainUser(const std::optional<UserFileFacts>& users, bool resets) {
  const RunState& state = State();
  if (!state.UserNameGiven) return;
  std::string who = Shown(state.UserName.View());
  if (users && users->User) {
    Say(who + ": " + Views(users->User->Views) + (resets ? " (0 after the reset)." : "."));
  } else {
    Say(who + ": no record; a login adds one.");
  }
}

// What the files say, line by line; returns the status the check ends with
// when it has no login to ask (no user name).
int Explain(const std::optional<LoginOutcome>& login) {
  int code = ExplainConfig();
  ExplainDateWindow();
  const PathText userAsNamed = State().UserFileName;
  std::optional<UserFileFacts> users = ExplainUserFile(userAsNamed, login, code);
  bool resets = ExplainNews(userAsNamed, users, code);
  ExplainUser(users, resets);
  return login ? login->Code : code;
}

void SayOutcome(const std::optional<LoginOutcome>& login, int code) {
  RunState& state = State();
  if (!login) {
    Say("Give a user name to see what that user's login would do. Ends with " +
        std::to_string(code) + ".");
    return;
  }
  std::string who = Shown(state.UserName.View());
  if (code != ExitCode::Nothing && code != ExitCode::ShowNews && !login->LastLine.empty()) {
    Say("The login would stop with: " + ShownLine(login->LastLine));
  }
  Say("A login of " + who + " would end with " + std::to_string(code) +
      (code == ExitCode::ShowNews ? " (show the news)." : "."));
  if (state.Account.Empty()) {
    Say("The files were opened with this process's rights; as root, add --as and the user's "
        "account name to open them with the user's.");
  }
}

// Whether the user file is kept by an account of its own, and what keeps a
// directory that is closed in part from being protected.
void SayProtection() {
  RunState& state = State();
  PathText userFile = state.UserFileName;
  FindFile(Host(), userFile);
  Protection guard = Host().ProtectionOf(userFile.View());
  std::string name = Shown(state.UserFileName.View());
  if (guard.Protected()) {
    std::string keeper = Shown(guard.Account);
    Say("Protected: " + name + " is kept by the account " + keeper + " (number " +
        std::to_string(guard.AccountId) +
        "; it must have that number on every client), closed to everyone else; logins count only "
        "through the PAM hook, with its rights.");
    if (state.KeptFromCaller) {
      Say("  This account may not read it: users' own runs end with 5 and change nothing. Root's "
          "check (korvelin --check USER) reads it with " +
          keeper + "'s rights.");
    }
    return;
  }
  if (guard.Account.empty() || (!guard.DirectoryClosed && guard.FileClosed)) return;
  std::string keeper = Shown(guard.Account);
  if (!guard.DirectoryClosed) {
    Say("Not protected: " + name +
        " is closed to others, but its directory lets them read or "
        "write it.");
  } else if (!guard.FileOwned) {
    Say("Not protected: the directory is " + keeper + "'s and closed, but " + name + " is not " +
        keeper + "'s.");
  } else {
    Say("Not protected: the directory is " + keeper + "'s and closed, but others may use " + name +
        ".");
  }
}

}  // namespace

int CheckSetUp() {
  RunState& state = State();
  state.QuietMode = true;  // the check says everything itself
  Host().KeepNothing();
  Say("Korvelin --check: nothing is written.");
  if (!state.Account.Empty()) {
    Say("With the rights of the account " + Shown(state.Account.View()) + ".");
  }
  SayProtection();
  if (state.KeptFromCaller) {
    FlushOutputFailStop();
    return IoError::AccessDenied;
  }
  // The login's own answer first: the rest only explains it.
  std::optional<LoginOutcome> login;
  if (state.UserNameGiven) login = DecideAsLogin();
  int code = login ? login->Code : ExitCode::Nothing;
  try {
    code = Explain(login);
  } catch (const RunEnd&) {
    // A file the explanation could not read: the login's answer stands. A
    // check without a user ends with what stopped it.
    if (!login) throw;
    state.RuntimeErrorShown = false;
    Say("(The check could not read on; the login's answer stands.)");
  }
  SayOutcome(login, code);
  FlushOutputFailStop();
  return code;
}

}  // namespace korvelin
