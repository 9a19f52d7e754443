// A standalone Qt Widgets window as bench/run.sh compares the program with. With --feed, each
// tick of its 500 ms precise timer writes one heartbeat to the first hidraw node it finds (the
// emulated watchdog under hangguard-sim), so the device stamps both programs' ticks alike.
#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>

namespace {
int OpenFirstHidraw() {
    DIR* dir = opendir("/sys/class/hidraw");
    int fd = -1;
    while (dir != nullptr && fd < 0) {
        const dirent* e = readdir(dir);
        if (e == nullptr) {
            break;
        }
        if (std::strncmp(e->d_name, "hidraw", 6) == 0) {
            fd = open((std::string("/dev/") + e->d_name).c_str(), O_RDWR | O_CLOEXEC);
        }
    }
    if (dir != nullptr) {
        closedir(dir);
    }
    return fd;
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int device = argc > 1 && std::strcmp(argv[1], "--feed") == 0 ? OpenFirstHidraw() : -1;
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
    QObject::connect(&beat, &QTimer::timeout, [device] {
        if (device >= 0) {
            const time_t now = time(nullptr);
            tm local{};
            localtime_r(&now, &local);
            unsigned char report[65] = {0, 19, 47, 0, 0, static_cast<unsigned char>(local.tm_year - 100),
                                        static_cast<unsigned char>(local.tm_mon + 1),
                                        static_cast<unsigned char>(local.tm_mday),
                                        static_cast<unsigned char>(local.tm_hour),
                                        static_cast<unsigned char>(local.tm_min)};
            (void)!write(device, report, sizeof report);
        }
    });
    beat.start(500);
    return app.exec();
}
