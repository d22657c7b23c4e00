/*
 * Turns a start's arguments into tokens, checks the values some of them carry, and writes the
 * help, all from one constant table of options. read_options walks the arguments once and hands
 * whatever looks like an option to read_one, which finds its entry and may consume the argument
 * after it as a value. Reading refuses nothing: an unknown option or a missing value stays in its
 * token, and value_fault and take_to put faults into words afterwards. The other queries only look
 * through the finished tokens, so they rely on read_options having run first.
 */
#include "option_table.h"

#include <algorithm>

#include "identity.h"

namespace qvg {

namespace {

using Id = OptionId;
using Mode = OptionMode;
using Value = OptionValue;

// In the help's order: the commands, then what both take. Qt's own last:
// the help names a few of them in words.
constexpr OptionSpec OPTIONS[] = {
    {.id = Id::send,
     .name = "--send",
     .mode = Mode::commands,
     .argument_name = "FILE...",
     .help = "send the regular files, one after another, then exit"},
    {.id = Id::files_from,
     .name = "--files-from",
     .value = Value::after_equals_or_next,
     .mode = Mode::commands,
     .argument_name = "LIST",
     .help = "send the paths in LIST, one a line (-: standard input)"},
    {.id = Id::null_separated,
     .name = "--null",
     .mode = Mode::commands,
     .help = "the paths in LIST end with a NUL byte, not a line break"},
    {.id = Id::find, .name = "--find", .mode = Mode::commands, .help = "print VARDEK's address and exit"},
    {.id = Id::update, .name = "--update", .mode = Mode::commands, .help = "send VARDEK the update command"},
    {.id = Id::restart, .name = "--restart", .mode = Mode::commands, .help = "send VARDEK the restart command"},
    {.id = Id::json,
     .name = "--json",
     .mode = Mode::commands,
     .help = "one JSON object a line on standard output per event"},
    {.id = Id::to,
     .name = "--to",
     .value = Value::after_equals_or_next,
     .mode = Mode::both,
     .argument_name = "HOST",
     .help = "look for VARDEK only at HOST (an IPv4 address or a host\n"
             "name), with or without a window: no broadcast"},
    {.id = Id::help, .name = "--help", .short_name = "-h", .mode = Mode::both, .help = "show this help and exit"},
    {.id = Id::version, .name = "--version", .mode = Mode::both, .help = "show the version and exit"},
    {.id = Id::end_of_options,
     .name = "--",
     .mode = Mode::both,
     .help = "end the options: every argument after it is a FILE"},
    // Qt's own, which the window hands on as they were written.
    {.name = "-platform", .value = Value::next, .argument_name = "NAME"},
    {.name = "-platformpluginpath", .value = Value::next, .argument_name = "PATH"},
    {.name = "-platformtheme", .value = Value::next, .argument_name = "NAME"},
    {.name = "-plugin", .value = Value::next, .argument_name = "NAME"},
    {.name = "-qwindowgeometry", .value = Value::next, .argument_name = "GEOMETRY"},
    {.name = "-qwindowicon", .value = Value::next, .argument_name = "FILE"},
    {.name = "-qwindowtitle", .value = Value::next, .argument_name = "TITLE"},
    {.name = "-session", .value = Value::next, .argument_name = "ID"},
    {.name = "-style", .value = Value::after_equals_or_next, .argument_name = "NAME"},
    {.name = "-stylesheet", .value = Value::after_equals_or_next, .argument_name = "FILE"},
    // X11's; on other platforms Qt simply leaves them alone.
    {.name = "-display", .value = Value::next, .argument_name = "DISPLAY"},
    {.name = "-geometry", .value = Value::next, .argument_name = "GEOMETRY"},
    {.name = "-name", .value = Value::next, .argument_name = "NAME"},
    {.name = "-title", .value = Value::next, .argument_name = "TITLE"},
    {.name = "-icon", .value = Value::next, .argument_name = "FILE"},
    {.name = "-visual", .value = Value::next, .argument_name = "VISUAL"},
    {.name = "-reverse"},
    {.name = "-widgetcount"},
    {.name = "-testability"},
    {.name = "-nograb"},
    {.name = "-dograb"},
    {.name = "-qmljsdebugger", .value = Value::optionally_after_equals},
};

// Where the help's words begin, after the option's heading.
constexpr std::size_t HELP_COLUMN = 25;

// Qt reads "--platform" as "-platform".
std::string_view as_qt_reads_it(std::string_view name) {
  // Drops one dash of two, so "--style" and "-style" both become "-style"; a single dash stays as
  // it is.
  if (name.substr(0, 2) == "--") name.remove_prefix(1);
  return name;
}

// Finds the entry for a bare name, without any "=value", or null. Qt's options match with one dash
// or two, the program's own only as spelled in the table or by their short name: "-send" is not
// "--send".
const OptionSpec* option_named(std::string_view name) {
  for (const OptionSpec& option : OPTIONS) {
    // "--" has its entry for the help alone; read_options deals with it before any lookup.
    if (option.id == Id::end_of_options) continue;
    if (option.mode == Mode::qt ? as_qt_reads_it(name) == option.name
                                : name == option.name || (!option.short_name.empty() && name == option.short_name)) {
      return &option;
    }
  }
  return nullptr;
}

// Reads the option at i, which must be a valid index. When the value is the next argument, i is
// left on that value, so the caller's own ++i goes on behind it.
OptionToken read_one(const std::vector<std::string>& arguments, std::size_t& i) {
  OptionToken token;
  token.text = arguments[i];
  // A view into the token's own text, which must therefore stay unchanged until the function
  // returns.
  const std::string_view argument = token.text;
  if (const OptionSpec* option = option_named(argument)) {
    token.kind = OptionToken::Kind::option;
    token.option = option;
    // The next argument is taken whatever it looks like, even "--" or another option: "--to
    // --json" makes one token with the value "--json", which value_fault judges later. As the last
    // argument the option gets no value. One whose value may only follow "=" takes nothing here.
    if (option->value == Value::next || option->value == Value::after_equals_or_next) {
      token.value = i + 1 < arguments.size() ? std::optional(arguments[++i]) : std::nullopt;
    }
    return token;
  }
  // Only the first "=" separates, so "--to=a=b" has the value "a=b", and "--to=" has an empty
  // value rather than none.
  const std::size_t equals = argument.find('=');
  if (equals != std::string_view::npos) {
    const OptionSpec* option = option_named(argument.substr(0, equals));
    // An option that takes no value, or takes it only from the next argument, is not accepted in
    // this form: "--json=1" and "-platform=x" end as unknown options.
    if (option != nullptr &&
        (option->value == Value::after_equals_or_next || option->value == Value::optionally_after_equals)) {
      token.kind = OptionToken::Kind::option;
      token.option = option;
      token.value = std::string(argument.substr(equals + 1));
      token.value_joined = true;
      return token;
    }
  }
  token.kind = OptionToken::Kind::unknown_option;
  return token;
}

// The empty argument and "-" alone count as operands, while "-x" does not; a file of that name has
// to come after "--" or be written "./-x".
bool is_operand(std::string_view argument) { return argument.size() < 2 || argument.front() != '-'; }

// Refuses by single characters only and does not check that the name is well formed. An empty host
// would pass, so take_to has value_fault refuse that first.
bool names_a_host(std::string_view host) {
  // An IPv6 address, a port, a URL or a path: none is what the discovery
  // can ping, and the resolver's words for them say nothing to a user.
  for (const char c : host) {
    // Without the cast, the bytes of a non-ASCII name would be negative where char is signed, and
    // be refused as if they were control characters.
    if (c == ':' || c == '/' || c == '@' || c == '[' || c == ']' || static_cast<unsigned char>(c) <= ' ') {
      return false;
    }
  }
  return true;
}

}  // namespace

// The table is constant and lives as long as the program, so the span and pointers to its entries
// stay valid.
std::span<const OptionSpec> option_table() { return OPTIONS; }

// Gives for example "-h, --help" or "--files-from LIST".
std::string option_heading(const OptionSpec& option) {
  std::string heading;
  if (!option.short_name.empty()) heading = std::string(option.short_name) + ", ";
  heading += option.name;
  if (!option.argument_name.empty()) heading += " " + std::string(option.argument_name);
  return heading;
}

// Keeps the order of the arguments and a token for each repeated option. The first "--" in an
// option's place leaves no token; after it everything is an operand, a second "--" included.
std::vector<OptionToken> read_options(const std::vector<std::string>& arguments) {
  std::vector<OptionToken> tokens;
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (options_ended || is_operand(arguments[i])) {
      OptionToken operand;
      operand.text = arguments[i];
      tokens.push_back(std::move(operand));
    } else if (arguments[i] == "--") {
      options_ended = true;
    } else {
      tokens.push_back(read_one(arguments, i));
    }
  }
  return tokens;
}

