// The option table against the two pages that describe the options: the
// manual page's OPTIONS and docs/commands.md list each of ours, headed as
// the help heads it ("--to HOST"), and nothing the table lacks.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "option_table.h"

namespace qvg {
namespace {

std::string contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file) << path;
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The section from the line `begin` to the next line that starts with
// `next`.
std::string section(const std::string& text, const std::string& begin, const std::string& next) {
  const std::size_t start = text.find("\n" + begin + "\n");
  if (start == std::string::npos) return {};
  const std::size_t end = text.find("\n" + next, start + begin.size() + 2);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::set<std::string> table_headings() {
  std::set<std::string> headings;
  for (const OptionSpec& option : option_table()) {
    if (option.mode != OptionMode::qt) headings.insert(option_heading(option));
  }
  return headings;
}

// A .TP item's tag line as text. The alternating macros (.BI, .BR) join
// their arguments without a space, .B with one: `.BI \-\-to " HOST"` is
// "--to HOST", `.BR \-h ", " \-\-help` is "-h, --help".
std::string roff_text(const std::string& line) {
  std::vector<std::string> arguments;
  std::string argument;
  bool quoted = false;
  const std::size_t space = line.find(' ');
  for (std::size_t i = space == std::string::npos ? line.size() : space + 1; i <= line.size(); ++i) {
    if (i == line.size() || (line[i] == ' ' && !quoted)) {
      if (!argument.empty() || (i > 0 && line[i - 1] == '"')) arguments.push_back(argument);
      argument.clear();
    } else if (line[i] == '"') {
      quoted = !quoted;
    } else if (line.compare(i, 2, "\\-") == 0) {
      argument += '-';
      ++i;
    } else if (line.compare(i, 2, "\\f") == 0) {
      i += 2;  // a font change: \fI, \fR, \fB
    } else {
      argument += line[i];
    }
  }
  const std::string macro = line.substr(0, space);
  std::string text;
  for (const std::string& piece : arguments) text += (macro == ".B" && !text.empty() ? " " : "") + piece;
  return text;
}

TEST(OptionDocs, TheManualPageListsEachOptionOfTheTable) {
  const std::string options = section(contents(QVG_SOURCE_DIR "/packaging/qel_vardek_gate.1"), ".SH OPTIONS", ".SH ");
  ASSERT_FALSE(options.empty());
  std::set<std::string> listed;
  std::istringstream lines(options);
  for (std::string line, previous; std::getline(lines, line); previous = line) {
    if (previous == ".TP") listed.insert(roff_text(line));
  }
  EXPECT_EQ(listed, table_headings());
  // Qt's, which the manual names in words, are the table's too.
  for (const std::string qt : {"\\-platform", "\\-style"}) {
    EXPECT_NE(options.find(".BI " + qt + " \" NAME\""), std::string::npos) << qt;
  }
}

TEST(OptionDocs, TheCommandsPageListsEachOptionOfTheTable) {
  const std::string options = section(contents(QVG_SOURCE_DIR "/docs/commands.md"), "## Every option", "## ");
  ASSERT_FALSE(options.empty());
  std::set<std::string> listed;
  std::istringstream lines(options);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("- `", 0) != 0) continue;
    const std::size_t end = line.find('`', 3);
    if (end != std::string::npos) listed.insert(line.substr(3, end - 3));
  }
  EXPECT_EQ(listed, table_headings());
}

}  // namespace
}  // namespace qvg
