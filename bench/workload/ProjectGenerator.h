#pragma once
// Writes a Work-mode project of many SVG windows, every drawing with its binding file, and
// the simulated server's address space holding every bound item. Shaped like the demo
// project: one main window shown at start, the others schemes of the control form.

#include <QString>

namespace workload {

struct ProjectShape {
    int windows = 50;
    int boundPerWindow = 400;  // bound elements of each drawing
    int textEvery = 4;         // every n-th bound element is a measurement text, the rest lamps
    int generatorEvery = 10;   // every n-th item moves by itself
    bool allAutoStart = false; // show every window at start, not only the main one
};

struct GeneratedProject {
    QString projectFile;      // the .veskx file
    QString addressSpaceFile; // for ULV_OPCSIM_ADDRESS_SPACE
    int boundElements = 0;
    int items = 0;
    qint64 bytes = 0; // size of everything written
};

// Writes the project under `folder` (which must exist). Throws std::runtime_error when a
// file cannot be written.
GeneratedProject generateProject(const QString &folder, const ProjectShape &shape);

} // namespace workload
