// A minimal Qt Widgets program with one window of the main window's size: what the toolkit
// alone costs in memory and CPU, to compare Quelmor against.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("floor");
    window.setFixedSize(419, 142);
    window.show();
    return app.exec();
}
