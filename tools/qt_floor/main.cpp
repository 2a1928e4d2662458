// A minimal Qt Widgets program with one window of the main window's size: what the toolkit
// alone costs in memory and CPU, to compare Quelmor against. With --text the window also has a
// menu bar and a line of text, so fonts and text rendering are loaded as in any window that
// shows words.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>

#include <cstring>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("floor");
    if (argc > 1 && std::strcmp(argv[1], "--text") == 0) {
        window.menuBar()->addMenu("File");
        window.setCentralWidget(new QLabel("Sensor 1  21.5 \u00b0C (min:20.0 max:23.0)"));
    }
    window.setFixedSize(419, 142);
    window.show();
    return app.exec();
}
