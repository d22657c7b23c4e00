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
#include "dnd.h"
#include "gui_dispatcher.h"
#include "hand_over_server.h"
#include "headless_main.h"
#include "idle_pool_threads.h"
#include "launch_platform.h"
#include "program_identity.h"
#include "program_style.h"
#include "resources.h"
#include "running_copy.h"
#include "window_files.h"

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
  // The desktop entry's name: the Wayland app id. The X11 window class is
  // the application name, which the desktop entry's StartupWMClass repeats.
  QGuiApplication::setDesktopFileName(QStringLiteral("io.github.qelvardekgate.QelVardekGate"));
  QCoreApplication::setApplicationName(QStringLiteral("qel_vardek_gate"));

  // Listening at once, before the window is built, keeps a start that
  // comes a moment later from waiting; its message is read once the event
  // loop runs, after this start's own files. Qt's network part is loaded
  // only then, when a later start comes.
  std::unique_ptr<qvg::WindowFiles> files;
  std::unique_ptr<qvg::HandOverServer> server;
  if (start.role == qvg::StartRole::Role::running_copy) {
    server = std::make_unique<qvg::HandOverServer>([&files](std::vector<std::string> paths, std::string token) {
      if (files) files->handed_over(paths, token);
    });
    std::string why;
    if (server->listen(start.place->socket_path, &why)) {
      server->on_failure([&start](const std::string& failure) { qvg::report_not_listening(start, failure, stderr); });
    } else {
      server.reset();
      qvg::report_not_listening(start, why, stderr);
    }
  }

  // Decided once, for the whole program, before the window is built.
  const bool DND_AVAILABLE = qvg::platform_supports_dnd();
  qvg::select_program_style();
  qvg::end_idle_pool_threads_at_once();
  qvg::set_chakra_ttf_path(qvg::resource_path(QStringLiteral("ChakraPetch-Regular.ttf")));

  auto dispatcher = qvg::GuiDispatcher::create();
  std::unique_ptr<qvg::App> window;
  // With --to, every discovery run of the window pings that host instead.
  qvg::DiscoveryOptions discovery;
  discovery.named_host = command.to;
  try {
    window = std::make_unique<qvg::App>(dispatcher, discovery, DND_AVAILABLE);
  } catch (const qvg::RequiredPictureError& error) {
    const QString message =
        QStringLiteral("Cannot start: the picture %1 is missing or cannot be read.").arg(error.file());
    std::fprintf(stderr, "qel_vardek_gate: %s\n", message.toLocal8Bit().constData());
    // Only a desktop user sees a dialog; elsewhere it would wait for nobody.
    if (qvg::is_desktop_platform()) QMessageBox::critical(nullptr, QStringLiteral("QEL VARDEK GATE"), message);
    return 1;
  }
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
