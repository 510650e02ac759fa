#include "DeviceFixtures.h"
#include "ModalScript.h"
#include "PtyPair.h"
#include "TempDir.h"
#include "device/SimulatedDevice.h"
#include "shell/Unit1.h"
#include "shell/Unit4.h"
#include "shell/Unit5.h"
#include "transfer/Transfer.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

using namespace velmor;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

Sheet OverviewSheet() {
    Sheet sheet;
    sheet.SetColCount(4);
    sheet.SetRowCount(3);
    const char *texts[] = {"a", "b", "c", "d", "e", "f"};
    for (int i = 0; i < 6; ++i)
        sheet.SetCells(1 + i % 3, 1 + i / 3, texts[i]);
    return sheet;
}

// cols x rows cells, each naming its place: "r1c1" ...
Sheet Numbered(int cols, int rows) {
    std::vector<std::string> cells;
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c)
            cells.push_back("r" + std::to_string(r) + "c" + std::to_string(c));
    return SheetOf(cols, rows, cells);
}

DeviceOptions Options(bool pace, DeviceFault fault = DeviceFault::None) {
    DeviceOptions options;
    options.pace = pace;
    options.fault = fault;
    return options;
}

// Holds the window's thread busy once, for a while, at the first event it handles after a
// condition comes true: a long repaint, or a screen reader walking the grid, at that moment.
class BusyOnce : public QObject {
public:
    BusyOnce(std::chrono::milliseconds busy, std::function<bool()> when)
        : busy_(busy), when_(std::move(when)) {
        qApp->installEventFilter(this);
    }
    bool Happened() const { return happened_; }

protected:
    bool eventFilter(QObject *, QEvent *) override {
        if (!happened_ && when_()) {
            happened_ = true;
            std::this_thread::sleep_for(busy_);
        }
        return false;
    }

private:
    std::chrono::milliseconds busy_;
    std::function<bool()> when_;
    bool happened_ = false;
};

// The program's windows with a simulated device as COM1.
class WindowTransferTest : public ::testing::Test {
protected:
    void StartDevice(Sheet sheet, DeviceOptions options) {
        device = std::make_unique<SimulatedDevice>(std::move(sheet), std::move(options));
        ::setenv("VELMOR_COM1", device->Path().c_str(), 1);
    }
    void SetUp() override {
        Form1 = &form;
        Form4 = &form4;
        Form5 = &form5;
        form.show();
    }
    void TearDown() override {
        form.StopTransfers();
        Form1 = nullptr;
        Form4 = nullptr;
        Form5 = nullptr;
    }
    // Serves the window until the transfer has given the buttons back.
    bool WaitForTheEnd(std::chrono::milliseconds timeout = 10s) {
        return QTest::qWaitFor([&] { return form.Button1->isEnabled() && TThread::Running() == 0; },
                               static_cast<int>(timeout.count()));
    }
    QString Status() const { return form.StatusBar1->SimpleText(); }

    std::unique_ptr<SimulatedDevice> device;
    TForm1 form;
    TForm4 form4;
    TForm5 form5;
};

} // namespace

TEST_F(WindowTransferTest, DownloadFillsTheGridAndGivesTheWindowBack) {
    StartDevice(OverviewSheet(), Options(false));
    form.Button1->click();
    // The worker's first action reaches the window through its event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Button1->isEnabled(); }, 2000));
    EXPECT_FALSE(form.Button2->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.BitBtn2->isEnabled(); }, 2000))
        << "a download can be cancelled";
    ASSERT_TRUE(WaitForTheEnd());
    EXPECT_EQ(form.StringGrid1->ColCount(), 4);
    EXPECT_EQ(form.StringGrid1->RowCount(), 3);
    EXPECT_EQ(form.StringGrid1->Cells(3, 2), "f");
    EXPECT_EQ(form.StringGrid1->Cells(1, 1), "a");
    EXPECT_EQ(form.ProgressBar1->maximum(), 6);
    EXPECT_EQ(form.ProgressBar1->value(), 6);
    EXPECT_FALSE(form.ProgressBar1->isVisible());
    EXPECT_TRUE(form.Button2->isEnabled());
    EXPECT_FALSE(form.BitBtn2->isEnabled());
    EXPECT_EQ(Status(), "File Downloaded.");
    EXPECT_EQ(form.windowTitle(), "Velmor SpreadSheet");
}

