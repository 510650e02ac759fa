#include "toolkit/Controls.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace velmor {

namespace {

// The status bar's one panel. The window has a fixed width, so a text longer than the panel is
// cut at its end with an ellipsis, which shows that there is more, and the whole is its tooltip;
// a reader is given the whole text anyway.
class StatusPanel : public QLabel {
public:
    using QLabel::QLabel;

    QString Shown() const { return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        style()->drawItemText(&painter, contentsRect(),
                              QStyle::visualAlignment(layoutDirection(), alignment()), palette(), isEnabled(),
                              Shown(), foregroundRole());
    }

    bool event(QEvent *event) override {
        if (event->type() == QEvent::ToolTip && Shown() != text()) {
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), text(), this);
            return true;
        }
        return QLabel::event(event);
    }
};

// The panel as a screen reader sees it: a notification whose name is the status text.
class AccessibleStatusPanel : public QAccessibleWidget {
public:
    explicit AccessibleStatusPanel(StatusPanel *panel)
        : QAccessibleWidget(panel, QAccessible::Notification) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return static_cast<const QLabel *>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *StatusPanelFactory(const QString &, QObject *object) {
    // The panel has no meta-object of its own; the factory is asked with QLabel's name.
    if (auto *panel = dynamic_cast<StatusPanel *>(object))
        return new AccessibleStatusPanel(panel);
    return nullptr;
}

void InstallStatusPanelAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(StatusPanelFactory);
        return true;
    }();
    (void)installed;
}

} // namespace

TStatusBar::TStatusBar(QWidget *parent) : QStatusBar(parent) {
    InstallStatusPanelAccessibility();
    panel_ = new StatusPanel(this);
    setSizeGripEnabled(false);
    addWidget(panel_, 1);
    setAccessibleName(QStringLiteral("Status"));
}

QString TStatusBar::ShownText() const {
    return static_cast<const StatusPanel *>(panel_)->Shown();
}

void TStatusBar::SetSimpleText(const QString &text) {
    if (text == panel_->text())
        return;
    panel_->setText(text);
    panel_->repaint();
    // Shown again, so that a reader announces it; not before the window shows, nor an empty text.
    if (QAccessible::isActive() && panel_->isVisible() && !text.isEmpty()) {
        QAccessibleEvent shown(panel_, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
    }
}

} // namespace velmor
