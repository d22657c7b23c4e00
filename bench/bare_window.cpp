// The windows the start-up benchmark measures the program against, built
// with the same tree and flags: with --text, a window of the same size showing
// one line in the program's font (the yardstick: fontconfig, FreeType and
// HarfBuzz are a floor for any window with text), and without it the bare
// window, Qt's own floor, so the font machinery's cost shows apart.
#include <cstring>

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QWidget>

#include "identity.h"

int main(int argc, char** argv) {
  const bool with_text = argc > 1 && std::strcmp(argv[1], "--text") == 0;
  QApplication qt(argc, argv);
  QWidget window;
  window.setObjectName(QStringLiteral("bare_window"));
  window.setWindowTitle(QStringLiteral("bare"));
  window.resize(980, 640);
  if (with_text) {
    const int id = QFontDatabase::addApplicationFont(QCoreApplication::applicationDirPath() + QDir::separator() +
                                                     QStringLiteral("ChakraPetch-Regular.ttf"));
    auto* label = new QLabel(QString::fromUtf8(qvg::PROGRAM_TITLE), &window);
    label->setTextFormat(Qt::PlainText);
    if (id >= 0) label->setFont(QFont(QFontDatabase::applicationFontFamilies(id).value(0), 9));
    label->move(40, 6);
  }
  window.show();
  return qt.exec();
}