// The download's first look at the line must end before the device begins its sheet, half a
// second after the open. A window busy just then (here for 600 ms from the moment it shows
// "Downloading ...") must not hold the download back, or the new sheet is read away as the
// tail of an earlier one and the download waits for a device that has finished.
TEST_F(WindowTransferTest, AWindowBusyRightAfterTheOpenStillGetsTheWholeSheet) {
    StartDevice(Numbered(3, 4), Options(true));
    BusyOnce busy(600ms, [&] { return Status() == "Downloading ..."; });
    form.Button1->click();
    ASSERT_TRUE(WaitForTheEnd(8s)) << Status().toStdString();
    EXPECT_TRUE(busy.Happened());
    EXPECT_EQ(Status(), "File Downloaded.");
    EXPECT_EQ(form.StringGrid1->Cells(1, 1), "r1c1");
    EXPECT_EQ(form.StringGrid1->Cells(3, 4), "r4c3");
}

// The message and the trace name the one path that was opened; a setting that names no port is
// told by its name, and nothing is opened.
TEST_F(WindowTransferTest, APortThatLeadsNowhereShowsTheMessageAtOnce) {
    TempDir dir;
    const std::string trace = dir.File("trace.log");
    ScopedEnv tracing("VELMOR_TRACE", trace);
    const std::string missing = ". Check that the device or adapter is plugged in.";
    const struct {
        const char *com1;
        std::string message;
        std::string opened; // empty: no open
    } cases[] = {
        {"/dev/velmor-no-such-port", "There is no serial port at COM1 (/dev/velmor-no-such-port)" + missing,
         "/dev/velmor-no-such-port"},
        {"ttyUSB99", "There is no serial port at COM1 (/dev/ttyUSB99)" + missing, "/dev/ttyUSB99"},
        {"dev/ttyUSB0",
         "VELMOR_COM1 takes a device path such as /dev/ttyUSB0 or the name of a serial port of this machine "
         "such as ttyUSB0, not 'dev/ttyUSB0'",
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.com1);
        ScopedEnv com1("VELMOR_COM1", c.com1);
        std::filesystem::remove(trace);
        ModalScript script({Press(QMessageBox::Ok)}, [&] { return Status(); });
        bool barShown = false;
        const auto watch = QObject::connect(form.ProgressBar1, &QProgressBar::valueChanged,
                                            [&] { barShown |= form.ProgressBar1->isVisible(); });
        form.Download1->trigger();
        ASSERT_TRUE(WaitForTheEnd(2s));
        QObject::disconnect(watch);
        ASSERT_EQ(script.Windows().size(), 1u);
        EXPECT_EQ(script.Windows()[0], (Seen{"Serial Port ERROR", "Check the serial port", "OK", "Ready."}));
        EXPECT_EQ(script.InformativeTexts()[0].toStdString(), c.message);
        EXPECT_FALSE(barShown);
        EXPECT_FALSE(form.ProgressBar1->isVisible());
        EXPECT_TRUE(form.Button1->isEnabled());
        const std::string traced = std::filesystem::exists(trace) ? ReadBytes(trace) : "";
        if (c.opened.empty())
            EXPECT_EQ(traced, "");
        else
            EXPECT_NE(traced.find(" " + c.opened + " open"), std::string::npos) << traced;
    }
}

