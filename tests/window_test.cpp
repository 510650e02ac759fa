#include "FakeSerialTree.h"
#include "FileSizeLimit.h"
#include "ModalScript.h"
#include "PtyPair.h"
#include "TempDir.h"
#include "UnixSocket.h"
#include "serial/PortChoice.h"
#include "shell/Unit1.h"
#include "shell/Unit4.h"
#include "shell/Unit5.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>

namespace {

const QString kFilters = "Comma delimited  ( *.CSV)|All  ( *.*)";
const QString kOk = "OK";
const QString kOkCancel = "OK Cancel";

// The three windows of a run, as the entry makes them.
struct Program {
    Program() {
        Form1 = &form1;
        Form4 = &form4;
        Form5 = &form5;
        form1.show();
    }
    ~Program() {
        Form1 = nullptr;
        Form4 = nullptr;
        Form5 = nullptr;
    }
    QString Status() const { return form1.StatusBar1->SimpleText(); }
    QString Caption() const { return form1.windowTitle(); }
    ModalScript Script(std::vector<ModalScript::Answer> answers) {
        return ModalScript(std::move(answers), [this] { return Status(); });
    }

    TForm1 form1;
    TForm4 form4;
    TForm5 form5;
};

class WindowTest : public ::testing::Test {
protected:
    TempDir dir;
    // The chooser lists this machine's ports; the tests see none unless they make a tree.
    ScopedEnv noPorts{"VELMOR_SYSROOT", dir.Path().string()};
    Program program;
    TForm1 &form = program.form1;
    QString File(const std::string &name) const { return QString::fromStdString(dir.File(name)); }
};

std::string Row(int fields, const std::string &text = "") {
    std::string row;
    for (int i = 0; i < fields; ++i)
        row += (i ? "," : "") + text;
    return row + "\r\n";
}

std::string Repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

const std::string kStartSheetFile = Repeat(Row(5), 10);

} // namespace

TEST_F(WindowTest, StartsAsDesigned) {
    EXPECT_EQ(program.Caption(), "Velmor SpreadSheet");
    EXPECT_EQ(program.Status(), "Ready.");
    EXPECT_EQ(form.centralWidget()->size(), QSize(530, 394));
    EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "fixed size";

    // Where each sits is the design's; what a fault would show is a part outside the window, two
    // parts over each other, or the buttons out of their column and order (top to bottom here).
    const struct {
        QWidget *widget;
        QString text;
        QString hint;
        bool enabled;
        bool glyph;
    } components[] = {
        {form.Bevel1, "", "", true, false},
        {form.StringGrid1, "", "", true, false},
        {form.Button4, "Open", "", true, true},
        {form.Button5, "Save", "", true, true},
        {form.Button2, "Upload", "Upload to Velmor", true, false},
        {form.Button1, "Download", "Download from Velmor", true, false},
        {form.BitBtn2, "Cancel", "", false, true},
        {form.BitBtn1, "&Close", "", true, true},
        {form.ProgressBar1, "", "", false, false},
        {form.StatusBar1, "", "", true, false},
    };
    const QRect client = form.centralWidget()->rect();
    const QWidget *above = nullptr; // the button before, in the column
    for (const auto &c : components) {
        SCOPED_TRACE(c.widget->metaObject()->className() + (" " + c.text.toStdString()));
        const QRect place = c.widget->geometry();
        EXPECT_TRUE(client.contains(place)) << "wholly inside the window";
        for (const auto &other : components)
            if (other.widget != c.widget) {
                EXPECT_FALSE(place.intersects(other.widget->geometry()))
                    << "overlaps " << other.widget->metaObject()->className() << " "
                    << other.text.toStdString();
            }
        if (auto *button = qobject_cast<QAbstractButton *>(c.widget)) {
            EXPECT_GT(place.left(), form.StringGrid1->geometry().right()) << "in the column beside the grid";
            if (above) {
                EXPECT_EQ(place.left(), above->geometry().left());
                EXPECT_GT(place.top(), above->geometry().bottom());
            }
            above = button;
            EXPECT_EQ(button->text(), c.text);
            EXPECT_EQ(!button->icon().isNull(), c.glyph);
        }
        EXPECT_EQ(c.widget->toolTip(), c.hint);
        EXPECT_EQ(c.widget->isEnabled(), c.enabled);
    }
    EXPECT_EQ(form.StatusBar1->geometry().bottom(), client.bottom()) << "the status line ends the window";
    EXPECT_EQ(form.StatusBar1->width(), client.width());
    EXPECT_TRUE(form.ProgressBar1->isHidden());
    EXPECT_EQ(form.ProgressBar1->minimum(), 0);
    EXPECT_EQ(form.ProgressBar1->maximum(), 400);
    EXPECT_EQ(form.ProgressBar1->Step(), 1);

    // The start sheet: A to E over 1 to 10, with labels ready two past the edges.
    const velmor::TStringGrid &grid = *form.StringGrid1;
    EXPECT_EQ(grid.ColCount(), 6);
    EXPECT_EQ(grid.RowCount(), 11);
    for (int c = 1; c <= 7; ++c)
        EXPECT_EQ(grid.Cells(c, 0), std::string(1, static_cast<char>('A' + c - 1)));
    for (int r = 1; r <= 12; ++r)
        EXPECT_EQ(grid.Cells(0, r), std::to_string(r));
    EXPECT_FALSE(grid.CellRect(5, 10).isEmpty());
    EXPECT_TRUE(grid.CellRect(6, 0).isEmpty());

    // Tab order among the controls that take focus.
    std::vector<QWidget *> order{form.Button1};
    for (QWidget *w = form.Button1->nextInFocusChain(); w != form.Button1; w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus && w->parentWidget() == form.centralWidget())
            order.push_back(w);
    EXPECT_EQ(order, (std::vector<QWidget *>{form.Button1, form.Button2, form.StringGrid1, form.BitBtn1,
                                             form.BitBtn2}));
}

