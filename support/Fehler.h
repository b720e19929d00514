// Fehler: short German or English texts for the numbers of failed file and drive operations.
#pragma once

#include "platform/drives.h"

#include <QString>

// The message for the error number in the language of TextsInEnglish (read on every call: a stored
// "Language" of exactly "English" gives English, any other stored text German, none the user's locale);
// the empty text for a number without one.
QString ErrorText(int number);
