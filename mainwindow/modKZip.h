// modKZip: the file-type icon cache and the icon probe file.
#pragma once

#include <QString>

// The current name of the icon probe file in the program folder ("tmp.com" after start-up).
QString &ProbeFileName();

// The small and the large icon key of the probe file's type, "key,key"; new types are added to both lists.
QString GetIconKeys(const QString &path);
