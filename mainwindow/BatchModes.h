// The command line: a batch mode (extract here, extract to, add to, compress) runs in a small progress
// window of its own and ends the program with its status; anything else opens the main window.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

struct CommandLine {
    std::optional<int> exitStatus; // set: the program ends with it, no main window shown
    QStringList windowArguments;   // otherwise what the main window is given (its archive's path)
};

// Exit statuses of a batch mode.
constexpr int kBatchDone = 0;      // everything asked for was done or skipped by the user's choice
constexpr int kBatchFailed = 1;    // something failed; the reasons went to stderr and the window
constexpr int kBatchBadOption = 2; // the command line was refused

// Runs the batch mode the arguments (the program's name left out) ask for. "--" ends the options: a
// path after it is always a path, also one beginning with "-".
CommandLine RunCommandLine(const QStringList &arguments);

// Answers a command line that needs no window at all (--help, or one refused), before any connection to
// the display is made, so these work from any terminal: the status to end with, else no value.
std::optional<int> AnswerWithoutWindow(const QStringList &arguments);

// The first name in folder not taken: name itself, then "name (2)", "name (3)", ...; a file's number
// goes before its extension ("a (2).zip"), a folder's at the end.
QString FreeName(const QString &folder, const QString &name, bool isFile);
