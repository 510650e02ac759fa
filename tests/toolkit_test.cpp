#include "CellText.h"
#include "Dialogs.h"
#include "TApplication.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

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
