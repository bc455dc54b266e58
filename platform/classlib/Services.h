#pragma once
// The one place where the program's parts find each other: a services object, created at
// start by the program (and afresh for every test), with which each module registers what
// it offers and asks for what it needs. It lives at the bottom layer, so every layer can
// include it; a higher layer's service is registered under its own interface type, which
// this header never needs to know (docs/architecture.md, "Services").
//
//   Services services;                          // made once at start, made current
//   services.set<EditorHost>(&editor);          // an interface pointer, not owned
//   services.get<EditorHost>();                 // nullptr while nobody registered one
//   services.set<EditorHost>(&form, &form);     // an interface of a QObject: goes with it
//   services.setHooks(UsersHooks{...});         // a value: a struct of callbacks
//   services.hooks<UsersHooks>();               // a default-made struct when none
//   services.state<ModelTables>();              // a module's own state, owned here
//   services.project().staticDir;               // where the open project lies
//   services.messageLog().write(...);           // the one message log (Log.h)
//
// A registered QObject drops out by itself when destroyed, and so does an entry registered
// with its owning QObject. Modules keep their familiar names as thin accessors onto it
// (ui(), appClock(), FormMain, ...).

#include "classlibcore_export.h"
#include "platform/classlib/Log.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <any>
#include <memory>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

namespace classlib {

// Where the workstation's project lies and how the process runs; filled by the shell.
struct CLASSLIBCORE_EXPORT ProjectLocations {
    bool configMode = false;                                     // true: the editor; false: the workstation
    bool fileNamesCompatibility = false;                         // window files are read without changing folder
    QString serverHostName;                                      // OPC host override for every alias; empty for none
    QString programDir;                                          // the program's folder; empty: the executable's
    QString projectDir;                                          // absolute, without a trailing separator
    QString staticDir;                                           // projectDir + "/Static/"
    QString dynamicDir;                                          // projectDir + "/Dynamic/"
    QString pluginsDir;                                          // projectDir + "/Plugins/"
    QString svgDir;                                              // projectDir + "/SVG/"
    QString svgPatternsDir;                                      // projectDir + "/SVG/patterns/"
    QString listOfFormsFile = QStringLiteral("ListOfForms.xml"); // the bare name before a project
    QString applicationFile = QStringLiteral("Application");     // the bare name before a project
    QString dictionaryTempFile;                                  // scratch file of the class dictionaries
};

class CLASSLIBCORE_EXPORT Services : public QObject {
    Q_OBJECT
public:
    // A fresh object with nothing registered; it becomes current with makeCurrent().
    Services();
    ~Services() override;
    Services(const Services &) = delete;
    Services &operator=(const Services &) = delete;

    // The current services object. Before the program makes one, a process-wide empty
    // one answers, so a library used on its own still finds its defaults.
    static Services &current();
    // Makes this object current until it is destroyed or another is made current; the one
    // current before comes back when this one goes.
    void makeCurrent();

    ProjectLocations &project() { return m_project; }
    // The message log every layer writes to (Log.h).
    MessageLog &messageLog() { return m_log; }
    bool projectOpen() const { return m_projectOpen; }
    // Called by whoever opens and closes the project (the shell, the editor); emit the
    // signals. closeProject() announces the close while the folders still name the project,
    // then empties them, so nothing reads a closed project's files by mistake.
    void openProject();
    void closeProject();

