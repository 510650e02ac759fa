#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QString>

namespace velmor {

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
// such as "Loading File ..." shows while the command that set it is still running.
class TStatusBar : public QStatusBar {
public:
    explicit TStatusBar(QWidget *parent = nullptr) : QStatusBar(parent), panel_(new QLabel(this)) {
        setSizeGripEnabled(false);
        addWidget(panel_, 1);
    }
    QString SimpleText() const { return panel_->text(); }
    void SetSimpleText(const QString &text) {
        panel_->setText(text);
        panel_->repaint();
    }

private:
    QLabel *panel_;
};

} // namespace velmor
