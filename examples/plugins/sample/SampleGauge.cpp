// The plug-in module "SampleGauge.veskp": the component class TSampleGauge and the exports
// the host looks up by name.

#include "SampleGauge.h"

#include "platform/classlib/ClassRegistry.h"
#include "shell/Plugins.h"

#include <QPainter>
#include <QtMath>

#include <type_traits>

TSampleGauge::TSampleGauge(QObject *owner) : TControl(owner)
{
    setBounds(0, 0, 120, 70);
}

void TSampleGauge::setValue(double value)
{
    m_value = value;
    update();
}

void TSampleGauge::setMaxValue(double value)
{
    m_maxValue = value;
    update();
}

void TSampleGauge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF dial(4, 4, width() - 8, 2 * (height() - 8));
    painter.setPen(QPen(Qt::darkGray, 3));
    painter.drawArc(dial, 0, 180 * 16);
    const double share = m_maxValue > 0 ? qBound(0.0, m_value / m_maxValue, 1.0) : 0.0;
    const double angle = M_PI * (1.0 - share);
    const QPointF centre = dial.center();
    const QPointF tip(centre.x() + std::cos(angle) * dial.width() / 2 * 0.9,
                      centre.y() - std::sin(angle) * dial.height() / 2 * 0.9);
    painter.setPen(QPen(Qt::red, 2));
    painter.drawLine(centre, tip);
}

// ---- exports ----

namespace {
TzovOpcApplication *g_opcApplication = nullptr;
int g_registerCount = 0;
int g_unregisterCount = 0;
bool g_configMode = false;
} // namespace

extern "C" {

// Optional: the host's binding application object, right after loading.
Q_DECL_EXPORT void SetOPCApplication(TzovOpcApplication *opcApplication)
{
    g_opcApplication = opcApplication;
}

// Required: registers the module's classes for streaming. Runs again each time the editor
// opens a project with this module.
Q_DECL_EXPORT void PluginRegister(bool configMode, TzovOpcApplication *opcApplication)
{
    g_configMode = configMode;
    g_opcApplication = opcApplication;
    ++g_registerCount;
    classlib::ClassRegistry::instance().registerClass<TSampleGauge>();
}

// Required by the editor: the class that goes into the palette.
Q_DECL_EXPORT void GetPluginInfo(QString *className)
{
    *className = QStringLiteral("TSampleGauge");
}

// Optional: the palette caption.
Q_DECL_EXPORT void GetPluginCaption(QString *caption)
{
    *caption = QStringLiteral("Стрелочный прибор");
}

// Called in Work mode before the program ends.
Q_DECL_EXPORT void PluginUnRegister()
{
    ++g_unregisterCount;
}

// Not part of the plug-in interface: what the host's tests look at.
Q_DECL_EXPORT int SampleRegisterCount()
{
    return g_registerCount;
}
Q_DECL_EXPORT int SampleUnRegisterCount()
{
    return g_unregisterCount;
}
Q_DECL_EXPORT bool SampleConfigMode()
{
    return g_configMode;
}
Q_DECL_EXPORT TzovOpcApplication *SampleOpcApplication()
{
    return g_opcApplication;
}

} // extern "C"

// The exports keep the host's signatures.
static_assert(std::is_same_v<decltype(&SetOPCApplication), SetOPCApplicationProc>);
static_assert(std::is_same_v<decltype(&PluginRegister), PluginRegisterProc>);
static_assert(std::is_same_v<decltype(&GetPluginInfo), GetPluginInfoProc>);
static_assert(std::is_same_v<decltype(&GetPluginCaption), GetPluginCaptionProc>);
static_assert(std::is_same_v<decltype(&PluginUnRegister), PluginUnRegisterProc>);
