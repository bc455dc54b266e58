#include "platform/classlib/Services.h"

namespace classlib {
namespace {
Services *g_current = nullptr;
} // namespace

Services::Services() = default;

Services::~Services()
{
    if (m_current && g_current == this)
        g_current = m_previous;
}

Services &Services::current()
{
    if (g_current)
        return *g_current;
    static Services processDefault;
    return processDefault;
}

void Services::makeCurrent()
{
    if (g_current == this)
        return;
    m_previous = g_current;
    m_current = true;
    g_current = this;
}

void Services::openProject()
{
    m_projectOpen = true;
    Q_EMIT projectOpened();
}

void Services::closeProject()
{
    if (!m_projectOpen)
        return;
    m_projectOpen = false;
    Q_EMIT projectClosed();
}

} // namespace classlib
