// A drag source for the window tests: a small window that, when pressed, drags the file named
// on its command line offering copy, move and link, as a file manager does, and prints the
// action the target took.
#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

#include <cstdio>

namespace {

class Source : public QLabel {
public:
    explicit Source(QString file) : QLabel(QStringLiteral("drag me")), file_(std::move(file)) {
        setWindowTitle(QStringLiteral("Drag source"));
        setFixedSize(160, 100);
    }

protected:
    void mousePressEvent(QMouseEvent *) override {
        auto *drag = new QDrag(this);
        auto *mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(file_)});
        drag->setMimeData(mime);
        const Qt::DropAction taken = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
        const char *name = taken == Qt::CopyAction   ? "copy"
                           : taken == Qt::MoveAction ? "move"
                           : taken == Qt::LinkAction ? "link"
                                                     : "none";
        std::printf("%s\n", name);
        std::fflush(stdout);
        QApplication::quit();
    }

private:
    QString file_;
};

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    if (argc != 2)
        return 2;
    Source source(QString::fromLocal8Bit(argv[1]));
    source.move(0, 0);
    source.show();
    return app.exec();
}