// A COM name in any case is that port. A text that names no port is refused before anything is
// opened, with what the chooser takes, and no device gets the sheet: COM1 least of all.
TEST_F(WindowTransferTest, AnUploadGoesOnlyToThePortTheChooserNames) {
    StartDevice(OverviewSheet(), Options(false));
    SimulatedDevice com2(OverviewSheet(), Options(false));
    ScopedEnv com2Path("VELMOR_COM2", com2.Path());
    TempDir dir;
    const std::string trace = dir.File("trace.log");
    ScopedEnv tracing("VELMOR_TRACE", trace);
    form.StringGrid1->SetColCount(2);
    form.StringGrid1->SetRowCount(2);
    form.StringGrid1->SetCells(1, 1, "sent");
    const char *refusedTexts[] = {"COM 2", "bogus", ""};
    for (const char *typed : refusedTexts) {
        SCOPED_TRACE(typed);
        form5.ComboBox1->setEditText(typed);
        ModalScript script({Press(QMessageBox::Ok)}, [&] { return Status(); });
        form.Upload1->trigger();
        ASSERT_TRUE(WaitForTheEnd(2s));
        ASSERT_EQ(script.Windows().size(), 1u);
        EXPECT_EQ(script.Windows()[0], (Seen{"Serial Port ERROR", "Check the serial port", "OK", "Ready."}));
        EXPECT_EQ(script.InformativeTexts()[0].toStdString(),
                  "The serial port (Options > Serial Port...) takes COM1, COM2, a device path such as "
                  "/dev/ttyUSB0 or the name of a serial port of this machine such as ttyUSB0, not '" +
                      std::string(typed) + "'");
        EXPECT_EQ(Status(), "Ready.");
    }
    EXPECT_FALSE(std::filesystem::exists(trace)) << "nothing was opened";

    form5.ComboBox1->setEditText("com2");
    form.Upload1->trigger();
    ASSERT_TRUE(WaitForTheEnd(5s));
    ASSERT_TRUE(com2.WaitForExchanges(1, 2s));
    EXPECT_EQ(Texts(com2.LastUpload()), (std::vector<std::string>{"1", "1", "sent"}));
    EXPECT_EQ(Status(), "File Uploaded.");
    EXPECT_TRUE(device->LastUpload().empty()) << "COM1 got nothing";
    const std::string traced = ReadBytes(trace);
    EXPECT_EQ(traced.find(" " + device->Path() + " open"), std::string::npos) << traced;
}

// The device holds a part of the sheet only, and the status line says so.
TEST_F(WindowTransferTest, EscapeCancelsAnUploadAfterTheCurrentCell) {
    StartDevice(Sheet(), Options(false));
    form5.ComboBox1->setCurrentText("com1"); // a COM name in any case
    form.Upload1->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Status() == "Uploading ..."; }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.ProgressBar1->value() >= 2; }, 5000));
    QTest::keyClick(&form, Qt::Key_Escape);
    ASSERT_TRUE(WaitForTheEnd());
    EXPECT_EQ(Status(), "Upload cancelled.");
    ASSERT_TRUE(device->WaitForExchanges(1, 2s));
    const auto items = device->LastUpload().size();
    EXPECT_GE(items, 2u + 2u);
    EXPECT_LE(items, 2u + 4u);
    EXPECT_FALSE(form.BitBtn2->isEnabled());
}

// One check of the device's limits, before anything is opened: the box says the limit.
TEST_F(WindowTransferTest, ASheetLargerThanTheDeviceTakesIsRefusedAtTheClick) {
    StartDevice(Sheet(), Options(false));
    TempDir dir;
    ScopedEnv trace("VELMOR_TRACE", dir.File("trace.log"));
    form.StringGrid1->SetRowCount(65537);
    ModalScript script({Press(QMessageBox::Ok)}, [&] { return Status(); });
    form.Button2->click();
    ASSERT_EQ(script.Windows().size(), 1u);
    EXPECT_EQ(script.Windows()[0],
              (Seen{"Velmor SpreadSheet", "The sheet is too large for the device.", "OK", "Ready."}));
    EXPECT_EQ(
        script.InformativeTexts()[0].toStdString(),
        "It holds 65536 rows; the device takes at most 65535 columns and 65535 rows. Nothing was sent.");
    EXPECT_EQ(TThread::Running(), 0);
    EXPECT_TRUE(form.Button2->isEnabled());
    EXPECT_FALSE(std::filesystem::exists(dir.File("trace.log"))) << "the port was opened";
}

