#include "cmdline/commandline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvelin {
namespace {

struct Item {
  std::string name;
  bool isOption, quoted;
  bool operator==(const Item&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Item& i) {
  return out << "{name=" << i.name << " option=" << i.isOption << " quoted=" << i.quoted << "}";
}

// Every item in command-line order, read through the two walks.
std::vector<Item> ItemsOf(std::string_view tail) {
  CommandLine line(tail);
  std::vector<Item> items;
  auto take = [&] {
    const CommandItem* c = line.Current();
    items.push_back({c->Name.Str(), c->IsOption, c->Quoted});
  };
  while (line.NextParameter()) take();
  while (line.NextOption()) take();
  return items;
}

struct TokenCase {
  const char* tail;
  std::vector<Item> items;  // parameters first, then options, each in order
};

TEST(CommandLine, SplitsTokensWithQuotesPrefixesAndValues) {
  const TokenCase cases[] = {
      {"", {}},
      {" \t  ", {}},
      {"jsmith", {{"jsmith", false, false}}},
      {"  jsmith\t/q ", {{"jsmith", false, false}, {"q", true, false}}},
      {"/L/Q", {{"L/Q", true, false}}},
      {"-x=5", {{"x", true, false}}},
      // What follows the = is dropped up to the token's end, never beyond it.
      {"-x=5 jsmith", {{"jsmith", false, false}, {"x", true, false}}},
      {"name=value", {{"name", false, false}}},
      {"\"a\"\"b\"", {{"a\"b", false, true}}},
      {"\"\"", {{"", false, true}}},
      {"'john smith'", {{"john smith", false, true}}},
      {"'it\"s'", {{"it\"s", false, true}}},
      {"\"ab\"cd", {{"ab", false, true}, {"cd", false, false}}},
      {"\"open end", {{"open end", false, true}}},
      {"\"a b=c d\"", {{"a b", false, true}}},
      {"\"/x\"", {{"/x", false, true}}},
      {"a\"b", {{"a\"b", false, false}}},
      {"/", {{"", true, false}}},
      {"-=v", {{"", true, false}}},
      {"=x", {{"", false, false}}},
      {"'x\" y", {{"x\" y", false, true}}},
  };
  for (const TokenCase& c : cases) {
    EXPECT_EQ(ItemsOf(c.tail), c.items) << "tail: " << c.tail;
    EXPECT_EQ(CommandLine(c.tail).Count(), static_cast<int>(c.items.size())) << c.tail;
  }
}

TEST(CommandLine, BothWalksShareOneCursor) {
  CommandLine line("a /x b /y");
  ASSERT_TRUE(line.NextParameter());
  EXPECT_EQ(line.Current()->Name, "a");
  ASSERT_TRUE(line.NextOption());  // continues after a
  EXPECT_EQ(line.Current()->Name, "x");
  ASSERT_TRUE(line.NextParameter());
  EXPECT_EQ(line.Current()->Name, "b");
  EXPECT_FALSE(line.NextParameter());  // runs to the end and resets the cursor
  EXPECT_EQ(line.Current(), nullptr);
  ASSERT_TRUE(line.NextOption());  // starts again from the first item
  EXPECT_EQ(line.Current()->Name, "x");
}

TEST(CommandLine, EmptyTailAnswersFalseAtOnce) {
  CommandLine line("   ");
  EXPECT_EQ(line.Count(), 0);
  EXPECT_FALSE(line.NextParameter());
  EXPECT_FALSE(line.NextOption());
}

TEST(CommandLine, ExplicitConfigurationChangesTheSets) {
  CommandLine line("+a;b:c", CharSet{';'}, CharSet{}, CharSet{'+'}, ':');
  ASSERT_EQ(line.Count(), 2);
  ASSERT_TRUE(line.NextOption());
  EXPECT_EQ(line.Current()->Name, "a");
  ASSERT_TRUE(line.NextParameter());
  EXPECT_EQ(line.Current()->Name, "b");
}

}  // namespace
}  // namespace korvelin
