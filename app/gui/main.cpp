// Desktop program entry (windows to be written).
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle(QStringLiteral("青禾软件"));
    w.show();
    return app.exec();
}
