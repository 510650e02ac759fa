#include "platform/StandardStreams.h"
#include "platform/SystemFile.h"
#include "shell/Arguments.h"
#include "shell/Unit1.h"
#include "shell/Unit4.h"
#include "shell/Unit5.h"
#include "toolkit/Display.h"
#include "toolkit/TApplication.h"

#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

int main(int argc, char *argv[]) {
    if (!velmor::GuardStandardStreams())
        return 1;
    velmor::IgnoreFileSizeSignal();
    // Help is answered before Qt looks for a display; wrong usage once Qt has taken its own
    // options (-platform, -display ...) out of the list.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kWindowUsageText, stdout);
            return 0;
        }
    // Qt would abort without a display, with words that do not help.
    if (velmor::DisplayMissing(argc, argv)) {
        std::fputs("velmor-spreadsheet: no display was found (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                   "the velmor command does the same work without one: see velmor --help\n",
                   stderr);
        return 1;
    }
    velmor::TApplication Application(argc, argv);
    const StartArguments start = ReadStartArguments(Application.arguments());
    if (!start.error.isEmpty()) {
        std::fprintf(stderr, "velmor-spreadsheet: %s\n%s", qPrintable(start.error), kWindowUsageText);
        return 2;
    }
    // The windows outlive the loop even when an exception ends it, so that the transfers still
    // running are stopped while the windows they act on are there.
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TForm4> form4;
    std::unique_ptr<TForm5> form5;
    try {
        Application.SetTitle(QStringLiteral("Velmor SpreadSheet Downloader"),
                             QStringLiteral("velmor-spreadsheet"));
        form1 = std::make_unique<TForm1>();
        Form1 = form1.get();
        form4 = std::make_unique<TForm4>();
        Form4 = form4.get();
        form5 = std::make_unique<TForm5>();
        Form5 = form5.get();
        Application.setWindowIcon(Form1->windowIcon());
        Form1->show();
        // The keyboard from the start, also where no window manager hands it out.
        Form1->activateWindow();
        if (!start.file.isEmpty())
            QTimer::singleShot(0, Form1, [&start] { Form1->OpenSheetFile(start.file); });
        Application.Run();
    } catch (const std::exception &e) {
        Application.ShowException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        Application.ShowException(QStringLiteral("Unknown exception"));
    }
    if (Form1)
        Form1->StopTransfers();
    if (velmor::TThread::Running() > 0)
        std::_Exit(0); // a worker that will not end must not outlive the windows it acts on
    Form5 = nullptr;
    Form4 = nullptr;
    Form1 = nullptr;
    return 0;
}
