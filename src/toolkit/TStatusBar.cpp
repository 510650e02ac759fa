#include "toolkit/Controls.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace velmor {

namespace {

// The status bar's one panel.
class StatusPanel : public QLabel {
public:
    using QLabel::QLabel;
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
