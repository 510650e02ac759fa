#include "ModalScript.h"
#include "TempDir.h"
#include "shell/Arguments.h"
#include "shell/Unit1.h"
#include "shell/Unit4.h"
#include "shell/Unit5.h"
#include "toolkit/Display.h"
#include "toolkit/WindowPlacement.h"

#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QTextDocument>
#include <QTextLayout>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>

namespace {

// The main window alone, as the entry shows it; Open needs no other window.
struct MainWindow {
    MainWindow() {
        Form1 = &form;
        form.show();
    }
    ~MainWindow() { Form1 = nullptr; }
    QString Status() const { return form.StatusBar1->SimpleText(); }
    ModalScript Script(std::vector<ModalScript::Answer> answers) {
        return ModalScript(std::move(answers), [this] { return Status(); });
    }
    TForm1 form;
};

// The columns a button paints its glyph and caption in: where it differs from itself bare.
std::pair<int, int> ContentColumns(QPushButton &button) {
    const QImage full = button.grab().toImage();
    const QString text = button.text();
    const QIcon icon = button.icon();
    button.setText({});
    button.setIcon({});
    const QImage bare = button.grab().toImage();
    button.setText(text);
    button.setIcon(icon);
    int first = full.width(), last = -1;
    for (int y = 0; y < full.height(); ++y)
        for (int x = 0; x < full.width(); ++x)
            if (full.pixel(x, y) != bare.pixel(x, y)) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    return {first, last};
}

// Where a label's lines start when it is laid out at a width, as a word-wrapped QLabel lays it.
std::vector<int> LineStarts(const QString &text, const QFont &font, int width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<int> starts;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        starts.push_back(line.textStart());
    }
    layout.endLayout();
    return starts;
}

QMimeData *Files(const QList<QUrl> &urls) {
    auto *data = new QMimeData;
    data->setUrls(urls);
    return data;
}

} // namespace

TEST(MessageBoxTest, ShowsItsCaptionWholeAndKeepsPathsOnOneLine) {
    const QString detail = "The device /dev/pts/0 went away, and so did "
                           "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 with it.";
    const struct {
        QString text;
        QString caption;
        QString informative;
    } boxes[] = {
        {"Overwrite ?", "File already exists", ""},
        {"Check the serial port", "Serial Port ERROR", detail},
        {"Can't read the file !", "File Error", ""},
    };
    for (const auto &b : boxes) {
        SCOPED_TRACE(b.caption.toStdString());
        ModalScript script(
            {[&](QDialog &dialog) {
                auto &box = static_cast<QMessageBox &>(dialog);
                // A window manager's title font is often bold, beside its icon
                // and three buttons.
                QFont title = box.font();
                title.setBold(true);
                EXPECT_GE(box.width(), QFontMetrics(title).horizontalAdvance(b.caption) + 100);
                auto *label = box.findChild<QLabel *>("qt_msgbox_informativelabel");
                if (label && !b.informative.isEmpty()) {
                    // As the box shows it, lines break at blanks only, and the words
                    // carry nothing a screen reader or a copy would pick up.
                    EXPECT_EQ(label->text(), b.informative);
                    const int width = label->contentsRect().width();
                    for (int start : LineStarts(label->text(), label->font(), width))
                        EXPECT_TRUE(start == 0 || label->text()[start - 1] == u' ')
                            << "a line breaks inside a word at " << start << " of " << width << " px";
                    EXPECT_LE(box.frameGeometry().width(), box.screen()->availableGeometry().width());
                }
                box.button(QMessageBox::Ok)->click();
            }},
            {});
        velmor::MessageBox(b.text, b.caption, velmor::MessageButtons::Ok, b.informative);
        ASSERT_TRUE(script.AllAnswered());
        EXPECT_EQ(script.Windows()[0].text, b.text);
        EXPECT_EQ(script.InformativeTexts()[0], b.informative) << "the words stay as given";
    }
}

// What a device sent is quoted in the reason below the text, and a file's name in the text: both
// are shown as they are, never read as markup (a link there would open in the browser).
TEST(MessageBoxTest, ShowsItsTextsAsTheyAreAndNeverAsMarkup) {
    const QString text = "<b>Can't</b> read <i>the</i> file !";
    const QString informative = "The device on /dev/pts/0 sent what the program cannot take: "
                                "'<a href=\"https://example.com\">x</a>' is not a valid integer value.";
    ModalScript script(
        {[&](QDialog &dialog) {
            for (auto *label : dialog.findChildren<QLabel *>())
                EXPECT_TRUE(label->textFormat() == Qt::PlainText || !Qt::mightBeRichText(label->text()))
                    << label->text().toStdString();
            static_cast<QMessageBox &>(dialog).button(QMessageBox::Ok)->click();
        }},
        {});
    velmor::MessageBox(text, "File Error", velmor::MessageButtons::Ok, informative);
    ASSERT_TRUE(script.AllAnswered());
    EXPECT_EQ(script.Windows()[0].text, text);
    EXPECT_EQ(script.InformativeTexts()[0], informative);
}

