#include "mainwindow/ZipListView.h"

#include <QApplication>

#include "mainwindow/frmMenu.h"
#include "mainwindow/modKZip.h"
#include "support/Twips.h"
#include "support/modTools.h"

#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <algorithm>
#include <functional>

namespace {

// Default header widths in twips: Name, Size, Date, Time, Directory, RSize, RDate.
constexpr int kDefaultWidthTwips[ArchiveModel::ColumnCount] = {1500, 750, 750, 0, 1500, 0, 0};

// How long the pointer must rest on an entry before track selection picks it.
constexpr int kRestMilliseconds = 400;

// The display rows that a selection covers, each once (the report view selects whole rows, the icon
// views only the first column).
std::vector<std::pair<int, int>> selectedRowSpans(const QItemSelection &selection) {
    std::vector<std::pair<int, int>> spans;
    for (const QItemSelectionRange &range : selection)
        spans.emplace_back(range.top(), range.bottom());
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<int, int>> merged;
    for (const auto &s : spans) {
        if (!merged.empty() && s.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, s.second);
        else
            merged.push_back(s);
    }
    return merged;
}

// The views tell the list about a released button only after their own handling, since the selection
// a click on empty space clears is cleared on release.
template <typename View> class ReleaseReportingView : public View {
public:
    explicit ReleaseReportingView(QWidget *parent) : View(parent) {}
    std::function<void(QMouseEvent *)> released;
    // The list starts its drags itself; the view's own (rows as item data) never starts then.
    bool ownDrag = false;

protected:
    void startDrag(Qt::DropActions actions) override {
        if (!ownDrag)
            View::startDrag(actions);
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        View::mouseReleaseEvent(event);
        if (released)
            released(event);
    }
};

// Collapsed columns after the last visible one have no divider of their own to grab, so a press just
// right of that column's right edge widens the first of them instead.
class CollapsedColumnGrip : public QObject {
public:
    explicit CollapsedColumnGrip(QHeaderView *header)
        : QObject(header), m_header(header), m_viewport(header->viewport()) {
        m_viewport->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // Compared with the viewport kept from the start: while the header is being destroyed its
        // viewport can no longer be asked for.
        if (watched != m_viewport)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            return pressed(static_cast<QMouseEvent *>(event));
        case QEvent::MouseMove:
            return moved(static_cast<QMouseEvent *>(event));
        case QEvent::MouseButtonRelease:
            return released(static_cast<QMouseEvent *>(event));
        default:
            return false;
        }
    }

private:
    // The first zero-width section after the last visual section that has a width, when x lies in the
    // grip margin right of that section's edge; otherwise -1.
    int collapsedSectionAt(int x) const {
        int lastWide = -1;
        for (int v = m_header->count() - 1; v >= 0; --v) {
            const int logical = m_header->logicalIndex(v);
            if (!m_header->isSectionHidden(logical) && m_header->sectionSize(logical) > 0) {
                lastWide = v;
                break;
            }
        }
        // A mirrored header keeps the standard grips only.
        if (lastWide < 0 || lastWide + 1 >= m_header->count() || m_header->isRightToLeft())
            return -1;
        const int wide = m_header->logicalIndex(lastWide);
        const int edge = m_header->sectionViewportPosition(wide) + m_header->sectionSize(wide);
        const int grip = m_header->style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, m_header);
        const int offset = x - edge;
        if (offset < 0 || offset >= std::max(grip, 1))
            return -1;
        for (int v = lastWide + 1; v < m_header->count(); ++v) {
            const int logical = m_header->logicalIndex(v);
            if (!m_header->isSectionHidden(logical))
                return logical;
        }
        return -1;
    }

    bool pressed(QMouseEvent *mouse) {
        if (mouse->button() != Qt::LeftButton)
            return false;
        const int x = mouse->position().toPoint().x();
        const int section = collapsedSectionAt(x);
        if (section < 0 || m_header->sectionResizeMode(section) != QHeaderView::Interactive)
            return false;
        m_section = section;
        m_startX = x;
        return true;
    }

    bool moved(QMouseEvent *mouse) {
        const int x = mouse->position().toPoint().x();
        if (m_section >= 0) {
            m_header->resizeSection(m_section, std::max(0, x - m_startX));
            return true;
        }
        if (mouse->buttons() == Qt::NoButton && collapsedSectionAt(x) >= 0) {
            // The header would clear the resize pointer here, since no section lies under it.
            m_header->viewport()->setCursor(Qt::SplitHCursor);
            m_cursorSet = true;
            return true;
        }
        // The header does not know of this pointer, so it would never clear it.
        if (m_cursorSet) {
            m_header->viewport()->unsetCursor();
            m_cursorSet = false;
        }
        return false;
    }

    bool released(QMouseEvent *mouse) {
        if (m_section < 0 || mouse->button() != Qt::LeftButton)
            return false;
        m_section = -1;
        return true;
    }

    QHeaderView *m_header;
    QWidget *m_viewport;
    int m_section = -1;
    int m_startX = 0;
    bool m_cursorSet = false;
};

} // namespace

