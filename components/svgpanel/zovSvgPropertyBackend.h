#pragma once
// The SVG element back-end of classlib's property facade: a TzovSvgObj answers for the
// names of the engine's property table (compared exactly), read and written through its
// panel.

#include "lunset_export.h"
#include "platform/classlib/PropertyPath.h"

#include <memory>

LUNSET_EXPORT std::shared_ptr<classlib::PropertyBackend> makeSvgObjPropertyBackend();