TEST(WindowPlacementTest, KeepsTheWholeFrameInTheAvailableArea) {
    const struct {
        QRect frame;
        QRect available;
        QPoint place;
    } cases[] = {
        {{345, 190, 540, 440}, {0, 0, 1280, 1024}, {345, 190}},     // fits where it was designed
        {{345, 190, 540, 440}, {0, 0, 640, 512}, {100, 72}},        // scaled by 2: moved up and left
        {{345, 190, 540, 440}, {0, 30, 1280, 600}, {345, 190}},     // a panel above: still fits
        {{345, 500, 540, 440}, {0, 30, 1280, 900}, {345, 490}},     // would hang below a panel
        {{345, 190, 700, 600}, {0, 0, 640, 512}, {0, 0}},           // larger than the screen
        {{-40, -10, 540, 440}, {0, 0, 1280, 1024}, {0, 0}},         // partly above and left
        {{1300, 700, 540, 440}, {1280, 0, 1024, 768}, {1300, 328}}, // on a second screen
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame.x() << "," << c.frame.y() << " in " << c.available.width()
                                        << "x" << c.available.height());
        EXPECT_EQ(velmor::PlaceWithin(c.frame, c.available), c.place);
    }
}

TEST(WindowDesktopTest, OpensWhollyOnItsScreen) {
    // The offscreen screen is 800 x 600: the designed place, 345,190, runs off its right edge.
    MainWindow run;
    const QRect available = run.form.screen()->availableGeometry();
    EXPECT_TRUE(available.contains(run.form.frameGeometry()))
        << run.form.frameGeometry().x() << "," << run.form.frameGeometry().y() << " "
        << run.form.frameGeometry().width() << "x" << run.form.frameGeometry().height();
}

TEST(WindowDesktopTest, GlyphsAndCaptionsSitCentredOnEveryButton) {
    MainWindow run;
    for (QPushButton *button :
         {run.form.Button4, run.form.Button5, run.form.Button2, run.form.BitBtn2, run.form.BitBtn1}) {
        SCOPED_TRACE(button->text().toStdString());
        const auto [first, last] = ContentColumns(*button);
        ASSERT_LT(first, last) << "nothing painted";
        // Within the few pixels by which the style itself sets a glyph and caption off centre.
        EXPECT_NEAR(first, button->width() - 1 - last, 4) << "space left and right of the content";
    }
}

