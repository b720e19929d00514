// Fehler: short German or English texts for the numbers of failed file and drive operations.
#pragma once

#include "platform/drives.h"

#include <QString>

// The message for the error number in the language of the shared "Language" setting (read on every
// call; exactly "English" gives English, anything else German); the empty text for a number without one.
QString ErrorText(int number);
