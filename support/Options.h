// The program's options: what the options dialog edits, what the commands read, and their three rules
// against the settings store.
#pragma once

#include <QString>

struct Options {
    // The overwrite policy of extraction: the numbers are the stored ones.
    enum Overwrite { Always = 1, Never = 2, Prompt = 3 };

    int overwrite = Prompt;
    // 1 None, 2 Minimum, 3 Normal, 4 Maximum: kept in the store, never offered.
    int compressionLevel = 3;
    bool autoselect = false;
    bool playSounds = false;
    // The temporary extract directory as typed (its default when nothing is stored: DefaultTempFolder).
    QString tempDir;

    // The value at its first use in a run: the choices the options dialog is made with, then loaded.
    static Options Stored();

    // Reads the store over this value. A stored number that names no choice (0, out of range, no
    // number) keeps the current choice, for the policy, the level and Autoselect alike.
    void load();
    // Cancel's rule, the same as loading: an empty "Sound" is still what the dialog opened with.
    void revert();
    // OK's rule: every option as its number text (" 1") or, for the folder, as typed.
    void save() const;

    bool operator==(const Options &) const = default;
};

// The options of this run, loaded from the store on first use. The options dialog edits this value
// while it shows; everyone else reads it.
Options &ProgramOptions();

// Lets PlayEventSound read the Play sounds option of ProgramOptions.
void InstallOptionsSoundSource();
