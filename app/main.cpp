// The entry point: read the command line, hand the files to a copy already
// running or become that copy, decide on drag and drop, build the window,
// run it.

#include <cstdio>
#include <memory>

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>

#include "app.h"
#include "cli_command.h"
#include "command_line.h"
#include "desktop_link.h"
#include "diagnostic.h"
#include "dnd.h"
#include "gui_dispatcher.h"
#include "hand_over_server.h"
#include "headless_main.h"
#include "identity.h"
#include "idle_pool_threads.h"
#include "launch_platform.h"
#include "program_identity.h"
#include "program_style.h"
#include "resources.h"
#include "running_copy.h"
#include "window_files.h"

namespace {

// The program's names for the desktop, once the application object exists:
// the desktop entry's name is the Wayland app id; the X11 window class is
// the application name, which the desktop entry's StartupWMClass repeats.
void name_for_the_desktop() {
  QGuiApplication::setDesktopFileName(QString::fromUtf8(qvg::APP_ID));
  QCoreApplication::setApplicationName(QString::fromUtf8(qvg::PROGRAM_NAME));
}

// Listening at once, before the window is built, keeps a start that comes a
// moment later from waiting; its message is read once the event loop runs,
// after this start's own files. Qt's network part is loaded only then, when
// a later start comes. None unless this start is the running copy, or when
// it can't listen (which `start` is told, and the user).
std::unique_ptr<qvg::HandOverServer> listen_for_later_starts(qvg::StartRole& start,
                                                             const std::unique_ptr<qvg::WindowFiles>& files) {
  if (start.role != qvg::StartRole::Role::running_copy) return nullptr;
  auto server = std::make_unique<qvg::HandOverServer>([&files](std::vector<std::string> paths, std::string token) {
    if (files) files->handed_over(paths, token);
  });
  std::string why;
  if (!server->listen(start.place->socket_path, &why)) {
    qvg::report_not_listening(start, why, stderr);
    return nullptr;
  }
  server->on_failure([&start](const std::string& failure) { qvg::report_not_listening(start, failure, stderr); });
  return server;
}

// What is decided once for the whole program before the window is built;
// whether files can be dropped onto it.
bool prepare_the_program() {
  const bool dnd_available = qvg::platform_supports_dnd();
  qvg::select_program_style();
  qvg::end_idle_pool_threads_at_once();
  qvg::set_chakra_ttf_path(qvg::resource_path(QStringLiteral("ChakraPetch-Regular.ttf")));
  return dnd_available;
}

// The window, with every discovery run pinging `named_host` when one is
// given; none when a required picture is missing, which is said on standard
// error and, to a desktop user, in a dialog.
std::unique_ptr<qvg::App> build_window(const std::shared_ptr<qvg::GuiDispatcher>& dispatcher,
                                       const std::string& named_host,
                                       bool dnd_available) {
  qvg::DiscoveryOptions discovery;
  discovery.named_host = named_host;
  try {
    return std::make_unique<qvg::App>(dispatcher, discovery, dnd_available);
  } catch (const qvg::RequiredPictureError& error) {
    const QString message =
        QStringLiteral("Cannot start: the picture %1 is missing or cannot be read.").arg(error.file());
    qvg::print_diagnostic(message.toStdString());
    // Only a desktop user sees a dialog; elsewhere it would wait for nobody.
    if (qvg::is_desktop_platform()) QMessageBox::critical(nullptr, QString::fromUtf8(qvg::PROGRAM_TITLE), message);
    return nullptr;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // All of this before the application object: a wrong option or a later
  // start ends without touching the display or the network.
  const std::vector<std::string> arguments = qvg::arguments_of(argc, argv);
  // A command without a window ends here, before anything of Qt's exists:
  // no display, no lock, no hand-over.
  const std::vector<qvg::OptionToken> tokens = qvg::read_options(arguments);
  if (qvg::wants_commands(tokens)) {
    return qvg::cli::run_without_window(tokens, {qvg::help_text(), qvg::version_text(), qvg::usage_hint()});
  }
  const qvg::CommandLine command = qvg::parse_command_line(tokens, qvg::current_folder());
  if (const std::optional<int> status = qvg::answer_without_window(command, stdout, stderr)) return *status;
  qvg::StartRole start = qvg::choose_role(qvg::running_copy_place(), command.files, qvg::launcher_activation_token());
  if (const std::optional<int> status = qvg::later_start_status(start, stderr)) return *status;

  // Qt would abort with its own words for a missing platform plugin; a
  // start that handed its files over has needed no display.
  if (qvg::window_lacks_display(command, qvg::display_environment())) {
    std::fputs(qvg::no_display_line().c_str(), stderr);
    return 1;
  }

  qvg::set_program_identity();
  // Qt parses only its own options; the files never reach it.
  qvg::QtArguments qt_arguments(argc > 0 ? argv[0] : nullptr, command.qt_arguments);
  QApplication qt(qt_arguments.argc(), qt_arguments.argv());
  name_for_the_desktop();

  std::unique_ptr<qvg::WindowFiles> files;
  std::unique_ptr<qvg::HandOverServer> server = listen_for_later_starts(start, files);
  const bool dnd_available = prepare_the_program();
  auto dispatcher = qvg::GuiDispatcher::create();
  std::unique_ptr<qvg::App> window = build_window(dispatcher, command.to, dnd_available);
  if (!window) return 1;
  // Tells the desktop of the send tab's runs: the launcher entry's progress,
  // and a word when one ends while the window is not the active one. Before
  // any file arrives, so that it follows every run from its start.
  const qvg::DesktopLink notices(window.get(), window->send_tab(), dispatcher);
  files = std::make_unique<qvg::WindowFiles>(*window, *window->send_tab());
  window->set_outcome_listener([&files](bool online) {
    if (files) files->outcome(online);
  });
  files->arrive(command.files);
  window->show();
  const int status = qt.exec();
  // No later start is taken in once the window has gone.
  server.reset();
  dispatcher->close();
  files.reset();
  window.reset();
  return status;
}
