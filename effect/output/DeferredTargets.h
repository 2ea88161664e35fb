#pragma once

// The objects a render section has set aside under an active camera, to draw them in depth order when
// the camera's layers end. A context points at its section's list while the section walks its layers;
// copies handed to the object thread carry none.
//
// Threads: the render frame thread, during the walk of the section that owns the list.

namespace Render {

class DeferredTargets {
public:
    // The objects deferred so far are not drawn in this frame (their picture comes from elsewhere,
    // for example a sub-frame of the same layers). Those deferred later still are.
    virtual void drop() = 0;

protected:
    ~DeferredTargets() = default;
};

} // namespace Render