    // The service registered for interface T (under Key, when one interface serves in
    // several roles), or nullptr.
    template <class T, class Key = T> T *get() const
    {
        const auto it = m_entries.find(std::type_index(typeid(Key)));
        if (it == m_entries.end() || !it->second.object)
            return nullptr;
        if (it->second.watched && !it->second.guard)
            return nullptr;
        return static_cast<T *>(it->second.object);
    }
    // Registers a service (not owned); nullptr removes it. A QObject is watched: it drops
    // out when destroyed.
    template <class T, class Key = T> void set(T *service)
    {
        if constexpr (std::is_base_of_v<QObject, T>)
            set<T, Key>(service, service);
        else
            set<T, Key>(service, nullptr);
    }
    // Registers a service that owner provides (an interface the owner implements, or an
    // object it holds); the entry drops out when the owner is destroyed.
    template <class T, class Key = T> void set(T *service, const QObject *owner)
    {
        Entry &e = m_entries[std::type_index(typeid(Key))];
        e.object = const_cast<void *>(static_cast<const void *>(service));
        e.watched = service && owner;
        e.guard = service ? const_cast<QObject *>(owner) : nullptr;
    }
    // A value service: a struct of callbacks or settings, copied in. A default-made value
    // answers while none is set.
    template <class T> const T &hooks() const
    {
        const auto it = m_entries.find(std::type_index(typeid(T)));
        if (it != m_entries.end() && !(it->second.hooksWatched && !it->second.hooksGuard)) {
            if (const T *value = std::any_cast<T>(&it->second.value))
                return *value;
        }
        static const T none{};
        return none;
    }
    template <class T> void setHooks(T value) { setHooks(std::move(value), nullptr); }
    // Hooks that call into owner: they drop out when the owner is destroyed.
    template <class T> void setHooks(T value, const QObject *owner)
    {
        Entry &e = m_entries[std::type_index(typeid(T))];
        e.value = std::move(value);
        e.hooksWatched = owner != nullptr;
        e.hooksGuard = const_cast<QObject *>(owner);
    }
    template <class T> void clearHooks() { setHooks(T{}); }

    // A module's state that lives as long as this services object (so every test starts
    // from a fresh one): made default on first use, destroyed with this object, the last
    // made first. T may ask for other states in its constructor.
    template <class T> T &state()
    {
        const std::type_index key(typeid(T));
        if (const auto it = m_states.find(key); it != m_states.end())
            return *static_cast<T *>(it->second.get());
        auto made = std::make_unique<T>();
        T *raw = made.get();
        m_states.emplace(key, OwnedState(made.release(), [](void *p) { delete static_cast<T *>(p); }));
        m_stateOrder.push_back(key);
        return *raw;
    }
    // The state when it was made, else nullptr; never makes one.
    template <class T> T *findState() const
    {
        const auto it = m_states.find(std::type_index(typeid(T)));
        return it == m_states.end() ? nullptr : static_cast<T *>(it->second.get());
    }
    // Destroys the state, if made; the next state<T>() makes a fresh one.
    template <class T> void dropState() { dropState(std::type_index(typeid(T))); }

Q_SIGNALS:
    // The project's folders are set and its files may be read.
    void projectOpened();
    // The project is being left; drop what was read from it.
    void projectClosed();

private:
    struct Entry {
        void *object = nullptr;
        bool watched = false;
        QPointer<QObject> guard;
        std::any value;
        bool hooksWatched = false;
        QPointer<QObject> hooksGuard;
    };
    using OwnedState = std::unique_ptr<void, void (*)(void *)>;
    void dropState(std::type_index key);
    std::unordered_map<std::type_index, Entry> m_entries;
    std::unordered_map<std::type_index, OwnedState> m_states;
    std::vector<std::type_index> m_stateOrder;
    ProjectLocations m_project;
    MessageLog m_log;
    bool m_projectOpen = false;
    Services *m_previous = nullptr;
    bool m_current = false;
};

// Shorthand for Services::current().
inline Services &services()
{
    return Services::current();
}

// A global-looking name for one registered service: reads and assignments go to the current
// services object, so `FormMain = this` and `FormMain->show()` keep their spelling.
template <class T, class Key = T> class ServiceRef {
public:
    constexpr ServiceRef() = default;
    T *get() const { return services().get<T, Key>(); }
    operator T *() const { return get(); }
    T *operator->() const { return get(); }
    T *data() const { return get(); }
    const ServiceRef &operator=(T *service) const
    {
        services().set<T, Key>(service);
        return *this;
    }
    void clear() const { services().set<T, Key>(nullptr); }
};

} // namespace classlib
