// frmKZip: the borderless black main window, its start-up sequence, layout, hover highlighting and the
// End command.
#pragma once

#include "mainwindow/DragFolders.h"
#include "mainwindow/TemporaryCopies.h"
#include "mainwindow/frmKZipLayout.h"

#include <QHash>
#include <QPixmap>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <optional>

class ArchiveSession;
class CopyWatcher;
class DragOut;
class PictureBox;
class frmDialog;
class QLabel;
class SkinLabel;
class SkinShape;
class ZipListView;

class frmKZip : public QWidget {
    Q_OBJECT
public:
    // The window shows the session's archive and hands the session to its dialogs; the session outlives
    // the window.
    explicit frmKZip(ArchiveSession &session, QWidget *parent = nullptr);
    ~frmKZip() override;

    // The start-up sequence, run once before the event loop with the command-line arguments (the
    // program name not included). Returns false when the program was ended (too few colours).
    bool Load(const QStringList &arguments);

    // Lists the archive into lvZip and makes it the session's open archive.
    void ViewZip(const QString &path);
    // The text cut with "..." so that it fits the title label's width.
    QString MakeTextShort(QString &text);

    // Returns every button to its normal look, changing only what differs.
    void ResetHighlights();

    // The title label shows the current archive's file name again ("Untitled" when it has none).
    void ShowArchiveTitle();
    // After a cancelled chooser: the title hidden when no archive was chosen yet, else the list shown
    // again (its entries were never removed); the caption as ShowArchiveTitle.
    void RestoreTitle();

    // Stores the list's presentation, removes the temporary files and ends the process.
    void End();
    // End for a session or a termination signal: nothing is asked, so copies the user changed stay for
    // the next start to offer.
    void EndWithoutQuestions();

    // The archive the window shows (the session's); empty until one is chosen.
    QString CurrentArchive() const;
    ArchiveSession &Session() const { return session; }
    // Positions of the last layout pass (design positions before the first).
    const MainLayout &Layout() const { return layout; }

    // Controls, by their design names.
    SkinLabel *Image1 = nullptr; // logo
    SkinLabel *Image2 = nullptr; // corner picture at the right end of the status band
    SkinShape *Shape1 = nullptr; // title band
    SkinShape *Shape2 = nullptr; // status band
    SkinShape *Shape4 = nullptr; // right band
    QLabel *lblFilename = nullptr;
    QLabel *lblStatus = nullptr;
    ZipListView *lvZip = nullptr;

    PictureBox *pbNew = nullptr, *pbOpen = nullptr, *pbOptions = nullptr, *pbAbout = nullptr;
    PictureBox *pbMinimize = nullptr, *pbEnd = nullptr, *pbAdd = nullptr, *pbExtract = nullptr;
    SkinLabel *lblMakeit = nullptr, *lblOptions = nullptr, *lblAbout = nullptr, *lblMinimize = nullptr;
    SkinLabel *lbMinimize = nullptr, *lblEnd = nullptr, *lblNew = nullptr, *lblDelete = nullptr;
    SkinLabel *imMakeIt = nullptr, *imOptions = nullptr, *imAbout = nullptr, *imMinimize = nullptr;
    SkinLabel *imMinimiz = nullptr, *imEnd = nullptr;

    // Source pictures of the side images: normal green and yellow, highlighted green and yellow.
    QPixmap imdg, imdy, imhg, imhy;

public slots:
    // Commands of the buttons; each emits its signal first, then shows its dialog.
    void NewCommand();
    void OpenCommand();
    void OptionsCommand();
    void AboutCommand();
    void AddCommand();
    void ExtractCommand();
    // Tests every entry of the current archive (the menu's "Test archive", Ctrl+T).
    void TestCommand();
    // Minimizes the window; the picture box plays the click sound, its caption does not.
    void Minimize(bool withSound);
    // Extracts the entry at display position index of lvZip to the temporary folder and opens it in the
    // desktop's application for its type.
    void OpenEntry(int index);
    // Deletes the selected entries, folder rows with everything below them, after asking once.
    void DeleteCommand();

    // Files dropped on the window (see DropIn): added to the open archive under folder ("docs/", empty
    // for the top) with the add-files dialog's run; an archive opened as Open would; or New, the
    // chooser proposing a name after the first file, and the files added to the archive it names.
    void AddDroppedFiles(const QStringList &files, const QString &folder);
    void OpenDroppedArchive(const QString &archive);
    void NewWithDroppedFiles(const QStringList &files);

signals:
    void newRequested();
    void openRequested();
    void optionsRequested();
    void aboutRequested();
    void addRequested();
    void extractRequested();
    void testRequested();
    void deleteRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void createBands();
    void createTitleAndList();
    void createLeftColumn();
    void createRightColumn();
    void connectHover();
    void connectClicks();
    void orderTabStops();
    void useLinkCursor();
    void hoverLeft(int button);
    void highlight(PictureBox *box, const QColor &lit);
    void hoverAdd();
    void hoverExtract();
    void runLayoutPass();
    void applyLayout();
    void showOverScreen();
    void installEndTriggers();
    void installTestCommand();
    void connectNamesEncoding();
    void chooseNamesEncoding(const QString &encoding);
    // The keys of the commands (Ctrl+O, Insert, Delete, ...) and the list menu's entry commands.
    void installCommandKeys();
    void connectEntryMenu();
    // Selects the row of that stored name alone and makes it the keys' current row.
    void selectEntry(const QString &storedName);

    // Start-up steps.
    bool checkColourDepth();
    void removeLeftoverProbeFiles();
    void restorePresentation();
    void createProbeFile();
    void openCommandLineArchive(const QStringList &arguments);
    void setArchiveControlsVisible(bool visible);

    // Open and New: the chooser shown modally with the command in the title; true when confirmed.
    bool chooseArchive(frmDialog &chooser, const QString &caption);

    // Opening an entry: the extracted file put at its copy's name, or nowhere.
    using TemporaryCopy = ::TemporaryCopy;
    std::optional<TemporaryCopy> placeCopy(const QString &extracted, const QString &tempDir,
                                           const QString &name);
    void reportUnwritableFolder(const QString &folder, const QString &reason);
    // The watch on the opened entries' copies, made with the first copy.
    CopyWatcher &copyWatcher();

    // End steps.
    void storePresentation();
    void removeTemporaryCopies();

    struct LeftColumn {
        PictureBox *button;
        SkinLabel *side;
        bool green;
    };
    ArchiveSession &session;
    LeftColumn left[LeftButtonCount] = {};
    MainLayout layout;
    double twipsPerPixel = 15;
    QPixmap background;
    bool ending = false;
    bool endWithoutQuestions = false;
    // End stores the presentation only once start-up has restored it, so an End during start-up (a
    // termination signal while the colour warning is shown) keeps the stored one.
    bool presentationRestored = false;
    // The copy each bare name got in this run, by its unnumbered name: only that very file (device and
    // inode) is ever replaced, whatever else comes to stand at a copy's name.
    QHash<QString, TemporaryCopy> temporaryCopies;
    // Every copy this run made, all that End removes.
    RunRecord runRecord;
    // The private folders dragged entries are extracted into, and the drags out of lvZip.
    DragFolders dragFolders;
    DragOut *dragOut = nullptr;
    // Folders already reported as not writable, so each is reported once.
    QSet<QString> reportedTempFolders;
    CopyWatcher *watcher = nullptr;
};
