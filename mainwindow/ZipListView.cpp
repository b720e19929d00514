// Placeholder until the list view lands: keeps the presentation values the main window reads and writes.
#include "mainwindow/ZipListView.h"

struct ZipListView::Private {
    int view = lvwIcon;
    int sortKey = 0;
    int widths[8] = {0, 100, 50, 50, 0, 100, 0, 0};
    uint32_t style = 0;
};

ZipListView::ZipListView(QWidget *parent) : QWidget(parent), d(new Private) {}
ZipListView::~ZipListView() { delete d; }
int ZipListView::View() const { return d->view; }
void ZipListView::SetView(int view) {
    if (view >= 0 && view <= 3)
        d->view = view;
}
int ZipListView::SortKey() const { return d->sortKey; }
void ZipListView::SetSortKey(int key) { d->sortKey = key; }
int ZipListView::ColumnWidth(int header) const { return header >= 1 && header <= 7 ? d->widths[header] : 0; }
void ZipListView::SetColumnWidth(int header, int pixels) {
    if (header >= 1 && header <= 7)
        d->widths[header] = pixels;
}
uint32_t ZipListView::ExtendedStyle() const { return d->style; }
void ZipListView::SetExtendedStyle(uint32_t bits) { d->style = bits; }
void ZipListView::RemoveAllItems() {}
int ZipListView::ItemCount() const { return 0; }

void SetListviewStyle(ZipListView *list, uint32_t styleBits, bool turnOn) {
    uint32_t mask = list->ExtendedStyle();
    mask = turnOn ? (mask | styleBits) : (mask & ~styleBits);
    list->SetExtendedStyle(mask);
}