QStringList IconLabelLines(const QString &text, const QFont &font, int width) {
    QTextLayout layout(text, font);
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(wrap);
    const QFontMetrics metrics(font);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (lines.size() == 1) {
            lines << metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

namespace {

// Draws the entries of the icon views inside their grid cells, so no label runs into its neighbour.
// Large icons: the icon above a label of at most two lines, the second ending in an ellipsis when the
// name goes on, as the desktop's file views show them. Small icons and the list: one line, cut likewise.
class CellDelegate : public QStyledItemDelegate {
public:
    explicit CellDelegate(QListView *view) : QStyledItemDelegate(view), m_view(view) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const QSize grid = m_view->gridSize();
        if (!grid.isValid())
            return QStyledItemDelegate::sizeHint(option, index);
        return grid - QSize(kSpacing, m_view->viewMode() == QListView::IconMode ? kSpacing : 0);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        QStyleOptionViewItem cell = option;
        cell.rect = option.rect.intersected(QRect(option.rect.topLeft(), sizeHint(option, index)));
        if (m_view->viewMode() != QListView::IconMode) {
            QStyledItemDelegate::paint(painter, cell, index);
            return;
        }
        initStyleOption(&cell, index);
        paintIconCell(painter, cell);
    }

private:
    static constexpr int kSpacing = 4;

    void paintIconCell(QPainter *painter, const QStyleOptionViewItem &cell) const {
        QStyle *style = m_view->style();
        const QSize iconSize = m_view->iconSize();
        const QRect iconRect(cell.rect.left() + (cell.rect.width() - iconSize.width()) / 2,
                             cell.rect.top() + 2, iconSize.width(), iconSize.height());
        const bool selected = cell.state & QStyle::State_Selected;
        const QRect textRect(cell.rect.left() + 2, iconRect.bottom() + 3, cell.rect.width() - 4,
                             cell.rect.bottom() - iconRect.bottom() - 3);
        const QStringList lines = IconLabelLines(cell.text, cell.font, textRect.width());
        const int lineHeight = QFontMetrics(cell.font).height();
        paintLabelPanel(painter, cell, labelRect(lines, cell.font, textRect));
        cell.icon.paint(painter, iconRect, Qt::AlignCenter, selected ? QIcon::Selected : QIcon::Normal);
        painter->save();
        painter->setFont(cell.font);
        painter->setPen(cell.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        for (int i = 0; i < lines.size(); ++i)
            painter->drawText(
                QRect(textRect.left(), textRect.top() + i * lineHeight, textRect.width(), lineHeight),
                Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, lines.at(i));
        painter->restore();
        if (cell.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(cell);
            style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, m_view);
        }
    }

    // The box the label's lines take, centred in textRect as they are drawn, with a little room all
    // round (a descender reaches the bottom of its line).
    static QRect labelRect(const QStringList &lines, const QFont &font, const QRect &textRect) {
        const QFontMetrics metrics(font);
        int width = 0;
        for (const QString &line : lines)
            width = std::max(width, metrics.horizontalAdvance(line));
        const QRect box(textRect.left() + (textRect.width() - width) / 2 - 2, textRect.top() - 1, width + 4,
                        int(lines.size()) * metrics.height() + 2);
        return box.intersected(textRect.adjusted(-2, -1, 2, 0));
    }

    // The selection (and hover) mark lies behind the label as drawn here. The style would place it
    // where its own layout puts the text, lower than this label, and the white name would vanish.
    void paintLabelPanel(QPainter *painter, const QStyleOptionViewItem &cell, const QRect &label) const {
        if (label.isEmpty())
            return;
        QStyleOptionViewItem panel = cell;
        panel.rect = label;
        panel.showDecorationSelected = true;
        m_view->style()->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, m_view);
    }

    QListView *m_view;
};

// The report view ends a text too wide for its column in an ellipsis ("39 KB…"); hovering such a cell
// shows the whole text. Cells with a tooltip of their own (the names) keep it, cut or not.
class ReportDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override {
        if (event->type() != QEvent::ToolTip || !view || index.data(Qt::ToolTipRole).isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        const QString tip = isCut(cell, view) ? cell.text : QString();
        QToolTip::showText(event->globalPos(), tip, view->viewport(), option.rect);
        event->setAccepted(!tip.isEmpty());
        return true;
    }

private:
    // Whether the style elides the cell's text: it draws it inside the text rectangle less the focus
    // frame's margin on either side.
    static bool isCut(const QStyleOptionViewItem &cell, const QWidget *view) {
        const QStyle *style = view->style();
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, view);
        return cell.fontMetrics.horizontalAdvance(cell.text) > text.width() - 2 * margin;
    }
};

} // namespace

