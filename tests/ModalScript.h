#pragma once

#include "toolkit/Dialogs.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <utility>
#include <vector>

// One modal window as the user saw it.
struct Seen {
    QString caption;
    QString text;    // a message box's text, or the file types a file dialog offers, joined by "|"
    QString buttons; // a message box's buttons: "OK" or "OK Cancel"
    QString status;  // the status line while the window was up
    bool operator==(const Seen &) const = default;
};

inline std::ostream &operator<<(std::ostream &out, const Seen &seen) {
    return out << '{' << seen.caption.toStdString() << " / " << seen.text.toStdString() << " / "
               << seen.buttons.toStdString() << " / " << seen.status.toStdString() << '}';
}

// Answers the program's modal windows in turn, as a user would, through their own widgets,
// and records what each showed. A window beyond the answers given is closed and fails the
// test, so that nothing waits for a user.
class ModalScript {
public:
    using Answer = std::function<void(QDialog &)>;

    ModalScript(std::vector<Answer> answers, std::function<QString()> status)
        : answers_(std::move(answers)), status_(std::move(status)) {
        velmor::SetModalAnswerer([this](QDialog &dialog) { Respond(dialog); });
    }
    ~ModalScript() { velmor::SetModalAnswerer({}); }
    ModalScript(const ModalScript &) = delete;
    ModalScript &operator=(const ModalScript &) = delete;

    const std::vector<Seen> &Windows() const { return seen_; }
    // What the system said under each message box's text (empty for other windows); apart from
    // Windows(), so that tables of windows need not spell it out.
    const std::vector<QString> &InformativeTexts() const { return informative_; }
    bool AllAnswered() const { return next_ == answers_.size(); }

private:
    void Respond(QDialog &dialog) {
        Seen seen{dialog.windowTitle(), {}, {}, status_ ? status_() : QString()};
        QString informative;
        if (auto *box = qobject_cast<QMessageBox *>(&dialog)) {
            seen.text = box->text();
            informative = box->informativeText();
            seen.buttons = box->standardButtons() == QMessageBox::Ok                           ? "OK"
                           : box->standardButtons() == (QMessageBox::Ok | QMessageBox::Cancel) ? "OK Cancel"
                                                                                               : "other";
        } else if (auto *files = qobject_cast<QFileDialog *>(&dialog)) {
            QStringList types;
            if (auto *combo = files->findChild<QComboBox *>("fileTypeCombo"))
                for (int i = 0; i < combo->count(); ++i)
                    types << combo->itemText(i);
            seen.text = types.join('|');
        }
        seen_.push_back(seen);
        informative_.push_back(informative);
        if (next_ == answers_.size()) {
            ADD_FAILURE() << "an unexpected window: " << seen;
            dialog.reject();
            return;
        }
        answers_[next_++](dialog);
        if (dialog.isVisible()) {
            ADD_FAILURE() << "the answer left the window open: " << seen;
            dialog.reject();
        }
    }

    std::vector<Answer> answers_;
    std::function<QString()> status_;
    std::vector<Seen> seen_;
    std::vector<QString> informative_;
    std::size_t next_ = 0;
};

inline ModalScript::Answer Press(QMessageBox::StandardButton button) {
    return [button](QDialog &dialog) {
        auto *box = qobject_cast<QMessageBox *>(&dialog);
        ASSERT_TRUE(box && box->button(button)) << "not a message box with that button";
        box->button(button)->click();
    };
}

// Types the name into the file dialog's name field and presses its Open or Save button.
inline ModalScript::Answer TypeFileName(const QString &name) {
    return [name](QDialog &dialog) {
        auto *files = qobject_cast<QFileDialog *>(&dialog);
        ASSERT_TRUE(files) << "not a file dialog";
        auto *edit = files->findChild<QLineEdit *>("fileNameEdit");
        auto *buttons = files->findChild<QDialogButtonBox *>("buttonBox");
        ASSERT_TRUE(edit && buttons);
        edit->setText(name);
        const auto accept =
            files->acceptMode() == QFileDialog::AcceptOpen ? QDialogButtonBox::Open : QDialogButtonBox::Save;
        ASSERT_TRUE(buttons->button(accept) && buttons->button(accept)->isEnabled());
        buttons->button(accept)->click();
    };
}

inline ModalScript::Answer CloseWindow() {
    return [](QDialog &dialog) { dialog.close(); };
}
