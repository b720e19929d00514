#include "dialogs/frmOverwrite.h"

#include "dialogs/DialogPresentation.h"
#include "support/PlayEventSound.h"
#include "support/Twips.h"
#include "support/modTools.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>

namespace {

struct ButtonDesign {
    const char *caption;
    double left;
};
const ButtonDesign buttons[4] = {{"&Yes", 30}, {"&All", 1185}, {"&No", 2325}, {"Cancel", 3480}};

} // namespace

frmOverwrite::frmOverwrite(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("frmOverwrite"));
    setWindowTitle(QStringLiteral("Overwrite file?"));
    setModal(true);
    setFixedSize(TwipsToPixels(4635), TwipsToPixels(1080));

    Label1 = new QLabel(QStringLiteral("File ### already exists. Do you want to overwrite it?"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setTextFormat(Qt::PlainText);
    PlaceTwips(Label1, 75, 30, 4425, 555);

    for (int i = 0; i < 4; ++i) {
        cmdOverwrite[i] = new QPushButton(QString::fromLatin1(buttons[i].caption), this);
        cmdOverwrite[i]->setObjectName(QStringLiteral("cmdOverwrite%1").arg(i));
        PlaceTwips(cmdOverwrite[i], buttons[i].left, 645, 1125, 360);
        connect(cmdOverwrite[i], &QPushButton::clicked, this, [this, i] { answer(i); });
    }
    cmdOverwrite[0]->setFocus();
    CenterForm(this);
    PlayEventSound(QStringLiteral("03"));
}

QString frmOverwrite::Question(const QString &targetPath) {
    return QStringLiteral("File ") + targetPath +
           QStringLiteral(" already exists. Do you want to overwrite it?");
}

void frmOverwrite::answer(int index) {
    tag = NumberText(index);
    PlayEventSound(QStringLiteral("04"));
    hide();
}

void frmOverwrite::reject() {
    cmdOverwrite[CancelRun]->click();
}

void frmOverwrite::closeEvent(QCloseEvent *event) {
    event->accept();
    done(QDialog::Rejected);
}