// Options for both modes, such as "--to", don't decide it, nor does a "--send" that was read as a
// value or stands after "--".
bool wants_commands(const std::vector<OptionToken>& tokens) {
  for (const OptionToken& token : tokens) {
    if (token.option != nullptr && token.option->mode == Mode::commands) return true;
  }
  return false;
}

// The first of the two wins: "--version --help" gives version. Faults in other tokens play no
// part.
std::optional<OptionId> help_or_version(const std::vector<OptionToken>& tokens) {
  for (const OptionToken& token : tokens) {
    if (token.option != nullptr && (token.option->id == Id::help || token.option->id == Id::version)) {
      return token.option->id;
    }
  }
  return std::nullopt;
}

// Gives the fault's text, or none when the value is fit or the token needs none; operands and
// unknown options pass, as they have no entry.
std::optional<std::string> value_fault(const OptionToken& token) {
  if (token.option == nullptr || token.option->value == Value::none) return std::nullopt;
  if (token.option->value == Value::optionally_after_equals) return std::nullopt;
  // Qt's options are named as they were typed, since one dash or two will do; the program's own by
  // their table name.
  const std::string name(token.option->mode == Mode::qt ? token.text.substr(0, token.text.find('='))
                                                        : token.option->name);
  if (!token.value) return "option '" + name + "' needs a value";
  // Qt takes the next argument whatever it is, an empty one too.
  if (token.option->mode == Mode::qt) return std::nullopt;
  if (token.value->empty()) return "option '" + name + "' needs a value";
  // Ours refuse one that looks like an option, "-" (standard input) aside.
  if (!token.value_joined && !is_operand(*token.value)) {
    // "--to --json" ends here, as a forgotten value is likelier than a host of that name;
    // "--to=--json" gets past this test because the "=" leaves no doubt.
    return "option '" + name + "' needs a value, not '" + *token.value + "'";
  }
  return std::nullopt;
}

