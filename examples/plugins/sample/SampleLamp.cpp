// The plug-in module "SampleLamp.veskp": the component class TSampleLamp. It has no
// palette caption of its own (the class name is shown) and no PluginUnRegister, which the
// host reports when the workstation ends.

#include "SampleLamp.h"

#include "platform/classlib/ClassRegistry.h"
#include "shell/Plugins.h"

#include <QCoreApplication>
#include <QPainter>

#include <type_traits>

TSampleLamp::TSampleLamp(QObject *owner) : TControl(owner)
{
    setBounds(0, 0, 32, 32);
}

void TSampleLamp::setLit(bool value)
{
    m_lit = value;
    update();
}

void TSampleLamp::setLitColor(TColor value)
{
    m_litColor = value;
    update();
}

void TSampleLamp::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(m_lit ? classlib::colorToQColor(m_litColor) : QColor(Qt::gray));
    painter.drawEllipse(rect().adjusted(1, 1, -2, -2));
}

namespace {
int g_registerCount = 0;
QCoreApplication *g_application = nullptr;
} // namespace

extern "C" {

// Optional: the host's application object, before PluginRegister.
Q_DECL_EXPORT void SetApplication(QCoreApplication *application)
{
    g_application = application;
}

Q_DECL_EXPORT void PluginRegister(bool, TzovOpcApplication *)
{
    ++g_registerCount;
    classlib::ClassRegistry::instance().registerClass<TSampleLamp>();
}

Q_DECL_EXPORT void GetPluginInfo(QString *className)
{
    *className = QStringLiteral("TSampleLamp");
}

// Not part of the plug-in interface: what the host's tests look at.
Q_DECL_EXPORT int SampleRegisterCount()
{
    return g_registerCount;
}
Q_DECL_EXPORT QCoreApplication *SampleApplication()
{
    return g_application;
}

} // extern "C"

static_assert(std::is_same_v<decltype(&SetApplication), SetApplicationProc>);
static_assert(std::is_same_v<decltype(&PluginRegister), PluginRegisterProc>);
