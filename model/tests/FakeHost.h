#pragma once

#include "model/ExprNodes.h"

#include <QHash>
#include <QString>

#include <ostream>

// Answers for the leaves from two tables; a signal it does not know reads as not shown.
class FakeHost : public model::ExprHost {
public:
    QHash<qint32, quint16> discrete;
    QHash<qint32, model::ExprResult> analog;
    int asked = 0;

    quint16 DiscreteSignalState(qint32 id) override
    {
        ++asked;
        return discrete.value(id, 0);
    }
    void AnalogSignalState(qint32 id, model::ExprResult &result) override
    {
        ++asked;
        result = analog.value(id, model::ExprResult{model::StateBad, 0});
    }
};
