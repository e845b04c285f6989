// The baseline for bench/startup: the least a Qt program must do to put a frameless,
// always-on-top window of the panel's size on screen.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    window.setGeometry(screen.width() - 58, 40, 440, std::max(760, screen.height() - 90));
    window.show();
    return QApplication::exec();
}
