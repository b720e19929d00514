/*
 * Builds the borderless main window and keeps its look in step with the pointer and the window
 * size. The constructor creates the controls, then wires hover, clicks, keys and cursors to them,
 * and finally places them at the design positions. Later a resize runs a layout pass that starts
 * from those design positions again and shows the bands and the left column. Pointer moves over
 * buttons light them by background colour, and moves over the bare window or the list return them
 * to normal. That colour doubles as the record of whether a left button is lit, so button and side
 * picture must change together. Clicks lead to the command methods, and closing the window leads
 * to End.
 */
#include "mainwindow/frmKZip.h"

#include "mainwindow/ArchiveListing.h"
#include "mainwindow/DragOut.h"
#include "mainwindow/DropIn.h"
#include "mainwindow/ZipListView.h"
#include "session/ArchiveSession.h"
#include "skin/SkinWidgets.h"
#include "support/PlayEventSound.h"
#include "support/Twips.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QListView>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QTreeView>

// The layers are static libraries, so the skin's pictures must be registered by hand.
static void initAssets() {
    // Q_INIT_RESOURCE declares an external function, so it must stand in a function outside any
    // namespace; that is why this one is not in the anonymous namespace below.
    Q_INIT_RESOURCE(assets);
}

namespace {

// Colours of the skin, #RRGGBB.
const QColor titleBlue(0x00, 0xA5, 0xF7);
// Also the normal colour of Add, which therefore blends into the right band until it is lit.
const QColor bandBlue(0x00, 0x6B, 0xCE);
// The normal and lit colours of a pair must differ: hoverLeft and ResetHighlights compare a
// button's colour with them to tell whether there is anything to change.
const QColor green(0x00, 0x7B, 0x42);
const QColor greenLit(0x00, 0xA5, 0x73);
const QColor yellow(0xFF, 0x8C, 0x00);
const QColor yellowLit(0xFF, 0xC6, 0x39);
const QColor addLit(0x00, 0xA5, 0xF7);
const QColor extractRed(0xDE, 0x52, 0x4A);
const QColor extractLit(0xFF, 0xA5, 0xA5);

QFont arialBold(double points) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    font.setBold(true);
    return font;
}

// Rounds the four values separately, halves upward for positive ones: 572.5 becomes 573. The right
// edge is thus rounded left plus rounded width: left 10.4 and width 20.4 give 10 + 20 = 30,
// although their exact sum 30.8 would round to 31.
QRect rounded(const RectD &r) {
    return QRect(qRound(r.left), qRound(r.top), qRound(r.width), qRound(r.height));
}

} // namespace

