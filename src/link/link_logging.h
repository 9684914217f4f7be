#pragma once
// Debug traces of the dongle link (never shown to the user): QT_LOGGING_RULES="vz.link=true".

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcLink)
