/*
 * Plain batch-entry constructors that store the item name, value and quality choice; the list
 * constructor hands the ownership choice to the list template.
 */
#include "opccore/client/zovOpcVQTag.h"

TzovOpcVQTag::TzovOpcVQTag(const QString &aOpcName) : fOpcName(aOpcName) {}

TzovOpcVQTag::TzovOpcVQTag(const QString &aOpcName, const classlib::Variant &aValue, bool aQualitySpecified,
                           quint16 aQuality)
    : fOpcName(aOpcName), fValue(aValue), fQualitySpecified(aQualitySpecified), fQuality(aQuality)
{
}

TzovOpcListVQTag::TzovOpcListVQTag(bool aDestroyItems) : TzovListTemplate<TzovOpcVQTag>(aDestroyItems) {}
