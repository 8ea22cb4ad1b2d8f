#pragma once
// Splits a raw command tail into parameters and options, once, at
// construction; then walks the parameters and the options separately.

#include <cstdint>
#include <string_view>
#include <vector>

#include "util/charset.h"
#include "util/shorttext.h"

namespace korvelin {

struct CommandItem {
  PathText Name;  // without prefix or quoting, cut before the first value separator
  bool IsOption = false;
  bool Quoted = false;
};

class CommandLine {
 public:
  // Blank and tab separate, " and ' quote, - and / introduce options, = ends a name.
  explicit CommandLine(std::string_view tail);
  CommandLine(std::string_view tail, const CharSet& separators, const CharSet& quoteChars,
              const CharSet& optionPrefixes, char valueSeparator);

  int Count() const { return static_cast<int>(items_.size()); }
  // Both walks share one cursor: finishing one restarts the other from the top.
  bool NextParameter() { return Next(false); }
  bool NextOption() { return Next(true); }
  const CommandItem* Current() const { return current_; }

 private:
  void ReadToken();
  CommandItem BuildItem(std::string_view raw) const;
  bool Next(bool option);

  std::vector<CommandItem> items_;
  PathText tail_;
  CharSet separators_;
  CharSet quoteChars_;
  CharSet optionPrefixes_;
  char valueSeparator_;
  std::uint8_t scanPos_ = 0;  // 0-based
  std::int16_t cursor_ = -1;
  const CommandItem* current_ = nullptr;
};

}  // namespace korvelin
