// The floor the start-up benchmark measures the program against: a bare Qt
// window of the same size, built with the same tree and flags.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  QWidget window;
  window.setObjectName(QStringLiteral("bare_window"));
  window.setWindowTitle(QStringLiteral("bare"));
  window.resize(980, 640);
  window.show();
  return qt.exec();
}
