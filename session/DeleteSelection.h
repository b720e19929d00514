// Which entries a delete of some rows of the listing removes.
#pragma once

#include "session/ArchiveModel.h"

#include <QStringList>
#include <QVector>

// The stored names of the rows (display positions) and, for a folder's row (a name ending in "/"),
// of every entry below that folder; each name once, in display order.
QStringList NamesToDelete(const ArchiveModel &model, const QVector<int> &rows);

// The row to select once those names are gone: the first row after the first deleted one that stays,
// else the last that stays before it; an empty name when nothing stays.
QString NameAfterDeletion(const ArchiveModel &model, const QVector<int> &rows, const QStringList &deleted);
