#pragma once
// The answer a test's selection owner sends to a request: the request's own
// fields, with the property it filled in (None for a refusal).
#include <X11/Xlib.h>

namespace vornask {

inline XSelectionEvent selection_reply(const XSelectionRequestEvent& request, Atom property) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.property = property;
    reply.time = request.time;
    return reply;
}

}  // namespace vornask
