#include "unzip32.h"