// After a cancel, the grid inside the new counts holds what came from the device and nothing of
// the sheet before; outside them the sheet before stays, as the download does not touch it.
TEST_F(WindowTransferTest, ACancelledDownloadShowsOnlyWhatCameFromTheDevice) {
    StartDevice(Numbered(20, 20), Options(true));
    for (int row = 1; row <= 22; ++row)
        for (int col = 1; col <= 22; ++col)
            form.StringGrid1->SetCells(col, row, "old");
    form.Button1->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.ProgressBar1->value() >= 30; }, 10000));
    form.BitBtn2->click();
    ASSERT_TRUE(WaitForTheEnd());
    ASSERT_EQ(Status(), "Download cancelled.");
    const int received = form.ProgressBar1->value();
    ASSERT_LT(received, 400);
    EXPECT_EQ(form.StringGrid1->Cells(1, 1), "r1c1");
    for (int cell = received; cell < 400; ++cell)
        ASSERT_EQ(form.StringGrid1->Cells(1 + cell % 20, 1 + cell / 20), "") << cell;
    EXPECT_EQ(form.StringGrid1->Cells(21, 1), "old");
    EXPECT_EQ(form.StringGrid1->Cells(1, 21), "old");
}

// The button pressed goes off while the transfer runs; the focus waits on Cancel meanwhile
// (rather than moving on to the next button and the grid) and comes back at the end, unless the
// person has put it somewhere else.
TEST_F(WindowTransferTest, TheFocusWaitsOnCancelAndComesBackToTheButtonPressed) {
    StartDevice(OverviewSheet(), Options(false));
    form.StringGrid1->SetColCount(1); // an upload of the counts alone: a second
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    const struct {
        const char *what;
        QPushButton *pressed;
        bool movedByThePerson;
    } cases[] = {
        {"Download", form.Button1, false},
        {"Upload", form.Button2, false},
        {"Upload, the focus moved to the grid meanwhile", form.Button2, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<QWidget *> focused;
        const auto watch = QObject::connect(qApp, &QApplication::focusChanged,
                                            [&](QWidget *, QWidget *now) { focused.push_back(now); });
        c.pressed->setFocus();
        focused.clear();
        QTest::keyClick(c.pressed, Qt::Key_Space);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Button1->isEnabled(); }, 2000));
        EXPECT_EQ(form.focusWidget(), form.BitBtn2);
        if (c.movedByThePerson)
            form.StringGrid1->setFocus();
        ASSERT_TRUE(WaitForTheEnd());
        QObject::disconnect(watch);
        EXPECT_EQ(form.focusWidget(),
                  c.movedByThePerson ? static_cast<QWidget *>(form.StringGrid1) : c.pressed);
        const std::vector<QWidget *> expected = c.movedByThePerson
                                                    ? std::vector<QWidget *>{form.BitBtn2, form.StringGrid1}
                                                    : std::vector<QWidget *>{form.BitBtn2, c.pressed};
        EXPECT_EQ(focused, expected) << "the focus passed through other widgets on the way";
    }
}