struct ZipListView::Private {
    ArchiveModel *model = nullptr;
    QStackedLayout *stack = nullptr;
    ReleaseReportingView<QListView> *icons = nullptr;
    ReleaseReportingView<QTreeView> *report = nullptr;
    QTimer *rest = nullptr;
    QLabel *status = nullptr;
    int view = lvwIcon;
    uint32_t style = 0;
    // The press of this button was the second click of a double click.
    bool pressWasDoubleClick = false;
    // Drags out: where the left button went down on an entry, while it is held.
    std::function<void()> dragStarter;
    QPersistentModelIndex dragIndex;
    QPoint dragFrom;
};

namespace {

// The application's palette with every role marked as set, so none is taken from the parent window.
QPalette StandardPalette() {
    QPalette palette = QApplication::palette();
    for (int group = 0; group < QPalette::NColorGroups; ++group)
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto g = QPalette::ColorGroup(group);
            const auto r = QPalette::ColorRole(role);
            palette.setColor(g, r, palette.color(g, r));
        }
    return palette;
}

} // namespace

ZipListView::ZipListView(QWidget *parent, ArchiveModel *model) : QWidget(parent), d(new Private) {
    // The list keeps the desktop's standard colours; the black skin of the window around it would
    // otherwise show through the header's empty part.
    setPalette(StandardPalette());
    d->model = model ? model : new ArchiveModel(this);
    d->model->SetIconSource(ListIcon);
    d->icons = new ReleaseReportingView<QListView>(this);
    d->report = new ReleaseReportingView<QTreeView>(this);
    d->icons->released = [this](QMouseEvent *e) { mouseReleased(e); };
    d->report->released = [this](QMouseEvent *e) { mouseReleased(e); };
    d->report->setModel(d->model);
    d->icons->setModel(d->model);
    QItemSelectionModel *own = d->icons->selectionModel();
    d->icons->setSelectionModel(d->report->selectionModel());
    delete own;

    for (QAbstractItemView *v :
         {static_cast<QAbstractItemView *>(d->icons), static_cast<QAbstractItemView *>(d->report)}) {
        v->setSelectionMode(QAbstractItemView::ExtendedSelection);
        v->setEditTriggers(QAbstractItemView::NoEditTriggers);
        v->setMouseTracking(true);
        v->viewport()->setMouseTracking(true);
        v->viewport()->installEventFilter(this);
        v->installEventFilter(this);
        connect(v, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
            if (!(d->style & kOneClickActivate))
                emit entryDoubleClicked(index.row());
        });
    }
    d->icons->setUniformItemSizes(true);
    d->icons->setMovement(QListView::Static);
    d->icons->setResizeMode(QListView::Adjust);
    d->icons->setTextElideMode(Qt::ElideRight);
    d->icons->setItemDelegate(new CellDelegate(d->icons));
    d->icons->setLayoutMode(QListView::SinglePass);

    d->report->setItemDelegate(new ReportDelegate(d->report));
    d->report->setRootIsDecorated(false);
    d->report->setItemsExpandable(false);
    d->report->setUniformRowHeights(true);
    d->report->setAllColumnsShowFocus(true);
    d->report->setSelectionBehavior(QAbstractItemView::SelectRows);
    QHeaderView *header = d->report->header();
    header->setMinimumSectionSize(0);
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    for (int c = 0; c < ArchiveModel::ColumnCount; ++c)
        header->resizeSection(c, TwipsToPixels(kDefaultWidthTwips[c]));
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) { ColumnClick(section); });
    new CollapsedColumnGrip(header);

    d->stack = new QStackedLayout(this);
    d->stack->setContentsMargins(0, 0, 0, 0);
    d->stack->addWidget(d->icons);
    d->stack->addWidget(d->report);

    d->rest = new QTimer(this);
    d->rest->setSingleShot(true);
    d->rest->setInterval(kRestMilliseconds);
    connect(d->rest, &QTimer::timeout, this, [this] { restTimeout(); });
    connect(d->model, &QAbstractItemModel::modelReset, this, [this] { applyView(); });
    // Keys, right clicks and the selection commands change the selection as well as left clicks do.
    // A new listing clears the selection without this signal, so its progress text stays.
    connect(d->report->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { ShowSelectionStatus(); });

    frmMenu::instance()->SetListView(this);
    applyView();
}