TEST_F(WindowTest, MenuHasItsCaptionsAndReachesTheCommands) {
    const struct {
        QMenu *menu;
        QString title;
        std::vector<QAction *> items;
        QStringList captions;
    } menus[] = {
        {form.File1,
         "File",
         {form.Open1, form.Save1, form.Download1, form.Upload1, form.Exit1},
         {"Open", "Save", "Download", "Upload", "Exit"}},
        {form.N1, "Options", {form.SerialPort1}, {"Serial Port..."}},
        {form.Help1, "Help", {form.About1}, {"About ..."}},
    };
    QList<QAction *> bar;
    for (const auto &m : menus) {
        bar << m.menu->menuAction();
        EXPECT_EQ(m.menu->title(), m.title);
        QStringList captions;
        for (QAction *item : m.menu->actions())
            captions << item->text();
        EXPECT_EQ(captions, m.captions);
        EXPECT_EQ(m.menu->actions(), QList<QAction *>(m.items.begin(), m.items.end()));
    }
    EXPECT_EQ(form.MainMenu1->actions(), bar);

    // Each way into a command opens its window; the transfers are tested on their own.
    const struct {
        std::function<void()> trigger;
        QString window;
    } routes[] = {
        {[&] { form.Open1->trigger(); }, "Open"},
        {[&] { form.Button4->click(); }, "Open"},
        {[&] { form.Save1->trigger(); }, "Save As"},
        {[&] { form.Button5->click(); }, "Save As"},
        {[&] { form.About1->trigger(); }, "About Velmor SpreadSheet"},
        {[&] { form.SerialPort1->trigger(); }, "Form5"},
    };
    for (const auto &route : routes) {
        const bool opens = !route.window.isEmpty();
        ModalScript script(
            opens ? std::vector<ModalScript::Answer>{CloseWindow()} : std::vector<ModalScript::Answer>{}, {});
        route.trigger();
        ASSERT_EQ(script.Windows().size(), opens ? 1u : 0u) << route.window.toStdString();
        if (opens) {
            EXPECT_EQ(script.Windows()[0].caption, route.window);
        }
    }
    // Cancelled dialogs change nothing.
    EXPECT_EQ(program.Caption(), "Velmor SpreadSheet");
    EXPECT_EQ(program.Status(), "Ready.");
}

// Alt gives File the keyboard focus and Right moves it to Options: every style shows where it
// is, Fusion included, which drew nothing for it. The captions stay without accelerator letters.
TEST_F(WindowTest, TheMenuBarShowsWhichTitleHasTheKeyboardFocus) {
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    for (const char *name : {"Fusion", "Windows"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<QStyle> style(QStyleFactory::create(name));
        ASSERT_TRUE(style);
        form.MainMenu1->setStyle(style.get());
        const QRect title = form.MainMenu1->actionGeometry(form.N1->menuAction());
        const QImage unfocused = form.MainMenu1->grab(title).toImage();
        QTest::keyClick(form.focusWidget(), Qt::Key_Alt);
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.MainMenu1->hasFocus(); }, 2000));
        EXPECT_EQ(form.MainMenu1->activeAction(), form.File1->menuAction());
        QTest::keyClick(form.MainMenu1, Qt::Key_Right);
        EXPECT_EQ(form.MainMenu1->activeAction(), form.N1->menuAction());
        EXPECT_NE(form.MainMenu1->grab(title).toImage(), unfocused)
            << "Options looks as it did without focus";
        QTest::keyClick(form.MainMenu1, Qt::Key_Escape);
        EXPECT_FALSE(form.MainMenu1->hasFocus());
        form.MainMenu1->setStyle(nullptr);
    }
    for (QAction *title : form.MainMenu1->actions())
        EXPECT_FALSE(title->text().contains('&')) << title->text().toStdString();
}

