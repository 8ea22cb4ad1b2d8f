#include "cmdline/commandline.h"

namespace korvelin {

CommandLine::CommandLine(std::string_view tail)
    : CommandLine(tail, CharSet{'\t', ' '}, CharSet{'"', '\''}, CharSet{'-', '/'}, '=') {}

CommandLine::CommandLine(std::string_view tail, const CharSet& separators,
                         const CharSet& quoteChars, const CharSet& optionPrefixes,
                         char valueSeparator)
    : tail_(tail),
      separators_(separators),
      quoteChars_(quoteChars),
      optionPrefixes_(optionPrefixes),
      valueSeparator_(valueSeparator) {
  items_.reserve(10);
  for (;;) {
    while (scanPos_ < tail_.Length() && separators_.Contains(tail_[scanPos_])) ++scanPos_;
    if (scanPos_ >= tail_.Length()) break;
    ReadToken();
  }
}

void CommandLine::ReadToken() {
  const std::size_t length = tail_.Length();
  const std::size_t start = scanPos_;
  std::size_t pos = start;
  if (quoteChars_.Contains(tail_[pos])) {
    const char quote = tail_[pos];
    // A doubled quote continues the token; a single closing quote ends it.
    do {
      ++pos;
      while (pos < length && tail_[pos] != quote) ++pos;
      ++pos;
    } while (pos < length && tail_[pos] == quote);
  } else {
    while (pos < length && !separators_.Contains(tail_[pos])) ++pos;
  }
  if (pos > length) pos = length;
  scanPos_ = static_cast<std::uint8_t>(pos);
  items_.push_back(BuildItem(tail_.View().substr(start, pos - start)));
}

CommandItem CommandLine::BuildItem(std::string_view raw) const {
  CommandItem item;
  item.IsOption = optionPrefixes_.Contains(raw.front());
  if (item.IsOption) {
    item.Name = raw.substr(1);
  } else {
    item.Name = raw;
    if (quoteChars_.Contains(raw.front())) {
      const char quote = raw.front();
      item.Quoted = true;
      item.Name.Erase(0);
      if (!item.Name.Empty() && item.Name.Back() == quote) item.Name.Cut(item.Name.Length() - 1);
      for (std::size_t i = 0; i + 1 < item.Name.Length(); ++i) {
        if (item.Name[i] == quote) item.Name.Erase(i);
      }
    }
  }
  std::size_t split = item.Name.View().find(valueSeparator_);
  if (split != std::string_view::npos) item.Name.Cut(split);
  return item;
}

bool CommandLine::Next(bool option) {
  for (;;) {
    ++cursor_;
    if (cursor_ == Count()) {
      cursor_ = -1;
      current_ = nullptr;
      return false;
    }
    const CommandItem& item = items_[static_cast<std::size_t>(cursor_)];
    if (item.IsOption == option) {
      current_ = &item;
      return true;
    }
  }
}

}  // namespace korvelin
