// Stands in for Inkscape in tests: a top-level X11 window titled "Inkscape" with the file's
// name. Closed through the window manager's delete request, it writes a new picture into
// the file (a rectangle with the id "stub-edited") and ends. Its arguments go to the file
// named by ULV_STUB_LOG, one a line, followed by GDK_BACKEND.

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

namespace {
class StubWindow : public QWidget {
public:
    explicit StubWindow(QString file) : m_file(std::move(file))
    {
        setWindowTitle(QStringLiteral("%1 - Inkscape").arg(QFileInfo(m_file).fileName()));
        resize(400, 300);
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        QFile f(m_file);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">"
                    "<rect id=\"stub-edited\" x=\"10\" y=\"10\" width=\"50\" height=\"50\" fill=\"red\"/></svg>");
        event->accept();
    }

private:
    QString m_file;
};
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QFile log(qEnvironmentVariable("ULV_STUB_LOG"));
    if (log.open(QIODevice::WriteOnly | QIODevice::Truncate))
        log.write(
            (args.join(QLatin1Char('\n')) + QLatin1Char('\n') + qEnvironmentVariable("GDK_BACKEND") + QLatin1Char('\n'))
                .toUtf8());
    log.close();
    StubWindow window(args.value(args.size() - 1));
    window.show();
    return app.exec();
}
