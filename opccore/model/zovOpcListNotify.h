#pragma once
// Observers of the core's watched objects (the application object's modified mark, each
// alias's connect and disconnect): register a notify method, get an id, unregister by id.

#include "components/basic/zovCommon.h"
#include "components/basic/zovNotifyLists.h"
#include "opcmodel_export.h"

class QObject;

using TzovNotify = TzovNotifyT<TNotifyEvent>;

// Owning, unsorted: Add appends (ids only grow), while entries stay in ascending id order.
class OPCMODEL_EXPORT TzovListNotify : public TzovListNotifyT<TNotifyEvent> {
public:
    TzovListNotify();
};

class OPCMODEL_EXPORT TzovOpcListNotify : public TzovListNotify {
public:
    // Calls every observer subscribed when the run starts, in registration order, with
    // aObject as Sender; see TzovListNotifyT::RunNotify for changes during the run.
    void RunNotify(QObject *aObject);
};
