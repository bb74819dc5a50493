// Entry point of Tolvane.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolvane"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tolvane"));
    window.resize(1024, 700);
    window.show();
    return app.exec();
}
