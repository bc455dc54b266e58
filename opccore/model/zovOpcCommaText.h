#pragma once
// The class library's comma text: the form in which the users' command items take their
// command words and arguments.

#include "opcmodel_export.h"
#include <QString>
#include <QStringList>

// Fields joined by ",". A field holding a double quote, a comma or any character from code
// 1 to the blank is enclosed in double quotes, an inner double quote doubled; an empty field
// stays empty, so a list whose last field is empty ends with a comma.
OPCMODEL_EXPORT QString zovCommaText(const QStringList &aFields);
