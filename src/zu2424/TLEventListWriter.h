// The writer of OpenRI project files, as the volumes call it to save a
// changed project. This form writes nothing: it hands the project to a
// hook when one is set (tests watch the saves through it); the writer
// itself comes with the OpenRI layer.
#pragma once

#include <functional>

class mxProject;

class TLEventListWriter {
public:
    using UpdateHook = std::function<void(mxProject *)>;

    // Rewrites the project's file with its valid tracks.
    static void UpdateTLProject(mxProject *project);
    // Replaces the hook (empty: none) and returns the one it replaced.
    static UpdateHook SetUpdateHook(UpdateHook hook);
};