ZipListView::~ZipListView() {
    delete d;
}

// --- Presentation ------------------------------------------------------------------------------------

int ZipListView::View() const {
    return d->view;
}

void ZipListView::SetView(int view) {
    if (view < lvwIcon || view > lvwReport)
        return;
    d->view = view;
    applyView();
}

// The icon views share one list widget: large icons in a grid, small icons flowing left to right in
// rows, the list view top to bottom in columns. Items are of one size so 100,000 entries lay out fast.
void ZipListView::applyView() {
    if (d->view == lvwReport) {
        d->stack->setCurrentWidget(d->report);
        return;
    }
    QListView *v = d->icons;
    const QFontMetrics fm(v->font());
    const int textWidth =
        std::clamp(fm.averageCharWidth() * std::max(d->model->LongestNameLength(), 8), 60, 260);
    if (d->view == lvwIcon) {
        v->setViewMode(QListView::IconMode);
        v->setMovement(QListView::Static);
        v->setIconSize(QSize(32, 32));
        v->setFlow(QListView::LeftToRight);
        // Two lines of label under the icon.
        v->setGridSize(QSize(std::max(84, fm.averageCharWidth() * 13), 32 + 5 + fm.height() * 2 + 6));
        v->setWordWrap(true);
    } else {
        v->setViewMode(QListView::ListMode);
        v->setMovement(QListView::Static);
        v->setIconSize(QSize(16, 16));
        v->setFlow(d->view == lvwSmallIcon ? QListView::LeftToRight : QListView::TopToBottom);
        v->setGridSize(QSize(16 + 10 + textWidth, std::max(18, fm.height() + 4)));
        v->setWordWrap(false);
    }
    v->setWrapping(true);
    v->setResizeMode(QListView::Adjust);
    v->setUniformItemSizes(true);
    d->stack->setCurrentWidget(v);
}

int ZipListView::SortKey() const {
    return d->model->SortKey();
}
void ZipListView::SetSortKey(int key) {
    d->model->SetSortKey(key);
}

int ZipListView::ColumnWidth(int header) const {
    return header >= 1 && header <= ArchiveModel::ColumnCount ? d->report->header()->sectionSize(header - 1)
                                                              : 0;
}

void ZipListView::SetColumnWidth(int header, int pixels) {
    if (header >= 1 && header <= ArchiveModel::ColumnCount)
        d->report->header()->resizeSection(header - 1, std::max(0, pixels));
}

uint32_t ZipListView::ExtendedStyle() const {
    return d->style;
}

