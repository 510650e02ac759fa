#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QFileDialog;

namespace velmor {

// Runs a dialog modally and returns its result. Every modal window of the program goes
// through here, so that tests can answer the real dialogs without blocking.
int ShowModal(QDialog &dialog);

// Called with each modal dialog once it is up, instead of waiting for a user; empty to wait
// for the user again. For tests.
using ModalAnswerer = std::function<void(QDialog &)>;
void SetModalAnswerer(ModalAnswerer answerer);

enum class MessageButtons { Ok, OkCancel };
// The standard message box, owned by the application: a text, a caption and its buttons.
// True when OK was pressed. Informative text, when given, stands below the text in smaller
// words: what the system said, for instance.
bool MessageBox(const QString &text, const QString &caption, MessageButtons buttons,
                const QString &informative = {});

// Gives a Qt file dialog a filter written as pairs of description and pattern,
// "Comma delimited  ( *.CSV)|*.csv|All  ( *.*)|*.*": one file type for each pair, showing the
// description exactly as written and applying its pattern, where "*.*" means every file.
void SetFileDialogFilter(QFileDialog &dialog, const QString &filter);

} // namespace velmor