// While it waits, the status line says what for, on the port as the person chose it, and what
// to do; the trace says that nothing came and why the port was closed.
TEST_F(WindowTransferTest, ASilentDeviceIsShownAsAwaitedUntilCancelEndsTheWait) {
    StartDevice(OverviewSheet(), Options(false, DeviceFault::Silence));
    TempDir dir;
    ScopedEnv trace("VELMOR_TRACE", dir.File("trace.log"));
    form.Button1->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Status() == "Downloading ..."; }, 2000));
    const QString waiting = QString::fromStdString("Waiting for the device on COM1 (" + device->Path() +
                                                   ") ... Is the Velmor on and sending? Cancel or "
                                                   "Escape stops the wait.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Status() == waiting; }, 10000)) << Status().toStdString();
    ASSERT_TRUE(form.BitBtn2->isEnabled());
    const auto start = Clock::now();
    form.BitBtn2->click();
    ASSERT_TRUE(WaitForTheEnd(2s));
    EXPECT_LT(Clock::now() - start, 500ms);
    EXPECT_EQ(Status(), "Download cancelled.");
    EXPECT_FALSE(form.ProgressBar1->isVisible());
    const std::string traced = ReadBytes(dir.File("trace.log"));
    EXPECT_NE(traced.find(" nothing received for 3 s\n"), std::string::npos) << traced;
    EXPECT_NE(traced.find(" close (cancelled)\n"), std::string::npos) << traced;
}

// Coming back to the window (from another program, or from the chooser) hides the bar only
// when no transfer runs: the one running keeps it to its end.
TEST_F(WindowTransferTest, ActivationLeavesTheBarToARunningTransfer) {
    StartDevice(OverviewSheet(), Options(false, DeviceFault::Silence));
    form.Button1->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.ProgressBar1->isVisible(); }, 5000));
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&form, &activate);
    EXPECT_TRUE(form.ProgressBar1->isVisible());
    form.BitBtn2->click();
    ASSERT_TRUE(WaitForTheEnd(2s));
    EXPECT_FALSE(form.ProgressBar1->isVisible());
    form.ProgressBar1->show();
    QCoreApplication::sendEvent(&form, &activate);
    EXPECT_FALSE(form.ProgressBar1->isVisible());
}

// The device cannot know that a download was cancelled and sends the rest of its sheet; the
// next Download waits until the line is quiet, says so, and gets the next sheet whole.
TEST_F(WindowTransferTest, CancelThenDownloadAgainGetsTheNextSheetWhole) {
    StartDevice(Numbered(20, 20), Options(true));
    ModalScript script({Press(QMessageBox::Ok)}, [&] { return Status(); });
    form.Button1->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.ProgressBar1->value() >= 20; }, 10000));
    form.BitBtn2->click();
    ASSERT_TRUE(WaitForTheEnd());
    ASSERT_EQ(Status(), "Download cancelled.");
    ASSERT_LT(form.ProgressBar1->value(), 300) << "the device is still sending";

    form.Button1->click();
    const QString stillSending =
        QString::fromStdString(StillSendingStatus("COM1 (" + device->Path() + ")", "Cancel or Escape"));
    bool saidSo = false;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            saidSo |= Status() == stillSending;
            return form.Button1->isEnabled() && TThread::Running() == 0;
        },
        30000));
    EXPECT_TRUE(script.Windows().empty())
        << (script.InformativeTexts().empty() ? "" : script.InformativeTexts()[0].toStdString());
    EXPECT_TRUE(saidSo);
    EXPECT_EQ(Status(), "File Downloaded.");
    EXPECT_EQ(form.StringGrid1->ColCount(), 21);
    EXPECT_EQ(form.StringGrid1->RowCount(), 21);
    EXPECT_EQ(form.StringGrid1->Cells(1, 1), "r1c1");
    EXPECT_EQ(form.StringGrid1->Cells(20, 20), "r20c20");
}