TEST_F(WindowTest, EscapeCancelsOnlyWhileCancelIsEnabled) {
    int clicks = 0;
    QObject::connect(form.BitBtn2, &QPushButton::clicked, [&] { ++clicks; });
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(form.StringGrid1, Qt::Key_Escape);
    EXPECT_EQ(clicks, 0);
    form.BitBtn2->setEnabled(true);
    QTest::keyClick(form.StringGrid1, Qt::Key_Escape);
    EXPECT_EQ(clicks, 1);
}

TEST_F(WindowTest, EnterAndTheKeypadsEnterPressTheFocusedButton) {
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.BitBtn2->setEnabled(true);
    for (QPushButton *button : {form.Button1, form.Button2, form.BitBtn1, form.BitBtn2}) {
        SCOPED_TRACE(button->text().toStdString());
        // Counted only: the window's own handlers would start transfers and end the program.
        QObject::disconnect(button, &QPushButton::clicked, nullptr, nullptr);
        int clicks = 0;
        QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return clicks == 1; }, 2000)) << clicks;
        QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return clicks == 2; }, 2000)) << clicks;
        // A held key presses once, not again with every repeat.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
        QCoreApplication::sendEvent(button, &repeat);
        QTest::qWait(300);
        EXPECT_EQ(clicks, 2);
        EXPECT_EQ(form.focusWidget(), button) << "the focus stays on the button";
    }

    // In the chooser both keys press the focused OK, and Return in the box means OK too.
    TForm5 &chooser = program.form5;
    for (QWidget *focused : std::initializer_list<QWidget *>{chooser.BitBtn1, chooser.ComboBox1}) {
        for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
            auto script = program.Script({[&](QDialog &dialog) {
                focused->setFocus();
                QTest::keyClick(focused, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
                // A click animates briefly before it is done.
                EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 2000));
            }});
            form.SerialPort1Click();
            EXPECT_TRUE(script.AllAnswered());
            EXPECT_EQ(chooser.result(), QDialog::Accepted);
        }
    }
}

TEST_F(WindowTest, ScreenReadersHearTheSheetAndTheProgressByName) {
    for (QWidget *widget :
         std::initializer_list<QWidget *>{form.StringGrid1, form.ProgressBar1, form.StatusBar1}) {
        QAccessibleInterface *named = QAccessible::queryAccessibleInterface(widget);
        ASSERT_TRUE(named);
        EXPECT_FALSE(named->text(QAccessible::Name).isEmpty()) << widget->metaObject()->className();
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(form.StringGrid1)->text(QAccessible::Name), "Sheet");
    // The status text is a notification in the status line, which readers announce as it shows.
    QAccessibleInterface *status = QAccessible::queryAccessibleInterface(form.StatusBar1);
    ASSERT_EQ(status->childCount(), 1);
    EXPECT_EQ(status->child(0)->role(), QAccessible::Notification);
    EXPECT_EQ(status->child(0)->text(QAccessible::Name), "Ready.");
}

TEST_F(WindowTest, OffersOnlyTheWindowButtonsThatWork) {
    const struct {
        QWidget *window;
        bool minimize;
    } windows[] = {{&form, true}, {&program.form4, false}};
    for (const auto &w : windows) {
        SCOPED_TRACE(w.window->windowTitle().toStdString());
        const Qt::WindowFlags flags = w.window->windowFlags();
        EXPECT_TRUE(flags & Qt::CustomizeWindowHint) << "the flags are the window's own";
        EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
        EXPECT_EQ(bool(flags & Qt::WindowMinimizeButtonHint), w.minimize);
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    }
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
}

TEST_F(WindowTest, ActivationHidesTheProgressBar) {
    form.ProgressBar1->show();
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&form, &activate);
    EXPECT_TRUE(form.ProgressBar1->isHidden());
}

