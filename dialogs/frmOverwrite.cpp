#include "dialogs/frmOverwrite.h"

#include "dialogs/DialogPresentation.h"
#include "support/PlayEventSound.h"
#include "support/Twips.h"
#include "support/modTools.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextLayout>
#include <QtMath>
#include <algorithm>

namespace {

// Breaks the text between words, and inside a word that is longer than a line, so a long path is
// never cut off at the label's edge.
class WrappingLabel : public QLabel {
public:
    using QLabel::QLabel;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return layOut(width, nullptr); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        layOut(width(), &painter);
    }

private:
    int layOut(int width, QPainter *painter) const {
        QTextLayout layout(text(), font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        qreal y = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout.endLayout();
        if (painter)
            layout.draw(painter, QPointF(0, 0));
        return qCeil(y);
    }
};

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

    Label1 = new WrappingLabel(QStringLiteral("File ### already exists. Do you want to overwrite it?"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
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

// A question longer than the label's design height makes the prompt taller, the buttons below it.
void frmOverwrite::showEvent(QShowEvent *event) {
    const int designHeight = TwipsToPixels(555);
    const int extra = std::max(0, Label1->heightForWidth(Label1->width()) - designHeight);
    Label1->resize(Label1->width(), designHeight + extra);
    for (int i = 0; i < 4; ++i)
        cmdOverwrite[i]->move(cmdOverwrite[i]->x(), TwipsToPixels(645) + extra);
    setFixedSize(TwipsToPixels(4635), TwipsToPixels(1080) + extra);
    CenterForm(this);
    QDialog::showEvent(event);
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
