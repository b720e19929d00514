/* The control side of the extract dialog's scripted engine (ExtractFakeEngine.cpp). */
#ifndef KAZMO_EXTRACT_FAKE_ENGINE_H
#define KAZMO_EXTRACT_FAKE_ENGINE_H

#include "platform/unzip32/unzip32.h"

typedef struct {
    char name[256];
    char print[1024]; /* printed once per call when not empty, exactly as given */
    int result;
    int listEntry; /* reports one listing line for the entry */
} XFakeScript;

/* One request as the engine received it. */
typedef struct {
    int ifnc, xfnc;
    char name[256];
    int exclusionUnset;
    char exclusion[256];
    DCL flags; /* the pointers are cleared */
    char zipName[1024];
    char extractDir[1024];
} XFakeCall;

#endif
