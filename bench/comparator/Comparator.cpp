// A standalone Qt Widgets window as bench/run.sh compares the program with. With --stamps, each
// tick of its 500 ms precise timer prints its CLOCK_MONOTONIC time (ns) on stdout.
#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <ctime>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool stamps = argc > 1 && std::strcmp(argv[1], "--stamps") == 0;
    QWidget window;
    window.setFixedSize(953, 529);
    QLabel line(QStringLiteral("Программа запущена"), &window);
    line.move(8, 8);
    window.show();
    QPixmap dot(22, 22);
    dot.fill(Qt::darkGreen);
    QSystemTrayIcon tray{QIcon(dot)};
    tray.show();
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&beat, &QTimer::timeout, [stamps] {
        if (stamps) {
            timespec t{};
            clock_gettime(CLOCK_MONOTONIC, &t);
            std::printf("%lld\n", t.tv_sec * 1000000000LL + t.tv_nsec);
            std::fflush(stdout);
        }
    });
    beat.start(500);
    return app.exec();
}
