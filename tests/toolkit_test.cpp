#include "toolkit/CellText.h"
#include "toolkit/Controls.h"
#include "toolkit/Dialogs.h"
#include "toolkit/TApplication.h"
#include "toolkit/TThread.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace velmor;

TEST(CellDisplayText, ShowsUtf8ElseWindows1252) {
    const struct {
        std::string bytes;
        QString shown;
    } cases[] = {
        {"", ""},
        {"plain, \"quoted\"", "plain, \"quoted\""},
        {"\xC3\xA9t\xC3\xA9", QString::fromUtf8("\u00e9t\u00e9")},
        {"\xE9t\xE9", QString::fromUtf8("\u00e9t\u00e9")},
        {"\x80\x9F\xA0\xFF", QString::fromUtf8("\u20ac\u0178\u00a0\u00ff")},
        {"\xC3\xA9 then \xE9", QString::fromUtf8("\u00c3\u00a9 then \u00e9")}, // one bad byte: all 1252
        {std::string("a\0b", 3), QString::fromUtf8("a\0b", 3)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CellDisplayText(c.bytes), c.shown) << c.bytes;
}

// Each move of the bar is told to screen readers; one a cell, a hundred and more a second from
// a device, floods them so that they drop what the status line says. So the bar moves in
// hundredths of the way, and is always at either end.
TEST(TProgressBar, MovesInHundredthsAndReachesBothEnds) {
    const struct {
        int maximum;
        int moves; // stepping a cell at a time from 0 to maximum
    } cases[] = {{50, 50}, {100, 100}, {1600, 100}, {2000000000, 100}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.maximum);
        TProgressBar bar;
        bar.setRange(0, c.maximum);
        bar.setValue(0);
        int moves = 0;
        QObject::connect(&bar, &QProgressBar::valueChanged, [&] { ++moves; });
        const int step = c.maximum > 1000000 ? c.maximum / 1000 : 1;
        for (int cell = step; cell <= c.maximum; cell += step) {
            bar.setValue(cell);
            EXPECT_LE(cell - bar.value(), c.maximum / 100) << "within a hundredth of the way at " << cell;
        }
        EXPECT_EQ(bar.value(), c.maximum);
        EXPECT_EQ(moves, c.moves);
        bar.setValue(0);
        EXPECT_EQ(bar.value(), 0) << "a new transfer starts the bar afresh";
    }
}

// The window's width is fixed: a status longer than the line is cut where all can see that it
// is, and is whole in its tooltip and for a reader.
TEST(TStatusBar, ShowsALongTextCutWithAnEllipsisAndWholeInItsTooltip) {
    const QString wait =
        QStringLiteral("Waiting for the device on COM1 (/dev/ttyUSB0) ... Is the Velmor on and "
                       "sending? Cancel or Escape stops the wait.");
    const struct {
        QString text;
        bool cut;
    } cases[] = {{QStringLiteral("File Downloaded."), false}, {wait, true}};
    TStatusBar line;
    line.setGeometry(0, 0, 530, 19);
    line.show();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        line.SetSimpleText(c.text);
        EXPECT_EQ(line.SimpleText(), c.text);
        const QString shown = line.ShownText();
        QWidget *panel = line.findChild<QLabel *>();
        ASSERT_TRUE(panel);
        QHelpEvent hover(QEvent::ToolTip, QPoint(5, 5), panel->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(panel, &hover);
        if (c.cut) {
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            EXPECT_TRUE(c.text.startsWith(shown.chopped(1))) << shown.toStdString();
            EXPECT_EQ(QToolTip::text(), c.text);
        } else {
            EXPECT_EQ(shown, c.text);
            EXPECT_TRUE(QToolTip::text().isEmpty());
        }
        QAccessibleInterface *status = QAccessible::queryAccessibleInterface(&line);
        ASSERT_EQ(status->childCount(), 1);
        EXPECT_EQ(status->child(0)->text(QAccessible::Name), c.text);
    }
}

