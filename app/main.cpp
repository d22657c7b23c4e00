// The entry point: decide on drag and drop, build the window, run it.

#include <cstdio>
#include <memory>

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>

#include "app.h"
#include "dnd.h"
#include "gui_dispatcher.h"
#include "program_style.h"
#include "resources.h"

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  // Decided once, for the whole program, before the window is built.
  const bool DND_AVAILABLE = qvg::platform_supports_dnd();
  qvg::select_program_style();
  qvg::set_chakra_ttf_path(qvg::resource_path(QStringLiteral("ChakraPetch-Regular.ttf")));

  auto dispatcher = qvg::GuiDispatcher::create();
  std::unique_ptr<qvg::App> window;
  try {
    window = std::make_unique<qvg::App>(dispatcher, qvg::DiscoveryOptions{}, DND_AVAILABLE);
  } catch (const qvg::RequiredPictureError& error) {
    const QString message = QStringLiteral("Cannot start: the picture %1 is missing or cannot be read.")
                                .arg(error.file());
    std::fprintf(stderr, "qel_vardek_gate: %s\n", message.toLocal8Bit().constData());
    // Only a desktop user sees a dialog; elsewhere it would wait for nobody.
    if (qvg::is_desktop_platform()) QMessageBox::critical(nullptr, QStringLiteral("QEL VARDEK GATE"), message);
    return 1;
  }
  window->show();
  const int status = qt.exec();
  dispatcher->close();
  window.reset();
  return status;
}
