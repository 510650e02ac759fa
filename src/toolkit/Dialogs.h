#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QDropEvent;
class QFileDialog;
class QWidget;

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

// Takes a drag as a copy when its source offers one: a viewer never asks the source to delete what
// it dragged, as a move would. False, and the drag refused, when a copy is not offered.
bool AcceptAsCopy(QDropEvent &event);

// Gives a Qt file dialog a filter written as pairs of description and pattern,
// "Comma delimited  ( *.CSV)|*.csv|All  ( *.*)|*.*": one file type for each pair, showing the
// description exactly as written and applying its pattern, where "*.*" means every file.
void SetFileDialogFilter(QFileDialog &dialog, const QString &filter);

// A file dialog as a component: it keeps its settings and the folder last shown, and makes a
// fresh Qt dialog for each use. A Qt dialog kept between uses leaves its name completer's popup
// on screen after Enter, and the next click anywhere only closes that popup.
class TFileDialog {
public:
    enum class Kind { Open, Save };
    TFileDialog(QWidget *owner, Kind kind) : owner_(owner), kind_(kind) {}

    // Pairs of description and pattern, as SetFileDialogFilter takes them.
    void SetFilter(const QString &filter) { filter_ = filter; }
    // Given to a name typed without one, for a Save.
    void SetDefaultExt(const QString &ext) { defaultExt_ = ext; }
    void SetInitialDir(const QString &dir) { initialDir_ = dir; }

    // Shows the dialog modally; true when a file was chosen, then named by FileName.
    bool Execute();
    QString FileName() const { return fileName_; }

private:
    QWidget *owner_;
    Kind kind_;
    QString filter_;
    QString defaultExt_;
    QString initialDir_;
    QString fileName_;
};

} // namespace velmor