// An upload sends the sheet as it was when it began, though a download on the other port
// changes the grid's counts and cells while the upload is in its pause.
TEST_F(WindowTransferTest, AnUploadBesideADownloadSendsWhatItAnnounced) {
    StartDevice(SheetOf(2, 1, {"x", "y"}), Options(false));
    SimulatedDevice com2(Sheet(), Options(false));
    ScopedEnv com2Path("VELMOR_COM2", com2.Path());
    form.StringGrid1->SetCells(1, 1, "first");
    form.StringGrid1->SetCells(5, 10, "last");
    form5.ComboBox1->setCurrentText("COM2");
    form.Upload1->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Status() == "Uploading ..."; }, 2000));
    form5.ComboBox1->setCurrentText("COM1");
    form.Download1->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.StringGrid1->Cells(2, 1) == "y"; }, 5000));
    EXPECT_EQ(form.StringGrid1->ColCount(), 3);
    // The download has ended; the upload goes on, and the window says so.
    ASSERT_TRUE(QTest::qWaitFor([&] { return TThread::Running() == 1; }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(Status(), "Uploading ...");
    EXPECT_TRUE(form.ProgressBar1->isVisible());
    EXPECT_FALSE(form.Button1->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.ProgressBar1->maximum() == 50; }, 3000))
        << "the bar counts the upload's cells";
    ASSERT_TRUE(WaitForTheEnd(15s));
    ASSERT_TRUE(com2.WaitForExchanges(1, 2s));
    const auto items = Texts(com2.LastUpload());
    ASSERT_EQ(items.size(), 2u + 5 * 10);
    EXPECT_EQ(items[0], "5");
    EXPECT_EQ(items[1], "10");
    EXPECT_EQ(items[2], "first");
    EXPECT_EQ(items[51], "last");
    EXPECT_EQ(Status(), "File Uploaded.");
}

TEST_F(WindowTransferTest, ClosingTheWindowDuringAnUploadEndsItPromptly) {
    StartDevice(Sheet(), Options(false));
    form.Button2->click();
    QTest::qWait(300); // inside the pause after the row count, which ends a second after the open
    const auto start = Clock::now();
    form.close();
    form.StopTransfers();
    // A halt: the pause is not waited out, and no cell goes out after it.
    EXPECT_LT(Clock::now() - start, 500ms);
    EXPECT_EQ(TThread::Running(), 0);
    ASSERT_TRUE(device->WaitForExchanges(1, 2s));
    EXPECT_EQ(Texts(device->LastUpload()), (std::vector<std::string>{"5", "10"}));
}

// A second transfer on the port that a running download holds fails, and leaves the download
// its Cancel, Escape, buttons, bar and status.
TEST_F(WindowTransferTest, ASecondTransferOnTheBusyPortLeavesTheRunningOneAlone) {
    StartDevice(OverviewSheet(), Options(false, DeviceFault::Silence));
    form.Button1->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.ProgressBar1->isVisible(); }, 3000));
    // Another program has the keyboard, so the end of the box activates nothing: an activation
    // would hide the bar, as it does in the window's every activation.
    QApplication::setActiveWindow(nullptr);
    for (QAction *second : {form.Upload1, form.Download1}) {
        SCOPED_TRACE(second->text().toStdString());
        ModalScript script({Press(QMessageBox::Ok)}, [&] { return Status(); });
        second->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return script.AllAnswered() && TThread::Running() == 1; }, 3000));
        QTest::qWait(50); // anything the failed transfer still had for the window has arrived
        EXPECT_EQ(script.Windows()[0].caption, "Serial Port ERROR");
        EXPECT_EQ(script.Windows()[0].text, "Check the serial port");
        EXPECT_EQ(script.InformativeTexts()[0].toStdString(),
                  "The port COM1 (" + device->Path() +
                      ") is in use by this program's own transfer, which is still running.");
        EXPECT_TRUE(form.BitBtn2->isEnabled());
        EXPECT_FALSE(form.Button1->isEnabled());
        EXPECT_FALSE(form.Button2->isEnabled());
        EXPECT_TRUE(form.ProgressBar1->isVisible());
        // The status line is the running download's.
        EXPECT_NE(script.Windows()[0].status, "Uploading ...");
        EXPECT_NE(Status(), "Uploading ...");
    }
    // Back from the box, as a window manager would make it.
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_Escape);
    ASSERT_TRUE(WaitForTheEnd(2s));
    EXPECT_EQ(Status(), "Download cancelled.");
    EXPECT_FALSE(form.BitBtn2->isEnabled());
}

