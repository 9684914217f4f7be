/*
 * Definitions of the dongle state declared extern in the header.
 */
#include "dongle_globals.h"

bool g_keyBurnerPresent = false;
bool g_flashBurnerLitePresent = false;
QString g_dongleVersion;