TEST(WindowDesktopTest, AboutBoxFitsItsCreditLine) {
    TForm4 about;
    QLabel &credit = *about.Label3;
    EXPECT_LE(credit.sizeHint().width(), 238) << "the text fits its designed label";
    EXPECT_EQ(credit.geometry(), QRect(48, 88, 238, 28));
    EXPECT_EQ(credit.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(credit.font().pixelSize(), 20);
}

TEST(WindowDesktopTest, CarriesTheProgramIconAtEverySize) {
    MainWindow run;
    const QList<QSize> sizes = run.form.windowIcon().availableSizes();
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
}

TEST(StartArgumentsTest, TakesOneFileOrNothing) {
    const struct {
        QStringList arguments;
        QString file;
        bool wrong;
    } cases[] = {
        {{}, "", false},
        {{"sheet.csv"}, "sheet.csv", false},
        {{"/tmp/a b.csv"}, "/tmp/a b.csv", false},
        {{"--", "-odd.csv"}, "-odd.csv", false},
        {{"a.csv", "b.csv"}, "", true},
        {{"--port"}, "", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const StartArguments start = ReadStartArguments(QStringList{"velmor-spreadsheet"} + c.arguments);
        EXPECT_EQ(start.file, c.file);
        EXPECT_EQ(!start.error.isEmpty(), c.wrong);
    }
}

TEST(WindowDesktopTest, AFileNamedAtStartOpensAsOpenWould) {
    TempDir dir;
    WriteBytes(dir.File("in.csv"), "a,b\r\nc,d\r\n");
    const QString before = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(dir.File("")));
    {
        MainWindow run;
        auto script = run.Script({});
        run.form.OpenSheetFile("in.csv");
        EXPECT_TRUE(script.Windows().empty());
        EXPECT_EQ(run.form.windowTitle(),
                  "Velmor SpreadSheet - " + QString::fromStdString(dir.File("in.csv")));
        EXPECT_EQ(run.Status(), "Ready.");
        EXPECT_EQ(run.form.StringGrid1->Cells(2, 2), "d");
    }
    {
        MainWindow run;
        auto script = run.Script({Press(QMessageBox::Ok)});
        run.form.OpenSheetFile("missing.csv");
        EXPECT_EQ(script.Windows(),
                  (std::vector<Seen>{{"File Error", "File doesn't exist !", "OK", "Ready."}}));
        EXPECT_EQ(run.form.windowTitle(), "Velmor SpreadSheet");
        EXPECT_EQ(run.Status(), "Ready.");
    }
    QDir::setCurrent(before);
}

TEST(WindowDesktopTest, ADroppedFileOpensAsOpenWould) {
    TempDir dir;
    WriteBytes(dir.File("in.csv"), "a,b\r\nc,d\r\n");
    const QUrl file = QUrl::fromLocalFile(QString::fromStdString(dir.File("in.csv")));
    const struct {
        const char *what;
        QList<QUrl> urls;
        bool taken;
    } cases[] = {
        {"one local file", {file}, true},
        {"two files", {file, file}, false},
        {"a web address", {QUrl("https://example.com/in.csv")}, false},
        {"no files", {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MainWindow run;
        auto script = run.Script({});
        std::unique_ptr<QMimeData> data(Files(c.urls));
        const QPoint middle = run.form.rect().center();
        // A source that offers all three proposes a move first; a viewer takes a copy.
        const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        QDragEnterEvent enter(middle, offered, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&run.form, &enter);
        EXPECT_EQ(enter.isAccepted(), c.taken);
        if (!c.taken)
            continue;
        EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
        QDragMoveEvent move(middle + QPoint(5, 5), offered, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&run.form, &move);
        EXPECT_TRUE(move.isAccepted());
        EXPECT_EQ(move.dropAction(), Qt::CopyAction);
        QDropEvent drop(QPointF(middle), offered, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&run.form, &drop);
        EXPECT_TRUE(drop.isAccepted());
        EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
        EXPECT_TRUE(QTest::qWaitFor([&] { return run.form.StringGrid1->Cells(2, 2) == "d"; }, 2000));
        EXPECT_EQ(run.form.windowTitle(), "Velmor SpreadSheet - " + file.toLocalFile());
        EXPECT_EQ(run.Status(), "Ready.");
    }
}

TEST(WindowDesktopTest, ThePortLabelNamesItsBox) {
    TForm5 chooser;
    chooser.show();
    QAccessibleInterface *box = QAccessible::queryAccessibleInterface(chooser.ComboBox1);
    ASSERT_TRUE(box);
    bool labelled = false;
    for (const auto &[other, relation] : box->relations(QAccessible::Label))
        labelled |= other->object() == chooser.Label1;
    EXPECT_TRUE(labelled);
}

TEST(WindowDesktopTest, ADragThatOffersNoCopyIsRefused) {
    TempDir dir;
    WriteBytes(dir.File("in.csv"), "a\r\n");
    MainWindow run;
    std::unique_ptr<QMimeData> data(Files({QUrl::fromLocalFile(QString::fromStdString(dir.File("in.csv")))}));
    QDragEnterEvent enter(run.form.rect().center(), Qt::MoveAction, data.get(), Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(&run.form, &enter);
    EXPECT_FALSE(enter.isAccepted());
}

TEST(WindowDesktopTest, QtKeepsNothingInTheHomeFolder) {
    // The file dialog keeps its folders in Qt's own settings.
    const QSettings qt(QSettings::UserScope, QStringLiteral("QtProject"));
    EXPECT_FALSE(qt.fileName().startsWith(QDir::homePath())) << qt.fileName().toStdString();
    EXPECT_TRUE(qt.isWritable());
}

TEST(WindowDesktopTest, TheFileDialogShowsSizesAndDatesWhole) {
    TempDir dir;
    WriteBytes(dir.File("a sheet with a long name.csv"), std::string(103, 'x'));
    MainWindow run;
    run.form.OpenDialog1->SetInitialDir(QString::fromStdString(dir.Path().string()));
    auto script = run.Script({[](QDialog &dialog) {
        auto *tree = dialog.findChild<QTreeView *>("treeView");
        ASSERT_TRUE(tree);
        auto *files = qobject_cast<QFileDialog *>(&dialog);
        files->setViewMode(QFileDialog::Detail);
        // Loaded in the background; the columns follow once it is.
        const bool loaded =
            QTest::qWaitFor([&] { return tree->model()->rowCount(tree->rootIndex()) == 1; }, 5000);
        EXPECT_TRUE(loaded);
        QTest::qWait(100);
        const QAbstractItemView &view = *tree; // where Qt makes the size hint public
        for (int column = 1; column < tree->header()->count(); ++column) {
            EXPECT_GE(tree->columnWidth(column), view.sizeHintForColumn(column))
                << tree->model()->headerData(column, Qt::Horizontal).toString().toStdString();
        }
        dialog.reject();
    }});
    EXPECT_FALSE(run.form.OpenDialog1->Execute());
    EXPECT_TRUE(script.AllAnswered());
}

TEST(WindowDesktopTest, KnowsWhenThereIsNoDisplayToOpen) {
    const struct {
        const char *platform;
        bool needs;
    } cases[] = {
        {"", true},
        {"xcb", true},
        {"wayland", true},
        {"wayland-egl", true},
        {"wayland;xcb", true},
        {"offscreen", false},
        {"minimal", false},
        {"vnc:size=800x600", false},
        {"xcb:display=:1", true},
        {"wayland;offscreen", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(velmor::PlatformNeedsDisplay(c.platform), c.needs) << c.platform;
}