TEST_F(WindowTest, DialogsShowTheirTexts) {
    TForm4 &about = program.form4;
    EXPECT_EQ(about.windowTitle(), "About Velmor SpreadSheet");
    EXPECT_EQ(about.size(), QSize(318, 175));
    const struct {
        QLabel *label;
        QString text;
        int pixels;
        QColor colour;
    } labels[] = {
        {about.Label1, "Velmor SpreadSheet ", 30, Qt::blue},
        {about.Label2, "Version 2.0", 20, QColor()},
        {about.Label3, "by Velmor, for Linux", 20, Qt::red},
        {about.Label4, "help@velmor.example", 13, QColor()},
    };
    for (const auto &l : labels) {
        SCOPED_TRACE(l.text.toStdString());
        EXPECT_EQ(l.label->text(), l.text);
        EXPECT_EQ(l.label->font().pixelSize(), l.pixels);
        if (l.colour.isValid()) {
            EXPECT_EQ(l.label->palette().color(QPalette::WindowText), l.colour);
        }
        EXPECT_GE(l.label->width(), l.label->sizeHint().width()) << "the whole text shows";
        EXPECT_TRUE(about.rect().contains(l.label->geometry()));
    }
    EXPECT_EQ(about.Label1->font().styleHint(), QFont::Serif);
    EXPECT_EQ(about.BitBtn1->text(), "OK");
    EXPECT_TRUE(about.rect().contains(about.BitBtn1->geometry()));
    for (const auto &l : labels)
        EXPECT_FALSE(about.BitBtn1->geometry().intersects(l.label->geometry())) << l.text.toStdString();

    // The chooser keeps what it is left with, however it is closed.
    TForm5 &chooser = program.form5;
    QComboBox &ports = *chooser.ComboBox1;
    EXPECT_EQ(chooser.windowTitle(), "Form5");
    EXPECT_EQ(chooser.Label1->text(), "Serial Port:");
    EXPECT_GE(chooser.Label1->width(), chooser.Label1->sizeHint().width());
    EXPECT_LE(chooser.Label1->geometry().right(), chooser.ComboBox1->geometry().left());
    EXPECT_TRUE(ports.isEditable());
    EXPECT_EQ(ports.count(), 2);
    EXPECT_EQ(ports.itemText(0), "COM1");
    EXPECT_EQ(ports.itemText(1), "COM2");
    EXPECT_EQ(ports.currentText(), "COM1");
    {
        auto script = program.Script({[](QDialog &dialog) {
            static_cast<TForm5 &>(dialog).ComboBox1->setCurrentIndex(1);
            dialog.close();
        }});
        form.SerialPort1Click();
    }
    EXPECT_EQ(Form5->ComboBox1->currentText(), "COM2");
    {
        auto script = program.Script({[](QDialog &dialog) {
            auto &shown = static_cast<TForm5 &>(dialog);
            shown.ComboBox1->setEditText("COM3");
            QTest::keyClick(shown.ComboBox1, Qt::Key_Return);
        }});
        form.SerialPort1Click();
        EXPECT_TRUE(script.AllAnswered());
    }
    EXPECT_EQ(Form5->ComboBox1->currentText(), "COM3");
    EXPECT_EQ(ports.count(), 2) << "a typed name is not added to the list";
    {
        auto script =
            program.Script({[](QDialog &dialog) { static_cast<TForm4 &>(dialog).BitBtn1->click(); }});
        form.About1Click();
        EXPECT_TRUE(script.AllAnswered());
    }
}

