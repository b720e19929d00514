/*
 * Turns chosen rows of the listing into the stored names to delete, then picks the name to select
 * afterwards. Both functions only read the model, and NameAfterDeletion needs it as it was before
 * the deletion, because the rows are display positions in it.
 */
#include "session/DeleteSelection.h"

#include <QSet>
#include <algorithm>

namespace {

bool isFolder(const QString &storedName) {
    return storedName.endsWith(u'/');
}

} // namespace

QStringList NamesToDelete(const ArchiveModel &model, const QVector<int> &rows) {
    QStringList folders;
    QSet<int> chosen;
    for (const int row : rows) {
        if (row < 0 || row >= model.rowCount())
            continue;
        chosen.insert(row);
        if (const QString name = model.StoredName(row); isFolder(name))
            folders << name;
    }
    // The closing "/" is part of the prefix, so "docs/" takes in "docs/a" but not "docs2/a".
    const auto below = [&folders](const QString &name) {
        return std::any_of(folders.begin(), folders.end(),
                           [&name](const QString &folder) { return name.startsWith(folder); });
    };
    QStringList names;
    QSet<QString> seen;
    // Entries below a folder can be sorted anywhere, so the whole model is walked.
    for (int row = 0; row < model.rowCount(); ++row) {
        const QString name = model.StoredName(row);
        if ((chosen.contains(row) || below(name)) && !seen.contains(name)) {
            seen.insert(name);
            names << name;
        }
    }
    return names;
}

QString NameAfterDeletion(const ArchiveModel &model, const QVector<int> &rows, const QStringList &deleted) {
    if (rows.isEmpty())
        return QString();
    const QSet<QString> gone(deleted.begin(), deleted.end());
    const int first = *std::min_element(rows.begin(), rows.end());
    for (int row = first + 1; row < model.rowCount(); ++row)
        if (!gone.contains(model.StoredName(row)))
            return model.StoredName(row);
    // With 5 rows and first at 4, the search starts at 3; the min keeps a larger first inside the
    // model.
    for (int row = std::min(first, model.rowCount()) - 1; row >= 0; --row)
        if (!gone.contains(model.StoredName(row)))
            return model.StoredName(row);
    return QString();
}
