#include "platform/classlib/Services.h"

namespace classlib {
namespace {
Services *g_current = nullptr;
} // namespace

Services::Services() = default;

Services::~Services()
{
    // The modules' states go first, the last made first, while this object still answers
    // for them; a state's destructor may ask for what was made before it.
    while (!m_stateOrder.empty())
        dropState(m_stateOrder.back());
    if (m_current && g_current == this)
        g_current = m_previous;
}

void Services::dropState(std::type_index key)
{
    const auto it = m_states.find(key);
    if (it == m_states.end())
        return;
    // Out of the map before it is destroyed: its destructor may make or drop other states.
    OwnedState owned = std::move(it->second);
    m_states.erase(it);
    std::erase(m_stateOrder, key);
    owned.reset();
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
    // Only what the process was started with stays.
    ProjectLocations left;
    left.configMode = m_project.configMode;
    left.fileNamesCompatibility = m_project.fileNamesCompatibility;
    left.serverHostName = m_project.serverHostName;
    left.programDir = m_project.programDir;
    left.dictionaryTempFile = m_project.dictionaryTempFile;
    m_project = left;
}

} // namespace classlib
