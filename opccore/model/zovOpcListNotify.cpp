/*
 * Passes false to the notify-list template's constructor, and forwards
 * TzovOpcListNotify::RunNotify to the template's RunNotify.
 */
#include "opccore/model/zovOpcListNotify.h"

TzovListNotify::TzovListNotify() : TzovListNotifyT<TNotifyEvent>(false) {}

void TzovOpcListNotify::RunNotify(QObject *aObject)
{
    TzovListNotifyT<TNotifyEvent>::RunNotify(aObject);
}
