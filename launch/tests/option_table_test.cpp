// The one reading of the arguments against the option table, which the
// window and the commands both check.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "case_name.h"
#include "option_table.h"

namespace qvg {
namespace {

using Strings = std::vector<std::string>;
using testing::PrintTo;

// A token written as a word: "FILE a.mp3", "UNKNOWN -x", "--to=HOST" for
// an option and its value as the table names it ("--to" with no value at
// the end: "--to=?"), joined values marked with "=" and the next argument's
// with " ".
std::string described(const OptionToken& token) {
  // Operands and unknown options have no entry in the table and are shown by their text. Just the
  // third kind goes on below, where token.option is followed without a check.
  switch (token.kind) {
    case OptionToken::Kind::operand:
      return "FILE " + token.text;
    case OptionToken::Kind::unknown_option:
      return "UNKNOWN " + token.text;
    case OptionToken::Kind::option:
      break;
  }
  // The table's name, not the one typed: "-h" comes out as "--help" and "--style" as "-style".
  std::string word(token.option->name);
  if (token.option->value == OptionValue::none) return word;
  // A value that may be left out is not missing, so "-qmljsdebugger" stands alone without "=?".
  if (token.option->value == OptionValue::optionally_after_equals && !token.value) return word;
  // Keeps a missing value apart from an empty one: "--to" at the end gives "--to=?", while "--to="
  // has the value "" and gives "--to=".
  if (!token.value) return word + "=?";
  return word + (token.value_joined ? "=" : " ") + *token.value;
}

struct TokenCase {
  const char* name;
  Strings arguments;
  // What described() gives for the tokens, in order. There can be fewer than arguments: "--to",
  // "h" is one token, and a "--" that ends the options is none.
  Strings tokens;
};

class ReadOptions : public ::testing::TestWithParam<TokenCase> {};

TEST_P(ReadOptions, GivesEachArgumentItsPlace) {
  const TokenCase& c = GetParam();
  Strings got;
  // Compared as a whole list, so a token too many, too few or out of order fails as well.
  for (const OptionToken& token : read_options(c.arguments)) got.push_back(described(token));
  EXPECT_EQ(got, c.tokens);
}

// An option that needs a value takes the next argument whatever it looks like, even "--": in
// {"--files-from", "--", "x"} it is the value, and x is a file. Elsewhere the first "--" ends the
// options and a second one is a file. A flag given a value, as in "--send=a", is unknown as a
// whole. Qt's options go with one dash or two, ours with two but for -h. Whether "=" is allowed
// differs among Qt's: "-style=windows" is read, "-platform=xcb" is not.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    ReadOptions,
    ::testing::Values(
        TokenCase{"nothing", {}, {}},
        TokenCase{"operands_and_a_lone_dash", {"a.mp3", "-", ""}, {"FILE a.mp3", "FILE -", "FILE "}},
        TokenCase{"flags", {"--send", "--json", "-h", "--help"}, {"--send", "--json", "--help", "--help"}},
        TokenCase{"value_next_or_after_equals",
                  {"--to", "h", "--files-from=l", "--to="},
                  {"--to h", "--files-from=l", "--to="}},
        TokenCase{"a_value_that_looks_like_an_option_is_a_value",
                  {"--to", "--find", "--files-from", "-"},
                  {"--to --find", "--files-from -"}},
        TokenCase{"value_missing_at_the_end", {"a", "--to"}, {"FILE a", "--to=?"}},
        TokenCase{"end_of_options", {"--", "--send", "-x", "--"}, {"FILE --send", "FILE -x", "FILE --"}},
        TokenCase{"an_option_after_its_value_position", {"--files-from", "--", "x"}, {"--files-from --", "FILE x"}},
        TokenCase{"unknown_and_flags_with_a_value",
                  {"--bogus", "-x", "--send=a", "--version=1", "-sync"},
                  {"UNKNOWN --bogus", "UNKNOWN -x", "UNKNOWN --send=a", "UNKNOWN --version=1", "UNKNOWN -sync"}},
        TokenCase{"qt_options_with_one_dash_or_two",
                  {"-platform", "xcb", "--style", "fusion", "-style=windows", "--reverse", "-qwindowtitle", "-t"},
                  {"-platform xcb", "-style fusion", "-style=windows", "-reverse", "-qwindowtitle -t"}},
        TokenCase{"qt_options_that_take_no_equals",
                  {"-platform=xcb", "-qmljsdebugger", "-qmljsdebugger=port:1"},
                  {"UNKNOWN -platform=xcb", "-qmljsdebugger", "-qmljsdebugger=port:1"}},
        TokenCase{"our_options_take_no_single_dash",
                  {"-to", "h", "-send"},
                  {"UNKNOWN -to", "FILE h", "UNKNOWN -send"}}),
    testing::CaseName());

// The shared rules, once for both modes.
struct RuleCase {
  const char* name;
  Strings arguments;
  // The whole wording is compared, so a change to a message has to be made here too.
  std::string fault;  // of the first token's value ("" none)
};

class SharedRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(SharedRules, SayWhatIsWrongWithTheValue) {
  const RuleCase& c = GetParam();
  const std::vector<OptionToken> tokens = read_options(c.arguments);
  // front() on an empty list would be undefined, so the test stops here.
  ASSERT_FALSE(tokens.empty());
  std::string to;
  // Operands and unknown options have a null option, so that is checked before its id. "--to" goes
  // through take_to(), which also judges the host; the others go through value_fault().
  const std::optional<std::string> fault = tokens.front().option != nullptr && tokens.front().option->id == OptionId::to
                                               ? take_to(tokens.front(), to)
                                               : value_fault(tokens.front());
  EXPECT_EQ(fault.value_or(""), c.fault);
}

// read_options() lets "--to" take "--find" as its value; it is refused here, by the rule. Joined
// with "=", a value that starts with a dash passes, and so does the lone "-" after "--files-from".
// Qt's options are checked less: a dash word and an empty value both pass, and just a missing one
// is a fault. The message names the option as typed, so it says '--platform' although the table
// has "-platform".
INSTANTIATE_TEST_SUITE_P(
    Cases,
    SharedRules,
    ::testing::Values(
        RuleCase{"a_host", {"--to", "vardek.lan"}, ""},
        RuleCase{"an_address", {"--to=192.168.1.5"}, ""},
        RuleCase{"missing", {"--to"}, "option '--to' needs a value"},
        RuleCase{"empty", {"--to="}, "option '--to' needs a value"},
        RuleCase{"empty_next", {"--to", ""}, "option '--to' needs a value"},
        RuleCase{"an_option", {"--to", "--find"}, "option '--to' needs a value, not '--find'"},
        RuleCase{"a_dash_word_after_equals_is_taken", {"--to=-x"}, ""},
        RuleCase{"ipv6", {"--to", "fe80::1"}, "option '--to' takes an IPv4 address or a host name, not 'fe80::1'"},
        RuleCase{"bracketed", {"--to=[::1]"}, "option '--to' takes an IPv4 address or a host name, not '[::1]'"},
        RuleCase{"port", {"--to", "h:5050"}, "option '--to' takes an IPv4 address or a host name, not 'h:5050'"},
        RuleCase{"url", {"--to", "http//h/"}, "option '--to' takes an IPv4 address or a host name, not 'http//h/'"},
        RuleCase{"space", {"--to", "a b"}, "option '--to' takes an IPv4 address or a host name, not 'a b'"},
        RuleCase{"list_from_standard_input", {"--files-from", "-"}, ""},
        RuleCase{"list_an_option", {"--files-from", "--json"}, "option '--files-from' needs a value, not '--json'"},
        RuleCase{"qt_takes_whatever_follows", {"--qwindowtitle", "-t"}, ""},
        RuleCase{"qt_missing", {"--platform"}, "option '--platform' needs a value"},
        RuleCase{"qt_takes_an_empty_value", {"-style="}, ""}),
    testing::CaseName());

TEST(SharedRules, ASecondToIsRefused) {
  const std::vector<OptionToken> tokens = read_options({"--to", "a", "--to=b"});
  // Reading does not refuse the second "--to"; both come out as tokens, and the fault is found
  // when they are taken.
  ASSERT_EQ(tokens.size(), 2u);
  std::string to;
  EXPECT_EQ(take_to(tokens[0], to), std::nullopt);
  // The same string is passed to both calls. The second must report the fault and leave the first
  // host in it.
  EXPECT_EQ(take_to(tokens[1], to), "option '--to' given twice");
  EXPECT_EQ(to, "a");
}

TEST(SharedRules, TheFirstOfHelpAndVersionWinsWhereverItStands) {
  // The faults before it, an unknown option and an empty host, do not stand in the way: --version
  // is still found, and wins over the --help after it.
  EXPECT_EQ(help_or_version(read_options({"--bogus", "--to=", "--version", "--help"})), OptionId::version);
  EXPECT_EQ(help_or_version(read_options({"--send", "a", "-h"})), OptionId::help);
  // A value or an operand is neither.
  EXPECT_EQ(help_or_version(read_options({"--to", "--help", "--", "--version"})), std::nullopt);
}

TEST(OptionTable, EachOptionOnceAndEveryOneOfOursInTheHelp) {
  std::set<std::string> names;
  const std::string help = options_help_text();
  for (const OptionSpec& option : option_table()) {
    // insert() gives false in second when the name was there already, which is how a double entry
    // shows.
    EXPECT_TRUE(names.insert(std::string(option.name)).second) << option.name;
    // Qt's options need not be in the help, but their names have been checked above for doubles.
    if (option.mode == OptionMode::qt) continue;
    // The two spaces on both sides make the heading match as a whole column, as in "  --to HOST
    // ", and not as the start of a longer one or inside a description.
    EXPECT_NE(help.find("  " + option_heading(option) + "  "), std::string::npos) << option_heading(option);
  }
}

TEST(OptionTable, TheHelpFitsEightyColumns) {
  const std::string help = options_help_text();
  std::size_t start = 0;
  // The condition finds the next line break and the step goes just past it, so end - start is the
  // line's length in bytes without the break. A line of 80 is still allowed.
  for (std::size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
  }
  // The loop does not measure text after the last line break. This check fails if there is any, so
  // no line goes unmeasured.
  EXPECT_EQ(start, help.size()) << "the help ends with a line break";
}

}  // namespace
}  // namespace qvg
