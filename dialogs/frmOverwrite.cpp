/*
 * Asks whether an existing file may be replaced and keeps the answer as text in tag. The
 * constructor builds the labels and buttons at fixed places; the question text and ShowFiles then
 * fill them, and showEvent stretches the prompt to the question's height, so the text has to be
 * set before showing. A button click, or Escape by way of the Cancel button, runs through
 * answer(), which stores the index and hides the prompt. The close box takes a separate way that
 * leaves tag alone.
 */
#include "dialogs/frmOverwrite.h"

#include "dialogs/DialogPresentation.h"
#include "support/PlayEventSound.h"
#include "support/Twips.h"
#include "support/modTools.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextLayout>
#include <QtMath>
#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

// Breaks the text between words, and inside a word that is longer than a line, so a long path is
// never cut off at the label's edge.
class WrappingLabel : public QLabel {
public:
    using QLabel::QLabel;
    bool hasHeightForWidth() const override { return true; }
    // Measures with the same routine that paints, so the height reserved in showEvent fits the
    // lines drawn later.
    int heightForWidth(int width) const override { return layOut(width, nullptr); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        layOut(width(), &painter);
    }

private:
    // Without a painter this only measures. The height is rounded up, so a fractional line height
    // cannot cost the last line its bottom row.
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

// The table's row number is the button's index and the Answer value stored in tag, so rows must
// stay in enum order whatever their place on screen.
struct ButtonDesign {
    const char *caption;
    double left;
};
// By answer; No to all has the place Cancel had, and the prompt is one button wider, so Yes, All, No
// and Cancel keep their order and their accelerators.
const ButtonDesign buttons[frmOverwrite::kButtons] = {
    {"&Yes", 30}, {"&All", 1185}, {"&No", 2325}, {"Cancel", 4635}, {"N&o to all", 3480}};
// Twips. The rightmost button ends at 4635 + 1125 = 5760, inside the 5790.
constexpr double kWidth = 5790, kLabelWidth = 5580;
constexpr double kLabelHeight = 555, kFactsTop = 585, kFactsHeight = 225;
// 585 + 2 * 225 + 60 puts the buttons at 1095 and makes the prompt 1530 high.
constexpr double kButtonsTop = kFactsTop + 2 * kFactsHeight + 60, kHeight = kButtonsTop + 435;
// ZIP stores times in steps of two seconds.
constexpr qint64 kSameTime = 2;

// The user's short date with its year in full ("17.05.2024"), then the short time.
QString dateText(const QDateTime &time) {
    const QLocale locale;
    QString dateFormat = locale.dateFormat(QLocale::ShortFormat);
    // The check keeps a four-digit year from being doubled: "dd.MM.yy" becomes "dd.MM.yyyy", while
    // "dd.MM.yyyy" stays as it is.
    if (!dateFormat.contains(QLatin1String("yyyy")))
        dateFormat.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    // To the minute, as the list shows times.
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    // Takes the seconds out together with the separator before them: "h:mm:ss AP" becomes "h:mm
    // AP".
    timeFormat.remove(QRegularExpression(QStringLiteral("[:.]ss?")));
    return locale.toString(time.date(), dateFormat) + u' ' + locale.toString(time.time(), timeFormat);
}

// The size as the list shows it, and the exact count where the list rounds it.
QString sizeText(int64_t bytes) {
    const QString shown = FormatByteSize(bytes);
    if (bytes < 1024)
        return shown;
    return shown + QStringLiteral(" (") + QLocale().toString(qlonglong(bytes)) + QStringLiteral(" Bytes)");
}

} // namespace

frmOverwrite::frmOverwrite(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("frmOverwrite"));
    setWindowTitle(QStringLiteral("Overwrite file?"));
    setModal(true);
    setFixedSize(TwipsToPixels(kWidth), TwipsToPixels(kHeight));

    Label1 = new WrappingLabel(QStringLiteral("File ### already exists. Do you want to overwrite it?"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText);
    PlaceTwips(Label1, 75, 30, kLabelWidth, kLabelHeight);

    lblExisting = new QLabel(this);
    lblInArchive = new QLabel(this);
    for (QLabel *facts : {lblExisting, lblInArchive})
        facts->setTextFormat(Qt::PlainText);
    lblExisting->setObjectName(QStringLiteral("lblExisting"));
    lblInArchive->setObjectName(QStringLiteral("lblInArchive"));
    PlaceTwips(lblExisting, 75, kFactsTop, kLabelWidth, kFactsHeight);
    PlaceTwips(lblInArchive, 75, kFactsTop + kFactsHeight, kLabelWidth, kFactsHeight);

    for (int i = 0; i < kButtons; ++i) {
        cmdOverwrite[i] = new QPushButton(QString::fromLatin1(buttons[i].caption), this);
        cmdOverwrite[i]->setObjectName(QStringLiteral("cmdOverwrite%1").arg(i));
        PlaceTwips(cmdOverwrite[i], buttons[i].left, kButtonsTop, 1125, 360);
        connect(cmdOverwrite[i], &QPushButton::clicked, this, [this, i] { answer(i); });
    }
    // The tab order follows the buttons' places.
    setTabOrder(cmdOverwrite[No], cmdOverwrite[NoToAll]);
    // Builds on the call before it: the creation order Yes, All, No, Cancel, No to all becomes
    // Yes, All, No, No to all, Cancel.
    setTabOrder(cmdOverwrite[NoToAll], cmdOverwrite[CancelRun]);
    cmdOverwrite[0]->setFocus();
    CenterForm(this);
    PlayEventSound(QStringLiteral("03"));
}