TEST(MessageBox, ShowsItsTextsAndReportsTheAnswer) {
    for (const auto button : {QMessageBox::Ok, QMessageBox::Cancel}) {
        QString caption, text;
        QMessageBox::StandardButtons buttons;
        SetModalAnswerer([&](QDialog &dialog) {
            auto &box = dynamic_cast<QMessageBox &>(dialog);
            caption = box.windowTitle();
            text = box.text();
            buttons = box.standardButtons();
            box.button(button)->click();
        });
        const bool ok = MessageBox("Question ?", "Caption", MessageButtons::OkCancel);
        SetModalAnswerer({});
        EXPECT_EQ(ok, button == QMessageBox::Ok);
        EXPECT_EQ(caption, "Caption");
        EXPECT_EQ(text, "Question ?");
        EXPECT_EQ(buttons, QMessageBox::Ok | QMessageBox::Cancel);
    }
}

TEST(TApplication, ExceptionFromAHandlerEndsTheLoopAndIsThrownFromRun) {
    auto &app = static_cast<TApplication &>(*qApp);
    QTimer::singleShot(0, &app, [] { throw std::runtime_error("escaped"); });
    // Ends the loop should the exception not.
    bool laterRan = false;
    QTimer later;
    later.setSingleShot(true);
    QObject::connect(&later, &QTimer::timeout, [&] {
        laterRan = true;
        app.quit();
    });
    later.start(std::chrono::seconds(30));
    try {
        app.Run();
        FAIL() << "Run returned normally";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "escaped");
    }
    EXPECT_FALSE(laterRan);
}

namespace {

// A worker that runs the given steps on its own thread.
class StepsWorker : public TThread {
public:
    explicit StepsWorker(std::function<void(StepsWorker &)> steps) : steps_(std::move(steps)) {}
    using TThread::Synchronize;

protected:
    void Execute() override { steps_(*this); }

private:
    std::function<void(StepsWorker &)> steps_;
};

} // namespace

// Queued actions take their turn with the waited-for ones; a failure of one reaches no one.
TEST(TThread, ActionsRunOnTheWindowsThreadInOrderAndTheirFailuresComeBack) {
    const auto window = std::this_thread::get_id();
    std::vector<int> order;
    std::thread::id workerThread;
    bool failureCameBack = false;
    EXPECT_THROW(TThread::Queue([] {}), std::logic_error);
    TThread::Create<StepsWorker>([&](StepsWorker &self) {
        workerThread = std::this_thread::get_id();
        for (int step = 0; step < 3; ++step) {
            if (step == 1)
                TThread::Queue([&] {
                    EXPECT_EQ(std::this_thread::get_id(), window);
                    order.push_back(10);
                    throw std::runtime_error("nobody hears this");
                });
            self.Synchronize([&, step] {
                EXPECT_EQ(std::this_thread::get_id(), window);
                order.push_back(step);
            });
        }
        try {
            self.Synchronize([] { throw std::runtime_error("on the window"); });
        } catch (const std::runtime_error &) {
            failureCameBack = true;
        }
    });
    ASSERT_TRUE(TThread::WaitForAll(std::chrono::seconds(10)));
    EXPECT_NE(workerThread, window);
    EXPECT_EQ(order, (std::vector<int>{0, 10, 1, 2}));
    EXPECT_TRUE(failureCameBack);
}

// Away from the window's thread no one would carry the worker's actions: it must not start.
TEST(TThread, AWorkerStartedAwayFromTheWindowsThreadIsRefused) {
    bool ran = false;
    auto started = std::async(std::launch::async,
                              [&] { TThread::Create<StepsWorker>([&](StepsWorker &) { ran = true; }); });
    EXPECT_THROW(started.get(), std::logic_error);
    EXPECT_EQ(TThread::Running(), 0);
    EXPECT_FALSE(ran);
}