// The order of the steps matters. The create functions fill the control pointers and the left
// array, which the connect, tab order, cursor and layout steps then dereference.
frmKZip::frmKZip(ArchiveSession &archiveSession, QWidget *parent)
    : QWidget(parent), session(archiveSession), twipsPerPixel(TwipsPerPixel()) {
    // Must come before the first use of a ":/assets/" path, or the icon and the pictures are not
    // found.
    initAssets();
    layout = DesignLayout(twipsPerPixel);
    setObjectName(QStringLiteral("frmKZip"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("KAZMO-Zip"));
    setWindowIcon(QIcon(QStringLiteral(":/assets/kazmo-zip.svg")));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    // Without tracking, Qt sends mouseMoveEvent only while a button is held, and the highlights
    // would not reset when the pointer just moves off a button.
    setMouseTracking(true);
    background = RenderSvg(QStringLiteral(":/assets/background.svg"), QSize(640, 480));

    // The hover code passes the addresses of these four pixmaps to the side images, so they are
    // members filled once and not temporaries.
    imdg = RenderSvg(QStringLiteral(":/assets/side-green.svg"), QSize(30, 30));
    imdy = RenderSvg(QStringLiteral(":/assets/side-yellow.svg"), QSize(30, 30));
    imhg = RenderSvg(QStringLiteral(":/assets/side-green-lit.svg"), QSize(30, 30));
    imhy = RenderSvg(QStringLiteral(":/assets/side-yellow-lit.svg"), QSize(30, 30));

    createBands();
    createTitleAndList();
    createLeftColumn();
    createRightColumn();
    // Needs both createBands, which makes the label, and createTitleAndList, which makes the list.
    lvZip->SetStatusLabel(lblStatus);
    connectHover();
    connectClicks();
    installCommandKeys();
    connectEntryMenu();
    orderTabStops();
    useLinkCursor();
    connectNamesEncoding();
    installTestCommand();
    // Gives the controls their design positions before any resize has run a layout pass.
    applyLayout();
    new DropIn(*this);
}

frmKZip::~frmKZip() = default;

void frmKZip::createBands() {
    Image1 = new SkinLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(RenderSvg(QStringLiteral(":/assets/logo.svg"), QSize(205, 43)));
    // The pictures are background: the pointer over them resets the highlights.
    Image1->setAttribute(Qt::WA_TransparentForMouseEvents);
    Image1->setMouseTracking(false);

    Shape1 = new SkinShape(titleBlue, this);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape4 = new SkinShape(bandBlue, this);
    Shape4->setObjectName(QStringLiteral("Shape4"));
    Shape2 = new SkinShape(bandBlue, this);
    Shape2->setObjectName(QStringLiteral("Shape2"));

    Image2 = new SkinLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setPixmap(RenderSvg(QStringLiteral(":/assets/corner.svg"), QSize(117, 30)));
    Image2->setAttribute(Qt::WA_TransparentForMouseEvents);
    Image2->setMouseTracking(false);

    lblStatus = new ElidingLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setAutoFillBackground(true);
    QPalette pal = lblStatus->palette();
    // The label fills its own background in the band's colour, so it looks like part of the band
    // it lies on.
    pal.setColor(QPalette::Window, bandBlue);
    lblStatus->setPalette(pal);
    QFont statusFont(QStringLiteral("Arial"));
    statusFont.setPointSizeF(8.25);
    lblStatus->setFont(statusFont);

    // A child hidden explicitly stays hidden when its window is shown. These four wait for the
    // first successful layout pass, which shows them at their fitted places; the logo and the
    // status label are not hidden here.
    for (QWidget *w : std::initializer_list<QWidget *>{Shape1, Shape2, Shape4, Image2})
        w->hide();
}

void frmKZip::createTitleAndList() {
    lblFilename = new QLabel(QStringLiteral("Untitled"), this);
    lblFilename->setObjectName(QStringLiteral("lblFilename"));
    lblFilename->setFont(arialBold(26.25));
    lblFilename->setAutoFillBackground(true);
    QPalette pal = lblFilename->palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    lblFilename->setPalette(pal);
    lblFilename->hide();

    // The list works on the session's own model, so the session has to outlive it.
    lvZip = new ZipListView(this, &session.Model());
    lvZip->setObjectName(QStringLiteral("lvZip"));
    lvZip->hide();
    dragOut = new DragOut(session, lvZip, dragFolders, this);
}

namespace {

// The control names do not match the captions: "lblOptions" carries the text Open, "lblAbout"
// Options and "lblMinimize" About. Go by the caption or the LeftButton index, not by the label's
// name.
struct ButtonDesign {
    const char *name;
    const char *labelName;
    const char *caption;
    double labelLeft, labelTop, labelWidth, labelHeight; // twips inside the button
};

// Caption places of the buttons, in twips inside their picture box.
const ButtonDesign leftDesigns[LeftButtonCount] = {
    {"pbNew", "lblMakeit", "New", 75, 150, 1170, 240},
    {"pbOpen", "lblOptions", "Open", 345, 150, 885, 240},
    {"pbOptions", "lblAbout", "Options", 300, 165, 930, 240},
    {"pbAbout", "lblMinimize", "About", 195, 150, 1035, 240},
    {"pbMinimize", "lbMinimize", "Minimize", 300, 165, 930, 240},
    {"pbEnd", "lblEnd", "End", 420, 150, 810, 240},
};
// Indexed by LeftButton like leftDesigns, and the names are shifted in the same way: "imOptions"
// belongs to Open, "imMinimize" to About and "imMinimiz" to Minimize.
const char *sideNames[LeftButtonCount] = {"imMakeIt",   "imOptions", "imAbout",
                                          "imMinimize", "imMinimiz", "imEnd"};
// New, About and End are green; Open, Options and Minimize are yellow.
const bool greenFamily[LeftButtonCount] = {true, false, false, true, false, true};

// Creates a picture box with its caption and stores the caption through label, a reference to the
// window's own pointer. The caption is a child of the box, so its place is relative to the box and
// it is shown and hidden with it. At 15 twips per pixel the caption New (75, 150, 1170, 240) lies
// at 5, 10 and measures 78 by 16 pixels. The box starts hidden.
PictureBox *makeButton(QWidget *parent, const ButtonDesign &design, const QColor &color, SkinLabel *&label,
                       Qt::Alignment align, double tpp) {
    auto *box = new PictureBox(parent);
    box->setObjectName(QString::fromLatin1(design.name));
    box->setBackColor(color);
    label = new SkinLabel(box);
    label->setObjectName(QString::fromLatin1(design.labelName));
    label->setText(QString::fromLatin1(design.caption));
    label->setFont(arialBold(11.25));
    label->setAlignment(align | Qt::AlignVCenter);
    label->setGeometry(
        rounded(TwipsRect(design.labelLeft, design.labelTop, design.labelWidth, design.labelHeight, tpp)));
    box->hide();
    return box;
}

} // namespace

// The three arrays hold the addresses of the window's control pointers in LeftButton order. They
// must keep the same order as leftDesigns, sideNames and greenFamily, because one index i ties a
// box to its caption, side image and colour.
void frmKZip::createLeftColumn() {
    SkinLabel **labels[LeftButtonCount] = {&lblMakeit,   &lblOptions, &lblAbout,
                                           &lblMinimize, &lbMinimize, &lblEnd};
    PictureBox **boxes[LeftButtonCount] = {&pbNew, &pbOpen, &pbOptions, &pbAbout, &pbMinimize, &pbEnd};
    SkinLabel **sides[LeftButtonCount] = {&imMakeIt, &imOptions, &imAbout, &imMinimize, &imMinimiz, &imEnd};
    for (int i = 0; i < LeftButtonCount; ++i) {
        *boxes[i] = makeButton(this, leftDesigns[i], greenFamily[i] ? green : yellow, *labels[i],
                               Qt::AlignRight, twipsPerPixel);
        auto *side = new SkinLabel(this);
        side->setObjectName(QString::fromLatin1(sideNames[i]));
        side->hide();
        *sides[i] = side;
        // From here on hover and layout reach the left column through this record and not through
        // the named pointers.
        left[i] = {*boxes[i], side, greenFamily[i]};
    }
}

// Here too the label names differ from the texts: lblNew is the caption of Add, lblDelete that of
// Extract. Neither box is shown by the layout pass, which shows just the left column and the
// bands.
void frmKZip::createRightColumn() {
    const ButtonDesign add = {"pbAdd", "lblNew", "Add", 60, 90, 810, 210};
    const ButtonDesign extract = {"pbExtract", "lblDelete", "Extract", 60, 90, 810, 210};
    pbAdd = makeButton(this, add, bandBlue, lblNew, Qt::AlignLeft, twipsPerPixel);
    pbExtract = makeButton(this, extract, extractRed, lblDelete, Qt::AlignLeft, twipsPerPixel);
}

namespace {
// Deducing Source lets the same helper serve boxes and labels, as long as the class has a signal
// of that name. The context object makes Qt drop the connection when it is destroyed, so a lambda
// capturing the window is not called after that.
template <class Source, class Context, class Slot> void onMove(Source *source, Context *context, Slot slot) {
    QObject::connect(source, &Source::mouseMoved, context, slot);
}
template <class Source, class Context, class Slot> void onClick(Source *source, Context *context, Slot slot) {
    QObject::connect(source, &Source::clicked, context, slot);
}
} // namespace

void frmKZip::connectHover() {
    // Sources that light a left button; the other captions and imMinimiz take the pointer silently.
    for (int i = 0; i < LeftButtonCount; ++i) {
        // The index is captured by value; a reference to the loop variable would dangle once the
        // loop ends.
        onMove(left[i].button, this, [this, i] { hoverLeft(i); });
        if (i != btnMinimize)
            onMove(left[i].side, this, [this, i] { hoverLeft(i); });
    }
    onMove(lblMakeit, this, [this] { hoverLeft(btnNew); });
    onMove(lblOptions, this, [this] { hoverLeft(btnOpen); });
    onMove(lblEnd, this, [this] { hoverLeft(btnEnd); });
    onMove(pbAdd, this, [this] { hoverAdd(); });
    onMove(pbExtract, this, [this] { hoverExtract(); });
    // A caption lights its own button but, unlike hoverAdd and hoverExtract, leaves the
    // neighbour's colour alone.
    onMove(lblNew, this, [this] { highlight(pbAdd, addLit); });
    onMove(lblDelete, this, [this] { highlight(pbExtract, extractLit); });
    // Moves over the list go to its own widgets and not to the window's mouseMoveEvent, so the
    // list reports them by signal.
    connect(lvZip, &ZipListView::mouseMoved, this, &frmKZip::ResetHighlights);
}

// Box and caption are separate widgets, so each command is connected to both. Of the side images
// only imEnd is clickable.
void frmKZip::connectClicks() {
    onClick(pbNew, this, &frmKZip::NewCommand);
    onClick(lblMakeit, this, &frmKZip::NewCommand);
    onClick(pbOpen, this, &frmKZip::OpenCommand);
    onClick(lblOptions, this, &frmKZip::OpenCommand);
    onClick(pbOptions, this, &frmKZip::OptionsCommand);
    onClick(lblAbout, this, &frmKZip::OptionsCommand);
    onClick(pbAbout, this, &frmKZip::AboutCommand);
    onClick(lblMinimize, this, &frmKZip::AboutCommand);
    onClick(pbMinimize, this, [this] { Minimize(true); });
    onClick(lbMinimize, this, [this] { Minimize(false); });
    onClick(pbEnd, this, &frmKZip::End);
    onClick(lblEnd, this, &frmKZip::End);
    onClick(imEnd, this, &frmKZip::End);
    onClick(pbAdd, this, &frmKZip::AddCommand);
    onClick(lblNew, this, &frmKZip::AddCommand);
    onClick(pbExtract, this, &frmKZip::ExtractCommand);
    onClick(lblDelete, this, &frmKZip::ExtractCommand);
    connect(lvZip, &ZipListView::entryDoubleClicked, this, &frmKZip::OpenEntry);
}

// Tab goes down the left column, into the list, then to Add and Extract, as the eye reads the window.
void frmKZip::orderTabStops() {
    // Both views of the list are in the chain. Tab passes over hidden widgets, so the order holds
    // whichever of them is showing.
    QWidget *order[] = {pbNew,      pbOpen,   pbOptions,         pbAbout,
                        pbMinimize, pbEnd,    lvZip->IconView(), lvZip->ReportView(),
                        pbAdd,      pbExtract};
    // Each call puts the second widget directly after the first, so the pairs have to be linked
    // from the front of the array to its end.
    for (size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

// The widgets listed are the ones connectClicks connects; a new clickable control belongs in both
// places. If the picture cannot be rendered, the system's pointing hand is used. The hot spot of
// the drawn hand is at 8, 2 in its 32 by 32 picture.
void frmKZip::useLinkCursor() {
    const QPixmap hand = RenderSvg(QStringLiteral(":/assets/link-cursor.svg"), QSize(32, 32));
    const QCursor cursor = hand.isNull() ? QCursor(Qt::PointingHandCursor) : QCursor(hand, 8, 2);
    for (QWidget *w : std::initializer_list<QWidget *>{
             pbNew, lblMakeit, pbOpen, lblOptions, pbOptions, lblAbout, pbAbout, lblMinimize, pbMinimize,
             lbMinimize, pbEnd, lblEnd, imEnd, pbAdd, lblNew, pbExtract, lblDelete})
        w->setCursor(cursor);
}

// --- Hover highlighting ------------------------------------------------------------------------------

void frmKZip::highlight(PictureBox *box, const QColor &lit) {
    box->setBackColor(lit);
}

// Lights one left button and its side image. The other left buttons are not touched; they go back
// to normal through ResetHighlights.
void frmKZip::hoverLeft(int i) {
    const LeftColumn &b = left[i];
    const QColor lit = b.green ? greenLit : yellowLit;
    // Moves arrive in a stream while the pointer is over the button, so a button already lit is
    // left as it is and its picture is not set again.
    if (b.button->backColor() == lit)
        return;
    b.button->setBackColor(lit);
    b.side->setPicture(b.green ? &imhg : &imhy);
}

// Add and Extract touch each other, so lighting one returns the other to normal.
void frmKZip::hoverAdd() {
    pbExtract->setBackColor(extractRed);
    pbAdd->setBackColor(addLit);
}

void frmKZip::hoverExtract() {
    pbExtract->setBackColor(extractLit);
    pbAdd->setBackColor(bandBlue);
}

// Add and Extract are simply given their normal colours, while a left button is skipped when its
// colour shows that it is not lit. This runs on each pointer move over the window or the list.
void frmKZip::ResetHighlights() {
    pbExtract->setBackColor(extractRed);
    pbAdd->setBackColor(bandBlue);
    for (int i : {btnAbout, btnEnd, btnNew, btnOpen, btnOptions, btnMinimize}) {
        const LeftColumn &b = left[i];
        const QColor normal = b.green ? green : yellow;
        if (b.button->backColor() == normal)
            continue;
        b.button->setBackColor(normal);
        b.side->setPicture(b.green ? &imdg : &imdy);
    }
}

void frmKZip::mouseMoveEvent(QMouseEvent *) {
    ResetHighlights();
}

// --- Commands ----------------------------------------------------------------------------------------
// The commands that open dialogs live in files of their own:
// frmKZip_open.cpp (Open, New), frmKZip_add.cpp (Add), frmKZip_extract.cpp (Extract), frmKZip_options.cpp
// (Options, About) and frmKZip_openentry.cpp (opening an entry in its application).

void frmKZip::ShowArchiveTitle() {
    lblFilename->setText(ShortTitleOf(CurrentArchive(), lblFilename));
}

void frmKZip::RestoreTitle() {
    if (CurrentArchive().isEmpty())
        lblFilename->hide();
    else
        lvZip->show();
    // Done in both cases, so a title hidden above already has the right text when it is shown
    // again.
    ShowArchiveTitle();
}

void frmKZip::Minimize(bool withSound) {
    if (withSound)
        PlayEventSound(QStringLiteral("10"));
    showMinimized();
}

QString frmKZip::CurrentArchive() const {
    return session.Path();
}

// --- Layout ------------------------------------------------------------------------------------------

void frmKZip::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    runLayoutPass();
}

// A later pass (the screen's width changed) starts again from the design positions, so the left
// column and the status band do not drift further with every change.
void frmKZip::runLayoutPass() {
    // A minimized window is not laid out, and neither is one whose width equals that of the last
    // pass, so a change of height alone moves nothing. The tag is 0 at first, which lets the first
    // real width through.
    if (isMinimized() || width() == layout.tag)
        return;
    MainLayout next = DesignLayout(twipsPerPixel);
    // The fresh design positions carry no width, so the last one is copied over for LayoutPass to
    // compare with.
    next.tag = layout.tag;
    if (!LayoutPass(next, width(), height()))
        return;
    // The pass works on a copy, and the current positions are replaced only after it has
    // succeeded.
    layout = next;
    applyLayout();
    for (QWidget *w : std::initializer_list<QWidget *>{Shape1, Shape2, Image2, Shape4})
        w->show();
    for (const LeftColumn &b : left) {
        b.button->show();
        b.side->show();
    }
}

// Places the controls from the stored layout, called by the constructor with the design positions
// and by runLayoutPass with the fitted ones. Fractions are dropped here and stay in layout.
void frmKZip::applyLayout() {
    const MainLayout &l = layout;
    Image1->setGeometry(rounded(l.Image1));
    Shape1->setGeometry(rounded(l.Shape1));
    lblFilename->setGeometry(rounded(l.lblFilename));
    lvZip->setGeometry(rounded(l.lvZip));
    Shape4->setGeometry(rounded(l.Shape4));
    pbAdd->setGeometry(rounded(l.pbAdd));
    pbExtract->setGeometry(rounded(l.pbExtract));
    Shape2->setGeometry(rounded(l.Shape2));
    lblStatus->setGeometry(rounded(l.lblStatus));
    Image2->setGeometry(rounded(l.Image2));
    for (int i = 0; i < LeftButtonCount; ++i) {
        left[i].button->setGeometry(rounded(l.pb[i]));
        left[i].side->setGeometry(rounded(l.im[i]));
    }
    // Bands lie behind the buttons and labels that sit on them.
    for (QWidget *w : std::initializer_list<QWidget *>{Shape4, Shape2, Shape1})
        w->lower();
    // Each raise puts its widget on the very top, so lblStatus ends above Image2 and the status
    // text is not covered by the corner picture. The lower calls above work the other way round:
    // Shape1, the last one, ends at the bottom.
    pbAdd->raise();
    pbExtract->raise();
    Image2->raise();
    lblStatus->raise();
}

// The black fill covers whatever the picture does not reach: it is drawn at the top left in the
// size it was rendered in, not stretched to the window. Without a picture the window is plain
// black.
void frmKZip::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!background.isNull())
        painter.drawPixmap(0, 0, background);
}

// No window manager maximizes the window on a bare X server, so it covers the screen's available area
// itself first; nor does one hand it the keys, so it asks for them (a window manager decides).
void frmKZip::showOverScreen() {
    if (QScreen *s = screen())
        setGeometry(s->availableGeometry());
    showMaximized();
    activateWindow();
}

// Refusing the event keeps Qt from hiding the window by itself, so closing it takes the same path
// as the End button.
void frmKZip::closeEvent(QCloseEvent *event) {
    event->ignore();
    End();
}
