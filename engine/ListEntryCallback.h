// The unzip engine's per-entry listing hook: one 80-column line per entry in ListingText(), plus the
// entry's facts whole, because the fixed columns cannot carry every name and size.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

// The facts of one listed entry, in the same order as the listing lines.
struct ListedEntry {
    QString name;      // the whole stored name, "/" between folders, never cut
    uint64_t size = 0; // uncompressed size in bytes
    int year = 0;      // four digits (a two-digit year from the engine: up to 80 is 20xx, else 19xx)
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    bool encrypted = false; // the entry's data is encrypted (traditional or AES): the engine sent 'E'
};

// The facts of the lines now in ListingText(). Empty it together with the listing text; should a reader
// empty only the text, the next listed entry drops the stale facts, so facts and lines stay aligned.
std::vector<ListedEntry> &ListedEntries();

// Empties the listing text and the entry facts together.
void ClearListing();

class ListedRecords;
// Where listed entries go as compact records instead of as lines and facts; null (the default) for
// the lines. Whoever sets it resets it when its request has ended.
ListedRecords *&ListingRecordSink();

// The SendApplicationMessage hook. With a record sink set, appends the entry's record to it and
// nothing else. Otherwise appends the line for the entry to ListingText(), followed by
// ListingLineTerminator(), and its facts to ListedEntries(). Line columns, counted from 1:
//   1-50 the first 50 characters of the name (of its first 256 bytes), blank-filled;
//   51-57 the size right-aligned (the last 7 characters of its number text);
//   60-61 day with a leading blank, 62 "/", 63-64 month, 65 "/", 66-67 two-digit year;
//   70-71 hour with a leading blank, 72 ":", 73-74 minute; every other column a blank.
void ListEntryCallback(unsigned long ucsize, unsigned long csize, unsigned ratio, unsigned month,
                       unsigned day, unsigned year, unsigned hour, unsigned minute, char uppercase,
                       char *name, char *method, unsigned long crc, char encrypted);