void ZipListView::SetExtendedStyle(uint32_t bits) {
    d->style = bits;
    if (!(bits & kTrackSelect))
        d->rest->stop();
    // One-click activation comes with hot tracking: the hand pointer over the list.
    const QCursor cursor = (bits & kOneClickActivate) ? QCursor(Qt::PointingHandCursor) : QCursor();
    d->icons->viewport()->setCursor(cursor);
    d->report->viewport()->setCursor(cursor);
}

void ZipListView::RemoveAllItems() {
    d->model->Clear();
}
int ZipListView::ItemCount() const {
    return d->model->rowCount();
}

// --- Rows --------------------------------------------------------------------------------------------

ArchiveModel *ZipListView::Model() const {
    return d->model;
}
void ZipListView::AddEntries(std::vector<ArchiveModel::Entry> &&entries) {
    d->model->AddEntries(std::move(entries));
}
QString ZipListView::ItemKey(int index) const {
    return d->model->Key(index);
}
QString ZipListView::StoredName(int index) const {
    return d->model->StoredName(index);
}
bool ZipListView::IsEncrypted(int index) const {
    return d->model->IsEncrypted(index);
}

QString ZipListView::SubItem(int index, int subItem) const {
    return d->model->SubItemText(index, subItem);
}

bool ZipListView::IsSelected(int index) const {
    return d->report->selectionModel()->isSelected(d->model->index(index, 0));
}

void ZipListView::SetSelected(int index, bool selected) {
    const QItemSelectionModel::SelectionFlags how =
        (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) | QItemSelectionModel::Rows;
    d->report->selectionModel()->select(d->model->index(index, 0), how);
}

int ZipListView::SelectedCount() const {
    int n = 0;
    for (const auto &[top, bottom] : selectedRowSpans(d->report->selectionModel()->selection()))
        n += bottom - top + 1;
    return n;
}

QVector<int> ZipListView::SelectedItems() const {
    QVector<int> rows;
    for (const auto &[top, bottom] : selectedRowSpans(d->report->selectionModel()->selection()))
        for (int r = top; r <= bottom; ++r)
            rows.append(r);
    return rows;
}

void ZipListView::BindIconLists(bool iconLists) {
    d->model->SetIconsBound(iconLists);
}
void ZipListView::SetStatusLabel(QLabel *label) {
    d->status = label;
}

// --- Handlers ----------------------------------------------------------------------------------------

void ZipListView::MouseUp(Qt::MouseButton button, const QPoint &globalPos) {
    if (button == Qt::LeftButton)
        return;
    // The view can change without the menu (the listing switches icon sizes), so the mark is set afresh.
    frmMenu *menu = frmMenu::instance();
    menu->SetListView(this);
    menu->CheckViewEntry(View());
    menu->mnulv->popup(globalPos);
}

void ZipListView::ColumnClick(int subItem) {
    const int key = subItem == ArchiveModel::Size   ? int(ArchiveModel::RSize)
                    : subItem == ArchiveModel::Date ? int(ArchiveModel::RDate)
                                                    : subItem;
    SetSortKey(key);
    frmMenu::instance()->CheckSortEntry(SortKey());
}

void ZipListView::ItemClick(int index) {
    if (index >= 0 && index < ItemCount())
        ShowSelectionStatus();
}

void ZipListView::Click() {
    if (SelectedCount() == 0)
        ShowSelectionStatus();
}

void ZipListView::ShowSelectionStatus() {
    if (!d->status)
        return;
    const std::vector<std::pair<int, int>> spans = selectedRowSpans(d->report->selectionModel()->selection());
    int n = 0;
    for (const auto &[top, bottom] : spans)
        n += bottom - top + 1;
    if (n == 0) {
        d->status->setText(NumberText(ItemCount()) + " files");
    } else if (n == 1) {
        const int index = spans.front().first;
        d->status->setText(SubItem(index, ArchiveModel::Directory) + SubItem(index, ArchiveModel::Name) +
                           ", " + SubItem(index, ArchiveModel::Size) + " uncompressed.");
    } else {
        d->status->setText(NumberText(n) + " files selected");
    }
}

QAbstractItemView *ZipListView::CurrentView() const {
    return d->view == lvwReport ? static_cast<QAbstractItemView *>(d->report) : d->icons;
}
QListView *ZipListView::IconView() const {
    return d->icons;
}
QTreeView *ZipListView::ReportView() const {
    return d->report;
}

