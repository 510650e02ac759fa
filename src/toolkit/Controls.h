#pragma once

#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QStatusBar>
#include <QString>
#include <QStyleOptionMenuItem>

#include <algorithm>
#include <cstdint>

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

// A progress bar with the step that the workers move it by, one step per cell. Each move is told
// to screen readers, and one a cell (a hundred and more a second from a device) floods them so
// that they drop what the status line says (Orca drops all but the focus while its queue holds
// over a hundred events): so the bar moves in whole hundredths of the way, and to either end.
class TProgressBar : public QProgressBar {
public:
    using QProgressBar::QProgressBar;
    int Step() const { return step_; }
    void SetStep(int step) { step_ = step; }
    // Hides QProgressBar's, for the callers that hold a TProgressBar.
    void setValue(int value) {
        if (value == minimum() || value == maximum() || Hundredth(value) != Hundredth(this->value()))
            QProgressBar::setValue(value);
    }

private:
    std::int64_t Hundredth(int value) const {
        const std::int64_t span = std::max<std::int64_t>(std::int64_t(maximum()) - minimum(), 1);
        return (std::int64_t(value) - minimum()) * 100 / span;
    }

    int step_ = 1;
};

// A status bar of one text panel. The text is painted as soon as it is set, so that a status
// such as "Loading File ..." shows while the command that set it is still running. A screen
// reader hears each new text without being asked: the panel is shown to it as a notification
// inside the status bar, and each new text shows that notification again, which is what readers
// announce (Orca speaks the text); the text of a plain label is read only when the person asks
// for the status bar.
class TStatusBar : public QStatusBar {
public:
    explicit TStatusBar(QWidget *parent = nullptr);
    QString SimpleText() const { return panel_->text(); }
    void SetSimpleText(const QString &text);
    // The text as the line shows it: one too long for it ends in an ellipsis.
    QString ShownText() const;

private:
    QLabel *panel_;
};

} // namespace velmor