// Expects a "--to" token and an empty `to` before the first one. Since an empty value is refused
// first, a non-empty `to` is enough to show that the option was given before. On a fault `to`
// keeps what it had.
std::optional<std::string> take_to(const OptionToken& token, std::string& to) {
  if (std::optional<std::string> fault = value_fault(token)) return fault;
  if (!to.empty()) return std::string("option '--to' given twice");
  // The value is there to be read: value_fault has already returned for a missing one.
  if (!names_a_host(*token.value)) {
    return "option '--to' takes an IPv4 address or a host name, not '" + *token.value + "'";
  }
  to = *token.value;
  return std::nullopt;
}

// The option lists come from the table, so a new entry for commands or for both shows up by
// itself; entries in Qt's mode are not listed, and the text around the lists is fixed.
std::string options_help_text() {
  const auto lines_of = [](Mode mode) {
    std::string lines;
    for (const OptionSpec& option : OPTIONS) {
      if (option.mode != mode) continue;
      // Six spaces are as wide as "  -h, ", so the long names line up with or without a short one.
      std::string line = option.short_name.empty() ? "      " : "  ";
      line += option_heading(option);
      // Pads to the help's column but keeps at least one space: "      --files-from LIST" is 23
      // characters and grows to 25, while a heading of 25 would grow to 26. The size never
      // shrinks, so no heading is cut.
      line.resize(std::max(HELP_COLUMN, line.size() + 1), ' ');
      for (const char c : option.help) {
        line += c;
        // Further lines of an option's help are indented to the same column, as with the two lines
        // of "--to".
        if (c == '\n') line += std::string(HELP_COLUMN, ' ');
      }
      lines += line + "\n";
    }
    return lines;
  };
  return "Usage: " + std::string(PROGRAM_NAME) +
         " [OPTION]... [FILE]...\n"
         "Send audio and video files to the VARDEK media appliance on the local network.\n"
         "\n"
         "Each FILE, a path or a file:// URL, is sent to VARDEK as if it had been dropped\n"
         "on the window, as soon as VARDEK is found online; folders are skipped. When the\n"
         "program is already running, the files go to the window already open, which\n"
         "comes to the front, and this start ends at once.\n"
         "\n"
         "Without a window, for a terminal or a script (no display needed):\n" +
         lines_of(Mode::commands) +
         "Exit status: 0 all done, 1 a file or the command failed, 2 usage,\n"
         "3 VARDEK not found, 130 interrupted.\n"
         "\n" +
         lines_of(Mode::both) +
         "\n"
         "Qt's own options, such as -platform NAME, -style NAME or -reverse, are taken\n"
         "as well.\n";
}

}  // namespace qvg
