// Saves what the screen of $DISPLAY shows, or a part of it, into a picture
// file of the format its name ends in (.png to look at, .ppm for a test to
// read the pixels): the tests' eye on the helper's windows under a virtual X
// server.
#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <iostream>

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  const QStringList args = application.arguments();
  if (args.size() != 2 && args.size() != 6) {
    std::cerr << "Usage: helper_screengrab FILE.png|FILE.ppm [X Y WIDTH HEIGHT]\n";
    return 2;
  }
  QScreen* screen = QGuiApplication::primaryScreen();
  const QPixmap picture = args.size() == 2 ? screen->grabWindow(0)
                                           : screen->grabWindow(0, args[2].toInt(), args[3].toInt(),
                                                                args[4].toInt(), args[5].toInt());
  return picture.save(args[1]) ? 0 : 1;
}
