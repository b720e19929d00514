/*
 * Builds the about box and opens its two links. The constructor fixes the size, creates the
 * controls at design positions in twips, centres the box and then fills in the texts, so most
 * wording sits in setTexts while createControls holds geometry and fonts. The links carry their
 * own targets: a click on the home page link opens the label's text, a click on the authors' link
 * opens a mail to the address in its tool tip. Changing either changes where the click goes.
 */
#include "dialogs/frmAbout.h"

#include "dialogs/DialogPresentation.h"
#include "platform/desktop.h"
#include "skin/SkinWidgets.h"
#include "support/Twips.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

namespace {

const QString kProductName = QStringLiteral("KAZMO-Zip");
const QString kHomePage = QStringLiteral("http://www.orvelsoft.example/");
const QString kMailAddress = QStringLiteral("kazmo-zip@orvelsoft.example");
const QColor kLinkBlue(0, 0, 128);

// Sizes are fractional points, such as 8.25 or 9.75, hence setPointSizeF; setPointSize takes whole
// numbers only.
QFont arial(double points, bool bold) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

QLabel *makeLabel(QWidget *parent, const QString &name, double left, double top, double width, double height,
                  Qt::Alignment alignment = Qt::AlignLeft) {
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    // The text hangs from the top edge, so a box taller than its text leaves the gap below.
    // Callers therefore pass the horizontal side only.
    label->setAlignment(alignment | Qt::AlignTop);
    PlaceTwips(label, left, top, width, height);
    return label;
}

SkinLabel *makeLink(QWidget *parent, const QString &name, double left, double top, double width,
                    Qt::Alignment alignment) {
    auto *link = new SkinLabel(parent);
    link->setObjectName(name);
    link->setAlignment(alignment | Qt::AlignTop);
    QFont font = link->font();
    font.setUnderline(true);
    link->setFont(font);
    QPalette pal = link->palette();
    pal.setColor(QPalette::WindowText, kLinkBlue);
    link->setPalette(pal);
    link->setCursor(LinkCursor());
    PlaceTwips(link, left, top, width, 255);
    return link;
}

} // namespace

QString VersionLine(int major, int minor, int revision) {
    // Each arg fills the lowest numbered marker still left, so the calls must stay in the order
    // major, minor, revision.
    return QStringLiteral("Version %1.%2.%3, for Linux").arg(major).arg(minor).arg(revision);
}

QString ProgramVersionLine() {
    return VersionLine(KZ_VERSION_MAJOR, KZ_VERSION_MINOR, KZ_VERSION_REVISION);
}

// CustomizeWindowHint switches off the default title bar hints, so the bar gets just the title and
// the close button named here.
frmAbout::frmAbout(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmAbout"));
    setModal(true);
    setFont(arial(8.25, true));
    // At 15 twips to the pixel this is 408 by 386 pixels.
    setFixedSize(TwipsToPixels(6120), TwipsToPixels(5790));
    createControls();
    CenterForm(this);
    setTexts();
    setWindowTitle(QStringLiteral("About ") + kProductName);
    connect(Label3, &SkinLabel::clicked, this, &frmAbout::Label3Click);
    connect(lblemail, &SkinLabel::clicked, this, &frmAbout::lblemailClick);
    connect(frmEnd, &QPushButton::clicked, this, &QDialog::accept);
}

void frmAbout::createControls() {
    InitSkinPictures();
    // Created first, the logo lies lowest in the stacking order and the labels made later draw
    // over it: it spans 360 to 2235 twips across, while Label2 already starts at 2040. Its picture
    // is rendered at the label's size, so the label has to be placed before that.
    Image1 = makeLabel(this, QStringLiteral("Image1"), 360, 120, 1875, 1395);
    Image1->setPixmap(RenderSvg(QStringLiteral(":/assets/about-logo.svg"), Image1->size()));

    // The maker's name and the product name lie over the logo's right and lower right.
    Label2 = makeLabel(this, QStringLiteral("Label2"), 2040, 720, 2055, 495);
    Label2->setFont(arial(24, true));
    Bezeichnung1[0] = makeLabel(this, QStringLiteral("Bezeichnung1_0"), 1170, 1260, 4845, 855);
    Bezeichnung1[0]->setFont(arial(36, true));
    Bezeichnung1[1] =
        makeLabel(this, QStringLiteral("Bezeichnung1_1"), 2040, 2280, 3480, 255, Qt::AlignRight);
    Bezeichnung1[1]->setFont(arial(9.75, true));
    Bezeichnung1[4] =
        makeLabel(this, QStringLiteral("Bezeichnung1_4"), 3720, 2520, 1740, 240, Qt::AlignRight);
    Bezeichnung1[4]->setText(QStringLiteral(" Release: 22.4.1998"));

    // The copyright line ends at the authors' link and reads on into it.
    Bezeichnung2[0] = makeLabel(this, QStringLiteral("Bezeichnung2_0"), 585, 3000, 3450, 255, Qt::AlignRight);
    lblemail = makeLink(this, QStringLiteral("lblemail"), 4035, 3000, 1290, Qt::AlignLeft);
    Bezeichnung2[3] =
        makeLabel(this, QStringLiteral("Bezeichnung2_3"), 120, 3240, 5850, 255, Qt::AlignHCenter);
    Bezeichnung2[1] =
        makeLabel(this, QStringLiteral("Bezeichnung2_1"), 120, 3600, 5880, 255, Qt::AlignHCenter);
    Bezeichnung2[2] =
        makeLabel(this, QStringLiteral("Bezeichnung2_2"), 120, 3960, 5850, 255, Qt::AlignHCenter);
    Label3 = makeLink(this, QStringLiteral("Label3"), 1320, 4200, 3255, Qt::AlignHCenter);
    Label1 = makeLabel(this, QStringLiteral("Label1"), 120, 4680, 5775, 375, Qt::AlignHCenter);
    Label1->setFont(arial(6.75, false));

    frmEnd = new QPushButton(QStringLiteral("OK"), this);
    frmEnd->setObjectName(QStringLiteral("frmEnd"));
    frmEnd->setDefault(true);
    PlaceTwips(frmEnd, 2040, 5160, 2055, 375);
}

void frmAbout::setTexts() {
    Label2->setText(QStringLiteral("ORVELsoft"));
    // The name runs on to the right rather than being cut at the design width.
    Label2->resize(std::max(Label2->width(), Label2->sizeHint().width()), Label2->height());
    Bezeichnung1[0]->setText(kProductName);
    Bezeichnung1[1]->setText(ProgramVersionLine());
    Bezeichnung2[0]->setText(QStringLiteral("Copyright \u00A9 1998 ORVELsoft & "));
    lblemail->setText(QStringLiteral("its authors"));
    lblemail->setToolTip(kMailAddress);
    Bezeichnung2[3]->setText(QStringLiteral("Skin and pictures \u00A9 1998 ORVELsoft"));
    Bezeichnung2[1]->setText(QString());
    Bezeichnung2[2]->setText(QStringLiteral("Visit our homepage:"));
    Label3->setText(kHomePage);
    Label1->setText(QStringLiteral("KAZMO-Zip and ORVELsoft are trademarks of ORVELsoft.\n"
                                   "All other names are trademarks of their respective owners."));
}

void frmAbout::Label3Click() {
    desktop::OpenDocument(Label3->text());
}

// This link shows words rather than an address, so unlike Label3 its target cannot be taken from
// its text.
void frmAbout::lblemailClick() {
    desktop::OpenDocument(QStringLiteral("mailto:") + lblemail->toolTip());
}
