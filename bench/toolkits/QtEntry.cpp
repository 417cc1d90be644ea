// tvx-qt-entry: a Qt 5 window holding one line edit, the Qt column of the keystroke benchmark
// (bench/startup/desktop_bench.py). The caret does not blink, so that every change on the
// screen after a key is that key's.
#include <QApplication>
#include <QLineEdit>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setCursorFlashTime(0);
  QLineEdit edit;
  edit.setWindowTitle("Qt entry");
  edit.resize(300, 40);
  edit.show();
  edit.setFocus();
  return QApplication::exec();
}
