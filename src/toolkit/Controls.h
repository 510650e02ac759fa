#pragma once

#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QStatusBar>
#include <QString>
#include <QStyleOptionMenuItem>

namespace velmor {

// The main menu bar. The title that has the keyboard focus (after Alt, and the arrows) is drawn
// as an open one is: Fusion draws nothing else for it, and a keyboard user could not see where
// they were.
class TMainMenu : public QMenuBar {
public:
    using QMenuBar::QMenuBar;

protected:
    void initStyleOption(QStyleOptionMenuItem *option, const QAction *action) const override {
        QMenuBar::initStyleOption(option, action);
        if (hasFocus() && option->state & QStyle::State_Selected)
            option->state |= QStyle::State_Sunken;
    }
};

// A progress bar with the step that the workers move it by, one step per cell.
class TProgressBar : public QProgressBar {
public:
    using QProgressBar::QProgressBar;
    int Step() const { return step_; }
    void SetStep(int step) { step_ = step; }

private:
    int step_ = 1;
};

// A status bar of one text panel. The text is painted as soon as it is set, so that a status
// such as "Loading File ..." shows while the command that set it is still running. A screen
// reader hears each new text without being asked: the panel is shown to it as a notification
// inside the status bar, and each new text shows that notification again, which is what readers
// announce (Orca: "notification" and the text); the text of a plain label is read only when
// the person asks for the status bar.
class TStatusBar : public QStatusBar {
public:
    explicit TStatusBar(QWidget *parent = nullptr);
    QString SimpleText() const { return panel_->text(); }
    void SetSimpleText(const QString &text);

private:
    QLabel *panel_;
};

} // namespace velmor
