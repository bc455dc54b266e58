// A class that bears the same name as a class of CommonTest.cpp but is unrelated to it, as
// a class compiled into another module would be.
#include <QObject>

namespace {
class TestPanelBase : public QObject {
    Q_OBJECT
};
} // namespace

const QMetaObject &otherModulePanelBase()
{
    return TestPanelBase::staticMetaObject;
}

#include "SameNameClass.moc"
