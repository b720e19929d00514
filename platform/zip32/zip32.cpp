#include "zip32.h"