QString frmOverwrite::Question(const QString &targetPath) {
    return QStringLiteral("File ") + targetPath +
           QStringLiteral(" already exists. Do you want to overwrite it?");
}

frmOverwrite::Newer frmOverwrite::NewerOf(const FileFacts &existing, const FileFacts &inArchive) {
    if (!existing.modified.isValid() || !inArchive.modified.isValid())
        return Newer::Neither;
    // Positive when the archive's file is later. A difference of 2 seconds either way still gives
    // Neither; 3 gives InArchive, -3 Existing.
    const qint64 seconds = existing.modified.secsTo(inArchive.modified);
    if (std::abs(seconds) <= kSameTime)
        return Newer::Neither;
    return seconds > 0 ? Newer::InArchive : Newer::Existing;
}

QString frmOverwrite::FactsLine(const QString &title, const FileFacts &facts, bool newer) {
    QStringList parts;
    // Tests whether a size is present, not its value, so an empty file shows its size of 0 and not
    // "size unknown".
    parts << (facts.size ? sizeText(*facts.size) : QStringLiteral("size unknown"));
    parts << (facts.modified.isValid() ? dateText(facts.modified) : QStringLiteral("date unknown"));
    return title + QStringLiteral(": ") + parts.join(QStringLiteral(", ")) +
           (newer ? QStringLiteral(" (newer)") : QString());
}

void frmOverwrite::ShowFiles(const FileFacts &existing, const FileFacts &inArchive) {
    const Newer newer = NewerOf(existing, inArchive);
    lblExisting->setText(FactsLine(QStringLiteral("Existing"), existing, newer == Newer::Existing));
    lblInArchive->setText(FactsLine(QStringLiteral("In the archive"), inArchive, newer == Newer::InArchive));
    // The mark is also seen at a glance.
    for (auto [label, marked] : {std::pair{lblExisting, newer == Newer::Existing},
                                 std::pair{lblInArchive, newer == Newer::InArchive}}) {
        QFont font = label->font();
        // Set both ways, so a second call also takes the bold off a line that is no longer the
        // newer one.
        font.setBold(marked);
        label->setFont(font);
    }
}

// A question longer than the label's design height makes the prompt taller, the lines and buttons
// below it.
void frmOverwrite::showEvent(QShowEvent *event) {
    const int designHeight = TwipsToPixels(kLabelHeight);
    // Never negative: a short question keeps the design layout. If the label's design height were
    // 37 pixels and the question needed 52, everything below would move down by 15.
    const int extra = std::max(0, Label1->heightForWidth(Label1->width()) - designHeight);
    Label1->resize(Label1->width(), designHeight + extra);
    // Places are worked out from the design constants, not from the current position, so repeated
    // showings do not add up the shift.
    lblExisting->move(lblExisting->x(), TwipsToPixels(kFactsTop) + extra);
    lblInArchive->move(lblInArchive->x(), TwipsToPixels(kFactsTop + kFactsHeight) + extra);
    for (QPushButton *button : cmdOverwrite)
        button->move(button->x(), TwipsToPixels(kButtonsTop) + extra);
    setFixedSize(TwipsToPixels(kWidth), TwipsToPixels(kHeight) + extra);
    CenterForm(this);
    QDialog::showEvent(event);
}

void frmOverwrite::answer(int index) {
    // Stored before hide(), which ends a modal exec(). No dialog result is set here, so the caller
    // has to read tag.
    tag = NumberText(index);
    PlayEventSound(QStringLiteral("04"));
    hide();
}

void frmOverwrite::reject() {
    // Clicking the button gives Escape the same tag and sound as Cancel.
    cmdOverwrite[CancelRun]->click();
}

void frmOverwrite::closeEvent(QCloseEvent *event) {
    event->accept();
    // QDialog's own closeEvent would call reject() and so record Cancel; done() ends the dialog
    // without touching tag.
    done(QDialog::Rejected);
}
