// The peer of the editor's start-up time: the least a Qt Widgets program does to show a main
// window and render it, timed the same way as `mdrv-editor --screenshot`.
//
//   bench_minimal_window OUT.png
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_minimal_window OUT.png\n");
        return 2;
    }
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("Параметры драйвера модема")));
    window.resize(734, 530);
    window.show();
    int status = 0;
    QTimer::singleShot(0, &window, [&] {
        status = window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
        window.close();
    });
    const int loop = QApplication::exec();
    return status != 0 ? status : loop;
}