void ZipListView::restTimeout() {
    if (!(d->style & kTrackSelect))
        return;
    QAbstractItemView *v = CurrentView();
    const QModelIndex index = v->indexAt(v->viewport()->mapFromGlobal(QCursor::pos()));
    if (!index.isValid())
        return;
    v->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    v->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

bool ZipListView::eventFilter(QObject *watched, QEvent *event) {
    QAbstractItemView *v = CurrentView();
    if (watched == v && event->type() == QEvent::KeyPress)
        return enterPressed(static_cast<QKeyEvent *>(event));
    if (watched != v->viewport())
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseMove && dragMoved(static_cast<QMouseEvent *>(event)))
        return true;
    if (event->type() == QEvent::MouseMove) {
        emit mouseMoved();
        if (d->style & kTrackSelect)
            d->rest->start();
    } else if (event->type() == QEvent::Leave) {
        d->rest->stop();
    } else if (event->type() == QEvent::MouseButtonPress) {
        d->pressWasDoubleClick = false;
        dragPressed(static_cast<QMouseEvent *>(event));
    } else if (event->type() == QEvent::MouseButtonDblClick) {
        d->pressWasDoubleClick = true;
    }
    return QWidget::eventFilter(watched, event);
}

// Enter opens the entry with the keys' cursor when it is selected, else the first selected one, as a
// double click would.
bool ZipListView::enterPressed(const QKeyEvent *key) {
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    const QModelIndex current = CurrentView()->currentIndex();
    if (current.isValid() && IsSelected(current.row()))
        emit entryDoubleClicked(current.row());
    else if (const QVector<int> rows = SelectedItems(); !rows.isEmpty())
        emit entryDoubleClicked(rows.first());
    return true;
}

void ZipListView::mouseReleased(QMouseEvent *mouse) {
    if (mouse->button() != Qt::LeftButton) {
        MouseUp(mouse->button(), mouse->globalPosition().toPoint());
        return;
    }
    QAbstractItemView *v = CurrentView();
    const QModelIndex index = v->indexAt(mouse->position().toPoint());
    if (index.isValid()) {
        ItemClick(index.row());
        // With one-click activation the first click of a double click has activated the entry already.
        if ((d->style & kOneClickActivate) && !d->pressWasDoubleClick)
            emit entryDoubleClicked(index.row());
    }
    Click();
}

void ZipListView::SetDragStarter(std::function<void()> start) {
    d->dragStarter = std::move(start);
    // With drags on, a press on a selected entry keeps the selection until the release, so several
    // entries can be dragged at once.
    for (QAbstractItemView *v :
         {static_cast<QAbstractItemView *>(d->icons), static_cast<QAbstractItemView *>(d->report)})
        v->setDragEnabled(true);
    d->icons->ownDrag = d->report->ownDrag = true;
}

void ZipListView::dragPressed(const QMouseEvent *mouse) {
    d->dragIndex = QPersistentModelIndex();
    if (!d->dragStarter || mouse->button() != Qt::LeftButton)
        return;
    d->dragIndex = CurrentView()->indexAt(mouse->position().toPoint());
    d->dragFrom = mouse->position().toPoint();
}

// The drag starts once the pointer has gone the desktop's drag distance from the press with the button
// held, from an entry the press left selected.
bool ZipListView::dragMoved(const QMouseEvent *mouse) {
    if (!d->dragIndex.isValid() || !(mouse->buttons() & Qt::LeftButton)) {
        d->dragIndex = QPersistentModelIndex();
        return false;
    }
    if ((mouse->position().toPoint() - d->dragFrom).manhattanLength() < QApplication::startDragDistance())
        return false;
    const bool selected = IsSelected(d->dragIndex.row());
    d->dragIndex = QPersistentModelIndex();
    if (!selected)
        return false;
    d->dragStarter();
    return true;
}

void SetListviewStyle(ZipListView *list, uint32_t styleBits, bool turnOn) {
    uint32_t mask = list->ExtendedStyle();
    mask = turnOn ? (mask | styleBits) : (mask & ~styleBits);
    list->SetExtendedStyle(mask);
}