TEST_F(WindowTest, OpenReportsEachOutcome) {
    const std::string field99(99, 'x');
    const struct {
        const char *what;
        std::string bytes; // empty: no file
        bool socket;
        std::vector<ModalScript::Answer> answers;
        std::vector<Seen> seen; // after the file dialog
        bool opened;
    } cases[] = {
        {"a sheet", "a,b\r\nc,d\r\n", false, {}, {}, true},
        {"99-byte fields", field99 + "," + field99 + "\r\n", false, {}, {}, true},
        {"missing file",
         "",
         false,
         {Press(QMessageBox::Ok)},
         {{"File Error", "File doesn't exist !", kOk, "Ready."}},
         false},
        {"100-byte field",
         "a,b\r\nc," + field99 + "x\r\n",
         false,
         {Press(QMessageBox::Cancel)},
         {{"File Error", "Can't read the file !", kOkCancel, "Loading File ..."}},
         false},
        {"cannot be opened",
         "",
         true,
         {Press(QMessageBox::Ok)},
         {{"File Error", "Can't read the file !", kOkCancel, "Ready."}},
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        const QString path = QString::fromStdString(folder.File("in.csv"));
        if (!c.bytes.empty())
            WriteBytes(folder.File("in.csv"), c.bytes);
        std::optional<UnixSocket> socket;
        if (c.socket)
            socket.emplace(folder.File("in.csv"));
        Program run;
        std::vector<ModalScript::Answer> answers{TypeFileName(path)};
        answers.insert(answers.end(), c.answers.begin(), c.answers.end());
        auto script = run.Script(answers);
        run.form1.Button4Click();

        std::vector<Seen> seen{{"Open", kFilters, "", "Ready."}};
        seen.insert(seen.end(), c.seen.begin(), c.seen.end());
        EXPECT_EQ(script.Windows(), seen);
        EXPECT_TRUE(script.AllAnswered());
        EXPECT_EQ(run.Status(), "Ready.");
        EXPECT_EQ(run.Caption(), c.opened ? "Velmor SpreadSheet - " + path : "Velmor SpreadSheet");
    }
}

TEST_F(WindowTest, FileTypesShowTheirTextsAndApplyTheirPatterns) {
    for (const char *name : {"a.csv", "B.CSV", "notes.txt", "README"})
        WriteBytes(dir.File(name), "x\r\n");
    std::vector<QStringList> listed;
    auto script = program.Script({[&](QDialog &dialog) {
        auto *combo = dialog.findChild<QComboBox *>("fileTypeCombo");
        auto *model = dialog.findChild<QFileSystemModel *>();
        ASSERT_TRUE(combo && model);
        const QModelIndex folder = model->index(File(""));
        for (int type : {0, 1}) {
            combo->setCurrentIndex(type);
            emit combo->activated(type);
            const int expected = type == 0 ? 2 : 4;
            EXPECT_TRUE(QTest::qWaitFor([&] { return model->rowCount(folder) == expected; }, 5000));
            QStringList names;
            for (int i = 0; i < model->rowCount(folder); ++i)
                names << model->index(i, 0, folder).data().toString();
            names.sort();
            listed.push_back(names);
        }
        dialog.reject();
    }});
    form.OpenDialog1->SetInitialDir(File(""));
    form.Button4Click();
    EXPECT_EQ(script.Windows()[0].text, kFilters);
    EXPECT_EQ(listed,
              (std::vector<QStringList>{{"B.CSV", "a.csv"}, {"B.CSV", "README", "a.csv", "notes.txt"}}));
}

TEST_F(WindowTest, OpenLaysTheFileIntoTheGrid) {
    WriteBytes(dir.File("in.csv"), "a,b,c\r\nd,e,f\r\n");
    auto script = program.Script({TypeFileName(File("in.csv"))});
    form.Open1->trigger();
    const velmor::TStringGrid &grid = *form.StringGrid1;
    EXPECT_EQ(grid.ColCount(), 4);
    EXPECT_EQ(grid.RowCount(), 3);
    EXPECT_EQ(grid.Cells(3, 2), "f");
    EXPECT_EQ(grid.Cells(3, 0), "C");
    EXPECT_FALSE(grid.CellRect(3, 2).isEmpty());
    EXPECT_TRUE(grid.CellRect(4, 0).isEmpty());

    // A file is laid over what the sheet holds: a row with fewer fields keeps the earlier texts.
    WriteBytes(dir.File("fewer.csv"), "x\r\ny,z\r\n");
    auto fewer = program.Script({TypeFileName(File("fewer.csv"))});
    form.Button4Click();
    EXPECT_EQ(grid.ColCount(), 3);
    EXPECT_EQ(grid.RowCount(), 3);
    EXPECT_EQ(grid.Cells(1, 1), "x");
    EXPECT_EQ(grid.Cells(2, 1), "b");
    EXPECT_EQ(grid.Cells(2, 2), "z");
    EXPECT_EQ(program.Caption(), "Velmor SpreadSheet - " + File("fewer.csv"));

    // A file that fails part-way changes nothing: no mixture of the two under the old name, which
    // Save would then write over the old file.
    WriteBytes(dir.File("bad.csv"), "1,2,3,4,5,6,7\r\n8,9\r\n" + std::string(120, 'x') + "\r\n");
    auto again = program.Script({TypeFileName(File("bad.csv")), Press(QMessageBox::Ok)});
    form.Button4Click();
    EXPECT_EQ(again.Windows().back().text, "Can't read the file !");
    EXPECT_EQ(grid.ColCount(), 3);
    EXPECT_EQ(grid.RowCount(), 3);
    const std::vector<std::string> kept = {"x", "b", "c", "y", "z", "f"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(grid.Cells(1 + i % 3, 1 + i / 3), kept[i]) << i;
    EXPECT_EQ(grid.Cells(4, 1), "");
    EXPECT_EQ(program.Caption(), "Velmor SpreadSheet - " + File("fewer.csv"));
    EXPECT_EQ(program.Status(), "Ready.");
}

TEST_F(WindowTest, SaveCreatesANewFileWithTheDefaultExtension) {
    auto script = program.Script({TypeFileName(File("sheet"))});
    form.Save1->trigger();
    EXPECT_EQ(script.Windows(), (std::vector<Seen>{{"Save As", kFilters, "", "Ready."}}));
    EXPECT_EQ(ReadBytes(dir.File("sheet.csv")), kStartSheetFile);
    EXPECT_FALSE(std::filesystem::exists(dir.File("sheet")));
    EXPECT_EQ(program.Status(), "Ready");
    EXPECT_EQ(program.Caption(), "Velmor SpreadSheet - " + File("sheet.csv"));
}

TEST_F(WindowTest, SaveOverAnExistingFileAsksFirst) {
    const std::string longer = Repeat("an older and longer line,,,,,,\r\n", 20);
    for (const auto answer : {QMessageBox::Cancel, QMessageBox::Ok}) {
        const bool ok = answer == QMessageBox::Ok;
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        WriteBytes(dir.File("old.csv"), longer);
        Program run;
        auto script = run.Script({TypeFileName(File("old.csv")), Press(answer)});
        run.form1.Button5Click();
        EXPECT_EQ(script.Windows(),
                  (std::vector<Seen>{{"Save As", kFilters, "", "Ready."},
                                     {"File already exists", "Overwrite ?", kOkCancel, "File exists !"}}));
        EXPECT_EQ(ReadBytes(dir.File("old.csv")), ok ? kStartSheetFile : longer);
        EXPECT_EQ(run.Status(), "Ready");
        EXPECT_EQ(run.Caption(), ok ? "Velmor SpreadSheet - " + File("old.csv") : "Velmor SpreadSheet");
    }
}

TEST_F(WindowTest, SaveFailuresLeaveTheOldFile) {
    const std::string old = "old,content\r\n";
    WriteBytes(dir.File("old.csv"), old);
    UnixSocket socket(dir.File("socket.csv"));
    const Seen cantWrite{"File Error", "Can't write the file !", kOkCancel, "Saving File ..."};
    const struct {
        const char *what;
        QString name;
        bool sizeLimit;
        std::vector<ModalScript::Answer> answers;
        std::vector<Seen> seen;
    } cases[] = {
        {"write fails part-way",
         File("old.csv"),
         true,
         {Press(QMessageBox::Ok), Press(QMessageBox::Ok)},
         {{"File already exists", "Overwrite ?", kOkCancel, "File exists !"}, cantWrite}},
        {"existing file cannot be opened for writing",
         File("socket.csv"),
         false,
         {Press(QMessageBox::Ok), Press(QMessageBox::Cancel)},
         {{"File already exists", "Overwrite ?", kOkCancel, "File exists !"},
          {"File Error", "Can't write the file !", kOkCancel, "File exists !"}}},
        {"new file cannot be created",
         File("missing/new.csv"),
         false,
         {Press(QMessageBox::Ok)},
         {{"File Error", "Can't create the file !", kOkCancel, "Creating File ..."}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Program run;
        run.form1.StringGrid1->SetCells(1, 1, std::string(200, 'n'));
        std::vector<ModalScript::Answer> answers{TypeFileName(c.name)};
        answers.insert(answers.end(), c.answers.begin(), c.answers.end());
        auto script = run.Script(answers);
        {
            std::optional<FileSizeLimit> limit;
            if (c.sizeLimit)
                limit.emplace(64);
            run.form1.Button5Click();
        }
        std::vector<Seen> seen{{"Save As", kFilters, "", "Ready."}};
        seen.insert(seen.end(), c.seen.begin(), c.seen.end());
        EXPECT_EQ(script.Windows(), seen);
        EXPECT_EQ(run.Status(), "Ready");
        EXPECT_EQ(run.Caption(), "Velmor SpreadSheet");
        EXPECT_EQ(ReadBytes(dir.File("old.csv")), old);
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(dir.Path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"old.csv", "socket.csv"})) << "no temporary file stays";
    }
}

// Under the fixed texts, the file boxes say in plain words what went wrong.
TEST_F(WindowTest, FileMessagesSayWhatTheSystemSaid) {
    WriteBytes(dir.File("long.csv"), "a," + std::string(100, 'x') + "\r\n");
    WriteBytes(dir.File("old.csv"), "old\r\n");
    UnixSocket socket(dir.File("socket.csv"));
    ASSERT_EQ(::mkfifo(dir.File("fifo.csv").c_str(), 0666), 0); // nobody at the other end
    const struct {
        const char *what;
        bool save;
        QString name;
        std::vector<ModalScript::Answer> answers; // after the file dialog
        QString text;                             // of the last box
        QString informative;
    } cases[] = {
        {"missing file", false, File("none.csv"), {Press(QMessageBox::Ok)}, "File doesn't exist !", ""},
        {"100-byte field",
         false,
         File("long.csv"),
         {Press(QMessageBox::Ok)},
         "Can't read the file !",
         "A field holds 100 bytes or more; 99 is the most a field may hold."},
        {"socket",
         false,
         File("socket.csv"),
         {Press(QMessageBox::Ok)},
         "Can't read the file !",
         "It is not a regular file."},
        {"FIFO opened",
         false,
         File("fifo.csv"),
         {Press(QMessageBox::Ok)},
         "Can't read the file !",
         "It is not a regular file."},
        {"FIFO saved over",
         true,
         File("fifo.csv"),
         {Press(QMessageBox::Ok), Press(QMessageBox::Ok)},
         "Can't write the file !",
         "It is not a regular file."},
        {"missing folder",
         true,
         File("missing/new.csv"),
         {Press(QMessageBox::Ok)},
         "Can't create the file !",
         "The file or its folder does not exist."},
        {"file grows too large",
         true,
         File("old.csv"),
         {Press(QMessageBox::Ok), Press(QMessageBox::Ok)},
         "Can't write the file !",
         "The file would grow larger than the system allows."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Program run;
        run.form1.StringGrid1->SetCells(1, 1, std::string(200, 'n'));
        std::vector<ModalScript::Answer> answers{TypeFileName(c.name)};
        answers.insert(answers.end(), c.answers.begin(), c.answers.end());
        auto script = run.Script(answers);
        {
            std::optional<FileSizeLimit> limit;
            if (c.save)
                limit.emplace(64);
            c.save ? run.form1.Button5Click() : run.form1.Button4Click();
        }
        ASSERT_TRUE(script.AllAnswered());
        EXPECT_EQ(script.Windows().back().text, c.text);
        EXPECT_EQ(script.InformativeTexts().back(), c.informative);
    }
}

TEST_F(WindowTest, OpensAMillionCellsPromptly) {
    const std::string row = Row(1000, "r1c1234");
    {
        std::ofstream out(dir.File("big.csv"), std::ios::binary);
        for (int r = 0; r < 1000; ++r)
            out << row;
    }
    auto script = program.Script({TypeFileName(File("big.csv"))});
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    form.Button4Click();
    const auto opened = Clock::now();
    velmor::TStringGrid &grid = *form.StringGrid1;
    EXPECT_EQ(grid.RowCount(), 1001);
    EXPECT_EQ(grid.ColCount(), 1001);
    EXPECT_EQ(grid.Cells(1000, 1000), "r1c1234");
    grid.SetTopRow(1000);
    grid.SetLeftCol(1000);
    EXPECT_FALSE(grid.viewport()->grab().isNull());
    const auto painted = Clock::now();
    // Generous bounds: about a tenth of a second for each here.
    EXPECT_LT(opened - start, std::chrono::seconds(20));
    EXPECT_LT(painted - opened, std::chrono::seconds(2));
    std::printf("opened 1,000,000 cells in %.3f s, painted the far corner in %.3f s\n",
                std::chrono::duration<double>(opened - start).count(),
                std::chrono::duration<double>(painted - opened).count());
}

namespace {

// Opens the chooser from the menu, lets step act on it as a user would, and closes it by OK.
void UseChooser(Program &program, std::function<void(TForm5 &)> step) {
    auto script = program.Script({[&step](QDialog &dialog) {
        step(static_cast<TForm5 &>(dialog));
        static_cast<TForm5 &>(dialog).BitBtn1->click();
    }});
    program.form1.SerialPort1Click();
    EXPECT_TRUE(script.AllAnswered());
}

QStringList Items(const QComboBox &box) {
    QStringList items;
    for (int i = 0; i < box.count(); ++i)
        items << box.itemText(i);
    return items;
}

} // namespace

TEST_F(WindowTest, ChooserListsThePortsFoundAtEachOpeningAndGivesTheChosenPath) {
    FakeSerialTree tree(dir.Path() / "machine");
    tree.AddUart("ttyS0", 4, 0);
    tree.AddUart("ttyS1", 0, 1);
    ScopedEnv sysroot("VELMOR_SYSROOT", tree.Root().string());
    ScopedEnv com1("VELMOR_COM1", "/dev/velmor-com1"), com2("VELMOR_COM2", "/dev/velmor-com2");
    TForm5 &chooser = program.form5;
    EXPECT_EQ(chooser.ChosenDevicePath(), "/dev/velmor-com1");

    UseChooser(program, [](TForm5 &shown) {
        EXPECT_EQ(Items(*shown.ComboBox1), QStringList({"COM1", "COM2", "/dev/ttyS0 - serial, 16550A UART"}));
        EXPECT_EQ(shown.ComboBox1->currentText(), "COM1");
        shown.ComboBox1->setCurrentIndex(2);
    });
    // The box is narrow: a listed port shows by its own short name, the whole in the tooltip.
    EXPECT_EQ(chooser.ComboBox1->currentText(), "ttyS0");
    EXPECT_EQ(chooser.ChosenPortName(), "ttyS0");
    // The tip adds what the item does not say, and says nothing twice.
    EXPECT_EQ(chooser.ComboBox1->toolTip().toStdString(), "/dev/ttyS0 - serial, 16550A UART\nusable");
    EXPECT_EQ(chooser.ChosenDevicePath(), "/dev/ttyS0");

    // An adapter plugged in while the program runs is there at the next opening, and the list
    // opens wide enough to show it whole.
    tree.AddUsbSerial("ttyUSB0", "ftdi_sio", "FTDI", "FT232R USB UART", "A50285BI",
                      "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    UseChooser(program, [](TForm5 &shown) {
        QComboBox &box = *shown.ComboBox1;
        EXPECT_EQ(Items(box), QStringList({"COM1", "COM2", "/dev/ttyUSB0 - FT232R USB UART",
                                           "/dev/ttyS0 - serial, 16550A UART"}));
        EXPECT_EQ(box.currentText(), "ttyS0") << "the choice stays";
        EXPECT_EQ(box.currentIndex(), 3) << "the list opens on it";
        EXPECT_GT(box.view()->minimumWidth(), box.width());
        EXPECT_GE(box.view()->minimumWidth(), box.view()->sizeHintForColumn(0));
        EXPECT_EQ(box.itemData(2, Qt::ToolTipRole).toString().toStdString(),
                  "FTDI FT232R USB UART, serial A50285BI\n/dev/serial/by-id/"
                  "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\nusable");
        EXPECT_EQ(box.itemData(3, Qt::ToolTipRole).toString().toStdString(), "usable");
        box.setCurrentIndex(2);
    });
    EXPECT_EQ(chooser.ComboBox1->currentText(), "ttyUSB0");
    EXPECT_EQ(chooser.ChosenDevicePath(), "/dev/ttyUSB0");
    {
        // Held as a transfer holds its port, open and locked: the list says so against it.
        QFile held(QString::fromStdString(tree.Node("ttyUSB0").string()));
        ASSERT_TRUE(held.open(QIODevice::ReadWrite));
        ASSERT_EQ(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);
        UseChooser(program, [](TForm5 &shown) {
            EXPECT_EQ(shown.ComboBox1->itemText(2), "/dev/ttyUSB0 - FT232R USB UART (in use)");
            EXPECT_EQ(shown.ComboBox1->currentText(), "ttyUSB0");
        });
    }

    // Typed texts: a path as it stands, a listed port by its short or its stable name, a COM name
    // in any case; anything else names no port.
    PtyPair pty;
    const std::string byId = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    const struct {
        std::string text;
        std::string path; // empty: refused
        std::string name;
    } typed[] = {
        {pty.SlavePath(), pty.SlavePath(), pty.SlavePath()},
        {"ttyUSB0", "/dev/ttyUSB0", "ttyUSB0"},
        {byId, "/dev/serial/by-id/" + byId, byId},
        {"COM2", "/dev/velmor-com2", "COM2"},
        {"com2", "/dev/velmor-com2", "COM2"},
        {"cOm1", "/dev/velmor-com1", "COM1"},
        {"COM3", "", ""},
        {"COM 2", "", ""},
        {"dev/ttyUSB0", "", ""},
        {"", "", ""},
    };
    for (const auto &t : typed) {
        SCOPED_TRACE(t.text);
        UseChooser(program, [&t](TForm5 &shown) {
            shown.ComboBox1->setEditText(QString::fromStdString(t.text));
            QTest::keyClick(shown.ComboBox1, Qt::Key_Return);
        });
        if (t.path.empty()) {
            EXPECT_THROW(chooser.ChosenDevicePath(), velmor::BadPortChoice);
        } else {
            EXPECT_EQ(chooser.ChosenDevicePath(), t.path);
            EXPECT_EQ(chooser.ChosenPortName(), t.name);
        }
        EXPECT_EQ(chooser.ComboBox1->currentText().toStdString(), t.text);
        EXPECT_EQ(chooser.ComboBox1->toolTip().isEmpty(), t.text.empty());
    }

    // Typing a path goes on past the items that start alike; a port picked by its whole item,
    // again, or reopened shows by its short name, never by a piece of its description.
    UseChooser(program, [&pty](TForm5 &shown) {
        shown.ComboBox1->clearEditText();
        QTest::keyClicks(shown.ComboBox1, QString::fromStdString(pty.SlavePath()));
        EXPECT_EQ(shown.ComboBox1->currentText().toStdString(), pty.SlavePath());
    });
    EXPECT_EQ(chooser.ChosenDevicePath(), pty.SlavePath());
    for (int again = 0; again < 2; ++again)
        UseChooser(program, [](TForm5 &shown) {
            shown.ComboBox1->clearEditText();
            QTest::keyClicks(shown.ComboBox1, QStringLiteral("/dev/ttyUSB0 - FT232R USB UART"));
            QTest::keyClick(shown.ComboBox1, Qt::Key_Return);
            QCoreApplication::processEvents();
            EXPECT_EQ(shown.ComboBox1->currentText(), "ttyUSB0");
        });
    UseChooser(program, [](TForm5 &shown) { EXPECT_EQ(shown.ComboBox1->currentText(), "ttyUSB0"); });
    EXPECT_EQ(chooser.ChosenDevicePath(), "/dev/ttyUSB0");

    // Unplugged: still chosen, so that a transfer says the port is missing.
    std::filesystem::remove(tree.Node("ttyUSB0"));
    UseChooser(program, [](TForm5 &shown) { EXPECT_EQ(shown.ComboBox1->currentText(), "ttyUSB0"); });
    EXPECT_EQ(chooser.ChosenDevicePath(), "/dev/ttyUSB0");
}

TEST_F(WindowTest, ChooserIsBackAtCom1AfterARestart) {
    FakeSerialTree tree(dir.Path() / "machine");
    tree.AddUart("ttyS0", 4, 0);
    ScopedEnv sysroot("VELMOR_SYSROOT", tree.Root().string());
    ScopedEnv com1("VELMOR_COM1", "/dev/velmor-com1");
    UseChooser(program, [](TForm5 &shown) { shown.ComboBox1->setCurrentIndex(2); });
    ASSERT_EQ(program.form5.ChosenDevicePath(), "/dev/ttyS0");

    TForm5 restarted;
    EXPECT_EQ(Items(*restarted.ComboBox1), QStringList({"COM1", "COM2"}));
    EXPECT_EQ(restarted.ComboBox1->currentText(), "COM1");
    EXPECT_EQ(restarted.ChosenDevicePath(), "/dev/velmor-com1");
}