// COM1 and COM2 at once: the upload on COM2 runs to its end beside a download waiting on COM1,
// and the download stays cancellable after it.
TEST_F(WindowTransferTest, ATransferOnTheOtherPortRunsBesideAndLeavesCancelToTheFirst) {
    StartDevice(OverviewSheet(), Options(false, DeviceFault::Silence));
    SimulatedDevice com2(Sheet(), Options(false));
    ScopedEnv com2Path("VELMOR_COM2", com2.Path());
    form.Button1->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.BitBtn2->isEnabled(); }, 2000));
    form.StringGrid1->SetColCount(3);
    form.StringGrid1->SetRowCount(2);
    form.StringGrid1->SetCells(1, 1, "up");
    form5.ComboBox1->setCurrentText("COM2");
    form.Upload1->trigger();
    // While both run, the window follows the upload, started last.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Status() == "Uploading ..."; }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return TThread::Running() == 1; }, 5000));
    ASSERT_TRUE(com2.WaitForExchanges(1, 2s));
    EXPECT_EQ(Texts(com2.LastUpload()), (std::vector<std::string>{"2", "1", "up", ""}));
    // Then the download again, which still runs: nothing says that the transfers have ended.
    QTest::qWait(50);
    EXPECT_TRUE(Status() == "Downloading ..." || Status().startsWith("Waiting for the device on COM1"))
        << Status().toStdString();
    EXPECT_TRUE(form.ProgressBar1->isVisible());
    EXPECT_TRUE(form.BitBtn2->isEnabled());
    EXPECT_FALSE(form.Button1->isEnabled());
    form.BitBtn2->click();
    ASSERT_TRUE(WaitForTheEnd(2s));
    EXPECT_EQ(Status(), "Download cancelled.");
    EXPECT_FALSE(form.BitBtn2->isEnabled());
}

// VELMOR_TRACE: the window's transfers append to the trace; one that cannot be written is
// said once in a box, and the transfers go on.
TEST_F(WindowTransferTest, TheTraceNamedInTheEnvironmentRecordsTransfersOrIsReportedOnce) {
    StartDevice(OverviewSheet(), Options(false));
    TempDir dir;
    {
        ScopedEnv trace("VELMOR_TRACE", dir.File("trace.log"));
        form.Button1->click();
        ASSERT_TRUE(WaitForTheEnd());
    }
    const std::string traced = ReadBytes(dir.File("trace.log"));
    EXPECT_NE(traced.find(" " + device->Path() + " open\n"), std::string::npos) << traced;
    EXPECT_NE(traced.find(" recv "), std::string::npos) << traced;

    ScopedEnv trace("VELMOR_TRACE", "/dev/full");
    ModalScript script({Press(QMessageBox::Ok)}, [&] { return Status(); });
    for (int run = 0; run < 2; ++run) {
        form.Button1->click();
        ASSERT_TRUE(WaitForTheEnd());
        EXPECT_EQ(Status(), "File Downloaded.");
        EXPECT_EQ(form.StringGrid1->Cells(3, 2), "f");
    }
    QTest::qWait(50);
    ASSERT_EQ(script.Windows().size(), 1u);
    EXPECT_EQ(script.Windows()[0].text, "The byte trace cannot be written.");
    EXPECT_EQ(script.InformativeTexts()[0].toStdString(),
              "cannot write the trace /dev/full: No space left on device; the transfer goes on without it");
}
